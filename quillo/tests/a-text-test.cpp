// The typed message formatter, move spelling and the time-control parser: routines with crisp
// contracts, checked against tables of cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "board.h"
#include "clock.h"
#include "display.h"
#include "lang.h"
#include "movegen.h"
#include "makemove.h"
#include "notation.h"
#include "startup.h"
#include "a-position.h"

using namespace quillo;

namespace {

void english_letters()
{
    set_notation_letters();
    set_message(61, "");
    set_message(169, "level");
    set_message(217, "clock");
}

TEST(Formatter, ConversionsTakeOnlyTheArgumentsPassed)
{
    EXPECT_EQ(format_text("plain text", {}), "plain text");
    EXPECT_EQ(format_text("%d%%", {7}), "7%");
    EXPECT_EQ(format_text("[%5s]", {"abc"}), "[  abc]");
    EXPECT_EQ(format_text("[%-4d]", {7}), "[7   ]");
    EXPECT_EQ(format_text("%ld of %ld", {3L, 40L}), "3 of 40");
    EXPECT_EQ(format_text("%c%c", {'x', 'y'}), "xy");
    EXPECT_EQ(format_text("%#08lx", {255L}), "0x0000ff");
    // A conversion without an argument, or of the wrong kind, expands to nothing.
    EXPECT_EQ(format_text("a%sb%dc", {}), "abc");
    EXPECT_EQ(format_text("%d|%d", {"text", 5}), "|5");
    EXPECT_EQ(format_text("%s", {12}), "12");
    // Conversions that would read memory never passed are not conversions at all.
    EXPECT_EQ(format_text("%n%p%f", {1, 2, 3}), "%n%p%f");
    EXPECT_EQ(format_text("%*d", {4, 5}), "%*d");
    EXPECT_EQ(format_text("100%", {}), "100%");
    // Widths are bounded: a huge width cannot exhaust memory.
    EXPECT_LE(format_text("%999999999d", {1}).size(), 1000u);
}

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

// Runs parse_time_control with `answers` as the lines typed at its prompts.
void parse_level(const char* line, const char* answers = "")
{
    char path[] = "/tmp/quillo-level-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, answers, std::strlen(answers)), static_cast<ssize_t>(std::strlen(answers)));
    close(fd);
    ASSERT_NE(std::freopen(path, "r", stdin), nullptr);
    unlink(path);
    per_move_time = 0;
    parse_time_control(line);
}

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
