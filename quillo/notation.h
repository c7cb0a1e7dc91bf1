// Move notation: the five spellings of a move built from the language file's letters, the
// checker that plays a user's word when it names exactly one legal move, and the reader of a
// stored coordinate spelling.
#pragma once

#include <cstdint>

namespace quillo {

// The five texts of the last spell_move: A coordinates, B..E shorter and longer forms.
enum { SPELL_A, SPELL_B, SPELL_C, SPELL_D, SPELL_E };
extern char spelled_move[5][8];

// Fill the five spellings; from == to empties them all.
void spell_move(int from, int to, int flags);

// Mode 0: play the user's move (with clock and record bookkeeping); mode 1: play it without
// bookkeeping (pondering); mode 2: take back the mode-1 move. Returns 1 when accepted.
int check_user_move(const char* text, int mode, uint16_t* out_packed);

// A stored coordinate spelling (or castling word) back to a packed move.
uint16_t coord_to_move(const char* text, int side);

}  // namespace quillo
