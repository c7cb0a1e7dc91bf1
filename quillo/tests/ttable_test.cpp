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

// What a probe must find, read straight from the table: the first entry of the group that holds
// the check key and is not empty.
const trans_entry* stored_entry(int side)
{
    const unsigned long home = index_key % trans_size;
    for (int i = 0; i < trans_rehash; i++) {
        const trans_entry& e = trans_table[side][home + i];
        if (e.check_key == check_key && (e.depth != 0 || e.flags != 0))
            return &e;
    }
    return nullptr;
}

// Many positions crowd a few groups (neighbouring home slots, so groups overlap) with check keys
// that share their low byte; every probe must agree with a look at the table itself, through
// replacements, refused stores, a new game and a smaller rehash count.
TEST_F(Engine, ProbeFindsWhatTheTableHolds)
{
    set_up("4k3/8/8/8/8/8/8/4K3 w");
    const long saved_rehash = options.rehash_count;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (long rehash : {-1L, 2L}) {
        options.rehash_count = rehash;
        alloc_trans_tables();
        trans_reset(0);
        int found = 0, probes = 0;
        for (int step = 0; step < 20000; step++) {
            if (step == 10000)
                trans_reset(0);
            const int side = static_cast<int>(next() & 1);
            index_key = trans_size - 4 + next() % 8;  // the last groups too
            // Low bytes 0 (an empty entry's) and 0x5a only; the upper bytes tell positions apart.
            check_key = ((next() % 6) << 8) | ((next() & 1) ? 0x5au : 0u);
            if (next() % 3 == 0) {
                trans_store(side, static_cast<int>(next() % 200) - 100, static_cast<int>(next() % 6), 2, -50,
                            50, static_cast<uint16_t>(step));
                continue;
            }
            const trans_entry* expected = stored_entry(side);
            int alpha = -50, score = 0;
            bool exact = false, usable = false;
            uint16_t move = 0;
            const bool hit = trans_probe(side, 3, 2, alpha, 50, score, exact, usable, move);
            probes++;
            ASSERT_EQ(hit, expected != nullptr) << "step " << step << " rehash " << trans_rehash;
            if (hit) {
                found++;
                EXPECT_EQ(move, expected->move) << "step " << step;
            }
        }
        // Both outcomes occurred often enough to mean something.
        EXPECT_GT(found, probes / 10);
        EXPECT_LT(found, probes - probes / 10);
    }
    options.rehash_count = saved_rehash;
    alloc_trans_tables();
    trans_reset(0);
}

}  // namespace
