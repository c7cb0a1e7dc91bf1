// Repetition rules: the DateSet with its range and deleted dates, the search shared by every
// representation, normalization to a simplest equivalent form, the Dates block of the file, and
// the three simple representations (empty, single day, every N days).
#include "dateset.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "textreader.h"

namespace dayloom {

namespace {

// Mathematical modulus: the result has the sign of m.
int mod(int a, int m) {
    // C++ gives a remainder the sign of the dividend, so -5 % 3 is -2; adding m makes it 1. The
    // month arithmetic below needs this for months before the anchor. m must be positive.
    int r = a % m;
    return r < 0 ? r + m : r;
}
// Works in 64 bits because the difference of two 32-bit day numbers may not fit in an int.
int64_t mod64(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// A linear scan, since the list is in no particular order and may name the same day twice.
bool is_deleted(const DateList& deleted, Date d) {
    for (int i = 0; i < deleted.size(); i++)
        if (deleted[i] == d) return true;
    return false;
}

}  // namespace

// Day number 0 comes out as "Monday January 1, 1900".
void describe_date(charArray* out, Date d) {
    int mday, year;
    WeekDay wday;
    Month month;
    d.BreakDown(mday, wday, month, year);
    append_format(out, "%s %s %d, %d", wday.name(), month.name(), mday, year);
}

// The tens digit is tested first because 11, 12 and 13 take "th" whatever their last digit: 21
// gives "21st", but 112 gives "112th".
void append_ordinal(charArray* out, int n) {
    const char* suffix = "th";
    if ((n / 10) % 10 != 1) {
        switch (n % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    append_format(out, "%d%s", n, suffix);
}

// The form read_date accepts: day, month and year as plain numbers, so day number 0 is "1/1/1900".
void write_date(charArray* out, Date d) {
    int mday, year;
    WeekDay wday;
    Month month;
    d.BreakDown(mday, wday, month, year);
    append_format(out, "%d/%d/%d", mday, int(month), year);
}

// d is assigned only after all three numbers are read and checked, so a failure leaves the
// caller's date as it was.
bool read_date(TextReader* r, Date& d) {
    int mday, month, year;
    if (!r->skip_whitespace() || !r->read_int(mday) || !r->expect_char('/') ||
        !r->read_int(month) || !r->expect_char('/') || !r->read_int(year))
        return false;
    if (!is_calendar_date(mday, month, year)) return false;
    d = Date(mday, Month(month), year);
    return true;
}

// The raw month is checked before a Month is built from it, because Month wraps 13 round to
// January. The length depends on the year: 29/2/2000 passes, 29/2/1900 does not.
bool is_calendar_date(int mday, int month, int year) {
    return year >= Year::First && year <= Year::Last && month >= 1 && month <= 12 && mday >= 1 &&
           mday <= Month(month).Size(year);
}

// ---- the representation base ----

bool DateSetRep::search(Date from, Date& out, Date start, Date finish,
                        const DateList& deleted) const {
    // Starts at the later of from and start, then steps past deleted days one candidate at a time.
    // Stopping at the first candidate beyond finish relies on next() returning the earliest
    // matching day on or after its argument. For a daily rule with start 10 and days 10 and 11
    // deleted, a search from 5 returns 12. out is written only on success.
    Date d = from < start ? start : from;
    for (;;) {
        Date found;
        if (!next(d, found) || found > finish) return false;
        if (!is_deleted(deleted, found)) {
            out = found;
            return true;
        }
        d = found + 1;
    }
}

// Null means that the rule has no simpler form, which ends the loop in normalize(). A
// representation that overrides this may also narrow the range it is given.
std::unique_ptr<DateSetRep> DateSetRep::simplify(Date&, Date&, const DateList&) const {
    return nullptr;
}

// ---- empty ----

std::unique_ptr<DateSetRep> EmptyDateSetRep::copy() const {
    return std::make_unique<EmptyDateSetRep>();
}
// Not RT_NONE, which stands for exactly one day; repeats() still answers false for an empty set
// because first() finds nothing.
int EmptyDateSetRep::type() const { return RT_COMPLEX; }
void EmptyDateSetRep::describe(charArray* out) const { append_string(out, "Empty"); }
bool EmptyDateSetRep::contains(Date) const { return false; }
bool EmptyDateSetRep::next(Date, Date&) const { return false; }
// The keyword is the whole rule and read_block has already consumed it.
bool EmptyDateSetRep::read(TextReader*) { return true; }
void EmptyDateSetRep::write(charArray* out) const { append_string(out, "Empty"); }

// ---- single day ----

std::unique_ptr<DateSetRep> SingleDateSetRep::copy() const {
    return std::make_unique<SingleDateSetRep>(date);
}
// repeats() and range() test for this value to tell a single day from a rule with several.
int SingleDateSetRep::type() const { return RT_NONE; }
void SingleDateSetRep::describe(charArray* out) const { describe_date(out, date); }
bool SingleDateSetRep::contains(Date d) const { return d == date; }
bool SingleDateSetRep::next(Date from, Date& out) const {
    // from itself counts as a possible answer, as in every next() of a representation; search()
    // passes found + 1 to get beyond a day.
    if (date < from) return false;
    out = date;
    return true;
}
bool SingleDateSetRep::read(TextReader* r) { return read_date(r, date); }
void SingleDateSetRep::write(charArray* out) const {
    append_string(out, "Single ");
    write_date(out, date);
}

// ---- every N days ----

std::unique_ptr<DateSetRep> DayDateSetRep::copy() const {
    return std::make_unique<DayDateSetRep>(interval, anchor);
}

// Only whole weeks up to four and the daily case have a type of their own; an interval of 10 is
// RT_COMPLEX.
int DayDateSetRep::type() const {
    switch (interval) {
    case 1: return RT_DAILY;
    case 7: return RT_WEEKLY;
    case 14: return RT_BIWEEKLY;
    case 21: return RT_TRIWEEKLY;
    case 28: return RT_QUADWEEKLY;
    default: return RT_COMPLEX;
    }
}

// An interval of 7 reads "Every Monday", 14 reads "Monday Every 2nd Week", and 10 reads "Every
// 10th Day From" followed by the anchor, since only there does the reader need a date to know the
// phase.
void DayDateSetRep::describe(charArray* out) const {
    switch (interval) {
    case 1:
        append_string(out, "Daily");
        break;
    case 7:
        append_string(out, "Every ");
        append_string(out, anchor.GetWDay().name());
        break;
    case 14:
    case 21:
    case 28:
        append_string(out, anchor.GetWDay().name());
        append_string(out, " Every ");
        append_ordinal(out, interval / 7);
        append_string(out, " Week");
        break;
    default:
        append_string(out, "Every ");
        append_ordinal(out, interval);
        append_string(out, " Day From ");
        describe_date(out, anchor);
        break;
    }
}

bool DayDateSetRep::contains(Date d) const {
    // The anchor fixes the phase, not a beginning: with anchor 10 and interval 7, day 3 belongs to
    // the rule as well. Limits come from the set's start and finish.
    return mod64(int64_t(d.day_number()) - anchor.day_number(), interval) == 0;
}

// With a very large interval the next day may lie beyond every day number: then there is none.
bool DayDateSetRep::next(Date from, Date& out) const {
    // The modulus is the wait until the next matching day, 0 to interval - 1. With anchor 10,
    // interval 7 and from 12 it is mod(-2, 7) = 5, giving day 17; from day 17 it is 0 and the day
    // itself is returned.
    int64_t day = from.day_number() + mod64(int64_t(anchor.day_number()) - from.day_number(),
                                            interval);
    if (day > INT32_MAX) return false;
    out = Date(int32_t(day));
    return true;
}

// An interval below 1 is refused because contains() and next() use it as a modulus. The anchor may
// already have changed when the interval fails; read_block then drops the whole object.
bool DayDateSetRep::read(TextReader* r) {
    int n;
    if (!read_date(r, anchor) || !r->skip_whitespace() || !r->read_int(n) || n < 1) return false;
    interval = n;
    return true;
}

void DayDateSetRep::write(charArray* out) const {
    append_string(out, "Days ");
    write_date(out, anchor);
    append_format(out, " %d", interval);
}

// ---- the set ----

DateSet::DateSet()
    : rep(std::make_unique<EmptyDateSetRep>()), normalized(1), start(Date::First()),
      finish(Date::Last()) {}

// Copies the fields and then normalizes the copy: the same set as normalizing the source first.
DateSet::DateSet(const DateSet& other)
    : rep(other.rep->copy()), normalized(other.normalized), deleted(other.deleted),
      start(other.start), finish(other.finish) {
    // Returns at once when the source was already normalized, since the flag was copied with the
    // other fields.
    normalize();
}

DateSet& DateSet::operator=(const DateSet& other) {
    if (this != &other) {
        rep = other.rep->copy();
        normalized = other.normalized;
        deleted = other.deleted;
        start = other.start;
        finish = other.finish;
        normalize();
    }
    return *this;
}

// Swaps only the rule. The range and the deleted dates stay, so the setters below follow this call
// with a range of their own.
void DateSet::replace(std::unique_ptr<DateSetRep> r) {
    rep = std::move(r);
    normalized = 0;
}

// Leaves the normalized flag alone: the setters have just cleared it through replace(), while
// normalize() needs it to stay set.
void DateSet::reset_range() {
    start = Date::First();
    finish = Date::Last();
    deleted.clear();
}

bool DateSet::contains(Date d) {
    normalize();
    return d >= start && d <= finish && rep->contains(d) && !is_deleted(deleted, d);
}

// Normalizing first matters: a weekly rule whose range or deletions leave one day has by then
// become a single day and does not repeat.
bool DateSet::repeats() {
    normalize();
    Date d;
    return rep->type() != RT_NONE && first(d);
}

bool DateSet::empty() {
    normalize();
    Date d;
    return !first(d);
}

// For a repeating rule these are the limits of the range, not the first and last occurrences, so
// an unlimited rule gives 1 January 1900 and 31 December 2400. A single day gives that day twice.
// An empty set returns false and leaves f and l alone.
bool DateSet::range(Date& f, Date& l) {
    normalize();
    Date d;
    if (!first(d)) return false;
    if (rep->type() != RT_NONE) {
        f = start;
        l = finish;
    } else {
        f = d;
        l = d;
    }
    return true;
}

// Needs no normalizing, and so can be const: search() applies the range and the deletions to
// whatever form the rule has.
bool DateSet::first(Date& d) const { return rep->search(start, d, start, finish, deleted); }

// Looks strictly after d. The test against the last supported day also keeps d + 1 from
// overflowing for a very large day number.
bool DateSet::next(Date d, Date& out) const {
    if (d >= Date::Last()) return false;
    return rep->search(d + 1, out, start, finish, deleted);
}

// The answer is for the simplified rule: a weekday set holding only Monday in all twelve months
// reports RT_WEEKLY, not RT_COMPLEX.
int DateSet::type() {
    normalize();
    return rep->type();
}

// Covers the rule alone; start, finish and deleted dates do not appear in the text.
void DateSet::describe(charArray* out) {
    normalize();
    rep->describe(out);
}

// The range is shut down to the one day here, but normalize() opens it again when it rebuilds the
// rule as a single day, so the file gets no Start or Finish entry.
void DateSet::set_date(Date d) {
    replace(std::make_unique<SingleDateSetRep>(d));
    start = d;
    finish = d;
    deleted.clear();
}

// The interval serves as a modulus, hence the assertion. The old range and deletions belong to the
// previous rule and are dropped.
void DateSet::set_day_based_repeat(int i, Date anchor) {
    assert(i > 0);
    replace(std::make_unique<DayDateSetRep>(i, anchor));
    reset_range();
}

void DateSet::set_month_based_repeat(int i, Date anchor) {
    assert(i > 0);
    replace(std::make_unique<MonthDateSetRep>(i, anchor));
    reset_range();
}

// Days are 1 (Sunday) to 7 and months 1 to 12. If either set has no usable member the rule has no
// days, and normalize() turns it into the empty one.
void DateSet::set_week_days(SmallIntSet days, SmallIntSet months) {
    replace(std::make_unique<WeekDayDateSetRep>(days, months));
    reset_range();
}

void DateSet::set_month_days(SmallIntSet days, SmallIntSet months) {
    replace(std::make_unique<MonthDayDateSetRep>(days, months));
    reset_range();
}

// The plain monthly rule takes its day from its anchor, so the anchor is moved to the count-th day
// of its month when that day exists: count 15 with an anchor of 3 March gives 15 March. Day 31
// with an anchor in April cannot be expressed that way and needs the general form.
void DateSet::set_month_day(int count, int interval, Date anchor, int backward) {
    int mday, year;
    WeekDay wday;
    Month month;
    anchor.BreakDown(mday, wday, month, year);
    if (!backward && count > 0 && month.Size(year) >= count)
        replace(std::make_unique<MonthDateSetRep>(interval, Date(count, month, year)));
    else
        replace(std::make_unique<ComplexMonthDateSetRep>(count, interval, anchor, ByDay,
                                                         WeekDay(1), backward));
    reset_range();
}

// The weekday passed on is only a filler, as the rule looks at it for ByWeek alone.
void DateSet::set_month_work_day(int count, int interval, Date anchor, int backward) {
    replace(std::make_unique<ComplexMonthDateSetRep>(count, interval, anchor, ByWorkDay,
                                                     WeekDay(1), backward));
    reset_range();
}

void DateSet::set_month_week_day(int count, WeekDay wday, int interval, Date anchor,
                                 int backward) {
    replace(std::make_unique<ComplexMonthDateSetRep>(count, interval, anchor, ByWeek, wday,
                                                     backward));
    reset_range();
}

// The flag is cleared because a new limit can leave one day or none, or make a simpler form
// possible.
void DateSet::set_start(Date d) {
    start = d;
    normalized = 0;
}

void DateSet::set_finish(Date d) {
    finish = d;
    normalized = 0;
}

// The day is added without a test for membership or repetition. Deletions that no longer matter go
// when the set is normalized.
void DateSet::delete_occurrence(Date d) {
    deleted.append(d);
    normalized = 0;
}

// Brings the set to a simple form with the same days. The order counts: the empty and single cases
// are settled first, then the rule is simplified, which may narrow the range, and only then are
// limits widened where they exclude nothing.
void DateSet::normalize() {
    if (normalized) return;
    normalized = 1;

    Date f;
    if (!rep->search(start, f, start, finish, deleted)) {
        rep = std::make_unique<EmptyDateSetRep>();
        reset_range();
        return;
    }
    Date second;
    // The first test keeps f + 1 within the supported days. A rule with just one day left becomes
    // that day, and its range and deletions are no longer needed.
    if (f >= Date::Last() || !rep->search(f + 1, second, start, finish, deleted)) {
        rep = std::make_unique<SingleDateSetRep>(f);
        reset_range();
        return;
    }

    while (auto simpler = rep->simplify(start, finish, deleted)) rep = std::move(simpler);

    // A start that cuts off no day of the rule is dropped. With interval 28, anchor 20 and start
    // 10, the first day from 0 is 20, so the start changes nothing.
    if (start != Date::First()) {
        Date d;
        if (!rep->next(Date::First(), d) || d >= start) start = Date::First();
    }
    if (finish != Date::Last()) {
        // Days past the last supported day do not count as days after the finish.
        Date d;
        // For a rule of interval 7 with a day at 182980 and that day as finish, the next one is
        // 182987, past the last supported day 182986, so the finish is dropped.
        if (!rep->next(finish + 1, d) || d > Date::Last()) finish = Date::Last();
    }

    // f is the first day that is neither excluded nor deleted, so deletions before it can be
    // replaced by a start at f. A daily rule with start 10 and days 10 and 11 deleted becomes one
    // with start 12 and no deletions.
    bool early = false;
    for (int i = 0; i < deleted.size(); i++)
        if (deleted[i] < f) early = true;
    if (early) {
        start = f;
        for (int i = 0; i < deleted.size();) {
            if (deleted[i] < f) {
                // The last entry fills the gap and i stays put, so the moved entry is tested too.
                // With f = 12, the list 10, 20, 11 becomes 11, 20 and then 20. The order of the
                // list is not kept.
                deleted[i] = deleted[deleted.size() - 1];
                deleted.remove(1);
            } else {
                i++;
            }
        }
    }
}

// Normalizing first keeps the block short, for only limits that differ from the supported range
// and deletions that still matter are written. A Monday rule may give "Days 1/1/1900 7", a line
// "Start 5/2/1900", and " End" to close it.
void DateSet::write(charArray* out) {
    normalize();
    rep->write(out);
    if (start != Date::First()) {
        append_string(out, "\nStart ");
        write_date(out, start);
    }
    if (finish != Date::Last()) {
        append_string(out, "\nFinish ");
        write_date(out, finish);
    }
    for (int i = 0; i < deleted.size(); i++) {
        append_string(out, "\nDeleted ");
        write_date(out, deleted[i]);
    }
    append_string(out, " End\n");
}

bool DateSet::read(TextReader* r) {
    // An item keeps an unreadable rule aside and goes on; what the failed block had already set
    // must not replace the dates read before it.
    DateSet before(*this);
    // A successful read leaves the set unnormalized; the first call that needs the simple form
    // does that work.
    if (read_block(r)) return true;
    *this = before;
    return false;
}

bool DateSet::read_block(TextReader* r) {
    char* word;
    if (!r->skip_whitespace() || !r->read_id(word)) return false;
    std::unique_ptr<DateSetRep> fresh;
    if (strcmp(word, "Empty") == 0)
        fresh = std::make_unique<EmptyDateSetRep>();
    else if (strcmp(word, "Single") == 0)
        fresh = std::make_unique<SingleDateSetRep>();
    else if (strcmp(word, "Days") == 0)
        fresh = std::make_unique<DayDateSetRep>();
    else if (strcmp(word, "Months") == 0)
        fresh = std::make_unique<MonthDateSetRep>();
    else if (strcmp(word, "ComplexMonths") == 0)
        fresh = std::make_unique<ComplexMonthDateSetRep>();
    else if (strcmp(word, "WeekDays") == 0)
        fresh = std::make_unique<WeekDayDateSetRep>();
    else if (strcmp(word, "MonthDays") == 0)
        fresh = std::make_unique<MonthDayDateSetRep>();
    else
        return false;
    // The rule is read into its own object first, so bad rule data leaves the current rule in
    // place. A failure further down comes after the replacement, and the copy held by read()
    // undoes it.
    if (!fresh->read(r)) return false;
    replace(std::move(fresh));

    // Start, Finish and Deleted may come in any order. A repeated Start or Finish overrides the
    // earlier one, while Deleted entries add up. Without a closing End the block fails.
    for (;;) {
        if (!r->skip_whitespace() || !r->read_id(word)) return false;
        if (strcmp(word, "End") == 0) return true;
        Date d;
        if (strcmp(word, "Start") == 0) {
            if (!read_date(r, d)) return false;
            set_start(d);
        } else if (strcmp(word, "Finish") == 0) {
            if (!read_date(r, d)) return false;
            set_finish(d);
        } else if (strcmp(word, "Deleted") == 0) {
            if (!read_date(r, d)) return false;
            delete_occurrence(d);
        } else {
            return false;
        }
    }
}

// ---- monthly rules: the count-th day, working day or weekday of every N-th month ----

namespace {

// Months from the anchor's month to (m, y).
int month_distance(int ay, Month am, int y, Month m) { return (y * 12 + int(m)) - (ay * 12 + int(am)); }

// Every monthly or weekly walk stops once it passes December of the last supported year.
bool past_last_year(int year) { return year > Year::Last; }

bool all_months(SmallIntSet months) {
    for (int m = 1; m <= 12; m++)
        if (!months.contains(m)) return false;
    return true;
}

// First and last member of a set (which must not be empty).
int lowest(SmallIntSet s) {
    // The loop covers members 0 to 31. The 0 returned for an empty set could also be a real
    // member, which is why callers must rule that case out.
    for (int i = 0; i < 32; i++)
        if (s.contains(i)) return i;
    return 0;
}
int highest(SmallIntSet s) {
    for (int i = 31; i >= 0; i--)
        if (s.contains(i)) return i;
    return 0;
}

// The months of a set's single run of months, in start's year, cut to the set's own range so
// that the simpler rule has exactly the same days.
void narrow_to_months(SmallIntSet months, Date& start, Date& finish) {
    // Needs start and finish in the same year. With months 3 to 5 of 2001 the range is cut to 1
    // March to 31 May; a start of 10 April stays, because limits only move inwards.
    int year = start.GetYear();
    Month first(lowest(months)), last(highest(months));
    Date from(1, first, year), to(last.Size(year), last, year);
    if (from > start) start = from;
    if (to < finish) finish = to;
}

}  // namespace

// amonth and ayear are derived from the anchor and must stay in step with it, so read() builds a
// whole new object instead of setting single fields.
ComplexMonthDateSetRep::ComplexMonthDateSetRep(int count, int interval, Date anchor,
                                               MonthType mtype, WeekDay wday, int backward)
    : count(count), interval(interval), anchor(anchor), amonth(anchor.GetMonth()),
      ayear(anchor.GetYear()), mtype(mtype), wday(wday), backward(backward) {}

std::unique_ptr<DateSetRep> ComplexMonthDateSetRep::copy() const {
    return std::make_unique<ComplexMonthDateSetRep>(*this);
}

// Depends on the interval alone: the last working day of every month is RT_MONTHLY just like the
// 15th.
int ComplexMonthDateSetRep::type() const {
    switch (interval) {
    case 1: return RT_MONTHLY;
    case 2: return RT_BIMONTHLY;
    case 3: return RT_TRIMONTHLY;
    case 4: return RT_QUADMONTHLY;
    case 6: return RT_SIXMONTHLY;
    case 12: return RT_ANNUAL;
    default: return RT_COMPLEX;
    }
}

// The single place that turns the rule into a day of a given month. The result 0 means the month
// has no such day, and contains() and next() then pass the month over.
int ComplexMonthDateSetRep::selected_day(Month m, int year) const {
    if (count < 1) return 0;
    int len = m.Size(year);
    switch (mtype) {
    case ByDay:
        if (count > len) return 0;
        // Counting back, 1 is the last day: count 3 in a month of 31 days gives the 29th.
        return backward ? len - count + 1 : count;
    case ByWorkDay: {
        Date first(1, m, year);
        int seen = 0;
        for (int i = 0; i < len; i++) {
            int mday = backward ? len - i : i + 1;
            int wd = (first + (mday - 1)).GetWDay();
            // Weekdays 1 and 7 are Sunday and Saturday. The order of the tests makes seen count
            // working days only: in a month that begins on a Saturday the first working day is the
            // 3rd. Public holidays are not considered.
            if (wd != 1 && wd != 7 && ++seen == count) return mday;
        }
        return 0;
    }
    case ByWeek: {
        Date first(1, m, year);
        int mday;
        if (!backward) {
            // Adding 7 keeps the remainder from going negative. If the 1st is a Wednesday (4) and
            // a Monday (2) is wanted, (2 - 4 + 7) % 7 = 5 gives the 6th, and count 2 gives the
            // 13th.
            mday = 1 + (int(wday) - int(first.GetWDay()) + 7) % 7;
            mday += 7 * (count - 1);
        } else {
            int wd_last = (first + (len - 1)).GetWDay();
            // The mirror image from the month's end: when the 31st is a Wednesday (4), the last
            // Friday (6) is 31 - (4 - 6 + 7) % 7 = 26, and count 2 gives the 19th.
            mday = len - (wd_last - int(wday) + 7) % 7;
            mday -= 7 * (count - 1);
        }
        // A fifth weekday exists only in some months; in the others the sum falls outside the
        // month.
        return mday >= 1 && mday <= len ? mday : 0;
    }
    }
    return 0;
}

bool ComplexMonthDateSetRep::contains(Date d) const {
    int mday, year;
    WeekDay wd;
    Month month;
    d.BreakDown(mday, wd, month, year);
    int sel = selected_day(month, year);
    if (sel == 0 || sel != mday) return false;
    // Only the anchor's month and year matter, and months before it count too: with interval 3 and
    // an anchor in March 2000, December 1999 is at distance -3 and belongs.
    return mod(month_distance(ayear, amonth, year, month), interval) == 0;
}

bool ComplexMonthDateSetRep::next(Date from, Date& out) const {
    // No month has more than 31 days, 23 working days or 5 of one weekday. A larger count can
    // never match, so it is refused here instead of being sought through to the last year.
    int limit = mtype == ByDay ? 32 : mtype == ByWorkDay ? 24 : 6;
    if (count < 1 || count >= limit) return false;
    int mday, year;
    WeekDay wd;
    Month month;
    from.BreakDown(mday, wd, month, year);
    int sel = selected_day(month, year);
    // When this month has no such day, or it lies before from, the search begins with the
    // following month.
    if (sel == 0 || sel < mday) step_months(month, year, 1);
    int dist = month_distance(ayear, amonth, year, month);
    // Months to go until one in step with the anchor. With interval 3, an anchor in January and
    // the search in February, the distance is 1 and mod(-1, 3) = 2 leads to April.
    int k = mod(-dist, interval);
    step_months(month, year, k);
    // Months lacking the day are skipped, not shortened: a monthly rule for the 31st goes from
    // January to March. The year limit ends the loop for a day that never occurs, such as 30
    // February every year.
    while (!past_last_year(year)) {
        sel = selected_day(month, year);
        if (sel != 0) {
            out = Date(sel, month, year);
            return true;
        }
        step_months(month, year, interval);
    }
    return false;
}

// Typical results are "2nd-Last Working Day Every Month", "Last of Every March" and "2nd Tuesday
// Every 3rd Month".
void ComplexMonthDateSetRep::describe(charArray* out) const {
    if (backward) {
        if (count != 1) {
            append_ordinal(out, count);
            append_string(out, "-");
        }
        append_string(out, "Last");
    } else {
        append_ordinal(out, count);
    }
    switch (mtype) {
    case ByDay: append_string(out, " of"); break;
    case ByWorkDay: append_string(out, " Working Day"); break;
    case ByWeek:
        append_string(out, " ");
        append_string(out, wday.name());
        break;
    }
    if (interval == 1) {
        append_string(out, " Every Month");
    } else if (interval == 12) {
        // With a step of twelve months the rule always falls in the anchor's month, so that month
        // is named.
        append_string(out, " Every ");
        append_string(out, amonth.name());
    } else {
        append_string(out, " Every ");
        append_ordinal(out, interval);
        append_string(out, " Month");
    }
}

// The interval comes before the count, the reverse of the constructor's order; read() takes them
// in this same order.
void ComplexMonthDateSetRep::write(charArray* out) const {
    append_format(out, "ComplexMonths %d %d ", interval, count);
    write_date(out, anchor);
    append_string(out, backward ? " Backward " : " Forward ");
    switch (mtype) {
    case ByDay: append_string(out, "ByDay"); break;
    case ByWorkDay: append_string(out, "ByWorkDay"); break;
    case ByWeek: append_format(out, "ByWeek %d", int(wday)); break;
    }
}

bool ComplexMonthDateSetRep::read(TextReader* r) {
    int i, c;
    Date a;
    char* word;
    if (!r->skip_whitespace() || !r->read_int(i) || !r->skip_whitespace() || !r->read_int(c) ||
        !read_date(r, a) || !r->skip_whitespace() || !r->read_id(word))
        return false;
    int back;
    if (strcmp(word, "Backward") == 0)
        back = 1;
    else if (strcmp(word, "Forward") == 0)
        back = 0;
    else
        return false;
    if (!r->skip_whitespace() || !r->read_id(word)) return false;
    MonthType t;
    int w = 1;
    if (strcmp(word, "ByDay") == 0) {
        t = ByDay;
    } else if (strcmp(word, "ByWorkDay") == 0) {
        t = ByWorkDay;
    } else if (strcmp(word, "ByWeek") == 0) {
        t = ByWeek;
        // The range is checked on the raw number, since WeekDay would wrap 8 round to Sunday.
        if (!r->skip_whitespace() || !r->read_int(w) || w < 1 || w > 7) return false;
    } else {
        return false;
    }
    // The interval is a modulus and must be positive. The count is not checked here: one that no
    // month can satisfy makes next() find nothing, and the set then normalizes to empty.
    if (i < 1) return false;
    *this = ComplexMonthDateSetRep(c, i, a, t, WeekDay(w), back);
    return true;
}

// The count is taken from the anchor, so the two agree from the start; write() depends on that.
MonthDateSetRep::MonthDateSetRep(int interval, Date anchor)
    : ComplexMonthDateSetRep(anchor.GetMDay(), interval, anchor, ByDay, WeekDay(1), 0) {}

std::unique_ptr<DateSetRep> MonthDateSetRep::copy() const {
    return std::make_unique<MonthDateSetRep>(*this);
}

void MonthDateSetRep::write(charArray* out) const {
    // This form stores just the anchor and the interval, so whatever else the rule holds must
    // follow from them.
    assert(mtype == ByDay);
    assert(!backward);
    assert(anchor.GetMDay() == count);
    append_string(out, "Months ");
    write_date(out, anchor);
    append_format(out, " %d", interval);
}

bool MonthDateSetRep::read(TextReader* r) {
    Date a;
    int i;
    if (!read_date(r, a) || !r->skip_whitespace() || !r->read_int(i) || i < 1) return false;
    *this = MonthDateSetRep(i, a);
    return true;
}

// ---- weekdays and month days within a set of months ----

namespace {

// Walks month by month from from's month and day by day within the months in the set; match
// tells whether a day (its day of the month and weekday) belongs to the rule.
template <class Match>
bool walk_months(Date from, SmallIntSet months, Match match, Date& out) {
    // BreakDown counts forward from 1900 and gives no usable day of the month for earlier dates.
    if (from < Date::First()) from = Date::First();
    int mday, year;
    WeekDay wd;
    Month month;
    from.BreakDown(mday, wd, month, year);
    // Without this test an empty set of months would send the loop through every month up to the
    // last supported year.
    bool any_month = false;
    for (int m = 1; m <= 12; m++)
        if (months.contains(m)) any_month = true;
    if (!any_month) return false;
    int day = mday;
    while (!past_last_year(year)) {
        if (months.contains(int(month))) {
            int len = month.Size(year);
            Date first(1, month, year);
            for (int d = day; d <= len; d++) {
                Date here = first + (d - 1);
                if (match(d, int(here.GetWDay()))) {
                    out = here;
                    return true;
                }
            }
        }
        step_months(month, year, 1);
        // The starting day applies only to the first month visited, even when that month is not in
        // the set.
        day = 1;
    }
    return false;
}

// The data of both set rules: " d d ... Months m m ...". Only a complete pair changes the sets.
bool read_days_in_months(TextReader* r, SmallIntSet& days, SmallIntSet& months) {
    // Both sets are read into locals, with the word Months marking the end of the first.
    char* word;
    SmallIntSet d, m;
    if (!r->skip_whitespace() || !d.read(r) || !r->skip_whitespace() || !r->read_id(word) ||
        strcmp(word, "Months") != 0 || !r->skip_whitespace() || !m.read(r))
        return false;
    days = d;
    months = m;
    return true;
}

void write_days_in_months(charArray* out, const char* keyword, SmallIntSet days,
                          SmallIntSet months) {
    append_string(out, keyword);
    days.write(out);
    append_string(out, " Months ");
    months.write(out);
}

// A set rule whose days are those of a simpler Rep (interval, f) in its months: that rule when
// the months are all twelve, or one run of months within one year (the range narrowed to the
// run); null otherwise.
template <class Rep>
std::unique_ptr<DateSetRep> simpler_over_months(SmallIntSet months, Date& start, Date& finish,
                                                int interval, Date f) {
    // f, the first day of the set, serves as anchor and so supplies the weekday or day of the
    // month. The range needs no change here because no month is left out.
    if (all_months(months)) return std::make_unique<Rep>(interval, f);
    // One run within one year can be expressed by the range alone: every day of June to August
    // 2001 becomes a daily rule from 1 June to 31 August. Two runs, or a second year, would leave
    // a gap that the simpler rule would wrongly fill.
    if (start.GetYear() == finish.GetYear() && months.runs() == 1) {
        narrow_to_months(months, start, finish);
        return std::make_unique<Rep>(interval, f);
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<DateSetRep> WeekDayDateSetRep::copy() const {
    return std::make_unique<WeekDayDateSetRep>(days, months);
}
int WeekDayDateSetRep::type() const { return RT_COMPLEX; }

// Gives for instance "Every Monday, Wednesday". The months are not mentioned, even when they
// restrict the rule.
void WeekDayDateSetRep::describe(charArray* out) const {
    append_string(out, "Every");
    bool first = true;
    for (int d = 1; d <= 7; d++) {
        if (!days.contains(d)) continue;
        append_string(out, first ? " " : ", ");
        append_string(out, WeekDay(d).name());
        first = false;
    }
}

bool WeekDayDateSetRep::contains(Date d) const {
    return days.contains(int(d.GetWDay())) && months.contains(int(d.GetMonth()));
}

bool WeekDayDateSetRep::next(Date from, Date& out) const {
    // Members outside 1 to 7 match no weekday, so a set without usable ones is turned away before
    // the long walk.
    bool any = false;
    for (int d = 1; d <= 7; d++)
        if (days.contains(d)) any = true;
    if (!any) return false;
    SmallIntSet wanted = days;
    return walk_months(
        from, months, [wanted](int, int wd) { return wanted.contains(wd); }, out);
}

bool WeekDayDateSetRep::read(TextReader* r) { return read_days_in_months(r, days, months); }

void WeekDayDateSetRep::write(charArray* out) const {
    write_days_in_months(out, "WeekDays ", days, months);
}

std::unique_ptr<DateSetRep> WeekDayDateSetRep::simplify(Date& start, Date& finish,
                                                        const DateList& deleted) const {
    Date f;
    // search() raises the first day to start, so f is the same first day that normalize() found.
    // start and finish change only when a simpler rule is returned.
    if (!search(Date::First(), f, start, finish, deleted))
        return std::make_unique<EmptyDateSetRep>();
    int interval = 0;
    // One weekday makes a weekly rule and all seven a daily one. The size alone is not enough for
    // the second, as seven members could include 0; lowest and highest settle it.
    if (days.size() == 1 && days.contains(lowest(days)) && lowest(days) >= 1 && lowest(days) <= 7)
        interval = 7;
    else if (days.size() == 7 && lowest(days) == 1 && highest(days) == 7)
        interval = 1;
    if (interval == 0) return nullptr;
    return simpler_over_months<DayDateSetRep>(months, start, finish, interval, f);
}

std::unique_ptr<DateSetRep> MonthDayDateSetRep::copy() const {
    return std::make_unique<MonthDayDateSetRep>(days, months);
}
int MonthDayDateSetRep::type() const { return RT_COMPLEX; }

void MonthDayDateSetRep::describe(charArray* out) const {
    append_string(out, "Complex Monthly Repetition");
}

bool MonthDayDateSetRep::contains(Date d) const {
    return days.contains(d.GetMDay()) && months.contains(int(d.GetMonth()));
}

bool MonthDayDateSetRep::next(Date from, Date& out) const {
    bool any = false;
    // Only 1 to 31 can match a day of the month; a set holding just 0 has no days.
    for (int d = 1; d <= 31; d++)
        if (days.contains(d)) any = true;
    if (!any) return false;
    SmallIntSet wanted = days;
    return walk_months(
        from, months, [wanted](int mday, int) { return wanted.contains(mday); }, out);
}

bool MonthDayDateSetRep::read(TextReader* r) { return read_days_in_months(r, days, months); }

void MonthDayDateSetRep::write(charArray* out) const {
    write_days_in_months(out, "MonthDays ", days, months);
}

std::unique_ptr<DateSetRep> MonthDayDateSetRep::simplify(Date& start, Date& finish,
                                                         const DateList& deleted) const {
    Date f;
    if (!search(Date::First(), f, start, finish, deleted))
        return std::make_unique<EmptyDateSetRep>();
    if (days.size() == 1) {
        // One day in one month is an annual rule. It needs no narrowing of the range, and the 29th
        // of February still falls in leap years only.
        if (months.size() == 1) return std::make_unique<MonthDateSetRep>(12, f);
        return simpler_over_months<MonthDateSetRep>(months, start, finish, 1, f);
    }
    // Both ends are tested because the members 0 to 30 also number 31.
    if (days.size() == 31 && lowest(days) == 1 && highest(days) == 31)
        return simpler_over_months<DayDateSetRep>(months, start, finish, 1, f);
    // Consecutive days of one month become a daily rule over a short range: 10 to 15 March 2001 is
    // every day from the 10th to the 15th. A range reaching into another year would need the block
    // twice, with a gap between.
    if (days.runs() == 1 && months.size() == 1 && start.GetYear() == finish.GetYear()) {
        // The block's days in that one month; a block running past the month's end stops there.
        int year = start.GetYear();
        Month m(lowest(months));
        // For days 25 to 31 in April this is 30; without the cut the range would run on into May.
        int last = highest(days) < m.Size(year) ? highest(days) : m.Size(year);
        // A member 0 (possible in a file) names no day of the month.
        int first = lowest(days) > 0 ? lowest(days) : 1;
        Date from(first, m, year), to(last, m, year);
        // As in narrow_to_months, limits only move inwards, so a tighter start or finish already
        // set is kept.
        if (from > start) start = from;
        if (to < finish) finish = to;
        return std::make_unique<DayDateSetRep>(1, f);
    }
    return nullptr;
}

}  // namespace dayloom
