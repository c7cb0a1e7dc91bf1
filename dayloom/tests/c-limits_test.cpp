// Dates, rules, arrays, item texts and the free-text parser at the edges of their ranges: the
// clock's base when the first time made is not a clock reading, months and weekdays of the
// extreme integers, an array appending its own element while it grows, intervals so large that
// the next occurrence lies past every day number, a day-of-month member 0 read from a file, an
// item text whose length prefix is far larger than the file, and long runs of weekday names.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>

#include "arrays.h"
#include "dateset.h"
#include "item.h"
#include "parse.h"
#include "textreader.h"

namespace {

Date D(int mday, int month, int year) { return Date(mday, Month(month), year); }

std::string text_of(const charArray& a) { return std::string(a.as_pointer(), size_t(a.size())); }

bool read_block(DateSet& s, const char* block) {
    TextReader r(block, strlen(block));
    return s.read(&r);
}

// ---- the clock's base ----

// In a process of its own: the first Time made is a file's modification time, not a clock
// reading; the base must still come from the clock.
void first_time_is_not_a_clock_reading() {
    Time t(1000, 500000);
    long now = long(::time(nullptr));
    long base = Time::base();
    bool ok = base >= now - 5 && base <= now + 1 && t.seconds() == double(1000 - base) + 0.5;
    exit(ok ? 0 : 1);
}

TEST(ClockBase, TakenFromTheClockWhateverTheFirstTime) {
    // The thread-safe style runs the statement in a freshly started copy of this program, where
    // no Time has been made yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(first_time_is_not_a_clock_reading(), ::testing::ExitedWithCode(0), "");
}

// ---- wrap-around at the ends of the integers ----

TEST(WrapAround, MonthAndWeekdayOfTheSmallestInteger) {
    // Mathematical modulus all the way down: (INT_MIN - 1) mod 12 is 3, mod 7 is 4.
    EXPECT_EQ(int(Month(INT_MIN)), 4);
    EXPECT_EQ(int(WeekDay(INT_MIN)), 5);
    EXPECT_EQ(int(Month(INT_MAX)), 7);
    EXPECT_EQ(int(WeekDay(INT_MAX)), 1);
}

// ---- arrays that append from themselves ----

// The weekday of the day numbers at both ends of the integer range: no overflow, and days
// seven apart keep the same weekday.
TEST(WrapAround, WeekdayOfTheLargestDayNumbers) {
    EXPECT_EQ(Date(2147483647).GetWDay().value(), Date(2147483647 - 7).GetWDay().value());
    EXPECT_EQ(Date(0).GetWDay().value(), 2);  // 1 January 1900 was a Monday
    EXPECT_EQ(Date(-2147483647 - 1).GetWDay().value(), Date(-2147483647 + 6).GetWDay().value());
}

TEST(ArraysSelfAppend, OwnElementSurvivesTheGrowth) {
    intArray a;
    for (int i = 1; i <= 4; i++) a.append(i * 11);
    ASSERT_EQ(a.size(), a.allocated());  // full: the next append must grow
    a.append(a[0]);
    ASSERT_EQ(a.allocated(), 8);
    a.append(a[1], 4);  // 9 elements: grows again
    ASSERT_EQ(a.size(), 9);
    const int want[] = {11, 22, 33, 44, 11, 22, 22, 22, 22};
    for (int i = 0; i < 9; i++) EXPECT_EQ(a[i], want[i]) << "index " << i;
}

TEST(ArraysSelfAppend, OwnBufferSurvivesTheGrowth) {
    charArray a;
    append_string(&a, "abcd");
    a.reclaim();
    ASSERT_EQ(a.allocated(), 4);
    a.append(a.as_pointer(), a.size());
    EXPECT_EQ(text_of(a), "abcdabcd");
    a.append(a.as_pointer() + 2, 2);  // full again: grows from inside its own storage
    EXPECT_EQ(text_of(a), "abcdabcdcd");
}

// ---- intervals too large for the day numbers ----

TEST(HugeIntervals, EveryNDaysPastTheLastDayIsASingleDay) {
    DateSet s;
    s.set_day_based_repeat(INT_MAX, Date(10));
    Date f, n;
    ASSERT_TRUE(s.first(f));
    EXPECT_EQ(f, Date(10));
    EXPECT_FALSE(s.next(Date(10), n));
    EXPECT_FALSE(s.repeats());
    EXPECT_EQ(s.type(), 0);
    DayDateSetRep rep(INT_MAX, Date(10));
    EXPECT_FALSE(rep.next(Date(20), n));
    EXPECT_TRUE(rep.contains(Date(10)));
    EXPECT_FALSE(rep.contains(Date(11)));
}

TEST(HugeIntervals, MonthlyRuleReachesOnlyItsAnchorMonth) {
    struct Case {
        const char* name;
        int count;
        int backward;
        Date expected;
    };
    const Case cases[] = {
        {"5th", 5, 0, D(5, 12, 2400)},
        {"last", 1, 1, D(31, 12, 2400)},
        {"31st (long month)", 31, 0, D(31, 12, 2400)},
    };
    for (const Case& c : cases) {
        DateSet s;
        s.set_month_day(c.count, INT_MAX, Date::Last(), c.backward);
        Date f, n;
        ASSERT_TRUE(s.first(f)) << c.name;
        EXPECT_EQ(f, c.expected) << c.name;
        EXPECT_FALSE(s.next(f, n)) << c.name;
        EXPECT_TRUE(s.contains(c.expected)) << c.name;
        EXPECT_FALSE(s.contains(c.expected - 31)) << c.name;
    }
    // The same with weekday and working-day rules, walking from the first day.
    ComplexMonthDateSetRep week(1, INT_MAX, D(1, 6, 1995), ByWeek, WeekDay(2), 0);
    Date out;
    ASSERT_TRUE(week.next(Date::First(), out));
    EXPECT_EQ(out, D(5, 6, 1995));  // first Monday of June 1995
    EXPECT_FALSE(week.next(out + 1, out));
    ComplexMonthDateSetRep work(2, INT_MAX, D(1, 6, 1995), ByWorkDay, WeekDay(1), 1);
    ASSERT_TRUE(work.next(Date::First(), out));
    EXPECT_EQ(out, D(29, 6, 1995));  // 2nd-last working day: June 30 1995 is a Friday
}

// ---- month days from a file ----

TEST(MonthDaysFromAFile, MemberZeroAddsNoDayToTheSimplerRule) {
    DateSet s;
    ASSERT_TRUE(read_block(s, "MonthDays  0 1 2 Months  3\nStart 1/1/1995\nFinish 31/12/1995 End"));
    EXPECT_FALSE(s.contains(D(28, 2, 1995)));
    EXPECT_TRUE(s.contains(D(1, 3, 1995)));
    EXPECT_TRUE(s.contains(D(2, 3, 1995)));
    EXPECT_FALSE(s.contains(D(3, 3, 1995)));
    Date f;
    ASSERT_TRUE(s.first(f));
    EXPECT_EQ(f, D(1, 3, 1995));
    charArray out;
    s.write(&out);
    EXPECT_EQ(text_of(out), "Days 1/3/1995 1\nStart 1/3/1995\nFinish 2/3/1995 End\n");
}

// ---- item texts with a length beyond the file ----

// Run in a child with its address space limited, so that reserving room for the claimed length
// instead of checking it first fails the test rather than passing slowly.
void read_text_longer_than_the_file() {
#if !defined(SUITE_SANITIZE)
    struct rlimit limit = {size_t(1) << 30, size_t(1) << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
    const char body[] = "Text [2000000000 [short]]\n]";
    TextReader r(body, strlen(body));
    Notice n;
    n.set_text("before");
    bool ok = !n.read(&r) && strcmp(last_read_error, "error reading item property") == 0 &&
              strcmp(n.text(), "") == 0 && r.state() == 2;
    exit(ok ? 0 : 1);
}

TEST(ItemText, LengthLargerThanTheFileFailsWithoutReading) {
    EXPECT_EXIT(read_text_longer_than_the_file(), ::testing::ExitedWithCode(0), "");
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
    parse_set_today(D(19, 12, 2026).day_number());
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
    for (int i = 0; i < 300000; i++) names += "mon ";
    Date d;
    int before, length;
    EXPECT_FALSE(scan_for_date(names.c_str(), d, before, length));
    // Closed by a date that is a Monday, the whole run matches.
    names += "Jan 2 1995";
    ASSERT_TRUE(scan_for_date(names.c_str(), d, before, length));
    EXPECT_EQ(d, D(2, 1, 1995));
    EXPECT_EQ(before, 0);
    EXPECT_EQ(length, int(names.size()));
    parse_set_today(-1);
}

}  // namespace
