// Repetition rules and items: occurrence queries, normalization, descriptions and type codes of
// every rule kind, the Dates block and item block in both directions, legacy properties, the
// to-do rule, and the text reader underneath.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "dateset.h"
#include "item.h"
#include "textreader.h"

namespace {

// Day comes first and months count from 1, so D(2, 1, 1995) is January 2, the Monday that many of
// the tests use as anchor.
Date D(int mday, int month, int year) { return Date(mday, Month(month), year); }

// The length comes from size(), so the array needs no terminating null.
std::string text_of(const charArray& a) { return std::string(a.as_pointer(), size_t(a.size())); }

// The written block is the main probe of these tests: it shows which rule kind a set ended up as
// and which Start, Finish and Deleted entries it kept.
std::string written(DateSet& s) {
    charArray out;
    s.write(&out);
    return text_of(out);
}

std::string described(DateSet& s) {
    charArray out;
    s.describe(&out);
    return text_of(out);
}

// Weekday members count from Sunday as 1, so {2, 4} means Monday and Wednesday.
SmallIntSet set_of(std::initializer_list<int> members) {
    SmallIntSet s;
    for (int m : members) s.insert(m);
    return s;
}

SmallIntSet all_months() {
    SmallIntSet s;
    for (int m = 1; m <= 12; m++) s.insert(m);
    return s;
}

// ---- the text reader ----

TEST(TextReader, MissingFileIsAReaderInErrorState) {
    TextReader r("/nonexistent/dir/file");
    // The tests see three states: 0 while text is left, 1 at the end of the input and 2 after an
    // error.
    EXPECT_EQ(r.state(), 2);
    EXPECT_STREQ(last_read_error, "could not open file");
}

TEST(TextReader, ReadsAWholeFile) {
    char path[] = "/tmp/dayloom-a-readerXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "Calendar [v1.7]\n", 16), 16);
    close(fd);
    TextReader r(path);
    EXPECT_EQ(r.state(), 0);
    EXPECT_EQ(r.length(), 16);
    EXPECT_TRUE(r.expect("Calendar [v"));
    unlink(path);
    char empty[] = "/tmp/dayloom-a-emptyXXXXXX";
    fd = mkstemp(empty);
    close(fd);
    TextReader e(empty);
    // An empty file is at its end, state 1, and is not confused with a file that could not be
    // opened, state 2.
    EXPECT_EQ(e.state(), 1);
    unlink(empty);
}

TEST(TextReader, BracketedTextAndEscapingAreInverse) {
    const char* samples[] = {"plain", "a]b", "back\\slash", "new\nline ]] \\]", ""};
    for (const char* s : samples) {
        charArray out;
        append_escaped(&out, s);
        // The bracket appended here is not escaped, so reading must stop at it and leave "rest"
        // alone, even when the sample itself holds brackets, backslashes or a newline.
        append_string(&out, "]rest");
        TextReader r(out.as_pointer(), size_t(out.size()));
        char* got;
        ASSERT_TRUE(r.read_bracketed(got));
        EXPECT_STREQ(got, s);
        // The closing bracket is left unread, so the caller has to consume it.
        EXPECT_EQ(r.peek(), ']');
    }
    const char open[] = "no bracket at all";
    TextReader r(open, strlen(open));
    char* got;
    // Text without a closing bracket is not a failure: everything up to the end is returned and
    // the reader stands in state 1.
    EXPECT_TRUE(r.read_bracketed(got));
    EXPECT_STREQ(got, open);
    EXPECT_EQ(r.state(), 1);
    const char trailing[] = "ends in \\";
    TextReader t(trailing, strlen(trailing));
    // The text ends in a single backslash with no character after it to escape, which is a
    // failure.
    EXPECT_FALSE(t.read_bracketed(got));
}

TEST(TextReader, NumbersIdsAndExpect) {
    const char text[] = "-12x";
    TextReader r(text, strlen(text));
    int n = 0;
    ASSERT_TRUE(r.read_int(n));
    EXPECT_EQ(n, -12);
    EXPECT_EQ(r.peek(), 'x');
    // The first read stopped in front of the x, so the second finds no digit. That error sticks,
    // and later calls on this reader fail too.
    EXPECT_FALSE(r.read_int(n));
    EXPECT_STREQ(last_read_error, "error while reading number");
    EXPECT_EQ(r.state(), 2);
    EXPECT_FALSE(r.skip_whitespace());  // nothing works in the error state

    const char cal[] = "Cal";
    TextReader c(cal, strlen(cal));
    // A marker text shows that the next call leaves the message alone. "Cal" agrees with
    // "Calendar" as far as it goes, so the reader reports the end of input and not a mismatch.
    last_read_error = "untouched";
    EXPECT_FALSE(c.expect("Calendar"));
    EXPECT_EQ(c.state(), 1);
    EXPECT_STREQ(last_read_error, "untouched");

    const char other[] = "Calorie";
    TextReader o(other, strlen(other));
    // Here the fourth character differs, o against e, so this is a real mismatch and sets the
    // message.
    EXPECT_FALSE(o.expect("Calend"));
    EXPECT_STREQ(last_read_error, "unexpected string");

    // An id may start with an underscore and hold digits further on, but the lone 9 shows that a
    // digit cannot start one.
    const char ids[] = "_a1b c 9";
    TextReader i(ids, strlen(ids));
    char* id;
    ASSERT_TRUE(i.read_id(id));
    EXPECT_STREQ(id, "_a1b");
    i.skip_whitespace();
    ASSERT_TRUE(i.read_id(id));
    EXPECT_STREQ(id, "c");
    i.skip_whitespace();
    EXPECT_FALSE(i.read_id(id));
    EXPECT_STREQ(last_read_error, "illegal character when expecting id");

    const char bytes[] = "ab";
    TextReader b(bytes, 2);
    char buf[4];
    EXPECT_TRUE(b.read_bytes(buf, 0));
    // Asking for 3 bytes when 2 are left fails with the end state 1 and not the error state 2.
    // Asking for 0 bytes succeeds.
    EXPECT_FALSE(b.read_bytes(buf, 3));
    EXPECT_EQ(b.state(), 1);
}

TEST(TextUtilities, FormatAndCopy) {
    charArray out;
    // The result is 1003 characters long, which checks that formatted text is not cut at a small
    // buffer size.
    std::string longer(1000, 'x');
    append_format(&out, "%s-%d", longer.c_str(), 42);
    EXPECT_EQ(text_of(out), longer + "-42");
    char from[] = "/tmp/dayloom-a-fromXXXXXX";
    int fd = mkstemp(from);
    std::string content(3000, 'q');
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    std::string to = std::string(from) + ".copy";
    EXPECT_TRUE(copy_file(from, to.c_str()));
    TextReader r(to.c_str());
    EXPECT_EQ(r.length(), 3000);
    // A copy fails when the source cannot be opened, and below also when the target cannot be
    // created.
    EXPECT_FALSE(copy_file("/nonexistent/x", to.c_str()));
    EXPECT_FALSE(copy_file(from, "/nonexistent/dir/y"));
    unlink(from);
    unlink(to.c_str());
}

// ---- date sets ----

TEST(DateSet, NewSetIsEmpty) {
    DateSet s;
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.repeats());
    EXPECT_EQ(written(s), "Empty End\n");
    Date d;
    EXPECT_FALSE(s.first(d));
}

