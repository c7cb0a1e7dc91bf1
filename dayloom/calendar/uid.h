// Unique ids of items and the set of them that a calendar hides. UidSet is the same
// open-addressing table as OptionMap, holding pointers to strings that belong to its user.
#ifndef DAYLOOM_CALENDAR_UID_H
#define DAYLOOM_CALENDAR_UID_H

#include <memory>
#include <string>

#include "options.h"

namespace dayloom {

// A new id "host_hostid_pid_counter" (numbers in lower-case hex), unique across processes.
std::string next_uid();

// The uids a calendar hides: the option map's hash table holding borrowed pointers.
class UidSet : public HashTable<UidSet> {
public:
    explicit UidSet(int n = 1) { init(n); }
    ~UidSet() = default;
    UidSet(const UidSet&) = delete;
    UidSet& operator=(const UidSet&) = delete;
    UidSet(UidSet&&) = default;
    UidSet& operator=(UidSet&&) = default;

    // Stores the pointer (not a copy) when the uid is absent.
    void insert(const char* uid);
    // Forgets the uid; the string is the user's to free.
    void remove(const char* uid);
    int find_index(const char* uid) const;
    // Asserts the table's invariants.
    void check() const;

    // Visits the full slots in slot order.
    class Iter {
    public:
        explicit Iter(const UidSet& s) : set_(&s), slot_(s.next_full(-1)) {}
        bool valid() const { return slot_ < set_->tsize; }
        void next() { slot_ = set_->next_full(slot_); }
        const char* value() const { return set_->elt[slot_]; }

    private:
        const UidSet* set_;
        int slot_;
    };

    std::unique_ptr<const char*[]> elt;
    std::unique_ptr<int[]> typ;

private:
    friend class HashTable<UidSet>;
    void make_slots();
    const char* slot_key(int i) const { return elt[i]; }
    void adopt(int to, UidSet& old, int from) { elt[to] = old.elt[from]; }
};

}  // namespace dayloom

#endif
