// Date arithmetic of the calendar: day numbers against the Gregorian calendar, breakdown,
// wrap-around of months and weekdays (down to the extreme integers), month stepping, and the
// process clock's rounding and base.  The unit includes Tk's header, as the Tk side of the
// program does, to show that the calendar's Time does not collide with Xlib's.
#include <gtest/gtest.h>

#include <tk.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <type_traits>

#include "dates.h"

static_assert(!std::is_same_v<::Time, dayloom::Time>, "Xlib's Time and the calendar's are apart");

namespace dayloom {
namespace {

struct known_day {
    int mday, month, year;
    int32_t day;
    int wday;
};

// Day numbers checked against the Gregorian calendar (1 January 1900 was a Monday).
const known_day known_days[] = {
    {1, 1, 1900, 0, 2},        {28, 2, 1900, 58, 4},     {1, 3, 1900, 59, 5},
    {31, 12, 1900, 364, 2},    {1, 1, 1901, 365, 3},     {1, 1, 1970, 25567, 5},
    {2, 1, 1995, 34699, 2},    {3, 3, 1995, 34759, 6},   {2, 1, 1996, 35064, 3},
    {29, 2, 2000, 36583, 3},   {1, 3, 2000, 36584, 4},   {19, 12, 2026, 46373, 7},
    {1, 1, 2100, 73049, 6},    {1, 3, 2100, 73108, 2},   {31, 12, 2400, 182986, 1},
};

class KnownDays : public ::testing::TestWithParam<known_day> {};

TEST_P(KnownDays, BuildAndBreakDownAgree) {
    const known_day& k = GetParam();
    Date d(k.mday, Month(k.month), k.year);
    EXPECT_EQ(d.day_number(), k.day);
    int mday, year;
    WeekDay wday;
    Month month;
    Date(k.day).BreakDown(mday, wday, month, year);
    EXPECT_EQ(mday, k.mday);
    EXPECT_EQ(int(month), k.month);
    EXPECT_EQ(year, k.year);
    EXPECT_EQ(int(wday), k.wday);
    EXPECT_EQ(int(Date(k.day).GetWDay()), k.wday);
}

INSTANTIATE_TEST_SUITE_P(Gregorian, KnownDays, ::testing::ValuesIn(known_days));

TEST(Dates, EveryDayBreaksDownToTheDateThatBuildsIt) {
    int32_t prev_mday = 0;
    for (int32_t n = 0; n <= Date::Last().day_number(); n++) {
        int mday, year;
        WeekDay wday;
        Month month;
        Date(n).BreakDown(mday, wday, month, year);
        ASSERT_EQ(Date(mday, month, year).day_number(), n) << "day " << n;
        ASSERT_TRUE(mday == prev_mday + 1 || mday == 1) << "day " << n;
        ASSERT_LE(mday, month.Size(year));
        prev_mday = mday;
    }
}

TEST(Dates, DayOfMonthIsNotComparedWithTheMonthLength) {
    EXPECT_EQ(Date(31, Month(2), 1995), Date(3, Month(3), 1995));
    EXPECT_EQ(Date(29, Month(2), 1900), Date(1, Month(3), 1900));
    EXPECT_EQ(Date(29, Month(2), 2000).GetMonth(), Month(2));
}

TEST(Dates, LeapRule) {
    EXPECT_TRUE(Year::IsLeap(2000));
    EXPECT_TRUE(Year::IsLeap(2400));
    EXPECT_TRUE(Year::IsLeap(1996));
    EXPECT_FALSE(Year::IsLeap(1900));
    EXPECT_FALSE(Year::IsLeap(2100));
    EXPECT_FALSE(Year::IsLeap(1995));
    EXPECT_EQ(Month(2).Size(2000), 29);
    EXPECT_EQ(Month(2).Size(1900), 28);
    EXPECT_EQ(Month(3).Offset(1996), 60);
    EXPECT_EQ(Month(3).Offset(1995), 59);
    EXPECT_EQ(Month(12).Offset(1995), 334);
}

TEST(Dates, MonthAndWeekdayWrapAround) {
    EXPECT_EQ(int(Month(0)), 12);
    EXPECT_EQ(int(Month(13)), 1);
    EXPECT_EQ(int(Month(-1)), 11);
    EXPECT_EQ(int(Month(12) + 1), 1);
    EXPECT_EQ(int(Month(1) - 1), 12);
    EXPECT_EQ(int(WeekDay(8)), 1);
    EXPECT_EQ(int(WeekDay(0)), 7);
    EXPECT_EQ(int(WeekDay(7) + 1), 1);
    EXPECT_EQ(int(WeekDay(1) - 8), 7);
    EXPECT_STREQ(Month(9).name(), "September");
    EXPECT_STREQ(WeekDay(4).name(), "Wednesday");
}

struct month_step {
    int month, year, n, want_month, want_year;
};

const month_step month_steps[] = {
    {1, 2000, 14, 3, 2001}, {11, 1995, 3, 2, 1996}, {12, 1995, 1, 1, 1996},
    {5, 1995, 0, 5, 1995},  {5, 1995, 12, 5, 1996}, {12, 1999, 25, 1, 2002},
    {6, 1995, 6, 12, 1995}, {6, 1995, 7, 1, 1996},
};

class MonthSteps : public ::testing::TestWithParam<month_step> {};

TEST_P(MonthSteps, StepMonths) {
    const month_step& s = GetParam();
    Month m(s.month);
    int y = s.year;
    step_months(m, y, s.n);
    EXPECT_EQ(int(m), s.want_month);
    EXPECT_EQ(y, s.want_year);
}

INSTANTIATE_TEST_SUITE_P(Table, MonthSteps, ::testing::ValuesIn(month_steps));

// The clock tests share one process-wide base; the first test to run takes it.
TEST(Clock, FirstReadingCountsFromTheProcessBase) {
    Time now = Time::Now();
    EXPECT_GE(now.seconds(), 0.0);
    EXPECT_LT(now.seconds(), 1.0);
    EXPECT_EQ(Date::Today(), Date(now));
}

TEST(Clock, FractionsRoundToMillisecondsAndCarryIntoSeconds) {
    long base = Time::base();
    // A whole second of the base in local time, then its fraction variants.
    Time whole(double(0));
    int h0, m0, s0, ms0;
    whole.BreakDownClock(h0, m0, s0, ms0);
    EXPECT_EQ(ms0, 0);

    int h, m, s, ms;
    Time(0.9996).BreakDownClock(h, m, s, ms);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ((s - s0 + 60) % 60, 1);

    Time(0.0005).BreakDownClock(h, m, s, ms);
    EXPECT_EQ(ms, 1);  // half a millisecond rounds up
    Time(0.0004).BreakDownClock(h, m, s, ms);
    EXPECT_EQ(ms, 0);
    Time(2.25).BreakDownClock(h, m, s, ms);
    EXPECT_EQ(ms, 250);
    EXPECT_EQ((s - s0 + 60) % 60, 2);

    // The calendar fields follow the C library's local time of base + t.
    time_t at = time_t(base) + 86400 * 3;
    struct tm tm;
    localtime_r(&at, &tm);
    int mday, year;
    WeekDay wday;
    Month month;
    Time(86400.0 * 3).BreakDownDate(mday, wday, month, year);
    EXPECT_EQ(mday, tm.tm_mday);
    EXPECT_EQ(int(month), tm.tm_mon + 1);
    EXPECT_EQ(year, tm.tm_year + 1900);
    EXPECT_EQ(int(wday), tm.tm_wday + 1);
}

TEST(Clock, MicrosecondConstructorSubtractsTheBase) {
    long base = Time::base();
    EXPECT_DOUBLE_EQ(Time(base + 10, 500000).seconds(), 10.5);
    EXPECT_DOUBLE_EQ(Time(base - 2, 0).seconds(), -2.0);
}

TEST(Clock, UnconvertibleRealsAreRecognised) {
    long long epoch;
    int ms;
    EXPECT_TRUE(Time(0.0).to_calendar(epoch, ms));
    EXPECT_FALSE(Time(1e300).to_calendar(epoch, ms));
    EXPECT_FALSE(Time(-1e300).to_calendar(epoch, ms));
    EXPECT_FALSE(Time(std::numeric_limits<double>::quiet_NaN()).to_calendar(epoch, ms));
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


// The weekday of the day numbers at both ends of the integer range: no overflow, and days
// seven apart keep the same weekday.
TEST(WrapAround, WeekdayOfTheLargestDayNumbers) {
    EXPECT_EQ(Date(2147483647).GetWDay().value(), Date(2147483647 - 7).GetWDay().value());
    EXPECT_EQ(Date(0).GetWDay().value(), 2);  // 1 January 1900 was a Monday
    EXPECT_EQ(Date(-2147483647 - 1).GetWDay().value(), Date(-2147483647 + 6).GetWDay().value());
}

}  // namespace
}  // namespace dayloom
