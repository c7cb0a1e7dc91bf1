// Option maps and small integer sets. OptionMap maps option names to texts for calendars and
// items; its table, HashTable, is the one open-addressing design and string hash that UidSet is
// built on too. SmallIntSet holds weekdays, month days and months of repetition rules in one
// 32-bit word.
#ifndef DAYLOOM_CALENDAR_OPTIONS_H
#define DAYLOOM_CALENDAR_OPTIONS_H

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "arrays.h"

namespace dayloom {

class TextReader;

// The string hash of both tables; the result is below 2^28.
uint32_t key_hash(const char* key);

// Whether a name can be read back from a file as an option name: a letter or "_" followed by
// letters, digits and "_".
bool option_name_is_identifier(const char* name);

// Slot states of both hash tables.
enum { HT_EMPTY = 0, HT_FULL = 1, HT_DELETED = 2 };

// The one open-addressing design of OptionMapRep and UidSet: string keys hashed by key_hash, a
// power-of-two table probed from a home slot with an odd step.  The home slot is taken from all
// the bits of the hash, and the table is kept at most three quarters full (deleted slots
// counted) and shrunk below an eighth, so that probes stay short whatever the keys' common
// prefixes and lookups take constant time. Table derives from HashTable<Table>, holds the
// slot arrays (typ and the strings) and supplies:
//   Table(int n)                 an empty table sized for n entries, through init(n)
//   int find_index(key) const    find_slot(key, its own name), so a report names the table
//   void make_slots()            fresh arrays of tsize slots
//   const char* slot_key(i)      the key of full slot i
//   void adopt(to, old, from)    moves the strings of full slot from of old into slot to
// and is movable.
template <class Table>
class HashTable {
public:
    bool contains(const char* key) const {
        return table().typ[table().find_index(key)] == HT_FULL;
    }
    int size() const { return count; }
    int table_size() const { return tsize; }
    // The first full slot after slot (iteration starts from -1), or tsize when there is none.
    int next_full(int slot) const;

    int count = 0;
    int deletecount = 0;
    int tsize = 0;
    int mask = 0;
    int slotBits = 0;

protected:
    void init(int n);
    // The slot holding key, or the empty slot where it would go. A probe that finds neither
    // reports "hash loop" and fails an assertion under where.
    int find_slot(const char* key, const char* where) const;
    // Slot i (found for an absent key, strings already stored) becomes full; may rebuild.
    void fill(int i);
    // Full slot i (strings already released) becomes deleted; may rebuild.
    void vacate(int i);
    // Asserts the invariants under where; distinct is the text reported for two equal keys.
    void check_table(const char* distinct, const char* where) const;

private:
    const Table& table() const { return static_cast<const Table&>(*this); }
    Table& table() { return static_cast<Table&>(*this); }
    void rebuild();
    // Where the probe sequence of a key with hash h1 starts.
    int home_slot(uint32_t h1) const;
};

// The hash table behind an OptionMap; owns every key and value string.
class OptionMapRep : public HashTable<OptionMapRep> {
public:
    explicit OptionMapRep(int n = 1) { init(n); }
    int find_index(const char* key) const;
    const char* get(const char* key) const;
    void set(const char* key, const char* value);
    void remove(const char* key);
    // Asserts the table's invariants.
    void check() const;

    std::unique_ptr<std::unique_ptr<char[]>[]> key;
    std::unique_ptr<std::unique_ptr<char[]>[]> val;
    std::unique_ptr<int[]> typ;

private:
    friend class HashTable<OptionMapRep>;
    void make_slots();
    const char* slot_key(int i) const { return key[i].get(); }
    void adopt(int to, OptionMapRep& old, int from);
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
    int size() const { return rep->size(); }
    int table_size() const { return rep->table_size(); }

