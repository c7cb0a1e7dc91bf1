// Fuzz target of the game-file loaders: any text loaded as a saved game and every loaded
// half-move taken back, then the same text loaded as a diagram.
#include <cstdint>

#include "file_readers.h"
#include "gamefile.h"
#include "makemove.h"

using namespace quillo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz_setup_once();
    std::string path = fuzz_file("game", data, size);
    restore_game_named(path);
    while (half_moves > 0)
        retract_move();
    load_diagram_named(path);
    return 0;
}
