// Making and unmaking moves with incremental updates of piece lists, material, pawn counts and
// the two position keys; the full recount from the board; repetition counting over the game
// record; the random generator whose seed 1 fixes the position keys; and the take-back of a
// half-move of the game.
#include "makemove.h"

#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "attacks.h"
#include "clock.h"
#include "display.h"
#include "movegen.h"

namespace quillo {

namespace {

uint32_t random_state = 1;
uint32_t random_words[4000];
// The words of random_words[0 .. words_in_map - 1] as a set over all 16-bit words, so that the
// usual draw (count = the number of words listed) asks one bit instead of every earlier word;
// any other count scans the list as before. -1: the set no longer matches the list.
constexpr int WORD_VALUES = 1 << 16;
uint64_t word_seen[WORD_VALUES / 64];
int words_in_map = -1;

bool word_listed(uint32_t w, int count)
{
    if (count == words_in_map)
        return (word_seen[w >> 6] >> (w & 63)) & 1;
    for (int i = 0; i < count; i++)
        if (random_words[i] == w)
            return true;
    return false;
}

void list_word(uint32_t w, int count)
{
    random_words[count] = w;
    if (count == words_in_map) {
        word_seen[w >> 6] |= uint64_t{1} << (w & 63);
        words_in_map++;
    } else if (count < words_in_map) {
        words_in_map = -1;  // an entry the set holds was overwritten
    }
}

inline void xor_keys(int colour, int kind, int square)
{
    index_key ^= zobrist_keys[colour][kind][square].index_key;
    check_key ^= zobrist_keys[colour][kind][square].check_key;
}

// Move the piece of `side` on `from` to the empty square `to`, keeping its list entry and score.
inline void relocate(int side, int from, int to)
{
    square_piece[to] = square_piece[from];
    square_colour[to] = side;
    square_score[to] = square_score[from];
    int i = game_flags.piece_index[from];
    side_pieces[side].square[i] = to;
    game_flags.piece_index[to] = i;
    square_piece[from] = NO_PIECE;
    square_colour[from] = NEUTRAL;
    square_score[from] = 0;
}

inline uint64_t bit(int square) { return uint64_t{1} << square; }

// The square sets moved on by a move of `side`'s piece from f to t that leaves as `mover` and
// arrives as `arriving` (a promotion's two kinds), taking `captured_kind` of `captured_colour` on
// t (NO_PIECE: nothing): the same bits flip to make it and to unmake it.
inline void flip_move_sets(int side, int f, int t, int mover, int arriving, int captured_kind, int captured_colour)
{
    colour_squares[side] ^= bit(f) | bit(t);
    kind_squares[side][mover] ^= bit(f);
    kind_squares[side][arriving] ^= bit(t);
    if (captured_kind != NO_PIECE) {
        colour_squares[captured_colour] ^= bit(t);
        kind_squares[captured_colour][captured_kind] ^= bit(t);
    }
}

}  // namespace

void lcg_seed(uint32_t value)
{
    random_state = value;
}

uint32_t lcg_next()
{
    random_state = random_state * 1103515245u + 12345u;
    return random_state >> 16;
}

uint32_t fresh_random_word(int count)
{
    if (count <= 0) {
        std::memset(random_words, 0, sizeof random_words);
        std::memset(word_seen, 0, sizeof word_seen);
        word_seen[0] = 1;  // entry 0, the cleared word
        words_in_map = 1;
        return 0;
    }
    for (;;) {
        uint32_t w = lcg_next();
        if (std::popcount(w) < 8)
            continue;
        if (word_listed(w, count))
            continue;
        if (count < 4000)
            list_word(w, count);
        return w;
    }
}

void init_zobrist_keys(uint32_t seed)
{
    fresh_random_word(0);
    lcg_seed(seed);
    int n = 1;
    for (int c = 0; c < 2; c++)
        for (int k = 1; k <= 6; k++)
            for (int s = 0; s < 64; s++) {
                uint32_t w1 = fresh_random_word(n);
                uint32_t w2 = fresh_random_word(n + 1);
                uint32_t w3 = fresh_random_word(n + 2);
                uint32_t w4 = fresh_random_word(n + 3);
                zobrist_keys[c][k][s].index_key = w1 + w2 * 65536u;
                zobrist_keys[c][k][s].check_key = w3 + w4 * 65536u;
                n += 4;
            }
}

void clear_repeat_counts()
{
    std::memset(repeat_counts, 0, sizeof repeat_counts);
}

void adjust_piece_list(int side, int square, int mode, int kind)
{
    piece_list& list = side_pieces[side];
    if (mode == 1) {
        int i = game_flags.piece_index[square];
        int last = list.square[list.count];
        list.square[i] = last;
        game_flags.piece_index[last] = i;
        list.count--;
        return;
    }
    if (kind == KING) {
        for (int j = list.count; j >= 0; j--) {
            list.square[j + 1] = list.square[j];
            game_flags.piece_index[list.square[j + 1]] = j + 1;
        }
        list.square[0] = square;
        game_flags.piece_index[square] = 0;
        list.count++;
        return;
    }
    list.count++;
    list.square[list.count] = square;
    game_flags.piece_index[square] = list.count;
}

void recount_position()
{
    index_key = 0;
    check_key = 0;
    for (int c = 0; c < 2; c++) {
        material[c] = 0;
        pawn_material[c] = 0;
        for (int f = 0; f < 8; f++)
            pawn_count[c][f] = 0;
        side_pieces[c].count = 0;
        side_pieces[c].square[0] = 0;
    }
    for (int s = 0; s < 64; s++) {
        int c = square_colour[s];
        int k = square_piece[s];
        if (c == NEUTRAL || k == NO_PIECE)
            continue;
        material[c] += piece_value[k];
        if (k == PAWN) {
            pawn_material[c] += 100;
            pawn_count[c][file_of(s)]++;
        }
        piece_list& list = side_pieces[c];
        if (k == KING) {
            list.square[0] = s;
            game_flags.piece_index[s] = 0;
        } else {
            list.count++;
            list.square[list.count] = s;
            game_flags.piece_index[s] = list.count;
        }
        xor_keys(c, k, s);
    }
    en_passant_square = -1;
    rebuild_colour_squares();
}

int castling_squares_safe(int side, int k, int t, int rook_to, bool king_known_safe)
{
    const int enemy = 1 - side;
    return (!king_known_safe && square_attacked(k, enemy)) || square_attacked(t, enemy) || square_attacked(rook_to, enemy) ? 0 : 1;
}

int move_castling_pieces(int side, int k, int t, int mode)
{
    const bool king_side = k < t;
    const int rook_from = king_side ? k + 3 : k - 4;
    const int rook_to = king_side ? t - 1 : t + 1;
    if (mode == 1) {
        game_flags.castled[side] = 1;
        game_flags.square_moves[k]++;
        game_flags.square_moves[rook_from]++;
        relocate(side, k, t);
        relocate(side, rook_from, rook_to);
    } else {
        game_flags.castled[side] = 0;
        game_flags.square_moves[k]--;
        game_flags.square_moves[rook_from]--;
        relocate(side, t, k);
        relocate(side, rook_to, rook_from);
    }
    // The same keys and set bits go in and out both ways.
    colour_squares[side] ^= bit(k) | bit(t) | bit(rook_from) | bit(rook_to);
    kind_squares[side][KING] ^= bit(k) | bit(t);
    kind_squares[side][ROOK] ^= bit(rook_from) | bit(rook_to);
    xor_keys(side, KING, k);
    xor_keys(side, KING, t);
    xor_keys(side, ROOK, rook_from);
    xor_keys(side, ROOK, rook_to);
    return 1;
}

void apply_en_passant(int captured_side, int from, int to, int mode)
{
    int pawn_square = from < to ? to - 8 : to + 8;
    if (mode == 1) {
        square_piece[pawn_square] = NO_PIECE;
        square_colour[pawn_square] = NEUTRAL;
    } else {
        square_piece[pawn_square] = PAWN;
        square_colour[pawn_square] = captured_side;
    }
    recount_position();
}

void push_any_move(int side, const tree_move& move, int& captured_kind, int& captured_colour,
                   int& from_score, int& to_score)
{
    int f = move.from, t = move.to;
    game_entry& e = move_making::open_entry(f, t, move.flags);
    en_passant_square = -1;
    game_flags.last_to_square = t;
    incremental_delta = 0;
    from_score = square_score[f];
    to_score = square_score[t];

    if (move.flags & MF_CASTLE) {
        captured_kind = 0;
        captured_colour = side;
        e.captured_colour = static_cast<uint16_t>(side);
        apply_castling(side, f, t, 1);
        irreversible_index = half_moves;
        return;
    }

    int mover = square_piece[f];
    if ((move.flags & MF_CAPTURE) || mover == PAWN)
        irreversible_index = half_moves;
    else
        repeat_counts[side][e.index_key & 0xff]++;

    captured_kind = 0;
    captured_colour = NEUTRAL;
    if (square_colour[t] != NEUTRAL) {
        int victim = square_piece[t];
        int vside = square_colour[t];
        captured_kind = victim;
        captured_colour = vside;
        e.captured_kind = static_cast<uint16_t>(victim);
        e.captured_colour = static_cast<uint16_t>(vside);
        adjust_piece_list(vside, t, 1, victim);
        if (victim == PAWN)
            pawn_count[vside][file_of(t)]--;
        if (mover == PAWN) {
            int ff = file_of(f), tf = file_of(t);
            pawn_count[side][ff]--;
            pawn_count[side][tf]++;
            incremental_delta += move_making::pawn_capture_delta(side, ff, tf);
        }
        material[vside] -= piece_value[victim];
        if (victim == PAWN)
            pawn_material[vside] -= 100;
        xor_keys(vside, victim, t);
        incremental_delta += square_score[t];
        game_flags.square_moves[t]++;
        square_piece[t] = NO_PIECE;
        square_colour[t] = NEUTRAL;
    }

    game_flags.square_moves[t]++;
    relocate(side, f, t);

    if (mover == PAWN && (t - f == 16 || f - t == 16))
        en_passant_square = (f + t) / 2;

    if (move.flags & MF_PROMOTE) {
        int kind = move.flags & MF_PROMOTE_KIND;
        square_piece[t] = kind;
        pawn_count[side][file_of(t)]--;
        material[side] += piece_value[kind] - 100;
        pawn_material[side] -= 100;
        xor_keys(side, PAWN, f);
        xor_keys(side, kind, f);
        incremental_delta -= from_score;
    }

    if (move.flags & MF_EN_PASSANT) {
        apply_en_passant(1 - side, f, t, 1);  // its recount rebuilds the sets
    } else {
        xor_keys(side, square_piece[t], f);
        xor_keys(side, square_piece[t], t);
        flip_move_sets(side, f, t, move.flags & MF_PROMOTE ? PAWN : mover, square_piece[t], captured_kind, captured_colour);
    }
    game_flags.square_moves[f]++;
}

void pop_any_move(int side, const tree_move& move, int captured_kind, int captured_colour,
                  int from_score, int to_score)
{
    int f = move.from, t = move.to;
    const game_entry& e = game_record[half_moves];
    bool reversible = false;
    if (move.flags & MF_CASTLE) {
        apply_castling(side, f, t, 2);
    } else {
        game_flags.square_moves[f]--;
        const bool en_passant = move.flags & MF_EN_PASSANT;
        if (en_passant) {
            // The recount saw the capturing pawn on t; it goes back to f's file.
            apply_en_passant(1 - side, f, t, 2);
            pawn_count[side][file_of(t)]--;
            pawn_count[side][file_of(f)]++;
        }
        int kind = square_piece[t];
        // The recount's sets see the pawn on t and the taken one back: only the pawn's step is left.
        if (en_passant)
            flip_move_sets(side, f, t, PAWN, PAWN, NO_PIECE, NEUTRAL);
        else
            flip_move_sets(side, f, t, move.flags & MF_PROMOTE ? PAWN : kind, kind, captured_kind, captured_colour);
        if (move.flags & MF_PROMOTE) {
            square_piece[t] = PAWN;
            pawn_count[side][file_of(t)]++;
            material[side] -= piece_value[kind] - 100;
            pawn_material[side] += 100;
        }
        relocate(side, t, f);
        square_score[f] = static_cast<int16_t>(from_score);
        square_score[t] = static_cast<int16_t>(to_score);
        game_flags.square_moves[t]--;
        if (captured_kind != 0) {
            square_piece[t] = captured_kind;
            square_colour[t] = captured_colour;
            adjust_piece_list(captured_colour, t, 0, captured_kind);
            if (captured_kind == PAWN) {
                pawn_count[captured_colour][file_of(t)]++;
                pawn_material[captured_colour] += 100;
            }
            if (square_piece[f] == PAWN) {
                pawn_count[side][file_of(t)]--;
                pawn_count[side][file_of(f)]++;
            }
            material[captured_colour] += piece_value[captured_kind];
            game_flags.square_moves[t]--;
        }
        reversible = !(move.flags & MF_CAPTURE) && square_piece[f] != PAWN;
    }
    move_making::leave_entry(side, e, reversible);
}

int count_repeats()
{
    // past[] holds the position walked back to; `differ` counts squares unlike the current board.
    int past[64];
    for (int s = 0; s < 64; s++)
        past[s] = square_colour[s] * 256 + square_piece[s];
    const int empty = NEUTRAL * 256;
    int differ = 0;
    int repeats = 0;
    int walked = 0;
    auto current = [](int s) { return square_colour[s] * 256 + square_piece[s]; };
    for (int i = half_moves; i > irreversible_index; i--) {
        // The search's null move is recorded as move 0: the side changes, the board does not.
        if (game_record[i].move != 0) {
            int f = packed_from(game_record[i].move), t = packed_to(game_record[i].move);
            int before_f = past[f] != current(f), before_t = past[t] != current(t);
            past[f] = past[t];
            past[t] = empty;
            differ += (past[f] != current(f)) - before_f;
            differ += (past[t] != current(t)) - before_t;
        }
        walked++;
        if (differ == 0 && walked % 2 == 0)
            repeats++;
    }
    return repeats;
}

[[gnu::noinline]] void push_move_call(int side, const tree_move& move, int& captured_kind, int& captured_colour,
                                      int& from_score, int& to_score)
{
    push_move_here(side, move, captured_kind, captured_colour, from_score, to_score);
}

[[gnu::noinline]] void pop_move_call(int side, const tree_move& move, int captured_kind, int captured_colour,
                                     int from_score, int to_score)
{
    pop_move_here(side, move, captured_kind, captured_colour, from_score, to_score);
}

int bubble_best_move(int first, int last)
{
    int best = -1;
    int best_score = tree[first].score;
    for (int i = first + 1; i <= last; i++) {
        if (tree[i].score == MATE_SCORE)
            continue;
        if (tree[i].score > best_score) {
            best_score = tree[i].score;
            best = i;
        }
    }
    if (best < 0)
        return 0;
    tree_move tmp = tree[first];
    tree[first] = tree[best];
    tree[best] = tmp;
    return 1;
}

namespace {

constexpr int LANES = 8;
static_assert(SCORE_LANE_PAD >= LANES, "a scan reads one vector past the range");
static_assert((LANES & (LANES - 1)) == 0, "whole vectors are counted by a mask");

inline void swap_to_first(int first, int best)
{
    tree_move tmp = tree[first];
    tree[first] = tree[best];
    tree[best] = tmp;
    tree_score_lanes[best] = score_lane(tmp.score);
}

#ifdef __SSE2__
// Lanes 0..count-1 of a vector kept, the others made LANE_NEVER_PICKED: one minimum with a row
// that holds the largest value for a kept lane and LANE_NEVER_PICKED for the others.
inline __m128i keep_lanes(__m128i v, int count)
{
    static_assert(LANE_NEVER_PICKED == INT16_MIN, "a dropped lane is the least value");
    alignas(16) static const int16_t keep[2 * LANES] = {INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX,
                                                        INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX,
                                                        INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN,
                                                        INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN};
    return _mm_min_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&keep[LANES - count])));
}

