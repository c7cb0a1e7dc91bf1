// The game record's bound: the user's moves fill it up to its last entry and no further, while
// the pondering driver may still play its move there (the record keeps room behind the bound for
// the moves of a search).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board.h"
#include "display.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"

#include "board_setup.h"

using namespace quillo;

namespace {

// The start position with the user on white and `played` half-moves in the record.
void position_after(int played)
{
    set_notation_letters();
    set_message(75, "rejected %s\n");
    start_with_user_on_white(played, played);
}

// The clock reading asks standard input for pending bytes: give it an empty file.
void quiet_stdin()
{
    ASSERT_TRUE(give_stdin_an_empty_file());
}

TEST(GameRecord, LastEntryTakesAMoveAndTheNextIsRefused)
{
    quiet_stdin();
    position_after(GAME_RECORD_LAST - 1);
    uint16_t packed = 0;
    ASSERT_EQ(check_user_move("e4", 0, &packed), 1);
    EXPECT_EQ(half_moves, GAME_RECORD_LAST);
    EXPECT_EQ(game_record[GAME_RECORD_LAST].move, packed_move(12, 28));

    opponent_side = BLACK;
    computer_side = WHITE;
    uint32_t key = index_key;
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_user_move("e5", 0, &packed), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "rejected e5\n");
    EXPECT_EQ(half_moves, GAME_RECORD_LAST);
    EXPECT_EQ(index_key, key);
    EXPECT_EQ(square_piece[52], PAWN);
    EXPECT_TRUE(check_invariants());
}

TEST(GameRecord, PonderingMayStillPlayAtTheBound)
{
    position_after(GAME_RECORD_LAST);
    EXPECT_EQ(check_user_move("Nf3", 1, nullptr), 1);
    EXPECT_EQ(half_moves, GAME_RECORD_LAST + 1);
    EXPECT_EQ(check_user_move("", 2, nullptr), 0);
    EXPECT_EQ(half_moves, GAME_RECORD_LAST);
    EXPECT_EQ(square_piece[6], KNIGHT);
    EXPECT_TRUE(check_invariants());
}

}  // namespace
