// The attack maps of the evaluation, built from square sets. Each piece's reach is one set (a
// table for pawns, knights and kings, one mask and one bit scan per direction for sliders) and
// only the squares in it are counted, instead of walking every ray and testing every square on
// it: the walk's stop at the first occupied square was a branch the processor could not foresee.
#include "attacks.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "board.h"
#include "eval.h"

namespace quillo {

namespace {

constexpr int ray_steps[RAY_COUNT][2] = {{0, 1},  {1, 0},  {1, 1},   {-1, 1},
                                         {0, -1}, {-1, 0}, {-1, -1}, {1, -1}};
constexpr int knight_jumps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};

constexpr bool inside(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

constexpr square_set step_set(int square, const int (*steps)[2], int count)
{
    square_set set = 0;
    for (int i = 0; i < count; i++) {
        const int f = square % 8 + steps[i][0], r = square / 8 + steps[i][1];
        if (inside(f, r))
            set |= square_set{1} << (r * 8 + f);
    }
    return set;
}

constexpr attack_geometry build_geometry()
{
    attack_geometry g{};
    constexpr int white_captures[2][2] = {{-1, 1}, {1, 1}};
    constexpr int black_captures[2][2] = {{-1, -1}, {1, -1}};
    for (int s = 0; s < 64; s++) {
        for (int d = 0; d < RAY_COUNT; d++)
            for (int f = s % 8 + ray_steps[d][0], r = s / 8 + ray_steps[d][1]; inside(f, r);
                 f += ray_steps[d][0], r += ray_steps[d][1])
                g.ray[d][s] |= square_set{1} << (r * 8 + f);
        g.knight[s] = step_set(s, knight_jumps, 8);
        g.king[s] = step_set(s, ray_steps, RAY_COUNT);
        g.pawn[WHITE][s] = step_set(s, white_captures, 2);
        g.pawn[BLACK][s] = step_set(s, black_captures, 2);
    }
    return g;
}

// Adds one attacker of kind bit `bit` to every square of `targets`.
inline void count_attacks(int* map, square_set targets, int bit)
{
    for (; targets; targets &= targets - 1) {
        const int t = __builtin_ctzll(targets);
        map[t] = (map[t] + 1) | bit;
    }
}

template <class Reach>
inline void count_each(int* map, square_set pieces, int bit, Reach reach)
{
    for (; pieces; pieces &= pieces - 1)
        count_attacks(map, reach(__builtin_ctzll(pieces)), bit);
}

constexpr square_set FILE_A = 0x0101010101010101;
constexpr square_set FILE_H = FILE_A << 7;

// The side's pieces are gathered by kind first (the list holds each square once), so each kind
// is counted in a loop of its own instead of a branch on every piece's kind.
void fill_side(int side, int* map, square_set occupied)
{
    std::memset(map, 0, 64 * sizeof *map);
    square_set by_kind[KING + 1] = {};
    const piece_list& list = side_pieces[side];
    for (int i = list.count; i >= 0; i--) {
        const int s = list.square[i];
        by_kind[square_piece[s]] |= square_bit(s);
    }
    // Pawns toward the lower file, then toward the higher one, all at once.
    const square_set pawns = by_kind[PAWN];
    if (side == WHITE) {
        count_attacks(map, (pawns & ~FILE_A) << 7, ATK_PAWN);
        count_attacks(map, (pawns & ~FILE_H) << 9, ATK_PAWN);
    } else {
        count_attacks(map, (pawns & ~FILE_A) >> 9, ATK_PAWN);
        count_attacks(map, (pawns & ~FILE_H) >> 7, ATK_PAWN);
    }
    count_each(map, by_kind[KNIGHT], ATK_KNIGHT, [](int s) { return attack_reach.knight[s]; });
    count_each(map, by_kind[BISHOP], ATK_BISHOP, [=](int s) { return bishop_attacks(s, occupied); });
    count_each(map, by_kind[ROOK], ATK_ROOK, [=](int s) { return rook_attacks(s, occupied); });
    count_each(map, by_kind[QUEEN], ATK_QUEEN,
               [=](int s) { return bishop_attacks(s, occupied) | rook_attacks(s, occupied); });
    count_each(map, by_kind[KING], ATK_KING, [](int s) { return attack_reach.king[s]; });
}

}  // namespace

const attack_geometry attack_reach = build_geometry();

square_set occupied_squares()
{
#ifdef __SSE2__
    // Sixteen colours at a time: compared with NEUTRAL, narrowed to bytes, one bit each.
    const __m128i empty = _mm_set1_epi32(NEUTRAL);
    const __m128i* colours = reinterpret_cast<const __m128i*>(square_colour);
    square_set vacant = 0;
    for (int block = 0; block < 4; block++) {
        const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(colours + 4 * block), empty);
        const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(colours + 4 * block + 1), empty);
        const __m128i c = _mm_cmpeq_epi32(_mm_loadu_si128(colours + 4 * block + 2), empty);
        const __m128i d = _mm_cmpeq_epi32(_mm_loadu_si128(colours + 4 * block + 3), empty);
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        vacant |= static_cast<square_set>(static_cast<uint16_t>(_mm_movemask_epi8(bytes))) << (16 * block);
    }
    return ~vacant;
#else
    square_set occupied = 0;
    for (int q = 0; q < 64; q++)
        if (square_colour[q] != NEUTRAL)
            occupied |= square_bit(q);
    return occupied;
#endif
}

void fill_attack_maps()
{
    const square_set occupied = occupied_squares();
    fill_side(WHITE, attack_map[WHITE], occupied);
    fill_side(BLACK, attack_map[BLACK], occupied);
}

void fill_attack_map(int side, int* map)
{
    fill_side(side, map, occupied_squares());
}

}  // namespace quillo
