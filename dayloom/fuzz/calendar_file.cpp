// Fuzz target of the calendar file reader: each input is one calendar file's text. What reads
// is written out as a save would write it and read back; the second reading must succeed and
// write the same text, and both calendars must keep their invariants. All in memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arrays.h"
#include "calendar.h"
#include "textreader.h"

using namespace dayloom;

namespace {

[[noreturn]] void fail(const char *what, const charArray &first, const charArray &second) {
    std::fprintf(stderr, "calendar round trip: %s\n--- first save\n%.*s\n--- second save\n%.*s\n",
                 what, first.size(), first.as_pointer(), second.size(), second.as_pointer());
    std::abort();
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
    charArray resaved;
    if (!second.read(&again)) fail(last_read_error, saved, resaved);
    second.check_invariants();
    second.write(&resaved);
    if (saved.size() != resaved.size() ||
        std::memcmp(saved.as_pointer(), resaved.as_pointer(), size_t(saved.size())) != 0)
        fail("the reloaded calendar saves differently", saved, resaved);
    return 0;
}
