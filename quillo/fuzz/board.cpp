// Fuzz target of the board input: the first byte of an input chooses the board editor (odd) or
// the board diagram reader (even), the rest is what the user types to it. The position set up is
// then searched, shallowly, as the computer's next move would search it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "editor.h"
#include "engine.h"

using namespace quillo_fuzz;

namespace {

void set_up_and_search(bool editor) {
    fresh_game();
    if (editor)
        board_editor();
    else
        read_board_diagram();
    check_board();
    max_search_depth = FUZZ_SEARCH_DEPTH;
    choose_computer_move(computer_side, 1);
    check_board();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    bool editor = data[0] & 1;
    input_on_stdin(data + 1, size - 1);
    run_catching_exit([editor] { set_up_and_search(editor); });
    return 0;
}
