// Repetition rules: occurrence queries, normalization, descriptions and type codes of every
// rule kind, the monthly rules day by day, the Dates block in both directions, intervals so
// large that the next occurrence lies past every day number, and a day-of-month member 0 read
// from a file.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dateset.h"
#include "test_support.h"
#include "textreader.h"

namespace dayloom {
namespace {

// ---- date sets ----

TEST(DateSet, NewSetIsEmpty) {
    DateSet s;
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.repeats());
    EXPECT_EQ(written(s), "Empty End\n");
    Date d;
    EXPECT_FALSE(s.first(d));
}

// Type 0 is the single-day code. Once the set is one day, the block carries no Start or Finish,
// and range() reports that day as both ends.
TEST(DateSet, SingleDayDropsItsRange) {
    DateSet s;
    s.set_date(D(2, 1, 1995));
    EXPECT_EQ(written(s), "Single 2/1/1995 End\n");
    EXPECT_EQ(s.type(), 0);
    EXPECT_EQ(described(s), "Monday January 2, 1995");
    Date f, l;
    ASSERT_TRUE(s.range(f, l));
    EXPECT_EQ(f, D(2, 1, 1995));
    EXPECT_EQ(l, D(2, 1, 1995));
}

// The start need not be an occurrence. The rule stays anchored on Monday 2 January while the start
// is Wednesday the 4th, so the first occurrence is the 9th, and the block must keep both dates to
// read back alike.
TEST(DateSet, WeeklyWithALaterStartKeepsIt) {
    DateSet s;
    Date monday = D(2, 1, 1995);
    s.set_day_based_repeat(7, monday);
    s.set_start(monday + 2);
    Date f;
    ASSERT_TRUE(s.first(f));
    EXPECT_EQ(f, monday + 7);
    EXPECT_EQ(written(s), "Days 2/1/1995 7\nStart 4/1/1995 End\n");
    EXPECT_TRUE(s.contains(monday + 14));
    EXPECT_FALSE(s.contains(monday));
    EXPECT_FALSE(s.contains(monday + 15));
    Date n;
    // next() is strict: asked from an occurrence, it returns the following one, never the day it
    // was given.
    ASSERT_TRUE(s.next(monday + 7, n));
    EXPECT_EQ(n, monday + 14);
}

// Deleting the first occurrence moves the start to the next one, 9 January, and leaves no Deleted
// entry. The 23rd lies inside the range, so it has to be recorded as an exception, and next() from
// the 16th passes over it to the 30th.
TEST(DateSet, DeletingTheFirstOccurrenceMovesTheStart) {
    DateSet s;
    Date monday = D(2, 1, 1995);
    s.set_day_based_repeat(7, monday);
    s.set_start(monday);
    s.delete_occurrence(monday);
    s.delete_occurrence(monday + 21);
    EXPECT_EQ(written(s), "Days 2/1/1995 7\nStart 9/1/1995\nDeleted 23/1/1995 End\n");
    EXPECT_FALSE(s.contains(monday + 21));
    Date n;
    ASSERT_TRUE(s.next(monday + 14, n));
    EXPECT_EQ(n, monday + 28);
}

// With start and finish both on 9 January only one occurrence is left, so the weekly rule
// collapses to a single day. Moving the finish to the 8th then excludes that day and the set
// becomes empty.
TEST(DateSet, OneRemainingOccurrenceBecomesSingle) {
    DateSet s;
    Date monday = D(2, 1, 1995);
    s.set_day_based_repeat(7, monday);
    s.set_start(monday + 7);
    s.set_finish(monday + 7);
    EXPECT_EQ(s.type(), 0);
    EXPECT_EQ(written(s), "Single 9/1/1995 End\n");
    s.set_finish(monday + 6);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(written(s), "Empty End\n");
}

TEST(DateSet, FinishBeyondTheLastOccurrenceIsDropped) {
    DateSet s;
    s.set_week_days(set_of({2, 4}), all_months());
    s.set_finish(D(31, 12, 2000));
    EXPECT_NE(written(s).find("Finish 31/12/2000"), std::string::npos);
    DateSet one;
    // An interval of 12 months ties the rule to the month of its anchor, February, which has no
    // 30th in any year.
    one.set_month_day(30, 12, D(5, 2, 1995), 0);  // never occurs
    EXPECT_TRUE(one.empty());
}

// The range from 2 to 9 January holds two Mondays, so the copy stays weekly (type 2). With the
// finish on the 2nd only one is left: the copy becomes a single day and its start falls back to
// Date::First(), which stands for no start.
TEST(DateSet, CopyIsNormalized) {
    DateSet s;
    s.set_day_based_repeat(7, D(2, 1, 1995));
    s.set_start(D(2, 1, 1995));
    s.set_finish(D(9, 1, 1995));
    DateSet t(s);
    EXPECT_EQ(t.representation()->type(), 2);  // still every week: two occurrences
    s.set_finish(D(2, 1, 1995));
    DateSet u(s);
    EXPECT_EQ(u.start_date(), Date::First());
    EXPECT_EQ(written(u), "Single 2/1/1995 End\n");
}

// One row of the table: make fills an empty set, and the other fields are what the set must
// report. The block serves twice, as the expected output and as input for reading the rule back.
struct rule_case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*make)(DateSet&);
    // In this table 1 is daily, 2 to 5 are every one to four weeks, 6 to 9 every one to four
    // months, 10 every six months and 11 yearly. Rules that fit none of these, such as every 11
    // days or a set of weekdays, give 12.
    int type;
    const char* description;
    const char* block;
};

