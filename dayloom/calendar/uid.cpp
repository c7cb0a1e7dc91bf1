// Unique ids and the uid set. The set is the option map's hash table holding borrowed pointers;
// ids combine host, host id, process id and a counter so that ids made anywhere never collide.
#include "uid.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "textreader.h"

namespace dayloom {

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

void UidSet::make_slots() {
    elt = std::make_unique<const char*[]>(size_t(tsize));
    typ = std::make_unique<int[]>(size_t(tsize));
}

int UidSet::find_index(const char* uid) const { return find_slot(uid, "int UidSet::find_index(const char *) const"); }

void UidSet::check() const {
    check_table("! (strcmp((elt[i]),( elt[j])) == 0)", "void UidSet::check()");
}

void UidSet::insert(const char* uid) {
    int i = find_index(uid);
    if (typ[i] == HT_FULL) return;
    elt[i] = uid;
    fill(i);
}

void UidSet::remove(const char* uid) {
    int i = find_index(uid);
    if (typ[i] != HT_FULL) return;
    elt[i] = nullptr;
    vacate(i);
}

}  // namespace dayloom