inline __m128i load_lanes(int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&tree_score_lanes[at])); }

// The largest of the eight lanes, in every lane (so that it is compared without a broadcast).
inline __m128i largest_everywhere(__m128i top)
{
    top = _mm_max_epi16(top, _mm_shuffle_epi32(top, 0x4e));
    top = _mm_max_epi16(top, _mm_shuffle_epi32(top, 0xb1));
    return _mm_max_epi16(top, _mm_shufflehi_epi16(_mm_shufflelo_epi16(top, 0xb1), 0xb1));
}

// Index of the first lane equal to the same lane of `value`, counted in 16-bit lanes from the
// mask of a compare; -1 when none is.
inline int first_hit(__m128i lanes, __m128i value)
{
    const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(lanes, value)));
    return hits != 0 ? std::countr_zero(hits) / 2 : -1;
}
#endif

// Index of the first lane of begin..last holding the largest value, and that value.
inline int first_largest_lane(int begin, int last, int& largest)
{
#ifdef __SSE2__
    const int count = last - begin + 1;
    if (count <= LANES) {
        // Most ranges fit one vector: its lanes past the range can match only a largest that
        // every lane of the range holds too, and lane 0 is in the range, so a lane matches.
        const __m128i lanes = keep_lanes(load_lanes(begin), count);
        const __m128i top = largest_everywhere(lanes);
        largest = static_cast<int16_t>(_mm_cvtsi128_si32(top));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(lanes, top)));
        return begin + std::countr_zero(hits) / 2;
    }
    const int whole = count & ~(LANES - 1);  // count > 0: the whole vectors, without a signed division
    __m128i top = _mm_set1_epi16(LANE_NEVER_PICKED);
    for (int k = 0; k < whole; k += LANES)
        top = _mm_max_epi16(top, load_lanes(begin + k));
    if (whole < count)
        top = _mm_max_epi16(top, keep_lanes(load_lanes(begin + whole), count - whole));
    top = largest_everywhere(top);
    largest = static_cast<int16_t>(_mm_cvtsi128_si32(top));
    for (int k = 0; k < count; k += LANES) {
        // The largest lies in the range, so its first match comes before any lane past the end.
        const int hit = first_hit(load_lanes(begin + k), top);
        if (hit >= 0)
            return begin + k + hit;
    }
    return begin;  // not reached: the largest is in the range