// Several rows expect a simpler rule than the one set. The 15th counted from 10 April becomes a
// plain monthly rule anchored on 15 April, while the 31st, absent from short months, stays a
// ComplexMonths rule. Sets that reduce to one interval are anchored in 1900: Mondays on 1/1/1900,
// which was a Monday. In ComplexMonths blocks the interval comes before the count, the reverse of
// the setters' argument order.
const rule_case rule_cases[] = {
    {"daily", [](DateSet& s) { s.set_day_based_repeat(1, D(2, 1, 1995)); }, 1, "Daily",
     "Days 2/1/1995 1 End\n"},
    {"weekly", [](DateSet& s) { s.set_day_based_repeat(7, D(2, 1, 1995)); }, 2, "Every Monday",
     "Days 2/1/1995 7 End\n"},
    {"fortnightly", [](DateSet& s) { s.set_day_based_repeat(14, D(2, 1, 1995)); }, 3,
     "Monday Every 2nd Week", "Days 2/1/1995 14 End\n"},
    {"three weeks", [](DateSet& s) { s.set_day_based_repeat(21, D(3, 1, 1995)); }, 4,
     "Tuesday Every 3rd Week", "Days 3/1/1995 21 End\n"},
    {"four weeks", [](DateSet& s) { s.set_day_based_repeat(28, D(3, 1, 1995)); }, 5,
     "Tuesday Every 4th Week", "Days 3/1/1995 28 End\n"},
    {"every 11 days", [](DateSet& s) { s.set_day_based_repeat(11, D(2, 1, 1995)); }, 12,
     "Every 11th Day From Monday January 2, 1995", "Days 2/1/1995 11 End\n"},
    {"monthly", [](DateSet& s) { s.set_month_based_repeat(1, D(15, 6, 1995)); }, 6,
     "15th of Every Month", "Months 15/6/1995 1 End\n"},
    {"two months", [](DateSet& s) { s.set_month_based_repeat(2, D(15, 6, 1995)); }, 7,
     "15th of Every 2nd Month", "Months 15/6/1995 2 End\n"},
    {"three months", [](DateSet& s) { s.set_month_based_repeat(3, D(1, 6, 1995)); }, 8,
     "1st of Every 3rd Month", "Months 1/6/1995 3 End\n"},
    {"four months", [](DateSet& s) { s.set_month_based_repeat(4, D(2, 6, 1995)); }, 9,
     "2nd of Every 4th Month", "Months 2/6/1995 4 End\n"},
    {"six months", [](DateSet& s) { s.set_month_based_repeat(6, D(3, 6, 1995)); }, 10,
     "3rd of Every 6th Month", "Months 3/6/1995 6 End\n"},
    {"annual", [](DateSet& s) { s.set_month_based_repeat(12, D(1, 1, 1995)); }, 11,
     "1st of Every January", "Months 1/1/1995 12 End\n"},
    {"five months", [](DateSet& s) { s.set_month_based_repeat(5, D(11, 6, 1995)); }, 12,
     "11th of Every 5th Month", "Months 11/6/1995 5 End\n"},
    {"2nd-last working day",
     [](DateSet& s) { s.set_month_work_day(2, 1, D(2, 1, 1995), 1); }, 6,
     "2nd-Last Working Day Every Month", "ComplexMonths 1 2 2/1/1995 Backward ByWorkDay End\n"},
    {"3rd tuesday every 2nd month",
     [](DateSet& s) { s.set_month_week_day(3, WeekDay(3), 2, D(2, 1, 1995), 0); }, 7,
     "3rd Tuesday Every 2nd Month", "ComplexMonths 2 3 2/1/1995 Forward ByWeek 3 End\n"},
    {"last day", [](DateSet& s) { s.set_month_day(1, 1, D(2, 1, 1995), 1); }, 6,
     "Last of Every Month", "ComplexMonths 1 1 2/1/1995 Backward ByDay End\n"},
    {"31st from april",
     [](DateSet& s) { s.set_month_day(31, 1, D(10, 4, 1995), 0); }, 6, "31st of Every Month",
     "ComplexMonths 1 31 10/4/1995 Forward ByDay End\n"},
    {"15th from april", [](DateSet& s) { s.set_month_day(15, 1, D(10, 4, 1995), 0); }, 6,
     "15th of Every Month", "Months 15/4/1995 1 End\n"},
    {"weekdays", [](DateSet& s) { s.set_week_days(set_of({2, 4}), all_months()); }, 12,
     "Every Monday, Wednesday", "WeekDays  2 4 Months  1 2 3 4 5 6 7 8 9 10 11 12 End\n"},
    {"mondays simplify",
     [](DateSet& s) { s.set_week_days(set_of({2}), all_months()); }, 2, "Every Monday",
     "Days 1/1/1900 7 End\n"},
    {"every weekday simplify",
     [](DateSet& s) { s.set_week_days(set_of({1, 2, 3, 4, 5, 6, 7}), all_months()); }, 1,
     "Daily", "Days 1/1/1900 1 End\n"},
    {"christmas simplify",
     [](DateSet& s) { s.set_month_days(set_of({25}), set_of({12})); }, 11,
     "25th of Every December", "Months 25/12/1900 12 End\n"},
    {"month days", [](DateSet& s) { s.set_month_days(set_of({1, 15}), all_months()); }, 12,
     "Complex Monthly Repetition", "MonthDays  1 15 Months  1 2 3 4 5 6 7 8 9 10 11 12 End\n"},
    {"no weekdays", [](DateSet& s) { s.set_week_days(SmallIntSet(), all_months()); }, 12,
     "Empty", "Empty End\n"},
};

