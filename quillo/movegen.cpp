// Move tables and the move generators. All board geometry lives in the two ray tables built once
// from the 10 x 12 mailbox, so the generators' inner loops are a single table lookup per target
// square: an empty target continues along the ray, an occupied one jumps to the next ray. The
// captures and the attack test read the same rays as square sets instead, where the nearest piece
// of a line is one bit scan of the occupied squares; those two are built a second time for
// processors with the later bit instructions, on which the full generator reads the rays as sets
// too (each piece's moves one bit each in the walk's order, written without a branch a square).
#include "movegen.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "attacks.h"
#include "makemove.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace quillo {

// The later bit instructions, for the builds of the generators that processors with them run.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLO_BIT_INSTRUCTIONS gnu::target("bmi,bmi2,lzcnt,popcnt")
#else
#define QUILLO_BIT_INSTRUCTIONS
#endif

uint8_t next_square_table[8][64][64];
uint8_t next_direction_table[8][64][64];

const int move_type[2][8] = {
    {0, 1, 2, 3, 4, 5, 6, 0},
    {0, 7, 2, 3, 4, 5, 6, 0},
};

int taxi_distance[64][64];
int king_distance[64][64];
int16_t move_bonus[64 * 256];
int32_t history_table[128 * 256];
alignas(64) int16_t move_order[2][64][64];

uint16_t ordering_best_move;
long moves_generated;

namespace {

const int direction_offsets[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {10, 9, 11, 0, 0, 0, 0, 0},
    {8, -8, 12, -12, 19, -19, 21, -21},
    {9, 11, -9, -11, 0, 0, 0, 0},
    {1, 10, -1, -10, 0, 0, 0, 0},
    {1, 10, -1, -10, 9, 11, -9, -11},
    {1, 10, -1, -10, 9, 11, -9, -11},
    {-10, -9, -11, 0, 0, 0, 0, 0},
};
const int kind_steps[8] = {0, 2, 1, 7, 7, 7, 1, 2};

// The 10 x 12 mailbox: -1 off the board, else the square.
int mailbox[120];
// Mailbox index of each square.
int mailbox_index[64];

void build_mailbox()
{
    for (int i = 0; i < 120; i++)
        mailbox[i] = -1;
    for (int s = 0; s < 64; s++) {
        mailbox_index[s] = 21 + file_of(s) + 10 * rank_of(s);
        mailbox[mailbox_index[s]] = s;
    }
}

// The capture generator's and the attack test's geometry as square sets, built from the same rays
// as the two tables: each line of a rook and of a bishop in the tables' direction order (for
// both: two rising lines, then two falling ones), and the squares a knight, a king or a pawn of
// each side takes on.
constexpr int LINES = 4;
uint64_t rook_lines[64][LINES];
uint64_t bishop_lines[64][LINES];
uint64_t knight_reach[64];
uint64_t king_reach[64];
uint64_t pawn_reach[2][64];

inline uint64_t bit(int square) { return uint64_t{1} << square; }

// The rays of kind k from s as sets, in direction order (an empty ray gives an empty set).
void collect_lines(int k, int s, uint64_t* lines, int count)
{
    for (int d = 0; d < count; d++) {
        lines[d] = 0;
        for (int m = mailbox_index[s] + direction_offsets[k][d]; mailbox[m] >= 0; m += direction_offsets[k][d])
            lines[d] |= bit(mailbox[m]);
    }
}

// The squares one step of kind k reaches from s.
uint64_t step_reach(int k, int s, int first, int count)
{
    uint64_t reach = 0;
    for (int d = first; d < first + count; d++) {
        const int m = mailbox_index[s] + direction_offsets[k][d];
        if (mailbox[m] >= 0)
            reach |= bit(mailbox[m]);
    }
    return reach;
}

void build_capture_sets()
{
    for (int s = 0; s < 64; s++) {
        collect_lines(ROOK, s, rook_lines[s], LINES);
        collect_lines(BISHOP, s, bishop_lines[s], LINES);
        knight_reach[s] = step_reach(KNIGHT, s, 0, 8);
        king_reach[s] = step_reach(KING, s, 0, 8);
        pawn_reach[WHITE][s] = step_reach(move_type[WHITE][PAWN], s, 1, 2);
        pawn_reach[BLACK][s] = step_reach(move_type[BLACK][PAWN], s, 1, 2);
    }
}

// The nearest piece of `occupied` on a line that rises from its square, or falls, as a set (empty
// when the line is clear).
inline uint64_t nearest_rising(uint64_t line, uint64_t occupied)
{
    const uint64_t b = line & occupied;
    return b & (0 - b);
}
inline uint64_t nearest_falling(uint64_t line, uint64_t occupied)
{
    const uint64_t b = line & occupied;
    return b & (uint64_t{1} << (63 - std::countl_zero(b | 1)));
}

inline int16_t ordering_base(int side, int from, int to)
{
    return move_order[side][from][to];
}

// Entry n of the tree, with its score lane.
inline void write_entry(int n, int from, int to, int score, int flags)
{
    tree_move& m = tree[n];
    m.from = static_cast<uint16_t>(from);
    m.to = static_cast<uint16_t>(to);
    m.score = static_cast<int16_t>(score);
    tree_score_lanes[n] = score_lane(m.score);
    m.reply = 0;
    m.spare = 0;
    m.flags = static_cast<uint16_t>(flags);
}

// Append one raw entry; a full tree drops the move.
inline void append_move(int ply, int from, int to, int score, int flags)
{
    int n = tree_start[ply];
    if (n >= TREE_SIZE)
        return;
    write_entry(n, from, to, score, flags);
    tree_start[ply] = n + 1;
}

// The temporary ordering bonuses of one generation, added before and removed after it. Only the
// generating side's ordering bases are read while they stand, so only those carry them; the bonus
// table and the other side's bases would take them and give them back unread. A packed move whose
// to-square lies past the board has no base and is never generated.
struct ordering_bonus {
    int16_t* bases[5];
    int16_t amounts[5];
    int count = 0;

