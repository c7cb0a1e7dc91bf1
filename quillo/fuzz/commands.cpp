// Fuzz target of the command reader and the user-move parser: each input is what a user types
// to quillo, read line by line through the play loop, the computer answering each move with a
// shallow search. The end of the input ends the game as it ends the program. Games saved and
// loaded by name stay in the work folder and go with the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commands.h"
#include "engine.h"

using namespace quillo_fuzz;

namespace {

// A game of many moves by the computer (the both-sides command) is cut off after this many.
constexpr int COMPUTER_MOVE_BUDGET = 24;

// The search never goes deeper than the fuzz depth, whatever depth was typed.
void cap_search_depth() { max_search_depth = std::clamp(max_search_depth, 1, FUZZ_SEARCH_DEPTH); }

// The program's play loop, the clock's bookkeeping left out.
void play() {
    int budget = COMPUTER_MOVE_BUDGET;
    while (!game_flags.quit_requested) {
        if (game_flags.both_sides && !game_flags.game_over) {
            if (--budget < 0) return;
            choose_computer_move(opponent_side, 1);
        } else {
            read_command();
        }
        cap_search_depth();
        if (game_flags.quit_requested) break;
        if (game_flags.game_over || game_flags.force_mode) continue;
        if (--budget < 0) return;
        choose_computer_move(computer_side, 1);
        cap_search_depth();
        check_board();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // A file name with a folder in it could save over any file of the machine or read a device
    // that never ends: such inputs are not played.
    if (std::memchr(data, '/', size)) return 0;
    input_on_stdin(data, size);
    run_catching_exit([] {
        fresh_game();
        play();
    });
    empty_work_dir();
    return 0;
}