class RuleCases : public ::testing::TestWithParam<rule_case> {};

TEST_P(RuleCases, TypeDescriptionAndBlock) {
    const rule_case& c = GetParam();
    DateSet s;
    c.make(s);
    EXPECT_EQ(s.type(), c.type) << c.name;
    EXPECT_EQ(described(s), c.description) << c.name;
    EXPECT_EQ(written(s), c.block) << c.name;
    // The block reads back into the same rule.
    std::string block = c.block;
    TextReader r(block.data(), block.size());
    DateSet back;
    ASSERT_TRUE(back.read(&r)) << c.name;
    // Rules are compared through their written form, so reading and writing must agree with each
    // other as well as with the table.
    EXPECT_EQ(written(back), c.block) << c.name;
}

// Each row becomes a test of its own, so a new rule kind needs only a new row.
INSTANTIATE_TEST_SUITE_P(Kinds, RuleCases, ::testing::ValuesIn(rule_cases));

// Occurrences of the monthly rules, checked day by day over a stretch of months.
std::vector<Date> occurrences(DateSet& s, Date from, Date to) {
    // Lists the occurrences in [from, to] by walking first() and next(), then checks contains()
    // against that list, so the two ways of asking cannot drift apart.
    std::vector<Date> days;
    Date d;
    // A set without occurrences returns here, before the contains() check below.
    if (!s.first(d)) return days;
    // The walk starts at the first occurrence of the whole rule, so it must first step up to from.
    // d is both the question and the answer of each call.
    while (d < from && s.next(d, d)) {
    }
    while (d >= from && d <= to) {
        days.push_back(d);
        // A rule that ends inside the stretch leaves the loop here rather than by passing to.
        if (!s.next(d, d)) break;
    }
    // Every day is asked, not only the listed ones, so an extra day in contains() fails just as a
    // missing one does.
    for (Date x = from; x <= to; ++x) {
        bool listed = false;
        for (Date y : days)
            if (y == x) listed = true;
        EXPECT_EQ(s.contains(x), listed) << "day " << x.day_number();
    }
    return days;
}