#else
    int best = begin;
    for (int i = begin + 1; i <= last; i++)
        if (tree_score_lanes[i] > tree_score_lanes[best])
            best = i;
    largest = tree_score_lanes[best];
    return best;
#endif
}

}  // namespace

int next_best_entry(int first, int last)
{
    if (first >= last)
        return first;
    int largest = 0;
    const int best = first_largest_lane(first + 1, last, largest);
    return largest > tree[first].score ? best : first;
}

int bring_to_first(int first, int chosen)
{
    if (chosen == first)
        return 0;
    swap_to_first(first, chosen);
    return 1;
}

int pick_best_move(int first, int last)
{
    return bring_to_first(first, next_best_entry(first, last));
}

void retract_move()
{
    if (half_moves < 1)
        return;
    const game_entry& e = game_record[half_moves];
    int f = packed_from(e.move), t = packed_to(e.move);
    int mover_side = square_colour[t];
    if (square_piece[t] == KING && king_distance[f][t] > 1) {
        apply_castling(e.captured_colour, f, t, 2);
        recount_position();
    } else {
        if (e.flags & MF_PROMOTE)
            square_piece[t] = PAWN;
        square_piece[f] = square_piece[t];
        square_colour[f] = square_colour[t];
        square_piece[t] = e.captured_kind;
        square_colour[t] = e.captured_kind ? e.captured_colour : NEUTRAL;
        // Lower the counts by exactly what push_move raised them (the to-square once for the
        // move and once more for a capture), so a take-back gives castling rights back.
        game_flags.square_moves[t]--;
        if (e.captured_kind)
            game_flags.square_moves[t]--;
        game_flags.square_moves[f]--;
        if (e.flags & MF_EN_PASSANT)
            apply_en_passant(1 - mover_side, f, t, 2);
        else
            recount_position();
    }
    en_passant_square = e.en_passant;
    index_key = e.index_key;
    check_key = e.check_key;
    if (time_control_in_force && !game_flags.single_period_move && mover_side >= 0 && mover_side < 2)
        moves_to_go[mover_side]++;
    half_moves--;
    int old_computer = computer_side;
    computer_side = opponent_side;
    opponent_side = old_computer;
    // Taking back the move that took a king gives the king back and the game goes on; a game
    // whose king is still taken (a later move was taken back) stays over, so that no search
    // runs on a board without a king.
    if (e.captured_kind == KING)
        game_flags.king_captured = 0;
    game_flags.game_over = game_flags.king_captured;
    iteration_depth = 0;
    side_to_move = 1 - side_to_move;
    draw_board(-1, -1, 1, 0);
    book_miss_allowance = 8;
}