    // Visits the full slots in slot order: for (OptionMap::Iter i(map); i.valid(); i.next()).
    class Iter {
    public:
        explicit Iter(const OptionMap& m) : rep_(m.rep.get()), slot_(rep_->next_full(-1)) {}
        bool valid() const { return slot_ < rep_->tsize; }
        void next() { slot_ = rep_->next_full(slot_); }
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

// ---- the shared hash table's operations ----

// The first step of every probe sequence is (h1 mod 13)-th of these; all are odd.
extern const int hash_probe_steps[13];

// An assertion reported under the name of the table operation that asked for it.
#define HASH_TABLE_ASSERT(expr, where) HASH_TABLE_ASSERT_TEXT(expr, #expr, where)
#define HASH_TABLE_ASSERT_TEXT(expr, text, where) \
    ((expr) ? void(0) : __assert_fail((text), __FILE__, __LINE__, (where)))

template <class Table>
void HashTable<Table>::init(int n) {
    tsize = 1;
    slotBits = 0;
    while (tsize <= n) {
        tsize <<= 1;
        slotBits++;
    }
    mask = tsize - 1;
    count = 0;
    deletecount = 0;
    table().make_slots();
    for (int i = 0; i < tsize; i++) table().typ[i] = HT_EMPTY;
}

template <class Table>
int HashTable<Table>::next_full(int slot) const {
    do slot++;
    while (slot < tsize && table().typ[slot] != HT_FULL);
    return slot;
}

// Fibonacci hashing: the multiplication carries every bit of the hash into the top bits, so keys
// that differ only at their ends (uids differ in the last few characters) spread over the table.
constexpr uint32_t HASH_SPREAD = 0x9e3779b1u;

template <class Table>
int HashTable<Table>::home_slot(uint32_t h1) const {
    return slotBits == 0 ? 0 : int((h1 * HASH_SPREAD) >> (32 - slotBits));
}

template <class Table>
int HashTable<Table>::find_slot(const char* k, const char* where) const {
    const Table& t = table();
    uint32_t h1 = key_hash(k);
    int index = home_slot(h1);
    int h2 = hash_probe_steps[h1 % 13];
    for (int probes = 0; probes <= tsize; probes++) {
        if (t.typ[index] == HT_EMPTY) return index;
        if (t.typ[index] == HT_FULL && strcmp(t.slot_key(index), k) == 0) return index;
        index = (index + h2) & mask;
    }
    fprintf(stderr, "hash loop\n");
    fprintf(stderr, "   h1 = %d\n", int(h1));
    fprintf(stderr, "   h2 = %d\n", h2);
    fprintf(stderr, "   sz = %d\n", tsize);
    fprintf(stderr, "   ct = %d\n", count);
    HASH_TABLE_ASSERT(0, where);
    return 0;
}

template <class Table>
void HashTable<Table>::fill(int i) {
    table().typ[i] = HT_FULL;
    count++;
    if (4 * (count + deletecount) >= 3 * tsize) rebuild();
}

template <class Table>
void HashTable<Table>::vacate(int i) {
    table().typ[i] = HT_DELETED;
    count--;
    deletecount++;
    if (8 * count < tsize) rebuild();
}

// Every full entry moves to a fresh table at most half full; deleted slots disappear.
template <class Table>
void HashTable<Table>::rebuild() {
    Table& old = table();
    Table fresh(2 * count);
    for (int i = 0; i < tsize; i++) {
        if (old.typ[i] != HT_FULL) continue;
        int j = fresh.find_index(old.slot_key(i));
        fresh.adopt(j, old, i);
        fresh.typ[j] = HT_FULL;
        fresh.count++;
    }
    old = std::move(fresh);
}

template <class Table>
void HashTable<Table>::check_table(const char* distinct, const char* where) const {
    const Table& t = table();
    const int* typ = t.typ.get();
    std::vector<char> marked(size_t(tsize), 0);
    for (int i = 0; i < tsize; i++) {
        if (typ[i] != HT_FULL) continue;
        for (int j = i + 1; j < tsize; j++)
            if (typ[j] == HT_FULL && strcmp(t.slot_key(i), t.slot_key(j)) == 0)
                __assert_fail(distinct, __FILE__, __LINE__, where);
        // Walk the probe path from the home slot: every slot before the key's own is in use.
        uint32_t h1 = key_hash(t.slot_key(i));
        int index = home_slot(h1);
        int h2 = hash_probe_steps[h1 % 13];
        std::fill(marked.begin(), marked.end(), 0);
        while (index != i) {
            HASH_TABLE_ASSERT(! marked[index], where);
            marked[size_t(index)] = 1;
            HASH_TABLE_ASSERT_TEXT(typ[index] != HT_EMPTY, "typ[index] != empty", where);
            index = (index + h2) & mask;
        }
    }
    int j = 0;
    for (int i = 0; i < tsize; i++)
        if (typ[i] == HT_FULL) j++;
    HASH_TABLE_ASSERT(count == j, where);
    j = 0;
    for (int i = 0; i < tsize; i++)
        if (typ[i] == HT_DELETED) j++;
    HASH_TABLE_ASSERT(deletecount == j, where);
    int i = 1;
    while (i < tsize) i <<= 1;
    HASH_TABLE_ASSERT(i == tsize, where);
    HASH_TABLE_ASSERT(tsize > count+deletecount, where);
    HASH_TABLE_ASSERT(mask == (tsize - 1), where);
    HASH_TABLE_ASSERT(tsize == (1 << slotBits), where);
}

}  // namespace dayloom

#endif
