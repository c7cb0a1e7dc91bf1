// Unit tests of the table compression: whatever mix of prototypes, templates, meta classes,
// interior fits and deferred single transitions the compressor chooses, looking a state and a
// class up the way a generated scanner does (base, check, default chain, meta class once in a
// template) must give back the row it was handed, a missing transition must land in the jam
// state, and class 0 (the end of the buffer) must reach the end-of-buffer state from every state.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "scan.h"
#include "sym.h"
#include "dfa.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

namespace {

using namespace morl;

struct compressed_tables {
    std::vector<int> base, def, nxt, chk, meta;
    int states = 0;
};

// The tables as the code generator writes them.
compressed_tables written_tables()
{
    compressed_tables t;
    t.states = dfa_count;
    int total = dfa_count + template_count;
    t.base.assign(total + 1, 0);
    t.def.assign(total + 1, 0);
    for (int s = 1; s <= total; ++s) {
        int b = dfa_base[s];
        t.base[s] = b == JAM_MARK ? jam_base : b;
        int d = dfa_def[s];
        if (s <= dfa_count)
            d = d == JAM_MARK ? jam_state : (d < 0 ? dfa_count - d + 1 : d);
        else if (s > jam_state)
            d = jam_state;
        t.def[s] = d;
    }
    t.nxt.assign(packed_end + 1, 0);
    t.chk.assign(packed_end + 1, 0);
    for (int i = 1; i <= packed_end; ++i) {
        t.nxt[i] = (packed_check[i] == 0 || packed_next[i] == 0) ? jam_state : packed_next[i];
        t.chk[i] = packed_check[i];
    }
    t.meta.assign(class_count + 1, 0);
    for (int c = 1; c <= class_count; ++c)
        t.meta[c] = meta_classes > 0 ? std::abs(meta_of_class[c]) : c;
    return t;
}

int lookup(const compressed_tables &t, int state, int c)
{
    int steps = 0;
    while (t.chk[t.base[state] + c] != state) {
        state = t.def[state];
        if (meta_classes > 0 && state >= t.states + 2)
            c = t.meta[c];
        if (++steps > 1000)
            return -1;  // a default chain that never ends
    }
    return t.nxt[t.base[state] + c];
}

// Rows that look like a scanner's: a few targets, one of them common.
std::vector<std::vector<int>> random_rows(int states, int classes, double density, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::vector<std::vector<int>> rows(states + 1, std::vector<int>(classes + 1, 0));
    for (int s = 1; s <= states; ++s) {
        int common = 1 + static_cast<int>(rng() % states);
        double same = coin(rng);
        for (int c = 1; c <= classes; ++c) {
            if (coin(rng) > density)
                continue;
            rows[s][c] = coin(rng) < same ? common : 1 + static_cast<int>(rng() % states);
        }
        if (s > 1 && coin(rng) < 0.3)
            rows[s] = rows[s - 1];  // repeated rows make prototypes pay
    }
    return rows;
}

class CompressionRoundTrip
    : public ::testing::TestWithParam<std::tuple<int, int, double, bool, unsigned>> {};

TEST_P(CompressionRoundTrip, LookupsGiveBackEveryRow)
{
    auto [states, classes, density, meta, seed] = GetParam();
    reset_run_state();
    meta_classes = meta ? 1 : 0;
    class_count = classes;
    dfa_count = states;
    end_of_buffer_state = 3;
    init_compression();

    auto rows = random_rows(states, classes, density, seed);
    rows[end_of_buffer_state].assign(classes + 1, 0);
    for (int s = 1; s <= states; ++s) {
        std::vector<int> row = rows[s];
        int transitions = 0;
        for (int c = 1; c <= classes; ++c)
            transitions += row[c] != 0;
        if (s == end_of_buffer_state) {
            push_single_transition(s, 0, 0, JAM_MARK);
            continue;
        }
        // The most common target, first of the most frequent.
        std::vector<int> count(states + 1, 0);
        int common = 0, frequency = 0;
        for (int c = 1; c <= classes; ++c)
            if (row[c] && ++count[row[c]] > frequency) {
                frequency = count[row[c]];
                common = row[c];
            }
        for (int c = 1; c <= classes; ++c)
            if (row[c] && count[row[c]] == frequency) {
                common = row[c];
                break;
            }
        compress_state(row, s, transitions, common, frequency);
    }
    place_templates();
    place_deferred_singles();
    make_jam_row();
    std::string why;
    ASSERT_TRUE(packed_check_invariants(&why)) << why;

    compressed_tables t = written_tables();
    for (int s = 1; s <= states; ++s) {
        for (int c = 1; c <= classes; ++c) {
            int want = rows[s][c] != 0 ? rows[s][c] : jam_state;
            ASSERT_EQ(lookup(t, s, c), want) << "state " << s << " class " << c;
        }
        ASSERT_EQ(lookup(t, s, 0), s == end_of_buffer_state ? jam_state : end_of_buffer_state)
            << "end of buffer from state " << s;
    }
    // The jam state stays where it is on every class.
    for (int c = 1; c <= classes; ++c)
        ASSERT_EQ(lookup(t, jam_state, c), jam_state);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CompressionRoundTrip,
    ::testing::Values(std::make_tuple(12, 5, 0.9, true, 1u),
                      std::make_tuple(40, 30, 0.05, true, 2u),    // sparse: interior fits
                      std::make_tuple(60, 45, 0.7, true, 3u),     // protos cut at 44 entries
                      std::make_tuple(120, 20, 0.5, false, 4u),   // more than 50 prototypes
                      std::make_tuple(80, 256, 0.02, false, 5u),  // wide and almost empty
                      std::make_tuple(700, 3, 0.4, true, 6u),     // single transitions past 499
                      std::make_tuple(200, 64, 0.95, true, 7u)));  // templates

// A state with exactly one transition waits until every other row is placed.
TEST(SingleTransitions, WaitForTheEnd)
{
    reset_run_state();
    meta_classes = 0;
    class_count = 10;
    dfa_count = 2;
    init_compression();
    std::vector<int> row(11, 0);
    row[4] = 2;
    place_row(row, 10, 1, JAM_MARK, 1);
    EXPECT_EQ(packed_end, 0) << "a single transition must not be placed at once";
    place_deferred_singles();
    EXPECT_GE(packed_end, 1);
    EXPECT_EQ(packed_check[dfa_base[1] + 4], 1);
    EXPECT_EQ(packed_next[dfa_base[1] + 4], 2);
}

// Fast rows: the two marker slots before a row and every transition slot are free when chosen.
TEST(FastRows, NeverOverlap)
{
    reset_run_state();
    class_count = 8;
    init_compression();
    std::mt19937 rng(11);
    std::vector<std::vector<int>> rows;
    std::vector<int> bases;
    for (int s = 0; s < 60; ++s) {
        std::vector<int> row(9, 0);
        int transitions = 0;
        for (int c = 1; c <= 8; ++c)
            if (rng() % 3 == 0) {
                row[c] = 1 + static_cast<int>(rng() % 60);
                ++transitions;
            }
        place_full_row(row, s, transitions);
        rows.push_back(row);
        bases.push_back(dfa_base[s]);
    }
    std::vector<int> owner(packed_end + 2, -1);
    for (int s = 0; s < 60; ++s) {
        std::vector<int> slots = {bases[s] - 1, bases[s]};
        for (int c = 1; c <= 8; ++c)
            if (rows[s][c])
                slots.push_back(bases[s] + c);
        for (int slot : slots) {
            ASSERT_GE(slot, 0);
            ASSERT_EQ(owner[slot], -1) << "slot " << slot << " used twice";
            owner[slot] = s;
        }
        for (int c = 1; c <= 8; ++c)
            if (rows[s][c]) {
                ASSERT_EQ(packed_check[bases[s] + c], c);
                ASSERT_EQ(packed_next[bases[s] + c], rows[s][c]);
            }
    }
}

}  // namespace