namespace {

// The direction of the line from one square to another (RAY_COUNT when they share none).
constexpr int NO_LINE = RAY_COUNT;
struct line_table {
    int8_t direction[64][64];
};
constexpr line_table make_line_table()
{
    line_table lines{};
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 64; b++) {
            const int df = (b & 7) - (a & 7), dr = (b >> 3) - (a >> 3);
            int d = NO_LINE;
            if (a == b)
                d = NO_LINE;
            else if (df == 0)
                d = dr > 0 ? RAY_N : RAY_S;
            else if (dr == 0)
                d = df > 0 ? RAY_E : RAY_W;
            else if (df == dr)
                d = df > 0 ? RAY_NE : RAY_SW;
            else if (df == -dr)
                d = df < 0 ? RAY_NW : RAY_SE;
            lines.direction[a][b] = static_cast<int8_t>(d);
        }
    }
    return lines;
}
constexpr line_table lines = make_line_table();

// The first occupied square from `square` in direction d, -1 when none.
inline int first_on_ray(int d, int square, square_set occupied)
{
    const square_set on_ray = attack_reach.ray[d][square] & occupied;
    if (!on_ray)
        return -1;
    return d < RAY_S ? __builtin_ctzll(on_ray) : 63 ^ __builtin_clzll(on_ray);
}

