// The board display and the small output steps of the text interface. The plain build draws the
// board only on the redraw command and prints no prompt and no screen-clearing line.
#include "display.h"

#include <cstdio>

#include "board.h"
#include "clock.h"
#include "lang.h"

namespace quillo {

// While nonzero, draw_board returns without printing, even for a draw value of 1.
int board_display_off;
int echo_counter;

namespace {
int second_counter;
// Static storage because stdout goes on using this array after init_interface returns; a local
// array would dangle.
char plain_output_buffer[1024];
}  // namespace

void print_board_squares(bool reversed)
{
    for (int row = 0; row < 8; row++) {
        // Squares count from a1 = 0, so the first one printed is 7 * 8 + 0 = 56 (a8), or 0 * 8 + 7
        // = 7 (h1) when reversed.
        int rank = reversed ? row : 7 - row;
        for (int col = 0; col < 8; col++) {
            int file = reversed ? 7 - col : col;
            int s = rank * 8 + file;
            if (square_colour[s] == NEUTRAL) {
                std::fputs(" -", stdout);
            } else {
                const std::string& letters =
                    msg(square_colour[s] == BLACK ? MSG_PIECE_LETTERS_UPPER : MSG_PIECE_LETTERS);
                int kind = square_piece[s];
                // A letter message too short for this kind yields '?' instead of a read past its
                // end.
                char c = kind < static_cast<int>(letters.size()) ? letters[kind] : '?';
                std::printf(" %c", c);
            }
        }
        std::fputs("\n", stdout);
    }
}

void draw_board(int, int, int draw, int)
{
    if (draw != 1 || board_display_off)
        return;
    std::fputs("\n", stdout);
    // Clocks count hundredths of a second: 12345 gives 2 minutes and 345 / 100 = 3 seconds, the
    // remainder dropped.
    print_msg(MSG_CLOCKS,
              {static_cast<long>(side_clock[WHITE] / 6000), static_cast<long>(side_clock[WHITE] % 6000 / 100),
               static_cast<long>(side_clock[BLACK] / 6000), static_cast<long>(side_clock[BLACK] % 6000 / 100)});
    std::fputs("\n", stdout);
    print_board_squares(game_flags.board_reversed);
    std::fputs("\n", stdout);
}

void blank_screen()
{
    if (!plain_build())
        std::fputs("\n", stdout);
}

void emit_prompt()
{
    if (!plain_build())
        print_msg(MSG_YOUR_MOVE);
}

void print_message_line(const char* text)
{
    std::printf("%s\n", text);
}

void init_interface()
{
    echo_counter = 0;
    second_counter = 0;
    board_display_off = plain_build() ? 1 : 0;
    if (plain_build()) {
        // Must precede the first output on stdout, hence before the title. Line buffering passes
        // each finished line on even into a pipe.
        std::setvbuf(stdout, plain_output_buffer, _IOLBF, sizeof plain_output_buffer);
        print_msg(MSG_TITLE);
    }
}

}  // namespace quillo
