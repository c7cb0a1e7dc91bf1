// The single-pawn ending: one position for each rule of the win/draw verdict that the rule
// decides (each verdict is also the true result of that position, and a different one would
// follow were the rule skipped), and the normalization that lets one rule table serve both
// colours and both wings: mirrored positions must score alike.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "board.h"
#include "display.h"
#include "endgame.h"
#include "eval.h"
#include "makemove.h"
#include "movegen.h"
#include "startup.h"

#include "d-engine.h"

using namespace quillo;

namespace {

struct rule_case {
    int rule;
    int P, R, Kf, Kr, kf, kr;  // pawn, strong king, bare king; 1-based, pawn on files 1-4
    int verdict;               // with the pawn's side to move: 1 win, 0 draw
};

class VerdictRule : public ::testing::TestWithParam<rule_case> {};

TEST_P(VerdictRule, DecidesItsPosition)
{
    const rule_case& c = GetParam();
    EXPECT_EQ(single_pawn_verdict(c.P, c.R, c.Kf, c.Kr, c.kf, c.kr), c.verdict)
        << "rule " << c.rule << ": pawn " << char('a' + c.P - 1) << c.R << ", king "
        << char('a' + c.Kf - 1) << c.Kr << ", bare king " << char('a' + c.kf - 1) << c.kr;
}

// Rule 4 is left out: no position that it decides comes out differently without it.
INSTANTIATE_TEST_SUITE_P(
    EachRule, VerdictRule,
    ::testing::Values(rule_case{1, 1, 7, 1, 6, 1, 8, 0},   // a7, Ka6 v Ka8: the corner holds
                      rule_case{2, 1, 2, 1, 1, 3, 2, 1},   // a2, Ka1 v Kc2: a4 outruns the king
                      rule_case{3, 1, 3, 1, 6, 2, 3, 0},   // a3, Ka6 v Kb3: the pawn falls
                      rule_case{5, 2, 6, 3, 6, 1, 8, 0},   // b6, Kc6 v Ka8
                      rule_case{6, 2, 7, 2, 6, 2, 8, 1},   // b7, Kb6 v Kb8
                      rule_case{7, 1, 6, 1, 8, 2, 6, 0},   // a6, Ka8 v Kb6
                      rule_case{8, 2, 5, 4, 5, 4, 7, 1},   // b5, Kd5 v Kd7
                      rule_case{9, 2, 5, 2, 6, 2, 8, 1},   // b5, Kb6 v Kb8
                      rule_case{10, 1, 2, 3, 5, 3, 3, 1},  // a2, Kc5 v Kc3
                      rule_case{11, 1, 3, 3, 5, 2, 3, 0},  // a3, Kc5 v Kb3
                      rule_case{12, 1, 2, 1, 6, 4, 6, 1},  // a2, Ka6 v Kd6
                      rule_case{13, 1, 2, 1, 6, 3, 3, 1},  // a2, Ka6 v Kc3
                      rule_case{14, 1, 2, 1, 1, 5, 3, 0},  // a2, Ka1 v Ke3
                      rule_case{15, 2, 3, 3, 3, 1, 3, 1},  // b3, Kc3 v Ka3
                      rule_case{16, 2, 3, 1, 3, 3, 3, 1},  // b3, Ka3 v Kc3
                      rule_case{17, 1, 3, 1, 5, 2, 3, 1},  // a3, Ka5 v Kb3
                      rule_case{18, 2, 3, 1, 2, 3, 3, 1},  // b3, Ka2 v Kc3
                      rule_case{19, 2, 2, 1, 2, 2, 5, 1},  // b2, Ka2 v Kb5
                      rule_case{20, 2, 3, 2, 2, 2, 4, 0},  // b3, Kb2 v Kb4: opposition
                      rule_case{21, 3, 3, 1, 1, 5, 3, 1}), // c3, Ka1 v Ke3
    [](const ::testing::TestParamInfo<rule_case>& info) {
        return "rule_" + std::to_string(info.param.rule);
    });

// Positions given by square; `strong` owns the pawns, the other side has its king only.
struct placement {
    int strong_king, bare_king;
    int pawns[3];
    int pawn_count;
};

int mirror_file(int s) { return s ^ 7; }
int mirror_rank(int s) { return s ^ 56; }

void load(const placement& p, int strong, int (*map)(int))
{
    clear_board();
    for (auto& m : game_flags.square_moves)
        m = 1;
    auto put = [&](int s, int kind, int colour) {
        s = map(s);
        square_piece[s] = kind;
        square_colour[s] = colour;
    };
    put(p.strong_king, KING, strong);
    put(p.bare_king, KING, strong ^ 1);
    for (int i = 0; i < p.pawn_count; i++)
        put(p.pawns[i], PAWN, strong);
    game_flags.last_to_square = -1;
    half_moves = 0;
    irreversible_index = 1;
    clear_repeat_counts();
    recount_position();
    game_stage = -1;
}

int same(int s) { return s; }
int flip_files(int s) { return mirror_file(s); }
int flip_colours(int s) { return mirror_rank(s); }
int flip_both(int s) { return mirror_file(mirror_rank(s)); }

class PawnEnding : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ready_engine();
    }
    void SetUp() override
    {
        clear_eval_caches();
        ecache_store_allowed = false;
    }
};

// Every placement of the two kings around one pawn, or two pawns, for both sides to move: the
// score seen by the side to move is the same on the other wing and with the colours exchanged.
TEST_F(PawnEnding, MirroredPositionsScoreAlike)
{
    const int pawn_sets[][3] = {{9}, {26}, {35}, {51}, {8, 9}, {10, 37}};
    const int pawn_counts[] = {1, 1, 1, 1, 2, 2};
    int compared = 0;
    for (int set = 0; set < 6; set++) {
        for (int wk = 0; wk < 64; wk++) {
            for (int bk = 0; bk < 64; bk++) {
                placement p{wk, bk, {pawn_sets[set][0], pawn_sets[set][1], 0}, pawn_counts[set]};
                bool clash = wk == bk || king_distance[wk][bk] <= 1;
                for (int i = 0; i < p.pawn_count; i++)
                    clash = clash || p.pawns[i] == wk || p.pawns[i] == bk;
                if (clash)
                    continue;
                for (int to_move : {WHITE, BLACK}) {
                    load(p, WHITE, same);
                    ASSERT_TRUE(is_bare_king_case());
                    int base = score_bare_king_ending(to_move);
                    load(p, WHITE, flip_files);
                    ASSERT_EQ(score_bare_king_ending(to_move), base)
                        << "other wing, set " << set << ", kings " << wk << " " << bk;
                    load(p, BLACK, flip_colours);
                    ASSERT_EQ(score_bare_king_ending(to_move ^ 1), base)
                        << "colours exchanged, set " << set << ", kings " << wk << " " << bk;
                    load(p, BLACK, flip_both);
                    ASSERT_EQ(score_bare_king_ending(to_move ^ 1), base)
                        << "both mirrors, set " << set << ", kings " << wk << " " << bk;
                    compared++;
                }
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

}  // namespace
