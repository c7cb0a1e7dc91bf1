// Fuzz target of the opening classification's index reader: the input is the index, looked up
// with the build's PGN text at every position of a short opening.
#include <cstddef>
#include <cstdint>

#include "eco_lookup.h"

using namespace quillo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static std::FILE *pgn = open_build_data("eco.pgn");
    std::FILE *index = input_file(data, size);
    run_catching_exit([index] { look_up_opening(index, pgn); });
    std::fclose(index);
    return 0;
}
