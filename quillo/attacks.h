// Attack sets as 64-bit square sets, for the evaluation's attack maps, piece scorers and king
// tests: the squares each piece kind reaches from each square on an empty board, split by
// direction for the sliders, and the occupied squares read from the board. A slider's reach on
// the real board takes one mask per direction and the nearest occupied square on it, so no ray is
// walked square by square.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quillo {

using square_set = uint64_t;

inline square_set square_bit(int square) { return square_set{1} << square; }

// The edge files, which a step sideways must not leave from.
constexpr square_set FILE_A = 0x0101010101010101;
constexpr square_set FILE_H = FILE_A << 7;

// Clears `bytes` (a multiple of 16) with one store per 16 bytes, written out: the compiler turns
// a loop or a plain clear of a few hundred bytes into a string instruction that takes longer to
// start than the evaluation's small clears take in all.
template <std::size_t... lane>
inline void clear_lanes(void* at, std::index_sequence<lane...>)
{
#ifdef __SSE2__
    (_mm_storeu_si128(static_cast<__m128i*>(at) + lane, _mm_setzero_si128()), ...);
#else
    std::memset(at, 0, 16 * sizeof...(lane));
#endif
}

template <std::size_t bytes>
inline void clear_bytes(void* at)
{
    static_assert(bytes % 16 == 0);
    clear_lanes(at, std::make_index_sequence<bytes / 16>{});
}

template <std::size_t... lane>
inline void copy_lanes(void* to, const void* from, std::index_sequence<lane...>)
{
#ifdef __SSE2__
    (_mm_storeu_si128(static_cast<__m128i*>(to) + lane,
                      _mm_loadu_si128(static_cast<const __m128i*>(from) + lane)),
     ...);
#else
    std::memcpy(to, from, 16 * sizeof...(lane));
#endif
}

// Copies `bytes` (a multiple of 16) with one load and one store per 16 bytes, for the same reason.
template <std::size_t bytes>
inline void copy_bytes(void* to, const void* from)
{
    static_assert(bytes % 16 == 0);
    copy_lanes(to, from, std::make_index_sequence<bytes / 16>{});
}

// Directions: the first four raise the square number, the last four lower it.
enum ray_direction { RAY_N, RAY_E, RAY_NE, RAY_NW, RAY_S, RAY_W, RAY_SW, RAY_SE, RAY_COUNT };

struct attack_geometry {
    square_set ray[RAY_COUNT][64];  // squares beyond the square in one direction, to the edge
    square_set knight[64];
    square_set king[64];
    square_set pawn[2][64];         // a pawn's two capture squares, by its colour
    int8_t ray_length[RAY_COUNT][64];
    // The lines through a square with one square on each rank, the square left out: the diagonal
    // toward h8 and a1, the one toward a8 and h1, the file.
    square_set crossing[3][64];
};
extern const attack_geometry attack_reach;

// Squares reached from `square` in direction `d` up to and including the first occupied one.
template <int d>
inline square_set ray_attacks(int square, square_set occupied)
{
    const square_set ray = attack_reach.ray[d][square];
    // A sentinel beyond the last square of the direction stands for "no blocker"; its own ray is
    // empty, so the whole ray is then kept.
    int blocker;
    if constexpr (d < RAY_S)
        blocker = __builtin_ctzll((ray & occupied) | square_bit(63));
    else
        blocker = 63 ^ __builtin_clzll((ray & occupied) | square_bit(0));
    return ray ^ attack_reach.ray[d][blocker];
}

enum crossing_line { LINE_DIAGONAL, LINE_ANTI_DIAGONAL, LINE_FILE };

// Squares reached from `square` both ways along one of its crossing lines up to and including
// the first occupied one. Subtracting the square's bit borrows up to the nearest occupied square
// above it; a byte swap reverses the ranks, and so the line (one square a rank), and the same
// subtraction then reaches the nearest one below.
template <int line_index>
inline square_set line_attacks(int square, square_set occupied)
{
    const square_set line = attack_reach.crossing[line_index][square];
    const square_set bit = square_bit(square);
    const square_set on_line = occupied & line;
    const square_set up = on_line - bit;
    const square_set down = __builtin_bswap64(__builtin_bswap64(on_line) - __builtin_bswap64(bit));
    return (up ^ down) & line;
}

