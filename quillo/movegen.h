// Move tables and move generation: the ray tables that drive every generator, the distance and
// ordering tables, and the three generators (all pseudo-legal moves with ordering scores,
// captures and promotions for the horizon search, legal moves only) plus the attack test.
#pragma once

#include <cstdint>

#include "board.h"

namespace quillo {

extern uint8_t next_square_table[8][64][64];
extern uint8_t next_direction_table[8][64][64];
extern const int move_type[2][8];
extern int taxi_distance[64][64];
extern int king_distance[64][64];
extern int16_t move_bonus[64 * 256];
extern int32_t history_table[128 * 256];  // white: from*256+to, black: (from+64)*256+to

// The ordering base of every move of each side as the generators read it: move_order[side][from]
// [to] is the 16-bit sum of move_bonus[from * 256 + to] and the side's history_table entry, and
// while a generation runs the generating side's bases also carry its temporary bonuses (which
// move_bonus then does not). One 128-byte row a piece instead of a row of each of the two sparse
// tables. set_history keeps it; whoever else writes either table calls rebuild_move_order before
// the next generation (clear_ply_moves does, at every new search).
extern int16_t move_order[2][64][64];
void rebuild_move_order();

inline int history_index(int side, int from, int to)
{
    return (side == WHITE ? from : from + 64) * 256 + to;
}

// Sets the history entry of `side`'s move from-to (squares 0..63), and its ordering base with it:
// the base moves by the difference, which must fit in 32 bits (the search's entries lie in
// 0 .. 2^30 + 4095), and wraps to 16 bits as the sum itself does.
inline void set_history(int side, int from, int to, int32_t value)
{
    int32_t& h = history_table[history_index(side, from, to)];
    move_order[side][from][to] = static_cast<int16_t>(move_order[side][from][to] + (value - h));
    h = value;
}

// Ordering hints the search sets before a generation (packed moves, 0 = none).
extern uint16_t ordering_best_move;          // transposition-table or previous-iteration best
extern long moves_generated;                 // statistics: gen_capture_moves adds its count

// Fill taxi_distance and king_distance, then move_bonus.
void init_square_distances();
void init_from_to_bonus();
// Fill the two ray tables.
void build_move_tables();

// Append the moves of `side` for `ply` at tree_start[ply - 1], advancing tree_start[ply].
// A full tree stops appending (moves beyond TREE_SIZE are dropped). `in_check`: whether the
// side's king stands attacked, when the caller knows it (saves castling's test of that square).
void gen_all_moves(int side, int ply, int in_check = CHECK_UNKNOWN);
void gen_capture_moves(int side, int ply);
void gen_legal_moves(int side, int ply);

// True when `side` attacks `square`.
bool square_attacked(int square, int side);

// The to-squares on which a move of `side` other than a king move or en passant can end a check
// of its king: the one attacker's square and, for a slider, the squares between; none in a double
// check; all when the king is not attacked. A move of such a piece to any other square leaves the
// king attacked.
uint64_t check_evasion_squares(int side);

// True when the king of `side` on `from`, moved (not castling) to `to`, would be attacked there.
bool king_move_attacked(int side, int from, int to);

// Append one scored move (a pawn reaching the last rank expands into its promotions).
void add_tree_move(int ply, int from, int to, int flags, int side);

}  // namespace quillo
