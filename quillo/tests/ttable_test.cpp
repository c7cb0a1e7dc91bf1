// The transposition tables: their size, exact entries and mate scores relative to the node,
// bounds, and the replacement within a full group.
#include <gtest/gtest.h>

#include "board.h"
#include "display.h"
#include "eval.h"
#include "makemove.h"
#include "movegen.h"
#include "search.h"
#include "ttable.h"

#include "board_setup.h"
#include "engine_setup.h"

using namespace quillo;

namespace {

TEST_F(Engine, TablesHaveSizePlusRehashEntries)
{
    unsigned long saved_size = options.trans_entries;
    long saved_rehash = options.rehash_count;
    options.trans_entries = 9000;
    options.rehash_count = 2;
    alloc_trans_tables();
    EXPECT_EQ(trans_table[WHITE].size(), 9002u);
    EXPECT_EQ(trans_table[BLACK].size(), 9002u);
    options.trans_entries = saved_size;
    options.rehash_count = saved_rehash;
    alloc_trans_tables();
    trans_reset(0);
}

TEST_F(Engine, ExactEntryAndMateScoresRelativeToTheNode)
{
    set_up("4k3/8/8/8/8/8/8/4K3 w");
    trans_store(WHITE, 9995, 4, 3, -100, 10000, packed_move(4, 12));  // mate found at ply 3
    int alpha = -100, score = 0;
    bool exact = false, usable = false;
    uint16_t move = 0;
    ASSERT_TRUE(trans_probe(WHITE, 4, 5, alpha, 100, score, exact, usable, move));
    EXPECT_TRUE(exact);
    EXPECT_EQ(score, 9995 + 3 - 5);
    EXPECT_EQ(move, packed_move(4, 12));
    // The other side's table knows nothing of it.
    EXPECT_FALSE(trans_probe(BLACK, 4, 5, alpha, 100, score, exact, usable, move));
}

TEST_F(Engine, FailHighIsStoredAsALowerBound)
{
    set_up("4k3/8/8/8/8/8/8/4K3 w");
    trans_store(WHITE, 300, 3, 2, 0, 50, packed_move(4, 5));
    int alpha = 0, score = 0;
    bool exact = false, usable = false;
    uint16_t move = 0;
    ASSERT_TRUE(trans_probe(WHITE, 3, 2, alpha, 100, score, exact, usable, move));
    EXPECT_FALSE(exact);
    EXPECT_TRUE(usable);
    EXPECT_EQ(alpha, 51);
    // A deeper request finds the entry (its move) but may not use its score.
    alpha = 0;
    ASSERT_TRUE(trans_probe(WHITE, 5, 2, alpha, 100, score, exact, usable, move));
    EXPECT_FALSE(usable);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(move, packed_move(4, 5));
}

TEST_F(Engine, FullGroupReplacesTheOldestAndKeepsDeepEntries)
{
    set_up("4k3/8/8/8/8/8/8/4K3 w");
    const uint32_t home = 17;
    auto at = [&](uint32_t key) {
        index_key = home;
        check_key = key;
    };
    // Fill the group of 7 with depth-1 entries, the first one deep.
    at(1000);
    trans_store(WHITE, 10, 9, 2, -50, 50, 1);
    for (uint32_t k = 1001; k < 1007; k++) {
        at(k);
        trans_store(WHITE, 10, 1, 2, -50, 50, 1);
    }
    // A new position replaces a shallow entry (shallow entries look older), not the deep one.
    at(2000);
    trans_store(WHITE, 20, 1, 2, -50, 50, 2);
    int alpha = -50, score = 0;
    bool exact = false, usable = false;
    uint16_t move = 0;
    at(2000);
    EXPECT_TRUE(trans_probe(WHITE, 1, 2, alpha, 50, score, exact, usable, move));
    at(1000);
    EXPECT_TRUE(trans_probe(WHITE, 9, 2, alpha, 50, score, exact, usable, move));
    int found = 0;
    for (uint32_t k = 1001; k < 1007; k++) {
        at(k);
        found += trans_probe(WHITE, 1, 2, alpha, 50, score, exact, usable, move);
    }
    EXPECT_EQ(found, 5);
    // A shallow store does not overwrite a deeper entry of the same position.
    at(1000);
    trans_store(WHITE, -30, 2, 2, -50, 50, 3);
    ASSERT_TRUE(trans_probe(WHITE, 9, 2, alpha, 50, score, exact, usable, move));
    EXPECT_EQ(score, 10);
    EXPECT_EQ(move, 1);
}

}  // namespace
