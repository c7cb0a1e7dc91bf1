// Shared start of the chess engine's fuzz targets: the tables, the letters and texts the readers
// use, a small pair of engine tables, a first game already done (so no prompt reads standard
// input), a time control in force, an empty pipe as standard input and the output thrown away.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "board.h"
#include "board_setup.h"
#include "clock.h"
#include "startup.h"

namespace quillo {

inline void fuzz_setup_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    init_engine_tables();
    set_notation_letters();
    set_message(74, "human");
    set_message(118, "White");
    set_message(119, "Black");
    set_message(126, "Move  Score Depth   Nodes   Time Flags    IndexKey    CheckKey Ep Captured\n");
    set_message(137, "quillo.sav");
    set_message(141, "computer");
    set_message(205, "quillo.dgm");
    set_message(214, "yes");
    set_message(215, "no");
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
}

// A file of this process holding `data` (rewritten on every call).
inline std::string fuzz_file(const char* tag, const uint8_t* data, std::size_t size)
{
    std::string path = "/tmp/quillo-fuzz-" + std::to_string(getpid()) + "-" + tag;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace quillo