    ordering_bonus(int side, int ply)
    {
        add(side, plies[ply].pv_move, 5000);
        add(side, ordering_best_move, 2000);
        add(side, plies[ply].killer1, 60);
        add(side, plies[ply].killer2, 50);
        if (ply >= 3)
            add(side, plies[ply - 2].killer1, 30);
    }
    ~ordering_bonus()
    {
        for (int i = 0; i < count; i++)
            *bases[i] = static_cast<int16_t>(*bases[i] - amounts[i]);
    }
    void add(int side, uint16_t m, int16_t amount)
    {
        if (m == 0 || !packed_on_board(m))
            return;
        int16_t& base = move_order[side][packed_from(m)][packed_to(m)];
        base = static_cast<int16_t>(base + amount);
        bases[count] = &base;
        amounts[count] = amount;
        count++;
    }
};

// The squares one step from each side's last rank.
constexpr uint64_t SEVENTH_RANK[2] = {0x00ff000000000000ULL, 0x000000000000ff00ULL};

bool pawn_seventh(int side, int to)
{
    return side == WHITE ? (to >= 48 && to <= 55) : (to >= 8 && to <= 15);
}

bool last_rank(int side, int to)
{
    return side == WHITE ? to >= 56 : to <= 7;
}

#if defined(__x86_64__) && defined(__GNUC__)
void build_set_walks();
#endif

}  // namespace

void init_square_distances()
{
    for (int a = 0; a < 64; a++)
        for (int b = 0; b < 64; b++) {
            int df = std::abs(file_of(a) - file_of(b));
            int dr = std::abs(rank_of(a) - rank_of(b));
            taxi_distance[a][b] = df + dr;
            king_distance[a][b] = df > dr ? df : dr;
        }
    init_from_to_bonus();
}

void init_from_to_bonus()
{
    static const int centre[4] = {27, 28, 35, 36};
    auto centre_distance = [](int s) {
        int best = 100;
        for (int c : centre)
            if (taxi_distance[s][c] < best)
                best = taxi_distance[s][c];
        return best;
    };
    for (int f = 0; f < 64; f++)
        for (int t = 0; t < 64; t++) {
            int16_t v = static_cast<int16_t>(centre_distance(f) - centre_distance(t));
            move_bonus[f * 256 + t] = v;
            move_bonus[f * 256 + t + 128] = v;
        }
    rebuild_move_order();
}

void rebuild_move_order()
{
    for (int side = 0; side < 2; side++)
        for (int f = 0; f < 64; f++)
            for (int t = 0; t < 64; t++)
                move_order[side][f][t] =
                    static_cast<int16_t>(move_bonus[f * 256 + t] + history_table[history_index(side, f, t)]);
}

void build_move_tables()
{
    build_mailbox();
    for (int k = 0; k < 8; k++)
        for (int s = 0; s < 64; s++)
            for (int t = 0; t < 64; t++) {
                next_square_table[k][s][t] = static_cast<uint8_t>(s);
                next_direction_table[k][s][t] = static_cast<uint8_t>(s);
            }

    for (int k = 1; k <= 7; k++) {
        bool pawn = (k == 1 || k == 7);
        for (int s = 0; s < 64; s++) {
            int rays[8][8];
            int lengths[8];
            for (int d = 0; d < 8; d++) {
                lengths[d] = 0;
                int offset = direction_offsets[k][d];
                if (offset == 0)
                    continue;
                int steps = kind_steps[k];
                if (pawn && !(d == 0 && start_pieces[s] == PAWN))
                    steps = 1;
                int m = mailbox_index[s];
                for (int step = 0; step < steps; step++) {
                    m += offset;
                    if (mailbox[m] < 0)
                        break;
                    rays[d][lengths[d]++] = mailbox[m];
                }
            }
            // Rays with squares first, in table order; empty ones last.
            int order[8], n = 0;
            for (int d = 0; d < 8; d++)
                if (lengths[d] > 0)
                    order[n++] = d;
            for (int d = 0; d < 8; d++)
                if (lengths[d] == 0)
                    order[n++] = d;
            auto first_of = [&](int i) { return lengths[order[i]] > 0 ? rays[order[i]][0] : s; };

            if (pawn) {
                int prev = s;
                for (int i = 0; i < lengths[order[0]] && order[0] == 0; i++) {
                    next_square_table[k][s][prev] = static_cast<uint8_t>(rays[0][i]);
                    prev = rays[0][i];
                }
                int cap1 = first_of(1);
                int cap2 = first_of(2);
                next_direction_table[k][s][s] = static_cast<uint8_t>(cap1);
                if (cap1 != s)
                    next_direction_table[k][s][cap1] = static_cast<uint8_t>(cap2);
                continue;
            }

            next_direction_table[k][s][s] = static_cast<uint8_t>(first_of(0));
            int prev = s;
            for (int i = 0; i < 8; i++) {
                int d = order[i];
                for (int j = 0; j < lengths[d]; j++) {
                    int sq = rays[d][j];
                    next_square_table[k][s][prev] = static_cast<uint8_t>(sq);
                    prev = sq;
                    if (i < 7)
                        next_direction_table[k][s][sq] = static_cast<uint8_t>(first_of(i + 1));
                }
            }
        }
    }
    build_capture_sets();
#if defined(__x86_64__) && defined(__GNUC__)
    build_set_walks();
#endif
}

