// Fuzz target of the binary book reader: any bytes as the binary book file that the start-up
// merges a short text book into, then the book probed and listed in the start position.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "book.h"
#include "engine.h"

using namespace quillo_fuzz;

namespace {

// Lines whose positions are looked up, counted and stored in the book read.
constexpr const char *TEXT_BOOK = "e4 e5 Nf3 Nc6 Bb5\n[second]\nd4 d5 c4 e6\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    options.text_book = work_file("book", reinterpret_cast<const std::uint8_t *>(TEXT_BOOK),
                                  std::strlen(TEXT_BOOK));
    options.binary_book = work_file("data", data, size);
    options.book_slots = FUZZ_BOOK_SLOTS;
    run_catching_exit([] { probe_book(); });
    empty_work_dir();
    return 0;
}
