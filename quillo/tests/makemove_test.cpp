// Making, unmaking and taking back moves: the passed square, en passant, repetition counts and
// a take-back that restores the whole position (keys, square move counts, castling rights) after
// every legal move of positions rich in castling, en passant and promotions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "display.h"
#include "makemove.h"
#include "movegen.h"

#include "board_setup.h"

using namespace quillo;

namespace {

TEST(MakeMove, DoubleStepSetsThePassedSquareOtherMovesClearIt)
{
    setup_once();
    load_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    tree_move e4{12, 28, 0, 0, 0, 0};
    tree_move nf6{62, 45, 0, 0, 0, 0};
    int ck, cc, fs, ts, ck2, cc2, fs2, ts2;
    push_move(WHITE, e4, ck, cc, fs, ts);
    EXPECT_EQ(en_passant_square, 20);
    push_move(BLACK, nf6, ck2, cc2, fs2, ts2);
    EXPECT_EQ(en_passant_square, -1);
    pop_move(BLACK, nf6, ck2, cc2, fs2, ts2);
    EXPECT_EQ(en_passant_square, 20);
    pop_move(WHITE, e4, ck, cc, fs, ts);
    EXPECT_EQ(en_passant_square, -1);
}

TEST(MakeMove, EnPassantRemovesThePassedPawn)
{
    setup_once();
    int side = load_position("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    ASSERT_EQ(side, WHITE);
    auto moves = legal_moves(WHITE);
    tree_move ep{};
    for (const auto& m : moves)
        if (m.flags & MF_EN_PASSANT)
            ep = m;
    ASSERT_EQ(ep.from, 36);
    ASSERT_EQ(ep.to, 43);
    int ck, cc, fs, ts;
    push_move(WHITE, ep, ck, cc, fs, ts);
    EXPECT_EQ(square_piece[35], NO_PIECE);
    EXPECT_EQ(square_piece[43], PAWN);
    EXPECT_EQ(material[BLACK], 1200);
    EXPECT_TRUE(check_invariants());
    pop_move(WHITE, ep, ck, cc, fs, ts);
    EXPECT_EQ(square_piece[35], PAWN);
    EXPECT_EQ(square_colour[35], BLACK);
    EXPECT_TRUE(check_invariants());
}

// Plays a line of coordinate moves for alternating sides through push_move.
void play_line(int side, const std::vector<std::pair<int, int>>& line)
{
    for (auto [from, to] : line) {
        tree_start[0] = 0;
        gen_legal_moves(side, 1);
        tree_move chosen{};
        bool found = false;
        for (int i = tree_start[0]; i < tree_start[1]; i++)
            if (tree[i].from == from && tree[i].to == to && !found) {
                chosen = tree[i];
                found = true;
            }
        ASSERT_TRUE(found) << from << "-" << to;
        int ck, cc, fs, ts;
        push_move(side, chosen, ck, cc, fs, ts);
        side = 1 - side;
    }
}

TEST(Repetition, KnightShufflesCountEachEarlierOccurrence)
{
    setup_once();
    load_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    play_line(WHITE, {{12, 28}});  // e4 makes the record irreversible from here
    EXPECT_EQ(irreversible_index, 1);
    const std::vector<std::pair<int, int>> shuffle = {{62, 45}, {6, 21}, {45, 62}, {21, 6}};
    play_line(BLACK, shuffle);
    EXPECT_EQ(count_repeats(), 1);
    play_line(BLACK, shuffle);
    EXPECT_EQ(count_repeats(), 2);
    play_line(BLACK, {{62, 45}});
    EXPECT_EQ(count_repeats(), 2);  // the position after Nf6 occurred twice before
}

// The search records a null move as move 0: a pass that changes the side, not the board, so a
// repetition behind two passes is still found (the rook on a1 must not be taken for moved).
TEST(Repetition, NullMovesInTheRecordChangeNoSquare)
{
    setup_once();
    load_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    play_line(WHITE, {{12, 28}});
    play_line(BLACK, {{62, 45}, {6, 21}, {45, 62}, {21, 6}});
    ASSERT_EQ(count_repeats(), 1);
    for (int pass = 0; pass < 2; pass++) {
        half_moves++;
        game_record[half_moves] = game_entry{};
        game_record[half_moves].irreversible = static_cast<uint16_t>(irreversible_index);
    }
    EXPECT_EQ(count_repeats(), 2);
    half_moves -= 2;
}

TEST(TakeBack, KeysAfterEveryRetractEqualAFreshRecount)
{
    setup_once();
    load_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    // Castling on both wings, a capture and its recapture, a double step taken en passant.
    play_line(WHITE, {{4, 6}, {60, 58}, {21, 45}, {52, 45}, {8, 24}, {25, 16}});
    computer_side = BLACK;
    opponent_side = WHITE;
    side_to_move = WHITE;
    while (half_moves > 0) {
        retract_move();
        uint32_t ik = index_key, ck = check_key;
        int ep = en_passant_square;
        recount_position();
        EXPECT_EQ(index_key, ik) << "after retract to " << half_moves;
        EXPECT_EQ(check_key, ck) << "after retract to " << half_moves;
        en_passant_square = ep;
        const char* why = "";
        EXPECT_TRUE(check_invariants(&why)) << why;
    }
    uint32_t ik = index_key;
    load_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    EXPECT_EQ(index_key, ik);
    EXPECT_EQ(computer_side, BLACK);  // six retracts exchange the sides back
}

TEST(TakeBack, EnPassantAndPromotionAreRestored)
{
    setup_once();
    load_position("4k3/1P6/8/3pP3/8/8/8/4K3 w - d6 0 1");
    tree_start[0] = 0;
    gen_legal_moves(WHITE, 1);
    tree_move ep{};
    for (int i = 0; i < tree_start[1]; i++)
        if (tree[i].flags & MF_EN_PASSANT)
            ep = tree[i];
    int ck, cc, fs, ts;
    push_move(WHITE, ep, ck, cc, fs, ts);
    retract_move();
    EXPECT_EQ(square_piece[35], PAWN);
    EXPECT_EQ(square_colour[35], BLACK);
    EXPECT_EQ(square_piece[36], PAWN);
    EXPECT_EQ(en_passant_square, 43);
    EXPECT_TRUE(check_invariants());

    tree_move promote{49, 57, 0, 0, 0, static_cast<uint16_t>(MF_PROMOTE | QUEEN)};
    push_move(WHITE, promote, ck, cc, fs, ts);
    EXPECT_EQ(square_piece[57], QUEEN);
    retract_move();
    EXPECT_EQ(square_piece[49], PAWN);
    EXPECT_EQ(square_piece[57], NO_PIECE);
    EXPECT_TRUE(check_invariants());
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