// The anchor of 10 April is no start date: January and March come before it and are still
// expected. April, June, September and November have no 31st and are skipped, not moved to their
// last day.
TEST(MonthRules, ThirtyFirstOnlyInLongMonths) {
    DateSet s;
    s.set_month_day(31, 1, D(10, 4, 1995), 0);
    auto days = occurrences(s, D(1, 1, 1995), D(31, 12, 1995));
    std::vector<Date> want = {D(31, 1, 1995), D(31, 3, 1995), D(31, 5, 1995), D(31, 7, 1995),
                              D(31, 8, 1995), D(31, 10, 1995), D(31, 12, 1995)};
    EXPECT_EQ(days, want);
}

TEST(MonthRules, WorkingDaysFromTheEnd) {
    DateSet s;
    // April 2001 ends on a Monday, September 2001 on a Sunday, June 2001 on a Saturday.
    s.set_month_work_day(2, 1, D(1, 1, 2001), 1);
    // Counting back from Sunday 30 September, Friday the 28th is the first working day and
    // Thursday the 27th the second. In April, Monday the 30th is the first, and the weekend is
    // skipped to reach Friday the 27th.
    EXPECT_TRUE(s.contains(D(27, 9, 2001)));  // Thursday before the Sunday
    EXPECT_TRUE(s.contains(D(27, 4, 2001)));  // Friday before the last Monday
    DateSet last;
    last.set_month_work_day(1, 1, D(1, 1, 2001), 1);
    EXPECT_TRUE(last.contains(D(29, 6, 2001)));
    EXPECT_FALSE(last.contains(D(30, 6, 2001)));
    DateSet third;
    third.set_month_work_day(3, 1, D(1, 1, 2001), 0);
    // The count begins on Monday the 3rd, so the third working day is Wednesday the 5th.
    EXPECT_TRUE(third.contains(D(5, 9, 2001)));  // 1 September 2001 was a Saturday
}

TEST(MonthRules, NthWeekday) {
    DateSet s;
    // May 2001 began on a Tuesday: its third Tuesday is the 15th.
    s.set_month_week_day(3, WeekDay(3), 1, D(1, 1, 2001), 0);
    EXPECT_TRUE(s.contains(D(15, 5, 2001)));
    EXPECT_FALSE(s.contains(D(8, 5, 2001)));
    // November 2000 has 30 days and began on a Wednesday: no fifth Tuesday.
    DateSet fifth;
    fifth.set_month_week_day(5, WeekDay(3), 1, D(1, 1, 2000), 0);
    auto days = occurrences(fifth, D(1, 11, 2000), D(30, 11, 2000));
    EXPECT_TRUE(days.empty());
    Date n;
    // The search has to cross two months without a match. November's Tuesdays end on the 28th and
    // December's on the 26th; January 2001 has them on the 2nd, 9th, 16th, 23rd and 30th.
    ASSERT_TRUE(fifth.next(D(1, 11, 2000), n));
    EXPECT_EQ(n, D(30, 1, 2001));  // December 2000 has four Tuesdays too
    DateSet last_friday;
    // Counting backward with a count of 1 means the last one in the month.
    last_friday.set_month_week_day(1, WeekDay(6), 1, D(1, 1, 2001), 1);
    EXPECT_TRUE(last_friday.contains(D(28, 12, 2001)));
}

