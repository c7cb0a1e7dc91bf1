// Move generation checked against published perft counts and a fresh recount of the board after
// every make and unmake; pawn pushes, promotions, capture order, attacks, castling and the
// ordering step that brings the best move ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "attacks.h"
#include "board.h"
#include "display.h"
#include "makemove.h"
#include "movegen.h"

#include "board_setup.h"
#include "engine_setup.h"

using namespace quillo;

namespace {

// Leaf count; with `check` the invariants are tested after every make and unmake.
long perft(int side, int ply, int depth, bool check)
{
    if (!check)
        return perft_leaves(side, ply, depth);
    std::vector<std::pair<uint32_t, uint32_t>> keys_before;  // one entry per move being made
    return perft_leaves(side, ply, depth, [&](const tree_move& m, perft_step step) {
        const char* why = "";
        switch (step) {
        case perft_step::before_make:
            keys_before.push_back({index_key, check_key});
            break;
        case perft_step::after_make:
            EXPECT_TRUE(check_invariants(&why)) << why << " after " << m.from << "-" << m.to;
            break;
        case perft_step::after_unmake:
            EXPECT_TRUE(check_invariants(&why)) << why << " after undoing " << m.from << "-" << m.to;
            EXPECT_EQ(index_key, keys_before.back().first);
            EXPECT_EQ(check_key, keys_before.back().second);
            keys_before.pop_back();
            break;
        }
    });
}

struct perft_case {
    const char* name;
    const char* fen;
    std::vector<long> counts;  // depth 1, 2, ...
};

const perft_case perft_cases[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {20, 400, 8902, 197281, 4865609}},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", {48, 2039, 97862, 4085603}},
    {"rook_endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624}},
    {"promotions_white", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467, 422333}},
    {"promotions_black", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", {6, 264, 9467, 422333}},
    {"checks_and_promotion", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487}},
    {"middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", {46, 2079, 89890, 3894594}},
};

class Perft : public ::testing::TestWithParam<perft_case> {};

TEST_P(Perft, CountsMatchPublishedResults)
{
    setup_once();
    const perft_case& c = GetParam();
    for (std::size_t depth = 1; depth <= c.counts.size(); depth++) {
        int side = load_position(c.fen);
        EXPECT_EQ(perft(side, 1, static_cast<int>(depth), false), c.counts[depth - 1]) << "depth " << depth;
    }
}

TEST_P(Perft, MakeAndUnmakeKeepStateEqualToRecount)
{
    setup_once();
    const perft_case& c = GetParam();
    int side = load_position(c.fen);
    ASSERT_TRUE(check_invariants());
    EXPECT_EQ(perft(side, 1, 3, true), c.counts[2]);
}

INSTANTIATE_TEST_SUITE_P(Positions, Perft, ::testing::ValuesIn(perft_cases),
                         [](const auto& info) { return std::string(info.param.name); });

int count_from(const std::vector<tree_move>& moves, int from)
{
    int n = 0;
    for (const auto& m : moves)
        n += m.from == from;
    return n;
}

TEST(Generation, PawnPushesStopAtABlocker)
{
    setup_once();
    // e2 pawn: blocked on e3 -> no push; blocked on e4 -> single push only.
    load_position("4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1");
    EXPECT_EQ(count_from(legal_moves(WHITE), 12), 0);
    load_position("4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(count_from(legal_moves(WHITE), 12), 1);
}

// En passant takes the other side's double step only. The side that made the double step may be
// told to move again (the computer's move command out of turn): the square it passed gives it
// nothing to take, and every move made from there leaves the board whole.
TEST(Generation, EnPassantTakesOnlyTheOtherSidesDoubleStep)
{
    setup_once();
    struct passant_case { const char* fen; int passant_moves; };
    for (passant_case c : {passant_case{"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", 1},
                           passant_case{"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR b KQkq d6 0 2", 0},
                           passant_case{"rnbqkbnr/pppp1ppp/8/4p3/3pP3/8/PPP2PPP/RNBQKBNR w KQkq e3 0 3", 0}}) {
        const int side = load_position(c.fen);
        const std::vector<tree_move> moves = legal_moves(side);
        EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [](const tree_move& m) { return m.flags & MF_EN_PASSANT; }),
                  c.passant_moves)
            << c.fen;
        perft(side, 1, 2, true);  // the recount after every make and unmake
    }
}

