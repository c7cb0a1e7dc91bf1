// Move spelling in the five forms, stored coordinates back to packed moves, and the user's move
// checked in its pondering modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board.h"
#include "clock.h"
#include "display.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"

#include "board_setup.h"
#include "clock_setup.h"

using namespace quillo;

namespace {

struct spelling_case {
    const char* name;
    int from, to, flags;
    const char* expected[5];  // A..E
};

class Spelling : public ::testing::TestWithParam<spelling_case> {};

TEST_P(Spelling, FiveFormsFromTheLetters)
{
    english_letters();
    init_square_distances();
    build_move_tables();
    const spelling_case& c = GetParam();
    setup_start_position();
    // A few extra pieces for the pawn capture and promotion cases.
    square_piece[28] = PAWN;  // e4
    square_colour[28] = WHITE;
    square_piece[49] = PAWN;  // b7
    square_colour[49] = WHITE;
    spell_move(c.from, c.to, c.flags);
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(spelled_move[i], c.expected[i]) << "form " << char('A' + i);
}

const spelling_case spelling_cases[] = {
    {"knight", 6, 21, 0, {"g1f3", "Nf3", "N1f3", "Ngf3", "Ng1f3"}},
    {"pawn_push", 12, 28, 0, {"e2e4", "e4", "e4", "", ""}},
    {"pawn_capture", 28, 35, MF_CAPTURE, {"e4d5", "ed", "ed5", "", ""}},
    {"king_side_castling", 4, 6, MF_CASTLE, {"o-o", "e1g1", "O-O", "Keg1", "Ke1g1"}},
    {"queen_side_castling", 4, 2, MF_CASTLE, {"o-o-o", "e1c1", "O-O-O", "Kec1", "Ke1c1"}},
    {"promotion_capture", 49, 56, MF_PROMOTE | MF_CAPTURE | KNIGHT, {"b7a8n", "ban", "ba8n", "", ""}},
    {"no_move", 10, 10, 0, {"", "", "", "", ""}},
};

INSTANTIATE_TEST_SUITE_P(Moves, Spelling, ::testing::ValuesIn(spelling_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Spelling, PlainBuildAddsTheBareCoordinatesForAPromotion)
{
    english_letters();
    setup_start_position();
    square_piece[49] = PAWN;
    square_colour[49] = WHITE;
    variant = VARIANT_PLAIN;
    spell_move(49, 57, MF_PROMOTE | QUEEN);
    variant = VARIANT_POST;
    EXPECT_STREQ(spelled_move[SPELL_A], "b7b8q");
    EXPECT_STREQ(spelled_move[SPELL_D], "b7b8");
}

TEST(Coordinates, StoredSpellingsBackToPackedMoves)
{
    EXPECT_EQ(coord_to_move("e2e4", WHITE), packed_move(12, 28));
    EXPECT_EQ(coord_to_move("o-o", BLACK), packed_move(60, 62));
    EXPECT_EQ(coord_to_move("o-o-o", BLACK), packed_move(60, 58));
    EXPECT_EQ(coord_to_move("o-o-o", WHITE), packed_move(4, 2));
    // Text that names no squares does not turn into squares off the board.
    EXPECT_EQ(coord_to_move("z9z9", WHITE), 0);
    EXPECT_EQ(coord_to_move("e2", WHITE), 0);
}

// The start position with the user on white, ready for check_user_move.
void new_position()
{
    english_letters();
    start_with_user_on_white(0, 1);
}

TEST(UserMove, PonderModeMakesTheMoveAndModeTwoTakesItBack)
{
    new_position();
    uint32_t key = index_key;
    EXPECT_EQ(check_user_move("Nf3", 1, nullptr), 1);
    EXPECT_EQ(square_piece[21], KNIGHT);
    EXPECT_EQ(half_moves, 1);
    EXPECT_EQ(check_user_move("", 2, nullptr), 0);
    EXPECT_EQ(square_piece[6], KNIGHT);
    EXPECT_EQ(square_piece[21], NO_PIECE);
    EXPECT_EQ(half_moves, 0);
    EXPECT_EQ(index_key, key);
    EXPECT_TRUE(check_invariants());
}

TEST(UserMove, AcceptedMoveKeepsTheClockAndRecord)
{
    new_position();
    parse_level("level 40 5 2");  // two seconds increment
    uint16_t packed = 0;
    ASSERT_EQ(check_user_move("e4", 0, &packed), 1);
    EXPECT_EQ(packed, packed_move(12, 28));
    EXPECT_EQ(moves_to_go[WHITE], 39);
    EXPECT_EQ(moves_to_go[BLACK], 40);
    EXPECT_GT(side_clock[WHITE], 30000);  // the increment outweighs the moment the move took
    EXPECT_LE(side_clock[WHITE], 30200);
    EXPECT_EQ(irreversible_index, 1);
    EXPECT_EQ(game_record[1].move, packed_move(12, 28));
    EXPECT_EQ(game_record[1].depth, 0);
    EXPECT_STREQ(spelled_move[SPELL_A], "e2e4");
    // A quiet knight move is reversible and counted for repetitions; a rejected word changes nothing.
    opponent_side = BLACK;
    computer_side = WHITE;
    ASSERT_EQ(check_user_move("Nf6", 0, &packed), 1);
    EXPECT_EQ(irreversible_index, 1);
    int counted = 0;
    for (int v : repeat_counts[BLACK])
        counted += v;
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(check_user_move("Nf6", 0, &packed), 0);
    EXPECT_EQ(half_moves, 2);
    // Taking back gives the mover its move of the period back and hands the sides over.
    retract_move();
    EXPECT_EQ(moves_to_go[BLACK], 40);
    EXPECT_EQ(opponent_side, WHITE);
    EXPECT_EQ(half_moves, 1);
}

}  // namespace
