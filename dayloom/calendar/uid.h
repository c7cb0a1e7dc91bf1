// Unique ids of items and the set of them that a calendar hides. UidSet is the same
// open-addressing table as OptionMap, holding pointers to strings that belong to its user.
#ifndef DAYLOOM_CALENDAR_UID_H
#define DAYLOOM_CALENDAR_UID_H

#include <memory>
#include <string>

#include "options.h"

// A new id "host_hostid_pid_counter" (numbers in lower-case hex), unique across processes.
std::string next_uid();

class UidSet {
public:
    explicit UidSet(int n = 1) { init(n); }
    ~UidSet() = default;
    UidSet(const UidSet&) = delete;
    UidSet& operator=(const UidSet&) = delete;

    bool contains(const char* uid) const;
    // Stores the pointer (not a copy) when the uid is absent.
    void insert(const char* uid);
    // Forgets the uid; the string is the user's to free.
    void remove(const char* uid);
    int find_index(const char* uid) const;
    // Asserts the table's invariants.
    void check() const;
    int size() const { return count; }
    int table_size() const { return tsize; }

    // Visits the full slots in slot order.
    class Iter {
    public:
        explicit Iter(const UidSet& s) : set_(&s), slot_(-1) { next(); }
        bool valid() const { return slot_ < set_->tsize; }
        void next() {
            do slot_++;
            while (slot_ < set_->tsize && set_->typ[slot_] != HT_FULL);
        }
        const char* value() const { return set_->elt[slot_]; }

    private:
        const UidSet* set_;
        int slot_;
    };

    int count = 0;
    int deletecount = 0;
    int tsize = 0;
    int mask = 0;
    int slotBits = 0;
    std::unique_ptr<const char*[]> elt;
    std::unique_ptr<int[]> typ;

private:
    void init(int n);
    void rebuild();
};

#endif
