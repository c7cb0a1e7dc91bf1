// Board display and the small output helpers of the text interface.
#pragma once

namespace quillo {

// Prints the board (with the clock line) when draw is 1 and the display-off mark is clear.
void draw_board(int from, int to, int draw, int flags);
extern int board_display_off;
// The eight ranks as " -" and " %c" (rank 8 first, or rank 1 first and files h to a when reversed).
void print_board_squares(bool reversed);  // 1 in the plain build: only the redraw command draws

void blank_screen();
void emit_prompt();
void print_message_line(const char* text);
void init_interface();
extern int echo_counter;

}  // namespace quillo
