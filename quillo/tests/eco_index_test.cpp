// The classification index made at build time: every entry of the PGN text replays with the
// engine's keys and is found by the program's bisection, at a record that points at an entry of
// that position. And the bisection itself over small hand-made indexes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "book.h"
#include "datafile.h"
#include "eco.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"

using namespace quillo;

namespace {

// The tests run in the build tree, where ../misc holds the language file and the data files.
const char* const PGN_PATH = "../misc/eco.pgn";
const char* const INDEX_PATH = "../misc/quillo.eco";

void init_engine()
{
    static bool done = false;
    if (done)
        return;
    load_language_file(nullptr);
    init_square_distances();
    build_move_tables();
    init_zobrist_keys(1);
    done = true;
}

data_file index_of(const std::vector<eco_record>& records)
{
    data_file f(std::tmpfile());
    for (const eco_record& r : records) {
        uint8_t b[ECO_RECORD_BYTES];
        encode_eco_record(r, b);
        std::fwrite(b, 1, sizeof b, f.get());
    }
    std::fflush(f.get());
    return f;
}

// Reads record n of the index.
eco_record record_at(std::FILE* index, long n)
{
    uint8_t b[ECO_RECORD_BYTES] = {};
    std::fseek(index, n * ECO_RECORD_BYTES, SEEK_SET);
    EXPECT_EQ(std::fread(b, 1, sizeof b, index), sizeof b);
    return decode_eco_record(b);
}

TEST(EcoIndex, EveryEntryOfThePgnTextIsFound)
{
    init_engine();
    data_file pgn(std::fopen(PGN_PATH, "rb"));
    data_file index(std::fopen(INDEX_PATH, "rb"));
    ASSERT_TRUE(pgn && index);
    std::fseek(index.get(), 0, SEEK_END);
    long count = std::ftell(index.get()) / ECO_RECORD_BYTES;
    std::vector<pgn_entry> entries = read_pgn_entries(pgn.get());
    ASSERT_GT(entries.size(), 3000u);

    std::map<uint32_t, int> entry_at;  // offset -> entry number
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    for (std::size_t i = 0; i < entries.size(); i++) {
        int side;
        ASSERT_TRUE(replay_pgn_entry(entries[i], side)) << entries[i].text;
        keys.emplace_back(check_key, side_key_field(index_key, side));
        entry_at[entries[i].offset] = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < entries.size(); i++) {
        auto [check, field] = keys[i];
        long hit = find_eco_record(index.get(), count, check, field);
        if (hit >= 0) {
            // The record points at the start of an entry of the same position.
            eco_record r = record_at(index.get(), hit);
            ASSERT_TRUE(entry_at.count(r.offset)) << "offset " << r.offset;
            EXPECT_EQ(keys[entry_at[r.offset]], keys[i]) << entries[i].text;
            continue;
        }
        // The bisection cannot hold two positions that differ only in the side to move: such an
        // entry is left out, and the index holds the other one.
        bool other_side_found = false;
        for (auto [c, f] : keys)
            if (c == check && f != field && find_eco_record(index.get(), count, c, f) >= 0)
                other_side_found = true;
        EXPECT_TRUE(other_side_found) << "not found: " << entries[i].text;
    }
}

struct bisect_case {
    const char* name;
    std::vector<eco_record> records;
    uint32_t check_key, key_field;
    long expected;
};

class Bisection : public ::testing::TestWithParam<bisect_case> {};

TEST_P(Bisection, FindsTheShownRecordOfThePosition)
{
    const bisect_case& c = GetParam();
    data_file f = index_of(c.records);
    EXPECT_EQ(find_eco_record(f.get(), static_cast<long>(c.records.size()), c.check_key, c.key_field), c.expected);
}

const eco_record SENTINEL{0, 0, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, Bisection,
    ::testing::Values(
        bisect_case{"first_after_sentinel", {SENTINEL, {10, 4, 0}, {20, 4, 0}, {30, 4, 0}}, 10, 4, 1},
        bisect_case{"last", {SENTINEL, {10, 4, 0}, {20, 4, 0}, {30, 4, 0}}, 30, 4, 3},
        bisect_case{"absent_between", {SENTINEL, {10, 4, 0}, {20, 4, 0}, {30, 4, 0}}, 25, 4, -1},
        bisect_case{"other_side_to_move", {SENTINEL, {10, 4, 0}, {20, 4, 0}, {30, 4, 0}}, 20, 5, -1},
        // Marked records of the same position steer the bisection back to the shown one.
        bisect_case{"marked_after_shown",
                    {SENTINEL, {10, 4, 0}, {20, 4, 0}, {20, 4, 0, 1}, {20, 4, 0, 1}, {20, 4, 0, 1}, {30, 4, 0}},
                    20, 4, 2},
        bisect_case{"empty_index", {}, 10, 4, -1},
        bisect_case{"record_zero_is_never_read", {{10, 4, 0}, {20, 4, 0}}, 10, 4, -1}),
    [](const ::testing::TestParamInfo<bisect_case>& info) { return std::string(info.param.name); });

}  // namespace
