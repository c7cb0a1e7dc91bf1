// The attack maps of the evaluation, built from square sets, and static_score's king tests. Each
// piece's reach is one set (a table for pawns, knights and kings, one mask and one bit scan per
// direction for sliders), instead of walking every ray and testing every square on it: the walk's
// stop at the first occupied square was a branch the processor could not foresee. The sets are
// added into bit planes of the counts, and each map entry is written once from the planes. The
// king tests of a position one plain move after a position whose tests are on record look only at
// what the move changed, on the occupied squares kept on record with them. The fill is built a
// second time for processors with the later vector and bit instructions, chosen at start-up.
#include "attacks.h"

#include <bit>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "board.h"
#include "eval.h"
#include "movegen.h"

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
                 f += ray_steps[d][0], r += ray_steps[d][1]) {
                g.ray[d][s] |= square_set{1} << (r * 8 + f);
                g.ray_length[d][s]++;
            }
        g.crossing[LINE_DIAGONAL][s] = g.ray[RAY_NE][s] | g.ray[RAY_SW][s];
        g.crossing[LINE_ANTI_DIAGONAL][s] = g.ray[RAY_NW][s] | g.ray[RAY_SE][s];
        g.crossing[LINE_FILE][s] = g.ray[RAY_N][s] | g.ray[RAY_S][s];
        g.knight[s] = step_set(s, knight_jumps, 8);
        g.king[s] = step_set(s, ray_steps, RAY_COUNT);
        g.pawn[WHITE][s] = step_set(s, white_captures, 2);
        g.pawn[BLACK][s] = step_set(s, black_captures, 2);
    }
    return g;
}

// The attackers of each square counted in bit planes: plane k holds the squares whose count has
// bit k. `used` planes are added into when fewer hold every count the side can reach (the others
// stay empty).
constexpr int COUNT_PLANES = ATTACK_COUNT_PLANES;
template <int used>
struct attack_counter {
    static_assert(used <= COUNT_PLANES);
    square_set plane[COUNT_PLANES] = {};
    // One more attacker on every square of `targets`.
    [[gnu::always_inline]] void add(square_set targets)
    {
        for (int k = 0; k < used; k++) {
            const square_set carry = plane[k] & targets;
            plane[k] ^= targets;
            targets = carry;
        }
    }
};

// A square has at most two pawn attackers and one of each other piece: a side with at most this
// many other pieces reaches a count of at most 15, which four planes hold.
constexpr int MOST_PIECES_FOR_FOUR_PLANES = 13;
constexpr int MOST_PIECES_FOR_THREE_PLANES = 5;

// A map entry as sixteen bit planes: plane k holds the squares whose entry has bit k. The low
// byte's planes (the counts) are kept here; the high byte's are the side's kind sets, which the
// fill stores into attack_kinds first and the transpose reads back from there, so that they need
// not be held in registers (or spilled) until then.
struct map_planes {
    square_set low[8];
    const attacks_by_kind* kinds;
};

static_assert(ATK_COUNT_MASK == 0xff && ATK_KING == 0x100 && ATK_QUEEN == 0x200 && ATK_ROOK == 0x400 &&
              ATK_BISHOP == 0x1800 && ATK_KNIGHT == 0x2800 && ATK_PAWN == 0x4000);

// The kinds whose sets make high plane k (entry bit 8 + k): the minor pieces share one bit; NO_PIECE
// stands for none.
constexpr int HIGH_PLANE_KINDS[8][2] = {{KING, NO_PIECE},   {QUEEN, NO_PIECE},  {ROOK, NO_PIECE},
                                        {KNIGHT, BISHOP},   {BISHOP, NO_PIECE}, {KNIGHT, NO_PIECE},
                                        {PAWN, NO_PIECE},   {NO_PIECE, NO_PIECE}};

