// Shared start of the chess engine's fuzz targets: the tables, the letters and texts the readers
// use, a small pair of engine tables, a first game already done (so no prompt reads standard
// input), a time control in force, an empty pipe as standard input and the output thrown away.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "board.h"
#include "board_setup.h"
#include "clock.h"
#include "lang.h"
#include "startup.h"

namespace quillo {

inline std::string fuzz_path(const char* tag)
{
    return "/tmp/quillo-fuzz-" + std::to_string(getpid()) + "-" + tag;
}

// The files of fuzz_file, removed when the fuzzer ends.
inline void remove_fuzz_files()
{
    for (const char* tag : {"book", "data", "game"})
        std::remove(fuzz_path(tag).c_str());
}

// A file of this process holding `data` (rewritten on every call; tags "book", "data", "game").
inline std::string fuzz_file(const char* tag, const uint8_t* data, std::size_t size)
{
    std::string path = fuzz_path(tag);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// Once per fuzzer process, before the first input.
inline void fuzz_setup_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    init_engine_tables();
    set_notation_letters();
    set_message(MSG_HUMAN, "human");
    set_message(MSG_SIDE_NAME + WHITE, "White");
    set_message(MSG_SIDE_NAME + BLACK, "Black");
    set_message(MSG_SAVED_MOVES_HEADER, "Move  Score Depth   Nodes   Time Flags    IndexKey    CheckKey Ep Captured\n");
    set_message(MSG_DEFAULT_SAVE_FILE, "quillo.sav");
    set_message(MSG_COMPUTER, "computer");
    set_message(MSG_DEFAULT_DIAGRAM_FILE, "quillo.dgm");
    set_message(MSG_YES, "yes");
    set_message(MSG_NO, "no");
    options.trans_entries = 8001;
    options.eval_cache_entries = 101;
    options.book_slots = 1009;
    allocate_engine_tables();
    first_game_done = 1;
    period_table[0] = {40, 5, 0, 0};
    period_count = 1;
    time_control_in_force = 1;
    if (!std::freopen("/dev/null", "w", stdout))
        std::perror("/dev/null");
    // The clock's pending-input check needs a pipe on standard input; this one stays empty.
    int ends[2];
    if (pipe(ends) == 0)
        dup2(ends[0], 0);
    std::atexit(remove_fuzz_files);
}

}  // namespace quillo