TEST(DateSet, SingleDayDropsItsRange) {
    DateSet s;
    s.set_date(D(2, 1, 1995));
    EXPECT_EQ(written(s), "Single 2/1/1995 End\n");
    EXPECT_EQ(s.type(), 0);
    EXPECT_EQ(described(s), "Monday January 2, 1995");
    Date f, l;
    // The range of a single day starts and ends on that day, which is why its block needs no Start
    // or Finish.
    ASSERT_TRUE(s.range(f, l));
    EXPECT_EQ(f, D(2, 1, 1995));
    EXPECT_EQ(l, D(2, 1, 1995));
}

TEST(DateSet, WeeklyWithALaterStartKeepsIt) {
    DateSet s;
    Date monday = D(2, 1, 1995);
    s.set_day_based_repeat(7, monday);
    // The start is a Wednesday, between two occurrences. The first occurrence is then January 9,
    // but the block keeps the 4th as given and does not round it up.
    s.set_start(monday + 2);
    Date f;
    ASSERT_TRUE(s.first(f));
    EXPECT_EQ(f, monday + 7);
    EXPECT_EQ(written(s), "Days 2/1/1995 7\nStart 4/1/1995 End\n");
    EXPECT_TRUE(s.contains(monday + 14));
    EXPECT_FALSE(s.contains(monday));
    EXPECT_FALSE(s.contains(monday + 15));
    Date n;
    ASSERT_TRUE(s.next(monday + 7, n));
    EXPECT_EQ(n, monday + 14);
}

