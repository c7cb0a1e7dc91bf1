// Test helper: sets up a position given in the usual board-notation record (pieces, side to
// move, castling rights, en-passant square), for the move-generation tests and the perft benchmark.
#pragma once

#include <cctype>
#include <string>

#include "board.h"
#include "makemove.h"

namespace quillo {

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

}  // namespace quillo
