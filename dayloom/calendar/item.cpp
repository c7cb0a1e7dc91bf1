// Items: defaults, setters that keep the to-do invariant, the property reader and writer of an
// item's block, cloning, and the occurrence queries with the to-do rule.
#include "item.h"

#include <cstring>

#include "textreader.h"
#include "uid.h"

namespace dayloom {

namespace {

// An option of one of these names would be read back as the item's own property (and "Text"
// with a value that is no length would make the whole file unreadable), so it is not written.
// "Dates" is missing on purpose: it carries a rule this program could not read.  A notice has
// no start or alarms: its options of those names read back as options and are written.
const char* const notice_property_names[] = {
    "Length", "Remind", "Owner", "Uid", "Text", "Hilite", "Todo", "Done",
    "Wdays", "Mdays", "Months", "EveryYear", "Years", "Deleted", nullptr,
};
// Start and Alarms are added because Appointment::parse() takes those two names before
// Item::parse() could keep them as options.
const char* const appointment_property_names[] = {
    "Length", "Start", "Alarms", "Remind", "Owner", "Uid", "Text", "Hilite", "Todo", "Done",
    "Wdays", "Mdays", "Months", "EveryYear", "Years", "Deleted", nullptr,
};

}  // namespace

// The fresh uid counts as not persistent until write() puts it in a file or parse() replaces it
// with one from a file.
Item::Item()
    : uid_(next_uid()), uid_persistent_(0), remind_(1), hilite_("always"), todo_(0), done_(0) {}

Item::~Item() = default;

// Without a user name the owner stays as it was.
void Item::make_owned() {
    const char* me = user_name();
    if (me != nullptr) owner_ = me;
}

// An item with an empty owner belongs to nobody, so it is not owned even when the user name is
// empty too.
bool Item::is_owned() const {
    const char* me = user_name();
    return me != nullptr && !owner_.empty() && owner_ == me;
}

// Clearing the to-do mark clears done as well, so through the setters done implies to-do.
void Item::set_todo(int b) {
    todo_ = b ? 1 : 0;
    if (!todo_) done_ = 0;
}

// Marking done is ignored on an item that is not a to-do, so a caller setting both must call
// set_todo() first.
void Item::set_done(int b) { done_ = (b && todo_) ? 1 : 0; }

const char* Item::get_option(const char* name) const {
    return options_ ? options_->get(name) : nullptr;
}

void Item::set_option(const char* name, const char* value) {
    if (!options_) options_ = std::make_unique<OptionMap>();
    options_->set(name, value);
}

void Item::delete_option(const char* name) {
    if (options_) options_->remove(name);
}

// The options are copied entry by entry, which gives the other item a map of its own.
// uid_persistent_ is not copied, so a clone starts as not yet saved.
void Item::copy_common_to(Item& other) const {
    other.text_ = text_;
    other.hilite_ = hilite_;
    other.owner_ = owner_;
    other.todo_ = todo_;
    other.done_ = done_;
    other.dates_ = dates_;
    other.remind_ = remind_;
    if (options_) {
        for (OptionMap::Iter it(*options_); it.valid(); it.next())
            other.set_option(it.key(), it.value());
    }
}

// ---- occurrences ----

bool Item::contains(Date d) {
    // A pending to-do leaves its past days and gathers on today once its first occurrence has
    // come. With a single date on the 3rd and today the 10th, the 3rd gives false and the 10th
    // true; later days follow the rule alone.
    if (!pending_todo()) return dates_.contains(d);
    Date today = Date::Today();
    if (d < today) return false;
    if (d == today) {
        Date f;
        return dates_.first(f) && f <= today;
    }
    return dates_.contains(d);
}

bool Item::first(Date& d) {
    if (!dates_.first(d)) return false;
    if (pending_todo()) {
        Date today = Date::Today();
        if (d < today) d = today;
    }
    return true;
}

bool Item::range(Date& f, Date& l) {
    if (!dates_.range(f, l)) return false;
    if (pending_todo()) {
        Date today = Date::Today();
        if (f < today) f = today;
    }
    return true;
}

bool Item::next(Date d, Date& out) {
    if (!pending_todo()) return dates_.next(d, out);
    Date today = Date::Today();
    // Asked from a past day, the answer is the first occurrence of the whole rule, moved up to
    // today if it is earlier. With today the 10th and d the 5th, a first occurrence on the 3rd
    // gives the 10th, and one on the 15th gives the 15th.
    if (d < today) {
        if (!dates_.first(out)) return false;
        if (out < today) out = today;
        return true;
    }
    return dates_.next(d, out);
}

void Item::delete_occurrence(Date d) {
    if (!pending_todo()) {
        dates_.delete_occurrence(d);
        return;
    }
    Date today = Date::Today();
    if (d < today) return;
    // Today's entry may stand for an earlier, overdue occurrence, so deleting today's date alone
    // could leave the item showing. Moving the start to tomorrow drops every occurrence up to
    // today. If the first one is still ahead, today shows nothing and the rule is left alone.
    if (d == today) {
        Date f;
        if (dates_.first(f) && f <= today) dates_.set_start(today + 1);
        return;
    }
    dates_.delete_occurrence(d);
}

// ---- writing ----

void Item::write(charArray* out) {
    // The uid goes out unescaped and parse() reads it up to the first ']', so it must not contain
    // one.
    append_string(out, "Uid [");
    append_string(out, uid_.c_str());
    append_string(out, "]\n");
    uid_persistent_ = 1;
    if (!owner_.empty()) {
        append_string(out, "Owner [");
        append_escaped(out, owner_.c_str());
        append_string(out, "]\n");
    }
    // The text is written raw behind its byte count, so brackets in it need no escaping: "a]b"
    // becomes "Text [3 [a]b]]", and the 3 tells the reader that the first ']' is content.
    append_format(out, "Text [%d [", int(text_.size()));
    out->append(text_.data(), int(text_.size()));
    append_string(out, "]]\n");
    append_format(out, "Remind [%d]\n", remind_);
    append_string(out, "Hilite [");
    append_escaped(out, hilite_.c_str());
    append_string(out, "]\n");
    // The two marks are carried by the presence of the property alone; the brackets stay empty.
    if (todo_) append_string(out, "Todo []\n");
    if (done_) append_string(out, "Done []\n");
    append_string(out, "Dates [");
    dates_.write(out);
    append_string(out, "]\n");
    // When a rule was kept aside as a "Dates" option, this adds a second Dates block after the one
    // from dates_. On loading, parse() handles each block by itself, so the first becomes the rule
    // and the second an option again.
    if (options_) {
        options_->write(out, as_appointment() != nullptr ? appointment_property_names
                                                         : notice_property_names);
    }
}

void Notice::write(charArray* out) {
    append_format(out, "Length [%d]\n", length_);
    Item::write(out);
}

void Appointment::write(charArray* out) {
    append_format(out, "Start [%d]\n", start_);
    append_format(out, "Length [%d]\n", length_);
    // A list that exists but is empty is still written, as "Alarms []", while a null one writes
    // nothing, which keeps the two cases apart in the file.
    if (alarms_) {
        append_string(out, "Alarms [");
        for (int i = 0; i < alarms_->size(); i++) append_format(out, " %d", (*alarms_)[i]);
        append_string(out, "]\n");
    }
    Item::write(out);
}

// ---- reading ----

bool Item::read(TextReader* r) {
    legacy_dates legacy;
    for (;;) {
        if (!r->skip_whitespace()) {
            last_read_error = "incomplete item";
            r->set_error();
            return false;
        }
        if (r->peek() == ']') break;
        char* id;
        if (!r->read_id(id) || !r->skip_whitespace() || !r->expect_char('[')) {
            last_read_error = "error reading item property name";
            r->set_error();
            return false;
        }
        std::string name(id);
        if (!parse(r, name.c_str(), legacy) || !r->skip_whitespace() || !r->expect_char(']')) {
            last_read_error = "error reading item property";
            r->set_error();
            return false;
        }
    }
    // The older properties may come in any order, so the rule is built only after the last of
    // them: first the days and months, then the range, then the deletions. "Years [1994 1996]"
    // limits it to January 1, 1994 through December 31, 1996.
    if (legacy.seen) {
        if (legacy.weekday_based)
            dates_.set_week_days(legacy.days, legacy.months);
        else
            dates_.set_month_days(legacy.days, legacy.months);
        if (!legacy.every_year) {
            dates_.set_start(Date(1, Month(1), legacy.first_year));
            dates_.set_finish(Date(31, Month(12), legacy.last_year));
        }
        for (int i = 0; i < legacy.deletions.size(); i++)
            dates_.delete_occurrence(legacy.deletions[i]);
    }
    return true;
}

namespace {

bool read_number(TextReader* r, int& n) { return r->skip_whitespace() && r->read_int(n); }

}  // namespace

// Handles the value of one property, with the reader just after its '['. The derived classes try
// their own names first and pass the rest here; a name unknown here too becomes an option, so
// write() can save it again. Returning false makes the whole item fail to read.
bool Item::parse(TextReader* r, const char* name, legacy_dates& legacy) {
    char* value;
    if (strcmp(name, "Remind") == 0) return read_number(r, remind_);
    if (strcmp(name, "Owner") == 0) {
        if (!r->read_bracketed(value)) return false;
        owner_ = value;
        return true;
    }
    if (strcmp(name, "Uid") == 0) {
        if (!r->skip_whitespace() || !r->read_until(']', value)) return false;
        uid_ = value;
        uid_persistent_ = 1;
        return true;
    }
    if (strcmp(name, "Text") == 0) {
        int n;
        if (!read_number(r, n) || n < 0 || !r->skip_whitespace() || !r->expect_char('['))
            return false;
        // A length beyond the rest of the text cannot be read; it is not worth allocating.
        if (n > r->length() - r->position()) {
            r->seek(r->length());
            text_.clear();
            return false;
        }
        std::string bytes(size_t(n), '\0');
        if (!r->read_bytes(bytes.data(), n) || !r->expect_char(']')) {
            text_.clear();
            return false;
        }
        text_ = bytes;
        return true;
    }
    if (strcmp(name, "Dates") == 0) {
        // The block is read as its text, escapes resolved: the form a save writes it back in, so
        // that a rule kept aside cannot read as another one when the saved file is loaded.
        if (!r->read_bracketed(value)) return false;
        std::string text(value);
        // A separate reader keeps a failure inside the block from putting r in its error state, so
        // the rest of the item can still be read.
        TextReader block(text.data(), text.size());
        DateSet read_dates;
        // The rule is accepted only if nothing but whitespace follows it. Reading into a temporary
        // set leaves dates_ untouched otherwise.
        if (read_dates.read(&block) && !block.skip_whitespace()) {
            dates_ = read_dates;
            return true;
        }
        // A rule this program cannot read travels along unchanged as an option.
        set_option("Dates", text.c_str());
        return true;
    }
    if (strcmp(name, "Hilite") == 0) {
        if (!r->read_bracketed(value)) return false;
        hilite_ = value;
        return true;
    }
    if (strcmp(name, "Todo") == 0) {
        todo_ = 1;
        return true;
    }
    if (strcmp(name, "Done") == 0) {
        done_ = 1;
        return true;
    }
    // Wdays and Mdays fill the same day set, so if an item has both, the later one decides the
    // days and the kind of rule.
    if (strcmp(name, "Wdays") == 0) {
        legacy.seen = true;
        legacy.weekday_based = true;
        return legacy.days.read(r);
    }
    if (strcmp(name, "Mdays") == 0) {
        legacy.seen = true;
        legacy.weekday_based = false;
        return legacy.days.read(r);
    }
    if (strcmp(name, "Months") == 0) {
        legacy.seen = true;
        return legacy.months.read(r);
    }
    if (strcmp(name, "EveryYear") == 0) {
        legacy.seen = true;
        legacy.every_year = true;
        return true;
    }
    if (strcmp(name, "Years") == 0) {
        legacy.seen = true;
        legacy.every_year = false;
        return read_number(r, legacy.first_year) && read_number(r, legacy.last_year);
    }
    if (strcmp(name, "Deleted") == 0) {
        legacy.seen = true;
        int d, m, y;
        // Each property holds one date as day, month, year: "Deleted [25 12 1995]" is December 25,
        // 1995. Repeated properties add up in the list.
        if (!read_number(r, d) || !read_number(r, m) || !read_number(r, y)) return false;
        // Numbers that name no day delete nothing; taken as a date they would shift the rule's
        // start, and the saved rule would no longer read back the same.
        if (is_calendar_date(d, m, y)) legacy.deletions.append(Date(d, Month(m), y));
        return true;
    }
    std::string key(name);
    if (!r->read_bracketed(value)) return false;
    set_option(key.c_str(), value);
    return true;
}

bool Notice::parse(TextReader* r, const char* name, legacy_dates& legacy) {
    if (strcmp(name, "Length") == 0) return read_number(r, length_);
    return Item::parse(r, name, legacy);
}

bool Appointment::parse(TextReader* r, const char* name, legacy_dates& legacy) {
    if (strcmp(name, "Start") == 0) return read_number(r, start_);
    if (strcmp(name, "Length") == 0) return read_number(r, length_);
    if (strcmp(name, "Alarms") == 0) {
        // Clearing first makes a repeated Alarms property replace the earlier list instead of
        // extending it.
        if (!alarms_) alarms_ = std::make_unique<intArray>();
        alarms_->clear();
        return r->read_numbers([this](int n) {
            alarms_->append(n);
            return true;
        });
    }
    return Item::parse(r, name, legacy);
}

// Passing an empty list still gives the appointment a list of its own, so alarms() is not null
// afterwards.
void Appointment::set_alarms(const intArray& list) {
    if (!alarms_) alarms_ = std::make_unique<intArray>();
    *alarms_ = list;
}

std::unique_ptr<Item> Notice::clone() const {
    auto copy = std::make_unique<Notice>();
    copy_common_to(*copy);
    copy->length_ = length_;
    return copy;
}

std::unique_ptr<Item> Appointment::clone() const {
    auto copy = std::make_unique<Appointment>();
    copy_common_to(*copy);
    copy->start_ = start_;
    copy->length_ = length_;
    // The clone gets its own array, so later changes to one appointment's alarms do not reach the
    // other; a null list stays null.
    if (alarms_) copy->alarms_ = std::make_unique<intArray>(*alarms_);
    return copy;
}

}  // namespace dayloom
