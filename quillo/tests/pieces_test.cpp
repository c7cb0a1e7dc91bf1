// The piece scorers against a plain reading of their rules: every piece of every position of small
// move trees scored by the engine's scorers and by the walks below (ray tables walked square by
// square, pawn counts and attack maps read square by square), the results and the hung counts
// compared. The engine's scorers work from square sets and keep what a pawn structure decides
// between evaluations, so the trees change the structure and come back to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "attacks.h"
#include "board.h"
#include "eval.h"
#include "makemove.h"
#include "movegen.h"
#include "pieces.h"

#include "board_setup.h"
#include "engine_setup.h"

using namespace quillo;

namespace {

int threat_tail_walk(int s, int side, int r, int v)
{
    int a = attack_map[side ^ 1][s] & 0x4fff;
    if (a == 0)
        return r;
    int own = attack_map[side][s];
    if (own != 0 && a <= v + 1)
        return a >= v || (own & ATK_PAWN) == 0 || v == 0x100 ? r + DEFENDED_ATTACKED : r;
    hung_count[side]++;
    if (v != 0x100 && piece_is_boxed_in(s))
        hung_count[side] += 2;
    return r + HUNG_PIECE;
}

// The slider's rays walked with the move tables: the table's next square goes on along the ray,
// its next direction starts the next ray (and is the same square where the ray ends).
int slider_lines_walk(int s, int& mobility)
{
    const int side = square_colour[s], enemy = side ^ 1, kind = square_piece[s];
    const int mt = move_type[side][kind];
    int sum = 0, blocker = -1;
    mobility = 0;
    for (int t = next_square_table[mt][s][s]; t != s;) {
        const int along = next_square_table[mt][s][t], next_ray = next_direction_table[mt][s][t];
        const bool ray_ends = along == next_ray;
        sum += king_zone_value[side][t];
        if (square_colour[t] == NEUTRAL) {
            mobility++;
        } else if (blocker < 0 && square_piece[t] != PAWN && square_piece[t] != KING) {
            blocker = t;
        } else {
            if (blocker >= 0 && square_colour[t] == enemy &&
                (square_piece[t] > kind || attack_map[enemy][t] == 0)) {
                if (square_colour[blocker] == enemy) {
                    sum += PIN_BONUS;
                    if (attack_map[enemy][blocker] == 0 ||
                        attack_map[side][blocker] > attack_kind_bit[square_piece[blocker]] + 1)
                        hung_count[enemy]++;
                } else {
                    sum += XRAY_BONUS;
                }
            }
            blocker = -1;
            t = next_ray;
            continue;
        }
        if (ray_ends)
            blocker = -1;
        t = along;
    }
    return sum;
}

int king_zone_walk(int s)
{
    const int side = square_colour[s], enemy = side ^ 1, k = king_safety;
    int i = 0;
    // The squares of `kind`'s moves from s, each ray up to its first occupied square.
    auto count = [&](int kind, int bits) {
        const int mt = move_type[side][kind];
        for (int t = next_square_table[mt][s][s]; t != s;) {
            if ((attack_map[enemy][t] & bits) != 0 && square_colour[t] != enemy)
                i += attack_map[side][t] != 0 && (attack_map[enemy][t] & ATK_COUNT_MASK) <= 1 ? -3 : 1;
            t = square_colour[t] == NEUTRAL ? next_square_table[mt][s][t] : next_direction_table[mt][s][t];
        }
    };
    const int queens = piece_count[enemy][QUEEN];
    if (piece_count[enemy][BISHOP] + queens > 0)
        count(BISHOP, 0x1000 | ATK_QUEEN);
    if (piece_count[enemy][ROOK] + queens > 0)
        count(ROOK, ATK_ROOK | ATK_QUEEN);
    if (piece_count[enemy][KNIGHT] > 0)
        count(KNIGHT, 0x2000);
    int result = k * king_safety_table[std::clamp(i, 0, 35)] / 16;
    int j = 0;
    bool pawn_near = false;
    for (int t = 0; t < 64; t++) {
        if (king_distance[s][t] != 1)
            continue;
        pawn_near |= square_piece[t] == PAWN;
        const int e = attack_map[enemy][t], o = attack_map[side][t];
        if ((e & ATK_COUNT_MASK) > (o & ATK_COUNT_MASK)) {
            j++;
            if ((e & ATK_QUEEN) && e > 0x201 && o < 0x200)
                result -= 4 * k;
        }
    }
    return result - (pawn_near ? 0 : k) - (j > 1 ? k : 0);
}

int pawns_on(int side, int f) { return f < 0 || f > 7 ? 0 : pawn_count[side][f]; }

int pawn_walk(int s, int to_move)
{
    const int side = square_colour[s], enemy = side ^ 1, f = file_of(s);
    const int k = side == WHITE ? rank_of(s) : 7 - rank_of(s), fwd = side == WHITE ? 8 : -8;
    const int front = s + fwd;
    const bool front_on_board = on_board(front);
    auto pawn_attacked_by = [](int colour, int t) { return (attack_map[colour][t] & ATK_PAWN) != 0; };
    int r = centre_marker[s] ? 2 * centre_noise : 0;
    if (pawns_on(side, f - 1) == 0 && pawns_on(side, f + 1) == 0)
        r += isolated_penalty[f] + (pawn_count[enemy][f] == 0 ? OPEN_ISOLATED : 0);
    if (pawn_count[side][f] > 1)
        r += DOUBLED;
    r += pawn_square_value[side][s];
    if ((s == (side == WHITE ? 11 : 51) || s == (side == WHITE ? 12 : 52)) && square_colour[front] != NEUTRAL)
        r += BLOCKED_CENTRE;
    if (front_on_board && !pawn_attacked_by(side, s) && !pawn_attacked_by(side, front) &&
        pawn_attacked_by(enemy, front)) {
        r += 2 * backward_penalty[std::min(attack_map[enemy][s] & ATK_COUNT_MASK, 15)];
        r += pawn_count[enemy][f] == 0 ? OPEN_ISOLATED : 0;
        r += square_colour[front] != NEUTRAL ? BACKWARD_BLOCKED : 0;
    }
    if (side == computer_side && front_on_board && square_piece[front] == PAWN && square_colour[front] == enemy)
        r -= ram_noise;
    if (pawn_count[enemy][f] == 0) {
        const int king = side_pieces[enemy].square[0];
        const int king_rank = side == WHITE ? rank_of(king) : 7 - rank_of(king);
        const int reach = to_move == enemy ? k - 1 : k;
        const bool catches = king_rank >= reach && king_distance[king][s] < 8 - reach;
        bool attacked = false;
        for (int t = front; on_board(t); t += fwd)
            attacked |= pawn_attacked_by(enemy, t);
        if (!attacked && !catches && non_pawn_material[enemy] <= 0)
            r += passed_unstoppable[k];
        else
            r += game_stage * (attacked ? passed_pawn_attacked : catches ? passed_king_reach : passed_free)[k] / 10;
    }
    if ((f == 3 || f == 4) && (rank_of(s) == 3 || rank_of(s) == 4))
        r += centre_noise;
    return r;
}

int rook_walk(int s)
{
    const int side = square_colour[s], enemy = side ^ 1, f = file_of(s);
    int mobility = 0;
    int r = rook_base + slider_lines_walk(s, mobility);
    r += rook_mobility[std::min(mobility, 14)];
    if (pawn_count[side][f] == 0)
        r += ROOK_OPEN + (pawn_count[enemy][f] == 0 ? ROOK_OPEN_NO_ENEMY : 0);
    if (pawn_material[enemy] > 100 && rank_of(s) == (side == WHITE ? 6 : 1))
        r += 25;
    r += 14 - taxi_distance[s][side_pieces[enemy].square[0]];
    return threat_tail_walk(s, side, r, 0x400);
}

int king_walk(int s)
{
    const int side = square_colour[s], enemy = side ^ 1, f = file_of(s);
    int r = king_square_value[side][s];
    if (non_pawn_material[enemy] < 0)
        r /= 2;
    if (king_safety > 0)
        r += king_zone_walk(s);
    if (game_flags.castled[side])
        r += castled_bonus;
    else if (s != (side == WHITE ? 4 : 60))
        r += king_moved;
    static const int neighbour_files[8][2] = {{1, -1}, {0, -1}, {0, 1}, {2, -1},
                                              {5, -1}, {7, 6}, {7, -1}, {6, -1}};
    for (int file : {f, neighbour_files[f][0], neighbour_files[f][1]}) {
        if (file < 0)
            continue;
        r += pawn_count[side][file] == 0 ? king_open_file : 0;
        r += pawn_count[enemy][file] == 0 ? king_half_open : 0;
    }
    if (side == computer_side && piece_count[enemy][QUEEN] > 0) {
        r -= f >= 6 && pawn_count[side][7] == 0 ? 270 : 0;
        r -= f <= 1 && pawn_count[side][0] == 0 ? 270 : 0;
    }
    return threat_tail_walk(s, side, r, 0x100);
}

int score_walk(int s, int to_move)
{
    const int side = square_colour[s];
    int mobility = 0;
    switch (square_piece[s]) {
    case PAWN: return pawn_walk(s, to_move);
    case KNIGHT: return threat_tail_walk(s, side, knight_square_value[side][s], 0x800);
    case BISHOP: {
        int r = bishop_square_value[side][s] + slider_lines_walk(s, mobility);
        return threat_tail_walk(s, side, r + 2 * bishop_mobility[std::min(mobility, 14)], 0x800);
    }
    case ROOK: return rook_walk(s);
    case QUEEN: {
        const int king = side_pieces[side ^ 1].square[0];
        int r = king_distance[s][king] <= 2 ? 12 : 0;
        r += game_stage > 2 ? 14 - taxi_distance[s][king] : 0;
        return threat_tail_walk(s, side, r, 0x200);
    }
    default: return king_walk(s);
    }
}

struct scorer_run {
    long pieces = 0, mismatches = 0;
};

// The full evaluation's loop over one colour's pieces (score_colour_pieces) against the walks: its
// sum, the square score it stores for every piece and the hung counts.
void compare_colour_loop(scorer_run& run, int colour, int to_move)
{
    hung_count[WHITE] = hung_count[BLACK] = 0;
    const int got = score_colour_pieces(colour, attack_pieces[colour].squares, to_move);
    const int got_hung[2] = {hung_count[WHITE], hung_count[BLACK]};
    int16_t got_squares[64];
    std::copy(square_score, square_score + 64, got_squares);
    hung_count[WHITE] = hung_count[BLACK] = 0;
    int expected = 0;
    bool squares_agree = true;
    for (int s = 0; s < 64; s++) {
        if (square_colour[s] != colour)
            continue;
        const int r = score_walk(s, to_move);
        expected += r;
        squares_agree &= got_squares[s] == std::clamp(r, -32768, 32767);
    }
    run.pieces++;
    if ((got != expected || !squares_agree || got_hung[WHITE] != hung_count[WHITE] ||
         got_hung[BLACK] != hung_count[BLACK]) &&
        run.mismatches++ < 5)
        ADD_FAILURE() << "colour " << colour << "'s pieces, " << to_move << " to move: " << got << " (hung "
                      << got_hung[WHITE] << "/" << got_hung[BLACK] << "), the walks " << expected << " (hung "
                      << hung_count[WHITE] << "/" << hung_count[BLACK] << ")"
                      << (squares_agree ? "" : ", square scores differ");
}

// Every piece of the position scored both ways, with either side to move; the scorers are called
// in the order the full evaluation calls them, the walks after each.
void compare_scorers(scorer_run& run)
{
    prepare_position_scan();
    // As the full evaluation does: the pawn terms looked up once for all the pieces.
    prepare_pawn_terms();
    for (int c = 0; c < 2; c++) {
        for (int kind = PAWN; kind <= KING; kind++) {
            for (square_set pieces = attack_pieces[c].squares[kind]; pieces; pieces &= pieces - 1) {
                const int s = __builtin_ctzll(pieces);
                for (int to_move : {WHITE, BLACK}) {
                    hung_count[WHITE] = hung_count[BLACK] = 0;
                    const int got = kind == PAWN ? score_prepared_pawn_sq(s, to_move)
                                                 : piece_scorers[kind](s, to_move);
                    const int got_hung[2] = {hung_count[WHITE], hung_count[BLACK]};
                    hung_count[WHITE] = hung_count[BLACK] = 0;
                    const int expected = score_walk(s, to_move);
                    run.pieces++;
                    if ((got != expected || got_hung[WHITE] != hung_count[WHITE] ||
                         got_hung[BLACK] != hung_count[BLACK]) &&
                        run.mismatches++ < 5)
                        ADD_FAILURE() << "kind " << kind << " on " << s << ", " << to_move
                                      << " to move: " << got << " (hung " << got_hung[WHITE] << "/"
                                      << got_hung[BLACK] << "), the walk " << expected << " (hung "
                                      << hung_count[WHITE] << "/" << hung_count[BLACK] << ")";
                }
                // The public slider scan agrees with the walk too.
                if (kind == BISHOP || kind == ROOK) {
                    int mobility = -1, walked = -2;
                    hung_count[WHITE] = hung_count[BLACK] = 0;
                    const int lines = scan_slider_lines(s, mobility);
                    const int hung = hung_count[c ^ 1];
                    hung_count[WHITE] = hung_count[BLACK] = 0;
                    if ((lines != slider_lines_walk(s, walked) || mobility != walked ||
                         hung != hung_count[c ^ 1]) &&
                        run.mismatches++ < 5)
                        ADD_FAILURE() << "slider scan on " << s << ": " << lines << ", mobility " << mobility;
                }
            }
        }
        for (int to_move : {WHITE, BLACK})
            compare_colour_loop(run, c, to_move);
    }
}

// Positions with doubled, isolated, backward, rammed and passed pawns (on both wings, near the
// enemy king and out of its reach), pins and discovered attacks, hung pieces, kings on every kind
// of file, and endings where the king-safety terms are off.
const char* const scorer_positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r1bq1rk1/pp3ppp/2n1p3/2ppP3/3P4/P1PB1N2/2P2PPP/R2QK2R w KQ -",
    "2kr3r/ppp2p1p/2n1b1p1/2bpP3/5B2/2PB1N2/PP3PPP/R3K2R b KQ -",
    "4k3/1p4p1/1P1p2P1/3P4/p1P2p2/P4P2/8/4K3 w - -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "6k1/5ppp/8/1P6/8/8/5PPP/6K1 b - -",
    "3q2k1/pb3p1p/1p2r1p1/3n4/3P4/1BP2N1P/PQ3PP1/4R1K1 w - -",
    "1k1r3r/pp2qpp1/2p1bn1p/4p3/2B1P3/2N1QP2/PPP3PP/2KR3R b - -",
};

