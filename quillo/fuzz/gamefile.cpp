// Fuzz target of the game-file loaders: any text loaded as a saved game, the loaded game played
// on by a shallow search and every half-move of its record taken back; then the same text loaded
// as a diagram and played from.
#include <cstddef>
#include <cstdint>

#include "engine.h"
#include "gamefile.h"

using namespace quillo_fuzz;

namespace {

// The computer's reply to the position loaded, with the board's tables checked around it.
void play_from_loaded() {
    check_board();
    max_search_depth = FUZZ_SEARCH_DEPTH;
    choose_computer_move(computer_side, 1);
    check_board();
}

void load_and_play(const std::string &path) {
    fresh_game();
    restore_game_named(path);
    play_from_loaded();
    while (half_moves > 0) retract_move();
    check_board();
    fresh_game();
    load_diagram_named(path);
    play_from_loaded();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string path = work_file("game", data, size);
    run_catching_exit([&path] { load_and_play(path); });
    empty_work_dir();
    return 0;
}
