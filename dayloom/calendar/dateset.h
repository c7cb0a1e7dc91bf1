// Repetition rules. A DateSet is a rule (its DateSetRep) cut to a range of dates minus a list of
// deleted dates; it answers the occurrence queries, describes itself in English, brings itself to
// a simplest equivalent form and reads and writes the Dates block of the calendar file. The
// representations: empty, a single day, every N days, and the monthly and weekday rules.
#ifndef DAYLOOM_CALENDAR_DATESET_H
#define DAYLOOM_CALENDAR_DATESET_H

#include <memory>

#include "arrays.h"
#include "dates.h"
#include "options.h"

namespace dayloom {

class TextReader;

using DateList = Array<Date, "DateList">;

// Repetition type codes reported by type().
enum {
    RT_NONE = 0, RT_DAILY = 1, RT_WEEKLY = 2, RT_BIWEEKLY = 3, RT_TRIWEEKLY = 4, RT_QUADWEEKLY = 5,
    RT_MONTHLY = 6, RT_BIMONTHLY = 7, RT_TRIMONTHLY = 8, RT_QUADMONTHLY = 9, RT_SIXMONTHLY = 10,
    RT_ANNUAL = 11, RT_COMPLEX = 12
};

// How a ComplexMonthDateSetRep picks its day in a month.
enum MonthType { ByDay = 0, ByWorkDay = 1, ByWeek = 2 };

class DateSetRep {
public:
    virtual ~DateSetRep() = default;
    virtual std::unique_ptr<DateSetRep> copy() const = 0;
    virtual int type() const = 0;
    virtual void describe(charArray* out) const = 0;
    virtual bool contains(Date d) const = 0;
    // The first day >= from on which the rule alone occurs.
    virtual bool next(Date from, Date& out) const = 0;
    virtual bool read(TextReader* r) = 0;
    virtual void write(charArray* out) const = 0;
    // The first occurrence >= from within [start, finish] that is not deleted.
    virtual bool search(Date from, Date& out, Date start, Date finish,
                        const DateList& deleted) const;
    // A simpler equivalent representation (possibly moving start and finish), or null.
    virtual std::unique_ptr<DateSetRep> simplify(Date& start, Date& finish,
                                                 const DateList& deleted) const;
};

class EmptyDateSetRep : public DateSetRep {
public:
    std::unique_ptr<DateSetRep> copy() const override;
    int type() const override;
    void describe(charArray* out) const override;
    bool contains(Date d) const override;
    bool next(Date from, Date& out) const override;
    bool read(TextReader* r) override;
    void write(charArray* out) const override;
};

class SingleDateSetRep : public DateSetRep {
public:
    explicit SingleDateSetRep(Date d = Date()) : date(d) {}
    std::unique_ptr<DateSetRep> copy() const override;
    int type() const override;
    void describe(charArray* out) const override;
    bool contains(Date d) const override;
    bool next(Date from, Date& out) const override;
    bool read(TextReader* r) override;
    void write(charArray* out) const override;

    Date date;
};

class DayDateSetRep : public DateSetRep {
public:
    DayDateSetRep(int interval = 1, Date anchor = Date()) : interval(interval), anchor(anchor) {}
    std::unique_ptr<DateSetRep> copy() const override;
    int type() const override;
    void describe(charArray* out) const override;
    bool contains(Date d) const override;
    bool next(Date from, Date& out) const override;
    bool read(TextReader* r) override;
    void write(charArray* out) const override;

    int interval;
    Date anchor;
};

class ComplexMonthDateSetRep : public DateSetRep {
public:
    ComplexMonthDateSetRep(int count = 1, int interval = 1, Date anchor = Date(),
                           MonthType mtype = ByDay, WeekDay wday = WeekDay(1), int backward = 0);
    std::unique_ptr<DateSetRep> copy() const override;
    int type() const override;
    void describe(charArray* out) const override;
    bool contains(Date d) const override;
    bool next(Date from, Date& out) const override;
    bool read(TextReader* r) override;
    void write(charArray* out) const override;
    // The selected day of the month in that year, 0 when the month has none.
    int selected_day(Month m, int year) const;

