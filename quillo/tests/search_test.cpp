// The search seen through the computer's move (draws, mates, the only move, repetitions, the
// safe depth) and its nodes seen from inside: what a node leaves behind for its parent when it
// returns early, and that a null move is searched as a move that changes no score.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board.h"
#include "clock.h"
#include "display.h"
#include "eval.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "search.h"
#include "startup.h"
#include "think.h"
#include "ttable.h"

#include "board_setup.h"
#include "engine_setup.h"

using namespace quillo;

namespace {

// A board placement with `side` to move; nobody may castle.
int place(const std::string& placement, int side)
{
    quillo::set_up(placement);
    side_to_move = side;
    return side;
}

// Plays a coordinate move for the side to move through the move generator.
void play(const char* text)
{
    int from = (text[0] - 'a') + 8 * (text[1] - '1');
    int to = (text[2] - 'a') + 8 * (text[3] - '1');
    tree_start[0] = 0;
    gen_legal_moves(side_to_move, 1);
    for (int i = 0; i < tree_start[1]; i++) {
        if (tree[i].from == from && tree[i].to == to) {
            int ck, cc, fs, ts;
            push_move(side_to_move, tree[i], ck, cc, fs, ts);
            side_to_move ^= 1;
            return;
        }
    }
    FAIL() << text << " is not legal";
}

class ComputerMove : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ready_engine();
        ASSERT_TRUE(give_stdin_an_empty_file());
    }
    void SetUp() override
    {
        game_flags.game_over = game_flags.king_captured = 0;
        game_flags.use_book = 0;
        max_search_depth = 3;
        reset_search_state();
    }
    // The computer plays for the side to move; its output is not looked at here.
    void computer_moves()
    {
        computer_side = side_to_move;
        opponent_side = side_to_move ^ 1;
        testing::internal::CaptureStdout();
        choose_computer_move(side_to_move, 1);
        testing::internal::GetCapturedStdout();
    }
    // The same search from a fresh state and after `leftover` has set up what a previous
    // search may leave behind: a new search must not depend on it, so the root list ends in
    // the same order after the same number of nodes.
    template <class F>
    void expect_search_ignores_leftover(const char* placement, int side, int depth, F leftover)
    {
        long nodes[2] = {};
        std::string root_order[2];
        for (int pass = 0; pass < 2; pass++) {
            reset_search_state();
            place(placement, side);
            max_search_depth = depth;
            if (pass == 1)
                leftover();
            computer_moves();
            nodes[pass] = node_count;
            for (int i = tree_start[0]; i < tree_start[1]; i++)
                root_order[pass] += std::to_string(packed_move(tree[i].from, tree[i].to)) + " ";
        }
        EXPECT_EQ(root_order[1], root_order[0]);
        EXPECT_EQ(nodes[1], nodes[0]);
    }
};

TEST_F(ComputerMove, StalemateIsADrawAndNoMoveIsMade)
{
    place("7k/5Q2/8/8/8/8/8/1K6", BLACK);
    uint32_t key = check_key;
    computer_moves();
    EXPECT_EQ(draw_reason, 87);
    EXPECT_TRUE(game_flags.game_over);
    EXPECT_EQ(half_moves, 0);
    EXPECT_EQ(check_key, key);
    EXPECT_STREQ(computer_move_text, "");
}

TEST_F(ComputerMove, MatedSideMakesNoMoveAndTheGameEnds)
{
    place("R6k/6pp/8/8/8/8/8/6K1", BLACK);
    uint32_t key = check_key;
    computer_moves();
    EXPECT_EQ(search_score, -9999);
    EXPECT_EQ(draw_reason, 0);
    EXPECT_TRUE(game_flags.game_over);
    EXPECT_EQ(half_moves, 0);
    EXPECT_EQ(check_key, key);
}

TEST_F(ComputerMove, MateInOneScores9998)
{
    place("r3k3/8/8/8/8/8/6PP/7K", BLACK);
    computer_moves();
    EXPECT_EQ(search_score, 9998);
    EXPECT_TRUE(game_flags.game_over);
    EXPECT_EQ(half_moves, 1);
    EXPECT_EQ(game_record[1].move, packed_move(56, 0));
    EXPECT_EQ(draw_reason, 0);
}

