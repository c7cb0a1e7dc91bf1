// The static evaluation. static_score runs at every search node: it tests whether the side to
// move can take the king, records check for the search, and at most interior nodes returns a
// cheap estimate (material plus the parent's positional part plus the incremental delta of the
// last move); otherwise it sums one piece scorer per piece over the two sides' attacks, through a
// per-side cache keyed by the position keys. Bare-king positions go to the endgame scorers.
#include "eval.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "attacks.h"
#include "endgame.h"
#include "makemove.h"
#include "movegen.h"
#include "pieces.h"
#include "startup.h"

namespace quillo {

const int attack_kind_bit[7] = {0, ATK_PAWN, ATK_KNIGHT, ATK_BISHOP, ATK_ROOK, ATK_QUEEN, ATK_KING};
alignas(64) int attack_map[2][64];

int game_stage = -1;
int endgame_stage;
int non_pawn_material[2];

int pawn_base, knight_near_piece, outpost, bishop_base, rook_base, king_zone_attack;
int pawn_near_king, king_open_file, king_half_open, castled_bonus, king_moved, king_safety;

// clang-format off
const int knight_table[64] = {
     0,  4,  8, 10, 10,  8,  4,  0,
     4,  8, 16, 20, 20, 16,  8,  4,
     8, 16, 24, 28, 28, 24, 16,  8,
    10, 20, 28, 32, 32, 28, 20, 10,
    10, 20, 28, 32, 32, 28, 20, 10,
     8, 16, 24, 28, 28, 24, 16,  8,
     4,  8, 16, 20, 20, 16,  8,  4,
     0,  4,  8, 10, 10,  8,  4,  0,
};
const int bishop_table[64] = {
    14, 14, 14, 14, 14, 14, 14, 14,
    14, 22, 18, 18, 18, 18, 22, 14,
    14, 18, 22, 18, 18, 22, 18, 14,
    14, 18, 18, 22, 22, 18, 18, 14,
    14, 18, 18, 22, 22, 18, 18, 14,
    14, 18, 22, 18, 18, 22, 18, 14,
    14, 22, 18, 18, 18, 18, 22, 14,
    14, 14, 14, 14, 14, 14, 14, 14,
};
const int pawn_advance[64] = {
     0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,
     4,  4,  4,  0,  0,  4,  4,  4,
     6,  8, 10, 16, 16, 10,  8,  6,
     8, 12, 16, 24, 24, 16, 12,  8,
    10, 14, 20, 28, 28, 20, 14, 10,
    12, 16, 24, 32, 32, 24, 16, 12,
     0,  0,  0,  0,  0,  0,  0,  0,
};
const int king_middle_table[64] = {
      0,   0,  -4, -10, -10,  -4,   0,   0,
     -4,  -4,  -8, -12, -12,  -8,  -4,  -4,
    -12, -16, -20, -20, -20, -20, -16, -12,
    -16, -20, -24, -24, -24, -24, -20, -16,
    -16, -20, -24, -24, -24, -24, -20, -16,
    -16, -20, -24, -24, -24, -24, -20, -16,
    -16, -20, -24, -24, -24, -24, -20, -16,
    -16, -20, -24, -24, -24, -24, -20, -16,
};
// King end-game squares and the mate-drive table rise by a fixed step for each step away from
// the nearest edges (file and rank counted apart): 0 in the corners, six steps in the centre.
static constexpr std::array<int, 64> centre_pull_table(int step)
{
    std::array<int, 64> table{};
    for (int q = 0; q < 64; q++) {
        int f = q % 8, r = q / 8;
        table[q] = step * (std::min(f, 7 - f) + std::min(r, 7 - r));
    }
    return table;
}
const std::array<int, 64> king_end_table = centre_pull_table(6);     // 0 .. 36
const std::array<int, 64> mate_drive_table = centre_pull_table(12);  // 0 .. 72
// The mating corners of a bishop on a1's colour are a1 and h8.
const int bishop_knight_corner[64] = {
    620, 560, 500, 440, 380, 320, 260, 200,
    560, 500, 440, 380, 320, 260, 200, 260,
    500, 440, 380, 320, 260, 200, 260, 320,
    440, 380, 320, 260, 200, 260, 320, 380,
    380, 320, 260, 200, 260, 320, 380, 440,
    320, 260, 200, 260, 320, 380, 440, 500,
    260, 200, 260, 320, 380, 440, 500, 560,
    200, 260, 320, 380, 440, 500, 560, 620,
};
const int isolated_penalty[8] = {-8, -10, -12, -14, -14, -12, -10, -8};
const int backward_penalty[16] = {-6, -10, -15, -21, -28, -28, -28, -28,
                                  -28, -28, -28, -28, -28, -28, -28, -28};
const int bishop_mobility[15] = {-2, 0, 2, 4, 6, 8, 10, 12, 13, 14, 15, 16, 16, 16, 16};
const int rook_mobility[15] = {0, 2, 4, 6, 8, 10, 11, 12, 13, 14, 14, 14, 14, 14, 14};
const int king_safety_table[36] = {
    0, -8, -20, -36, -52, -68, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80,
    -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80, -80,
};
const int passed_unstoppable[8] = {0, 60, 80, 120, 200, 360, 600, 800};
const int passed_free[8] = {0, 30, 40, 60, 100, 180, 300, 800};
const int passed_king_reach[8] = {0, 15, 25, 35, 50, 90, 140, 800};
const int passed_pawn_attacked[8] = {0, 5, 10, 15, 20, 30, 140, 800};
const int centre_marker[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 1, 1, 0, 0, 0,
    0, 0, 0, 1, 1, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

int king_square_value[2][64];
int knight_square_value[2][64];
int bishop_square_value[2][64];
int pawn_square_value[2][64];
int king_zone_value[2][64];
uint64_t king_zone_squares[2];

int hung_count[2];
int piece_count[2][7];
int centre_noise = 5, ram_noise = 5, eval_noise[2] = {5, 5};
int developed[2];
int opposite_castling;


long eval_count, ecache_stores, ecache_hits;

large_table<ecache_entry> ecache[2];

namespace {
fast_modulus ecache_modulus[2];
// One byte of each entry's check key, kept beside the entries: the question "is this position
// cached?" is asked at nearly every node and mostly answered no, and this copy (18 KB for the
// default size instead of 1.1 MB of entries) stays in the processor's caches where the entries
// cannot. Only a matching byte sends the question on to the entry's whole key.
large_table<uint8_t> ecache_tags[2];

inline uint8_t key_tag(uint32_t key) { return static_cast<uint8_t>(key); }

// The scores of entries whose bytes did not fit, by slot: seldom written, read only where
// written (so never cleared, and only the pages written take memory).
using square_scores = std::array<int16_t, 64>;
large_table<square_scores> ecache_overflow[2];

inline std::size_t slot_index(int side, const ecache_entry* slot)
{
    return static_cast<std::size_t>(slot - ecache[side].data());
}

// Bits s of `scored` for the squares whose score is not 0, of `wide` for those whose score
// needs its high byte.
struct square_kinds {
    uint64_t scored = 0, wide = 0;
};

square_kinds classify_squares(const int16_t* squares)
{
    square_kinds k;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (int s = 0; s < 64; s += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(squares + s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(squares + s + 8));
        const __m128i a_byte = _mm_srai_epi16(_mm_slli_epi16(a, 8), 8);
        const __m128i b_byte = _mm_srai_epi16(_mm_slli_epi16(b, 8), 8);
        const unsigned zeros = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero))));
        const unsigned narrow = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, a_byte), _mm_cmpeq_epi16(b, b_byte))));
        k.scored |= static_cast<uint64_t>(~zeros & 0xffff) << s;
        k.wide |= static_cast<uint64_t>(~narrow & 0xffff) << s;
    }
