// Making, unmaking and taking back moves: the passed square, en passant, repetition counts, the
// short way of making plain moves and captures against the full way, what a plain move is
// foreseen to do (keys, delta, checks) against what its make does, and a take-back that restores the whole position (keys, square move counts, castling rights) after
// every legal move of positions rich in castling, en passant and promotions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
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

// Everything push_move and pop_move change, compared whole: a move made the short way must leave
// what the full way leaves, down to the order of the piece lists, which fixes the order of the
// generated moves.
struct full_state {
    int piece[64], colour[64], moves[64], index[64];
    int16_t scores[64];
    piece_list lists[2];
    int mat[2], pmat[2], pcount[2][8], repeats[2][256];
    uint32_t ik, ck;
    int ep, irreversible, delta, last_to, half, castled[2];
    game_entry entry;

    static full_state take()
    {
        full_state s;
        std::memset(&s, 0, sizeof s);  // the padding too, so that == can compare bytes
        std::memcpy(s.piece, square_piece, sizeof s.piece);
        std::memcpy(s.colour, square_colour, sizeof s.colour);
        std::memcpy(s.moves, game_flags.square_moves, sizeof s.moves);
        std::memcpy(s.index, game_flags.piece_index, sizeof s.index);
        std::memcpy(s.scores, square_score, sizeof s.scores);
        for (int c = 0; c < 2; c++) {
            s.lists[c].count = side_pieces[c].count;
            for (int i = 0; i <= side_pieces[c].count; i++)
                s.lists[c].square[i] = side_pieces[c].square[i];
        }
        std::memcpy(s.mat, material, sizeof s.mat);
        std::memcpy(s.pmat, pawn_material, sizeof s.pmat);
        std::memcpy(s.pcount, pawn_count, sizeof s.pcount);
        std::memcpy(s.repeats, repeat_counts, sizeof s.repeats);
        s.ik = index_key;
        s.ck = check_key;
        s.ep = en_passant_square;
        s.irreversible = irreversible_index;
        s.delta = incremental_delta;
        s.last_to = game_flags.last_to_square;
        s.half = half_moves;
        s.castled[0] = game_flags.castled[0];
        s.castled[1] = game_flags.castled[1];
        s.entry = game_record[half_moves];
        return s;
    }

    // Puts the state back as it was taken (the entry at the count is only read, not restored).
    void restore() const
    {
        std::memcpy(square_piece, piece, sizeof piece);
        std::memcpy(square_colour, colour, sizeof colour);
        std::memcpy(game_flags.square_moves, moves, sizeof moves);
        std::memcpy(game_flags.piece_index, index, sizeof index);
        std::memcpy(square_score, scores, sizeof scores);
        for (int c = 0; c < 2; c++)
            side_pieces[c] = lists[c];
        std::memcpy(material, mat, sizeof mat);
        std::memcpy(pawn_material, pmat, sizeof pmat);
        std::memcpy(pawn_count, pcount, sizeof pcount);
        std::memcpy(repeat_counts, repeats, sizeof repeats);
        index_key = ik;
        check_key = ck;
        en_passant_square = ep;
        irreversible_index = irreversible;
        incremental_delta = delta;
        game_flags.last_to_square = last_to;
        half_moves = half;
        game_flags.castled[0] = castled[0];
        game_flags.castled[1] = castled[1];
    }

    // The first part that differs, or nullptr. Unmaking restores the position, not everything:
    // a victim goes back to the end of its list, the index of an empty square stays as it was,
    // and the delta, the last to-square and the entry past the count belong to the move made. So
    // against the state before a move only the position is compared (`position_only`).
    const char* differs_from(const full_state& o, bool position_only = false) const
    {
        auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        if (!same(piece, o.piece) || !same(colour, o.colour))
            return "board";
        if (!same(moves, o.moves))
            return "square move counts";
        if (position_only) {
            for (int c = 0; c < 2; c++) {
                std::vector<int> a(lists[c].square, lists[c].square + lists[c].count + 1);
                std::vector<int> b(o.lists[c].square, o.lists[c].square + o.lists[c].count + 1);
                if (a[0] != b[0])
                    return "king's list entry";
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
                if (a != b)
                    return "piece lists";
            }
        } else if (!same(index, o.index) || !same(lists, o.lists)) {
            return "piece lists";
        }
        if (!same(scores, o.scores))
            return "square scores";
        if (!same(mat, o.mat) || !same(pmat, o.pmat) || !same(pcount, o.pcount))
            return "material or pawn counts";
        if (!same(repeats, o.repeats))
            return "repetition counters";
        if (ik != o.ik || ck != o.ck)
            return "keys";
        if (ep != o.ep || irreversible != o.irreversible || half != o.half)
            return "en passant, irreversible index or count";
        if (!same(castled, o.castled))
            return "castled flags";
        if (position_only)
            return nullptr;
        if (delta != o.delta || last_to != o.last_to)
            return "incremental delta or last to-square";
        auto fields = [](const game_entry& x) {
            return std::tie(x.move, x.score, x.depth, x.spare, x.time, x.captured_kind, x.captured_colour, x.flags,
                            x.irreversible, x.nodes, x.index_key, x.check_key, x.en_passant);
        };
        if (fields(entry) != fields(o.entry))
            return "game entry";
        return nullptr;
    }
};