TEST_F(Engine, PieceScorersAgreeWithTheRuleWalksOnEveryPieceOfMoveTrees)
{
    scorer_run run;
    // Noise values apart from the defaults and from each other, so that a term counted twice or
    // under the wrong name shows.
    centre_noise = 7;
    ram_noise = 9;
    for (int computer : {BLACK, WHITE}) {
        computer_side = computer;
        opponent_side = computer ^ 1;
        for (const char* position : scorer_positions) {
            const int side = set_up(position);
            game_flags.castled[WHITE] = game_flags.castled[BLACK] = 0;
            compare_scorers(run);
            perft_leaves(side, 1, 3, [&](const tree_move&, perft_step step) {
                if (step != perft_step::before_make)
                    compare_scorers(run);
            });
        }
    }
    centre_noise = ram_noise = 5;
    EXPECT_EQ(run.mismatches, 0) << "of " << run.pieces << " pieces";
    EXPECT_GT(run.pieces, 200000);
}

// The pawns' values kept for a structure belong to one position scan and one centre noise: a
// second position with the same pawns but the kings elsewhere and a piece less (other pawn square
// tables), or the noise changed between two evaluations, must not get the first one's values.
TEST_F(Engine, PawnValuesKeptForAStructureFollowTheSquareTablesAndTheNoise)
{
    // The pawns of every position are the same structure, with unmarked pawns on d4 and e4 (the
    // centre noise's squares).
    const char* const positions[] = {
        "r3k2r/ppp2ppp/2npp3/8/3PP3/2P2P2/PP4PP/R1N1K2R w KQkq -",
        "1k1r3r/ppp2ppp/3pp3/8/3PP3/2P2P2/PP4PP/2KR3R w - -",
        "6k1/ppp2ppp/3pp3/8/3PP3/2P2P2/PP4PP/6K1 b - -",
        "r3k2r/ppp2ppp/2npp3/8/3PP3/2P2P2/PP4PP/R1N1K2R w KQkq -",
    };
    scorer_run run;
    for (const char* position : positions) {
        set_up(position);
        game_flags.castled[WHITE] = game_flags.castled[BLACK] = 0;
        prepare_position_scan();
        prepare_pawn_terms();
        // The noise drawn anew between two evaluations of one position scan.
        for (int noise : {5, 8, 5}) {
            centre_noise = noise;
            for (int c = 0; c < 2; c++)
                for (int to_move : {WHITE, BLACK})
                    compare_colour_loop(run, c, to_move);
        }
    }
    centre_noise = 5;
    EXPECT_EQ(run.mismatches, 0);
}

}  // namespace