// High plane k as the union of its kinds' values, `of(kind)` giving one kind's value and `join`
// the union of two; `none` when the plane has no kind.
template <class Value, class Of, class Join>
[[gnu::always_inline]] inline Value high_plane_of(int k, Value none, Of of, Join join)
{
    const int first = HIGH_PLANE_KINDS[k][0], second = HIGH_PLANE_KINDS[k][1];
    if (first == NO_PIECE)
        return none;
    return second == NO_PIECE ? of(first) : join(of(first), of(second));
}

[[gnu::always_inline]] inline square_set high_plane(const attacks_by_kind& kinds, int k)
{
    return high_plane_of(k, square_set{0}, [&](int kind) { return kinds.by_kind[kind]; },
                         [](square_set a, square_set b) { return a | b; });
}

#ifdef __SSE2__
// The 8x8 bit blocks of two 64-bit lanes transposed: bit c of byte r moves to bit r of byte c.
template <int shift>
[[gnu::always_inline]] inline __m128i swap_bit_pairs(__m128i x, long long mask)
{
    const __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, shift)), _mm_set1_epi64x(mask));
    return _mm_xor_si128(_mm_xor_si128(x, t), _mm_slli_epi64(t, shift));
}

// Byte i of every plane gathered into one 64-bit word (eight squares by eight planes), two words
// a lane; `plane(k)` gives plane k in the low 64 bits of a lane.
template <class Plane>
[[gnu::always_inline]] inline void gather_plane_bytes(__m128i (&bytes)[4], Plane plane)
{
    const __m128i p01 = _mm_unpacklo_epi8(plane(0), plane(1));
    const __m128i p23 = _mm_unpacklo_epi8(plane(2), plane(3));
    const __m128i p45 = _mm_unpacklo_epi8(plane(4), plane(5));
    const __m128i p67 = _mm_unpacklo_epi8(plane(6), plane(7));
    const __m128i p0123[2] = {_mm_unpacklo_epi16(p01, p23), _mm_unpackhi_epi16(p01, p23)};
    const __m128i p4567[2] = {_mm_unpacklo_epi16(p45, p67), _mm_unpackhi_epi16(p45, p67)};
    for (int half = 0; half < 2; half++) {
        bytes[2 * half] = _mm_unpacklo_epi32(p0123[half], p4567[half]);
        bytes[2 * half + 1] = _mm_unpackhi_epi32(p0123[half], p4567[half]);
    }
}

[[gnu::always_inline]] inline __m128i plane_lane(square_set set)
{
    return _mm_cvtsi64_si128(static_cast<long long>(set));
}

// The high planes loaded from the kind sets in memory (not from the values the fill just stored).
[[gnu::always_inline]] inline __m128i kind_lane(const attacks_by_kind& kinds, int kind)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kinds.by_kind[kind]));
}

[[gnu::always_inline]] inline __m128i high_plane_lane(const attacks_by_kind& kinds, int k)
{
    return high_plane_of(k, _mm_setzero_si128(), [&](int kind) { return kind_lane(kinds, kind); },
                         [](__m128i a, __m128i b) { return _mm_or_si128(a, b); });
}

// Eight planes as 64 bytes (four lanes of 16 squares), bit k of a square's byte from plane k: the
// gathered words' bit blocks transposed.
template <class Plane>
[[gnu::always_inline]] inline void transpose_planes(__m128i (&bytes)[4], Plane plane)
{
    gather_plane_bytes(bytes, plane);
    for (__m128i& lane : bytes) {
        lane = swap_bit_pairs<7>(lane, 0x00AA00AA00AA00AA);
        lane = swap_bit_pairs<14>(lane, 0x0000CCCC0000CCCC);
        lane = swap_bit_pairs<28>(lane, 0x00000000F0F0F0F0);
    }
}
#endif

