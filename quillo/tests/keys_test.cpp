// The position keys pinned to their construction from seed 1 (the opening book and the position
// file store them, so they must never change), the random generator they come from, and the
// slot a key takes in a table of any size.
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

// The whole table of seed 1, as one fingerprint (FNV-1a over every pair, index key first, in
// colour, kind, square order), taken from the construction that compared each new word with
// every earlier one: a faster seen test must draw the same words in the same order. Seed 2 pins
// a second walk through the generator, so that one lucky table cannot pass for the rule.
uint64_t key_table_fingerprint()
{
    uint64_t h = 0xcbf29ce484222325u;
    for (int c = 0; c < 2; c++)
        for (int k = 1; k <= 6; k++)
            for (int s = 0; s < 64; s++)
                for (uint32_t w : {zobrist_keys[c][k][s].index_key, zobrist_keys[c][k][s].check_key})
                    for (int b = 0; b < 4; b++) {
                        h ^= (w >> (8 * b)) & 0xff;
                        h *= 0x100000001b3u;
                    }
    return h;
}

TEST(Keys, WholeTableMatchesItsFingerprint)
{
    setup_once();
    init_zobrist_keys(2);
    const uint64_t seed_two = key_table_fingerprint();
    init_zobrist_keys(1);
    EXPECT_EQ(key_table_fingerprint(), 0xfa51fc11680cf86bu) << std::hex << key_table_fingerprint();
    EXPECT_EQ(seed_two, 0xa0ee7e9208de31e9u) << std::hex << seed_two;
}

// The tables' slot of a key is the key modulo the table's size, for sizes from one entry to past
// 32 bits (where every key is its own slot), and for the keys at the ends of the range.
TEST(Keys, SlotIsTheKeyModuloTheTableSize)
{
    const uint64_t sizes[] = {1, 2, 3, 7, 1000, 65536, 1'000'003, 0x7fff'ffff, 0xffff'fffe, 0xffff'ffff,
                              0x1'0000'0000, 0x1'0000'0001, 0x3'0000'0007, UINT64_MAX};
    const uint32_t keys[] = {0, 1, 2, 999, 65535, 65536, 0x7fff'ffff, 0x8000'0000, 0xdead'beef, 0xffff'fffe,
                             0xffff'ffff};
    for (uint64_t size : sizes) {
        fast_modulus m;
        m.set(size);
        EXPECT_EQ(m.divisor, size);
        for (uint32_t key : keys)
            EXPECT_EQ(m.of(key), key % size) << "key " << key << " size " << size;
        lcg_seed(static_cast<uint32_t>(size));
        for (int i = 0; i < 1000; i++) {
            const uint32_t key = lcg_next() << 16 | lcg_next();
            ASSERT_EQ(m.of(key), key % size) << "key " << key << " size " << size;
        }
    }
    fast_modulus unsized;
    unsized.set(0);
    EXPECT_EQ(unsized.of(12345), 0u);  // no table: every key at slot 0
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