#else
    for (int s = 0; s < 64; s++) {
        if (squares[s] != 0)
            k.scored |= uint64_t{1} << s;
        if (static_cast<int8_t>(squares[s]) != squares[s])
            k.wide |= uint64_t{1} << s;
    }
#endif
    return k;
}
}  // namespace

void ecache_put_squares(int side, ecache_entry* slot, const int16_t* squares)
{
    const square_kinds k = classify_squares(squares);
    const int scored_count = std::popcount(k.scored), wide_count = std::popcount(k.wide);
    if (scored_count + 2 * wide_count > ECACHE_BYTE_ROOM) [[unlikely]] {
        std::memcpy(ecache_overflow[side][slot_index(side, slot)].data(), squares, sizeof(square_scores));
        slot->scored_count = ECACHE_OVERFLOW;
        return;
    }
    slot->scored = k.scored;
    slot->scored_count = static_cast<uint8_t>(scored_count);
    slot->wide_count = static_cast<uint8_t>(wide_count);
    uint8_t* out = slot->bytes;
    for (uint64_t m = k.scored; m != 0; m &= m - 1)
        *out++ = static_cast<uint8_t>(squares[std::countr_zero(m)]);
    for (uint64_t m = k.wide; m != 0; m &= m - 1) {
        const int s = std::countr_zero(m);
        *out++ = static_cast<uint8_t>(s);
        *out++ = static_cast<uint8_t>(static_cast<uint16_t>(squares[s]) >> 8);
    }
}

