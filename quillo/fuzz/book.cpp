// Fuzz target of the text-book reader: any text merged into a fresh binary book, then the book
// probed and listed in the start position.
#include <cstddef>
#include <cstdint>

#include "book.h"
#include "engine.h"

using namespace quillo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    options.text_book = work_file("book", data, size);
    options.binary_book = "data";
    options.book_slots = FUZZ_BOOK_SLOTS;
    run_catching_exit([] { probe_book(); });
    empty_work_dir();
    return 0;
}
