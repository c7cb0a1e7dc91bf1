// The persistent position file's records: created zeroed, found by a later run at their draft or
// below, scores, bounds and mate scores round-tripped, and the board image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "board.h"
#include "display.h"
#include "eval.h"
#include "makemove.h"
#include "movegen.h"
#include "ttable.h"

#include "board_setup.h"
#include "engine_setup.h"

using namespace quillo;

namespace {

class PositionFile : public Engine {
protected:
    std::string dir;
    void SetUp() override
    {
        Engine::SetUp();
        char pattern[] = "/tmp/quillo-posfile-XXXXXX";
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
