// The board editor (words that place pieces, clear the board, switch colour and set castling
// marks) and the board input command (eight lines of a board picture). Both accept a position
// only with exactly one king per side, so the piece lists and the king tests stay sound.
#include "editor.h"

#include <cstdio>
#include <string>

#include "board.h"
#include "commands.h"
#include "display.h"
#include "lang.h"
#include "makemove.h"
#include "startup.h"

namespace quillo {

namespace {

// Reads one blank-separated word of at most 79 characters (the rest of a longer word is dropped).
// End of input is the quit command.
std::string read_word()
{
    std::fflush(stdout);
    if (termination_pending())
        finish_and_quit();
    int c;
    do {
        c = std::getchar();
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    if (c == EOF)
        finish_and_quit();
    std::string word;
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        if (word.size() < LINE_BUFFER - 1)
            word += static_cast<char>(c);
        c = std::getchar();
    }
    return word;
}

char first_letter(int n)
{
    const std::string& text = msg(n);
    return text.empty() ? '\0' : text[0];
}

// Kind whose letter in either piece-letter message is c (0 when none).
int kind_of_letter(char c)
{
    for (int n : {MSG_PIECE_LETTERS, MSG_PIECE_LETTERS_UPPER}) {
        const std::string& letters = msg(n);
        for (int k = PAWN; k <= KING && k < static_cast<int>(letters.size()); k++)
            if (letters[k] == c)
                return k;
    }
    return NO_PIECE;
}

void finish_setup()
{
    half_moves = 0;
    irreversible_index = 1;
    clear_repeat_counts();
    iteration_depth = 0;
    recount_position();
    blank_screen();
    draw_board(-1, -1, 1, 0);
}

}  // namespace

void board_editor()
{
    game_flags.use_book = 1;
    book_miss_allowance = 8;
    blank_screen();
    draw_board(-1, -1, 1, 0);
    print_msg(MSG_EDIT_HELP_LEAVE);
    print_msg(MSG_EDIT_HELP_CLEAR);
    print_msg(MSG_EDIT_HELP_COLOUR);
    print_msg(MSG_EDIT_HELP_PLACE);
    int colour = WHITE;
    for (;;) {
        std::string word = read_word();
        char c = word[0];
        if (c == first_letter(MSG_EDIT_HELP_LEAVE)) {
            if (one_king_each())
                break;
            std::fputs(KING_COUNT_TEXT, stdout);
            continue;
        }
        if (c == first_letter(MSG_EDIT_HELP_CLEAR)) {
            clear_board();
            for (auto& moves : game_flags.square_moves)
                moves = 0;
        } else if (c == first_letter(MSG_EDIT_HELP_COLOUR)) {
            colour = 1 - colour;
        } else if (word == msg(MSG_CASTLE_QUEEN_SIDE) ||
                   (c == first_letter(MSG_CASTLE_QUEEN_SIDE) && c != first_letter(MSG_CASTLE_KING_SIDE))) {
            // The two castling words may share their first letter: the whole word decides then.
            int s = colour == WHITE ? 0 : 56;
            game_flags.square_moves[s] = game_flags.square_moves[s] ? 0 : 1;
        } else if (c == first_letter(MSG_CASTLE_KING_SIDE)) {
            int s = colour == WHITE ? 7 : 63;
            game_flags.square_moves[s] = game_flags.square_moves[s] ? 0 : 1;
        } else if (word.size() >= 3 && word[1] >= 'a' && word[1] <= 'h' && word[2] >= '1' && word[2] <= '8') {
            int s = (word[1] - 'a') + 8 * (word[2] - '1');
            int kind = kind_of_letter(c);
            square_piece[s] = kind;
            square_colour[s] = kind == NO_PIECE ? NEUTRAL : colour;
        }
    }
    finish_setup();
}

void read_board_diagram()
{
    start_new_game();
    char line[LINE_BUFFER];
    read_input_line(line, sizeof line);
    for (int rank = 7; rank >= 0; rank--) {
        read_input_line(line, sizeof line);
        bool ended = false;
        for (int file = 0; file < 8; file++) {
            int s = rank * 8 + file;
            char c = ended ? '\0' : line[file];
            if (c == '\0')
                ended = true;
            int kind = NO_PIECE, colour = NEUTRAL;
            const std::string& black = msg(MSG_PIECE_LETTERS_UPPER);
            const std::string& white = msg(MSG_PIECE_LETTERS);
            for (int k = PAWN; k <= KING && kind == NO_PIECE; k++) {
                if (k < static_cast<int>(black.size()) && black[k] == c) {
                    kind = k;
                    colour = BLACK;
                } else if (k < static_cast<int>(white.size()) && white[k] == c) {
                    kind = k;
                    colour = WHITE;
                }
            }
            square_piece[s] = kind;
            square_colour[s] = colour;
            game_flags.square_moves[s] = kind == start_pieces[s] ? 0 : 10;
        }
    }
    if (!one_king_each()) {
        std::fputs(KING_COUNT_TEXT, stdout);
        setup_start_position();
        finish_setup();
        return;
    }
    finish_setup();
    print_msg(MSG_BOARD_READ);
}

}  // namespace quillo
