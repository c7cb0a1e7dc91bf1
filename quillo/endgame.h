// The endgame scorers used when one side has only its king: mating material is driven to the
// edge (or the bishop's corner), a lone pawn is judged win or draw by a rule table, several
// pawns by a race estimate.
#pragma once

namespace quillo {

// True for the bare-king case: one side has only its king and the other side does not have
// both pawns and pieces.
bool is_bare_king_case();

// Score for `to_move` of a bare-king position (0 for two bare kings).
int score_bare_king_ending(int to_move);
int score_bishop_knight_mate(int strong, int strong_king, int bare_king);
int score_single_pawn_ending(int to_move, int strong, int strong_king, int bare_king, int pawn);

// Single-pawn verdicts in normalized coordinates (1-based, pawn on files 1-4 moving up):
// 1 win, 0 draw. The first is with the pawn's side to move, the second with the bare side.
int single_pawn_verdict(int P, int R, int Kf, int Kr, int kf, int kr);
int single_pawn_verdict_other(int P, int R, int Kf, int Kr, int kf, int kr);

}  // namespace quillo
