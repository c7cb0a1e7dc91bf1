// Calendar items: the abstract Item with its two kinds, Notice (a day entry, a "Note" block in
// the file) and Appointment (a time span within the day, an "Appt" block). An item holds its
// text, owner, unique id, early warning, hilite mode, to-do marks, repetition rule and free-form
// options; it reads and writes the body of its block, and answers the occurrence queries with
// the to-do rule: a pending to-do item shows on today until it is done.
#ifndef DAYLOOM_CALENDAR_ITEM_H
#define DAYLOOM_CALENDAR_ITEM_H

#include <memory>
#include <string>

#include "arrays.h"
#include "dates.h"
#include "dateset.h"
#include "options.h"

namespace dayloom {

class TextReader;
class Notice;
class Appointment;

// The repetition properties of the older file form, collected while an item is read and applied
// when it is complete.
struct legacy_dates {
    bool seen = false;
    bool weekday_based = false;
    SmallIntSet days;
    SmallIntSet months;
    bool every_year = true;
    int first_year = 0;
    int last_year = 0;
    DateList deletions;
};

class Item {
public:
    Item();
    virtual ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // Reads the item's properties, starting just after the "[" that opens its block and stopping
    // before the closing "]"; on failure the reader is in its error state and last_read_error
    // holds "incomplete item", "error reading item property name" or "error reading item
    // property".
    virtual bool read(TextReader* r);
    virtual bool parse(TextReader* r, const char* name, legacy_dates& legacy);
    virtual void write(charArray* out);
    virtual std::unique_ptr<Item> clone() const = 0;
    virtual Notice* as_notice() { return nullptr; }
    virtual Appointment* as_appointment() { return nullptr; }

    const char* text() const { return text_.c_str(); }
    void set_text(const char* s) { text_ = s; }
    const char* owner() const { return owner_.c_str(); }
    void set_owner(const char* s) { owner_ = s; }
    void make_owned();
    bool is_owned() const;
    const char* uid() const { return uid_.c_str(); }
    int uid_persistent() const { return uid_persistent_; }
    int remind() const { return remind_; }
    void set_remind(int n) { remind_ = n; }
    const char* hilite() const { return hilite_.c_str(); }
    void set_hilite(const char* s) { hilite_ = s; }
    int todo() const { return todo_; }
    void set_todo(int b);
    int done() const { return done_; }
    void set_done(int b);
    const char* get_option(const char* name) const;
    void set_option(const char* name, const char* value);
    void delete_option(const char* name);
    const OptionMap* options() const { return options_.get(); }

    // Occurrences, with the to-do rule for a pending to-do item.
    bool contains(Date d);
    bool first(Date& d);
    bool range(Date& first, Date& last);
    bool next(Date d, Date& out);
    void delete_occurrence(Date d);

    // Straight through to the DateSet.
    bool repeats() { return dates_.repeats(); }
    bool empty() { return dates_.empty(); }
    int type() { return dates_.type(); }
    void describe(charArray* out) { dates_.describe(out); }
    void set_date(Date d) { dates_.set_date(d); }
    void set_day_based_repeat(int interval, Date anchor) {
        dates_.set_day_based_repeat(interval, anchor);
    }
    void set_month_based_repeat(int interval, Date anchor) {
        dates_.set_month_based_repeat(interval, anchor);
    }
    void set_month_day(int count, int interval, Date anchor, int backward) {
        dates_.set_month_day(count, interval, anchor, backward);
    }
    void set_month_work_day(int count, int interval, Date anchor, int backward) {
        dates_.set_month_work_day(count, interval, anchor, backward);
    }
    void set_month_week_day(int count, WeekDay wday, int interval, Date anchor, int backward) {
        dates_.set_month_week_day(count, wday, interval, anchor, backward);
    }
    void set_week_days(SmallIntSet days, SmallIntSet months) {
        dates_.set_week_days(days, months);
    }
    void set_start(Date d) { dates_.set_start(d); }
    void set_finish(Date d) { dates_.set_finish(d); }
    DateSet& dates() { return dates_; }

protected:
    // Copies what every kind shares into a fresh item (which keeps its own new uid).
    void copy_common_to(Item& other) const;
    bool pending_todo() const { return todo_ && !done_; }

private:
    std::string text_;
    std::string owner_;
    std::string uid_;
    int uid_persistent_;
    int remind_;
    DateSet dates_;
    std::string hilite_;
    int todo_;
    int done_;
    std::unique_ptr<OptionMap> options_;
};

class Notice : public Item {
public:
    Notice() : length_(30) {}
    bool parse(TextReader* r, const char* name, legacy_dates& legacy) override;
    void write(charArray* out) override;
    std::unique_ptr<Item> clone() const override;
    Notice* as_notice() override { return this; }

    int length() const { return length_; }
    void set_length(int n) { length_ = n; }

private:
    int length_;
};

class Appointment : public Item {
public:
    Appointment() : start_(30), length_(30) {}
    bool parse(TextReader* r, const char* name, legacy_dates& legacy) override;
    void write(charArray* out) override;
    std::unique_ptr<Item> clone() const override;
    Appointment* as_appointment() override { return this; }

    int start() const { return start_; }
    void set_start(int n) { start_ = n; }
    int length() const { return length_; }
    void set_length(int n) { length_ = n; }
    // The alarm list, or null when the appointment has none of its own.
    const intArray* alarms() const { return alarms_.get(); }
    void set_alarms(const intArray& list);

private:
    int start_;
    int length_;
    std::unique_ptr<intArray> alarms_;
};

}  // namespace dayloom

#endif