// Every monthly rule against a plain count over the days of each month, 2000 to 2002: which
// days it contains, and the next occurrence from every day (including the day before one).
enum class MonthRule { Day, WorkDay, WeekDay };

// Keeps a rule as plain data, so that made() can build the set under test and selected_by_count()
// can judge days independently from the same values.
struct monthly_rule {
    MonthRule kind;
    // Starts at 1, and counts from the end of the month when backward is nonzero.
    int count;
    int wday;  // for weekday rules, 1 = Sunday
    int interval;
    // The plain count uses only the month and year of the anchor; its day plays no part.
    Date anchor;
    int backward;
};

// The reference answer: decides whether d belongs to the rule by counting days one at a time,
// without asking the date set anything.
bool selected_by_count(const monthly_rule& r, Date d) {
    int mday, year;
    WeekDay wd;
    Month month;
    d.BreakDown(mday, wd, month, year);
    // Months are numbered in one sequence across years, so the difference is right over a year's
    // end. From an anchor in August 2001 (24020), January 2000 (24001) gives -19.
    int months_from_anchor =
        (year * 12 + int(month)) - (r.anchor.GetYear() * 12 + int(r.anchor.GetMonth()));
    // The remainder of a negative number is negative or zero in C++, so the interval is added to
    // bring it into 0 to interval - 1. For -19 and an interval of 2: -1, then 1, so the month is
    // not selected.
    if (((months_from_anchor % r.interval) + r.interval) % r.interval != 0) return false;
    auto matches = [&](Date x) {
        int w = x.GetWDay().value();
        // Weekdays run from 1 for Sunday to 7 for Saturday, so these two are the weekend.
        if (r.kind == MonthRule::WorkDay) return w != 1 && w != 7;
        if (r.kind == MonthRule::WeekDay) return w == r.wday;
        return true;
    };
    // Without this test a Saturday would be accepted along with the Friday before it, since both
    // have the same number of working days up to and including them.
    if (!matches(d)) return false;
    // Count the matching days from d to its end of the month.
    int seen = 0;
    int len = month.Size(year);
    Date first_of_month = d - (mday - 1);
    for (int i = 1; i <= len; i++) {
        // d itself is counted in both directions. For Friday 27 April 2001 counted backward, the
        // 27th and Monday the 30th match, which makes it the 2nd-last working day.
        bool before = r.backward ? i >= mday : i <= mday;
        if (before && matches(first_of_month + (i - 1))) seen++;
    }
    return seen == r.count;
}

// Turns a rule into a set through the setter for its kind. wday is read for weekday rules only.
DateSet made(const monthly_rule& r) {
    DateSet s;
    switch (r.kind) {
    case MonthRule::Day: s.set_month_day(r.count, r.interval, r.anchor, r.backward); break;
    case MonthRule::WorkDay: s.set_month_work_day(r.count, r.interval, r.anchor, r.backward); break;
    case MonthRule::WeekDay:
        s.set_month_week_day(r.count, WeekDay(r.wday), r.interval, r.anchor, r.backward);
        break;
    }
    return s;
}

// Gives 184 rules, 92 in each direction, including counts that many months cannot satisfy, such as
// a 31st day or a fifth weekday.
std::vector<monthly_rule> every_monthly_rule() {
    std::vector<monthly_rule> rules;
    Date anchor = D(1, 1, 2000);
    for (int backward = 0; backward <= 1; backward++) {
        for (int count = 1; count <= 31; count++)
            rules.push_back({MonthRule::Day, count, 0, 1, anchor, backward});
        for (int count = 1; count <= 23; count++)
            rules.push_back({MonthRule::WorkDay, count, 0, 1, anchor, backward});
        for (int count = 1; count <= 5; count++)
            for (int wday = 1; wday <= 7; wday++)
                rules.push_back({MonthRule::WeekDay, count, wday, 1, anchor, backward});
        // Every second and third month, counted from an anchor in the middle of the stretch.
        rules.push_back({MonthRule::WeekDay, 1, 6, 2, D(10, 8, 2001), backward});
        rules.push_back({MonthRule::WorkDay, 23, 0, 3, D(10, 8, 2001), backward});
        // Of the even months only August, October and December have a 31st, so next() from 31
        // December must pass February, April and June. Counted backward, the 31st day from the end
        // is the 1st of those same months.
        rules.push_back({MonthRule::Day, 31, 0, 2, D(10, 8, 2001), backward});
    }
    return rules;
}