void ecache_get_squares(int side, const ecache_entry* slot, int16_t* squares)
{
    if (slot->scored_count == ECACHE_OVERFLOW) [[unlikely]] {
        std::memcpy(squares, ecache_overflow[side][slot_index(side, slot)].data(), sizeof(square_scores));
        return;
    }
    std::memset(squares, 0, sizeof(square_scores));
    const uint8_t* in = slot->bytes;
    for (uint64_t m = slot->scored; m != 0; m &= m - 1)
        squares[std::countr_zero(m)] = static_cast<int8_t>(*in++);
    for (int n = 0; n < slot->wide_count; n++, in += 2) {
        const int s = in[0];
        squares[s] = static_cast<int16_t>(static_cast<uint16_t>(in[1]) << 8 | static_cast<uint8_t>(squares[s]));
    }
}

ecache_entry* ecache_slot(int side)
{
    if (ecache[side].empty())
        return nullptr;
    return &ecache[side][ecache_modulus[side].of(index_key)];
}

bool ecache_holds(int side, uint32_t index, uint32_t check)
{
    if (ecache_tags[side].empty() || (index == 0 && check == 0))
        return false;
    const uint32_t slot = ecache_modulus[side].of(index);
    return ecache_tags[side][slot] == key_tag(check) && ecache[side][slot].check_key == check;
}

bool ecache_has(int side) { return ecache_holds(side, index_key, check_key); }

namespace {
// Writes the whole entry at once (a miss into memory: clearing it first and filling it after
// would pass over it twice) and its key byte.
void ecache_write_slot(int side, ecache_entry* slot, const ecache_entry& entry)
{
    *slot = entry;
    ecache_tags[side][slot_index(side, slot)] = key_tag(entry.check_key);
}
}  // namespace

void ecache_claim_slot(int side, ecache_entry* slot)
{
    ecache_entry entry{};
    entry.check_key = check_key;
    ecache_write_slot(side, slot, entry);
}

void prefetch_ecache_slot(int side, uint32_t key)
{
    if (ecache_tags[side].empty())
        return;
    // The entry, whose line a matching byte reads at once: a miss into memory. The bytes (18 KB
    // a side) mostly stay in the processor's caches and are read there.
    __builtin_prefetch(&ecache[side][ecache_modulus[side].of(key)]);
}
bool ecache_store_allowed;

namespace {

// A hint to fetch the cache entry of the position (one line), read or written after the work
// that precedes it (the king tests, the attack sets).
void prefetch_ecache_entry(int side)
{
    if (const ecache_entry* slot = ecache_slot(side))
        __builtin_prefetch(slot, 1);
}

}  // namespace

