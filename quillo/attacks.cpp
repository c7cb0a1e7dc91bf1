// The attack maps of the evaluation, built from square sets, and static_score's king tests. Each
// piece's reach is one set (a table for pawns, knights and kings, one mask and one bit scan per
// direction for sliders) and only the squares in it are counted, instead of walking every ray and
// testing every square on it: the walk's stop at the first occupied square was a branch the
// processor could not foresee. The king tests of a position one plain move after a position whose
// tests are on record look only at what the move changed.
#include "attacks.h"

#ifdef __SSE2__
#include <emmintrin.h>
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
// is counted in a loop of its own instead of a branch on every piece's kind; the full evaluation
// reads the same gathering (attack_pieces).
void fill_side(int side, int* map, square_set occupied)
{
    static_assert(KING < 8);
    clear_bytes<64 * sizeof *map>(map);
    pieces_by_kind& gathered = attack_pieces[side];
    clear_bytes<sizeof gathered>(&gathered);
    square_set* by_kind = gathered.squares;
    const piece_list& list = side_pieces[side];
    for (int i = list.count; i >= 0; i--) {
        const int s = list.square[i];
        const int kind = square_piece[s];
        by_kind[kind] |= square_bit(s);
        gathered.count[kind]++;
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
pieces_by_kind attack_pieces[2];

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
int first_occupied(int square, int d)
{
    square_set ray = attack_reach.ray[d][square];
    while (ray) {
        const int t = d < RAY_S ? __builtin_ctzll(ray) : 63 - __builtin_clzll(ray);
        if (square_colour[t] != NEUTRAL)
            return t;
        ray ^= square_bit(t);
    }
    return -1;
}

// A slider of `colour` attacks `king` along the line through `through`.
bool line_attack(int king, int through, int colour)
{
    const int d = lines.direction[king][through];
    if (d == RAY_COUNT)
        return false;
    const int t = first_occupied(king, d);
    if (t < 0 || square_colour[t] != colour)
        return false;
    const int kind = square_piece[t];
    return kind == QUEEN || kind == (diagonal(d) ? BISHOP : ROOK);
}

// The piece of `colour` on `square` attacks `king`.
bool piece_attacks(int square, int king, int colour)
{
    switch (square_piece[square]) {
    case PAWN: return (attack_reach.pawn[colour][square] & square_bit(king)) != 0;
    case KNIGHT: return (attack_reach.knight[square] & square_bit(king)) != 0;
    case KING: return (attack_reach.king[square] & square_bit(king)) != 0;
    default: return line_attack(king, square, colour);
    }
}

struct king_test_record {
    uint32_t index_key, check_key;
    int side;
    bool king_can_be_taken, own_attacked;
    int8_t checker;  // the one piece attacking the own king, -1 when none or not known
};
king_test_record king_test_records[PLY_SLOTS];

}  // namespace

void record_king_tests(int side, int ply, bool king_can_be_taken, bool own_attacked, int checker)
{
    if (ply < 0 || ply >= PLY_SLOTS)
        return;
    king_test_records[ply] = {index_key, check_key, side, king_can_be_taken, own_attacked,
                              static_cast<int8_t>(checker)};
}

// The parent position is the one before the last move of the record, and its answers hold
// unless that move changed them: the keys before the move must be those on record for the parent
// ply, and the keys now those the move gives (castling and en passant move two pieces: those
// positions are tested in full; a passed turn moves none).
king_tests::king_tests(int side_to_move, int ply) : side(side_to_move)
{
    if (ply < 2 || ply >= PLY_SLOTS || half_moves < 1)
        return;
    const game_entry& last = game_record[half_moves];
    const king_test_record& parent = king_test_records[ply - 1];
    const int mover = side ^ 1;
    if (parent.side != mover || parent.index_key != last.index_key || parent.check_key != last.check_key ||
        parent.king_can_be_taken)
        return;
    if (last.move == 0) {
        // A passed turn leaves the board as it was: neither king can be attacked now unless the
        // mover's was at the parent (a recorded "attacked" may mean "not known": walked in full).
        passed_turn = !parent.own_attacked && last.index_key == index_key && last.check_key == check_key;
        return;
    }
    if (last.flags & (MF_CASTLE | MF_EN_PASSANT))
        return;
    const int f = packed_from(last.move), t = packed_to(last.move);
    if (!on_board(f) || !on_board(t) || square_colour[t] != mover || square_colour[f] != NEUTRAL)
        return;
    const int now = square_piece[t];
    const int before = (last.flags & MF_PROMOTE) ? PAWN : now;
    uint32_t ik = last.index_key ^ zobrist_keys[mover][before][f].index_key ^ zobrist_keys[mover][now][t].index_key;
    uint32_t ck = last.check_key ^ zobrist_keys[mover][before][f].check_key ^ zobrist_keys[mover][now][t].check_key;
    if (last.captured_colour < NEUTRAL && last.captured_kind > NO_PIECE && last.captured_kind <= KING) {
        ik ^= zobrist_keys[last.captured_colour][last.captured_kind][t].index_key;
        ck ^= zobrist_keys[last.captured_colour][last.captured_kind][t].check_key;
    }
    if (ik != index_key || ck != check_key)
        return;
    from = f;
    to = t;
    // The parent could not take this side's king, so only the move can attack it now; a mover
    // whose king was safe exposes it only along the line it left, unless the king itself moved;
    // one in check by a single known piece is still attacked by it or along that line.
    own_from_move = true;
    their_from_move = !parent.own_attacked && now != KING;
    if (parent.own_attacked && parent.checker >= 0 && now != KING)
        checker = parent.checker;
}

bool king_tests::king_can_be_taken() const
{
    if (passed_turn)
        return false;
    const int their_king = side_pieces[side ^ 1].square[0];
    if (their_from_move)
        return line_attack(their_king, from, side);
    if (checker >= 0)
        return (checker != to && piece_attacks(checker, their_king, side)) || line_attack(their_king, from, side);
    return square_attacked(their_king, side);
}

bool king_tests::own_king_attacked() const
{
    if (passed_turn)
        return false;
    const int own_king = side_pieces[side].square[0];
    if (own_from_move)
        return piece_attacks(to, own_king, side ^ 1) || line_attack(own_king, from, side ^ 1);
    return square_attacked(own_king, side ^ 1);
}

int king_tests::single_checker() const
{
    if (!own_from_move)
        return -1;
    const int own_king = side_pieces[side].square[0];
    const bool by_moved = piece_attacks(to, own_king, side ^ 1);
    const bool by_line = line_attack(own_king, from, side ^ 1);
    if (by_moved == by_line)
        return -1;
    return by_moved ? to : first_occupied(own_king, lines.direction[own_king][from]);
}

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

square_set attack_occupied;

void fill_attack_maps()
{
    attack_occupied = occupied_squares();
    fill_side(WHITE, attack_map[WHITE], attack_occupied);
    fill_side(BLACK, attack_map[BLACK], attack_occupied);
}

void fill_attack_map(int side, int* map)
{
    attack_occupied = occupied_squares();
    fill_side(side, map, attack_occupied);
}

}  // namespace quillo
