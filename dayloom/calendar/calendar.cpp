// The Calendar class and the calendar file format: header, calendar options, includes,
// hidden uids and the Note and Appt blocks.  Unknown top-level entries are kept as calendar
// options so that a file written by a newer version loses nothing through a read and a write.
#include "calendar.h"

#include <cstring>

#include "item.h"
#include "textreader.h"

namespace dayloom {

namespace {

const char* const default_options[][2] = {
    {"DefaultEarlyWarning", "1"}, {"DefaultAlarms", "0 5 10 15"}, {"DayviewTimeStart", "8"},
    {"DayviewTimeFinish", "18"},  {"ItemWidth", "9"},             {"NoticeHeight", "6"},
    {"AmPm", "1"},                {"MondayFirst", "0"},           {"AllowOverflow", "1"},
};

OptionMap* shared_defaults() {
    static OptionMap* map = [] {
        static OptionMap m;
        for (const auto& row : default_options) m.set(row[0], row[1]);
        return &m;
    }();
    return map;
}

// Drops the element at index i and closes the gap, keeping the order of the rest.
template <class A>
void erase_at(A& array, int i) {
    for (int j = i + 1; j < array.size(); j++) array[j - 1] = array[j];
    array.remove(1);
}

bool fail(TextReader* r, const char* message) {
    r->set_error();
    last_read_error = message;
    return false;
}

// Frees an owned C string kept in a pointerArray.
void free_string(void* p) {
    std::unique_ptr<char[]> owned(static_cast<char*>(p));
}

}  // namespace

Calendar::Calendar() : readonly_(0), options_(std::make_unique<OptionMap>()) {
    shared_defaults();
}

Calendar::~Calendar() {
    clear();
    // clear() leaves fresh empty containers behind; nothing else is owned.
}

const OptionMap& Calendar::defaults() {
    return *shared_defaults();
}

void Calendar::clear() {
    for (int i = 0; i < items_.size(); i++) {
        std::unique_ptr<Item> owned(static_cast<Item*>(items_[i]));
    }
    items_.clear();
    for (int i = 0; i < includes_.size(); i++) free_string(includes_[i]);
    includes_.clear();
    // The hidden set holds our own copies; collect them before the table forgets them.
    pointerArray uids;
    for (UidSet::Iter it(hidden_); it.valid(); it.next()) uids.append((void*)it.value());
    for (int i = 0; i < uids.size(); i++) {
        hidden_.remove(static_cast<const char*>(uids[i]));
        free_string(uids[i]);
    }
    options_ = std::make_unique<OptionMap>();
    readonly_ = 0;
}

void Calendar::add(Item* item) {
    items_.append(item);
}

void Calendar::remove(Item* item) {
    int n = items_.size();
    for (int i = 0; i < n; i++) {
        if (items_[i] == item) {
            erase_at(items_, i);
            return;
        }
    }
}

void Calendar::include(const char* name) {
    includes_.append(duplicate_string(name).release());
}

void Calendar::exclude(const char* name) {
    int n = includes_.size();
    for (int i = 0; i < n; i++) {
        if (std::strcmp(static_cast<const char*>(includes_[i]), name) == 0) {
            free_string(includes_[i]);
            erase_at(includes_, i);
            return;
        }
    }
}

void Calendar::hide(const char* uid) {
    if (hidden_.contains(uid)) return;
    hidden_.insert(duplicate_string(uid).release());
}

void Calendar::restrict_hidden(const UidSet& keep) {
    pointerArray drop;
    for (UidSet::Iter it(hidden_); it.valid(); it.next()) {
        if (!keep.contains(it.value())) drop.append((void*)it.value());
    }
    for (int i = 0; i < drop.size(); i++) {
        hidden_.remove(static_cast<const char*>(drop[i]));
        free_string(drop[i]);
    }
}

const char* Calendar::get_option(const char* name) const {
    const char* v = options_->get(name);
    return v != nullptr ? v : shared_defaults()->get(name);
}

void Calendar::set_option(const char* name, const char* value) {
    options_->set(name, value);
}

void Calendar::delete_option(const char* name) {
    options_->remove(name);
}

void Calendar::check_invariants() const {
    for (int i = 0; i < items_.size(); i++) assert(items_[i] != nullptr);
    for (int i = 0; i < includes_.size(); i++) assert(includes_[i] != nullptr);
    hidden_.check();
    options_->check();
}

bool Calendar::read_include(TextReader* r) {
    const char* message = "error reading included file name";
    int n;
    if (!r->skip_whitespace() || !r->read_int(n) || n < 0) return fail(r, message);
    // The length is checked against what is left before anything is allocated for it.
    if (n > r->length() - r->position()) return fail(r, message);
    if (!r->skip_whitespace() || !r->expect_char('[')) return fail(r, message);
    auto name = std::make_unique<char[]>(size_t(n) + 1);
    if (!r->read_bytes(name.get(), n) || !r->expect_char(']')) return fail(r, message);
    name[n] = '\0';
    includes_.append(name.release());
    return true;
}

bool Calendar::read_hide(TextReader* r) {
    char* uid;
    if (!r->skip_whitespace() || !r->read_until(']', uid)) {
        return fail(r, "error reading hidden item uid");
    }
    hide(uid);
    return true;
}

bool Calendar::read(TextReader* r) {
    clear();
    if (r->state() == 2) return false;  // the reader's own message stays
    r->skip_whitespace();
    if (!r->expect("Calendar")) return fail(r, "file does not contain calendar");
    r->skip_whitespace();
    int major, minor;
    char* rest;
    if (!r->expect_char('[') || !r->expect_char('v') || !r->read_int(major) || major < 0 ||
        major > 1 || !r->expect_char('.') || !r->read_int(minor) || minor < 0 ||
        !r->read_until(']', rest) || !r->expect_char(']')) {
        return fail(r, "illegal version");
    }
    for (;;) {
        if (!r->skip_whitespace()) {
            if (r->state() == 1) return true;
            return fail(r, "error reading item header");
        }
        char* id;
        if (!r->read_id(id)) return fail(r, "error reading item header");
        std::string keyword(id);
        r->skip_whitespace();
        if (!r->expect_char('[')) return fail(r, "error reading item header");
        if (keyword == "Appt" || keyword == "Note") {
            std::unique_ptr<Item> item;
            if (keyword == "Appt") {
                item = std::make_unique<Appointment>();
            } else {
                item = std::make_unique<Notice>();
            }
            // The item leaves its own message behind.
            if (!item->read(r)) return false;
            items_.append(item.release());
        } else if (keyword == "Include") {
            if (!read_include(r)) return false;
        } else if (keyword == "Hide") {
            if (!read_hide(r)) return false;
        } else {
            char* value;
            if (!r->read_bracketed(value)) return fail(r, "error reading calendar property");
            options_->set(keyword.c_str(), value);
        }
        r->skip_whitespace();
        if (!r->expect_char(']')) return fail(r, "incomplete item");
    }
}

void Calendar::write(charArray* out) const {
    append_format(out, "Calendar [v%d.%d]\n", 1, 7);
    // Names the reader could not take back are left out by the option map's writer; the
    // entry keywords would read back as entries, so options of those names stay out too.
    static const char* const entry_keywords[] = {"Appt", "Note", "Include", "Hide", nullptr};
    options_->write(out, entry_keywords);
    for (int i = 0; i < includes_.size(); i++) {
        const char* name = included(i);
        append_format(out, "Include [%d [", int(std::strlen(name)));
        append_string(out, name);
        append_string(out, "]]\n");
    }
    for (UidSet::Iter it(hidden_); it.valid(); it.next()) {
        append_format(out, "Hide [%s]\n", it.value());
    }
    for (int i = 0; i < items_.size(); i++) {
        Item* it = item(i);
        append_string(out, it->as_notice() != nullptr ? "Note [\n" : "Appt [\n");
        it->write(out);
        append_string(out, "]\n");
    }
}

void Calendar::write(FILE* out) const {
    charArray text;
    write(&text);
    if (text.size() > 0) std::fwrite(text.as_pointer(), 1, size_t(text.size()), out);
}

}  // namespace dayloom