inline square_set bishop_attacks(int square, square_set occupied)
{
    return line_attacks<LINE_DIAGONAL>(square, occupied) | line_attacks<LINE_ANTI_DIAGONAL>(square, occupied);
}

inline square_set rook_attacks(int square, square_set occupied)
{
    return line_attacks<LINE_FILE>(square, occupied) | ray_attacks<RAY_E>(square, occupied) |
           ray_attacks<RAY_W>(square, occupied);
}

// The nearest square of a non-empty set in direction d. For the lowering directions 63 ^ clz
// (equal to 63 - clz, as clz < 64) compiles to the one bit scan; 63 - clz keeps two more steps.
template <int d>
inline int nearest_square(square_set set)
{
    if constexpr (d < RAY_S)
        return __builtin_ctzll(set);
    else
        return 63 ^ __builtin_clzll(set);
}

// Both sides' attack maps (attack_map) from one reading of the board, kept in attack_occupied;
// the second form takes the position's occupied squares as known (king_tests::occupied_set).
// Both also make the sets below (attack_pieces, attack_kinds).
void fill_attack_maps();
void fill_attack_maps(square_set occupied);
// The sets of fill_attack_maps(occupied) without the maps, which take a third of the fill to
// write: the full evaluation reads whole entries at a few squares only (attack_entry).
void fill_attack_sets(square_set occupied);
extern square_set attack_occupied;
// Whether fill_attack_maps runs its build for processors with the later vector and bit
// instructions (set from the processor at start-up; the same maps either way).
extern bool attack_fill_wide;

// A side's pieces by kind (NO_PIECE .. KING) as the last fill of its attack map found them in its
// list: the squares and how many list entries (the full evaluation's piece counts).
struct pieces_by_kind {
    square_set squares[8];
    int count[8];
};
extern pieces_by_kind attack_pieces[2];

// A side has at most 16 pieces, so five bit planes hold every count of attackers.
constexpr int ATTACK_COUNT_PLANES = 5;

// What a side's attack map says as square sets, from the same fill: the squares each kind of its
// pieces reaches (the map's kind bits: by_kind[k] holds square q exactly when attack_map[side][q]
// has attack_kind_bit[k]'s own bit for k), the squares with at least one and at least two
// attackers, and the counts as bit planes. The scorers test a whole set of squares with one AND
// instead of reading entries.
struct attacks_by_kind {
    square_set by_kind[8];  // NO_PIECE and 7 empty
    square_set any;         // attack_map[side][q] != 0
    square_set several;     // (attack_map[side][q] & ATK_COUNT_MASK) >= 2
    square_set count[ATTACK_COUNT_PLANES];  // plane k: the squares whose count has bit k
};
extern attacks_by_kind attack_kinds[2];

// The entry attack_map[side][square] and its count (the low byte) as the sets of the last fill
// give them.
int attack_count(int side, int square);
int attack_entry(int side, int square);

// The two king tests of an evaluated position: whether the side to move can take the other king
// and whether its own king is attacked. Most positions the search evaluates follow one plain move
// (or a passed turn) from a position whose tests are on record (record), and then only the moved
// piece and the line through its from-square can have changed them; otherwise every piece that
// could reach each king is looked at. Both answers are those of square_attacked. The record also
// keeps the position's occupied squares, so that the next position has its own from the move, and
// a line is read from them instead of walked square by square.
struct king_tests {
    // The tests of `side` to move in the position reached at `ply`.
    king_tests(int side, int ply);
    bool king_can_be_taken() const;  // the side to move attacks the other king
    bool own_king_attacked() const;  // the other side attacks the side's king
    // The square of the one piece attacking the side's king when it is attacked and that piece
    // is known without a walk, else -1.
    int single_checker() const;
    // Puts the answers found for this position (reached at `ply`) on record for the positions
    // after it; `own_attacked` true also stands for "not known"; `checker` is single_checker's
    // square (-1 for none or not known).
    void record(int ply, bool king_can_be_taken, bool own_attacked, int checker = -1) const;
    // The position's occupied squares (the parent's record moved on by the move, or the board's).
    square_set occupied_set() const { return occupied; }
private:
    bool follow_record(int ply);
    int side, from = -1, to = -1, checker = -1;
    bool their_from_move = false, own_from_move = false, passed_turn = false;
    square_set occupied = 0;
};

}  // namespace quillo
