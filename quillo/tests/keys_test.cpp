// The position keys pinned to their construction from seed 1 (the opening book and the position
// file store them, so they must never change) and the random generator they come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board.h"
#include "display.h"
#include "makemove.h"
#include "movegen.h"

#include "board_setup.h"

using namespace quillo;

namespace {

// Values worked out by hand from the generator and the word rule, not by this program.
TEST(Keys, StartPositionKeysFollowFromSeedOne)
{
    setup_once();
    EXPECT_EQ(zobrist_keys[WHITE][PAWN][0].index_key, 0xc46b967eu);
    EXPECT_EQ(zobrist_keys[WHITE][PAWN][0].check_key, 0x95fbf94bu);
    EXPECT_EQ(zobrist_keys[BLACK][KING][63].index_key, 0xecadfb12u);
    load_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(index_key, 0xf9cb36bau);
    EXPECT_EQ(check_key, 0x8cfb676fu);
}

TEST(Keys, SeedOneGivesTheSameWordsEveryTime)
{
    setup_once();
    init_zobrist_keys(7);
    zobrist_pair other = zobrist_keys[0][1][8];
    init_zobrist_keys(1);
    zobrist_pair first[2][7][64];
    std::memcpy(first, zobrist_keys, sizeof first);
    init_zobrist_keys(1);
    EXPECT_EQ(std::memcmp(first, zobrist_keys, sizeof first), 0);
    EXPECT_NE(other.index_key, zobrist_keys[0][1][8].index_key);
    // Every 16-bit half has at least eight bits set and no half repeats.
    std::vector<uint32_t> halves;
    for (int c = 0; c < 2; c++)
        for (int k = 1; k <= 6; k++)
            for (int s = 0; s < 64; s++)
                for (uint32_t w : {zobrist_keys[c][k][s].index_key, zobrist_keys[c][k][s].check_key}) {
                    halves.push_back(w & 0xffff);
                    halves.push_back(w >> 16);
                }
    for (uint32_t h : halves)
        EXPECT_GE(__builtin_popcount(h), 8);
    std::sort(halves.begin(), halves.end());
    EXPECT_EQ(std::adjacent_find(halves.begin(), halves.end()), halves.end());
}

TEST(Random, GeneratorFollowsTheLinearCongruence)
{
    lcg_seed(1);
    uint32_t state = 1;
    for (int i = 0; i < 5; i++) {
        state = state * 1103515245u + 12345u;
        EXPECT_EQ(lcg_next(), state >> 16);
    }
}

}  // namespace