void add_tree_move(int ply, int from, int to, int flags, int side)
{
    int base = ordering_base(side, from, to);
    int mover = square_piece[from];
    if ((flags & (MF_CASTLE | MF_EN_PASSANT)) == 0) {
        if (square_colour[to] != NEUTRAL) {
            base += piece_value[square_piece[to]] - mover;
            if (to == game_flags.last_to_square)
                base += 500;
            flags |= MF_CAPTURE;
        }
        if (mover == PAWN) {
            if (last_rank(side, to)) {
                append_move(ply, from, to, base + 800 - 20000, flags | MF_PROMOTE | QUEEN);
                if (plain_build())
                    return;
                append_move(ply, from, to, base + 600 - 20000, flags | MF_PROMOTE | ROOK);
                append_move(ply, from, to, base + 550 - 20000, flags | MF_PROMOTE | KNIGHT);
                append_move(ply, from, to, base + 500 - 20000, flags | MF_PROMOTE | BISHOP);
                return;
            }
            if (pawn_seventh(side, to)) {
                base += 600;
                flags |= MF_PAWN_SEVENTH;
            }
        }
    }
    append_move(ply, from, to, base - 20000, flags);
}

namespace {

// The entries of one generation, appended at a count kept here rather than in tree_start[ply]
// (written back by finish); a full tree drops the move, as append_move does.
struct move_appender {
    int ply, n;
    explicit move_appender(int p) : ply(p), n(tree_start[p]) {}
    void add(int from, int to, int score, int flags)
    {
        if (n >= TREE_SIZE)
            return;
        write_entry(n, from, to, score, flags);
        n++;
    }
    void finish() const { tree_start[ply] = n; }
};

// One piece's scored moves as add_tree_move scores them, with the piece's row of ordering bases
// found once.
struct piece_moves {
    move_appender& out;
    int from, mover, side;
    const int16_t* order;