TEST_F(ComputerMove, OnlyLegalMoveIsPlayedWithoutSearching)
{
    place("7k/5K2/8/8/8/8/8/6R1", BLACK);
    computer_moves();
    EXPECT_EQ(node_count, 0);
    EXPECT_EQ(half_moves, 1);
    EXPECT_EQ(game_record[1].move, packed_move(63, 55));
    EXPECT_FALSE(game_flags.game_over);
    EXPECT_EQ(side_to_move, WHITE);
}

TEST_F(ComputerMove, TableMoveOfThePreviousSearchDoesNotOrderTheNewRoot)
{
    // The last node of a previous search left h2h3 as its table move; the root of a new search
    // has no table move.
    expect_search_ignores_leftover("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", WHITE, 4,
                                   [] { ordering_best_move = packed_move(sq("h2"), sq("h3")); });
}

TEST_F(ComputerMove, StageWeightsOfTheLastSearchAreNotKeptForTheNext)
{
    // Rooks, knights and pawns: stage 9, endgame stage 8. A previous search ended on a node of
    // the same stage but endgame stage 7; the root's weights are computed afresh.
    expect_search_ignores_leftover("r3k3/pp3ppp/2n5/8/8/2N5/PP3PPP/R3K3", WHITE, 3, [] {
        recompute_stage_weights();
        ASSERT_EQ(game_stage, 9);
        ASSERT_EQ(endgame_stage, 8);
        endgame_stage = 7;
    });
}

TEST_F(ComputerMove, BishopAgainstKnightIsDrawnByMaterial)
{
    place("7k/8/5n2/8/8/8/8/1KB5", BLACK);
    computer_moves();
    EXPECT_EQ(half_moves, 1);
    EXPECT_EQ(draw_reason, 224);
    EXPECT_TRUE(game_flags.game_over);
    EXPECT_TRUE(root_move_flags & MF_DRAW);
}

TEST_F(ComputerMove, TakingTheLastPieceLeavesBareKings)
{
    game_flags.material_draw = 0;
    place("8/8/4k3/3N4/8/8/8/1K6", BLACK);
    computer_moves();
    EXPECT_EQ(game_record[1].move, packed_move(44, 35));
    EXPECT_EQ(draw_reason, 88);
    EXPECT_TRUE(game_flags.game_over);
}

TEST_F(ComputerMove, WithoutMaterialDrawAMinorPieceEndingGoesOn)
{
    game_flags.material_draw = 0;
    place("7k/8/5n2/8/8/8/8/1KB5", BLACK);
    computer_moves();
    EXPECT_EQ(draw_reason, 0);
    EXPECT_FALSE(game_flags.game_over);
}

TEST_F(ComputerMove, FourHundredthHalfMoveEndsTheGameDrawn)
{
    place("r3k3/ppp5/8/8/8/8/PPP5/R3K3", BLACK);
    half_moves = 399;
    irreversible_index = 399;
    computer_moves();
    EXPECT_EQ(half_moves, 400);
    EXPECT_EQ(draw_reason, 80);
    EXPECT_TRUE(game_flags.game_over);
}

TEST_F(ComputerMove, EarlierHalfMoveKeepsTheGameGoing)
{
    place("r3k3/ppp5/8/8/8/8/PPP5/R3K3", BLACK);
    half_moves = 397;
    irreversible_index = 397;
    computer_moves();
    EXPECT_EQ(draw_reason, 0);
    EXPECT_FALSE(game_flags.game_over);
}

TEST_F(ComputerMove, RepetitionBelowTheRootScoresTheNegatedContempt)
{
    place("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", WHITE);
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "b8c6", "f3g1", "c6b8", "g1f3",
                          "g8f6", "f3g1"})
        play(m);
    ASSERT_EQ(side_to_move, BLACK);
    contempt = -500;
    max_search_depth = 2;
    computer_moves();
    EXPECT_EQ(game_record[half_moves].move, packed_move(45, 62));  // f6g8
    EXPECT_EQ(draw_reason, 58);
    EXPECT_TRUE(game_flags.game_over);
}

