// The time-control parser, the clock commands and the rebalancing of the computer's moves to go,
// checked against tables of cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "board.h"
#include "clock.h"
#include "display.h"
#include "lang.h"
#include "startup.h"

#include "board_setup.h"
#include "clock_setup.h"

using namespace quillo;

namespace {

struct level_case {
    const char* line;
    int moves_to_go;
    int64_t clock;
    int in_force;
    int game_in_clock;
    int64_t per_move;
    int increment;
};

class Level : public ::testing::TestWithParam<level_case> {};

TEST_P(Level, SetsPeriodsAndClocks)
{
    english_letters();
    const level_case& c = GetParam();
    parse_level(c.line);
    EXPECT_EQ(moves_to_go[WHITE], c.moves_to_go);
    EXPECT_EQ(moves_to_go[BLACK], c.moves_to_go);
    EXPECT_EQ(side_clock[WHITE], c.clock);
    EXPECT_EQ(side_clock[BLACK], c.clock);
    EXPECT_EQ(time_control_in_force, c.in_force);
    EXPECT_EQ(game_flags.game_in_clock, c.game_in_clock);
    EXPECT_EQ(per_move_time, c.per_move);
    EXPECT_EQ(current_period.increment, c.increment);
}

const level_case level_cases[] = {
    {"level 40 5", 40, 30000, 1, 0, 0, 0},
    {"level 5", 55, 30000, 1, 1, 0, 0},
    {"level 2:30 5", 55, 15000, 1, 1, 0, 500},     // (30 + 120 + 200) / 60 = 5 -> 55 moves
    {"level 60", 98, 360000, 1, 1, 0, 0},          // long games use the last table entry
    {"clock 30 2:30", 30, 15000, 1, 0, 0, 0},
    {"level 1 0:10", 1, 1000, 0, 0, 1000, 0},      // one move a period is a time per move
    {"level abc", 0, 0, 0, 0, 0, 0},               // no numbers: no time control
    // Fields beyond their range read as the largest one, and the game's length is capped
    // before it can overflow: the longest game in the table, clocks of that many minutes.
    {"level 40000000", 98, 9999999 * 6000LL, 1, 1, 0, 0},
    {"level 40000000 5", 9999999, 30000, 1, 0, 0, 0},
    {"level 0:5 99999999999", 98, 500, 1, 1, 0, 999999900},
    {"level 1 99999999999:99999999999", 1, 9999999 * 6100LL, 0, 0, 9999999 * 6100LL, 0},
};

INSTANTIATE_TEST_SUITE_P(Lines, Level, ::testing::ValuesIn(level_cases));

TEST(Level, PlusAsksForTheNextPeriodAndDropsTheRestOfTheLine)
{
    english_letters();
    parse_level("level 40 5 + 1 0:10 ignored", "20 10\n");
    ASSERT_EQ(period_count, 2);
    EXPECT_EQ(period_table[0].moves, 40);
    EXPECT_EQ(period_table[1].moves, 20);
    EXPECT_EQ(period_table[1].minutes, 10);
    EXPECT_EQ(side_clock[WHITE], 30000);
    // After the first period's moves the next period adds its time to both clocks.
    start_time_period();
    EXPECT_EQ(moves_to_go[BLACK], 20);
    EXPECT_EQ(side_clock[WHITE], 30000 + 60000);
    EXPECT_EQ(side_clock[BLACK], 30000 + 60000);
    // With every period used the last one repeats.
    start_time_period();
    EXPECT_EQ(moves_to_go[WHITE], 20);
}

TEST(Level, AtMostThreePeriodsFromPrompts)
{
    english_letters();
    parse_level("level 10 1 +", "10 1 +\n10 1 +\n10 1 +\n");
    EXPECT_EQ(period_count, 3);
}

TEST(Level, SpecificationIsCutAtSixtyThreeCharacters)
{
    english_letters();
    std::string line = "level 40 5" + std::string(200, ' ') + "+";
    parse_level(line.c_str());
    EXPECT_EQ(period_count, 1);
}

TEST(ClockCommands, OwnClockAdjustsTheMoveTimeRing)
{
    english_letters();
    parse_level("level 40 5");
    computer_side = BLACK;
    opponent_side = WHITE;
    ring_index[COMPUTER_RING] = 2;
    move_time_ring[COMPUTER_RING][2] = 100;
    set_own_clock("mytime 4:00 12");
    EXPECT_EQ(side_clock[BLACK], 24000);
    EXPECT_EQ(moves_to_go[BLACK], 12);
    EXPECT_EQ(move_time_ring[COMPUTER_RING][2], 100 + 30000 - 24000);
    set_own_clock("mytime 500");
    EXPECT_EQ(side_clock[BLACK], 500);
    EXPECT_EQ(moves_to_go[BLACK], 12);  // a missing count leaves it
}

TEST(ClockCommands, OpponentClockMovesTheTurnStart)
{
    english_letters();
    parse_level("level 40 5");
    computer_side = BLACK;
    opponent_side = WHITE;
    set_opponent_clock("yourtime 3:00 7");
    poll_clock_and_input(0);
    // The user's clock less the time of this turn now reads about 3:00.
    EXPECT_NEAR(static_cast<double>(side_clock[WHITE] - elapsed_time), 18000.0, 50.0);
    EXPECT_EQ(moves_to_go[WHITE], 7);
    // Above the clock's reading: the time of a turn is never negative, so the clock itself moves.
    set_opponent_clock("yourtime 10:00");
    poll_clock_and_input(0);
    EXPECT_NEAR(static_cast<double>(side_clock[WHITE] - elapsed_time), 60000.0, 50.0);
    EXPECT_EQ(moves_to_go[WHITE], 7);  // a missing count leaves it
}

struct rebalance_case {
    const char* name;
    int64_t computer_clock, user_clock;      // centiseconds
    int64_t computer_move, user_move;        // each of the four ring entries
    int moves_before, moves_after;
};

class Rebalance : public ::testing::TestWithParam<rebalance_case> {};

TEST_P(Rebalance, AdjustsTheComputersMovesToGo)
{
    const rebalance_case& c = GetParam();
    computer_side = BLACK;
    opponent_side = WHITE;
    side_clock[BLACK] = c.computer_clock;
    side_clock[WHITE] = c.user_clock;
    for (int i = 0; i < 4; i++) {
        move_time_ring[COMPUTER_RING][i] = c.computer_move;
        move_time_ring[USER_RING][i] = c.user_move;
    }
    moves_to_go[BLACK] = c.moves_before;
    moves_to_go[WHITE] = 99;
    rebalance_time_budget();
    EXPECT_EQ(moves_to_go[BLACK], c.moves_before == 0 ? 15 : c.moves_after);
    EXPECT_EQ(moves_to_go[WHITE], 99);
}

const rebalance_case rebalance_cases[] = {
    {"even", 10000, 10000, 500, 500, 20, 20},
    {"computer_short_of_time", 5000, 20000, 500, 500, 20, 23},
    {"computer_ahead_and_quicker", 30000, 10000, 100, 1000, 20, 19},
    {"computer_slower_per_move", 10000, 10000, 1000, 100, 20, 22},
    {"never_below_fifteen", 10000, 10000, 500, 500, 10, 15},
};

INSTANTIATE_TEST_SUITE_P(Clocks, Rebalance, ::testing::ValuesIn(rebalance_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