// One move both ways from the same state: the results, the four outputs and the state after
// unmaking must agree. Returns false (with a message) at the first difference.
::testing::AssertionResult both_ways_agree(int side, const tree_move& m)
{
    const full_state start = full_state::take();
    int ck1, cc1, fs1, ts1;
    push_any_move(side, m, ck1, cc1, fs1, ts1);
    const full_state full_made = full_state::take();
    pop_any_move(side, m, ck1, cc1, fs1, ts1);
    const full_state full_unmade = full_state::take();
    start.restore();
    int ck2 = -1, cc2 = -1, fs2 = -1, ts2 = -1;
    push_move(side, m, ck2, cc2, fs2, ts2);
    const full_state made = full_state::take();
    pop_move(side, m, ck2, cc2, fs2, ts2);
    const full_state unmade = full_state::take();
    const std::string move = std::to_string(m.from) + "-" + std::to_string(m.to) + " flags " + std::to_string(m.flags);
    if (const char* what = made.differs_from(full_made))
        return ::testing::AssertionFailure() << move << " made: " << what;
    if (ck1 != ck2 || cc1 != cc2 || fs1 != fs2 || ts1 != ts2)
        return ::testing::AssertionFailure() << move << ": the outputs";
    if (const char* what = unmade.differs_from(full_unmade))
        return ::testing::AssertionFailure() << move << " unmade: " << what;
    if (const char* what = unmade.differs_from(start, true))
        return ::testing::AssertionFailure() << move << " unmade, against the start: " << what;
    return ::testing::AssertionSuccess();
}

