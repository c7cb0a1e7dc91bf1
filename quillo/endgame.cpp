// Endgame scorers for positions where one side has only its king. Mating material drives the
// bare king to the edge (bishop and knight: to a corner of the bishop's colour); a single pawn is
// judged by a table of win/draw rules in coordinates normalized to the pawn's side and wing;
// several pawns by a race of each pawn against the bare king.
#include "endgame.h"

#include <algorithm>
#include <cstdlib>

#include "board.h"
#include "eval.h"
#include "movegen.h"

namespace quillo {

namespace {

// King distance in 1-based coordinates, also for points just off the board.
inline int D(int f1, int r1, int f2, int r2) { return std::max(std::abs(f1 - f2), std::abs(r1 - r2)); }

// Sums an estimate per pawn from the strong side's view; the caller turns the sign for the side to
// move.
int race_of_pawns(int to_move, int strong, int strong_king, int bare_king)
{
    int n = 0;
    for (int i = 1; i <= side_pieces[strong].count; i++)
        if (square_piece[side_pieces[strong].square[i]] == PAWN)
            n++;
    int base = n == 1 ? 50 : 120;
    int kw_rank = rank_of(bare_king);
    int result = 0;
    for (int i = 1; i <= side_pieces[strong].count; i++) {
        int q = side_pieces[strong].square[i];
        if (square_piece[q] != PAWN)
            continue;
        int k = rank_of(q);
        int term, target;
        if (strong == WHITE) {
            // With Black to move the pawn counts one rank further back, since the bare king gets
            // the first step. For rank index 4, a king distance of 5 then lets the pawn run free;
            // with White to move 4 is enough.
            int h = to_move == BLACK ? k - 1 : k;
            if (kw_rank < h || king_distance[bare_king][q] >= 8 - h)
                term = 50 * k + 500;
            else
                term = base + 10 * k;
            // Both kings are measured to the square two ranks ahead of the pawn, or one rank when
            // two would leave the board.
            target = k < 6 ? q + 16 : q + 8;
        } else {
            // Mirrors the White branch with 7 - k for k: 850 - 50 * k equals 50 * (7 - k) + 500.
            int h = to_move == WHITE ? k + 1 : k;
            if (h < kw_rank || king_distance[bare_king][q] >= h + 1)
                term = 850 - 50 * k;
            else
                term = base + 70 - 10 * k;
            target = k > 1 ? q - 16 : q - 8;
        }
        target = std::clamp(target, 0, 63);
        result += term + 8 * taxi_distance[bare_king][target] - 8 * taxi_distance[strong_king][target];
    }
    return result;
}

}  // namespace

// A bare king is recognised by a material sum of exactly 1200. A king with both pawns and pieces
// against it is refused, so static_score treats that position as an ordinary one.
bool is_bare_king_case()
{
    auto lacks_pawns_or_pieces = [](int side) {
        return pawn_material[side] == 0 || non_pawn(side) <= 0;
    };
    return (material[WHITE] == 1200 && lacks_pawns_or_pieces(BLACK)) ||
           (material[BLACK] == 1200 && lacks_pawns_or_pieces(WHITE));
}

// Chooses a scorer by the strong side's pawn and piece sums. A result of 0 also makes static_score
// mark the node terminal.
int score_bare_king_ending(int to_move)
{
    if (material[WHITE] == 1200 && material[BLACK] == 1200)
        return 0;
    recompute_stage_weights();
    int strong = material[WHITE] > material[BLACK] ? WHITE : BLACK;
    int strong_king = side_pieces[strong].square[0];
    int bare_king = side_pieces[strong ^ 1].square[0];
    int m = non_pawn(strong);
    int result;
    if (pawn_material[strong] == 0) {
        // The sum 705 goes to the scorer that needs the right corner; 700 or less than 550 scores
        // as a draw. Otherwise, with m at 550 and the kings two apart, a cornered bare king gives
        // 1030 and one on d4 gives 958.
        if (m == 705)
            result = score_bishop_knight_mate(strong, strong_king, bare_king);
        else if (m == 700 || m < 550)
            result = 0;
        else
            result = m - mate_drive_table[bare_king] - 10 * king_distance[strong_king][bare_king] + 500;
    } else if (pawn_material[strong] == 100) {
        int pawn = -1;
        for (int i = 1; i <= side_pieces[strong].count; i++)
            if (square_piece[side_pieces[strong].square[i]] == PAWN)
                pawn = side_pieces[strong].square[i];
        // Returned directly because this scorer already signs its score for to_move; the negation
        // below would turn it twice.
        return score_single_pawn_ending(to_move, strong, strong_king, bare_king, pawn);
    } else {
        result = race_of_pawns(to_move, strong, strong_king, bare_king);
    }
    return to_move == strong ? result : -result;
}

int score_bishop_knight_mate(int strong, int strong_king, int bare_king)
{
    int b = -1, n = -1;
    for (int i = 1; i <= side_pieces[strong].count; i++) {
        int s = side_pieces[strong].square[i];
        if (square_piece[s] == BISHOP)
            b = s;
        else if (square_piece[s] == KNIGHT)
            n = s;
    }
    // Both squares index distance tables below, so a missing piece must leave here.
    if (b < 0 || n < 0)
        return 0;
    bool dark = (file_of(b) + rank_of(b)) % 2 == 0;
    // The table peaks at a1 and h8. For a bishop of the other colour, ^ 7 mirrors the files, so h1
    // (7) reads the 620 of a1 and a8 (56) that of h8.
    int corner = dark ? bishop_knight_corner[bare_king] : bishop_knight_corner[bare_king ^ 7];
    return (non_pawn(strong) - 300) + corner + king_end_table[strong_king] -
           8 * taxi_distance[strong_king][bare_king] - 2 * king_distance[bare_king][n] -
           king_distance[bare_king][b];
}

// The cache lookup uses the current position's keys, so the arguments must describe the board in
// play. Scores are stored after the sign change and in a table per side, so a hit needs no
// adjustment.
int score_single_pawn_ending(int to_move, int strong, int strong_king, int bare_king, int pawn)
{
    ecache_entry* slot = ecache_slot(to_move);
    if (slot && ecache_has(to_move)) {
        ecache_hits++;
        return slot->score;
    }
    // Normalize: ranks seen from the strong side, files mirrored so the pawn is on a-d.
    bool mirror_files = file_of(pawn) >= 4;
    // A white pawn on g4 becomes P 2, R 4; a black one on g4 becomes P 2, R 5.
    auto nf = [&](int s) { return mirror_files ? 8 - file_of(s) : file_of(s) + 1; };
    auto nr = [&](int s) { return strong == BLACK ? 8 - rank_of(s) : rank_of(s) + 1; };
    int P = nf(pawn), R = nr(pawn);
    int Kf = nf(strong_king), Kr = nr(strong_king);
    int kf = nf(bare_king), kr = nr(bare_king);
    int win = to_move == strong ? single_pawn_verdict(P, R, Kf, Kr, kf, kr)
                                : single_pawn_verdict_other(P, R, Kf, Kr, kf, kr);
    int score;
    // A win outranks any draw: R 5 with the bare king three squares from the pawn gives 30 + 250 +
    // 400 = 680, while a draw stays at 35 or below.
    if (win)
        score = 10 * king_distance[pawn][bare_king] + 50 * R + 400;
    else
        score = 5 * king_distance[pawn][bare_king] - 5 * king_distance[strong_king][bare_king] + 10;
    if (to_move != strong)
        score = -score;
    if (ecache_store_allowed && slot) {
        // Claiming replaces the whole entry, so the squares and the score must be written after
        // it.
        ecache_claim_slot(to_move, slot);
        ecache_put_squares(to_move, slot, square_score);
        slot->score = static_cast<int16_t>(score);
        ecache_stores++;
    }
    return score;
}

// Tries each legal move of the bare king and asks the other verdict about the result. One drawing
// move is enough for a draw; a win needs all of them to lose.
int single_pawn_verdict_other(int P, int R, int Kf, int Kr, int kf, int kr)
{
    int counted = 0;
    for (int df = -1; df <= 1; df++) {
        for (int dr = -1; dr <= 1; dr++) {
            if (df == 0 && dr == 0)
                continue;
            int f = kf + df, r = kr + dr;
            // This test precedes the capture test, so a pawn guarded by its king cannot be taken.
            if (f < 1 || f > 8 || r < 1 || r > 8 || D(f, r, Kf, Kr) <= 1)
                continue;
            if (f == P && r == R)
                return 0;  // the bare king takes the pawn
            bool attacked_by_pawn = r == R + 1 && (f == P - 1 || f == P + 1);
            if (attacked_by_pawn)
                continue;
            counted++;
            if (single_pawn_verdict(P, R, Kf, Kr, f, r) == 0)
                return 0;
        }
    }
    // With no legal move the bare king is stalemated, hence a draw.
    return counted > 0 ? 1 : 0;
}

// The rules are tried in order and the first match decides, so moving one can change verdicts.
int single_pawn_verdict(int P, int R, int Kf, int Kr, int kf, int kr)
{
    // A pawn on its second rank can advance two squares, so it needs as many moves to promote as
    // one on the third.
    const int Rp = R == 2 ? 3 : R;
    const int X = std::abs(kf - P), Y = std::abs(Kf - P);
    const int m = P - 1, n = P + 1;
    const int A = D(kf, kr, P, Rp), B = D(Kf, Kr, P, Rp), e = D(kf, kr, P, 8);

    // 1: rook pawn
    if (P == 1) {
        // The strong king is shut in before its own pawn. This must precede the R == 7 win below,
        // which would also match.
        if (kf == 3 && R == 7 && Kf == 1 && Kr == 8 && kr > 6)
            return 0;
        if (kf == 3 && R == 6 && Kf <= 3 && Kr == 6 && kr == 8)
            return 1;
        if (kf == 1 && R < kr)
            return 0;
        if (R == 7 && kf > 2)
            return 1;
        if ((kf <= 3 && kr - Rp > 1) || (Kf == 1 && kf == 3 && Kr - R == 1 && kr - R == 1))
            return 0;
    }
    // 2: the bare king is outside the pawn's square
    if (8 - Rp < e)
        return 1;
    // 3
    if (A - B < -1 && X != kr - R)
        return 0;
    // 4
    if (P == 1 && R <= 3 && Kf < 3 && Kr == 8 && kf == 4 && kr > 6)
        return 1;
    // 5
    if (P == 2 && R == 6 && kf == 1 && kr == 8 && ((Kf <= 3 && Kr == 6) || (Kf == 4 && Kr == 8)))
        return 0;
    // 6
    if (R == 7) {
        // With the pawn on d7 and kings on d5 and d8, Kc6 forces Ke7, and Kc7 then promotes.
        if (Kr <= 7 && B == 2 && e == 0)
            return 1;
        // With kings on d6 and d8 and the pawn on d7, the side to move wins by stepping aside;
        // with the bare king to move it is stalemate, found in single_pawn_verdict_other.
        if ((Kr == 6 && Kf == P && e == 0) || (Kr > 5 && B <= 2 && e != 0))
            return 1;
    }
    // 7
    const int C1 = D(kf, kr, m, R + 2), C2 = D(Kf, Kr, kf, kr - 2), C3 = D(kf, kr, n, R + 2);
    if (R == 6) {
        // On R 6, C3 is the distance to the last rank: the strong king must come beside the pawn
        // before the bare king gets there.
        if (D(kf, kr, n, 6) > 1 && D(Kf, Kr, n, 6) < C3)
            return 1;
        if (P != 1) {
            if (D(Kf, Kr, m, R) < C1 || (kr == 8 && X == 1 && C2 == 1))
                return 1;
        } else if (Kf == 1 && Kr == 8 && kf == 2 && kr == 6) {
            // After a7 Kc7 the king on a8 is stalemated.
            return 0;
        }
    }
    // 8
    if (R >= 5 && Y == 2 && Kr == R && Kf == kf && kr == Kr + 2)
        return 1;
    // 9
    const int E1 = D(kf, kr, n, R + 1), E2 = D(Kf, Kr, n, R + 1);
    // For P 1, file m is off the board, so E3 and E4 are read only where P is not 1.
    const int E3 = D(kf, kr, m, R + 1), E4 = D(Kf, Kr, m, R + 1);
    if (P != 1 && R == 5) {
        if (Y <= 1 && Kr == 6)
            return 1;
        if ((E2 == 1 && E1 > 1) || (Kr > 3 && Kf == kf && kr - R > 1 && X == 3) || (E4 == 1 && E3 > 1))
            return 1;
    }
    // 10
    if (R == 2 && kr == 3 && X >= 2 && D(Kf, Kr, kf, 5) <= 1)
        return 1;
    // 11
    if (Kr - R == 2 && R == kr && X == 1 && Y > 1 && (Kf - P) * (kf - P) > 0)
        return 0;
    // 12
    if (P == 1 && Kf == 1 && Kr == kr && kf > 3)
        return 1;
    // 13
    const int Z = Kf >= P ? n : m;
    // W is the rank reached by walking diagonally toward the pawn: a strong king on file 6, rank 6
    // with P 4 gets Z 5, W 5 and F 1.
    const int W = (Y == 0 && kr < Kr) ? Kr - 1 : Kr - Y + 1;
    const int F = D(Kf, Kr, Z, W);
    if (Kr - R > Y && Kr - kr >= -1 && A + Rp - W - F >= -1 && F < D(kf, kr, Z, W))
        return 1;
    // 14
    const int V = X - Y;
    if (P == 1 && kf > 3) {
        // G is the rank where the bare king, walking diagonally, meets the c-file: from file 6,
        // rank 4 it is 7. Reaching it in time holds the draw against a rook pawn.
        int G = kr + 1 < Kr ? kr : std::min(kf + kr - 3, 8);
        if (Rp < G) {
            int H1 = D(Kf, Kr, 3, G), H2 = D(kf, kr, 3, G);
            if (H2 - H1 < -1 || (H1 >= H2 && V <= 0))
                return 0;
        }
    }
    // 15
    const int J = D(kf, kr, n, R + 3);
    // The second case gives the strong king the opposition: it steps in two ranks below the bare
    // king on the same file.
    if ((E2 < E1 && E2 < J && R - Kr != P - Kf) || (J == 0 && E2 == 1))
        return 1;
    // 16
    if (P != 1) {
        int K = D(kf, kr, m, R + 3);
        // Same test on the pawn's other side, with the diagonal exclusion mirrored.
        if ((E4 < E3 && E4 < K && R - Kr != Kf - P) || (K == 0 && E4 == 1))
            return 1;
    }
    // 17
    if (D(Kf, Kr, n, R + 2) < C3)
        return 1;
    if (P >= 2 && D(Kf, Kr, m, R + 2) < C1)
        return 1;
    // 18
    if (R == kr && ((Y <= 2 && R == Kr + 1 && X != 2) || (D(Kf, Kr, kf - 1, kr + 2) <= 1 && kf - P > 1) ||
                    (D(Kf, Kr, kf + 1, kr + 2) <= 1 && kf - P < -1)))
        return 1;
    // 19
    if (P != 1) {
        if ((R == kr && X > 1 && D(Kf, Kr, P, R - 1) < 2) || (kr - R > 2 && C2 == 1))
            return 1;
        if ((Kr - R > 1 && Kr < kr && V >= 0) || (Y <= 2 && Kr - R > 2 && P != kf && Kr - kr < 2))
            return 1;
        // When this condition holds, the else branch is not tried even if the inner test fails.
        if (Kr >= R && kr - R > 4 && X > 2) {
            if (V >= -1 && (Rp == 3 || (R == 2 && kr == 8)))
                return 1;
        } else if (V >= -1 && R == 2 && kr == 8) {
            return 1;
        }
    }
    // 20
    const int Q = kf < P ? kf + 1 : kf - 1;
    // The tests are negated, so a draw is the default here. A bare king level with the pawn and
    // two files to its left loses if the strong king is within a step of the square two files
    // right of the pawn and one rank behind.
    if ((X < 2 || kr != Rp || D(Kf, Kr, Q, Kr + 2) > 1) &&
        (R != kr || kf - P != -2 || D(Kf, Kr, P + 2, R - 1) > 1) &&
        (P < 3 || R != kr || kf != P + 2 || D(Kf, Kr, P - 2, R - 1) > 1))
        return 0;
    // 21
    return 1;
}

}  // namespace quillo
