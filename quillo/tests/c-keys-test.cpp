// The position keys pinned to their construction from seed 1 (the opening book and the position
// file store them, so they must never change), and take-back restoring the whole position,
// the move counts of the squares included, after every legal move of positions rich in castling,
// en passant and promotions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board.h"
#include "display.h"
#include "makemove.h"
#include "movegen.h"
#include "a-position.h"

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

struct snapshot {
    int piece[64], colour[64], moves[64], castled[2], ep;
    uint32_t ik, ck;

    static snapshot take()
    {
        snapshot s{};
        std::memcpy(s.piece, square_piece, sizeof s.piece);
        std::memcpy(s.colour, square_colour, sizeof s.colour);
        std::memcpy(s.moves, game_flags.square_moves, sizeof s.moves);
        s.castled[0] = game_flags.castled[0];
        s.castled[1] = game_flags.castled[1];
        s.ep = en_passant_square;
        s.ik = index_key;
        s.ck = check_key;
        return s;
    }
};

class TakeBackEveryMove : public ::testing::TestWithParam<const char*> {};

TEST_P(TakeBackEveryMove, RestoresBoardCountsRightsAndKeys)
{
    setup_once();
    int side = load_position(GetParam());
    // Some squares carry counts of earlier moves, which a take-back must keep as they are.
    game_flags.square_moves[1] = 3;
    game_flags.square_moves[62] = 2;
    computer_side = 1 - side;
    opponent_side = side;
    side_to_move = side;
    tree_start[0] = 0;
    gen_legal_moves(side, 1);
    const int count = tree_start[1];
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; i++) {
        tree_move m = tree[i];
        snapshot before = snapshot::take();
        int ck, cc, fs, ts;
        push_move(side, m, ck, cc, fs, ts);
        retract_move();
        snapshot after = snapshot::take();
        std::string move = std::to_string(m.from) + "-" + std::to_string(m.to) + " flags "
                           + std::to_string(m.flags);
        EXPECT_EQ(std::memcmp(before.piece, after.piece, sizeof before.piece), 0) << move;
        EXPECT_EQ(std::memcmp(before.colour, after.colour, sizeof before.colour), 0) << move;
        for (int s = 0; s < 64; s++)
            EXPECT_EQ(before.moves[s], after.moves[s]) << move << " square " << s;
        EXPECT_EQ(before.castled[side], after.castled[side]) << move;
        EXPECT_EQ(before.ep, after.ep) << move;
        EXPECT_EQ(before.ik, after.ik) << move;
        EXPECT_EQ(before.ck, after.ck) << move;
        const char* why = "";
        EXPECT_TRUE(check_invariants(&why)) << why << " after " << move;
        EXPECT_EQ(half_moves, 0);
        // The take-back exchanges the computer's and the user's sides.
        EXPECT_EQ(opponent_side, 1 - side) << move;
        computer_side = 1 - side;
        opponent_side = side;
        side_to_move = side;
        en_passant_square = before.ep;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, TakeBackEveryMove,
    ::testing::Values("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3 0 1",
                      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1"));

}  // namespace
