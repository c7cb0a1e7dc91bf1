// Option maps and small integer sets. OptionMap maps option names to texts for calendars and
// items (an open-addressing hash table that UidSet shares the design and hash of); SmallIntSet
// holds weekdays, month days and months of repetition rules in one 32-bit word.
#ifndef DAYLOOM_CALENDAR_OPTIONS_H
#define DAYLOOM_CALENDAR_OPTIONS_H

#include <cstdint>
#include <memory>

#include "arrays.h"

class TextReader;

// The string hash of both tables; the result is below 2^28.
uint32_t key_hash(const char* key);

// Whether a name can be read back from a file as an option name: a letter or "_" followed by
// letters, digits and "_".
bool option_name_is_identifier(const char* name);

// Slot states of both hash tables.
enum { HT_EMPTY = 0, HT_FULL = 1, HT_DELETED = 2 };

// The hash table behind an OptionMap; owns every key and value string.
class OptionMapRep {
public:
    explicit OptionMapRep(int n = 1) { init(n); }
    int find_index(const char* key) const;
    const char* get(const char* key) const;
    bool contains(const char* key) const;
    void set(const char* key, const char* value);
    void remove(const char* key);
    // Asserts the table's invariants.
    void check() const;

    int count = 0;
    int deletecount = 0;
    int tsize = 0;
    int mask = 0;
    int slotBits = 0;
    std::unique_ptr<std::unique_ptr<char[]>[]> key;
    std::unique_ptr<std::unique_ptr<char[]>[]> val;
    std::unique_ptr<int[]> typ;

private:
    void init(int n);
    void rebuild();
};

class OptionMap {
public:
    OptionMap() : rep(std::make_unique<OptionMapRep>(1)) {}
    ~OptionMap() = default;
    OptionMap(const OptionMap&) = delete;
    OptionMap& operator=(const OptionMap&) = delete;

    // The value, or null.
    const char* get(const char* name) const { return rep->get(name); }
    bool contains(const char* name) const { return rep->contains(name); }
    // Copies the value (and the name when it is new); an existing value is replaced.
    void set(const char* name, const char* value) { rep->set(name, value); }
    void remove(const char* name) { rep->remove(name); }
    // Entries sorted by name, one "name [value]\n" line each, the value escaped; names that are
    // not identifiers, and the names in the null-ended reserved list, are left out.
    void write(charArray* out, const char* const* reserved = nullptr) const;
    void check() const { rep->check(); }
    int size() const { return rep->count; }
    int table_size() const { return rep->tsize; }

    // Visits the full slots in slot order: for (OptionMap::Iter i(map); i.valid(); i.next()).
    class Iter {
    public:
        explicit Iter(const OptionMap& m) : rep_(m.rep.get()), slot_(-1) { next(); }
        bool valid() const { return slot_ < rep_->tsize; }
        void next() {
            do slot_++;
            while (slot_ < rep_->tsize && rep_->typ[slot_] != HT_FULL);
        }
        const char* key() const { return rep_->key[slot_].get(); }
        const char* value() const { return rep_->val[slot_].get(); }

    private:
        const OptionMapRep* rep_;
        int slot_;
    };

private:
    std::unique_ptr<OptionMapRep> rep;
};

// A set of integers 0..31 in one word.
class SmallIntSet {
public:
    SmallIntSet() : bits_(0) {}
    bool contains(int n) const { return n >= 0 && n < 32 && (bits_ >> n) & 1u; }
    void insert(int n) { bits_ |= uint32_t(1) << n; }
    void remove(int n) { bits_ &= ~(uint32_t(1) << n); }
    int size() const;
    // Number of runs of consecutive members.
    int runs() const;
    bool empty() const { return bits_ == 0; }
    uint32_t bits() const { return bits_; }
    // Members as " %d" each, in increasing order.
    void write(charArray* out) const;
    // Members up to the first byte that is not a decimal digit (not consumed); fails at the end
    // of the text or on a member outside 0..31 ("illegal smallintset member").
    bool read(TextReader* r);
    bool operator==(const SmallIntSet& o) const { return bits_ == o.bits_; }

private:
    uint32_t bits_;
};

#endif
