// Option maps and small integer sets: the string hash and probe steps of both hash tables, the
// option map's own slots (it owns its keys and values) and its sorted file form, and the text
// form of small integer sets.
#include "options.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <vector>

#include "textreader.h"

namespace dayloom {

const int hash_probe_steps[13] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43};

bool option_name_is_identifier(const char* name) {
    auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!start(name[0])) return false;
    for (const char* p = name + 1; *p; p++)
        if (!start(*p) && !(*p >= '0' && *p <= '9')) return false;
    return true;
}

uint32_t key_hash(const char* key) {
    uint32_t h = 0;
    for (const char* p = key; *p; p++) {
        h = (h << 4) + uint32_t(int32_t(static_cast<signed char>(*p)));
        uint32_t g = h & 0xf0000000u;
        if (g != 0) {
            h ^= g >> 24;
            h ^= g;
        }
    }
    return h;
}

void OptionMapRep::make_slots() {
    key = std::make_unique<std::unique_ptr<char[]>[]>(size_t(tsize));
    val = std::make_unique<std::unique_ptr<char[]>[]>(size_t(tsize));
    typ = std::make_unique<int[]>(size_t(tsize));
}

void OptionMapRep::adopt(int to, OptionMapRep& old, int from) {
    key[to] = std::move(old.key[from]);
    val[to] = std::move(old.val[from]);
}

int OptionMapRep::find_index(const char* k) const { return find_slot(k, "int OptionMapRep::find_index(const char *) const"); }

void OptionMapRep::check() const {
    check_table("! (strcmp((key[i]),( key[j])) == 0)", "void OptionMapRep::check()");
}

const char* OptionMapRep::get(const char* k) const {
    int i = find_index(k);
    return typ[i] == HT_FULL ? val[i].get() : nullptr;
}

void OptionMapRep::set(const char* k, const char* value) {
    int i = find_index(k);
    if (typ[i] == HT_FULL) {
        val[i] = duplicate_string(value);
        return;
    }
    key[i] = duplicate_string(k);
    val[i] = duplicate_string(value);
    fill(i);
}

void OptionMapRep::remove(const char* k) {
    int i = find_index(k);
    if (typ[i] != HT_FULL) return;
    key[i].reset();
    val[i].reset();
    vacate(i);
}

void OptionMap::write(charArray* out, const char* const* reserved) const {
    std::vector<const char*> keys;
    for (Iter it(*this); it.valid(); it.next()) keys.push_back(it.key());
    // A selection sort, as the file has always been written: ties keep the first one found.
    for (size_t i = 0; i < keys.size(); i++) {
        size_t best = i;
        for (size_t j = i + 1; j < keys.size(); j++)
            if (strcmp(keys[j], keys[best]) < 0) best = j;
        std::swap(keys[i], keys[best]);
    }
    for (const char* key : keys) {
        HASH_TABLE_ASSERT(rep->contains(key), "void OptionMap::write(class charArray *) const");
        // The reader takes option names as identifiers; another name would make the whole file
        // unreadable, so such an option lives only until the calendar is saved.
        if (!option_name_is_identifier(key)) continue;
        bool taken = false;
        for (const char* const* r = reserved; r != nullptr && *r != nullptr; r++)
            if (strcmp(*r, key) == 0) taken = true;
        if (taken) continue;
        append_string(out, key);
        append_string(out, " [");
        append_escaped(out, rep->get(key));
        append_string(out, "]\n");
    }
}

int SmallIntSet::size() const { return __builtin_popcount(bits_); }

int SmallIntSet::runs() const {
    int n = 0;
    for (int i = 0; i < 32; i++)
        if (contains(i) && !contains(i - 1)) n++;
    return n;
}

void SmallIntSet::write(charArray* out) const {
    for (int i = 0; i < 32; i++)
        if (contains(i)) append_format(out, " %d", i);
}

bool SmallIntSet::read(TextReader* r) {
    bits_ = 0;
    return r->read_numbers([this, r](int n) {
        if (n < 0 || n > 31) {
            last_read_error = "illegal smallintset member";
            r->set_error();
            return false;
        }
        insert(n);
        return true;
    });
}

}  // namespace dayloom
