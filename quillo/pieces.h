// The piece scorers of the full evaluation: one per piece kind, each giving the positional value
// of one piece on one square for its own side from the attack sets, the stage weights and the
// square tables, and counting the pieces that hang.
#pragma once

#include "attacks.h"

namespace quillo {

// Each takes the piece's square and the side to move of the evaluated position. They read the
// attack sets, the occupied squares and the pieces by kind of the last fill (fill_attack_sets or
// fill_attack_maps), which must be those of the position.
int score_pawn_sq(int square, int to_move);
int score_knight_sq(int square, int to_move);
int score_bishop_sq(int square, int to_move);
int score_rook_sq(int square, int to_move);
int score_queen_sq(int square, int to_move);
int score_king_sq(int square, int to_move);

// The pawn scorer for a run of pawns of one fill: prepare_pawn_terms looks up the pawn
// structure's terms once, and score_prepared_pawn_sq (the same value as score_pawn_sq) then
// reads them without asking again. Valid until the next fill.
void prepare_pawn_terms();
int score_prepared_pawn_sq(int square, int to_move);
// To be called whenever the pawn square tables (pawn_square_value) are rebuilt: the values kept
// for the pawn structures met are then worked out again.
void pawn_square_values_changed();

// Every piece of `colour` scored (its squares by kind, as attack_pieces holds them) with `to_move`
// to move, each result stored in square_score (clamped to its 16 bits); returns their sum. The
// same values as the scorers above; the pawn terms must be prepared.
int score_colour_pieces(int colour, const square_set* by_kind, int to_move);

using piece_scorer = int (*)(int square, int to_move);
extern const piece_scorer piece_scorers[7];  // by kind; entry 0 unused

// Sum of king-zone values, pins and discovered attacks along the rays of the slider on
// `square`; `mobility` receives the empty squares reached. Reads the attack sets and the
// occupied squares they were made from (attack_occupied), as every scorer does.
int scan_slider_lines(int square, int& mobility);
// King-safety terms for the king on `square`.
int scan_king_zone(int square);
// True when the piece on `square` has no safe square to go to.
bool piece_is_boxed_in(int square);

}  // namespace quillo