// Writes every square of the map once from its bit planes.
[[gnu::always_inline]] inline void write_map(int* map, const map_planes& planes)
{
#ifdef __SSE2__
    __m128i low[4], high[4];
    transpose_planes(low, [&](int k) { return plane_lane(planes.low[k]); });
    transpose_planes(high, [&](int k) { return high_plane_lane(*planes.kinds, k); });
    const __m128i zero = _mm_setzero_si128();
    __m128i* out = reinterpret_cast<__m128i*>(map);
    for (int lane = 0; lane < 4; lane++) {
        const __m128i first = _mm_unpacklo_epi8(low[lane], high[lane]);
        const __m128i second = _mm_unpackhi_epi8(low[lane], high[lane]);
        _mm_storeu_si128(out + 4 * lane, _mm_unpacklo_epi16(first, zero));
        _mm_storeu_si128(out + 4 * lane + 1, _mm_unpackhi_epi16(first, zero));
        _mm_storeu_si128(out + 4 * lane + 2, _mm_unpacklo_epi16(second, zero));
        _mm_storeu_si128(out + 4 * lane + 3, _mm_unpackhi_epi16(second, zero));
    }
#else
    for (int q = 0; q < 64; q++) {
        int entry = 0;
        for (int k = 0; k < 8; k++)
            entry |= static_cast<int>((planes.low[k] >> q) & 1) << k |
                     static_cast<int>((high_plane(*planes.kinds, k) >> q) & 1) << (8 + k);
        map[q] = entry;
    }
#endif
}

// The reach of every piece in `pieces` counted, and their union returned.
template <class Counter, class Reach>
[[gnu::always_inline]] inline square_set count_each(Counter& counter, square_set pieces, Reach reach)
{
    square_set all = 0;
    for (; pieces; pieces &= pieces - 1) {
        const square_set targets = reach(__builtin_ctzll(pieces));
        counter.add(targets);
        all |= targets;
    }
    return all;
}

template <int planes>
[[gnu::always_inline]] inline map_planes count_attacks(int side, const square_set* by_kind, square_set occupied);

// The side's pieces by kind are the board's sets (kind_squares), and the list entries of a kind
// are as many as its squares, since the list holds each square of the side once. Each kind is
// counted in a loop of its own instead of a branch on every piece's kind; the full evaluation
// reads the same sets and counts (attack_pieces). The counts are added as square sets, not square
// by square; the result is the side's map as bit planes, from which each entry is written once.
[[gnu::always_inline]] inline map_planes count_side(int side, square_set occupied)
{
    static_assert(KING < 8 && sizeof attack_pieces[side].squares == sizeof kind_squares[side]);
    pieces_by_kind& gathered = attack_pieces[side];
    const square_set* by_kind = kind_squares[side];
    copy_bytes<sizeof gathered.squares>(gathered.squares, by_kind);
    gathered.count[NO_PIECE] = gathered.count[7] = 0;
    for (int kind = PAWN; kind <= KING; kind++)
        gathered.count[kind] = std::popcount(by_kind[kind]);
    const int others = gathered.count[KNIGHT] + gathered.count[BISHOP] + gathered.count[ROOK] +
                       gathered.count[QUEEN] + gathered.count[KING];
    // Nearly every position: one plane fewer to carry into for every piece.
    if (others <= MOST_PIECES_FOR_THREE_PLANES)
        return count_attacks<3>(side, by_kind, occupied);
    if (others <= MOST_PIECES_FOR_FOUR_PLANES) [[likely]]
        return count_attacks<4>(side, by_kind, occupied);
    return count_attacks<COUNT_PLANES>(side, by_kind, occupied);
}

