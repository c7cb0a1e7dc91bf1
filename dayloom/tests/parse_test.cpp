// The free-text date parser against its table of examples: where a date, a time of day or a
// time range is found in a text, its value, and the bytes before and inside the match; long runs
// of weekday names are each checked, without deep recursion. Today is pinned to 19 December 2026.
#include <gtest/gtest.h>

#include <string>

#include "dates.h"
#include "parse.h"
#include "test_support.h"

namespace dayloom {
namespace {

// The pinned day is held by the parser and not by the test, so it is set before each test and
// reset afterwards; otherwise it would reach into tests that run later.
class Parser : public ::testing::Test {
protected:
    void SetUp() override { parse_set_today(Date(19, Month(12), 2026).day_number()); }
    void TearDown() override { parse_set_today(-1); }
};

// The two byte counts place the match: in "see you tomorrow." 8 bytes come before it and 9 belong
// to it, the full stop staying outside. Rows without a match leave the remaining fields at 0, and
// they are not compared.
struct date_case {
    const char* text;
    bool found;
    int mday, month, year;
    int before, length;
};

// With slashes the month comes first, so 2/3 is 3 February; 25/12 is turned round because 25 is no
// month, and 2/30 fails both ways. A weekday must fit its date: 2 January 1996 was a Tuesday, so
// after "Mon, " the match starts at byte 5. A match may also begin inside a word, as in
// "xmas12/25".
const date_case date_cases[] = {
    {"see you tomorrow.", true, 20, 12, 2026, 8, 9},
    {"today", true, 19, 12, 2026, 0, 5},
    {"YESTERDAY", true, 18, 12, 2026, 0, 9},
    {"12/25/1996", true, 25, 12, 1996, 0, 10},
    {"25/12/1996", true, 25, 12, 1996, 0, 10},
    {"2/3", true, 3, 2, 2026, 0, 3},
    {"2/30", false, 0, 0, 0, 0, 0},
    {"2/29/96", true, 29, 2, 2096, 0, 7},  // two-digit years are this century's
    {"Tue, Jan 2 1996", true, 2, 1, 1996, 0, 15},
    {"Mon, Jan 2 1996", true, 2, 1, 1996, 5, 10},
    {"Jan 5 10:30:00 EST 1996", true, 5, 1, 1996, 0, 23},
    {"xmas12/25", true, 25, 12, 2026, 4, 5},
    {"5 March", true, 5, 3, 2026, 0, 7},
    {"meet on 5 mar 3pm 1999 ok", true, 5, 3, 1999, 8, 15},
    {"Sept 31", false, 0, 0, 0, 0, 0},
    {"Jan 1 1899", false, 0, 0, 0, 0, 0},
    // 19 December 2026 is a Saturday: the weekday fails, the match starts at the next word
    {"Friday today", true, 19, 12, 2026, 7, 5},
    {"Saturday today", true, 19, 12, 2026, 0, 14},
    {"mon", false, 0, 0, 0, 0, 0},
    {"nothing here", false, 0, 0, 0, 0, 0},
    {"", false, 0, 0, 0, 0, 0},
};

// Parser pins today and the second base supplies the row; both are needed, since rows such as
// "today" or "5 March" depend on the current day or year.
class DateCases : public Parser, public ::testing::WithParamInterface<date_case> {};

TEST_P(DateCases, ScanForDate) {
    const date_case& c = GetParam();
    Date d;
    int before = -1, length = -1;
    bool found = scan_for_date(c.text, d, before, length);
    ASSERT_EQ(found, c.found) << c.text;
    if (!found) return;
    EXPECT_EQ(d, Date(c.mday, Month(c.month), c.year)) << c.text;
    EXPECT_EQ(before, c.before) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Examples, DateCases, ::testing::ValuesIn(date_cases));

// Times are seconds from midnight, so 3pm is 15 * 3600 = 54000.
struct time_case {
    const char* text;
    bool found;
    int seconds;
    int before, length;
};

// Minute 60 is accepted and carries, so 10:60 is 11 * 3600 = 39600, whereas hour 24 is refused. A
// zone such as EST belongs to the match but does not shift the time: 9:15:30 p.m. is 75600 + 930 =
// 76530. A bare number, as in "at 7", is no time.
const time_case time_cases[] = {
    {"3pm", true, 54000, 0, 3},
    {"12am", true, 0, 0, 4},
    {"12pm", true, 43200, 0, 4},
    {"12:30", true, 45000, 0, 5},
    {"10:60", true, 39600, 0, 5},
    {"24:00", false, 0, 0, 0},
    // 13 with pm is no time; scanning goes on and takes "00pm" as 12 noon
    {"13:00pm", true, 43200, 3, 4},
    {"13pm", false, 0, 0, 0},
    {"at noon today", true, 43200, 3, 5},
    {"midnight", true, 0, 0, 8},
    {"call 9:15:30 p.m. EST", true, 76530, 5, 16},
    {"1:05 am.", true, 3900, 0, 8},
    {"at 7", false, 0, 0, 0},
    {"mid", false, 0, 0, 0},
};

class TimeCases : public Parser, public ::testing::WithParamInterface<time_case> {};

TEST_P(TimeCases, ScanForTime) {
    const time_case& c = GetParam();
    int seconds = -1, before = -1, length = -1;
    bool found = scan_for_time(c.text, seconds, before, length);
    ASSERT_EQ(found, c.found) << c.text;
    if (!found) return;
    EXPECT_EQ(seconds, c.seconds) << c.text;
    EXPECT_EQ(before, c.before) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Examples, TimeCases, ::testing::ValuesIn(time_cases));

// No length is given because each matching row runs to the end of its text, which the test checks
// as before + length.
struct range_case {
    const char* text;
    bool found;
    int start, finish;
    int before;
};

// A start without am or pm follows the end if that keeps the order: 2-4pm starts at 14:00 (50400),
// but 11-1pm at 11:00 (39600), as 11pm would come after 1pm. In 10:00-2:00 the end moves to 14:00
// instead. Bare numbers on both sides, or a start after its end, give no range.
const range_case range_cases[] = {
    {"2-4pm", true, 50400, 57600, 0},
    {"10am-2pm", true, 36000, 50400, 0},
    {"10:00-2:00", true, 36000, 50400, 0},
    {"11-1pm", true, 39600, 46800, 0},
    {"11:00-1:00", true, 39600, 46800, 0},
    {"2:00-4pm", true, 50400, 57600, 0},
    {"10:00-2pm", true, 36000, 50400, 0},
    {"12:30-1:30pm", true, 45000, 48600, 0},
    {"lunch tomorrow 12:30-1:30pm", true, 45000, 48600, 15},
    {"9am to noon", true, 32400, 43200, 0},
    {"3pm-1pm", false, 0, 0, 0},
    {"10-2", false, 0, 0, 0},
    {"9:30-11", false, 0, 0, 0},
    {"10am to 2", false, 0, 0, 0},
};

class RangeCases : public Parser, public ::testing::WithParamInterface<range_case> {};

TEST_P(RangeCases, ScanForTimeRange) {
    const range_case& c = GetParam();
    int start = -1, finish = -1, before = -1, length = -1;
    bool found = scan_for_time_range(c.text, start, finish, before, length);
    ASSERT_EQ(found, c.found) << c.text;
    if (!found) return;
    EXPECT_EQ(start, c.start) << c.text;
    EXPECT_EQ(finish, c.finish) << c.text;
    EXPECT_EQ(before, c.before) << c.text;
    EXPECT_EQ(before + length, int(std::string(c.text).size())) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Examples, RangeCases, ::testing::ValuesIn(range_cases));

TEST_F(Parser, KeywordsNeedTheirMinimumAndNoMore) {
    Date d;
    int b, l;
    EXPECT_TRUE(scan_for_date("mon 12/21", d, b, l));  // 21 December 2026 is a Monday
    EXPECT_EQ(b, 0);
    // The scan may still find 12/21 further on, so only a match from byte 0 would mean that the
    // word was taken as a weekday. The order of the test matters as well: b is looked at only
    // after a match.
    EXPECT_FALSE(scan_for_date("mo 12/21", d, b, l) && b == 0);
    EXPECT_FALSE(scan_for_date("mondays 12/21", d, b, l) && b == 0);
    // Five letters are enough for "tomorrow" and four are not, while "mon" passes with three.
    EXPECT_TRUE(scan_for_date("tomor", d, b, l));
    EXPECT_FALSE(scan_for_date("tomo", d, b, l));
}

// ---- the free-text parser on long runs ----

struct WeekdayRunCase {
    const char* text;
    bool found;
    Date date;
    int before;
    int length;
};

TEST(ParserRuns, RepeatedWeekdayNamesAreEachChecked) {
    // This suite does not use the Parser fixture, so each test pins the day itself and resets it
    // at its end.
    parse_set_today(D(19, 12, 2026).day_number());
    // 2 January 1995 was a Monday. A wrong name spoils the names before it too: in "Mon Tue Jan 2
    // 1995" Tue fails, so the first Mon can't reach the date and the match starts at byte 8. With
    // Tue in front, only that name is left out and the match starts at byte 4.
    const WeekdayRunCase cases[] = {
        {"Mon Mon Jan 2 1995", true, D(2, 1, 1995), 0, 18},
        {"Tue Mon Mon Jan 2 1995", true, D(2, 1, 1995), 4, 18},
        {"Mon Tue Jan 2 1995", true, D(2, 1, 1995), 8, 10},
        {"Mon Mon Mon", false, Date(), 0, 0},
        {"xxxxxxxxxxxxjan 5 1996", true, D(5, 1, 1996), 12, 10},
    };
    for (const WeekdayRunCase& c : cases) {
        Date d;
        int before = -1, length = -1;
        ASSERT_EQ(scan_for_date(c.text, d, before, length), c.found) << c.text;
        if (!c.found) continue;
        EXPECT_EQ(d, c.date) << c.text;
        EXPECT_EQ(before, c.before) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
    parse_set_today(-1);
}

TEST(ParserRuns, LongRunOfWeekdayNamesIsNoDeepRecursion) {
    parse_set_today(D(19, 12, 2026).day_number());
    std::string names;
    // The run is 1200000 bytes long. A parser that called itself once per name would go 300000
    // calls deep, and one that followed the run afresh from each name would take about 45 billion
    // steps.
    for (int i = 0; i < 300000; i++) names += "mon ";
    Date d;
    int before, length;
    // No date follows the names, so none of them can start a match and the scan has to go through
    // the whole run before it gives up.
    EXPECT_FALSE(scan_for_date(names.c_str(), d, before, length));
    // Closed by a date that is a Monday, the whole run matches.
    names += "Jan 2 1995";
    ASSERT_TRUE(scan_for_date(names.c_str(), d, before, length));
    EXPECT_EQ(d, D(2, 1, 1995));
    EXPECT_EQ(before, 0);
    // The match covers the 300000 names and the 10 bytes of the date, 1200010 in all, so no name
    // at the front was dropped.
    EXPECT_EQ(length, int(names.size()));
    parse_set_today(-1);
}

}  // namespace
}  // namespace dayloom
