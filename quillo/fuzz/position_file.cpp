// Fuzz target of the position file reader: any bytes as the persistent position file, which the
// searches of a short game probe, and fill, down to the shallowest depth; the board is checked
// after every move, and the file's statistics are read at the end.
#include <cstddef>
#include <cstdint>

#include "engine.h"
#include "ttable.h"

using namespace quillo_fuzz;

namespace {

// Half-moves the computer plays for both sides from the start position.
constexpr int HALF_MOVES_PLAYED = 4;

void play_with_the_file() {
    fresh_game();
    options.min_draft = 0;
    open_position_file();
    for (int i = 0; i < HALF_MOVES_PLAYED && !game_flags.game_over; i++) {
        choose_computer_move(i % 2 == 0 ? WHITE : BLACK, 1);
        check_board();
    }
    check_hash_file();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    position_file_path = work_file("hash", data, size);
    run_catching_exit([] { play_with_the_file(); });
    close_position_file();
    empty_work_dir();
    return 0;
}