// The counting of count_side with `planes` count planes added into.
template <int planes>
[[gnu::always_inline]] inline map_planes count_attacks(int side, const square_set* by_kind, square_set occupied)
{
    // Pawns toward the lower file, then toward the higher one, all at once.
    const square_set pawns = by_kind[PAWN];
    const square_set lower = side == WHITE ? (pawns & ~FILE_A) << 7 : (pawns & ~FILE_A) >> 9;
    const square_set higher = side == WHITE ? (pawns & ~FILE_H) << 9 : (pawns & ~FILE_H) >> 7;
    attack_counter<planes> counter;
    counter.add(lower);
    counter.add(higher);
    const square_set knights = count_each(counter, by_kind[KNIGHT], [](int s) { return attack_reach.knight[s]; });
    const square_set bishops = count_each(counter, by_kind[BISHOP], [=](int s) { return bishop_attacks(s, occupied); });
    const square_set rooks = count_each(counter, by_kind[ROOK], [=](int s) { return rook_attacks(s, occupied); });
    const square_set queens = count_each(counter, by_kind[QUEEN],
                                         [=](int s) { return bishop_attacks(s, occupied) | rook_attacks(s, occupied); });
    const square_set king = count_each(counter, by_kind[KING], [](int s) { return attack_reach.king[s]; });
    attacks_by_kind& reached = attack_kinds[side];
    const square_set several = counter.plane[1] | counter.plane[2] | counter.plane[3] | counter.plane[4];
    reached = {{0, lower | higher, knights, bishops, rooks, queens, king, 0},
               counter.plane[0] | several,
               several,
               {counter.plane[0], counter.plane[1], counter.plane[2], counter.plane[3], counter.plane[4]}};
    return {{counter.plane[0], counter.plane[1], counter.plane[2], counter.plane[3], counter.plane[4], 0, 0, 0},
            &reached};
}

}  // namespace

const attack_geometry attack_reach = build_geometry();
alignas(64) pieces_by_kind attack_pieces[2];
alignas(64) attacks_by_kind attack_kinds[2];

namespace {

// The direction from one square to another on the same line, RAY_COUNT when none.
struct line_table {
    int8_t direction[64][64];
};

const line_table lines = [] {
    line_table t{};
    for (int a = 0; a < 64; a++)
        for (int b = 0; b < 64; b++) {
            t.direction[a][b] = RAY_COUNT;
            for (int d = 0; d < RAY_COUNT; d++)
                if (attack_reach.ray[d][a] & square_bit(b))
                    t.direction[a][b] = static_cast<int8_t>(d);
        }
    return t;
}();

inline bool diagonal(int d) { return d == RAY_NE || d == RAY_NW || d == RAY_SW || d == RAY_SE; }

// The first occupied square from `square` in direction d, -1 at the edge.
int first_occupied(int square, int d, square_set occupied)
{
    const square_set on_ray = attack_reach.ray[d][square] & occupied;
    if (!on_ray)
        return -1;
    return d < RAY_S ? __builtin_ctzll(on_ray) : 63 - __builtin_clzll(on_ray);
}

// A slider of `colour` attacks `king` along the line through `through`.
bool line_attack(int king, int through, int colour, square_set occupied)
{
    const int d = lines.direction[king][through];
    if (d == RAY_COUNT)
        return false;
    const int t = first_occupied(king, d, occupied);
    if (t < 0 || square_colour[t] != colour)
        return false;
    const int kind = square_piece[t];
    return kind == QUEEN || kind == (diagonal(d) ? BISHOP : ROOK);
}

// The piece of `colour` on `square` attacks `king`.
bool piece_attacks(int square, int king, int colour, square_set occupied)
{
    switch (square_piece[square]) {
    case PAWN: return (attack_reach.pawn[colour][square] & square_bit(king)) != 0;
    case KNIGHT: return (attack_reach.knight[square] & square_bit(king)) != 0;
    case KING: return (attack_reach.king[square] & square_bit(king)) != 0;
    default: return line_attack(king, square, colour, occupied);
    }
}

// The first piece from `square` in direction d is one of `sliders`.
template <int d>
bool slider_on_ray(int square, square_set sliders, square_set occupied)
{
    const square_set on_ray = attack_reach.ray[d][square] & occupied;
    return on_ray && (square_bit(nearest_square<d>(on_ray)) & sliders);
}

// square_attacked's answer (a piece of `colour` attacks `square`: its pawns, its king, the first
// piece on each line, its knights) read from the occupied squares and the board's sets of the
// colour's pieces by kind instead of walking the rays.
bool attacked_on(int square, int colour, square_set occupied)
{
    const square_set* kinds = kind_squares[colour];
    if ((attack_reach.pawn[colour ^ 1][square] & kinds[PAWN]) || (attack_reach.king[square] & kinds[KING]) ||
        (attack_reach.knight[square] & kinds[KNIGHT]))
        return true;
    const square_set straight = kinds[ROOK] | kinds[QUEEN], diagonal = kinds[BISHOP] | kinds[QUEEN];
    return slider_on_ray<RAY_N>(square, straight, occupied) || slider_on_ray<RAY_E>(square, straight, occupied) ||
           slider_on_ray<RAY_NE>(square, diagonal, occupied) || slider_on_ray<RAY_NW>(square, diagonal, occupied) ||
           slider_on_ray<RAY_S>(square, straight, occupied) || slider_on_ray<RAY_W>(square, straight, occupied) ||
           slider_on_ray<RAY_SW>(square, diagonal, occupied) || slider_on_ray<RAY_SE>(square, diagonal, occupied);
}

// Both position keys as one word, index key in the low half: the record's tests compare and
// update the two together. A piece-square pair and a game entry hold them side by side in that
// order, so each is one load.
inline uint64_t both_keys(uint32_t index, uint32_t check) { return index | uint64_t{check} << 32; }
inline uint64_t both_keys(const zobrist_pair& words)
{
    static_assert(sizeof words == 8 && offsetof(zobrist_pair, check_key) == 4);
    uint64_t keys;
    std::memcpy(&keys, &words, sizeof keys);
    return keys;
}
inline uint64_t both_keys(const game_entry& entry)
{
    static_assert(offsetof(game_entry, check_key) == offsetof(game_entry, index_key) + 4);
    uint64_t keys;
    std::memcpy(&keys, &entry.index_key, sizeof keys);
    return keys;
}

struct king_test_record {
    uint64_t keys;  // both_keys of the position
    int side;
    bool king_can_be_taken, own_attacked;
    int8_t checker;  // the one piece attacking the own king, -1 when none or not known
    square_set occupied;
};
king_test_record king_test_records[PLY_SLOTS];

}  // namespace