TEST(DateSet, DeletingTheFirstOccurrenceMovesTheStart) {
    DateSet s;
    Date monday = D(2, 1, 1995);
    s.set_day_based_repeat(7, monday);
    s.set_start(monday);
    // Deleting the occurrence on the start date moves the start to the next one, January 9, and
    // leaves no Deleted entry. The deletion of January 23 falls inside the range and has to be
    // recorded, so next steps from the 16th to the 30th.
    s.delete_occurrence(monday);
    s.delete_occurrence(monday + 21);
    EXPECT_EQ(written(s), "Days 2/1/1995 7\nStart 9/1/1995\nDeleted 23/1/1995 End\n");
    EXPECT_FALSE(s.contains(monday + 21));
    Date n;
    ASSERT_TRUE(s.next(monday + 14, n));
    EXPECT_EQ(n, monday + 28);
}

TEST(DateSet, OneRemainingOccurrenceBecomesSingle) {
    DateSet s;
    Date monday = D(2, 1, 1995);
    s.set_day_based_repeat(7, monday);
    s.set_start(monday + 7);
    // Start and finish both fall on January 9, so one occurrence is left and the weekly rule
    // collapses to a single day.
    s.set_finish(monday + 7);
    EXPECT_EQ(s.type(), 0);
    EXPECT_EQ(written(s), "Single 9/1/1995 End\n");
    // The finish is now January 8, a day before the only occurrence, so nothing is left.
    s.set_finish(monday + 6);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(written(s), "Empty End\n");
}

TEST(DateSet, FinishBeyondTheLastOccurrenceIsDropped) {
    DateSet s;
    s.set_week_days(set_of({2, 4}), all_months());
    // Mondays and Wednesdays go on without end, so the finish still limits the rule and is written
    // as given, although December 31, 2000 is a Sunday.
    s.set_finish(D(31, 12, 2000));
    EXPECT_NE(written(s).find("Finish 31/12/2000"), std::string::npos);
    DateSet one;
    // The anchor lies in February and the interval is 12 months, so the rule asks for February 30
    // each time.
    one.set_month_day(30, 12, D(5, 2, 1995), 0);  // never occurs
    EXPECT_TRUE(one.empty());
}

TEST(DateSet, CopyIsNormalized) {
    DateSet s;
    s.set_day_based_repeat(7, D(2, 1, 1995));
    s.set_start(D(2, 1, 1995));
    s.set_finish(D(9, 1, 1995));
    DateSet t(s);
    // January 2 and 9 both lie in the range, so the copy stays weekly, type 2. Once the finish
    // moves back to January 2, the next copy becomes a single day and its start returns to
    // Date::First().
    EXPECT_EQ(t.representation()->type(), 2);  // still every week: two occurrences
    s.set_finish(D(2, 1, 1995));
    DateSet u(s);
    EXPECT_EQ(u.start_date(), Date::First());
    EXPECT_EQ(written(u), "Single 2/1/1995 End\n");
}

