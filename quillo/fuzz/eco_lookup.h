// The opening classification's lookup as the fuzz targets of its two files run it: a short
// opening typed as a user would, then the lookup at its last position and again after each
// half-move taken back, down to the start position. Included once by each of those targets.
#pragma once

#include <cstdio>
#include <cstring>

#include "commands.h"
#include "eco.h"
#include "engine.h"

namespace quillo_fuzz {

// An Italian Game: the build's index holds most of its positions.
constexpr const char *ECO_OPENING = "force\ne4\ne5\nNf3\nNc6\nBc4\nBc5\nc3\nNf6\nd4\n";

// The build's own data file of that name, opened once.
inline std::FILE *open_build_data(const char *name) {
    std::string path = std::string(QUILLO_FUZZ_BIN_DIR) + "/../misc/" + name;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    return f;
}

// A file holding the input; closed by the caller.
inline std::FILE *input_file(const std::uint8_t *data, std::size_t size) {
    std::FILE *f = fdopen(fuzz_input_fd(data, size), "rb");
    if (!f) std::abort();
    return f;
}

// The lookup in `index` and `pgn` at every position of the opening, last first. The pager's
// pauses read the end of standard input.
inline void look_up_opening(std::FILE *index, std::FILE *pgn) {
    fresh_game();
    input_on_stdin(reinterpret_cast<const std::uint8_t *>(ECO_OPENING), std::strlen(ECO_OPENING));
    // The end of standard input quits the program: the lookup starts before it.
    for (int c; (c = std::getchar()) != EOF;) {
        std::ungetc(c, stdin);
        read_command();
    }
    eco_files files{index, eco_record_count(index), pgn};
    for (;;) {
        game_entry &e = game_record[half_moves + 1];
        e.index_key = index_key;
        e.check_key = check_key;
        print_eco_lines(files, opponent_side, half_moves + 1);
        if (half_moves == 0) break;
        retract_move();
    }
}

}  // namespace quillo_fuzz