void king_tests::record(int ply, bool king_can_be_taken, bool own_attacked, int checker) const
{
    if (ply < 0 || ply >= PLY_SLOTS)
        return;
    king_test_records[ply] = {both_keys(index_key, check_key), side, king_can_be_taken, own_attacked,
                              static_cast<int8_t>(checker), occupied};
}

king_tests::king_tests(int side_to_move, int ply) : side(side_to_move)
{
    if (!follow_record(ply))
        occupied = quillo::occupied_set();
}

// The parent position is the one before the last move of the record, and its answers hold
// unless that move changed them: the keys before the move must be those on record for the parent
// ply, and the keys now those the move gives (castling and en passant move two pieces: those
// positions are tested in full; a passed turn moves none). True when the record applies: the
// occupied squares are then the parent's after the move.
bool king_tests::follow_record(int ply)
{
    if (ply < 2 || ply >= PLY_SLOTS || half_moves < 1)
        return false;
    const game_entry& last = game_record[half_moves];
    const king_test_record& parent = king_test_records[ply - 1];
    const int mover = side ^ 1;
    const uint64_t before_move = both_keys(last);
    const uint64_t now_keys = both_keys(index_key, check_key);
    if (parent.side != mover || parent.keys != before_move || parent.king_can_be_taken)
        return false;
    if (last.move == 0) {
        // A passed turn leaves the board as it was: neither king can be attacked now unless the
        // mover's was at the parent (a recorded "attacked" may mean "not known": walked in full).
        if (before_move != now_keys)
            return false;
        passed_turn = !parent.own_attacked;
        occupied = parent.occupied;
        return true;
    }
    if (last.flags & (MF_CASTLE | MF_EN_PASSANT))
        return false;
    const int f = packed_from(last.move), t = packed_to(last.move);
    if (!on_board(f) || !on_board(t) || square_colour[t] != mover || square_colour[f] != NEUTRAL)
        return false;
    const int now = square_piece[t];
    const int before = (last.flags & MF_PROMOTE) ? PAWN : now;
    uint64_t after_move =
        before_move ^ both_keys(zobrist_keys[mover][before][f]) ^ both_keys(zobrist_keys[mover][now][t]);
    if (last.captured_colour < NEUTRAL && last.captured_kind > NO_PIECE && last.captured_kind <= KING)
        after_move ^= both_keys(zobrist_keys[last.captured_colour][last.captured_kind][t]);
    if (after_move != now_keys)
        return false;
    from = f;
    to = t;
    occupied = (parent.occupied & ~square_bit(f)) | square_bit(t);
    // The parent could not take this side's king, so only the move can attack it now; a mover
    // whose king was safe exposes it only along the line it left, unless the king itself moved;
    // one in check by a single known piece is still attacked by it or along that line.
    own_from_move = true;
    their_from_move = !parent.own_attacked && now != KING;
    if (parent.own_attacked && parent.checker >= 0 && now != KING)
        checker = parent.checker;
    return true;
}

