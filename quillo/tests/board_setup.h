// Test helpers: the engine's tables, the notation letters of the language file, the start
// position with the user to move, a position given in the usual board-notation record (pieces,
// side to move, castling rights, en-passant square), and the leaf count of the legal-move tree,
// for the move-generation, notation, clock, take-back and record tests and the perft benchmark.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "board.h"
#include "display.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"

namespace quillo {

// Move tables and position keys of the full build (keys from seed 1), the board display off.
inline void init_engine_tables()
{
    variant = VARIANT_POST;
    board_display_off = 1;
    init_square_distances();
    build_move_tables();
    init_zobrist_keys(1);
}

// init_engine_tables, once per test program.
inline void setup_once()
{
    static bool done = (init_engine_tables(), true);
    (void)done;
}

inline void set_message(int n, const char* text)
{
    msg_table[n] = text;
    msg_present[n] = true;
}

// The English piece letters, file and rank characters and castling spellings.
inline void set_notation_letters()
{
    set_message(1, "*pnbrqk");
    set_message(2, "*PNBRQK");
    set_message(3, "abcdefgh");
    set_message(4, "12345678");
    set_message(5, "o-o");
    set_message(6, "o-o-o");
    set_message(7, "O-O");
    set_message(8, "O-O-O");
}

// The start position with the user on white, `played` half-moves in the record and the last
// irreversible one at `irreversible`.
inline void start_with_user_on_white(int played, int irreversible)
{
    init_engine_tables();
    setup_start_position();
    recount_position();
    half_moves = played;
    irreversible_index = irreversible;
    clear_repeat_counts();
    game_flags.castled[WHITE] = game_flags.castled[BLACK] = 0;
    opponent_side = WHITE;
    computer_side = BLACK;
    tree_start[0] = tree_start[1] = 0;
}

// Sets up a position from the usual board-notation record. Castling rights become square_moves
// of 0 on the king and rook squares; everything else on the board gets 0 as well.
inline int load_position(const std::string& fen)
{
    clear_board();
    for (auto& m : game_flags.square_moves)
        m = 0;
    std::size_t i = 0;
    int rank = 7, file = 0;
    for (; i < fen.size() && fen[i] != ' '; i++) {
        char c = fen[i];
        if (c == '/') {
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            static const std::string kinds = ".pnbrqk";
            int kind = static_cast<int>(kinds.find(static_cast<char>(std::tolower(c))));
            int s = rank * 8 + file++;
            square_piece[s] = kind;
            square_colour[s] = std::isupper(static_cast<unsigned char>(c)) ? WHITE : BLACK;
        }
    }
    int side = fen[i + 1] == 'w' ? WHITE : BLACK;
    std::string castling = fen.substr(i + 3, fen.find(' ', i + 3) - (i + 3));
    // Squares whose castling right is absent count as moved.
    struct right { char letter; int king, rook; };
    for (right r : {right{'K', 4, 7}, right{'Q', 4, 0}, right{'k', 60, 63}, right{'q', 60, 56}})
        if (castling.find(r.letter) == std::string::npos)
            game_flags.square_moves[r.rook] = 1;
    if (castling.find_first_of("KQ") == std::string::npos)
        game_flags.square_moves[4] = 1;
    if (castling.find_first_of("kq") == std::string::npos)
        game_flags.square_moves[60] = 1;
    game_flags.castled[WHITE] = game_flags.castled[BLACK] = 0;
    half_moves = 0;
    irreversible_index = 1;
    clear_repeat_counts();
    recount_position();
    std::size_t ep_at = fen.find(' ', i + 3) + 1;
    if (fen[ep_at] != '-')
        en_passant_square = (fen[ep_at] - 'a') + 8 * (fen[ep_at + 1] - '1');
    tree_start[0] = 0;
    return side;
}

enum class perft_step { before_make, after_make, after_unmake };

// Leaves of the legal-move tree of `side` to `depth`, its moves generated at `ply`.
// `hook(move, step)` runs before each move is made, after it is made and after it is unmade.
template <class Hook>
long perft_leaves(int side, int ply, int depth, Hook&& hook)
{
    gen_legal_moves(side, ply);
    if (depth == 1)
        return tree_start[ply] - tree_start[ply - 1];
    long total = 0;
    for (int i = tree_start[ply - 1]; i < tree_start[ply]; i++) {
        tree_move m = tree[i];
        hook(m, perft_step::before_make);
        int ck, cc, fs, ts;
        push_move(side, m, ck, cc, fs, ts);
        hook(m, perft_step::after_make);
        total += perft_leaves(1 - side, ply + 1, depth - 1, hook);
        pop_move(side, m, ck, cc, fs, ts);
        hook(m, perft_step::after_unmake);
    }
    return total;
}

inline long perft_leaves(int side, int ply, int depth)
{
    return perft_leaves(side, ply, depth, [](const tree_move&, perft_step) {});
}

// The notation letters and the words the clock and level parsers look for, in English.
inline void english_letters()
{
    set_notation_letters();
    set_message(61, "");
    set_message(169, "level");
    set_message(217, "clock");
}

// The legal moves of `side`, generated at ply 1.
inline std::vector<tree_move> legal_moves(int side)
{
    tree_start[0] = 0;
    gen_legal_moves(side, 1);
    return std::vector<tree_move>(tree + tree_start[0], tree + tree_start[1]);
}

// The clock reading checks standard input for pending bytes: give it an empty file. False when
// that fails.
inline bool give_stdin_an_empty_file()
{
    std::FILE* in = std::tmpfile();
    return in != nullptr && dup2(fileno(in), 0) != -1;
}

}  // namespace quillo
