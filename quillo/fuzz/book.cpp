// Fuzz target of the text-book reader: any text merged into a fresh binary book, then the book
// probed and listed in the start position.
#include <cstdint>
#include <cstdio>

#include "book.h"
#include "file_readers.h"
#include "movegen.h"

using namespace quillo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz_setup_once();
    options.text_book = fuzz_file("book", data, size);
    options.binary_book = fuzz_file("data", nullptr, 0);
    std::remove(options.binary_book.c_str());
    build_binary_book();
    tree_start[0] = 0;
    gen_legal_moves(WHITE, 1);
    uint16_t hint = 0;
    book_move_for_position(&hint, WHITE);
    list_book_moves(WHITE);
    return 0;
}