    piece_moves(move_appender& o, int s, int sd)
        : out(o), from(s), mover(square_piece[s]), side(sd), order(move_order[sd][s])
    {
    }
    int base(int to) const { return order[to]; }
    int capture_base(int to) const
    {
        int b = base(to) + piece_value[square_piece[to]] - mover;
        if (to == game_flags.last_to_square)
            b += 500;
        return b;
    }
    void quiet(int to) { out.add(from, to, base(to) - 20000, 0); }
    void capture(int to) { out.add(from, to, capture_base(to) - 20000, MF_CAPTURE); }
    // A pawn's move: promotions on the last rank, the seventh-rank bonus and mark before it.
    void pawn(int to, int b, int flags)
    {
        if (last_rank(side, to)) {
            out.add(from, to, b + 800 - 20000, flags | MF_PROMOTE | QUEEN);
            if (plain_build())
                return;
            out.add(from, to, b + 600 - 20000, flags | MF_PROMOTE | ROOK);
            out.add(from, to, b + 550 - 20000, flags | MF_PROMOTE | KNIGHT);
            out.add(from, to, b + 500 - 20000, flags | MF_PROMOTE | BISHOP);
            return;
        }
        if (pawn_seventh(side, to)) {
            b += 600;
            flags |= MF_PAWN_SEVENTH;
        }
        out.add(from, to, b - 20000, flags);
    }
};

// One piece's moves along the ray tables, as gen_all_moves gives them.
[[gnu::always_inline]] inline void walk_piece_moves(move_appender& out, int side, int s, int kind)
{
    const int enemy = 1 - side;
    piece_moves piece(out, s, side);
    if (kind == 1 || kind == 7) {
        int t = next_square_table[kind][s][s];
        if (t != s && square_colour[t] == NEUTRAL) {
            piece.pawn(t, piece.base(t), 0);
            int t2 = next_square_table[kind][s][t];
            if (t2 != s && square_colour[t2] == NEUTRAL)
                piece.pawn(t2, piece.base(t2), 0);
        }
        for (t = next_direction_table[kind][s][s]; t != s; t = next_direction_table[kind][s][t])
            if (square_colour[t] == enemy)
                piece.pawn(t, piece.capture_base(t), MF_CAPTURE);
        return;
    }
    // The walk's square unsigned: each step's table read gives the next read's index as it
    // is, with no widening between them.
    const uint8_t* along = next_square_table[kind][s];
    const uint8_t* next_ray = next_direction_table[kind][s];
    const std::size_t from = static_cast<std::size_t>(s);
    std::size_t t = along[from];
    while (t != from) {
        if (square_colour[t] == NEUTRAL) {
            piece.quiet(static_cast<int>(t));
            t = along[t];
        } else {
            if (square_colour[t] == enemy)
                piece.capture(static_cast<int>(t));
            t = next_ray[t];
        }
    }
}

// The pieces' moves by walking the ray tables, square by square.
void walked_piece_moves(int side, move_appender& out)
{
    const piece_list& list = side_pieces[side];
    // Each piece's square and kind are read one piece ahead, before the walk of the one before
    // it: its rays end in branches that go either way, and loads issued after such a branch are
    // thrown away when it was mispredicted, while these are older and stand.
    int next_s = list.square[list.count];
    int next_kind = move_type[side][square_piece[next_s]];
    for (int i = list.count; i >= 0; i--) {
        const int s = next_s;
        const int kind = next_kind;
        next_s = list.square[i > 0 ? i - 1 : 0];
        next_kind = move_type[side][square_piece[next_s]];
        walk_piece_moves(out, side, s, kind);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)

// The pieces' moves again with the later bit instructions. A piece's moves are found as a set,
// one bit for each square of its walk in the walk's order (from the occupied squares: each
// line's nearest piece closes it), and written in that order by one loop without a branch on
// any square: the walk's branches on each square's contents go either way from square to square
// and ray to ray, and cost more than the set operations.

// Entry j of a piece's walk, for a slider on s: bits 8d + k of the rook's walk are the k-th
// square of its line d (in the tables' direction order), those 32 up the bishop's; a queen's walk
// is the rook's, then the bishop's, as in the tables.
constexpr int RAY_BITS = 8;
constexpr int BISHOP_WALK = 4 * RAY_BITS;
uint8_t slider_walk_square[64][2 * BISHOP_WALK];
// The falling lines as rising ones of the bit-reversed board (square s there is 63 - s), so that
// their nearest squares come first too.
uint64_t rook_falling_reversed[64][2];
uint64_t bishop_falling_reversed[64][2];

// A knight's or king's walk: bit d is the square of direction d, at offset `offsets[d]` on the
// board. Its squares as one set: the reach turned so that the lowest offset falls on bit 0, the
// `window` bits gathered (ascending offsets) and put in direction order by `order`.
struct step_walk {
    int offsets[8];
    int lowest;
    uint64_t window;
    uint8_t order[256];
    uint8_t square[64][8];
};
step_walk knight_walk, king_walk;
// A pawn's walk: one step, two steps, the first capture, the second (the tables' order).
constexpr int PAWN_WALK = 4;
uint8_t pawn_walk_square[2][64][PAWN_WALK];

constexpr uint64_t RANK_1 = 0xffULL;
// The pawns left to the ray walk: those about to promote (their moves expand), and those on the
// last rank (none).
constexpr uint64_t PAWNS_WALKED[2] = {RANK_1 << 48 | RANK_1 << 56, RANK_1 << 8 | RANK_1};
// The squares a pawn of each side reaches with its double step.
constexpr uint64_t DOUBLE_STEP_RANK[2] = {RANK_1 << 24, RANK_1 << 32};

// A piece's moves: at most a queen's 27. Where fewer entries are left in the tree, the piece is
// walked, which drops what does not fit.
constexpr int MOST_PIECE_MOVES = 27;

// The set with each square s moved to 63 - s.
uint64_t reversed(uint64_t x)
{
    x = __builtin_bswap64(x);
    x = ((x >> 4) & 0x0f0f0f0f0f0f0f0fULL) | ((x & 0x0f0f0f0f0f0f0f0fULL) << 4);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    return ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
}

// The offset on the board of each direction of kind k, from a square with room all round.
void board_offsets(int k, int* offsets, int count)
{
    constexpr int ROOMY = 27;
    for (int d = 0; d < count; d++)
        offsets[d] = mailbox[mailbox_index[ROOMY] + direction_offsets[k][d]] - ROOMY;
}

void build_step_walk(int k, step_walk& walk)
{
    board_offsets(k, walk.offsets, 8);
    walk.lowest = *std::min_element(walk.offsets, walk.offsets + 8);
    walk.window = 0;
    for (int offset : walk.offsets)
        walk.window |= bit(offset - walk.lowest);
    for (int gathered = 0; gathered < 256; gathered++) {
        walk.order[gathered] = 0;
        for (int d = 0; d < 8; d++) {
            const uint64_t below = walk.window & (bit(walk.offsets[d] - walk.lowest) - 1);
            if ((gathered >> std::popcount(below)) & 1)
                walk.order[gathered] = static_cast<uint8_t>(walk.order[gathered] | (1 << d));
        }
    }
    for (int s = 0; s < 64; s++)
        for (int d = 0; d < 8; d++) {
            const int m = mailbox_index[s] + direction_offsets[k][d];
            walk.square[s][d] = static_cast<uint8_t>(mailbox[m] >= 0 ? mailbox[m] : s);
        }
}

// The k-th square of each line of `lines` into the slider walk of s, from entry `first`.
void put_line_squares(int s, const uint64_t* lines, int first)
{
    for (int d = 0; d < LINES; d++) {
        uint64_t line = lines[d];
        for (int k = 0; line != 0; k++) {
            const int t = d < 2 ? std::countr_zero(line) : 63 - std::countl_zero(line);
            slider_walk_square[s][first + RAY_BITS * d + k] = static_cast<uint8_t>(t);
            line ^= bit(t);
        }
    }
}

void build_set_walks()
{
    for (int s = 0; s < 64; s++) {
        put_line_squares(s, rook_lines[s], 0);
        put_line_squares(s, bishop_lines[s], BISHOP_WALK);
        for (int d = 0; d < 2; d++) {
            rook_falling_reversed[s][d] = reversed(rook_lines[s][2 + d]);
            bishop_falling_reversed[s][d] = reversed(bishop_lines[s][2 + d]);
        }
    }
    build_step_walk(KNIGHT, knight_walk);
    build_step_walk(KING, king_walk);
    for (int side = 0; side < 2; side++) {
        const int k = move_type[side][PAWN];
        int steps[3];
        board_offsets(k, steps, 3);
        const int walk[PAWN_WALK] = {steps[0], 2 * steps[0], steps[1], steps[2]};
        for (int j = 0; j < PAWN_WALK; j++) {
            for (int s = 0; s < 64; s++)
                pawn_walk_square[side][s][j] = static_cast<uint8_t>((s + walk[j]) & 63);
        }
    }
}

// What a capture on each square of the other side's pieces adds to the move's score, the mover's
// kind aside: the piece's value, and the recapture bonus on the last move's square. Filled for the
// other side's squares at each generation; a quiet move reads what its square last held, masked
// off.
int victim_gain[64];

// What every piece's set walk reads: the board's sets (also bit-reversed), and the pawns' walks
// by their squares (bit s of pawn_walks[j] when the pawn on s has move j of its walk).
struct set_walk_board {
    int side;
    uint64_t occupied, own, enemies, occupied_reversed, own_reversed;
    uint64_t pawn_walks[PAWN_WALK];
};

// The pawns' walks of `side`: the steps to empty squares (the double step from the start rank
// through an empty one), the captures towards the lower file and the higher in the tables'
// order (a white pawn's lower-file capture first, a black pawn's higher-file one).
void find_pawn_walks(int side, set_walk_board& b)
{
    const uint64_t empty = ~b.occupied;
    const uint64_t pawns = kind_squares[side][PAWN];
    if (side == WHITE) {
        const uint64_t one = (pawns << 8) & empty;
        b.pawn_walks[0] = one >> 8;
        b.pawn_walks[1] = ((one << 8) & empty & DOUBLE_STEP_RANK[WHITE]) >> 16;
        b.pawn_walks[2] = (b.enemies >> 7) & ~FILE_A;
        b.pawn_walks[3] = (b.enemies >> 9) & ~FILE_H;
    } else {
        const uint64_t one = (pawns >> 8) & empty;
        b.pawn_walks[0] = one << 8;
        b.pawn_walks[1] = ((one >> 8) & empty & DOUBLE_STEP_RANK[BLACK]) << 16;
        b.pawn_walks[2] = (b.enemies << 7) & ~FILE_H;
        b.pawn_walks[3] = (b.enemies << 9) & ~FILE_A;
    }
}

// The moves along a line that rises (in its board): the squares up to its nearest piece, that
// one too, less the own pieces; gathered to the line's first bits, nearest first.
[[QUILLO_BIT_INSTRUCTIONS]] inline uint64_t line_walk(uint64_t line, uint64_t occupied, uint64_t own)
{
    const uint64_t blockers = line & occupied;
    return _pext_u64(line & (blockers ^ (blockers - 1)) & ~own, line);
}

// A slider's walk over its four lines of one geometry.
[[QUILLO_BIT_INSTRUCTIONS]] inline uint64_t slider_walk(const uint64_t* lines, const uint64_t* falling_reversed,
                                                        const set_walk_board& b)
{
    return line_walk(lines[0], b.occupied, b.own) | line_walk(lines[1], b.occupied, b.own) << RAY_BITS |
           line_walk(falling_reversed[0], b.occupied_reversed, b.own_reversed) << (2 * RAY_BITS) |
           line_walk(falling_reversed[1], b.occupied_reversed, b.own_reversed) << (3 * RAY_BITS);
}

// The walk of a knight or king on s to the squares of `moves` (a part of its reach).
[[QUILLO_BIT_INSTRUCTIONS]] inline uint64_t step_walk_bits(const step_walk& walk, int s, uint64_t moves)
{
    return walk.order[_pext_u64(std::rotr(moves, (s + walk.lowest) & 63), walk.window)];
}

// The moves of the walk `walk` of the piece on `from` (entry j to square `square_of[j]`), scored
// as add_tree_move scores them, from entry n; returns the next free entry. `seventh`: the
// squares that give a pawn's move the seventh-rank bonus, read for pawns only.
template <bool PAWN_MOVES>
[[QUILLO_BIT_INSTRUCTIONS]] inline int write_walk(int n, int from, uint64_t walk, const uint8_t* square_of,
                                                  uint64_t seventh, const set_walk_board& b)
{
    constexpr int FLAGS_SHIFT = 16;  // flags: the high half of an entry's last four bytes
    const int16_t* order = move_order[b.side][from];
    const int mover = square_piece[from];
    for (; walk != 0; walk &= walk - 1) {
        const int t = square_of[std::countr_zero(walk)];
        const int capture = -static_cast<int>((b.enemies >> t) & 1);
        int score = order[t] - 20000 + (capture & (victim_gain[t] - mover));
        uint32_t tail = static_cast<uint32_t>(capture) & (uint32_t{MF_CAPTURE} << FLAGS_SHIFT);
        if constexpr (PAWN_MOVES) {
            const uint32_t advance = static_cast<uint32_t>((seventh >> t) & 1);
            score += static_cast<int>(advance) * 600;
            tail |= advance * (uint32_t{MF_PAWN_SEVENTH} << FLAGS_SHIFT);
        }
        const uint16_t packed_score = static_cast<uint16_t>(score);
        const uint64_t head = static_cast<uint64_t>(from) | static_cast<uint64_t>(t) << 16 |
                              static_cast<uint64_t>(packed_score) << 32;
        // The entry's six fields in two stores (their order in tree_move, low bytes first).
        std::memcpy(&tree[n], &head, sizeof head);
        std::memcpy(reinterpret_cast<char*>(&tree[n]) + sizeof head, &tail, sizeof tail);
        tree_score_lanes[n] = score_lane(static_cast<int16_t>(packed_score));
        n++;
    }
    return n;
}

[[QUILLO_BIT_INSTRUCTIONS]] void set_walk_piece_moves(int side, move_appender& out)
{
    set_walk_board b;
    b.side = side;
    b.own = colour_squares[side];
    b.enemies = colour_squares[1 - side];
    b.occupied = b.own | b.enemies;
    b.occupied_reversed = reversed(b.occupied);
    b.own_reversed = reversed(b.own);
    find_pawn_walks(side, b);
    const int last_to = game_flags.last_to_square;
    for (uint64_t e = b.enemies; e != 0; e &= e - 1) {
        const int t = std::countr_zero(e);
        victim_gain[t] = piece_value[square_piece[t]] + (t == last_to ? 500 : 0);
    }
    const piece_list& list = side_pieces[side];
    int n = out.n;
    for (int i = list.count; i >= 0; i--) {
        const int s = list.square[i];
        const int piece = square_piece[s];
        if (n + MOST_PIECE_MOVES > TREE_SIZE || (piece == PAWN && (PAWNS_WALKED[side] & bit(s)) != 0)) {
            out.n = n;
            walk_piece_moves(out, side, s, move_type[side][piece]);
            n = out.n;
            continue;
        }
        uint64_t walk = 0;
        const uint8_t* squares = slider_walk_square[s];
        switch (piece) {
        case PAWN: {
            for (int j = 0; j < PAWN_WALK; j++)
                walk |= ((b.pawn_walks[j] >> s) & 1) << j;
            n = write_walk<true>(n, s, walk, pawn_walk_square[side][s], SEVENTH_RANK[side], b);
            continue;
        }
        case KNIGHT:
            walk = step_walk_bits(knight_walk, s, knight_reach[s] & ~b.own);
            squares = knight_walk.square[s];
            break;
        case KING:
            walk = step_walk_bits(king_walk, s, king_reach[s] & ~b.own);
            squares = king_walk.square[s];
            break;
        case BISHOP:
            walk = slider_walk(bishop_lines[s], bishop_falling_reversed[s], b) << BISHOP_WALK;
            break;
        case ROOK:
            walk = slider_walk(rook_lines[s], rook_falling_reversed[s], b);
            break;
        case QUEEN:
            walk = slider_walk(rook_lines[s], rook_falling_reversed[s], b) |
                   slider_walk(bishop_lines[s], bishop_falling_reversed[s], b) << BISHOP_WALK;
            break;
        default:
            break;
        }
        n = write_walk<false>(n, s, walk, squares, 0, b);
    }
    out.n = n;
}

#endif

}  // namespace

void gen_all_moves(int side, int ply, int in_check)
{
    tree_start[ply] = tree_start[ply - 1];
    ordering_bonus bonus(side, ply);
    const piece_list& list = side_pieces[side];
    move_appender out(ply);
#if defined(__x86_64__) && defined(__GNUC__)
    if (attack_fill_wide)
        set_walk_piece_moves(side, out);
    else
        walked_piece_moves(side, out);
#else
    walked_piece_moves(side, out);
#endif
    out.finish();

    if (!game_flags.castled[side] && list.square[0] == (side == WHITE ? 4 : 60)
        && square_piece[list.square[0]] == KING) {
        int k = list.square[0];
        if (apply_castling(side, k, k + 2, 0, in_check))
            add_tree_move(ply, k, k + 2, MF_CASTLE, side);
        if (apply_castling(side, k, k - 2, 0, in_check))
            add_tree_move(ply, k, k - 2, MF_CASTLE, side);
    }

    if (en_passant_square > 0) {
        int passed = side == WHITE ? en_passant_square - 8 : en_passant_square + 8;
        // Only the other side's double step can be taken: a computer told to move again after
        // its own double step must not take its own pawn's passed square (nothing stands where
        // the capture would remove a pawn, and the board would come apart).
        if (passed >= 0 && passed < 64 && square_piece[passed] == PAWN && square_colour[passed] == 1 - side) {
            if (file_of(passed) > 0 && square_piece[passed - 1] == PAWN && square_colour[passed - 1] == side)
                add_tree_move(ply, passed - 1, en_passant_square, MF_CAPTURE | MF_EN_PASSANT, side);
            if (file_of(passed) < 7 && square_piece[passed + 1] == PAWN && square_colour[passed + 1] == side)
                add_tree_move(ply, passed + 1, en_passant_square, MF_CAPTURE | MF_EN_PASSANT, side);
        }
    }
}

namespace {

// The nearest piece of each of four lines of one geometry, as one set.
inline uint64_t line_ends(const uint64_t* lines, uint64_t occupied)
{
    return nearest_rising(lines[0], occupied) | nearest_rising(lines[1], occupied) |
           nearest_falling(lines[2], occupied) | nearest_falling(lines[3], occupied);
}

// The enemy pieces each piece of the side to move takes, by the piece's square: found while
// choosing the pieces to visit, read when visiting. A slider's by geometry too.
struct capture_targets {
    uint64_t rook[64];
    uint64_t bishop[64];
    uint64_t all[64];
};

// The captures of a slider on `targets` (at most one on each of its four lines of one geometry),
// in line order.
inline void slider_captures(int ply, int s, const uint64_t* lines, uint64_t targets, int mover)
{
    if (targets == 0)
        return;
    // One target has one order: no branch on each line (the usual case).
    if ((targets & (targets - 1)) == 0) {
        const int t = std::countr_zero(targets);
        append_move(ply, s, t, square_score[t] + piece_value[square_piece[t]] - mover, MF_CAPTURE);
        return;
    }
    for (int d = 0; d < LINES; d++)
        if (const uint64_t n = targets & lines[d]) {
            const int t = std::countr_zero(n);
            append_move(ply, s, t, square_score[t] + piece_value[square_piece[t]] - mover, MF_CAPTURE);
        }
}

// The lowest square of `pieces` when `hits` is not empty, else nothing: without a branch, which
// would go either way from piece to piece.
inline uint64_t lowest_if(uint64_t pieces, uint64_t hits)
{
    return pieces & (0 - pieces) & (0 - static_cast<uint64_t>(hits != 0));
}

// The pieces of `side` that may have a capture or a promotion, as a set of their entries in the
// side's list (bit i for entry i), so that the generator visits them in list order and passes
// over the rest without looking at them: the pawns next to an enemy piece or one step from the
// last rank, the knights and the king with an enemy piece in reach, the sliders with an enemy
// piece nearest on one of their lines. What each takes goes into `found`.
inline uint64_t capture_candidates(int side, uint64_t occupied, uint64_t enemies, capture_targets& found)
{
    const uint64_t* mine = kind_squares[side];
    // The squares from which a pawn of `side` takes on a square of `enemies`.
    const uint64_t takers = side == WHITE ? ((enemies & ~FILE_H) >> 7) | ((enemies & ~FILE_A) >> 9)
                                          : ((enemies & ~FILE_H) << 9) | ((enemies & ~FILE_A) << 7);
    uint64_t squares = mine[PAWN] & (takers | SEVENTH_RANK[side]);
    for (uint64_t k = squares; k != 0; k &= k - 1)
        found.all[std::countr_zero(k)] = pawn_reach[side][std::countr_zero(k)] & enemies;
    // The sliders of one geometry: their targets by square, and those with one.
    auto scan = [&](uint64_t pieces, const uint64_t (*lines)[LINES], uint64_t* targets_at) {
        for (; pieces != 0; pieces &= pieces - 1) {
            const int s = std::countr_zero(pieces);
            const uint64_t targets = line_ends(lines[s], occupied) & enemies;
            targets_at[s] = targets;
            found.all[s] = targets;
            squares |= lowest_if(pieces, targets);
        }
    };
    scan(mine[BISHOP], bishop_lines, found.bishop);
    scan(mine[ROOK], rook_lines, found.rook);
    for (uint64_t q = mine[QUEEN]; q != 0; q &= q - 1) {
        const int s = std::countr_zero(q);
        const uint64_t bishop = line_ends(bishop_lines[s], occupied) & enemies;
        const uint64_t rook = line_ends(rook_lines[s], occupied) & enemies;
        found.bishop[s] = bishop;
        found.rook[s] = rook;
        found.all[s] = bishop | rook;
        squares |= lowest_if(q, bishop | rook);
    }
    for (uint64_t k = mine[KNIGHT]; k != 0; k &= k - 1) {
        const uint64_t hits = knight_reach[std::countr_zero(k)] & enemies;
        found.all[std::countr_zero(k)] = hits;
        squares |= lowest_if(k, hits);
    }
    for (uint64_t k = mine[KING]; k != 0; k &= k - 1) {
        const uint64_t hits = king_reach[std::countr_zero(k)] & enemies;
        found.all[std::countr_zero(k)] = hits;
        squares |= lowest_if(k, hits);
    }
    uint64_t entries = 0;
    for (; squares != 0; squares &= squares - 1)
        entries |= bit(game_flags.piece_index[std::countr_zero(squares)]);
    return entries;
}

// The captures and promotions of `side` for `ply` (gen_capture_moves), written once for both of
// its builds below.
[[gnu::always_inline]] inline void capture_moves(int side, int ply)
{
    tree_start[ply] = tree_start[ply - 1];
    const piece_list& list = side_pieces[side];
    const uint64_t occupied = occupied_set();
    const uint64_t enemies = colour_squares[1 - side];
    auto capture_score = [](int from, int to) {
        return square_score[to] + piece_value[square_piece[to]] - square_piece[from];
    };
    auto add_promotions = [ply](int from, int to, int capture) {
        append_move(ply, from, to, 1100, capture | MF_PROMOTE | QUEEN);
        if (plain_build())
            return;
        append_move(ply, from, to, 550, capture | MF_PROMOTE | ROOK);
        append_move(ply, from, to, 350, capture | MF_PROMOTE | KNIGHT);
        append_move(ply, from, to, 355, capture | MF_PROMOTE | BISHOP);
    };
    // A step piece's captures in the order of its table walk; one capture needs no walk (a knight
    // or king is visited only with one at least).
    auto step_captures = [ply, capture_score](int kind, int s, uint64_t hits) {
        if ((hits & (hits - 1)) == 0) {
            const int t = std::countr_zero(hits);
            append_move(ply, s, t, capture_score(s, t), MF_CAPTURE);
            return;
        }
        const uint8_t* along = next_square_table[kind][s];
        for (int t = along[s]; t != s; t = along[t])
            if (hits & bit(t))
                append_move(ply, s, t, capture_score(s, t), MF_CAPTURE);
    };
    capture_targets found;
    const uint64_t busy = capture_candidates(side, occupied, enemies, found);
    const uint64_t promoting_pawns = kind_squares[side][PAWN] & SEVENTH_RANK[side];
    for (uint64_t left = busy; left != 0; left &= left - 1) {
        const int s = list.square[std::countr_zero(left)];
        // Most pieces chosen take on one square, and one capture has one order: no branch on the
        // piece's kind.
        const uint64_t hits = found.all[s];
        if ((hits & (hits - 1)) == 0 && (promoting_pawns & bit(s)) == 0) {
            const int t = std::countr_zero(hits);
            append_move(ply, s, t, capture_score(s, t), MF_CAPTURE);
            continue;
        }
        const int piece = square_piece[s];
        switch (piece) {
        case PAWN: {
            const bool promoting = side == WHITE ? rank_of(s) == 6 : rank_of(s) == 1;
            // The tables take a white pawn's left capture first (the lower square), a black
            // pawn's right one (the higher).
            for (uint64_t hits = pawn_reach[side][s] & enemies; hits != 0;) {
                const int t = side == WHITE ? std::countr_zero(hits) : 63 - std::countl_zero(hits);
                hits ^= bit(t);
                if (promoting)
                    add_promotions(s, t, MF_CAPTURE);
                else
                    append_move(ply, s, t, capture_score(s, t), MF_CAPTURE);
            }
            if (promoting) {
                const int t = next_square_table[move_type[side][PAWN]][s][s];
                if (t != s && square_colour[t] == NEUTRAL)
                    add_promotions(s, t, 0);
            }
            break;
        }
        case KNIGHT:
            step_captures(KNIGHT, s, knight_reach[s] & enemies);
            break;
        case KING:
            step_captures(KING, s, king_reach[s] & enemies);
            break;
        case BISHOP:
            slider_captures(ply, s, bishop_lines[s], found.bishop[s], piece);
            break;
        case ROOK:
            slider_captures(ply, s, rook_lines[s], found.rook[s], piece);
            break;
        case QUEEN:
            slider_captures(ply, s, rook_lines[s], found.rook[s], piece);
            slider_captures(ply, s, bishop_lines[s], found.bishop[s], piece);
            break;
        default:
            break;
        }
    }
    moves_generated += tree_start[ply] - tree_start[ply - 1];
}

// The set of `side`'s pieces pinned against its own king: a rook, bishop or queen of the other
// side stands behind them on a line from the king.
uint64_t pinned_pieces(int side)
{
    static const int directions[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    const int king = side_pieces[side].square[0];
    uint64_t pinned = 0;
    for (int d = 0; d < 8; d++) {
        const int df = directions[d][0], dr = directions[d][1];
        const int slider = d < 4 ? ROOK : BISHOP;
        int own = -1;
        for (int f = king % 8 + df, r = king / 8 + dr; f >= 0 && f < 8 && r >= 0 && r < 8; f += df, r += dr) {
            const int t = r * 8 + f;
            if (square_colour[t] == NEUTRAL)
                continue;
            if (square_colour[t] == side) {
                if (own >= 0)
                    break;
                own = t;
                continue;
            }
            if (own >= 0 && (square_piece[t] == slider || square_piece[t] == QUEEN))
                pinned |= uint64_t{1} << own;
            break;
        }
    }
    return pinned;
}

}  // namespace

void gen_legal_moves(int side, int ply)
{
    gen_all_moves(side, ply);
    // Only a move in check, a king move, a pinned piece's move, en passant or castling can leave
    // the own king attacked. Those are tried; so are captures and promotions, whose trial leaves
    // the piece lists in the order the rest of the program has always seen, and the last move,
    // whose trial leaves the last to-square and the score delta behind. A quiet move of any other
    // piece is legal as generated.
    const uint16_t always_tried = MF_EN_PASSANT | MF_CASTLE | MF_CAPTURE | MF_PROMOTE;
    const int king = side_pieces[side].square[0];
    const bool in_check = square_attacked(king, 1 - side);
    const uint64_t pinned = in_check ? 0 : pinned_pieces(side);
    const int last = tree_start[ply] - 1;
    int keep = tree_start[ply - 1];
    for (int i = tree_start[ply - 1]; i < tree_start[ply]; i++) {
        tree_move m = tree[i];
        bool legal = true;
        if (in_check || i == last || m.from == king || ((pinned >> m.from) & 1) || (m.flags & always_tried) ||
            square_colour[m.to] != NEUTRAL) {
            int ck, cc, fs, ts;
            push_move(side, m, ck, cc, fs, ts);
            legal = !square_attacked(side_pieces[side].square[0], 1 - side);
            pop_move(side, m, ck, cc, fs, ts);
        }
        if (legal)
            tree[keep++] = m;
    }
    tree_start[ply] = keep;
}

uint64_t check_evasion_squares(int side)
{
    const int s = side_pieces[side].square[0];
    const uint64_t* theirs = kind_squares[1 - side];
    const uint64_t occupied = occupied_set();
    uint64_t checkers = (pawn_reach[side][s] & theirs[PAWN]) | (knight_reach[s] & theirs[KNIGHT]) |
                        (king_reach[s] & theirs[KING]);
    uint64_t between = 0;
    // A line's nearest piece checks when it is one of the line's sliders; the squares short of it
    // block the line: on a rising line those below it, on a falling one those above.
    auto line_checks = [&](const uint64_t* lines, uint64_t sliders) {
        for (int d = 0; d < LINES; d++) {
            const bool rising = d < 2;
            const uint64_t nearest = rising ? nearest_rising(lines[d], occupied) : nearest_falling(lines[d], occupied);
            if (nearest & sliders) {
                checkers |= nearest;
                between |= lines[d] & (rising ? nearest - 1 : ~((nearest << 1) - 1));
            }
        }
    };
    line_checks(bishop_lines[s], theirs[BISHOP] | theirs[QUEEN]);
    line_checks(rook_lines[s], theirs[ROOK] | theirs[QUEEN]);
    if (checkers == 0)
        return ~uint64_t{0};
    return (checkers & (checkers - 1)) == 0 ? checkers | between : 0;
}

namespace {

// Whether a piece of `e` attacks `s` with the pieces of `occupied` standing on the board (the
// kind sets tell what stands on a square of the set).
[[gnu::always_inline]] inline bool attacked_through(int s, int e, uint64_t occupied)
{
    const uint64_t* theirs = kind_squares[e];
    // Along a line only its nearest piece can attack. A side has one king at most, so its set
    // holds the king of its list's first entry or nothing.
    return (pawn_reach[1 - e][s] & theirs[PAWN]) != 0 || (king_reach[s] & theirs[KING]) != 0 ||
           (line_ends(rook_lines[s], occupied) & (theirs[ROOK] | theirs[QUEEN])) != 0 ||
           (line_ends(bishop_lines[s], occupied) & (theirs[BISHOP] | theirs[QUEEN])) != 0 ||
           (knight_reach[s] & theirs[KNIGHT]) != 0;
}

// The capture generator and the attack test again with the later bit instructions (a set's lowest
// bit, its leading zeros), for processors that have them: the line scans are most of their work.
[[QUILLO_BIT_INSTRUCTIONS]] void capture_moves_wide(int side, int ply) { capture_moves(side, ply); }
[[QUILLO_BIT_INSTRUCTIONS]] bool attacked_through_wide(int s, int e, uint64_t occupied)
{
    return attacked_through(s, e, occupied);
}
#undef QUILLO_BIT_INSTRUCTIONS

// attack_fill_wide: the processor has those instructions (and more).
bool attacked_through_any(int s, int e, uint64_t occupied)
{
    return attack_fill_wide ? attacked_through_wide(s, e, occupied) : attacked_through(s, e, occupied);
}

}  // namespace

void gen_capture_moves(int side, int ply)
{
    if (attack_fill_wide)
        capture_moves_wide(side, ply);
    else
        capture_moves(side, ply);
}

bool king_move_attacked(int side, int from, int to)
{
    // The king's own square is empty once it moves: a line through it reaches `to`.
    return attacked_through_any(to, 1 - side, occupied_set() & ~bit(from));
}

bool square_attacked(int s, int e)
{
    return attacked_through_any(s, e, occupied_set());
}

}  // namespace quillo
