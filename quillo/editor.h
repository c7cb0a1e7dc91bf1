// The board editor and the board input command: two ways to set up a position by hand.
#pragma once

namespace quillo {

void board_editor();
void read_board_diagram();

}  // namespace quillo