// The days of [from, to] that selected() picks are exactly those the set contains, and from
// every day of the stretch the set's next occurrence is the next such day.
template <class Selected>
void expect_days_picked_by(DateSet& s, Selected selected, Date from, Date to) {
    std::vector<Date> want;
    for (Date d = from; d <= to; ++d)
        if (selected(d)) want.push_back(d);
    std::string rule = described(s);
    // k is the index of the earliest wanted day not yet passed.
    size_t k = 0;
    for (Date d = from; d <= to; ++d) {
        bool listed = k < want.size() && want[k] == d;
        EXPECT_EQ(s.contains(d), listed) << rule << ", day " << d.day_number();
        // Advancing before the next() check makes an occurrence expect its successor, which is
        // what a strict next() returns.
        if (listed) k++;
        // After the last wanted day the rule may well go on beyond to, so nothing is expected of
        // next() there.
        if (k < want.size()) {
            Date n;
            // A failure here leaves only this helper; the caller goes on with its remaining rules.
            ASSERT_TRUE(s.next(d, n)) << rule << ", after day " << d.day_number();
            EXPECT_EQ(n, want[k]) << rule << ", after day " << d.day_number();
        }
    }
}

TEST(MonthRules, EveryRuleAgreesWithCountingTheDays) {
    for (const monthly_rule& r : every_monthly_rule()) {
        DateSet s = made(r);
        expect_days_picked_by(
            s, [&](Date d) { return selected_by_count(r, d); }, D(1, 1, 2000), D(31, 12, 2002));
    }
}

// Sets of weekdays or days of the month in a set of months, against the same plain check.
TEST(MonthRules, WeekdayAndMonthDaySetsAgreeWithCheckingEachDay) {
    // Besides all months there is one month alone, a set with gaps that is adjacent over the
    // year's end (December and January), and an unbroken run.
    const SmallIntSet month_sets[] = {all_months(), set_of({2}), set_of({1, 8, 12}),
                                      set_of({3, 4, 5})};
    // Friday alone in all months can reduce to a weekly rule, while the larger sets cannot.
    const SmallIntSet wday_sets[] = {set_of({6}), set_of({1, 7}), set_of({2, 3, 4, 5, 6})};
    // The 31st in February alone never occurs, so there the check is only that contains() stays
    // false. The 28th to 30th in February include the 29th in 2000 but not in 2001.
    const SmallIntSet mday_sets[] = {set_of({31}), set_of({1, 15}), set_of({28, 29, 30})};
    for (SmallIntSet months : month_sets) {
        for (SmallIntSet wdays : wday_sets) {
            DateSet s;
            s.set_week_days(wdays, months);
            expect_days_picked_by(
                s,
                [&](Date d) {
                    return months.contains(int(d.GetMonth())) &&
                           wdays.contains(d.GetWDay().value());
                },
                D(1, 1, 2000), D(31, 12, 2001));
        }
        for (SmallIntSet mdays : mday_sets) {
            DateSet s;
            s.set_month_days(mdays, months);
            expect_days_picked_by(
                s,
                [&](Date d) {
                    int mday, year;
                    WeekDay wd;
                    Month month;
                    d.BreakDown(mday, wd, month, year);
                    return months.contains(int(month)) && mdays.contains(mday);
                },
                D(1, 1, 2000), D(31, 12, 2001));
        }
    }
}

