// Start-up of the chess engine for the fuzz targets that play (each includes this once), as the program's own start does it but with
// small tables, a fixed seed and a fixed clock, and a fresh game for every input whose standard
// input is the fuzzer's data. Standard output goes to /dev/null.
#pragma once

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board.h"
#include "book.h"
#include "clock.h"
#include "display.h"
#include "fuzz_support.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"
#include "search.h"
#include "startup.h"

namespace quillo_fuzz {

using namespace quillo;

// A search deep enough to run every part of it and shallow enough for thousands of games a
// second.
constexpr int FUZZ_SEARCH_DEPTH = 2;
// A fresh binary book's slots: a small file, room for the merges of many lines.
constexpr long FUZZ_BOOK_SLOTS = 1009;
// The time control every game starts with: a clock to keep, never short of time at that depth.
constexpr const char *FUZZ_TIME_CONTROL = "level 40 1";

inline game_flags_t start_flags;

// The language file as the program finds it from its build tree's bin folder.
inline void load_language_of_build_tree() {
    int here = open(".", O_RDONLY | O_DIRECTORY);
    if (chdir(QUILLO_FUZZ_BIN_DIR) != 0) std::abort();
    load_language_file(nullptr);
    if (fchdir(here) != 0) std::abort();
    close(here);
}

// Descriptor 0 and stdin read the input from its start. What stdin still holds of the last
// input is dropped first: a seek to 0 that lands inside its buffer would read that input again.
inline void input_on_stdin(const std::uint8_t *data, std::size_t size) {
    __fpurge(stdin);
    int fd = fuzz_input_fd(data, size);
    dup2(fd, 0);
    close(fd);
    std::clearerr(stdin);
}

// Once per fuzzer process.
inline void start_engine(build_variant which) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    enter_work_dir("quillo");
    variant = which;
    input_on_stdin(nullptr, 0);
    lcg_seed(1);
    options = option_values{};
    options.trans_entries = 9001;
    options.eval_cache_entries = 1009;
    load_language_of_build_tree();
    init_interface();
    init_square_distances();
    build_move_tables();
    parse_time_control(FUZZ_TIME_CONTROL);
    start_new_game();
    start_flags = game_flags;
}

// Every input starts the same game, whatever the last one switched or set.
inline void fresh_game() {
    game_flags = start_flags;
    lcg_seed(1);
    per_move_time = 0;
    parse_time_control(FUZZ_TIME_CONTROL);
    max_search_depth = 0;
    start_new_game();
    max_search_depth = FUZZ_SEARCH_DEPTH;
}

// Aborts, so that the fuzzer reports it, when the board's tables disagree. A king taken ends the
// game with that side's king gone from its list, which the check would count against it.
inline void check_board() {
    if (game_flags.king_captured) return;
    const char *why = nullptr;
    if (!check_invariants(&why)) {
        std::fprintf(stderr, "board check: %s\n", why);
        std::abort();
    }
}

// The book of options' text and binary book files built as the program's start builds it, then
// asked for white's move in the start position and listed there.
inline void probe_book() {
    fresh_game();
    build_binary_book();
    tree_start[0] = 0;
    gen_legal_moves(WHITE, 1);
    std::uint16_t hint = 0;
    book_move_for_position(&hint, WHITE);
    list_book_moves(WHITE);
}

}  // namespace quillo_fuzz

// Every target of the engine plays quillo-post's games.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    run_catching_exit([] { quillo_fuzz::start_engine(quillo::VARIANT_POST); });
    return 0;
}
