// The in-memory contents of one calendar file: its items, the files it includes, the uids of
// the items it hides, a read-only flag and its options, with the reader and writer of the
// whole calendar file format.  The item blocks themselves are read and written by the items.
#ifndef DAYLOOM_CALENDAR_CALENDAR_H
#define DAYLOOM_CALENDAR_CALENDAR_H

#include <cstdio>
#include <memory>

#include "arrays.h"
#include "options.h"
#include "uid.h"

namespace dayloom {

class Item;
class TextReader;

class Calendar {
public:
    Calendar();
    ~Calendar();
    Calendar(const Calendar&) = delete;
    Calendar& operator=(const Calendar&) = delete;

    // Destroys every item and include name, empties the hidden set and the options,
    // clears the read-only flag.
    void clear();

    int item_count() const { return items_.size(); }
    Item* item(int i) const { return static_cast<Item*>(items_[i]); }
    // Appends the item; the calendar owns it from now on.
    void add(Item* item);
    // Takes the item out (first entry that is that pointer), keeping the others' order; the
    // caller owns it again.  Nothing when it is absent.
    void remove(Item* item);

    int include_count() const { return includes_.size(); }
    const char* included(int i) const { return static_cast<const char*>(includes_[i]); }
    // Appends a copy of the name; duplicates are kept.
    void include(const char* name);
    // Removes the first name equal to it; nothing when absent.
    void exclude(const char* name);

    bool is_hidden(const char* uid) const { return hidden_.contains(uid); }
    // Adds a copy of the uid unless it is there already.
    void hide(const char* uid);
    // Forgets every hidden uid that keep does not hold.
    void restrict_hidden(const UidSet& keep);
    const UidSet& hidden() const { return hidden_; }

    // The calendar's own value, else the shared default, else null.
    const char* get_option(const char* name) const;
    void set_option(const char* name, const char* value);
    // Removes the calendar's own value only; a shared default shows through again.
    void delete_option(const char* name);
    const OptionMap& options() const { return *options_; }
    // The process-wide defaults, made at the first construction of a calendar.
    static const OptionMap& defaults();

    int readonly() const { return readonly_; }
    void set_readonly(int flag) { readonly_ = flag; }

    // Replaces the contents with the calendar text of the reader; false with last_read_error
    // set (and the reader in its error state) on failure, the contents then partial.
    bool read(TextReader* reader);
    // Appends the whole file text to out.
    void write(charArray* out) const;
    // Writes the whole file text to the stream in one piece; stream errors are the caller's.
    void write(FILE* out) const;

    // Asserts that no entry of items or includes is null.
    void check_invariants() const;

private:
    bool read_include(TextReader* reader);
    bool read_hide(TextReader* reader);

    pointerArray items_;
    pointerArray includes_;
    int readonly_;
    UidSet hidden_;
    std::unique_ptr<OptionMap> options_;
};

}  // namespace dayloom

#endif