TEST(MonthRules, MonthsEndingOnTheDayAndTheLongestRunOfWorkingDays) {
    // 31 August 2001 was a Friday; August 2001 has 23 working days, the most a month can have.
    DateSet last_friday = made({MonthRule::WeekDay, 1, 6, 1, D(1, 1, 2001), 1});
    EXPECT_TRUE(last_friday.contains(D(31, 8, 2001)));
    Date n;
    // The answer is the last day of the month being searched, so a search that moved on to
    // September a day early would miss it.
    ASSERT_TRUE(last_friday.next(D(30, 8, 2001), n));
    EXPECT_EQ(n, D(31, 8, 2001));
    DateSet twenty_third = made({MonthRule::WorkDay, 23, 0, 1, D(1, 1, 2001), 0});
    ASSERT_TRUE(twenty_third.next(D(30, 8, 2001), n));
    EXPECT_EQ(n, D(31, 8, 2001));
    // September 2001 has only 20 working days and is skipped. October began on a Monday, and its
    // 23rd working day is the 31st.
    ASSERT_TRUE(twenty_third.next(n, n));
    EXPECT_EQ(n, D(31, 10, 2001));
}

// A rule that matches no day must make first() and next() return false instead of searching month
// after month.
TEST(MonthRules, ImpossibleRuleGivesUpAtOnce) {
    DateSet s;
    s.set_month_day(30, 12, D(5, 2, 1995), 0);
    Date d;
    EXPECT_FALSE(s.first(d));
    EXPECT_FALSE(s.next(D(1, 1, 1995), d));
    DateSet zero;
    // Counts start at 1, so a count of 0 selects no day and the set is empty.
    zero.set_month_work_day(0, 1, D(5, 2, 1995), 0);
    EXPECT_TRUE(zero.empty());
    EXPECT_FALSE(zero.contains(D(1, 3, 1995)));
}

// The anchor fixes which months belong to the rule, not where it begins: March 1995 and December
// 1994 are three and six months before June. Only set_start() cuts off the earlier ones.
TEST(MonthRules, IntervalReachesBackBeforeTheAnchor) {
    DateSet s;
    s.set_month_based_repeat(3, D(10, 6, 1995));
    EXPECT_TRUE(s.contains(D(10, 3, 1995)));
    EXPECT_TRUE(s.contains(D(10, 12, 1994)));
    EXPECT_FALSE(s.contains(D(10, 4, 1995)));
    s.set_start(D(1, 5, 1995));
    Date f;
    ASSERT_TRUE(s.first(f));
    EXPECT_EQ(f, D(10, 6, 1995));
}

// When the range lies within one year and the months form one run, the month condition can be
// folded into the range. Mondays from March to May become a weekly rule (type 2) whose range ends
// with May.
TEST(MonthRules, OneYearRunOfMonthsNarrowsWithoutAddingDays) {
    DateSet s;
    s.set_week_days(set_of({2}), set_of({3, 4, 5}));
    s.set_start(D(15, 3, 1995));
    s.set_finish(D(31, 12, 1995));
    EXPECT_EQ(s.type(), 2);
    EXPECT_FALSE(s.contains(D(6, 3, 1995)));  // before the start
    EXPECT_TRUE(s.contains(D(20, 3, 1995)));
    EXPECT_TRUE(s.contains(D(29, 5, 1995)));
    EXPECT_FALSE(s.contains(D(5, 6, 1995)));  // outside the months
    DateSet block;
    // Three consecutive days in one month become a daily rule, with the start and finish narrowed
    // from the whole of 1996 to 20 and 22 February.
    block.set_month_days(set_of({20, 21, 22}), set_of({2}));
    block.set_start(D(1, 1, 1996));
    block.set_finish(D(31, 12, 1996));
    EXPECT_EQ(block.type(), 1);
    EXPECT_EQ(written(block), "Days 20/2/1996 1\nStart 20/2/1996\nFinish 22/2/1996 End\n");
}