struct rule_case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*make)(DateSet&);
    // The codes in use are 0 for a single day, 1 for daily, 2 to 5 for every one to four weeks, 6
    // to 9 for every one to four months, 10 for six months, 11 for yearly and 12 for whatever fits
    // none of these.
    int type;
    const char* description;
    const char* block;
};

// Several rows pin down simplification: a rule is stored in the simplest form with the same days.
// Day 15 counted forward becomes a plain Months rule, while day 31 stays ComplexMonths because
// some months lack it. Mondays in all months become a 7-day interval from January 1, 1900, itself
// a Monday. In the month rules a last argument of 1 counts from the end of the month.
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
    // Checked before anything is written, so the type has to be right without an earlier write
    // having simplified the rule.
    EXPECT_EQ(s.type(), c.type) << c.name;
    EXPECT_EQ(described(s), c.description) << c.name;
    EXPECT_EQ(written(s), c.block) << c.name;
    // The block reads back into the same rule.
    std::string block = c.block;
    TextReader r(block.data(), block.size());
    DateSet back;
    ASSERT_TRUE(back.read(&r)) << c.name;
    // The set is written again because this compares the whole rule, including its anchor, in one
    // step.
    EXPECT_EQ(written(back), c.block) << c.name;
}

// Each table row becomes a test of its own, so a new rule kind needs only a new row.
INSTANTIATE_TEST_SUITE_P(Kinds, RuleCases, ::testing::ValuesIn(rule_cases));

// Occurrences of the monthly rules, checked day by day over a stretch of months.
std::vector<Date> occurrences(DateSet& s, Date from, Date to) {
    std::vector<Date> days;
    Date d;
    if (!s.first(d)) return days;
    // Skips the occurrences before the stretch; the same variable is passed as the day to search
    // from and as the result.
    while (d < from && s.next(d, d)) {
    }
    // The lower bound is tested again because the skipping loop also ends when next finds nothing,
    // and d may then still lie before from.
    while (d >= from && d <= to) {
        days.push_back(d);
        if (!s.next(d, d)) break;
    }
    for (Date x = from; x <= to; ++x) {
        bool listed = false;
        for (Date y : days)
            if (y == x) listed = true;
        // Checks contains against the walk in both directions: a listed day must be contained and
        // an unlisted one must not. A mismatch is reported but does not stop the calling test.
        EXPECT_EQ(s.contains(x), listed) << "day " << x.day_number();
    }
    return days;
}

TEST(MonthRules, ThirtyFirstOnlyInLongMonths) {
    DateSet s;
    // The anchor month, April, has no 31st itself. With no start set the rule also reaches back,
    // so January and March are expected.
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
    // September 30 is the Sunday, so the last working day is Friday the 28th and the second-last
    // is the 27th. In April, Monday the 30th is the last and Friday the 27th the one before it.
    EXPECT_TRUE(s.contains(D(27, 9, 2001)));  // Thursday before the Sunday
    EXPECT_TRUE(s.contains(D(27, 4, 2001)));  // Friday before the last Monday
    DateSet last;
    last.set_month_work_day(1, 1, D(1, 1, 2001), 1);
    EXPECT_TRUE(last.contains(D(29, 6, 2001)));
    EXPECT_FALSE(last.contains(D(30, 6, 2001)));
    DateSet third;
    third.set_month_work_day(3, 1, D(1, 1, 2001), 0);
    // Counting starts on Monday the 3rd, which makes Wednesday the 5th the third working day.
    EXPECT_TRUE(third.contains(D(5, 9, 2001)));  // 1 September 2001 was a Saturday
}

