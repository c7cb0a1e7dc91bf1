// Making and unmaking moves, recounting the position from the board, repetition counting, the
// random generator and the construction of the position keys (fixed by seed 1, because the
// book and the position file store keys).
#pragma once

#include <cstdint>

#include "board.h"

namespace quillo {

// Make `move` for `side` and append its game_entry. The four outputs let pop_move restore it.
void push_move(int side, const tree_move& move, int& captured_kind, int& captured_colour,
               int& from_score, int& to_score);
// Undo the last push_move, given the same move and the four values it returned.
void pop_move(int side, const tree_move& move, int captured_kind, int captured_colour,
              int from_score, int to_score);

// Mode 0: 1 when castling from king square k to t is allowed, else 0; mode 1 makes it, mode 2
// unmakes it (returns 1).
int apply_castling(int side, int king_square, int king_target, int mode);
// Mode 1 removes, mode 2 restores the pawn of `captured_side` taken en passant; both recount.
void apply_en_passant(int captured_side, int from, int to, int mode);
// Mode 1 removes the square's entry; any other mode inserts one of `kind`.
void adjust_piece_list(int side, int square, int mode, int kind);
// Rebuild piece lists, material, pawn counts and keys from the board; en passant becomes -1.
void recount_position();
// Earlier positions since the irreversible index equal to the current one, same side to move.
int count_repeats();
// Bring the best-scored entry of first+1..last to `first`; 1 when something moved.
int bubble_best_move(int first, int last);
// The move loop's bubble_best_move: the same pick and the same swap, read from the packed
// score lanes. The lanes of first+1..last must be those the generator wrote, changed since only
// by earlier picks over the range (which keep them).
int pick_best_move(int first, int last);
// The two halves of pick_best_move, so that the move after the next can be known early: the
// entry the pick brings to `first` (first itself when nothing moves), and the swap that brings it
// (1 when something moved).
int next_best_entry(int first, int last);
int bring_to_first(int first, int chosen);

void lcg_seed(uint32_t value);
uint32_t lcg_next();  // 16-bit value
// Count 0 clears the 4000-entry list of words drawn so far.
uint32_t fresh_random_word(int count);
void init_zobrist_keys(uint32_t seed);
void clear_repeat_counts();

}  // namespace quillo

namespace quillo {
// Take back the last half-move of the game record (the take-back commands).
void retract_move();
}  // namespace quillo
