// The endgame scorers: material verdicts, mating drives, the single-pawn verdict rules, pawn races
// and the mirrored pawn endings, on small positions that reach the rule under test.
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

#include "board_setup.h"
#include "engine_setup.h"

using namespace quillo;

namespace {

TEST_F(Engine, TwoKnightsCannotMate)
{
    set_up("8/8/8/3k4/8/8/8/1NN1K3 w");
    ASSERT_TRUE(is_bare_king_case());
    EXPECT_EQ(score_bare_king_ending(WHITE), 0);
    EXPECT_EQ(score_bare_king_ending(BLACK), 0);
}

TEST_F(Engine, LoneMinorCannotWin)
{
    set_up("8/8/8/3k4/8/8/8/2B1K3 w");
    EXPECT_EQ(score_bare_king_ending(WHITE), 0);
}

TEST_F(Engine, TwoBareKingsAreATerminalDraw)
{
    set_up("8/8/8/3k4/8/8/8/4K3 w");
    EXPECT_EQ(score_bare_king_ending(WHITE), 0);
    int terminal = 0, in_check = 0;
    EXPECT_EQ(static_score(WHITE, 2, 0, 0, -100, 100, terminal, in_check), 0);
    EXPECT_EQ(terminal, 1);
}

TEST_F(Engine, RookMateDrivesTheKingToTheEdge)
{
    // 550 - mate-drive value - 10 x king distance + 500, from the view of the side to move.
    set_up("8/8/8/8/8/2K5/8/k6R w");
    EXPECT_EQ(score_bare_king_ending(WHITE), 550 - mate_drive_table[sq("a1")] - 10 * 2 + 500);
    EXPECT_EQ(score_bare_king_ending(BLACK), -(550 - 0 - 20 + 500));
    int corner = score_bare_king_ending(WHITE);
    set_up("8/8/8/3k4/8/2K5/8/7R w");
    int centre = score_bare_king_ending(WHITE);
    EXPECT_GT(corner, centre);
    set_up("8/8/8/3k4/8/8/8/K6R w");
    EXPECT_GT(centre, score_bare_king_ending(WHITE)) << "kings close together score higher";
}

TEST_F(Engine, BishopKnightMateHeadsForTheBishopsCorner)
{
    // A dark-squared bishop (c1 has a1's colour) mates in a1 or h8, not in h1 or a8.
    set_up("8/8/8/8/4K3/8/8/k1B1N3 w");
    int dark_corner = score_bare_king_ending(WHITE);
    set_up("8/8/8/8/4K3/8/8/2B1N2k w");
    int light_corner = score_bare_king_ending(WHITE);
    EXPECT_GT(dark_corner, light_corner);
    // A light-squared bishop (f1) reverses the preference.
    set_up("8/8/8/8/4K3/8/8/k3NB2 w");
    int light_bishop_a1 = score_bare_king_ending(WHITE);
    set_up("8/8/8/8/4K3/8/8/4NB1k w");
    EXPECT_GT(score_bare_king_ending(WHITE), light_bishop_a1);
}

TEST_F(Engine, PawnOutsideTheSquareWins)
{
    // White pawn a5, black king h8: rule 2, whoever is the white king.
    for (const char* fen : {"7k/8/8/P7/8/8/8/K7 w", "7k/8/8/P7/8/8/8/7K w", "7k/8/8/P7/2K5/8/8/8 w"}) {
        set_up(fen);
        EXPECT_EQ(score_bare_king_ending(WHITE), 10 * 7 + 50 * 5 + 400) << fen;
    }
}

struct verdict_case {
    const char* name;
    int P, R, Kf, Kr, kf, kr;
    int strong_to_move_verdict;
};

class SinglePawnVerdict : public ::testing::TestWithParam<verdict_case> {};

TEST_P(SinglePawnVerdict, GivesTheKnownResult)
{
    const verdict_case& c = GetParam();
    EXPECT_EQ(single_pawn_verdict(c.P, c.R, c.Kf, c.Kr, c.kf, c.kr), c.strong_to_move_verdict) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SinglePawnVerdict,
    ::testing::Values(
        // Rook pawn with the bare king in front of it (rule 1) is a draw whatever the kings do.
        verdict_case{"rook pawn, king in the corner", 1, 5, 2, 5, 1, 8, 0},
        verdict_case{"rook pawn on the seventh, bare king off the file", 1, 7, 2, 6, 3, 5, 1},
        // The bare king cannot reach the pawn's square (rule 2).
        verdict_case{"outside the square", 2, 4, 8, 1, 8, 8, 1},
        // Pawn on the seventh guarded from the queening square (rule 6).
        verdict_case{"seventh rank, own king beside", 4, 7, 5, 7, 2, 7, 1},
        // The bare king next to the pawn, the strong king too far to guard it (rule 3).
        verdict_case{"bare king wins the pawn, strong king far", 4, 4, 1, 1, 4, 5, 0}),
    [](const ::testing::TestParamInfo<verdict_case>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(Engine, BareSideToMoveTakesAnUndefendedPawn)
{
    // Black king d6 steps onto the pawn on e5: a draw at once.
    EXPECT_EQ(single_pawn_verdict_other(4, 5, 8, 1, 4, 6), 0);
    set_up("8/8/3k4/4P3/8/8/8/K7 b");
    int score = score_bare_king_ending(BLACK);
    int draw = 5 * king_distance[sq("e5")][sq("d6")] - 5 * king_distance[sq("a1")][sq("d6")] + 10;
    EXPECT_EQ(score, -draw);
}

TEST_F(Engine, BareKingWithoutAMoveIsStalemate)
{
    // Black Ka8, white pawn a7 and king b6: b8 is guarded by the pawn, b7 and a7 by the king.
    EXPECT_EQ(single_pawn_verdict_other(1, 7, 2, 6, 1, 8), 0);
}

TEST_F(Engine, PawnRaceFavoursPawnsOutsideTheKingsSquare)
{
    set_up("7k/8/8/PP6/8/8/8/K7 w");
    int outside = score_bare_king_ending(WHITE);
    set_up("8/8/1k6/PP6/8/8/8/K7 w");
    int inside = score_bare_king_ending(WHITE);
    EXPECT_GT(outside, inside);
    EXPECT_GT(inside, 0);
    set_up("7k/8/8/PP6/8/8/8/K7 b");
    EXPECT_LT(score_bare_king_ending(BLACK), 0) << "negated for the bare side to move";
}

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