bool king_tests::king_can_be_taken() const
{
    if (passed_turn)
        return false;
    const int their_king = side_pieces[side ^ 1].square[0];
    if (their_from_move)
        return line_attack(their_king, from, side, occupied);
    if (checker >= 0)
        return (checker != to && piece_attacks(checker, their_king, side, occupied)) ||
               line_attack(their_king, from, side, occupied);
    return attacked_on(their_king, side, occupied);
}

bool king_tests::own_king_attacked() const
{
    if (passed_turn)
        return false;
    const int own_king = side_pieces[side].square[0];
    if (own_from_move)
        return piece_attacks(to, own_king, side ^ 1, occupied) || line_attack(own_king, from, side ^ 1, occupied);
    return attacked_on(own_king, side ^ 1, occupied);
}

int king_tests::single_checker() const
{
    if (!own_from_move)
        return -1;
    const int own_king = side_pieces[side].square[0];
    const bool by_moved = piece_attacks(to, own_king, side ^ 1, occupied);
    const bool by_line = line_attack(own_king, from, side ^ 1, occupied);
    if (by_moved == by_line)
        return -1;
    return by_moved ? to : first_occupied(own_king, lines.direction[own_king][from], occupied);
}

namespace {

// The fill of one side in its two builds: for any x86-64 processor, and for one with the later
// vector and bit instructions, where the vector operations no longer overwrite an operand (the
// transposes' register copies go) and the bit scans are single instructions.
void fill_side_plain(int side, int* map, square_set occupied) { write_map(map, count_side(side, occupied)); }
void fill_side_sets_plain(int side, square_set occupied) { count_side(side, occupied); }

#if defined(__x86_64__) && defined(__GNUC__)
// The planes' bit blocks transposed as in write_map, but the low and the high byte's blocks of the
// same squares together, two lanes of 128 bits at once.
template <int shift>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i swap_bit_pairs_wide(__m256i x, long long mask)
{
    const __m256i t =
        _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi64(x, shift)), _mm256_set1_epi64x(mask));
    return _mm256_xor_si256(_mm256_xor_si256(x, t), _mm256_slli_epi64(t, shift));
}