TEST_F(ComputerMove, NodePastTheTreesSafeDepthScoresStatically)
{
    // Queens and rooks: a node here needs more than the tree's last 20 entries.
    place("rq2k2r/8/8/8/8/8/8/RQ2K2R", WHITE);
    prepare_position_scan();
    iteration_depth = 3;
    extension_limit = 12;
    tree_start[0] = 0;
    tree_start[1] = TREE_SIZE - 20;
    int terminal = 0, in_check = 0;
    int expected = static_score(WHITE, 2, 3, 0, -9999, 9999, terminal, in_check);
    uint16_t variation[VARIATION_SIZE];
    int reps = 0;
    int score = alpha_beta_node(WHITE, 2, 3, 0, -9999, 9999, variation, reps, 0, 0);
    EXPECT_EQ(score, expected);
    EXPECT_EQ(variation[0], 0);
    // The same node with room in the tree searches its moves.
    tree_start[1] = 1;
    node_count = 0;
    alpha_beta_node(WHITE, 2, 1, 0, -9999, 9999, variation, reps, 0, 0);
    EXPECT_GT(node_count, 0);
    EXPECT_NE(variation[0], 0);
}

class SearchNode : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ready_engine();
        ASSERT_TRUE(give_stdin_an_empty_file());
    }
    void SetUp() override
    {
        computer_side = WHITE;
        opponent_side = BLACK;
        root_score = 0;
        reset_search_state();
    }
};

TEST_F(SearchNode, ReplyCountOfAMoveThatLeavesTheKingEnPriseIsZero)
{
    // The rook on e2 is pinned: its moves off the file let black take the king at once, so the
    // node after them returns before generating a reply. The spare field of such a move must
    // count no replies, whatever the sibling searched before it left behind.
    set_up("k3r3/8/8/8/8/8/4R3/4K3");
    prepare_position_scan();
    iteration_depth = 2;
    extension_limit = 13;
    int terminal = 0, in_check = 0;
    static_score(WHITE, 1, 2, 0, -9999, 9999, terminal, in_check);
    tree_start[0] = 0;
    gen_all_moves(WHITE, 1);  // pseudo-legal: the pinned rook's moves are in the list
    const int moves = tree_start[1];
    tree_start[2] = tree_start[1] + 77;  // what an earlier search might have left
    uint16_t variation[VARIATION_SIZE];
    int reps = 0;
    alpha_beta_node(WHITE, 1, 2, 0, -9999, 9999, variation, reps, 0, 0);

    int illegal = 0, legal_with_replies = 0;
    for (int i = 0; i < moves; i++) {
        const tree_move& m = tree[i];
        bool rook_leaves_file = m.from == sq("e2") && m.to % 8 != 4;
        if (rook_leaves_file) {
            illegal++;
            EXPECT_EQ(m.spare, 0) << "rook e2 to square " << m.to;
        } else if (m.spare > 0) {
            legal_with_replies++;
        }
    }
    EXPECT_GT(illegal, 0);
    EXPECT_GT(legal_with_replies, 0) << "the replies of a legal move are counted";
}

TEST_F(SearchNode, NullMoveDoesNotCountTheLastMovesDeltaAgain)
{
    // Queens and rooks on both sides, so a null move is tried at depth 2, and no captures, so the
    // null move's child at the horizon has nothing but its estimate. The delta of the move that
    // led here is part of this node's score already; that child must not take it a second time,
    // so the node's result does not depend on it.
    const char* position = "r3k2r/pppq1ppp/3p4/8/8/3P4/PPPQ1PPP/R3K2R";
    auto node_score = [&](int delta) {
        set_up(position);
        std::memset(history_table, 0, sizeof history_table);
        clear_ply_moves();
        trans_reset(0);
        clear_eval_caches();
        prepare_position_scan();
        iteration_depth = 4;
        extension_limit = 14;
        root_stage = game_stage;
        int terminal = 0, in_check = 0;
        static_score(BLACK, 1, 1, 0, -9999, 9999, terminal, in_check);
        tree_start[0] = tree_start[1] = 0;
        incremental_delta = delta;
        uint16_t variation[VARIATION_SIZE];
        int reps = 0;
        return alpha_beta_node(WHITE, 2, 2, 0, -60, 60, variation, reps, 0, 0);
    };
    int plain = node_score(0);
    EXPECT_LT(plain, 1000);
    EXPECT_EQ(node_score(3000), plain);
    EXPECT_EQ(node_score(-3000), plain);
}