namespace {

int positional_total[2];
long program_start_seconds;

void count_pieces()
{
    std::memset(piece_count, 0, sizeof piece_count);
    for (int c = 0; c < 2; c++)
        for (int i = 0; i <= side_pieces[c].count; i++)
            piece_count[c][square_piece[side_pieces[c].square[i]]]++;
}


// A pawn of `side` attacks square t.
bool pawn_of_attacks(int side, int t)
{
    int f = file_of(t);
    int from_rank = rank_of(t) + (side == WHITE ? -1 : 1);
    if (from_rank < 0 || from_rank > 7)
        return false;
    for (int df = -1; df <= 1; df += 2) {
        int ff = f + df;
        if (ff < 0 || ff > 7)
            continue;
        int s = from_rank * 8 + ff;
        if (square_piece[s] == PAWN && square_colour[s] == side)
            return true;
    }
    return false;
}

// No pawn of `enemy` can ever attack q: none on a neighbouring file ahead of q (seen from the
// side that owns the square).
bool is_outpost(int side, int q)
{
    int enemy = side ^ 1;
    int f = file_of(q), r = rank_of(q);
    for (int df = -1; df <= 1; df += 2) {
        int ff = f + df;
        if (ff < 0 || ff > 7)
            continue;
        for (int rr = 0; rr < 8; rr++) {
            bool ahead = side == WHITE ? rr > r : rr < r;
            if (!ahead)
                continue;
            int s = rr * 8 + ff;
            if (square_piece[s] == PAWN && square_colour[s] == enemy)
                return false;
        }
    }
    return true;
}

bool pawn_on_neighbour_file(int side, int f)
{
    return (f > 0 && pawn_count[side][f - 1] > 0) || (f < 7 && pawn_count[side][f + 1] > 0);
}

}  // namespace

void recompute_stage_weights()
{
    non_pawn_material[WHITE] = non_pawn(WHITE);
    non_pawn_material[BLACK] = non_pawn(BLACK);
    int t = non_pawn_material[WHITE] + non_pawn_material[BLACK];
    int stage = t > 6600 ? 0 : t < 1400 ? 10 : (6600 - t) / 520;
    if (stage == game_stage)
        return;
    game_stage = stage;
    endgame_stage = t > 3600 ? 0 : t < 1400 ? 10 : (3600 - t) / 220;
    int s = stage;
    pawn_base = s;
    knight_near_piece = (s + 2) / 3;
    outpost = (s + 6) / 2;
    bishop_base = 2 * s;
    rook_base = 6 * s;
    king_zone_attack = 10 - s;
    pawn_near_king = 10 - s;
    king_open_file = 2 * s - 20;
    king_half_open = (2 * s - 20) / 2;
    castled_bonus = 10 - s;
    king_moved = -40 / (s + 1);
    king_safety = s <= 7 ? 40 - 4 * s : 0;
}

