// Fuzz target of the calendar file reader: each input is one calendar file's text. What reads
// is written out as a save would write it and read back; the second reading must succeed and
// hold the same calendar, and both calendars must keep their invariants. All in memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arrays.h"
#include "calendar.h"
#include "textreader.h"
#include "uid.h"

using namespace dayloom;

namespace {

[[noreturn]] void fail(const char *what, const charArray &first, const charArray &second) {
    std::fprintf(stderr, "calendar round trip: %s\n--- first\n%.*s\n--- second\n%.*s\n", what,
                 first.size(), first.as_pointer(), second.size(), second.as_pointer());
    std::abort();
}

int hidden_count(const Calendar &cal) {
    int n = 0;
    for (UidSet::Iter it(cal.hidden()); it.valid(); it.next()) n++;
    return n;
}

// The hidden uids are a set, written in the order of its hash table, which depends on how the
// set was filled: the same set may be written in another order.
bool same_hidden(const Calendar &a, const Calendar &b) {
    for (UidSet::Iter it(a.hidden()); it.valid(); it.next())
        if (!b.is_hidden(it.value())) return false;
    return hidden_count(a) == hidden_count(b);
}

// The calendar as written, without its hidden set.
void write_unhidden(Calendar &cal, charArray *out) {
    UidSet none;
    cal.restrict_hidden(none);
    cal.write(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Calendar first;
    TextReader reader(reinterpret_cast<const char *>(data), size);
    if (!first.read(&reader)) return 0;
    first.check_invariants();
    charArray saved;
    first.write(&saved);

    Calendar second;
    TextReader again(saved.as_pointer(), size_t(saved.size()));
    charArray none;
    if (!second.read(&again)) fail(last_read_error, saved, none);
    second.check_invariants();
    if (!same_hidden(first, second)) fail("the hidden uids differ", saved, none);
    charArray first_text, second_text;
    write_unhidden(first, &first_text);
    write_unhidden(second, &second_text);
    if (first_text.size() != second_text.size() ||
        std::memcmp(first_text.as_pointer(), second_text.as_pointer(),
                    size_t(first_text.size())) != 0)
        fail("the reloaded calendar saves differently", first_text, second_text);
    return 0;
}