TEST(DatesBlock, ReadFailures) {
    // Each text breaks one thing: an unknown rule, an interval of 0, a day that does not exist,
    // wrong date separators, an unknown keyword, a missing End, a bad direction, or a weekday
    // outside 1 to 7.
    const char* bad[] = {
        "Hourly 3 End",  "Days 2/1/1995 0 End", "Single 31/2/1995 End", "Single 2-1-1995 End",
        "Days 2/1/1995 7 Sometime 1/1/1995 End", "Days 2/1/1995 7",
        "ComplexMonths 1 2 2/1/1995 Sideways ByDay End",
        "ComplexMonths 1 2 2/1/1995 Forward ByWeek 8 End",
        "ComplexMonths 0 2 2/1/1995 Forward ByDay End", "Months 2/1/1995 0 End",
        "WeekDays 1 40 Months 1 End",
    };
    for (const char* text : bad) {
        TextReader r(text, strlen(text));
        DateSet s;
        EXPECT_FALSE(s.read(&r)) << text;
    }
    // Blanks alone may separate the entries, and one may precede the rule, although written blocks
    // use line breaks. All the days asked below are Mondays, so only the deletion and the finish
    // exclude any.
    const char good[] = " Days 2/1/1995 7 Start 9/1/1995 Finish 27/2/1995 Deleted 16/1/1995 End";
    TextReader r(good, strlen(good));
    DateSet s;
    ASSERT_TRUE(s.read(&r));
    EXPECT_TRUE(s.contains(D(23, 1, 1995)));
    EXPECT_FALSE(s.contains(D(16, 1, 1995)));
    EXPECT_FALSE(s.contains(D(6, 3, 1995)));
}


// ---- intervals too large for the day numbers ----

TEST(HugeIntervals, EveryNDaysPastTheLastDayIsASingleDay) {
    DateSet s;
    // Day 10 plus INT_MAX does not fit in an int, so next() must notice this before adding; a
    // wrapped sum would look like an earlier day.
    s.set_day_based_repeat(INT_MAX, Date(10));
    Date f, n;
    ASSERT_TRUE(s.first(f));
    EXPECT_EQ(f, Date(10));
    EXPECT_FALSE(s.next(Date(10), n));
    EXPECT_FALSE(s.repeats());
    EXPECT_EQ(s.type(), 0);
    // The representation is used directly because the set above already reports itself as a single
    // day. Here the interval rule itself must cope with a question from a day after its anchor.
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
        // The anchor month is December 2400, the last one with day numbers, and one interval
        // further is far out of range.
        s.set_month_day(c.count, INT_MAX, Date::Last(), c.backward);
        Date f, n;
        ASSERT_TRUE(s.first(f)) << c.name;
        EXPECT_EQ(f, c.expected) << c.name;
        EXPECT_FALSE(s.next(f, n)) << c.name;
        EXPECT_TRUE(s.contains(c.expected)) << c.name;
        // For the rule on the last day this is 30 November, also the last day of its month, so it
        // would be contained if the interval were ignored.
        EXPECT_FALSE(s.contains(c.expected - 31)) << c.name;
    }
    // The same with weekday and working-day rules, walking from the first day.
    ComplexMonthDateSetRep week(1, INT_MAX, D(1, 6, 1995), ByWeek, WeekDay(2), 0);
    Date out;
    // The question comes from the first day there is, so the search must land on the anchor's
    // month from far before it.
    ASSERT_TRUE(week.next(Date::First(), out));
    EXPECT_EQ(out, D(5, 6, 1995));  // first Monday of June 1995
    // From 6 June the month's first Monday is past, and the next month of the rule is out of
    // reach.
    EXPECT_FALSE(week.next(out + 1, out));
    ComplexMonthDateSetRep work(2, INT_MAX, D(1, 6, 1995), ByWorkDay, WeekDay(1), 1);
    ASSERT_TRUE(work.next(Date::First(), out));
    EXPECT_EQ(out, D(29, 6, 1995));  // 2nd-last working day: June 30 1995 is a Friday
}

// ---- month days from a file ----

TEST(MonthDaysFromAFile, MemberZeroAddsNoDayToTheSimplerRule) {
    DateSet s;
    // A 0 among the month days is accepted on reading. Taken as a day offset it would mean the day
    // before 1 March, which is why 28 February is asked about first.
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
    // Days 1 and 2 of March form a daily run, and the 0 leaves no trace in the start date.
    EXPECT_EQ(text_of(out), "Days 1/3/1995 1\nStart 1/3/1995\nFinish 2/3/1995 End\n");
}

}  // namespace
}  // namespace dayloom
