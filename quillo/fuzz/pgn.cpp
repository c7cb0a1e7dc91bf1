// Fuzz target of the PGN reader: the input is the classification's PGN text, split into its
// entries and each replayed as the index maker does; then the build's index is looked up in it
// at every position of a short opening, so that its entries are printed from the input.
#include <cstddef>
#include <cstdint>

#include "eco_lookup.h"

using namespace quillo_fuzz;

namespace {

void replay_entries(std::FILE *pgn) {
    for (const pgn_entry &e : read_pgn_entries(pgn)) {
        int side;
        replay_pgn_entry(e, side);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static std::FILE *index = open_build_data("quillo.eco");
    std::FILE *pgn = input_file(data, size);
    run_catching_exit([pgn] { replay_entries(pgn); });
    run_catching_exit([pgn] { look_up_opening(index, pgn); });
    std::fclose(pgn);
    return 0;
}