[[gnu::always_inline, gnu::target("avx2")]] inline void write_map_wide(int* map, const map_planes& planes)
{
    __m128i low[4], high[4];
    gather_plane_bytes(low, [&](int k) { return plane_lane(planes.low[k]); });
    gather_plane_bytes(high, [&](int k) { return high_plane_lane(*planes.kinds, k); });
    __m256i* out = reinterpret_cast<__m256i*>(map);
    for (int lane = 0; lane < 4; lane++) {
        __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low[lane]), high[lane], 1);
        both = swap_bit_pairs_wide<7>(both, 0x00AA00AA00AA00AA);
        both = swap_bit_pairs_wide<14>(both, 0x0000CCCC0000CCCC);
        both = swap_bit_pairs_wide<28>(both, 0x00000000F0F0F0F0);
        const __m128i counts = _mm256_castsi256_si128(both), kinds = _mm256_extracti128_si256(both, 1);
        _mm256_storeu_si256(out + 2 * lane, _mm256_cvtepu16_epi32(_mm_unpacklo_epi8(counts, kinds)));
        _mm256_storeu_si256(out + 2 * lane + 1, _mm256_cvtepu16_epi32(_mm_unpackhi_epi8(counts, kinds)));
    }
}

[[gnu::target("avx2,bmi,bmi2,lzcnt,popcnt")]] void fill_side_wide(int side, int* map, square_set occupied)
{
    write_map_wide(map, count_side(side, occupied));
}

[[gnu::target("avx2,bmi,bmi2,lzcnt,popcnt")]] void fill_side_sets_wide(int side, square_set occupied)
{
    count_side(side, occupied);
}

// Leading-zero counting has no name every compiler's feature test knows, so it is asked of the
// processor directly (extended leaf, its bit 5 of ECX).
bool processor_counts_leading_zeros()
{
    constexpr unsigned EXTENDED_FEATURES = 0x80000001u;
    constexpr unsigned LZCNT_BIT = 1u << 5;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(EXTENDED_FEATURES, &eax, &ebx, &ecx, &edx) && (ecx & LZCNT_BIT) != 0;
}

bool processor_runs_wide_fill()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt") && processor_counts_leading_zeros();
}
#else
void fill_side_wide(int side, int* map, square_set occupied) { fill_side_plain(side, map, occupied); }
void fill_side_sets_wide(int side, square_set occupied) { fill_side_sets_plain(side, occupied); }
bool processor_runs_wide_fill() { return false; }
#endif

}  // namespace

square_set attack_occupied;
bool attack_fill_wide = processor_runs_wide_fill();

void fill_attack_map(int side, int* map)
{
    attack_occupied = occupied_set();
    if (attack_fill_wide)
        fill_side_wide(side, map, attack_occupied);
    else
        fill_side_plain(side, map, attack_occupied);
}

void fill_attack_maps() { fill_attack_maps(occupied_set()); }

void fill_attack_maps(square_set occupied)
{
    attack_occupied = occupied;
    if (attack_fill_wide) {
        fill_side_wide(WHITE, attack_map[WHITE], attack_occupied);
        fill_side_wide(BLACK, attack_map[BLACK], attack_occupied);
    } else {
        fill_side_plain(WHITE, attack_map[WHITE], attack_occupied);
        fill_side_plain(BLACK, attack_map[BLACK], attack_occupied);
    }
}

void fill_attack_sets(square_set occupied)
{
    attack_occupied = occupied;
    if (attack_fill_wide) {
        fill_side_sets_wide(WHITE, occupied);
        fill_side_sets_wide(BLACK, occupied);
    } else {
        fill_side_sets_plain(WHITE, occupied);
        fill_side_sets_plain(BLACK, occupied);
    }
}

int attack_count(int side, int square)
{
    const square_set* planes = attack_kinds[side].count;
    int count = 0;
    for (int k = 0; k < ATTACK_COUNT_PLANES; k++)
        count |= static_cast<int>(planes[k] >> square & 1) << k;
    return count;
}

int attack_entry(int side, int square)
{
    const attacks_by_kind& kinds = attack_kinds[side];
    int entry = attack_count(side, square);
    for (int kind = PAWN; kind <= KING; kind++)
        if (kinds.by_kind[kind] >> square & 1)
            entry |= attack_kind_bit[kind];
    return entry;
}

}  // namespace quillo
