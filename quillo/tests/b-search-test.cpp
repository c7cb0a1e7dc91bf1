// The end of a computer move: which draw reason the search records, when the game is over, and
// that a move is made only when there is one. Each case sets up a small position and lets
// choose_computer_move play for the side to move at a fixed depth.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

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
#include <unistd.h>

#include "a-position.h"
#include "d-engine.h"

using namespace quillo;

namespace {

// A board placement with `side` to move; nobody may castle.
int set_up(const std::string& placement, int side)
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
};

TEST_F(ComputerMove, StalemateIsADrawAndNoMoveIsMade)
{
    set_up("7k/5Q2/8/8/8/8/8/1K6", BLACK);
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
    set_up("R6k/6pp/8/8/8/8/8/6K1", BLACK);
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
    set_up("r3k3/8/8/8/8/8/6PP/7K", BLACK);
    computer_moves();
    EXPECT_EQ(search_score, 9998);
    EXPECT_TRUE(game_flags.game_over);
    EXPECT_EQ(half_moves, 1);
    EXPECT_EQ(game_record[1].move, packed_move(56, 0));
    EXPECT_EQ(draw_reason, 0);
}

TEST_F(ComputerMove, OnlyLegalMoveIsPlayedWithoutSearching)
{
    set_up("7k/5K2/8/8/8/8/8/6R1", BLACK);
    computer_moves();
    EXPECT_EQ(node_count, 0);
    EXPECT_EQ(half_moves, 1);
    EXPECT_EQ(game_record[1].move, packed_move(63, 55));
    EXPECT_FALSE(game_flags.game_over);
    EXPECT_EQ(side_to_move, WHITE);
}

TEST_F(ComputerMove, BishopAgainstKnightIsDrawnByMaterial)
{
    set_up("7k/8/5n2/8/8/8/8/1KB5", BLACK);
    computer_moves();
    EXPECT_EQ(half_moves, 1);
    EXPECT_EQ(draw_reason, 224);
    EXPECT_TRUE(game_flags.game_over);
    EXPECT_TRUE(root_move_flags & MF_DRAW);
}

TEST_F(ComputerMove, TakingTheLastPieceLeavesBareKings)
{
    game_flags.material_draw = 0;
    set_up("8/8/4k3/3N4/8/8/8/1K6", BLACK);
    computer_moves();
    EXPECT_EQ(game_record[1].move, packed_move(44, 35));
    EXPECT_EQ(draw_reason, 88);
    EXPECT_TRUE(game_flags.game_over);
}

TEST_F(ComputerMove, WithoutMaterialDrawAMinorPieceEndingGoesOn)
{
    game_flags.material_draw = 0;
    set_up("7k/8/5n2/8/8/8/8/1KB5", BLACK);
    computer_moves();
    EXPECT_EQ(draw_reason, 0);
    EXPECT_FALSE(game_flags.game_over);
}

TEST_F(ComputerMove, FourHundredthHalfMoveEndsTheGameDrawn)
{
    set_up("r3k3/ppp5/8/8/8/8/PPP5/R3K3", BLACK);
    half_moves = 399;
    irreversible_index = 399;
    computer_moves();
    EXPECT_EQ(half_moves, 400);
    EXPECT_EQ(draw_reason, 80);
    EXPECT_TRUE(game_flags.game_over);
}

TEST_F(ComputerMove, EarlierHalfMoveKeepsTheGameGoing)
{
    set_up("r3k3/ppp5/8/8/8/8/PPP5/R3K3", BLACK);
    half_moves = 397;
    irreversible_index = 397;
    computer_moves();
    EXPECT_EQ(draw_reason, 0);
    EXPECT_FALSE(game_flags.game_over);
}

TEST_F(ComputerMove, RepetitionBelowTheRootScoresTheNegatedContempt)
{
    set_up("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", WHITE);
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
    set_up("rq2k2r/8/8/8/8/8/8/RQ2K2R", WHITE);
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

}  // namespace