void prepare_position_scan()
{
    if (program_start_seconds == 0)
        program_start_seconds = static_cast<long>(std::time(nullptr));
    fill_attack_maps();
    recompute_stage_weights();
    count_pieces();
    const int s = game_stage;

    auto minor_on = [](int side, int sq) {
        return square_colour[sq] == side &&
               (square_piece[sq] == KNIGHT || square_piece[sq] == BISHOP);
    };
    if (!minor_on(WHITE, 1) && !minor_on(WHITE, 2) && !minor_on(WHITE, 5) && !minor_on(WHITE, 6))
        developed[WHITE] = 1;
    if (!minor_on(BLACK, 57) && !minor_on(BLACK, 58) && !minor_on(BLACK, 61) &&
        !minor_on(BLACK, 62))
        developed[BLACK] = 1;

    int king_sq[2] = {side_pieces[WHITE].square[0], side_pieces[BLACK].square[0]};
    int wkf = file_of(king_sq[WHITE]), bkf = file_of(king_sq[BLACK]);
    opposite_castling = s <= 4 && ((wkf <= 2 && bkf >= 5) || (wkf >= 5 && bkf <= 2));

    for (int side = 0; side < 2; side++) {
        for (int q = 0; q < 64; q++) {
            int m = side == WHITE ? q : mirror_rank(q);
            knight_square_value[side][q] = knight_table[m];
            bishop_square_value[side][q] = bishop_table[m];
            king_square_value[side][q] = (king_middle_table[m] * (10 - s) + s * king_end_table[m]) / 10;
        }
    }

    // End-game king pull toward the pawns, weighted 5 for a pawn with a free path.
    int pull[64] = {};
    for (int c = 0; c < 2; c++) {
        int dir = c == WHITE ? 8 : -8;
        for (int i = 1; i <= side_pieces[c].count; i++) {
            int p = side_pieces[c].square[i];
            if (square_piece[p] != PAWN)
                continue;
            int ahead = p + dir;
            if (ahead < 0 || ahead > 63)
                continue;
            int t = ahead;
            bool free_path = false;
            for (;;) {
                if (t < 0 || t > 63) {
                    free_path = true;
                    break;
                }
                if (pawn_of_attacks(c ^ 1, t) || square_piece[t] == PAWN)
                    break;
                t += dir;
            }
            int weight = free_path ? 5 : 1;
            for (int q = 0; q < 64; q++)
                pull[q] += weight * taxi_distance[q][ahead];
        }
    }

    king_zone_squares[WHITE] = king_zone_squares[BLACK] = 0;
    for (int q = 0; q < 64; q++) {
        int f = file_of(q), r = rank_of(q);
        for (int side = 0; side < 2; side++) {
            int enemy = side ^ 1;
            int m = side == WHITE ? q : mirror_rank(q);
            int factor = pawn_on_neighbour_file(side, f) ? 12 : 7;
            int pv = factor * pawn_advance[m] / 10 + pawn_base;
            int own_king = king_sq[side];
            bool king_has_moved = own_king != (side == WHITE ? 4 : 60) ||
                                  game_flags.square_moves[own_king] != 0;
            if (king_has_moved) {
                if (f != 3 && f != 4 && king_distance[q][own_king] <= 2)
                    pv += pawn_near_king;
            } else {
                bool home_ranks = side == WHITE ? r <= 2 : r >= 5;
                if (home_ranks && (f <= 1 || f >= 6))
                    pv += pawn_near_king / 2;
            }
            if (opposite_castling) {
                int ekf = file_of(king_sq[enemy]);
                bool on_wing = ekf <= 2 ? f <= 2 : f >= 5;
                if (on_wing)
                    pv += side == WHITE ? 4 * r : 28 - 4 * r;
            }
            pawn_square_value[side][q] = pv;

            int kn = (10 - king_distance[q][king_sq[WHITE]]) + (10 - king_distance[q][king_sq[BLACK]]);
            for (int i = 0; i <= side_pieces[enemy].count; i++) {
                int e = side_pieces[enemy].square[i];
                if (square_piece[e] != NO_PIECE && king_distance[q][e] <= 2)
                    kn += knight_near_piece;
            }
            bool post = is_outpost(side, q);
            if (post)
                kn += outpost;
            knight_square_value[side][q] += kn;
            bishop_square_value[side][q] += bishop_base + (post ? outpost : 0);

            king_zone_value[side][q] = king_distance[q][king_sq[enemy]] == 1 ? king_zone_attack : 0;
            if (king_zone_value[side][q] != 0)
                king_zone_squares[side] |= square_bit(q);
            king_square_value[side][q] -= pull[q] * endgame_stage / 4;
        }
    }
    pawn_square_values_changed();
}

