// Option maps and small integer sets. The hash table probes with an odd step chosen from the
// hash, so a probe sequence visits every slot of its power-of-two table; it grows before it is
// full and shrinks when fewer than a third of its slots are in use.
#include "options.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <vector>

#include "textreader.h"

namespace {

const int probe_steps[13] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43};

}  // namespace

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

void OptionMapRep::init(int n) {
    tsize = 1;
    slotBits = 0;
    while (tsize <= n) {
        tsize <<= 1;
        slotBits++;
    }
    mask = tsize - 1;
    count = 0;
    deletecount = 0;
    key = std::make_unique<std::unique_ptr<char[]>[]>(size_t(tsize));
    val = std::make_unique<std::unique_ptr<char[]>[]>(size_t(tsize));
    typ = std::make_unique<int[]>(size_t(tsize));
    for (int i = 0; i < tsize; i++) typ[i] = HT_EMPTY;
}

int OptionMapRep::find_index(const char* k) const {
    uint32_t h1 = key_hash(k);
    int index = int((h1 & 0x3fffffffu) >> (30 - slotBits));
    int h2 = probe_steps[h1 % 13];
    for (int probes = 0; probes <= tsize; probes++) {
        if (typ[index] == HT_EMPTY) return index;
        if (typ[index] == HT_FULL && strcmp(key[index].get(), k) == 0) return index;
        index = (index + h2) & mask;
    }
    fprintf(stderr, "hash loop\n");
    fprintf(stderr, "   h1 = %d\n", int(h1));
    fprintf(stderr, "   h2 = %d\n", h2);
    fprintf(stderr, "   sz = %d\n", tsize);
    fprintf(stderr, "   ct = %d\n", count);
    assert(0);
    return 0;
}

const char* OptionMapRep::get(const char* k) const {
    int i = find_index(k);
    return typ[i] == HT_FULL ? val[i].get() : nullptr;
}

bool OptionMapRep::contains(const char* k) const { return typ[find_index(k)] == HT_FULL; }

void OptionMapRep::set(const char* k, const char* value) {
    int i = find_index(k);
    if (typ[i] == HT_FULL) {
        val[i] = duplicate_string(value);
        return;
    }
    typ[i] = HT_FULL;
    key[i] = duplicate_string(k);
    val[i] = duplicate_string(value);
    count++;
    if (count + deletecount >= tsize) rebuild();
}

void OptionMapRep::remove(const char* k) {
    int i = find_index(k);
    if (typ[i] != HT_FULL) return;
    key[i].reset();
    val[i].reset();
    typ[i] = HT_DELETED;
    count--;
    deletecount++;
    if (3 * count < tsize) rebuild();
}

void OptionMapRep::rebuild() {
    auto old_key = std::move(key);
    auto old_val = std::move(val);
    auto old_typ = std::move(typ);
    int old_size = tsize;
    init(count);
    for (int i = 0; i < old_size; i++) {
        if (old_typ[i] != HT_FULL) continue;
        int j = find_index(old_key[i].get());
        typ[j] = HT_FULL;
        key[j] = std::move(old_key[i]);
        val[j] = std::move(old_val[i]);
        count++;
    }
}

void OptionMapRep::check() const {
    std::vector<char> marked(size_t(tsize), 0);
    // Plain views of the strings, so the assertion texts read as the table's own.
    std::vector<const char*> key(size_t(tsize), nullptr);
    for (int i = 0; i < tsize; i++)
        if (typ[i] == HT_FULL) key[size_t(i)] = this->key[i].get();
    for (int i = 0; i < tsize; i++) {
        if (typ[i] != HT_FULL) continue;
        for (int j = i + 1; j < tsize; j++)
            if (typ[j] == HT_FULL) assert(! (strcmp((key[i]),( key[j])) == 0));
        // Walk the probe path from the home slot: every slot before the key's own is in use.
        uint32_t h1 = key_hash(key[size_t(i)]);
        int index = int((h1 & 0x3fffffffu) >> (30 - slotBits));
        int h2 = probe_steps[h1 % 13];
        std::fill(marked.begin(), marked.end(), 0);
        while (index != i) {
            assert(! marked[index]);
            marked[size_t(index)] = 1;
            assert(typ[index] != HT_EMPTY);
            index = (index + h2) & mask;
        }
    }
    int j = 0;
    for (int i = 0; i < tsize; i++)
        if (typ[i] == HT_FULL) j++;
    assert(count == j);
    j = 0;
    for (int i = 0; i < tsize; i++)
        if (typ[i] == HT_DELETED) j++;
    assert(deletecount == j);
    int i = 1;
    while (i < tsize) i <<= 1;
    assert(i == tsize);
    assert(tsize > count+deletecount);
    assert(mask == (tsize - 1));
    assert(tsize == (1 << slotBits));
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
        assert(rep->contains(key));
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
    for (;;) {
        if (!r->skip_whitespace()) return false;
        char c = r->peek();
        if (c < '0' || c > '9') return true;
        int n;
        if (!r->read_int(n)) return false;
        if (n < 0 || n > 31) {
            last_read_error = "illegal smallintset member";
            r->set_error();
            return false;
        }
        insert(n);
    }
}