TEST(MonthRules, NthWeekday) {
    DateSet s;
    // May 2001 began on a Tuesday: its third Tuesday is the 15th.
    s.set_month_week_day(3, WeekDay(3), 1, D(1, 1, 2001), 0);
    // The Tuesdays fall on the 1st, 8th and 15th, so the 8th, as the second, must be refused.
    EXPECT_TRUE(s.contains(D(15, 5, 2001)));
    EXPECT_FALSE(s.contains(D(8, 5, 2001)));
    // November 2000 has 30 days and began on a Wednesday: no fifth Tuesday.
    DateSet fifth;
    fifth.set_month_week_day(5, WeekDay(3), 1, D(1, 1, 2000), 0);
    auto days = occurrences(fifth, D(1, 11, 2000), D(30, 11, 2000));
    EXPECT_TRUE(days.empty());
    Date n;
    // The search has to pass over two months without a match before it reaches January 2001, whose
    // Tuesdays are the 2nd, 9th, 16th, 23rd and 30th.
    ASSERT_TRUE(fifth.next(D(1, 11, 2000), n));
    EXPECT_EQ(n, D(30, 1, 2001));  // December 2000 has four Tuesdays too
    DateSet last_friday;
    last_friday.set_month_week_day(1, WeekDay(6), 1, D(1, 1, 2001), 1);
    // Weekday 6 is Friday and the count runs from the end; the next Friday, January 4, is already
    // in another month.
    EXPECT_TRUE(last_friday.contains(D(28, 12, 2001)));
}

TEST(MonthRules, ImpossibleRuleGivesUpAtOnce) {
    DateSet s;
    s.set_month_day(30, 12, D(5, 2, 1995), 0);
    Date d;
    // With no February 30 in any year, the search must end with false and not run on looking for
    // one.
    EXPECT_FALSE(s.first(d));
    EXPECT_FALSE(s.next(D(1, 1, 1995), d));
    DateSet zero;
    // Working days count from 1, so asking for number 0 matches no day and gives an empty set.
    zero.set_month_work_day(0, 1, D(5, 2, 1995), 0);
    EXPECT_TRUE(zero.empty());
    EXPECT_FALSE(zero.contains(D(1, 3, 1995)));
}

TEST(MonthRules, IntervalReachesBackBeforeTheAnchor) {
    DateSet s;
    s.set_month_based_repeat(3, D(10, 6, 1995));
    // The anchor fixes which months count, not where the rule begins: three-month steps from June
    // 1995 also hit March 1995 and December 1994, but not April.
    EXPECT_TRUE(s.contains(D(10, 3, 1995)));
    EXPECT_TRUE(s.contains(D(10, 12, 1994)));
    EXPECT_FALSE(s.contains(D(10, 4, 1995)));
    s.set_start(D(1, 5, 1995));
    Date f;
    ASSERT_TRUE(s.first(f));
    // From May 1 the next month in step is June, so the start does not shift the rhythm of the
    // interval.
    EXPECT_EQ(f, D(10, 6, 1995));
}

TEST(MonthRules, OneYearRunOfMonthsNarrowsWithoutAddingDays) {
    DateSet s;
    s.set_week_days(set_of({2}), set_of({3, 4, 5}));
    s.set_start(D(15, 3, 1995));
    s.set_finish(D(31, 12, 1995));
    // Within one year, Mondays of March to May are a plain weekly rule with a narrower range, so
    // the type becomes 2. The narrowing must not move the start back to March 1, which would let
    // in Monday the 6th.
    EXPECT_EQ(s.type(), 2);
    EXPECT_FALSE(s.contains(D(6, 3, 1995)));  // before the start
    EXPECT_TRUE(s.contains(D(20, 3, 1995)));
    EXPECT_TRUE(s.contains(D(29, 5, 1995)));
    EXPECT_FALSE(s.contains(D(5, 6, 1995)));  // outside the months
    DateSet block;
    block.set_month_days(set_of({20, 21, 22}), set_of({2}));
    block.set_start(D(1, 1, 1996));
    block.set_finish(D(31, 12, 1996));
    // Three consecutive days in a single month of a single year turn into a daily rule from the
    // 20th to the 22nd.
    EXPECT_EQ(block.type(), 1);
    EXPECT_EQ(written(block), "Days 20/2/1996 1\nStart 20/2/1996\nFinish 22/2/1996 End\n");
}