TEST(Generation, PromotionsFourInPostBuildQueenOnlyInPlain)
{
    setup_once();
    load_position("r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    variant = VARIANT_POST;
    auto moves = legal_moves(WHITE);
    EXPECT_EQ(count_from(moves, 49), 8);
    variant = VARIANT_PLAIN;
    moves = legal_moves(WHITE);
    EXPECT_EQ(count_from(moves, 49), 2);
    for (const auto& m : moves) {
        if (m.from == 49) {
            EXPECT_EQ(m.flags & (MF_PROMOTE | MF_PROMOTE_KIND), MF_PROMOTE | QUEEN);
        }
    }
    variant = VARIANT_POST;
}

// The capture-only generator gives a pawn one step from its last rank its promotions (four in
// quillo-post, the queen alone in quillo), pushed and capturing, for both colours; a pawn two
// steps away has none.
TEST(CaptureGeneration, PromotionsOfBothColoursFromTheSeventhRankOnly)
{
    setup_once();
    struct promotion_case { const char* fen; int side; const char* from; int post, plain; };
    const promotion_case cases[] = {
        {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", BLACK, "a2", 4, 1},    // push to a1
        {"4k3/8/8/8/8/p7/8/4K3 b - - 0 1", BLACK, "a3", 0, 0},    // a2 is no promotion
        {"4k3/8/8/8/8/8/p7/1N2K3 b - - 0 1", BLACK, "a2", 8, 2},  // push and capture on b1
        {"4k3/8/8/8/8/8/p7/NN2K3 b - - 0 1", BLACK, "a2", 4, 1},  // blocked, capture only
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", WHITE, "a7", 4, 1},
        {"4k3/8/P7/8/8/8/8/4K3 w - - 0 1", WHITE, "a6", 0, 0},
        {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", WHITE, "a7", 8, 2},
    };
    for (const auto& c : cases) {
        for (build_variant v : {VARIANT_POST, VARIANT_PLAIN}) {
            variant = v;
            load_position(c.fen);
            tree_start[0] = 0;
            gen_capture_moves(c.side, 1);
            const int from = (c.from[0] - 'a') + 8 * (c.from[1] - '1');
            int promotions = 0, others = 0;
            std::vector<int> kinds;
            for (int i = tree_start[0]; i < tree_start[1]; i++) {
                if (tree[i].from != from)
                    continue;
                if (tree[i].flags & MF_PROMOTE) {
                    kinds.push_back(tree[i].flags & MF_PROMOTE_KIND);
                    promotions++;
                } else {
                    others++;
                }
            }
            const char* build = v == VARIANT_POST ? " quillo-post" : " quillo";
            EXPECT_EQ(promotions, v == VARIANT_POST ? c.post : c.plain) << c.fen << build;
            EXPECT_EQ(others, 0) << c.fen << build;
            if (!kinds.empty()) {
                EXPECT_EQ(kinds[0], QUEEN) << c.fen << build << ": the queen comes first";
            }
        }
    }
    variant = VARIANT_POST;
}

// The captures of `side` as a walk along the ray tables finds them, square by square: the order
// and the scores the capture generator must give.
std::vector<tree_move> captures_by_ray_walk(int side)
{
    std::vector<tree_move> out;
    auto add = [&out](int from, int to, int score, int flags) {
        out.push_back(tree_move{static_cast<uint16_t>(from), static_cast<uint16_t>(to), static_cast<int16_t>(score),
                                0, 0, static_cast<uint16_t>(flags)});
    };
    auto promotions = [&add](int from, int to, int capture) {
        add(from, to, 1100, capture | MF_PROMOTE | QUEEN);
        add(from, to, 550, capture | MF_PROMOTE | ROOK);
        add(from, to, 350, capture | MF_PROMOTE | KNIGHT);
        add(from, to, 355, capture | MF_PROMOTE | BISHOP);
    };
    const int enemy = 1 - side;
    const piece_list& list = side_pieces[side];
    for (int i = 0; i <= list.count; i++) {
        const int s = list.square[i];
        const int kind = move_type[side][square_piece[s]];
        auto score = [s](int t) { return square_score[t] + piece_value[square_piece[t]] - square_piece[s]; };
        if (kind == 1 || kind == 7) {
            const bool promoting = rank_of(s) == (side == WHITE ? 6 : 1);
            for (int t = next_direction_table[kind][s][s]; t != s; t = next_direction_table[kind][s][t])
                if (square_colour[t] == enemy) {
                    if (promoting)
                        promotions(s, t, MF_CAPTURE);
                    else
                        add(s, t, score(t), MF_CAPTURE);
                }
            const int t = next_square_table[kind][s][s];
            if (promoting && t != s && square_colour[t] == NEUTRAL)
                promotions(s, t, 0);
            continue;
        }
        for (int t = next_square_table[kind][s][s]; t != s;) {
            if (square_colour[t] == NEUTRAL) {
                t = next_square_table[kind][s][t];
                continue;
            }
            if (square_colour[t] == enemy)
                add(s, t, score(t), MF_CAPTURE);
            t = next_direction_table[kind][s][t];
        }
    }
    return out;
}

std::string described(const std::vector<tree_move>& moves)
{
    std::string text;
    for (const auto& m : moves)
        text += std::to_string(m.from) + "-" + std::to_string(m.to) + ":" + std::to_string(m.score) + "/" +
                std::to_string(m.flags) + " ";
    return text;
}

// Runs check() once with the plain builds of the generators and the attack test, and once more
// with the builds for processors with the later bit instructions where this one has them.
template <class F>
void with_each_instruction_set(F&& check)
{
    const bool wide = attack_fill_wide;
    for (bool use_wide : {false, true}) {
        if (use_wide && !wide)
            break;
        attack_fill_wide = use_wide;
        SCOPED_TRACE(use_wide ? "later bit instructions" : "plain instructions");
        check();
        if (::testing::Test::HasFatalFailure())
            break;
    }
    attack_fill_wide = wide;
}

// Calls at_node(mover, ply) at every node of the pseudo-legal tree of `depth` plies from each
// perft position (as the search makes them: a line ends where a king was taken), the
// piece-square scores made unlike so that a wrong square shows in a capture's score. The call
// may generate at its ply. Returns the nodes visited.
template <class F>
long for_each_tree_node(int depth, F&& at_node)
{
    long nodes = 0;
    auto walk = [&](auto&& self, int mover, int ply, int left) -> void {
        if (::testing::Test::HasFatalFailure())
            return;
        at_node(mover, ply);
        nodes++;
        if (left == 0)
            return;
        gen_all_moves(mover, ply);
        for (int i = tree_start[ply - 1]; i < tree_start[ply]; i++) {
            const tree_move m = tree[i];
            int ck, cc, fs, ts;
            push_move(mover, m, ck, cc, fs, ts);
            if (ck != KING)
                self(self, 1 - mover, ply + 1, left - 1);
            pop_move(mover, m, ck, cc, fs, ts);
        }
    };
    for (const perft_case& c : perft_cases) {
        const int side = load_position(c.fen);
        for (int s = 0; s < 64; s++)
            square_score[s] = static_cast<int16_t>(square_colour[s] == NEUTRAL ? 0 : 7 * s - 200);
        tree_start[0] = 0;
        walk(walk, side, 1, depth);
    }
    return nodes;
}

// At every node of the move trees the capture generator finds the same captures, in the same
// order and with the same scores, as the walk along the ray tables.
TEST(CaptureGeneration, SameMovesOrderAndScoresAsTheRayWalk)
{
    setup_once();
    with_each_instruction_set([] {
        const long nodes = for_each_tree_node(3, [](int mover, int ply) {
            const std::vector<tree_move> expected = captures_by_ray_walk(mover);
            gen_capture_moves(mover, ply);
            const std::vector<tree_move> got(tree + tree_start[ply - 1], tree + tree_start[ply]);
            ASSERT_EQ(described(got), described(expected)) << "ply " << ply;
        });
        EXPECT_GT(nodes, 10000);
    });
}

// The full generation of `side` at `ply` as a walk along the ray tables finds it, square by
// square, each move scored by add_tree_move, then castling and en passant: the moves, order,
// scores and flags gen_all_moves must give (no killers or table move set).
std::vector<tree_move> full_moves_by_ray_walk(int side, int ply)
{
    tree_start[ply] = tree_start[ply - 1];
    const int enemy = 1 - side;
    const piece_list& list = side_pieces[side];
    for (int i = list.count; i >= 0; i--) {
        const int s = list.square[i];
        const int kind = move_type[side][square_piece[s]];
        if (kind == 1 || kind == 7) {
            for (int t = next_square_table[kind][s][s]; t != s && square_colour[t] == NEUTRAL;
                 t = next_square_table[kind][s][t])
                add_tree_move(ply, s, t, 0, side);
            for (int t = next_direction_table[kind][s][s]; t != s; t = next_direction_table[kind][s][t])
                if (square_colour[t] == enemy)
                    add_tree_move(ply, s, t, 0, side);
            continue;
        }
        for (int t = next_square_table[kind][s][s]; t != s;) {
            if (square_colour[t] == NEUTRAL) {
                add_tree_move(ply, s, t, 0, side);
                t = next_square_table[kind][s][t];
                continue;
            }
            if (square_colour[t] == enemy)
                add_tree_move(ply, s, t, 0, side);
            t = next_direction_table[kind][s][t];
        }
    }
    const int k = list.square[0];
    if (!game_flags.castled[side] && k == (side == WHITE ? 4 : 60) && square_piece[k] == KING)
        for (int to : {k + 2, k - 2})
            if (apply_castling(side, k, to, 0))
                add_tree_move(ply, k, to, MF_CASTLE, side);
    if (en_passant_square > 0) {
        const int passed = side == WHITE ? en_passant_square - 8 : en_passant_square + 8;
        for (int from : {passed - 1, passed + 1})
            if (passed >= 0 && passed < 64 && from / 8 == passed / 8 && square_piece[from] == PAWN &&
                square_colour[from] == side && square_piece[passed] == PAWN && square_colour[passed] == enemy)
                add_tree_move(ply, from, en_passant_square, MF_CAPTURE | MF_EN_PASSANT, side);
    }
    return std::vector<tree_move>(tree + tree_start[ply - 1], tree + tree_start[ply]);
}

// At every node of the move trees, in both builds, the full generator gives the moves of the walk
// along the ray tables in the same order, with the same scores and flags. The history table is
// filled with unlike values, and the last move's square moves about, so that a score taken from
// the wrong square or row shows.
TEST(Generation, FullMovesSameOrderScoresAndFlagsAsTheRayWalk)
{
    setup_once();
    clear_ply_moves();
    ordering_best_move = 0;
    for (int i = 0; i < 128 * 256; i++)
        history_table[i] = (i * 7919) % 613 - 300;
    rebuild_move_order();
    for (build_variant v : {VARIANT_POST, VARIANT_PLAIN}) {
        variant = v;
        with_each_instruction_set([] {
            const long nodes = for_each_tree_node(2, [](int mover, int ply) {
                game_flags.last_to_square = side_pieces[1 - mover].square[side_pieces[1 - mover].count];
                const std::vector<tree_move> expected = full_moves_by_ray_walk(mover, ply);
                gen_all_moves(mover, ply);
                const std::vector<tree_move> got(tree + tree_start[ply - 1], tree + tree_start[ply]);
                ASSERT_EQ(described(got), described(expected)) << "ply " << ply;
                for (int i = tree_start[ply - 1]; i < tree_start[ply]; i++) {
                    ASSERT_EQ(tree[i].reply, 0);
                    ASSERT_EQ(tree[i].spare, 0);
                    ASSERT_EQ(tree_score_lanes[i], score_lane(tree[i].score));
                }
            });
            EXPECT_GT(nodes, 1000);
        });
    }
    variant = VARIANT_POST;
    std::fill(std::begin(history_table), std::end(history_table), 0);
    rebuild_move_order();
}

// Whether `e` attacks `s`, by walking from s along the ray tables to the first piece of each
// line, the pawn capture squares, the knight squares and the king's distance.
bool attacked_by_ray_walk(int s, int e)
{
    const int own_pawn = move_type[1 - e][PAWN];
    for (int t = next_direction_table[own_pawn][s][s]; t != s; t = next_direction_table[own_pawn][s][t])
        if (square_piece[t] == PAWN && square_colour[t] == e)
            return true;
    const int king = side_pieces[e].square[0];
    if (square_piece[king] == KING && square_colour[king] == e && king_distance[s][king] == 1)
        return true;
    for (int slider : {BISHOP, ROOK})
        for (int t = next_square_table[slider][s][s]; t != s;) {
            if (square_colour[t] == NEUTRAL) {
                t = next_square_table[slider][s][t];
                continue;
            }
            if (square_colour[t] == e && (square_piece[t] == slider || square_piece[t] == QUEEN))
                return true;
            t = next_direction_table[slider][s][t];
        }
    for (int t = next_square_table[KNIGHT][s][s]; t != s; t = next_square_table[KNIGHT][s][t])
        if (square_piece[t] == KNIGHT && square_colour[t] == e)
            return true;
    return false;
}

// The attack test and the king-step test agree with the walk at every node of the move trees, for
// every square and both sides (the king's step with its square emptied, as a moved king leaves
// it).
TEST(Generation, AttackTestsAgreeWithTheRayWalk)
{
    setup_once();
    with_each_instruction_set([] {
        const long nodes = for_each_tree_node(2, [](int mover, int) {
            for (int e = 0; e < 2; e++)
                for (int s = 0; s < 64; s++)
                    ASSERT_EQ(square_attacked(s, e), attacked_by_ray_walk(s, e)) << "square " << s << " side " << e;
            const int king = side_pieces[mover].square[0];
            if (square_piece[king] != KING)
                return;
            for (int t = next_square_table[KING][king][king]; t != king; t = next_square_table[KING][king][t]) {
                const int colour = square_colour[king];
                square_colour[king] = NEUTRAL;
                const bool expected = attacked_by_ray_walk(t, 1 - mover);
                square_colour[king] = colour;
                ASSERT_EQ(king_move_attacked(mover, king, t), expected) << "king " << king << " to " << t;
            }
        });
        EXPECT_GT(nodes, 1000);
    });
}

// Board number `board` of a series far from any game, from nearly empty to nearly full: kings of
// both sides on the first two squares drawn, then pawns, knights and sliders of either side at
// random (no pawn on a last rank), so that every pattern of blockers on a line and every square of
// each kind shows up somewhere, on the edge lines too. Returns the squares in the order drawn.
std::vector<int> place_scattered_board(std::mt19937& random, int board)
{
    const int kinds[] = {PAWN, KNIGHT, BISHOP, ROOK, QUEEN};
    clear_board();
    const int pieces = 2 + board % 60;
    std::vector<int> squares(64);
    for (int s = 0; s < 64; s++)
        squares[s] = s;
    std::shuffle(squares.begin(), squares.end(), random);
    for (int i = 0; i < pieces; i++) {
        const int s = squares[i];
        square_colour[s] = i < 2 ? i : static_cast<int>(random() % 2);
        square_piece[s] = i < 2 ? KING : kinds[random() % 5];
        if (square_piece[s] == PAWN && (rank_of(s) == 0 || rank_of(s) == 7))
            square_piece[s] = QUEEN;
    }
    recount_position();
    for (auto& v : square_score)
        v = 0;
    squares.resize(pieces);
    return squares;
}

// For both sides from an empty tree: `generate(side)` appends at ply 1 what `walk(side)` gives
// (moves, order, scores, flags). The walk runs first, as it may use the tree.
template <class W, class G>
void expect_each_side_as_walk(int board, W&& walk, G&& generate)
{
    for (int side = 0; side < 2; side++) {
        tree_start[0] = 0;
        const std::vector<tree_move> expected = walk(side);
        generate(side);
        const std::vector<tree_move> got(tree + tree_start[0], tree + tree_start[1]);
        ASSERT_EQ(described(got), described(expected)) << "board " << board << " side " << side;
    }
}

// On the scattered boards the attack test for every square and both sides, and both sides'
// captures, agree with the walk.
TEST(Generation, AttackTestsAndCapturesAgreeWithTheRayWalkOnScatteredBoards)
{
    setup_once();
    with_each_instruction_set([] {
        std::mt19937 random(20261227);
        for (int board = 0; board < 400; board++) {
            place_scattered_board(random, board);
            for (int e = 0; e < 2; e++)
                for (int s = 0; s < 64; s++)
                    ASSERT_EQ(square_attacked(s, e), attacked_by_ray_walk(s, e))
                        << "board " << board << " square " << s << " side " << e;
            expect_each_side_as_walk(
                board, [](int side) { return captures_by_ray_walk(side); },
                [](int side) { gen_capture_moves(side, 1); });
            if (::testing::Test::HasFatalFailure())
                return;
        }
    });
}

// On the scattered boards, where pawns, knights and kings stand on every square they can (a
// pawn on the other side's start rank, one step from either last rank, next to the edges), the
// full generator gives the walk's moves, order, scores and flags for both sides. The last move's
// square is one of the pieces, so that the recapture bonus shows too.
TEST(Generation, FullMovesAgreeWithTheRayWalkOnScatteredBoards)
{
    setup_once();
    clear_ply_moves();
    ordering_best_move = 0;
    with_each_instruction_set([] {
        std::mt19937 random(20261228);
        for (int board = 0; board < 400; board++) {
            const std::vector<int> squares = place_scattered_board(random, board);
            en_passant_square = -1;
            game_flags.last_to_square = squares[board % squares.size()];
            expect_each_side_as_walk(
                board, [](int side) { return full_moves_by_ray_walk(side, 1); },
                [](int side) { gen_all_moves(side, 1); });
            if (::testing::Test::HasFatalFailure())
                return;
        }
    });
}

// Near the end of the tree the full generator keeps the moves that fit, in their order, and
// drops the rest: with every amount of room from none to more than the position needs, so that
// the room ends inside each kind of piece's moves.
TEST(Generation, FullTreeKeepsTheMovesThatFitInOrder)
{
    setup_once();
    clear_ply_moves();
    ordering_best_move = 0;
    with_each_instruction_set([] {
        for (const char* fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                                "4k3/8/8/3N4/8/2K5/8/8 w - - 0 1"}) {
            const int side = load_position(fen);
            tree_start[0] = 0;
            gen_all_moves(side, 1);
            const std::vector<tree_move> all(tree + tree_start[0], tree + tree_start[1]);
            ASSERT_GT(all.size(), 8u);
            for (int room = 0; room <= static_cast<int>(all.size()) + 2; room++) {
                tree_start[0] = TREE_SIZE - room;
                gen_all_moves(side, 1);
                const int kept = std::min(room, static_cast<int>(all.size()));
                ASSERT_EQ(tree_start[1], tree_start[0] + kept) << fen << " room " << room;
                const std::vector<tree_move> got(tree + tree_start[0], tree + tree_start[1]);
                const std::vector<tree_move> fitting(all.begin(), all.begin() + kept);
                ASSERT_EQ(described(got), described(fitting)) << fen << " room " << room;
            }
        }
    });
    tree_start[0] = 0;
}

TEST(Generation, CaptureOrderingPrefersTheCheaperAttacker)
{
    setup_once();
    // Queen on d5 attacked by the e4 pawn and the c3 knight; from-to bonus and history equal.
    load_position("4k3/8/8/3q4/4P3/2N5/8/4K3 w - - 0 1");
    for (auto& h : history_table)
        h = 0;
    rebuild_move_order();
    game_flags.last_to_square = -1;
    tree_start[0] = 0;
    tree_start[1] = 0;
    add_tree_move(1, 28, 35, 0, WHITE);
    add_tree_move(1, 18, 35, 0, WHITE);
    int pawn_score = tree[0].score - move_bonus[28 * 256 + 35];
    int knight_score = tree[1].score - move_bonus[18 * 256 + 35];
    EXPECT_EQ(pawn_score - knight_score, 1);
    EXPECT_TRUE(tree[0].flags & MF_CAPTURE);
}

TEST(Generation, AttackTestSeesEveryKindOfAttacker)
{
    setup_once();
    struct attack_case { const char* fen; int square; int side; bool attacked; };
    const attack_case cases[] = {
        {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", 4, BLACK, true},    // black pawn d2 hits e1
        {"4k3/8/8/8/8/8/4p3/4K3 w - - 0 1", 4, BLACK, false},   // a pawn straight ahead does not
        {"4k3/8/8/8/8/8/8/K6r w - - 0 1", 0, BLACK, true},      // rook along the rank
        {"4k3/8/8/8/8/8/8/K2N3r w - - 0 1", 0, BLACK, false},   // blocked by a knight
        {"4k3/8/8/8/8/8/8/K2N3r w - - 0 1", 3, BLACK, true},    // the blocker itself is hit
        {"7b/8/8/8/8/8/8/K3k3 w - - 0 1", 0, BLACK, true},      // bishop on the long diagonal
        {"4k3/8/8/8/8/1n6/8/K7 w - - 0 1", 0, BLACK, true},     // knight
        {"8/8/8/8/8/8/1k6/K7 w - - 0 1", 0, BLACK, true},       // king next to it
        {"8/8/8/8/8/2k5/8/K7 w - - 0 1", 0, BLACK, false},      // king two squares away
    };
    for (const auto& c : cases) {
        load_position(c.fen);
        EXPECT_EQ(square_attacked(c.square, c.side), c.attacked) << c.fen << " square " << c.square;
    }
}

// Whether a generated move leaves the mover's king attacked, by making it.
bool leaves_king_attacked_when_made(int side, const tree_move& m)
{
    int ck, cc, fs, ts;
    push_move(side, m, ck, cc, fs, ts);
    const bool attacked = square_attacked(side_pieces[side].square[0], 1 - side);
    pop_move(side, m, ck, cc, fs, ts);
    return attacked;
}

uint64_t squares_of(std::initializer_list<const char*> names)
{
    uint64_t set = 0;
    for (const char* n : names)
        set |= uint64_t{1} << ((n[0] - 'a') + 8 * (n[1] - '1'));
    return set;
}

// The search skips making a move of a king in check when these tests say it leaves the king
// attacked: they must agree with making it, for every kind of checker, a double check, en passant
// (which takes a checker off another square) and a king stepping back along a checking line.
// The evasion squares of `side` found by walking from its king along the ray tables.
uint64_t evasion_squares_by_ray_walk(int side)
{
    const int s = side_pieces[side].square[0];
    const int e = 1 - side;
    uint64_t squares = 0;
    int checkers = 0;
    auto found = [&](int t) {
        squares |= uint64_t{1} << t;
        checkers++;
    };
    const int own_pawn = move_type[side][PAWN];
    for (int t = next_direction_table[own_pawn][s][s]; t != s; t = next_direction_table[own_pawn][s][t])
        if (square_piece[t] == PAWN && square_colour[t] == e)
            found(t);
    for (int t = next_square_table[KNIGHT][s][s]; t != s; t = next_square_table[KNIGHT][s][t])
        if (square_piece[t] == KNIGHT && square_colour[t] == e)
            found(t);
    const int king = side_pieces[e].square[0];
    if (square_piece[king] == KING && square_colour[king] == e && king_distance[s][king] == 1)
        found(king);
    for (int slider : {BISHOP, ROOK})
        for (int t = next_square_table[slider][s][s]; t != s;) {
            if (square_colour[t] == NEUTRAL) {
                t = next_square_table[slider][s][t];
                continue;
            }
            if (square_colour[t] == e && (square_piece[t] == slider || square_piece[t] == QUEEN)) {
                found(t);
                const int df = (file_of(t) > file_of(s)) - (file_of(t) < file_of(s));
                const int dr = (rank_of(t) > rank_of(s)) - (rank_of(t) < rank_of(s));
                for (int q = s + df + 8 * dr; q != t; q += df + 8 * dr)
                    squares |= uint64_t{1} << q;
            }
            t = next_direction_table[slider][s][t];
        }
    if (checkers == 0)
        return ~uint64_t{0};
    return checkers == 1 ? squares : 0;
}

// At every node of the move trees (checks of every kind, double checks, kings taken), the
// evasion squares of both sides equal the walk's.
TEST(CheckEvasion, SquaresAgreeWithTheRayWalkAtEveryNode)
{
    setup_once();
    long checked = 0;
    const long nodes = for_each_tree_node(3, [&checked](int mover, int) {
        for (int side : {mover, 1 - mover}) {
            if (square_piece[side_pieces[side].square[0]] != KING)
                continue;
            const uint64_t expected = evasion_squares_by_ray_walk(side);
            ASSERT_EQ(check_evasion_squares(side), expected) << "side " << side;
            checked += expected != ~uint64_t{0};
        }
    });
    EXPECT_GT(nodes, 10000);
    EXPECT_GT(checked, 1000);
}

TEST(CheckEvasion, SquaresAndKingStepsAgreeWithMakingTheMove)
{
    setup_once();
    const uint64_t all = ~uint64_t{0};
    struct evasion_case { const char* fen; uint64_t squares; const char* what; };
    const evasion_case cases[] = {
        {"4k3/8/8/8/8/3B4/5N2/4K2r w - - 0 1", squares_of({"f1", "g1", "h1"}), "rook along the rank"},
        {"4k3/8/8/8/1b6/8/2P5/4K3 w - - 0 1", squares_of({"b4", "c3", "d2"}), "bishop, a pawn push blocks"},
        {"4k3/8/8/8/8/3n4/8/1B2K3 w - - 0 1", squares_of({"d3"}), "knight, taken by the bishop"},
        {"4k3/8/8/7N/8/1N6/3p4/4K3 w - - 0 1", squares_of({"d2"}), "pawn, taken by a knight or the king"},
        {"4k3/8/8/8/8/3n4/3B4/4K2r w - - 0 1", 0, "double check: only the king may move"},
        {"8/8/8/3k4/3pP3/8/8/4K3 b - e3 0 1", squares_of({"e4"}), "pawn double step, en passant takes it"},
        {"4k3/8/8/8/8/7N/8/r3K3 w - - 0 1", squares_of({"a1", "b1", "c1", "d1"}), "king steps back on the line"},
        {"4k3/8/8/8/8/8/4R3/4K3 w - - 0 1", all, "not in check"},
        {"7r/8/8/8/3k4/8/8/B3K3 b - - 0 1", squares_of({"a1", "b2", "c3"}), "bishop on a1, below the king"},
        {"4k3/8/8/8/8/8/8/q2RK3 w - - 0 1", all, "a piece of its own between: no check"},
        {"r7/8/8/3k4/8/8/8/3QK3 b - - 0 1", squares_of({"d1", "d2", "d3", "d4"}), "queen up the file"},
        {"4k3/8/8/8/6q1/8/8/N3K3 w - - 0 1", all, "queen on no line of the king: no check"},
        {"4k3/8/8/8/8/8/5q2/N3K3 w - - 0 1", squares_of({"f2"}), "queen next to the king"},
    };
    for (const auto& c : cases) {
        const int side = load_position(c.fen);
        EXPECT_EQ(check_evasion_squares(side), c.squares) << c.what;
        gen_all_moves(side, 1);
        const int king = side_pieces[side].square[0];
        int refuted = 0;
        for (int i = tree_start[0]; i < tree_start[1]; i++) {
            const tree_move m = tree[i];
            const bool illegal = leaves_king_attacked_when_made(side, m);
            if (m.flags & MF_CASTLE)
                continue;
            if (m.from == king) {
                int colours[64];
                std::copy(square_colour, square_colour + 64, colours);
                EXPECT_EQ(king_move_attacked(side, m.from, m.to), illegal) << c.what << ": king to " << m.to;
                EXPECT_TRUE(std::equal(colours, colours + 64, square_colour)) << c.what << ": board changed";
            } else if (!(m.flags & MF_EN_PASSANT) && !((c.squares >> m.to) & 1)) {
                EXPECT_TRUE(illegal) << c.what << ": " << m.from << "-" << m.to << " is legal";
                refuted++;
            }
            if (m.flags & MF_EN_PASSANT) {
                EXPECT_FALSE(illegal) << c.what << ": en passant takes the checker";
            }
        }
        if (c.squares != all) {
            EXPECT_GT(refuted, 0) << c.what << ": no move was refuted without being made";
        }
    }
}

TEST(Castling, RefusedThroughAttackedSquaresAndAfterMoves)
{
    setup_once();
    struct castle_case { const char* fen; int target; int allowed; const char* why; };
    const castle_case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 6, 1, "free king side"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 2, 1, "free queen side"},
        {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", 2, 0, "piece on b1"},
        {"r3k2r/8/8/8/8/8/8/R3K1NR w KQkq - 0 1", 6, 0, "piece on g1"},
        {"r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1", 6, 0, "f1 attacked"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 6, 1, ""},
        {"r3k1r1/8/8/8/8/8/8/R3K2R w KQq - 0 1", 6, 0, "g1 attacked"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 2, 1, ""},
        {"r1r1k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 2, 0, "c1 attacked"},
        {"1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 2, 1, "b1 attacked only"},
        {"4k3/8/8/8/8/8/8/R3K2r w Q - 0 1", 2, 0, "king in check"},
        {"r3k2r/8/8/8/8/8/8/R3K2N w KQkq - 0 1", 6, 0, "knight, not rook, on h1"},
        {"r3k2r/8/8/8/8/8/8/n3K2R w KQkq - 0 1", 2, 0, "black piece on a1"},
        {"r3k2r/8/8/8/8/8/8/Rn2K2R w KQkq - 0 1", 2, 0, "black piece on b1"},
        {"r3k2r/8/8/8/8/8/8/R2nK2R w KQkq - 0 1", 2, 0, "black piece on d1"},
        {"r3k2r/8/8/8/8/8/8/R2nK2R w KQkq - 0 1", 6, 1, "black piece on d1, other wing"},
        {"r3k2r/8/8/8/8/8/8/R3Kb1R w KQkq - 0 1", 6, 0, "black piece on f1"},
    };
    for (const auto& c : cases) {
        load_position(c.fen);
        EXPECT_EQ(apply_castling(WHITE, 4, c.target, 0), c.allowed) << c.fen << " " << c.why;
        // A caller that knows whether the king stands attacked gets the same answer.
        const int attacked = square_attacked(4, BLACK) ? 1 : 0;
        EXPECT_EQ(apply_castling(WHITE, 4, c.target, 0, attacked), c.allowed) << c.fen << " (known) " << c.why;
    }
    // A king that went out and came back has moved.
    load_position("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    for (auto [from, to] : {std::pair{4, 5}, std::pair{60, 59}, std::pair{5, 4}, std::pair{59, 60}}) {
        tree_move m{static_cast<uint16_t>(from), static_cast<uint16_t>(to), 0, 0, 0, 0};
        int ck, cc, fs, ts;
        push_move(square_colour[from], m, ck, cc, fs, ts);
    }
    EXPECT_EQ(apply_castling(WHITE, 4, 6, 0), 0);
    EXPECT_EQ(apply_castling(BLACK, 60, 62, 0), 0);
}

TEST(Ordering, BubbleBringsTheBestAheadAndIgnoresNineNineNineNine)
{
    const int16_t scores[] = {10, 30, 9999, 30, 20};
    for (int i = 0; i < 5; i++)
        tree[i] = tree_move{static_cast<uint16_t>(i), 0, scores[i], 0, 0, 0};
    EXPECT_EQ(bubble_best_move(0, 4), 1);
    EXPECT_EQ(tree[0].from, 1);  // the first of the two 30s
    EXPECT_EQ(tree[1].from, 0);
    EXPECT_EQ(bubble_best_move(0, 4), 0);
}

// The move loop's picks walk a list the way the search does (pick, then the next entry) and must
// give the same order as bubble_best_move at every step: ties, skipped 9999s, lists shorter and
// longer than a vector, a start off any alignment, and other scores lying past the list's end.
TEST(Ordering, PackedPicksFollowBubbleExactly)
{
    uint32_t state = 12345;
    auto next = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    const int16_t specials[] = {9999, -9999, 9998, INT16_MIN, INT16_MAX, 0};
    for (int round = 0; round < 400; round++) {
        const int first = static_cast<int>(next(40));
        const int length = 1 + static_cast<int>(next(round % 2 ? 12 : 60));
        const int last = first + length - 1;
        for (int i = 0; i < last + 1 + SCORE_LANE_PAD; i++) {
            int16_t score = next(4) == 0 ? specials[next(6)] : static_cast<int16_t>(static_cast<int>(next(9)) - 4);
            tree[i] = tree_move{static_cast<uint16_t>(i), 0, score, 0, 0, 0};
            tree_score_lanes[i] = i > last ? INT16_MAX : score_lane(score);
        }
        std::vector<tree_move> expected(tree, tree + last + 1);
        for (int i = first; i <= last; i++) {
            std::vector<tree_move> actual(tree, tree + last + 1);
            std::copy(expected.begin(), expected.end(), tree);
            const int moved = bubble_best_move(i, last);
            expected.assign(tree, tree + last + 1);
            std::copy(actual.begin(), actual.end(), tree);
            ASSERT_EQ(pick_best_move(i, last), moved) << "round " << round << " entry " << i;
            for (int k = first; k <= last; k++)
                ASSERT_EQ(tree[k].from, expected[k].from) << "round " << round << " entry " << i << " slot " << k;
        }
    }
}

// The generators write the lanes the picks read.
TEST(Ordering, GeneratedListsPickAsBubble)
{
    setup_once();
    for (const char* fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1"}) {
        const int side = load_position(fen);
        for (bool captures : {false, true}) {
            tree_start[0] = 0;
            tree_start[1] = 3;
            if (captures)
                gen_capture_moves(side, 2);
            else
                gen_all_moves(side, 2);
            const int first = tree_start[1], last = tree_start[2] - 1;
            ASSERT_GT(last, first + (captures ? 1 : 8)) << fen;
            std::vector<tree_move> generated(tree + first, tree + last + 1);
            for (int i = first; i <= last; i++)
                bubble_best_move(i, last);
            std::vector<tree_move> expected(tree + first, tree + last + 1);
            std::copy(generated.begin(), generated.end(), tree + first);
            for (int i = first; i <= last; i++)
                pick_best_move(i, last);
            for (int k = 0; k <= last - first; k++)
                EXPECT_EQ(packed_move(tree[first + k].from, tree[first + k].to),
                          packed_move(expected[k].from, expected[k].to)) << fen << " slot " << k;
        }
    }
}

// Every ordering base of both sides against the two tables it copies.
::testing::AssertionResult move_order_matches_the_tables()
{
    for (int side = 0; side < 2; side++)
        for (int f = 0; f < 64; f++)
            for (int t = 0; t < 64; t++) {
                const int16_t sum =
                    static_cast<int16_t>(move_bonus[f * 256 + t] + history_table[history_index(side, f, t)]);
                if (move_order[side][f][t] != sum)
                    return ::testing::AssertionFailure() << "side " << side << " move " << f << "-" << t << ": "
                                                         << move_order[side][f][t] << " against " << sum;
            }
    return ::testing::AssertionSuccess();
}

// The generation's temporary bonuses reach the scores of their moves and of no other, add up when
// two hints name one move, and leave both tables and the ordering bases as they found them. A
// hint naming a square past the board (a packed move read from a file), either one, touches no
// base of a move.
TEST(Ordering, TemporaryBonusesRaiseTheirMovesAndAreTakenBack)
{
    setup_once();
    const int side = load_position("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10");
    for (int i = 0; i < 128 * 256; i++)
        history_table[i] = (i * 811) % 9001 - 4500;
    clear_ply_moves();
    ordering_best_move = 0;
    game_flags.last_to_square = -1;
    const std::vector<int16_t> bonus_before(std::begin(move_bonus), std::end(move_bonus));
    constexpr int PLY = 3;
    auto generate = [side] {
        tree_start[0] = tree_start[1] = tree_start[PLY - 1] = 0;
        gen_all_moves(side, PLY);
        return std::vector<tree_move>(tree + tree_start[PLY - 1], tree + tree_start[PLY]);
    };
    const std::vector<tree_move> plain = generate();
    ASSERT_GT(plain.size(), 6u);
    auto move_of = [&plain](std::size_t i) { return packed_move(plain[i].from, plain[i].to); };
    struct hints {
        const char* what;
        uint16_t pv, best, killer1, killer2, older_killer;
    };
    const uint16_t off_board = static_cast<uint16_t>(plain[0].from * 256 + 200);
    // Past the board by the bits above the square: the move of plain[0] were they dropped.
    const uint16_t from_off_board = static_cast<uint16_t>((plain[0].from + 64) * 256 + plain[0].to);
    const hints cases[] = {
        {"five moves", move_of(0), move_of(2), move_of(3), move_of(5), move_of(6)},
        {"one move named twice", move_of(1), 0, move_of(1), 0, 0},
        {"a square past the board", 0, off_board, 0, move_of(4), 0},
        {"a from-square past the board, two hints unset", from_off_board, 0, move_of(2), 0, from_off_board},
    };
    for (const hints& c : cases) {
        plies[PLY].pv_move = c.pv;
        ordering_best_move = c.best;
        plies[PLY].killer1 = c.killer1;
        plies[PLY].killer2 = c.killer2;
        plies[PLY - 2].killer1 = c.older_killer;
        const std::vector<tree_move> hinted = generate();
        ASSERT_EQ(hinted.size(), plain.size()) << c.what;
        for (std::size_t i = 0; i < plain.size(); i++) {
            const uint16_t m = move_of(i);
            const int raise = (m == c.pv) * 5000 + (m == c.best) * 2000 + (m == c.killer1) * 60 +
                              (m == c.killer2) * 50 + (m == c.older_killer) * 30;
            EXPECT_EQ(hinted[i].score, static_cast<int16_t>(plain[i].score + raise)) << c.what << ", move " << m;
        }
        EXPECT_TRUE(std::equal(bonus_before.begin(), bonus_before.end(), move_bonus)) << c.what;
        EXPECT_TRUE(move_order_matches_the_tables()) << c.what;
    }
    plies[PLY].pv_move = plies[PLY].killer1 = plies[PLY].killer2 = plies[PLY - 2].killer1 = 0;
    ordering_best_move = 0;
    std::fill(std::begin(history_table), std::end(history_table), 0);
    rebuild_move_order();
}

// The base follows the history entry through a run of values, the 16-bit sum wrapping as the
// ordering score does: past 16 bits, up to the search's largest entry, below zero and back.
TEST(Ordering, SetHistoryMovesTheBaseWithTheEntry)
{
    setup_once();
    std::fill(std::begin(history_table), std::end(history_table), 0);
    rebuild_move_order();
    const int32_t values[] = {1 << 3, 4095, (1 << 30) | 4095, -7, 32767, 1 << 16, 65535, 0};
    for (int side : {WHITE, BLACK})
        for (int32_t v : values) {
            set_history(side, 12, 28, v);
            EXPECT_EQ(history_table[history_index(side, 12, 28)], v);
            EXPECT_TRUE(move_order_matches_the_tables()) << "side " << side << " value " << v;
        }
}

// Standard input as a pipe that stays open and empty, so that a search without a clock meets no
// waiting line and no end of input and reaches its depth. False when that fails.
bool give_stdin_an_open_pipe()
{
    static int ends[2] = {-1, -1};
    return ends[0] >= 0 || (pipe(ends) == 0 && dup2(ends[0], 0) != -1);
}

// A search clears the history and raises it at its nodes: afterwards the ordering bases are still
// the sums of the two tables, so that the next generation orders by the history the search left.
// The history starts out full of other values, which the new search must not keep.
TEST(Ordering, OrderingBasesFollowTheHistoryThroughASearch)
{
    static const bool ready = (ready_engine(), true);
    (void)ready;
    ASSERT_TRUE(give_stdin_an_open_pipe());
    reset_search_state();
    game_flags.game_over = game_flags.king_captured = 0;
    game_flags.use_book = 0;
    max_search_depth = 5;
    for (int i = 0; i < 128 * 256; i++)
        history_table[i] = i % 97 + 1;
    rebuild_move_order();
    side_to_move = set_up("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w");
    computer_side = side_to_move;
    opponent_side = 1 - side_to_move;
    testing::internal::CaptureStdout();
    choose_computer_move(side_to_move, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(game_flags.stop_search);
    const long raised = std::count_if(std::begin(history_table), std::end(history_table), [](int32_t h) {
        return h != 0;
    });
    EXPECT_GT(raised, 200);
    EXPECT_LT(raised, 128 * 256 / 2) << "the search cleared the history it found";
    EXPECT_TRUE(move_order_matches_the_tables());
    std::fill(std::begin(history_table), std::end(history_table), 0);
    rebuild_move_order();
}

}  // namespace
