// The evaluation, the endgame scorers, the transposition tables and the persistent position
// file, each checked on small positions that reach the rule under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "board.h"
#include "clock.h"
#include "display.h"
#include "endgame.h"
#include "eval.h"
#include "makemove.h"
#include "movegen.h"
#include "pieces.h"
#include "search.h"
#include "startup.h"
#include "ttable.h"

#include "a-position.h"
#include "d-engine.h"

using namespace quillo;

namespace {

class Engine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ready_engine();
    }
    void SetUp() override
    {
        computer_side = BLACK;
        opponent_side = WHITE;
        reset_search_state();
        ecache_store_allowed = false;
    }
    // Full static evaluation of the loaded position for `side`.
    int evaluate(int side)
    {
        prepare_position_scan();
        int terminal = 0, in_check = 0;
        return static_score(side, 1, 1, 0, -9999, 9999, terminal, in_check);
    }
};

// ---- Endgame scorers -------------------------------------------------------------------------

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

// ---- Evaluation ------------------------------------------------------------------------------

TEST_F(Engine, StageFollowsNonPawnMaterial)
{
    struct stage_case { const char* fen; int stage; };
    for (stage_case c : {stage_case{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", 0},
                         stage_case{"r3k3/pppppppp/8/8/8/8/PPPPPPPP/R3K3 w", 10},
                         stage_case{"4k3/8/8/8/8/8/8/4K3 w", 10},
                         // T = 2 x (1100 + 550 + 350) = 4000: (6600 - 4000) / 520 = 5
                         stage_case{"1n1qk2r/8/8/8/8/8/8/1N1QK2R w", 5}}) {
        set_up(c.fen);
        game_stage = -1;
        recompute_stage_weights();
        EXPECT_EQ(game_stage, c.stage) << c.fen;
        EXPECT_EQ(rook_base, 6 * c.stage);
        EXPECT_EQ(king_safety, c.stage <= 7 ? 40 - 4 * c.stage : 0);
    }
}

TEST_F(Engine, SideWithoutPawnsAndALoneMinorNeverScoresAboveZero)
{
    set_up("4k3/p7/8/8/8/8/8/3NK3 w");
    EXPECT_LE(evaluate(WHITE), 0);
    EXPECT_GE(evaluate(BLACK), 0);
}

TEST_F(Engine, SmallAdvantageWithoutPawnsIsHalved)
{
    // Rook against knight: about 200 of material plus position, halved.
    set_up("4k3/8/8/3n4/8/8/8/R3K3 w");
    int halved = evaluate(WHITE);
    EXPECT_GT(halved, 0);
    EXPECT_LT(halved, 200);
    // Rook and bishop against knight: more than 550 ahead, kept.
    set_up("4k3/8/8/3n4/8/8/8/R1B1K3 w");
    EXPECT_GT(evaluate(WHITE), 550);
}

TEST_F(Engine, SideThatCanTakeTheKingScoresMate)
{
    set_up("4k3/8/8/8/8/8/8/4RK2 w");
    int terminal = 0, in_check = 0;
    prepare_position_scan();
    EXPECT_EQ(static_score(WHITE, 3, 1, 0, -9999, 9999, terminal, in_check), 10001 - 3);
    // The same position with black to move: black is in check.
    EXPECT_LT(static_score(BLACK, 2, 1, 0, -9999, 9999, terminal, in_check), 9000);
    EXPECT_NE(in_check, 0);
    EXPECT_EQ(check_info[2], in_check);
}

TEST_F(Engine, KnightAttackedByAPawnIsHungEvenWhenDefended)
{
    set_up("4k3/8/3p4/4N3/3P4/8/8/4K3 w");
    prepare_position_scan();
    hung_count[WHITE] = 0;
    int r = score_knight_sq(sq("e5"), WHITE);
    EXPECT_EQ(r, knight_square_value[WHITE][sq("e5")] + HUNG_PIECE);
    EXPECT_GE(hung_count[WHITE], 1);
    // Without the attacking pawn it is not hung at all.
    set_up("4k3/8/8/4N3/3P4/8/8/4K3 w");
    prepare_position_scan();
    hung_count[WHITE] = 0;
    EXPECT_EQ(score_knight_sq(sq("e5"), WHITE), knight_square_value[WHITE][sq("e5")]);
    EXPECT_EQ(hung_count[WHITE], 0);
}

TEST_F(Engine, RookOnAFullyOpenFileGainsFourteen)
{
    struct file_case { const char* fen; int file_bonus; };
    for (file_case c : {file_case{"4k3/p7/8/8/8/8/P7/3RK3 w", 14},   // no pawn on the d-file
                        file_case{"4k3/3p4/8/8/8/8/8/3RK3 w", 10},   // an enemy pawn on it
                        file_case{"4k3/8/8/8/8/8/3P4/3RK3 w", 0}}) { // an own pawn on it
        set_up(c.fen);
        prepare_position_scan();
        int s = sq("d1");
        int mob = 0;
        int lines = scan_slider_lines(s, mob);
        int expected = rook_base + lines + rook_mobility[mob] + c.file_bonus + 14 -
                       taxi_distance[s][side_pieces[BLACK].square[0]];
        EXPECT_EQ(score_rook_sq(s, WHITE), expected) << c.fen;
    }
}

TEST_F(Engine, UnstoppablePassedPawnGainsItsTableValue)
{
    // Pawn e5, black king a8 out of reach, black without pieces: +200 (rank 5, index 4).
    set_up("k7/7p/8/4P3/8/8/8/4K3 w");
    prepare_position_scan();
    int out_of_reach = score_pawn_sq(sq("e5"), WHITE);
    // The black king on e8 catches it: the king-reach table at full stage instead.
    set_up("4k3/7p/8/4P3/8/8/8/4K3 w");
    prepare_position_scan();
    int caught = score_pawn_sq(sq("e5"), WHITE);
    EXPECT_EQ(game_stage, 10);
    EXPECT_EQ(out_of_reach - caught, passed_unstoppable[4] - passed_king_reach[4]);
}

TEST_F(Engine, CacheReturnsTheSameFullEvaluation)
{
    set_up("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq");
    prepare_position_scan();
    ecache_store_allowed = true;
    long hits = ecache_hits;
    int first = sum_piece_scores(WHITE);
    int16_t scores[64];
    std::copy(square_score, square_score + 64, scores);
    std::fill(square_score, square_score + 64, int16_t{0});
    int second = sum_piece_scores(WHITE);
    EXPECT_EQ(first, second);
    EXPECT_EQ(ecache_hits, hits + 1);
    EXPECT_TRUE(std::equal(scores, scores + 64, square_score));
}

// ---- Transposition tables --------------------------------------------------------------------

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

// ---- Persistent position file ----------------------------------------------------------------

class PositionFile : public Engine {
protected:
    std::string dir;
    void SetUp() override
    {
        Engine::SetUp();
        char pattern[] = "/tmp/quillo-b-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        position_file_path = dir + "/quillo.hash";
        testing::internal::CaptureStdout();
        create_hash_file(1024);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        close_hash_file();
        std::filesystem::remove_all(dir);
    }
    void reopen()
    {
        close_hash_file();
        testing::internal::CaptureStdout();
        open_hash_file();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
};

TEST_F(PositionFile, CreatesZeroedRecords)
{
    EXPECT_EQ(std::filesystem::file_size(position_file_path), 1024u * 38);
    reopen();
    EXPECT_EQ(hash_file_records, 1024);
}

TEST_F(PositionFile, StoredPositionIsFoundByALaterRunAtItsDraftOrBelow)
{
    set_up("r3k2r/8/8/8/8/8/8/R3K2R w KQkq");
    reopen();
    hash_file_store(WHITE, 42, 5, 1, -100, 100, sq("e1"), sq("g1"));
    reopen();  // another run
    for (int depth : {3, 5}) {
        int alpha = -100, beta = 100, score = 0;
        bool exact = false;
        uint16_t move = 0;
        EXPECT_EQ(hash_file_probe(WHITE, depth, 1, alpha, beta, score, exact, move), 1) << depth;
        EXPECT_TRUE(exact);
        EXPECT_EQ(score, 42);
        EXPECT_EQ(move, packed_move(sq("e1"), sq("g1")));
    }
    int alpha = -100, beta = 100, score = 0;
    bool exact = false;
    uint16_t move = 0;
    EXPECT_EQ(hash_file_probe(WHITE, 6, 1, alpha, beta, score, exact, move), 0);
    // Same board, but the king-side rook has moved and come back.
    game_flags.square_moves[sq("h1")] = 2;
    EXPECT_EQ(hash_file_probe(WHITE, 5, 1, alpha, beta, score, exact, move), 0);
}

TEST_F(PositionFile, ScoresAndBoundsRoundTrip)
{
    set_up("4k3/8/8/3p4/4P3/8/8/4K3 b");
    reopen();
    // An upper bound (score below alpha) with a negative score.
    hash_file_store(BLACK, -250, 4, 1, -100, 100, sq("d5"), sq("e4"));
    int alpha = -300, beta = 300, score = 0;
    bool exact = true;
    uint16_t move = 0;
    ASSERT_EQ(hash_file_probe(BLACK, 4, 1, alpha, beta, score, exact, move), 1);
    EXPECT_EQ(score, -250);
    EXPECT_FALSE(exact);
    EXPECT_EQ(beta, -249);
    EXPECT_EQ(alpha, -300);
    // White to move in the same board is another slot and another record.
    alpha = -300;
    beta = 300;
    EXPECT_EQ(hash_file_probe(WHITE, 4, 1, alpha, beta, score, exact, move), 0);
}

TEST_F(PositionFile, MateScoreIsStoredRelativeToTheNode)
{
    set_up("4k3/8/8/8/8/8/8/R3K3 w");
    reopen();
    hash_file_store(WHITE, 9990, 4, 4, -100, 10000, sq("a1"), sq("a8"));  // found at ply 4
    int alpha = -100, beta = 10000, score = 0;
    bool exact = false;
    uint16_t move = 0;
    ASSERT_EQ(hash_file_probe(WHITE, 4, 2, alpha, beta, score, exact, move), 1);
    EXPECT_EQ(score, 9990 + 4 - 2);
}

TEST_F(PositionFile, BoardImageIsTwoSquaresPerByte)
{
    set_up("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq");
    uint8_t image[32];
    build_board_image(image);
    EXPECT_EQ(image[0], 0x42);   // a1 white rook, b1 white knight
    EXPECT_EQ(image[2], 0x63);   // e1 king, f1 bishop
    EXPECT_EQ(image[4], 0x11);   // a2, b2 white pawns
    EXPECT_EQ(image[8], 0x88);   // a3, b3 empty
    EXPECT_EQ(image[28], 0xCA);  // a8 black rook, b8 black knight
    EXPECT_EQ(castling_bits(WHITE), 0x18);
    game_flags.square_moves[sq("a1")] = 1;
    EXPECT_EQ(castling_bits(WHITE), 0x08);
}

}  // namespace
