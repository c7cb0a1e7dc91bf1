// The computer's move: time budget, iterative deepening over an alpha-beta search with
// aspiration windows, transposition cut-offs, null move, extensions, futility pruning and a
// capture-only horizon, then playing the move, detecting mates and draws and recording it.
// The same driver ponders on the hint move while the user thinks.
#pragma once

#include <cstdint>

#include "board.h"

namespace quillo {

constexpr int VARIATION_SIZE = 40;
// The ordering score of a root move the opening book excluded: the search skips it.
constexpr int16_t BOOK_EXCLUDED_SCORE = -32000;

// Mode 1 plays a move for `side`; mode 2 ponders (searches, makes no move).
void choose_computer_move(int side, int mode);

// One node. `variation` receives the principal variation from this ply (0-terminated);
// `repetitions` the repetition count found at the node.
int alpha_beta_node(int side, int ply, int depth, int ext, int alpha, int beta,
                    uint16_t* variation, int& repetitions, int quiescence, int null_move);

// Search settings and state shown or set by the text interface.
extern int16_t contempt;
extern int16_t WAwindow, BAwindow, WBwindow, BBwindow;
extern int root_score, previous_score;
extern int root_stage;
extern int extension_limit;
extern int64_t extra_unit;
extern int extra_count;
extern int pondering;
extern int draw_reason;  // message number of the last draw reason, 0 when none
extern long fail_low_count, fail_high_count;
extern uint16_t root_variation[VARIATION_SIZE];
extern int search_score;  // score of the last search, for the announcement
extern int search_side;   // the side the last search played for
extern uint16_t root_move_flags;  // flags of the move played (draw and mate marks)

// The draw score: the negated contempt.
inline int draw_score() { return -contempt; }

}  // namespace quillo
