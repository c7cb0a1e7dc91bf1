// Making and unmaking moves, recounting the position from the board, repetition counting, the
// random generator and the construction of the position keys (fixed by seed 1, because the
// book and the position file store keys).
#pragma once

#include <cstdint>

#include "board.h"

namespace quillo {

// Make `move` for `side` and append its game_entry. The four outputs let pop_move restore it.
inline void push_move(int side, const tree_move& move, int& captured_kind, int& captured_colour,
                      int& from_score, int& to_score);
// Undo the last push_move, given the same move and the four values it returned.
inline void pop_move(int side, const tree_move& move, int captured_kind, int captured_colour,
                     int from_score, int to_score);
// The bodies of push_move and pop_move, made in the caller always.
[[gnu::always_inline]] inline void push_move_here(int side, const tree_move& move, int& captured_kind,
                                                  int& captured_colour, int& from_score, int& to_score);
[[gnu::always_inline]] inline void pop_move_here(int side, const tree_move& move, int captured_kind,
                                                 int captured_colour, int from_score, int to_score);
// push_move and pop_move as a call each, never inlined: the search's move loop makes its moves
// through these, so that its code does not change with the compiler's inlining choices, which
// moved with edits in other files.
void push_move_call(int side, const tree_move& move, int& captured_kind, int& captured_colour,
                    int& from_score, int& to_score);
void pop_move_call(int side, const tree_move& move, int captured_kind, int captured_colour,
                   int from_score, int to_score);
// push_move and pop_move for every move, castling, en passant and promotions included; the two
// above take this way only for those and for a taken king, and keep the plain move and the plain
// capture short enough to be made inside the search's loop.
void push_any_move(int side, const tree_move& move, int& captured_kind, int& captured_colour,
                   int& from_score, int& to_score);
void pop_any_move(int side, const tree_move& move, int captured_kind, int captured_colour,
                  int from_score, int to_score);

// Mode 0: 1 when castling from king square k to t is allowed, else 0; mode 1 makes it, mode 2
// unmakes it (returns 1). `king_attacked` (mode 0) is whether the king stands attacked, when the
// caller knows it (CHECK_UNKNOWN: tested here).
inline int apply_castling(int side, int king_square, int king_target, int mode, int king_attacked = CHECK_UNKNOWN);
// The two halves of apply_castling: the pieces moved both ways (modes 1 and 2), and the attack
// tests of mode 0 (1 when none of the king's square, its target and the rook's target is
// attacked by the other side; the king's square is taken as safe when `king_known_safe`).
int move_castling_pieces(int side, int king_square, int king_target, int mode);
int castling_squares_safe(int side, int king_square, int king_target, int rook_target, bool king_known_safe);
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

// The moves that move one piece and at most take one (no castling, en passant or promotion) are
// made here, in the caller. They do what push_any_move and pop_any_move do for such a move, in
// the same order where the order shows (piece-list entries, the pawn-count test).
namespace move_making {

constexpr uint16_t MF_MOVES_TWO_OR_CHANGES = MF_CASTLE | MF_EN_PASSANT | MF_PROMOTE;
constexpr int PAWN_DOUBLE_STEP = 16;
constexpr int DOUBLED_PAWN_DELTA = 15;  // the delta's step for a pawn capture's file change

// The delta's change by a pawn of `side` that took from file ff to file tf, with the pawn counts
// already moved: a capture that doubles the pawn loses, one that undoubles gains, one that keeps
// the counts balanced loses when it reaches an edge file or the new file's neighbour away from ff
// holds no pawn of the side.
// `to_count` and `from_count` are the side's pawns on the two files after the capture.
inline int pawn_file_change_delta(int side, int ff, int tf, int to_count, int from_count)
{
    if (from_count + 1 < to_count)
        return -DOUBLED_PAWN_DELTA;
    if (to_count < from_count + 1)
        return DOUBLED_PAWN_DELTA;
    if (tf == 0 || tf == 7 || pawn_count[side][2 * tf - ff] == 0)
        return -DOUBLED_PAWN_DELTA;
    return 0;
}
inline int pawn_capture_delta(int side, int ff, int tf)
{
    return pawn_file_change_delta(side, ff, tf, pawn_count[side][tf], pawn_count[side][ff]);
}

// What push_move will do of a plain move or capture, worked out before it is made: the keys of
// the position after it, the score delta it leaves, what it takes, and whether it is
// irreversible (a capture or a pawn move: the repetition walk starts after it).
struct plain_move_effects {
    uint32_t index_key, check_key;
    int delta;
    int victim;  // NO_PIECE when nothing is taken
    bool irreversible;
};

// The two halves of foresee_plain_move: what the move takes and the delta it leaves (the keys
// left 0), and the keys.
inline plain_move_effects foresee_plain_capture(int side, const tree_move& move)
{
    const int f = move.from, t = move.to;
    const int kind = square_piece[f];
    plain_move_effects fx{0, 0, 0, NO_PIECE, (move.flags & MF_CAPTURE) || kind == PAWN};
    if (square_colour[t] != NEUTRAL) {
        fx.victim = square_piece[t];
        fx.delta = square_score[t];
        if (kind == PAWN) {
            const int ff = file_of(f), tf = file_of(t);
            fx.delta += pawn_file_change_delta(side, ff, tf, pawn_count[side][tf] + 1, pawn_count[side][ff] - 1);
        }
    }
    return fx;
}

inline void foresee_plain_keys(int side, const tree_move& move, plain_move_effects& fx)
{
    const int f = move.from, t = move.to;
    const int kind = square_piece[f];
    const zobrist_pair& from_words = zobrist_keys[side][kind][f];
    const zobrist_pair& to_words = zobrist_keys[side][kind][t];
    fx.index_key = index_key ^ from_words.index_key ^ to_words.index_key;
    fx.check_key = check_key ^ from_words.check_key ^ to_words.check_key;
    if (fx.victim != NO_PIECE) {
        const zobrist_pair& victim_words = zobrist_keys[square_colour[t]][fx.victim][t];
        fx.index_key ^= victim_words.index_key;
        fx.check_key ^= victim_words.check_key;
    }
}

inline plain_move_effects foresee_plain_move(int side, const tree_move& move)
{
    plain_move_effects fx = foresee_plain_capture(side, move);
    foresee_plain_keys(side, move, fx);
    return fx;
}

// For a plain move or capture of `side` after which no attack on its king can stand but along
// the line through the from-square (any move when the king is not attacked; in a single check, a
// capture of the checker or a block of its line; any king move): whether the king is attacked
// after the move, as square_attacked would answer then.
bool plain_move_exposes_king(int side, const tree_move& move);
// For a plain move or capture of `side` from a position where the side does not attack the other
// king: whether it attacks it after the move, as square_attacked would answer then.
bool plain_move_gives_check(int side, const tree_move& move);

// The record's next entry, for a move from f to t with `flags`: what unmaking needs of the
// position before the move, nothing taken yet, the fields of a played move zero.
inline game_entry& open_entry(int f, int t, uint16_t flags)
{
    game_entry& e = game_record[++half_moves];
    e.move = packed_move(f, t);
    e.score = 0;
    e.depth = 0;
    e.spare = 0;
    e.time = 0;
    e.captured_kind = 0;
    e.captured_colour = NEUTRAL;
    e.flags = flags;
    e.irreversible = static_cast<uint16_t>(irreversible_index);
    e.nodes = 0;
    e.index_key = index_key;
    e.check_key = check_key;
    e.en_passant = static_cast<int16_t>(en_passant_square);
    return e;
}

// The piece of `side` of kind `kind` goes from `from` to the square `to` with `score` as its
// square score, keeping its list entry; what `from` holds next is the caller's to write.
inline void carry_piece(int side, int kind, int from, int to, int score)
{
    square_piece[to] = kind;
    square_colour[to] = side;
    square_score[to] = static_cast<int16_t>(score);
    const int i = game_flags.piece_index[from];
    side_pieces[side].square[i] = to;
    game_flags.piece_index[to] = i;
}

// The last step of unmaking: a reversible move gives back its repetition count, and what the
// entry holds of the position before the move comes back (the keys too: restored, not undone
// piece by piece); the entry is dropped.
inline void leave_entry(int side, const game_entry& e, bool reversible)
{
    if (reversible)
        repeat_counts[side][e.index_key & 0xff]--;
    index_key = e.index_key;
    check_key = e.check_key;
    irreversible_index = e.irreversible;
    en_passant_square = e.en_passant;
    half_moves--;
}

}  // namespace move_making

// The generator asks mode 0 for both wings at every node where the king stands on its square:
// the tests on the board come first, here, so that a wing without its right or with a piece
// between costs no call. The pieces and the empty squares are read from the square sets, which
// hold exactly what the board arrays hold.
inline int apply_castling(int side, int k, int t, int mode, int king_attacked)
{
    if (mode != 0)
        return move_castling_pieces(side, k, t, mode);
    if (king_attacked > 0)
        return 0;
    const bool king_side = k < t;
    const int rook_from = king_side ? k + 3 : k - 4;
    const int rook_to = king_side ? t - 1 : t + 1;
    if (k != (side == WHITE ? 4 : 60))
        return 0;
    const uint64_t k_bit = uint64_t{1} << k, rook_bit = uint64_t{1} << rook_from;
    if (!(kind_squares[side][KING] & k_bit) || !(kind_squares[side][ROOK] & rook_bit))
        return 0;
    if (game_flags.square_moves[k] != 0 || game_flags.square_moves[rook_from] != 0)
        return 0;
    const uint64_t between = (uint64_t{1} << t) | (uint64_t{1} << rook_to) | (uint64_t{1} << (t - 1));
    if (occupied_set() & between)
        return 0;
    return castling_squares_safe(side, k, t, rook_to, king_attacked == 0);
}

inline void push_move_here(int side, const tree_move& move, int& captured_kind, int& captured_colour,
                           int& from_score, int& to_score)
{
    using namespace move_making;
    const uint16_t flags = move.flags;
    if (flags & MF_MOVES_TWO_OR_CHANGES) {
        push_any_move(side, move, captured_kind, captured_colour, from_score, to_score);
        return;
    }
    const int f = move.from, t = move.to;
    uint32_t ik = index_key, ck = check_key;
    game_entry& e = open_entry(f, t, flags);
    const int h = half_moves;
    en_passant_square = -1;
    game_flags.last_to_square = t;
    const int fs = square_score[f];
    from_score = fs;
    to_score = square_score[t];

    const int kind = square_piece[f];
    if ((flags & MF_CAPTURE) || kind == PAWN)
        irreversible_index = h;
    else
        repeat_counts[side][ik & 0xff]++;

    int delta = 0;
    const int vside = square_colour[t];
    if (vside != NEUTRAL) {
        const int victim = square_piece[t];
        captured_kind = victim;
        captured_colour = vside;
        e.captured_kind = static_cast<uint16_t>(victim);
        e.captured_colour = static_cast<uint16_t>(vside);
        // The victim's entry takes the list's last one (as adjust_piece_list's removal does).
        piece_list& list = side_pieces[vside];
        const int slot = game_flags.piece_index[t];
        const int last = list.square[list.count];
        list.square[slot] = last;
        game_flags.piece_index[last] = slot;
        list.count--;
        if (victim == PAWN) {
            pawn_count[vside][file_of(t)]--;
            pawn_material[vside] -= 100;
        }
        if (kind == PAWN) {
            const int ff = file_of(f), tf = file_of(t);
            pawn_count[side][ff]--;
            pawn_count[side][tf]++;
            delta = pawn_capture_delta(side, ff, tf);
        }
        material[vside] -= piece_value[victim];
        colour_squares[vside] ^= uint64_t{1} << t;
        kind_squares[vside][victim] ^= uint64_t{1} << t;
        ik ^= zobrist_keys[vside][victim][t].index_key;
        ck ^= zobrist_keys[vside][victim][t].check_key;
        delta += to_score;
        game_flags.square_moves[t] += 2;
    } else {
        captured_kind = 0;
        captured_colour = NEUTRAL;
        game_flags.square_moves[t]++;
    }
    incremental_delta = delta;

    carry_piece(side, kind, f, t, fs);
    colour_squares[side] ^= (uint64_t{1} << f) | (uint64_t{1} << t);
    kind_squares[side][kind] ^= (uint64_t{1} << f) | (uint64_t{1} << t);
    square_piece[f] = NO_PIECE;
    square_colour[f] = NEUTRAL;
    square_score[f] = 0;
    game_flags.square_moves[f]++;
    if (kind == PAWN && (t - f == PAWN_DOUBLE_STEP || f - t == PAWN_DOUBLE_STEP))
        en_passant_square = (f + t) / 2;
    index_key = ik ^ zobrist_keys[side][kind][f].index_key ^ zobrist_keys[side][kind][t].index_key;
    check_key = ck ^ zobrist_keys[side][kind][f].check_key ^ zobrist_keys[side][kind][t].check_key;
}

inline void pop_move_here(int side, const tree_move& move, int captured_kind, int captured_colour,
                          int from_score, int to_score)
{
    using namespace move_making;
    const uint16_t flags = move.flags;
    // A taken king goes back to entry 0 of its list, which shifts the list: the long way too.
    if ((flags & MF_MOVES_TWO_OR_CHANGES) || captured_kind == KING) {
        pop_any_move(side, move, captured_kind, captured_colour, from_score, to_score);
        return;
    }
    const int f = move.from, t = move.to;
    const game_entry& e = game_record[half_moves];
    const int kind = square_piece[t];
    carry_piece(side, kind, t, f, from_score);
    colour_squares[side] ^= (uint64_t{1} << f) | (uint64_t{1} << t);
    kind_squares[side][kind] ^= (uint64_t{1} << f) | (uint64_t{1} << t);
    square_piece[t] = captured_kind;
    square_colour[t] = captured_kind != NO_PIECE ? captured_colour : NEUTRAL;
    square_score[t] = static_cast<int16_t>(to_score);
    game_flags.square_moves[f]--;
    if (captured_kind != NO_PIECE) {
        // Back at the end of its list (adjust_piece_list's insertion).
        piece_list& list = side_pieces[captured_colour];
        list.count++;
        list.square[list.count] = t;
        game_flags.piece_index[t] = list.count;
        if (captured_kind == PAWN) {
            pawn_count[captured_colour][file_of(t)]++;
            pawn_material[captured_colour] += 100;
        }
        if (kind == PAWN) {
            pawn_count[side][file_of(t)]--;
            pawn_count[side][file_of(f)]++;
        }
        material[captured_colour] += piece_value[captured_kind];
        colour_squares[captured_colour] ^= uint64_t{1} << t;
        kind_squares[captured_colour][captured_kind] ^= uint64_t{1} << t;
        game_flags.square_moves[t] -= 2;
    } else {
        game_flags.square_moves[t]--;
    }
    leave_entry(side, e, !(flags & MF_CAPTURE) && kind != PAWN);
}

inline void push_move(int side, const tree_move& move, int& captured_kind, int& captured_colour,
                      int& from_score, int& to_score)
{
    push_move_here(side, move, captured_kind, captured_colour, from_score, to_score);
}

inline void pop_move(int side, const tree_move& move, int captured_kind, int captured_colour,
                     int from_score, int to_score)
{
    pop_move_here(side, move, captured_kind, captured_colour, from_score, to_score);
}

}  // namespace quillo