// Every pseudo-legal move to `depth` plies (kings left in check, and so kings taken, included),
// each tried both ways before it is made the short way for the next ply.
void walk_both_ways(int side, int ply, int depth, int& tried)
{
    gen_all_moves(side, ply);
    for (int i = tree_start[ply - 1]; i < tree_start[ply]; i++) {
        const tree_move m = tree[i];
        ASSERT_TRUE(both_ways_agree(side, m));
        tried++;
        // Below a taken king there is no position to generate from.
        if (depth > 1 && square_piece[m.to] != KING) {
            int ck, cc, fs, ts;
            push_move(side, m, ck, cc, fs, ts);
            walk_both_ways(1 - side, ply + 1, depth - 1, tried);
            pop_move(side, m, ck, cc, fs, ts);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

class ShortWay : public ::testing::TestWithParam<const char*> {};

TEST_P(ShortWay, AgreesWithTheFullWayForEveryMove)
{
    setup_once();
    int side = load_position(GetParam());
    // Distinct square scores, counts of earlier moves and repetition counters, so that a slip
    // in carrying any of them shows.
    for (int s = 0; s < 64; s++) {
        square_score[s] = static_cast<int16_t>(square_colour[s] == NEUTRAL ? 0 : 7 * s - 200);
        game_flags.square_moves[s] += s % 3;
    }
    for (int c = 0; c < 2; c++)
        for (int b = 0; b < 256; b++)
            repeat_counts[c][b] = (b * 7 + c) % 5;
    half_moves = 3;
    irreversible_index = 2;
    incremental_delta = 41;
    tree_start[0] = 0;
    int tried = 0;
    walk_both_ways(side, 1, 3, tried);
    EXPECT_GT(tried, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ShortWay,
    // Castling both ways, en passant, promotions with and without a capture, pawn captures onto
    // files with and without pawns (doubling, undoubling, edge files), kings that can be taken.
    ::testing::Values("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                      "rnbqkb1r/pp1p1ppp/2p2n2/4p3/1PP1P3/P2P4/5PPP/RNBQKBNR b KQkq b3 0 1",
                      "4k3/1P4P1/2p1p3/1P1P1P2/P6p/2n3P1/1p5P/R3K2R w KQ - 0 1",
                      "3k4/8/8/3q4/8/8/8/R2K3R w - - 0 1"));

// What foresee_plain_move, plain_move_gives_check and plain_move_exposes_king say of a move
// before it is made, asked of the position after it.
struct foresight_counts {
    int moves = 0, checks = 0, exposures = 0, evasions = 0;
};

// Every pseudo-legal plain move or capture to `depth` plies is foreseen and then made; only the
// moves that leave the mover's king safe lead on (the foresight is asked where the side to move
// cannot take the other king).
void walk_foreseen(int side, int ply, int depth, foresight_counts& counts)
{
    const int other = side ^ 1;
    const int king = side_pieces[side].square[0];
    const bool in_check = square_attacked(king, other);
    const uint64_t evasions = check_evasion_squares(side);
    gen_all_moves(side, ply);
    for (int i = tree_start[ply - 1]; i < tree_start[ply]; i++) {
        const tree_move m = tree[i];
        if ((m.flags & move_making::MF_MOVES_TWO_OR_CHANGES) || square_piece[m.to] == KING)
            continue;
        const move_making::plain_move_effects fx = move_making::foresee_plain_move(side, m);
        const bool gives_check = move_making::plain_move_gives_check(side, m);
        // Asked only where its condition holds: no check, a king move or an evasion square.
        const bool ask_exposure = !in_check || m.from == king || ((evasions >> m.to) & 1);
        const bool exposes = ask_exposure && move_making::plain_move_exposes_king(side, m);
        const int half_moves_before = half_moves;
        int ck, cc, fs, ts;
        push_move(side, m, ck, cc, fs, ts);
        const std::string what = std::to_string(m.from) + "-" + std::to_string(m.to) + " at ply " + std::to_string(ply);
        EXPECT_EQ(fx.index_key, index_key) << what;
        EXPECT_EQ(fx.check_key, check_key) << what;
        EXPECT_EQ(fx.delta, incremental_delta) << what;
        EXPECT_EQ(fx.victim, ck) << what;
        EXPECT_EQ(fx.irreversible, irreversible_index == half_moves_before + 1) << what;
        const bool attacks_other = square_attacked(side_pieces[other].square[0], side);
        const bool own_attacked = square_attacked(side_pieces[side].square[0], other);
        EXPECT_EQ(gives_check, attacks_other) << what;
        if (ask_exposure) {
            EXPECT_EQ(exposes, own_attacked) << what;
        }
        counts.moves++;
        counts.checks += attacks_other;
        counts.exposures += ask_exposure && own_attacked;
        counts.evasions += in_check && ask_exposure && !own_attacked;
        if (depth > 1 && !own_attacked)
            walk_foreseen(other, ply + 1, depth - 1, counts);
        pop_move(side, m, ck, cc, fs, ts);
        if (::testing::Test::HasFailure())
            return;
    }
}

class Foresight : public ::testing::TestWithParam<const char*> {};

TEST_P(Foresight, PlainMovesDoWhatWasForeseen)
{
    setup_once();
    int side = load_position(GetParam());
    // Distinct square scores, so that the delta a capture leaves shows which square it read.
    for (int s = 0; s < 64; s++)
        square_score[s] = static_cast<int16_t>(square_colour[s] == NEUTRAL ? 0 : 7 * s - 200);
    half_moves = 3;
    irreversible_index = 2;
    tree_start[0] = 0;
    foresight_counts counts;
    walk_foreseen(side, 1, 3, counts);
    EXPECT_GT(counts.moves, 500);
    EXPECT_GT(counts.checks, 0);
    EXPECT_GT(counts.exposures, 0);
    EXPECT_GT(counts.evasions, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Foresight,
    // Pins and discovered checks on files, ranks and both diagonals, kings next to each other's
    // reach, pawn captures onto doubled and undoubled files, checks by every kind.
    ::testing::Values("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                      "4k3/1P4P1/2p1p3/1P1P1P2/P6p/2n3P1/1p5P/R3K2R w KQ - 0 1",
                      "4r1k1/1b3p2/8/3N4/2qRK3/5B2/8/7b w - - 0 1",
                      "7k/4r3/5N2/4Q3/3B4/1q6/2P5/K3R3 w - - 0 1",
                      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"));

INSTANTIATE_TEST_SUITE_P(
    Positions, TakeBackEveryMove,
    ::testing::Values("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3 0 1",
                      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1"));

}  // namespace
