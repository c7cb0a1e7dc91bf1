// Unit tests of the time report formatter: the elapsed-time layouts, the per-cent and per-second
// figures and the directives, from usage records made up for each case.
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "const.h"
#include "set.h"
#include "time.h"

using namespace kelm;

namespace {

struct report_case {
    long elapsed_seconds, elapsed_micros;
    long user_seconds, user_micros;
    const char *format;
    const char *expected;
};

// Sets the time variable to a threshold of 0 and the format under test, then reports on made-up
// usage. start is all zero, so the figures come from end alone.
std::string report(const report_case &c) {
    captured_output out;
    set_var(STR_time, qstr_from_text("0"), VAR_READWRITE);
    malloc_ptr<qchar> threshold(qstr_from_text("0")), format(qstr_from_text(c.format));
    qchar *words[] = {threshold.get(), format.get(), nullptr};
    // words is a local array over strings that are freed on return, so the variable is given a
    // duplicate.
    set_var_vec(STR_time, vec_dup(words), var_tree, VAR_READWRITE);
    struct rusage start{}, end{};
    end.ru_utime = {c.user_seconds, c.user_micros};
    end.ru_majflt = 3;
    end.ru_maxrss = 4000;
    // Only the difference counts, so the start of 1000 is arbitrary. The report takes the later
    // time first.
    struct timeval from{1000, 0}, to{1000 + c.elapsed_seconds, c.elapsed_micros};
    format_time_report(start, end, to, from);
    return out.flushed();
}

class TimeReport : public ::testing::TestWithParam<report_case> {};

TEST_P(TimeReport, PrintsTheFormat) { EXPECT_EQ(report(GetParam()), GetParam().expected); }

// No elapsed time gives 0.0% and no division by zero. 1.25 seconds print as 1.2, an unknown
// directive such as %Z vanishes with its letter, and both %% and a trailing % print nothing. %M
// shows half of the 4000 in ru_maxrss.
INSTANTIATE_TEST_SUITE_P(
    Formats, TimeReport,
    ::testing::Values(report_case{3725, 500000, 0, 0, "%E", "1:02:05.50\n"},
                      report_case{65, 200000, 0, 0, "%E", "1:05.20\n"},
                      report_case{0, 0, 0, 0, "%E %P", "0:00.00 0.0%\n"},
                      report_case{2, 0, 1, 0, "%P", "50.0%\n"},
                      report_case{4, 0, 1, 250000, "%U", "1.2\n"},
                      report_case{1, 0, 0, 0, "a%%b%Zc%", "abc\n"},
                      report_case{1, 0, 0, 0, "%F %M", "3 2000\n"}));

TEST(TimeArithmetic, AddCarriesAndSubtractBorrows) {
    struct timeval a{1, 600000}, b{2, 700000};
    // 600000 + 700000 passes a million, so one second is carried: 1.6 + 2.7 = 4.3.
    struct timeval sum = timeval_add(a, b);
    EXPECT_EQ(sum.tv_sec, 4);
    EXPECT_EQ(sum.tv_usec, 300000);
    struct timeval difference = timeval_sub(b, a);
    EXPECT_EQ(difference.tv_sec, 1);
    EXPECT_EQ(difference.tv_usec, 100000);
    struct timeval three{3, 0};
    // 0 - 600000 is negative, so a second is borrowed: 3 - 1.6 = 1.4. The subtraction above needs
    // no borrow.
    difference = timeval_sub(three, a);
    EXPECT_EQ(difference.tv_sec, 1);
    EXPECT_EQ(difference.tv_usec, 400000);
    struct rusage x{}, y{};
    x.ru_maxrss = 10;
    y.ru_maxrss = 20;
    x.ru_nvcsw = 1;
    y.ru_nvcsw = 2;
    // Adds into its first argument. Counters are summed (1 + 2 = 3), but ru_maxrss is a peak and
    // keeps the larger value, 20 and not 30.
    usage_add(x, y);
    EXPECT_EQ(x.ru_maxrss, 20);
    EXPECT_EQ(x.ru_nvcsw, 3);
}

}  // namespace