namespace {

// The full evaluation's result as the side's cache holds it for the position. The piece counts
// are left as they are: only a full evaluation reads them, after making its own.
int cached_piece_scores(int side)
{
    const ecache_entry* slot = ecache_slot(side);
    positional_total[WHITE] = slot->total[WHITE];
    positional_total[BLACK] = slot->total[BLACK];
    ecache_get_squares(side, slot, square_score);
    hung_count[WHITE] = slot->hung[WHITE];
    hung_count[BLACK] = slot->hung[BLACK];
    ecache_hits++;
    return slot->score;
}

// The piece counts (count_pieces) from the attack fill's gathering of the lists.
void copy_piece_counts()
{
    for (int c = 0; c < 2; c++)
        for (int kind = NO_PIECE; kind <= KING; kind++)
            piece_count[c][kind] = attack_pieces[c].count[kind];
}

// The full evaluation of a position the cache does not hold, stored into it when allowed. The
// attack sets must be those of the position (fill_attack_sets).
int evaluate_piece_scores(int side)
{
    int other = side ^ 1;
    positional_total[WHITE] = positional_total[BLACK] = 0;
    hung_count[WHITE] = hung_count[BLACK] = 0;
    copy_piece_counts();
    ecache_entry* slot = ecache_slot(side);

    recompute_stage_weights();
    prepare_pawn_terms();
    for (int c = 0; c < 2; c++)
        positional_total[c] += score_colour_pieces(c, attack_pieces[c].squares, side);
    for (int c = 0; c < 2; c++) {
        if (hung_count[c] > 1) {
            positional_total[c] += TWO_HUNG;
            if (c == computer_side)
                positional_total[c] += 8 * TWO_HUNG;
        }
        if (piece_count[c][BISHOP] == 2)
            positional_total[c] += 2 * game_stage + 10;
    }
    int score = material[side] + positional_total[side] - material[other] - positional_total[other] + 10;

    if (random_eval_switch) {
        if (game_flags.use_trans_table)
            lcg_seed(static_cast<uint32_t>(program_start_seconds) + check_key);
        score += static_cast<int>(lcg_next() % 5);
    }

    // Without pawns a small advantage is not enough to win.
    if (score > 0 && pawn_material[side] == 0) {
        if (non_pawn_material[side] < 550)
            score = 0;
        else if (score < 550)
            score /= 2;
    }
    if (score < 0 && pawn_material[other] == 0) {
        if (non_pawn_material[other] < 550)
            score = 0;
        else if (score > -550)
            score /= 2;
    }
    if (material[other] == 1200 && non_pawn_material[side] > 355)
        score += 200;
    if (material[side] == 1200 && non_pawn_material[other] > 355)
        score -= 200;
    score = clamp16(score);

    if (ecache_store_allowed && slot) {
        // Field by field into the slot: an entry put together beside it and copied in whole is
        // read back in wide loads over the narrow stores that just made it, which the processor
        // cannot forward and waits out.
        slot->check_key = check_key;
        slot->total[WHITE] = static_cast<int16_t>(clamp16(positional_total[WHITE]));
        slot->total[BLACK] = static_cast<int16_t>(clamp16(positional_total[BLACK]));
        ecache_put_squares(side, slot, square_score);
        slot->score = static_cast<int16_t>(score);
        slot->hung[WHITE] = static_cast<int16_t>(hung_count[WHITE]);
        slot->hung[BLACK] = static_cast<int16_t>(hung_count[BLACK]);
        ecache_tags[side][slot_index(side, slot)] = key_tag(check_key);
        ecache_stores++;
    }
    return score;
}

}  // namespace

int sum_piece_scores(int side)
{
    return ecache_has(side) ? cached_piece_scores(side) : evaluate_piece_scores(side);
}