TEST(DatesBlock, ReadFailures) {
    // Each text breaks one rule, among them an unknown rule word, an interval of zero, February
    // 31, dashes in a date, a missing End, an unknown direction and weekday numbers beyond 7.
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
    // The entries are parted by single spaces and the text begins with one, so the reader does not
    // depend on the line breaks that write produces.
    const char good[] = " Days 2/1/1995 7 Start 9/1/1995 Finish 27/2/1995 Deleted 16/1/1995 End";
    TextReader r(good, strlen(good));
    DateSet s;
    ASSERT_TRUE(s.read(&r));
    EXPECT_TRUE(s.contains(D(23, 1, 1995)));
    EXPECT_FALSE(s.contains(D(16, 1, 1995)));
    EXPECT_FALSE(s.contains(D(6, 3, 1995)));
}

// ---- items ----

std::string item_block(Item& item) {
    charArray out;
    item.write(&out);
    return text_of(out);
}

bool read_item(Item& item, const std::string& body) {
    TextReader r(body.data(), body.size());
    // Reading an item stops at the closing bracket without consuming it, so a body passed here
    // must carry that bracket at its end.
    return item.read(&r) && r.peek() == ']';
}

TEST(Items, NewAppointmentBlock) {
    Appointment a;
    // A new appointment starts at 30 with length 30, reminds 1 and has an empty rule. Text is
    // written with its length in front, hence the 0.
    std::string want = "Start [30]\nLength [30]\nUid [" + std::string(a.uid()) +
                       "]\nText [0 []]\nRemind [1]\nHilite [always]\nDates [Empty End\n]\n";
    EXPECT_EQ(item_block(a), want);
    // Writing the item above is what made its uid persistent.
    EXPECT_EQ(a.uid_persistent(), 1);
    Notice n;
    EXPECT_EQ(item_block(n).substr(0, 12), "Length [30]\n");
}

TEST(Items, BlockRoundTripKeepsAwkwardTexts) {
    Appointment a;
    a.set_text("line one]]\nline [two]\\");
    a.set_owner("bob]\\x");
    a.set_hilite("ex]pire");
    // The to-do flag has to be set first, because set_done has no effect on an item that is not a
    // to-do.
    a.set_todo(1);
    a.set_done(1);
    a.set_remind(-3);
    a.set_start(600);
    a.set_length(90);
    intArray alarms;
    alarms.append(5);
    alarms.append(15);
    a.set_alarms(alarms);
    a.set_day_based_repeat(7, D(2, 1, 1995));
    a.set_option("Colour", "dark ] red");
    std::string block = item_block(a);
    // Both the bracket and the backslash in the owner get a backslash in front, so bob]\x is
    // written as bob\]\\x.
    EXPECT_NE(block.find("Owner [bob\\]\\\\x]\n"), std::string::npos) << block;
    EXPECT_NE(block.find("Alarms [ 5 15]\n"), std::string::npos) << block;
    EXPECT_NE(block.find("Todo []\nDone []\n"), std::string::npos) << block;
    Appointment b;
    ASSERT_TRUE(read_item(b, block + "]"));
    EXPECT_STREQ(b.text(), a.text());
    EXPECT_STREQ(b.owner(), a.owner());
    EXPECT_STREQ(b.hilite(), a.hilite());
    EXPECT_STREQ(b.uid(), a.uid());
    EXPECT_EQ(b.uid_persistent(), 1);
    EXPECT_EQ(b.remind(), -3);
    EXPECT_EQ(b.start(), 600);
    EXPECT_EQ(b.length(), 90);
    ASSERT_NE(b.alarms(), nullptr);
    EXPECT_EQ(b.alarms()->size(), 2);
    EXPECT_EQ(b.todo(), 1);
    EXPECT_EQ(b.done(), 1);
    EXPECT_STREQ(b.get_option("Colour"), "dark ] red");
    // Writing the copy must give the same bytes, which also covers the dates that are not compared
    // one by one above.
    EXPECT_EQ(item_block(b), block);
}

