// Unique ids and the uid set. The set is the option map's hash table holding borrowed pointers;
// ids combine host, host id, process id and a counter so that ids made anywhere never collide.
#include "uid.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "textreader.h"

namespace {

const int probe_steps[13] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43};

}  // namespace

std::string next_uid() {
    static bool started = false;
    static char host[65];
    static long hostid = 0;
    static long pid = 0;
    static unsigned counter = 0;
    if (!started) {
        started = true;
        if (gethostname(host, sizeof host) != 0) snprintf(host, sizeof host, "unknownhost");
        host[sizeof host - 1] = 0;
        hostid = gethostid();
        pid = long(getpid());
    }
    charArray text;
    append_format(&text, "%s_%lx_%lx_%x", host, (unsigned long)hostid & 0xffffffffUL,
                  (unsigned long)pid, counter);
    counter++;
    return std::string(text.as_pointer(), size_t(text.size()));
}

void UidSet::init(int n) {
    tsize = 1;
    slotBits = 0;
    while (tsize <= n) {
        tsize <<= 1;
        slotBits++;
    }
    mask = tsize - 1;
    count = 0;
    deletecount = 0;
    elt = std::make_unique<const char*[]>(size_t(tsize));
    typ = std::make_unique<int[]>(size_t(tsize));
    for (int i = 0; i < tsize; i++) typ[i] = HT_EMPTY;
}

int UidSet::find_index(const char* uid) const {
    uint32_t h1 = key_hash(uid);
    int index = int((h1 & 0x3fffffffu) >> (30 - slotBits));
    int h2 = probe_steps[h1 % 13];
    for (int probes = 0; probes <= tsize; probes++) {
        if (typ[index] == HT_EMPTY) return index;
        if (typ[index] == HT_FULL && strcmp(elt[index], uid) == 0) return index;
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

bool UidSet::contains(const char* uid) const { return typ[find_index(uid)] == HT_FULL; }

void UidSet::insert(const char* uid) {
    int i = find_index(uid);
    if (typ[i] == HT_FULL) return;
    typ[i] = HT_FULL;
    elt[i] = uid;
    count++;
    if (count + deletecount >= tsize) rebuild();
}

void UidSet::remove(const char* uid) {
    int i = find_index(uid);
    if (typ[i] != HT_FULL) return;
    elt[i] = nullptr;
    typ[i] = HT_DELETED;
    count--;
    deletecount++;
    if (3 * count < tsize) rebuild();
}

void UidSet::rebuild() {
    auto old_elt = std::move(elt);
    auto old_typ = std::move(typ);
    int old_size = tsize;
    init(count);
    for (int i = 0; i < old_size; i++) {
        if (old_typ[i] != HT_FULL) continue;
        int j = find_index(old_elt[i]);
        typ[j] = HT_FULL;
        elt[j] = old_elt[i];
        count++;
    }
}

void UidSet::check() const {
    std::vector<char> marked(size_t(tsize), 0);
    // Plain views of the strings, so the assertion texts read as the table's own.
    std::vector<const char*> elt(size_t(tsize), nullptr);
    for (int i = 0; i < tsize; i++)
        if (typ[i] == HT_FULL) elt[size_t(i)] = this->elt[i];
    for (int i = 0; i < tsize; i++) {
        if (typ[i] != HT_FULL) continue;
        for (int j = i + 1; j < tsize; j++)
            if (typ[j] == HT_FULL) assert(! (strcmp((elt[i]),( elt[j])) == 0));
        // Walk the probe path from the home slot: every slot before the key's own is in use.
        uint32_t h1 = key_hash(elt[size_t(i)]);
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