// A piece of `kind` attacks along a line of direction d.
inline bool slides_along(int kind, int d)
{
    const bool diagonal = d == RAY_NE || d == RAY_NW || d == RAY_SW || d == RAY_SE;
    return kind == QUEEN || kind == (diagonal ? BISHOP : ROOK);
}

// After a move from f to t (the occupied squares `occupied` those after it), the first piece from
// `king` on the line through f is a slider of `colour` attacking it (not the piece now on t).
inline bool line_opened(int king, int f, int t, int colour, square_set occupied)
{
    const int d = lines.direction[king][f];
    if (d == NO_LINE)
        return false;
    const int b = first_on_ray(d, king, occupied);
    return b >= 0 && b != t && square_colour[b] == colour && slides_along(square_piece[b], d);
}

inline square_set occupied_after(const tree_move& move)
{
    return (occupied_set() & ~square_bit(move.from)) | square_bit(move.to);
}

}  // namespace

bool move_making::plain_move_exposes_king(int side, const tree_move& move)
{
    const int king = side_pieces[side].square[0];
    if (move.from == king)
        return king_move_attacked(side, move.from, move.to);
    return line_opened(king, move.from, move.to, side ^ 1, occupied_after(move));
}

bool move_making::plain_move_gives_check(int side, const tree_move& move)
{
    const int king = side_pieces[side ^ 1].square[0];
    const int t = move.to;
    const int kind = square_piece[move.from];
    const square_set occupied = occupied_after(move);
    switch (kind) {
    case PAWN:
        if (attack_reach.pawn[side][t] & square_bit(king))
            return true;
        break;
    case KNIGHT:
        if (attack_reach.knight[t] & square_bit(king))
            return true;
        break;
    case KING:
        if (attack_reach.king[t] & square_bit(king))
            return true;
        break;
    default: {
        const int d = lines.direction[king][t];
        if (d != NO_LINE && slides_along(kind, d) && first_on_ray(d, king, occupied) == t)
            return true;
    }
    }
    return line_opened(king, move.from, t, side, occupied);
}

}  // namespace quillo