TEST(Items, EmptyAlarmListIsWrittenAndRead) {
    Appointment a;
    // An empty list is a setting of its own, different from having no list, for which alarms() is
    // null. It must therefore be written and must survive reading.
    a.set_alarms(intArray());
    EXPECT_NE(item_block(a).find("Alarms []\n"), std::string::npos);
    Appointment b;
    ASSERT_TRUE(read_item(b, "Alarms [] Start [10] ]"));
    ASSERT_NE(b.alarms(), nullptr);
    EXPECT_EQ(b.alarms()->size(), 0);
}

TEST(Items, OptionsNamedLikePropertiesAreNotWritten) {
    Notice n;
    n.set_remind(2);
    // Options named Text and Remind are left out, since on reading they would be taken for the
    // properties. The Dates option is written because its value is not a readable rule and so
    // comes back as an option.
    n.set_option("Text", "not a length");
    n.set_option("Remind", "9");
    n.set_option("Dates", "Hourly 3 End");
    n.set_option("Zone", "x");
    std::string block = item_block(n);
    EXPECT_EQ(block.find("Text [not"), std::string::npos) << block;
    EXPECT_EQ(block.find("Remind [9]"), std::string::npos) << block;
    EXPECT_NE(block.find("Dates [Hourly 3 End]\nZone [x]\n"), std::string::npos) << block;
    Notice back;
    ASSERT_TRUE(read_item(back, block + "]"));
    EXPECT_EQ(back.remind(), 2);
    EXPECT_STREQ(back.get_option("Dates"), "Hourly 3 End");
}

TEST(Items, ToDoAndDoneFlags) {
    Notice n;
    // Marking an ordinary item done is ignored, and clearing the to-do flag further down clears
    // done along with it.
    n.set_done(1);
    EXPECT_EQ(n.done(), 0);
    n.set_todo(1);
    n.set_done(1);
    EXPECT_EQ(n.done(), 1);
    n.set_todo(0);
    EXPECT_EQ(n.done(), 0);
    Notice m;
    ASSERT_TRUE(read_item(m, "Done [] ]"));
    EXPECT_EQ(m.done(), 1);
    EXPECT_EQ(m.todo(), 0);
}

TEST(Items, PendingToDoShowsOnToday) {
    Date today = Date::Today();
    Notice n;
    n.set_date(today - 7);
    // An unfinished to-do from a week ago moves to the current day: it no longer shows on its own
    // date, and both first and next give today.
    n.set_todo(1);
    EXPECT_TRUE(n.contains(today));
    EXPECT_FALSE(n.contains(today - 7));
    Date f;
    ASSERT_TRUE(n.first(f));
    EXPECT_EQ(f, today);
    Date nx;
    ASSERT_TRUE(n.next(today - 30, nx));
    EXPECT_EQ(nx, today);
    n.delete_occurrence(today);
    EXPECT_FALSE(n.contains(today));
    n.set_done(1);  // once done the rule alone counts again
    // A fresh notice is needed because the one above has lost its only occurrence to the deletion.
    Notice done;
    done.set_date(today - 7);
    done.set_todo(1);
    done.set_done(1);
    EXPECT_TRUE(done.contains(today - 7));
    EXPECT_FALSE(done.contains(today));
}