    int count;
    int interval;
    Date anchor;
    Month amonth;
    int ayear;
    MonthType mtype;
    WeekDay wday;
    int backward;
};

class MonthDateSetRep : public ComplexMonthDateSetRep {
public:
    MonthDateSetRep(int interval = 1, Date anchor = Date());
    std::unique_ptr<DateSetRep> copy() const override;
    bool read(TextReader* r) override;
    void write(charArray* out) const override;
};

class WeekDayDateSetRep : public DateSetRep {
public:
    WeekDayDateSetRep(SmallIntSet days = SmallIntSet(), SmallIntSet months = SmallIntSet())
        : days(days), months(months) {}
    std::unique_ptr<DateSetRep> copy() const override;
    int type() const override;
    void describe(charArray* out) const override;
    bool contains(Date d) const override;
    bool next(Date from, Date& out) const override;
    bool read(TextReader* r) override;
    void write(charArray* out) const override;
    std::unique_ptr<DateSetRep> simplify(Date& start, Date& finish,
                                         const DateList& deleted) const override;

    SmallIntSet days;
    SmallIntSet months;
};

class MonthDayDateSetRep : public DateSetRep {
public:
    MonthDayDateSetRep(SmallIntSet days = SmallIntSet(), SmallIntSet months = SmallIntSet())
        : days(days), months(months) {}
    std::unique_ptr<DateSetRep> copy() const override;
    int type() const override;
    void describe(charArray* out) const override;
    bool contains(Date d) const override;
    bool next(Date from, Date& out) const override;
    bool read(TextReader* r) override;
    void write(charArray* out) const override;
    std::unique_ptr<DateSetRep> simplify(Date& start, Date& finish,
                                         const DateList& deleted) const override;

    SmallIntSet days;
    SmallIntSet months;
};

class DateSet {
public:
    DateSet();
    DateSet(const DateSet& other);
    DateSet& operator=(const DateSet& other);
    ~DateSet() = default;

    bool contains(Date d);
    bool repeats();
    bool empty();
    bool range(Date& first, Date& last);
    bool first(Date& d) const;
    bool next(Date d, Date& out) const;
    int type();
    void describe(charArray* out);

    void set_date(Date d);
    void set_day_based_repeat(int interval, Date anchor);
    void set_month_based_repeat(int interval, Date anchor);
    void set_week_days(SmallIntSet days, SmallIntSet months);
    void set_month_days(SmallIntSet days, SmallIntSet months);
    void set_month_day(int count, int interval, Date anchor, int backward);
    void set_month_work_day(int count, int interval, Date anchor, int backward);
    void set_month_week_day(int count, WeekDay wday, int interval, Date anchor, int backward);
    void set_start(Date d);
    void set_finish(Date d);
    void delete_occurrence(Date d);
    void normalize();

    // The Dates block: the rule's keyword and data, Start/Finish/Deleted lines, " End\n".
    // A block that does not read leaves the set as it was.
    bool read(TextReader* r);
    void write(charArray* out);

    // Read access for callers and tests.
    const DateSetRep* representation() const { return rep.get(); }
    Date start_date() const { return start; }

private:
    bool read_block(TextReader* r);
    void replace(std::unique_ptr<DateSetRep> r);
    // The whole range of days and no deleted dates.
    void reset_range();

    std::unique_ptr<DateSetRep> rep;
    int normalized;
    DateList deleted;
    Date start;
    Date finish;
};

// Text forms shared by the descriptions and the file: "Monday January 2, 1995", "1st", "2/1/1995".
void describe_date(charArray* out, Date d);
void append_ordinal(charArray* out, int n);
void write_date(charArray* out, Date d);
// Whitespace, then day/month/year; false (without a message of its own) for a date out of range.
bool read_date(TextReader* r, Date& d);
// Whether day/month/year names a day of the calendar's range.
bool is_calendar_date(int mday, int month, int year);

}  // namespace dayloom

#endif
