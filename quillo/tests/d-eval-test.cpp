// Square tables and slider scans of the evaluation on small positions: which squares a slider's
// mobility counts, and which enemy men make a square near them better for a knight.
#include <gtest/gtest.h>

#include <string>

#include "board.h"
#include "display.h"
#include "eval.h"
#include "makemove.h"
#include "movegen.h"
#include "pieces.h"
#include "startup.h"

#include "a-position.h"
#include "d-engine.h"

using namespace quillo;

namespace {

class Evaluation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ready_engine();
    }
    void SetUp() override
    {
        computer_side = BLACK;
        opponent_side = WHITE;
    }
};

TEST_F(Evaluation, SliderMobilityCountsTheEmptySquaresItsRaysVisit)
{
    // Bishop a1 with the long diagonal as its only ray. A piece on it is looked through, so the
    // empty squares behind it count too; a pawn or a king ends the ray.
    struct mobility_case { const char* position; int mobility; };
    for (mobility_case c : {mobility_case{"7k/8/8/8/8/8/8/B6K", 6},      // b2 .. g7 (h8 the king)
                            mobility_case{"7k/8/8/8/8/2N5/8/B6K", 5},    // b2, then d4 .. g7
                            mobility_case{"7k/8/8/8/8/2n5/8/B6K", 5},    // an enemy piece alike
                            mobility_case{"7k/8/8/4n3/8/2N5/8/B6K", 2},  // b2, d4: stops at e5
                            mobility_case{"7k/8/8/8/8/2P5/8/B6K", 1}}) { // b2: the pawn ends it
        set_up(c.position);
        prepare_position_scan();
        int mobility = -1;
        scan_slider_lines(sq("a1"), mobility);
        EXPECT_EQ(mobility, c.mobility) << c.position;
    }
}

TEST_F(Evaluation, KnightSquaresGainForEveryEnemyManNearThem)
{
    // One knight each and pawns: the stage is 10, so each enemy man within king distance 2 of
    // a square adds (10 + 2) / 3 = 4 to a white knight there. A black pawn on c6 stands within
    // distance 2 of c4 and cannot attack it (it is on c4's own file).
    set_up("4k3/8/8/8/8/8/n7/4K1N1");
    prepare_position_scan();
    ASSERT_EQ(game_stage, 10);
    ASSERT_EQ(knight_near_piece, 4);
    int without = knight_square_value[WHITE][sq("c4")];
    set_up("4k3/8/2p5/8/8/8/n7/4K1N1");
    prepare_position_scan();
    EXPECT_EQ(knight_square_value[WHITE][sq("c4")], without + knight_near_piece) << "a pawn counts";

    // The enemy king counts as well: d6 is within distance 2 of the king on e8, e4 is not.
    set_up("4k3/8/8/8/8/8/n7/4K1N1");
    prepare_position_scan();
    int near_king = knight_square_value[WHITE][sq("d6")] - knight_table[sq("d6")];
    int far_from_king = knight_square_value[WHITE][sq("e4")] - knight_table[sq("e4")];
    int near_terms = (10 - king_distance[sq("d6")][sq("e1")]) + (10 - king_distance[sq("d6")][sq("e8")]);
    int far_terms = (10 - king_distance[sq("e4")][sq("e1")]) + (10 - king_distance[sq("e4")][sq("e8")]);
    // Both squares are outposts (no black pawn at all) and no other black man is near them.
    EXPECT_EQ(near_king, near_terms + outpost + knight_near_piece);
    EXPECT_EQ(far_from_king, far_terms + outpost);
}

}  // namespace