TEST(Items, UnreadableDatesTravelAsAnOption) {
    Notice n;
    ASSERT_TRUE(read_item(n, "Dates [Hourly 3 End\n] Remind [4] ]"));
    // Dates that cannot be read do not fail the item: the rule stays empty, the text is kept
    // unchanged as an option and reading goes on with Remind.
    EXPECT_TRUE(n.empty());
    EXPECT_STREQ(n.get_option("Dates"), "Hourly 3 End\n");
    EXPECT_EQ(n.remind(), 4);
    std::string block = item_block(n);
    // The item writes its own empty rule first and the kept text after it, so saving loses
    // nothing.
    EXPECT_NE(block.find("Dates [Empty End\n]\nDates [Hourly 3 End\n]\n"), std::string::npos)
        << block;
}

TEST(Items, ReadFailures) {
    // The messages tell three cases apart: the input ends before the closing bracket, a property
    // name or its opening bracket is malformed, or the value inside is bad, such as a length of 5
    // for the three characters abc.
    struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"Remind [1]", "incomplete item"},
        {"Remind [1] 7x [2] ]", "error reading item property name"},
        {"Remind 1] ]", "error reading item property name"},
        {"Remind [x] ]", "error reading item property"},
        {"Text [5 [abc]] ]", "error reading item property"},
        {"Wdays [1 40] ]", "error reading item property"},
    };
    for (auto& c : cases) {
        Notice n;
        std::string body = c.body;
        TextReader r(body.data(), body.size());
        EXPECT_FALSE(n.read(&r)) << c.body;
        EXPECT_STREQ(last_read_error, c.message) << c.body;
        // Running out of input inside an item also ends in the error state 2, not in the end state
        // 1.
        EXPECT_EQ(r.state(), 2) << c.body;
    }
}

TEST(Items, LegacyWeekendIn1995) {
    Notice n;
    // Weekdays 1 and 7 are Sunday and Saturday, the year range covers 1995 only, and Deleted lists
    // day, month and year.
    ASSERT_TRUE(read_item(
        n, "Wdays [1 7] Months [1 2 3 4 5 6 7 8 9 10 11 12] Years [1995 1995] "
           "Deleted [7 1 1995] ]"));
    EXPECT_TRUE(n.contains(D(1, 1, 1995)));   // a Sunday
    EXPECT_FALSE(n.contains(D(7, 1, 1995)));  // deleted Saturday
    EXPECT_TRUE(n.contains(D(8, 1, 1995)));
    EXPECT_FALSE(n.contains(D(2, 1, 1995)));
    EXPECT_FALSE(n.contains(D(6, 1, 1996)));
    Notice none;
    // Without a Months entry no month is selected, so the weekdays match nothing.
    ASSERT_TRUE(read_item(none, "Wdays [1 7] Years [1995 1995] ]"));
    EXPECT_TRUE(none.empty());
    Notice yearly;
    ASSERT_TRUE(read_item(yearly, "Mdays [25] Months [12] EveryYear [] ]"));
    // EveryYear takes the place of a year range, and December 25 of each year then reduces to the
    // yearly rule.
    EXPECT_EQ(yearly.type(), 11);
}

TEST(Items, CloneHasAFreshUidAndTheSameContents) {
    Appointment a;
    a.set_text("dentist");
    a.set_start(540);
    a.set_option("Where", "town");
    a.set_month_based_repeat(1, D(3, 2, 1995));
    charArray scratch;
    a.write(&scratch);  // makes the uid persistent
    auto c = a.clone();
    ASSERT_NE(c->as_appointment(), nullptr);
    EXPECT_STRNE(c->uid(), a.uid());
    EXPECT_EQ(c->uid_persistent(), 0);
    EXPECT_STREQ(c->text(), "dentist");
    EXPECT_EQ(c->as_appointment()->start(), 540);
    // The original never had an alarm list, and the clone must keep it null and not turn it into
    // an empty one.
    EXPECT_EQ(c->as_appointment()->alarms(), nullptr);
    EXPECT_STREQ(c->get_option("Where"), "town");
    EXPECT_TRUE(c->contains(D(3, 3, 1995)));
}

}  // namespace