int static_score(int side, int ply, int depth, int ext, int alpha, int beta, int& terminal,
                 int& in_check)
{
    int other = side ^ 1;
    int e = material[side] - material[other] - plies[ply - 1].positional - incremental_delta;
    terminal = 0;
    hung_count[WHITE] = hung_count[BLACK] = 0;
    in_check = 0;

    bool bare = is_bare_king_case();
    int last_to = game_flags.last_to_square;
    // What in_check holds when the side is in check: read only then.
    auto checker = [last_to] { return last_to >= 0 && last_to < 64 ? game_flags.piece_index[last_to] + 1 : 1; };
    int score;

    // The estimate stands in for the full evaluation unless the position is cached; the cheap
    // conditions go first, the cache (a likely miss into memory) only when they all hold.
    bool stand = false;
    int cached = -1;  // asked once, and only when needed
    auto is_cached = [&] {
        if (cached < 0)
            cached = ecache_has(side);
        return cached != 0;
    };
    if (!bare && estimate_may_stand(ply, depth, ext, alpha, beta, e))
        stand = !is_cached();

    if (!bare && !stand && is_cached()) {
        // A cached position needs no attack sets: the king tests are made directly.
        prefetch_ecache_entry(side);
        const king_tests kings(side, ply);
        if (kings.king_can_be_taken()) {
            kings.record(ply, true, true);
            return 10001 - ply;
        }
        in_check = kings.own_king_attacked() ? checker() : 0;
        kings.record(ply, false, in_check != 0, in_check ? kings.single_checker() : -1);
        plies[ply].check_info = in_check;
        eval_count++;
        ecache_store_allowed = ply > 4;
        score = cached_piece_scores(side);
    } else if (!bare && !stand) {
        prefetch_ecache_entry(side);
        // Many of these positions let the king be taken (an illegal reply to a check): the test
        // comes before the attack sets, so they are not made for nothing (nothing reads them
        // then).
        const king_tests kings(side, ply);
        if (kings.king_can_be_taken()) {
            kings.record(ply, true, true);
            return 10001 - ply;
        }
        fill_attack_sets(kings.occupied_set());
        in_check = (attack_kinds[other].any >> side_pieces[side].square[0] & 1) != 0 ? checker() : 0;
        kings.record(ply, false, in_check != 0, in_check ? kings.single_checker() : -1);
        plies[ply].check_info = in_check;
        eval_count++;
        ecache_store_allowed = ply > 4;
        score = evaluate_piece_scores(side);
    } else {
        const king_tests kings(side, ply);
        if (kings.king_can_be_taken()) {
            kings.record(ply, true, true);
            return 10001 - ply;
        }
        in_check = kings.own_king_attacked() ? checker() : 0;
        kings.record(ply, false, in_check != 0, in_check ? kings.single_checker() : -1);
        plies[ply].check_info = in_check;
        if (bare) {
            ecache_store_allowed = ply > 4;
            score = score_bare_king_ending(side);
            terminal = score == 0;
        } else {
            score = e;
        }
    }
    score = clamp16(score);
    plies[ply].positional = score + material[other] - material[side];
    plies[ply].check_queen_square =
        in_check && last_to >= 0 && last_to < 64 && square_piece[last_to] == QUEEN ? last_to : 0;
    return score;
}

void alloc_eval_caches(long entries)
{
    if (entries < 1)
        entries = 1;
    try {
        for (int side = 0; side < 2; side++) {
            ecache[side].assign(static_cast<std::size_t>(entries), ecache_entry{});
            ecache_tags[side].assign(static_cast<std::size_t>(entries), key_tag(0));
            ecache_overflow[side] = large_table<square_scores>(static_cast<std::size_t>(entries));
            ecache_modulus[side].set(ecache[side].size());
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        fatal_exit(FATAL_SYSTEM_ERROR, "can't alloc etab");
    }
}

void clear_eval_caches()
{
    for (auto& table : ecache)
        for (auto& entry : table)
            entry = ecache_entry{};
    for (auto& tags : ecache_tags)
        std::fill(tags.begin(), tags.end(), key_tag(0));
}

void eval_new_game()
{
    game_stage = -1;
    plies[0].positional = NO_SCORE;
    std::memset(developed, 0, sizeof developed);
    if (program_start_seconds == 0)
        program_start_seconds = static_cast<long>(std::time(nullptr));
}

void draw_eval_noise()
{
    ram_noise = 5 + (random_eval_switch ? static_cast<int>(lcg_next() % 5) : 0);
    centre_noise = 5 + (random_eval_switch ? static_cast<int>(lcg_next() % 5) : 0);
}

}  // namespace quillo
