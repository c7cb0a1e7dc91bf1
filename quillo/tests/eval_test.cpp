// The evaluation on small positions that reach the rule under test: the game stage, material
// adjustments, hung pieces, files, passed pawns, the cache, and the square tables and slider scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attacks.h"
#include "board.h"
#include "display.h"
#include "endgame.h"
#include "eval.h"
#include "makemove.h"
#include "movegen.h"
#include "pieces.h"
#include "startup.h"

#include "board_setup.h"
#include "engine_setup.h"

using namespace quillo;

namespace {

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

// The stage and endgame stage at the edges of their ranges, the non-pawn total set directly
// (1500 is no sum of piece values, but a total near the lower edge that is not below it).
TEST_F(Engine, StageAndEndgameStageAtTheirEdges)
{
    struct total_case { int total, stage, endgame; };
    const total_case cases[] = {
        {1399, 10, 10}, {1400, 10, 10}, {1500, 9, 9}, {2000, 8, 7}, {3600, 5, 0},
        {3601, 5, 0},   {6080, 1, 0},   {6600, 0, 0}, {6601, 0, 0},
    };
    set_up("4k3/8/8/8/8/8/8/4K3 w");
    for (const auto& c : cases) {
        material[WHITE] = 1200 + c.total;
        material[BLACK] = 1200;
        pawn_material[WHITE] = pawn_material[BLACK] = 0;
        game_stage = -1;
        recompute_stage_weights();
        EXPECT_EQ(game_stage, c.stage) << "non-pawn total " << c.total;
        EXPECT_EQ(endgame_stage, c.endgame) << "non-pawn total " << c.total;
    }
}

// What the full evaluation adds beyond material and the pieces' own square scores (here only
// the bishop pair: the positions have no hung pieces, pawns on both sides and no bare king).
int evaluation_beyond_pieces(int side)
{
    prepare_position_scan();
    int score = sum_piece_scores(side);
    EXPECT_LE(hung_count[WHITE], 1);
    EXPECT_LE(hung_count[BLACK], 1);
    int pieces = 0;
    for (int q = 0; q < 64; q++) {
        if (square_colour[q] == side)
            pieces += square_score[q];
        else if (square_colour[q] == (side ^ 1))
            pieces -= square_score[q];
    }
    return score - (material[side] - material[side ^ 1]) - pieces - 10;
}

TEST_F(Engine, BishopPairNeedsExactlyTwoBishops)
{
    struct pair_case { const char* fen; int white_pair, black_pair; };
    const pair_case cases[] = {
        {"2b1kb2/pppppppp/8/8/8/8/PPPPPPPP/2B1KB2 w", 1, 1},
        {"2b1kn2/pppppppp/8/8/8/8/PPPPPPPP/2B1KB2 w", 1, 0},
        {"2n1kn2/pppppppp/8/8/8/8/PPPPPPPP/2B1KN2 w", 0, 0},
        {"2n1kn2/pppppppp/8/8/8/8/PPPPPPPP/1BB1KB2 w", 0, 0},  // three bishops are no pair
    };
    for (const auto& c : cases) {
        set_up(c.fen);
        int bonus = evaluation_beyond_pieces(WHITE);
        int pair = 2 * game_stage + 10;
        EXPECT_EQ(bonus, (c.white_pair - c.black_pair) * pair) << c.fen;
    }
}

// A knight or bishop square is an outpost when no enemy pawn can ever attack it: a pawn beside
// it on a neighbouring file has passed it already; one a rank ahead attacks it.
TEST_F(Engine, OutpostIgnoresAnEnemyPawnBesideTheSquare)
{
    struct outpost_case { const char* beside; const char* ahead; int side; const char* square; };
    const outpost_case cases[] = {
        {"4k3/8/8/4p3/8/8/8/4K3 w", "4k3/8/4p3/8/8/8/8/4K3 w", WHITE, "d5"},
        {"4k3/8/8/2p5/8/8/8/4K3 w", "4k3/8/2p5/8/8/8/8/4K3 w", WHITE, "d5"},
        {"4k3/8/8/8/4P3/8/8/4K3 w", "4k3/8/8/8/8/4P3/8/4K3 w", BLACK, "d4"},
    };
    for (const auto& c : cases) {
        const int q = sq(c.square);
        set_up(c.beside);
        prepare_position_scan();
        int knight_beside = knight_square_value[c.side][q];
        int bishop_beside = bishop_square_value[c.side][q];
        set_up(c.ahead);
        prepare_position_scan();
        EXPECT_EQ(knight_beside - knight_square_value[c.side][q], outpost) << c.beside;
        EXPECT_EQ(bishop_beside - bishop_square_value[c.side][q], outpost) << c.beside;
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
    EXPECT_EQ(plies[2].check_info, in_check);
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

TEST_F(Engine, CacheKeepsEverySquareScoreExactly)
{
    // The entry keeps the scores that are not 0 as low bytes, plus (square, high byte) pairs for
    // those that need them, in a fixed room; past it the scores go to the overflow table. Each
    // case goes into the same slot after the one before, so a slot that overflowed is also seen
    // to hold a compact entry again.
    struct scores_case { int scored, wide; };
    const int16_t wide_values[] = {128, -129, INT16_MAX, INT16_MIN, 255, -256, 1000, -1000};
    set_up("4k3/8/8/8/8/8/8/4K3 w");
    ecache_entry* slot = ecache_slot(WHITE);
    ASSERT_NE(slot, nullptr);
    for (scores_case c : {scores_case{0, 0}, scores_case{40, 0}, scores_case{41, 0}, scores_case{32, 4},
                          scores_case{32, 5}, scores_case{8, 8}, scores_case{64, 8}, scores_case{64, 0},
                          scores_case{3, 1}}) {
        int16_t put[64] = {};
        for (int k = 0; k < c.scored; k++) {
            const int s = k * 7 % 64;  // spread over the board, every square once
            put[s] = static_cast<int16_t>(k < c.wide ? wide_values[k] : k == 1 ? -128 : k % 2 ? -127 + k : 127 - k);
        }
        ecache_put_squares(WHITE, slot, put);
        int16_t got[64];
        std::fill(got, got + 64, int16_t{77});
        ecache_get_squares(WHITE, slot, got);
        EXPECT_TRUE(std::equal(put, put + 64, got)) << c.scored << " scored, " << c.wide << " wide";
    }
}

TEST_F(Engine, SliderMobilityCountsTheEmptySquaresItsRaysVisit)
{
    // Bishop a1 with the long diagonal as its only ray. A piece on it is looked through, so the
    // empty squares behind it count too; a pawn or a king ends the ray.
    struct mobility_case { const char* position; int mobility; };
    for (mobility_case c : {mobility_case{"7k/8/8/8/8/8/8/B6K", 6},      // b2 .. g7 (h8 the king)
                            mobility_case{"7k/8/8/8/8/2N5/8/B6K", 5},    // b2, then d4 .. g7
                            mobility_case{"7k/8/8/8/8/2n5/8/B6K", 5},    // an enemy piece alike
                            mobility_case{"7k/8/8/4n3/8/2N5/8/B6K", 2},  // b2, d4: stops at e5
                            mobility_case{"7k/8/8/8/8/2P5/8/B6K", 1}}) { // b2: the pawn ends it
        set_up(c.position);
        prepare_position_scan();
        int mobility = -1;
        scan_slider_lines(sq("a1"), mobility);
        EXPECT_EQ(mobility, c.mobility) << c.position;
    }
}

// A slider's reach walked step by step on the board's coordinates.
square_set walk_slider_reach(int square, square_set occupied, bool diagonals)
{
    static const int steps[2][4][2] = {{{0, 1}, {1, 0}, {0, -1}, {-1, 0}}, {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}};
    square_set reach = 0;
    for (const auto& step : steps[diagonals]) {
        for (int f = square % 8 + step[0], r = square / 8 + step[1]; f >= 0 && f < 8 && r >= 0 && r < 8;
             f += step[0], r += step[1]) {
            reach |= square_bit(8 * r + f);
            if (occupied & square_bit(8 * r + f))
                break;
        }
    }
    return reach;
}

// The set forms of the sliders' reach (by lines and by rays) on every square, with blockers next
// to the piece, at the edges and corners, none and everywhere, the piece's own square occupied or
// not (the fill counts it occupied, a king-zone scan too).
TEST_F(Engine, SliderReachAgreesWithAStepWalk)
{
    std::vector<square_set> boards = {0, ~square_set{0}, 0xff818181818181ff, 0x8100000000000081,
                                      0x0000001818000000, 0xaa55aa55aa55aa55};
    uint64_t seed = 0x9e3779b97f4a7c15;
    for (int i = 0; i < 200; i++) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        boards.push_back(i % 2 ? seed : seed & (seed >> 9) & (seed >> 23));  // dense and sparse
    }
    int mismatches = 0;
    for (square_set board : boards)
        for (int s = 0; s < 64; s++)
            for (square_set occupied : {board | square_bit(s), board & ~square_bit(s)}) {
                if (bishop_attacks(s, occupied) != walk_slider_reach(s, occupied, true) && mismatches++ < 5)
                    ADD_FAILURE() << "bishop on " << s << " occupied " << std::hex << occupied;
                if (rook_attacks(s, occupied) != walk_slider_reach(s, occupied, false) && mismatches++ < 5)
                    ADD_FAILURE() << "rook on " << s << " occupied " << std::hex << occupied;
            }
    EXPECT_EQ(mismatches, 0);
}

// The attack map as the move tables give it: every ray walked square by square to its first
// occupied square, the pawns' capture chain, the knights' and king's squares.
void walk_attack_map(int side, int* map)
{
    std::fill(map, map + 64, 0);
    const piece_list& list = side_pieces[side];
    for (int i = list.count; i >= 0; i--) {
        int s = list.square[i];
        int kind = square_piece[s];
        if (kind == NO_PIECE)
            continue;
        int mt = move_type[side][kind];
        int bit = attack_kind_bit[kind];
        if (kind == PAWN) {
            for (int t = next_direction_table[mt][s][s]; t != s; t = next_direction_table[mt][s][t])
                map[t] = (map[t] + 1) | bit;
            continue;
        }
        for (int t = next_square_table[mt][s][s]; t != s;) {
            map[t] = (map[t] + 1) | bit;
            t = square_colour[t] == NEUTRAL ? next_square_table[mt][s][t] : next_direction_table[mt][s][t];
        }
    }
}

// Every position of small legal-move trees (all kinds of move: castling, en passant,
// promotions, captures that leave holes in the piece lists) and the edges and corners, where a
// ray mask or a capture square could wrap around the board.
TEST_F(Engine, AttackMapsAgreeWithTheRayTableWalk)
{
    long positions = 0, mismatches = 0;
    // Both builds of the fill where the processor runs the wide one.
    const bool wide = attack_fill_wide;
    auto compare = [&] {
        int expected[64];
        for (bool build : {false, wide}) {
            attack_fill_wide = build;
            // The sets alone, without the maps, give every entry of the walked maps.
            fill_attack_sets(occupied_set());
            for (int side = 0; side < 2; side++) {
                walk_attack_map(side, expected);
                for (int q = 0; q < 64; q++)
                    if (attack_entry(side, q) != expected[q] && mismatches++ < 5)
                        ADD_FAILURE() << "side " << side << " square " << q << (build ? " (wide)" : "")
                                      << ": entry from the sets " << std::hex << attack_entry(side, q)
                                      << " for " << expected[q] << std::dec;
            }
            fill_attack_maps();
            for (int side = 0; side < 2; side++) {
                walk_attack_map(side, expected);
                if (!std::equal(expected, expected + 64, attack_map[side]) && mismatches++ < 5) {
                    for (int q = 0; q < 64; q++)
                        EXPECT_EQ(attack_map[side][q], expected[q])
                            << "side " << side << " square " << q << (build ? " (wide)" : "");
                }
                // The map's kind bits and counts as the fill's square sets (the walked map's).
                constexpr struct { int kind, bit; } kind_bits[] = {
                    {PAWN, 0x4000}, {KNIGHT, 0x2000}, {BISHOP, 0x1000}, {ROOK, 0x400}, {QUEEN, 0x200}, {KING, 0x100}};
                attacks_by_kind walked{};
                for (int q = 0; q < 64; q++) {
                    for (auto [kind, bit] : kind_bits)
                        if (expected[q] & bit)
                            walked.by_kind[kind] |= square_bit(q);
                    if (expected[q] != 0)
                        walked.any |= square_bit(q);
                    if ((expected[q] & ATK_COUNT_MASK) >= 2)
                        walked.several |= square_bit(q);
                }
                const attacks_by_kind& filled = attack_kinds[side];
                for (int kind = 0; kind < 8; kind++)
                    if (walked.by_kind[kind] != filled.by_kind[kind] && mismatches++ < 5)
                        ADD_FAILURE() << "side " << side << " kind " << kind << (build ? " (wide)" : "")
                                      << ": attacked squares " << std::hex << filled.by_kind[kind] << " for "
                                      << walked.by_kind[kind] << std::dec;
                if ((walked.any != filled.any || walked.several != filled.several) && mismatches++ < 5)
                    ADD_FAILURE() << "side " << side << (build ? " (wide)" : "") << ": attacked squares " << std::hex
                                  << filled.any << " / " << filled.several << " for " << walked.any << " / "
                                  << walked.several << std::dec;
                // The pieces by kind the fill hands on are those of the side's list.
                pieces_by_kind listed{};
                const piece_list& list = side_pieces[side];
                for (int i = 0; i <= list.count; i++) {
                    listed.squares[square_piece[list.square[i]]] |= square_bit(list.square[i]);
                    listed.count[square_piece[list.square[i]]]++;
                }
                for (int kind = 0; kind < 8; kind++)
                    if ((listed.squares[kind] != attack_pieces[side].squares[kind] ||
                         listed.count[kind] != attack_pieces[side].count[kind]) && mismatches++ < 5)
                        ADD_FAILURE() << "side " << side << " kind " << kind << (build ? " (wide)" : "")
                                      << ": count " << attack_pieces[side].count[kind] << " for " << listed.count[kind];
            }
        }
        attack_fill_wide = wide;
        positions++;
    };
    struct tree_case { const char* position; int depth; };
    for (tree_case c : {tree_case{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 4},
                        tree_case{"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3},
                        tree_case{"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", 4},
                        tree_case{"Q6q/1B4b1/8/3RR3/3rr3/8/1b4B1/q3K2k w - -", 3},
                        tree_case{"7k/P6p/8/8/8/8/p6P/K7 w - -", 3},
                        // d5 attacked by all sixteen white pieces, and by fewer after each move
                        tree_case{"7k/2N1N3/1NBQBN2/2R1R3/1NPKPN2/2N1N3/8/8 w - -", 2},
                        // d5 attacked eight times by a side of two pawns and six other pieces
                        tree_case{"B3k3/8/8/R6R/1NPKPN2/8/8/8 w - -", 3},
                        // rays toward the higher squares that end on h8, the last square, with a
                        // piece there and (after the queen moves) without
                        tree_case{"3k3q/8/8/8/8/8/8/Q3K2R w K -", 3}}) {
        int side = set_up(c.position);
        compare();
        perft_leaves(side, 1, c.depth, [&](const tree_move&, perft_step step) {
            if (step == perft_step::after_make)
                compare();
        });
    }
    EXPECT_EQ(mismatches, 0) << "of " << positions << " positions";
    EXPECT_GT(positions, 20000);
}

// The king tests of static_score over positions reached the way the search reaches them (each
// evaluated after its parent, one move later), with pseudo-legal moves, so that kings that can be
// taken turn up too, on the estimate path (depth 3) and the full one (depth 1): both answers agree
// with the attack test of every position. Each node also passes its turn.
void pass_turn_king_tests(int side, int ply, int depth, long& positions, long& takeable, long& checks);

void walk_king_tests(int side, int ply, int depth, long& positions, long& takeable, long& checks)
{
    int other = side ^ 1;
    int terminal = 0, in_check = 0;
    const bool full_path = positions % 2 == 0 && !is_bare_king_case() && !ecache_has(side);
    int score = static_score(side, ply, positions % 2 ? 3 : 1, 0, -9999, 9999, terminal, in_check);
    positions++;
    bool their = square_attacked(side_pieces[other].square[0], side);
    bool own = square_attacked(side_pieces[side].square[0], other);
    if (their) {
        takeable++;
        ASSERT_EQ(score, 10001 - ply) << "ply " << ply;
        return;
    }
    checks += own;
    ASSERT_EQ(in_check != 0, own) << "ply " << ply;
    if (full_path) {
        // The full path built the attack sets on the king tests' occupied squares.
        int expected[64];
        for (int c = 0; c < 2; c++) {
            walk_attack_map(c, expected);
            for (int q = 0; q < 64; q++)
                ASSERT_EQ(attack_entry(c, q), expected[q])
                    << "side " << c << " square " << q << " ply " << ply;
        }
    }
    if (depth == 0)
        return;
    gen_all_moves(side, ply);
    for (int i = tree_start[ply - 1]; i < tree_start[ply]; i++) {
        tree_move m = tree[i];
        int ck, cc, fs, ts;
        push_move(side, m, ck, cc, fs, ts);
        walk_king_tests(other, ply + 1, depth - 1, positions, takeable, checks);
        pop_move(side, m, ck, cc, fs, ts);
        if (testing::Test::HasFatalFailure())
            return;
    }
    pass_turn_king_tests(side, ply, depth, positions, takeable, checks);
}

// The same after a passed turn, recorded as the search records its null move (in check too,
// which the search never passes: the answers must still be right).
void pass_turn_king_tests(int side, int ply, int depth, long& positions, long& takeable, long& checks)
{
    const int saved_last = game_flags.last_to_square, saved_en_passant = en_passant_square;
    half_moves++;
    game_entry& e = game_record[half_moves];
    e = game_entry{};
    e.captured_colour = NEUTRAL;
    e.index_key = index_key;
    e.check_key = check_key;
    e.en_passant = static_cast<int16_t>(en_passant_square);
    game_flags.last_to_square = -1;
    en_passant_square = -1;
    walk_king_tests(side ^ 1, ply + 1, depth - 1, positions, takeable, checks);
    half_moves--;
    game_flags.last_to_square = saved_last;
    en_passant_square = saved_en_passant;
}

TEST_F(Engine, KingTestsAfterEachMoveAgreeWithTheAttackTest)
{
    long positions = 0, takeable = 0, checks = 0;
    for (const char* position : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                                 "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
                                 "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
                                 "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -",
                                 // a double check (Nd6) whose checking piece can be taken
                                 "4k3/2p5/8/8/4N3/8/8/4RK2 w - -"}) {
        int side = set_up(position);
        prepare_position_scan();
        walk_king_tests(side, 1, 3, positions, takeable, checks);
        ASSERT_FALSE(HasFatalFailure()) << position;
    }
    EXPECT_GT(positions, 50000);
    EXPECT_GT(takeable, 1000);
    EXPECT_GT(checks, 1000);
}

TEST_F(Engine, KnightSquaresGainForEveryEnemyManNearThem)
{
    // One knight each and pawns: the stage is 10, so each enemy man within king distance 2 of
    // a square adds (10 + 2) / 3 = 4 to a white knight there. A black pawn on c6 stands within
    // distance 2 of c4 and cannot attack it (it is on c4's own file).
    set_up("4k3/8/8/8/8/8/n7/4K1N1");
    prepare_position_scan();
    ASSERT_EQ(game_stage, 10);
    ASSERT_EQ(knight_near_piece, 4);
    int without = knight_square_value[WHITE][sq("c4")];
    set_up("4k3/8/2p5/8/8/8/n7/4K1N1");
    prepare_position_scan();
    EXPECT_EQ(knight_square_value[WHITE][sq("c4")], without + knight_near_piece) << "a pawn counts";

    // The enemy king counts as well: d6 is within distance 2 of the king on e8, e4 is not.
    set_up("4k3/8/8/8/8/8/n7/4K1N1");
    prepare_position_scan();
    int near_king = knight_square_value[WHITE][sq("d6")] - knight_table[sq("d6")];
    int far_from_king = knight_square_value[WHITE][sq("e4")] - knight_table[sq("e4")];
    int near_terms = (10 - king_distance[sq("d6")][sq("e1")]) + (10 - king_distance[sq("d6")][sq("e8")]);
    int far_terms = (10 - king_distance[sq("e4")][sq("e1")]) + (10 - king_distance[sq("e4")][sq("e8")]);
    // Both squares are outposts (no black pawn at all) and no other black man is near them.
    EXPECT_EQ(near_king, near_terms + outpost + knight_near_piece);
    EXPECT_EQ(far_from_king, far_terms + outpost);
}

}  // namespace