// Queen against bare king: the computer would play on, but the irreversible index lies far
// behind. The game record's last entry brought the king to e6 (so the walk back finds no
// repeated position); the other entries change nothing. The computer plays the 151st half-move.
void play_with_irreversible_index(int index)
{
    set_up("8/8/4K3/7Q/8/8/8/k7");
    for (int i = 0; i <= 150; i++)
        game_record[i] = game_entry{};
    game_record[150].move = packed_move(sq("a3"), sq("e6"));
    half_moves = 150;
    irreversible_index = index;
    game_flags.game_over = game_flags.king_captured = 0;
    game_flags.material_draw = 1;
    game_flags.use_book = 0;
    max_search_depth = 3;
    iteration_depth = 0;
    side_to_move = WHITE;
    testing::internal::CaptureStdout();
    choose_computer_move(WHITE, 1);
    testing::internal::GetCapturedStdout();
}

TEST_F(SearchNode, HundredHalfMovesWithoutPawnMoveOrCaptureEndTheGameDrawn)
{
    play_with_irreversible_index(50);
    EXPECT_TRUE(game_flags.game_over);
    EXPECT_EQ(draw_reason, 58);
    EXPECT_EQ(half_moves, 151) << "the move is made";
    EXPECT_NE(game_record[151].flags & MF_DRAW, 0);

    play_with_irreversible_index(100);
    EXPECT_FALSE(game_flags.game_over) << "51 half-moves are not enough";
    EXPECT_EQ(half_moves, 151);
}

// The rule counts the half-moves after the move: exactly 100 draws, 99 does not.
TEST_F(SearchNode, FiftyMoveDrawStartsAtExactlyOneHundredHalfMoves)
{
    play_with_irreversible_index(51);
    EXPECT_TRUE(game_flags.game_over) << "100 half-moves since the last irreversible one";
    EXPECT_EQ(draw_reason, 58);
    EXPECT_NE(game_record[151].flags & MF_DRAW, 0);

    play_with_irreversible_index(52);
    EXPECT_FALSE(game_flags.game_over) << "99 half-moves are not enough";
    EXPECT_EQ(game_record[151].flags & MF_DRAW, 0);
}

// King and pawn against king after 70... Kc3 of a game where quillo-post announced a draw that
// was none: white has legal moves, none of them mated or stalemated within the search. White's
// reply list starts with its illegal king moves, each answered by taking the king, so a search
// of the move cut short by the clock after them has seen only "replies" that lose the king. Such
// a result is no result: the move must carry no stalemate (draw) or mate (known) mark. Kc3 goes
// first in the root list, so the cut falls inside its search.
TEST_F(SearchNode, SearchCutShortByTheClockMarksNoMoveDrawnOrKnown)
{
    int cut_inside = 0;
    for (long poll_at = 1; poll_at <= 1000; poll_at++) {
        set_up("8/8/8/8/1k1p4/8/4K3/8 b");
        side_to_move = computer_side = BLACK;
        opponent_side = WHITE;
        prepare_position_scan();
        trans_reset(0);
        std::memset(history_table, 0, sizeof history_table);
        clear_ply_moves();
        iteration_depth = 3;
        extension_limit = 12;
        root_score = 0;
        int terminal = 0, in_check = 0;
        static_score(BLACK, 1, 3, 0, -MATE_SCORE, MATE_SCORE, terminal, in_check);
        tree_start[0] = 0;
        gen_legal_moves(BLACK, 1);
        for (int i = 0; i < tree_start[1]; i++)
            if (tree[i].from == sq("b4") && tree[i].to == sq("c3"))
                std::swap(tree[0], tree[i]);
        ASSERT_EQ(tree[0].to, sq("c3"));
        node_count = 0;
        next_poll_nodes = poll_at;
        game_flags.timed_out = 0;
        game_flags.stop_search = 1;  // the next look at the clock ends the search
        uint16_t variation[VARIATION_SIZE];
        int reps = 0;
        alpha_beta_node(BLACK, 1, 3, 0, -MATE_SCORE, MATE_SCORE, variation, reps, 0, 0);
        // Once Kc3 is searched its new best looks at the clock, which resets the count: later
        // cuts fall outside it.
        if (!game_flags.timed_out)
            break;
        cut_inside++;
        EXPECT_EQ(tree[0].flags & (MF_DRAW | MF_KNOWN), 0) << "cut at node " << poll_at;
    }
    game_flags.timed_out = 0;
    game_flags.stop_search = 0;
    EXPECT_GT(cut_inside, 10);
}

}  // namespace
