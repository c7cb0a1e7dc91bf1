// The time report formatter: the default line, the escapes of a `time` format, and the elapsed
// time from minutes to hours, checked by the bytes written.
#include <gtest/gtest.h>

#include "output_capture.h"
#include "sh.set.h"
#include "sh.time.h"
#include "vn.const.h"

namespace vorn {
namespace {

// Each case is turned into start and end resource usage and two clock times, passed through
// format_time_report, and compared with the captured bytes. The format travels through the shell
// variable time, which outlives a case, so every case either sets it or removes it.
struct report_case {
    const char *format;  // the second word of `time`, or null for the default
    long user_ms, system_ms, elapsed_cs;
    const char *expected;
};

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
struct rusage usage_of(long user_ms, long system_ms) {
    struct rusage r{};
    r.ru_utime.tv_sec = user_ms / 1000;
    r.ru_utime.tv_usec = (user_ms % 1000) * 1000;
    r.ru_stime.tv_sec = system_ms / 1000;
    r.ru_stime.tv_usec = (system_ms % 1000) * 1000;
    return r;
}

class TimeReport : public ::testing::TestWithParam<report_case> {};

TEST_P(TimeReport, WritesTheLine) {
    const report_case &c = GetParam();
    if (c.format) {
        qchar **words = vec_new(3);
        words[0] = qstr_from_text("0");
        words[1] = qstr_from_text(c.format);
        set_var_vec(STR_time, words, var_tree, VAR_READWRITE);
    } else if (var_lookup(STR_time, var_tree)) {
        remove_var(STR_time);
    }
    struct rusage start{}, end = usage_of(c.user_ms, c.system_ms);
    end.ru_majflt = 3;
    end.ru_nvcsw = 7;
    struct timeval t0{}, t1{};
    // Hundredths of a second are split the same way: 372550 gives 3725 s and 500000 us, which %E
    // prints as 1:02:05.50.
    t1.tv_sec = c.elapsed_cs / 100;
    t1.tv_usec = (c.elapsed_cs % 100) * 10000;
    captured_output out;
    // The end time comes before the start time here, the reverse of the two usage arguments.
    format_time_report(start, end, t1, t0);
    EXPECT_EQ(out.flushed(), c.expected);
}

// The percentage is processor time over elapsed time: (1500 + 250) / 3000 ms gives 58.3%. With
// nothing elapsed it must be 0.0% and not a division by zero. The tail %%%q and a lone % at the
// end write nothing.
INSTANTIATE_TEST_SUITE_P(
    Formats, TimeReport,
    ::testing::Values(
        report_case{nullptr, 1500, 250, 300, "1.500u 0.250s 0:03.00 58.3% 0+0k 0+0io 3pf+0w\n"},
        report_case{"%E %P", 1500, 250, 300, "0:03.00 58.3%\n"},
        report_case{"%E", 0, 0, 372550, "1:02:05.50\n"},
        report_case{"%P|%X|%F %w%%%q", 0, 0, 0, "0.0%|0|3 7\n"},
        report_case{"100%", 0, 0, 0, "100\n"}));

TEST(TimeArithmetic, AddCarriesMicrosecondsAndKeepsTheLargerResidentSize) {
    struct rusage a = usage_of(900, 0), b = usage_of(1200, 0);
    a.ru_maxrss = 10;
    b.ru_maxrss = 30;
    a.ru_inblock = 1;
    b.ru_inblock = 2;
    add_rusage(a, b);
    EXPECT_EQ(a.ru_utime.tv_sec, 2);  // 0.9 s + 1.2 s
    EXPECT_EQ(a.ru_utime.tv_usec, 100000);
    EXPECT_EQ(a.ru_maxrss, 30);
    EXPECT_EQ(a.ru_inblock, 3);
    struct timeval later{5, 100}, earlier{3, 200}, d{};
    // The microseconds need a borrow: 100 - 200 is negative, so one of the two seconds turns into
    // 1000000 us, leaving 1 s and 999900 us.
    timeval_diff(d, later, earlier);
    EXPECT_EQ(d.tv_sec, 1);
    EXPECT_EQ(d.tv_usec, 999900);
}

}  // namespace
}  // namespace vorn
