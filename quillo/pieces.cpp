// The six piece scorers of the full evaluation. Each gives the positional value of one piece for
// its own side, read from the two attack maps, the stage weights and the square tables that
// prepare_position_scan built, and ends (all but the pawn) with the threat tail, which charges an
// attacked piece and counts the pieces that hang.
#include "pieces.h"

#include <algorithm>
#include <cstdlib>

#include "attacks.h"
#include "board.h"
#include "eval.h"
#include "movegen.h"

namespace quillo {

const piece_scorer piece_scorers[7] = {nullptr,         score_pawn_sq,  score_knight_sq,
                                       score_bishop_sq, score_rook_sq,  score_queen_sq,
                                       score_king_sq};

namespace {

constexpr int CLASS_MINOR = 0x800;
constexpr int CLASS_ROOK = 0x400;
constexpr int CLASS_QUEEN = 0x200;
constexpr int CLASS_KING = 0x100;

// The attack value, masked as the threat tail compares it.
inline int enemy_attack(int side, int s) { return attack_map[side ^ 1][s] & 0x4fff; }

int threat_tail(int s, int side, int r, int v)
{
    int a = enemy_attack(side, s);
    if (a == 0)
        return r;
    int own = attack_map[side][s];
    if (own != 0 && a <= v + 1) {
        bool pawn_defends = (own & ATK_PAWN) != 0;
        if (a >= v || !pawn_defends || v == CLASS_KING)
            return r + DEFENDED_ATTACKED;
        return r;
    }
    hung_count[side]++;
    if (v != CLASS_KING && piece_is_boxed_in(s))
        hung_count[side] += 2;
    return r + HUNG_PIECE;
}

// An enemy pawn attacks square t (enemy of `side`).
bool enemy_pawn_attacks(int side, int t)
{
    return (attack_map[side ^ 1][t] & ATK_PAWN) != 0;
}

}  // namespace

bool piece_is_boxed_in(int s)
{
    int side = square_colour[s];
    int kind = square_piece[s];
    if (side == NEUTRAL || kind == NO_PIECE)
        return false;
    int enemy = side ^ 1;
    int mt = move_type[side][kind];
    int t = next_square_table[mt][s][s];
    while (t != s) {
        bool unsafe = square_colour[t] == side ||
                      (attack_map[enemy][t] != 0 &&
                       (square_colour[t] == NEUTRAL || square_piece[t] < kind));
        if (!unsafe)
            return false;
        t = square_colour[t] == NEUTRAL ? next_square_table[mt][s][t] : next_direction_table[mt][s][t];
    }
    return true;
}

namespace {

// One ray of scan_slider_lines, from square s in direction d: the king-zone values and the empty
// squares up to the first pawn or king, else up to the piece behind the first piece (the pin or
// discovered attack of that pair), else to the edge.
template <int d>
void scan_slider_ray(int s, int side, int kind, int& sum, int& mobility)
{
    const int enemy = side ^ 1;
    const square_set ray = attack_reach.ray[d][s];
    const square_set pieces = ray & attack_occupied;
    square_set visited = ray;
    if (!pieces) {
        mobility += attack_reach.ray_length[d][s];
    } else {
        const int blocker = nearest_square<d>(pieces);
        const square_set behind = pieces & attack_reach.ray[d][blocker];
        if (square_piece[blocker] == PAWN || square_piece[blocker] == KING) {
            visited &= ~attack_reach.ray[d][blocker];
            mobility += king_distance[s][blocker] - 1;
        } else if (!behind) {
            mobility += attack_reach.ray_length[d][s] - 1;
        } else {
            const int t = nearest_square<d>(behind);
            visited &= ~attack_reach.ray[d][t];
            mobility += king_distance[s][t] - 2;
            if (square_colour[t] == enemy && (square_piece[t] > kind || attack_map[enemy][t] == 0)) {
                if (square_colour[blocker] == enemy) {
                    sum += PIN_BONUS;
                    int pinned_kind = square_piece[blocker];
                    if (attack_map[enemy][blocker] == 0 ||
                        attack_map[side][blocker] > attack_kind_bit[pinned_kind] + 1)
                        hung_count[enemy]++;
                } else {
                    sum += XRAY_BONUS;
                }
            }
        }
    }
    for (square_set zone = visited & king_zone_squares[side]; zone; zone &= zone - 1)
        sum += king_zone_value[side][__builtin_ctzll(zone)];
}

}  // namespace

int scan_slider_lines(int s, int& mobility)
{
    int side = square_colour[s];
    int kind = square_piece[s];
    int sum = 0;
    mobility = 0;
    // Empty squares count also behind the first piece: the squares a discovered move would free.
    if (kind == BISHOP) {
        scan_slider_ray<RAY_NE>(s, side, kind, sum, mobility);
        scan_slider_ray<RAY_NW>(s, side, kind, sum, mobility);
        scan_slider_ray<RAY_SE>(s, side, kind, sum, mobility);
        scan_slider_ray<RAY_SW>(s, side, kind, sum, mobility);
    } else {
        scan_slider_ray<RAY_E>(s, side, kind, sum, mobility);
        scan_slider_ray<RAY_W>(s, side, kind, sum, mobility);
        scan_slider_ray<RAY_N>(s, side, kind, sum, mobility);
        scan_slider_ray<RAY_S>(s, side, kind, sum, mobility);
    }
    return sum;
}

int scan_king_zone(int s)
{
    int side = square_colour[s];
    int enemy = side ^ 1;
    int k = king_safety;
    int i = 0;
    auto count_square = [&](int t, int bits) {
        if ((attack_map[enemy][t] & bits) == 0 || square_colour[t] == enemy)
            return;
        if (attack_map[side][t] != 0 && (attack_map[enemy][t] & ATK_COUNT_MASK) <= 1)
            i -= 3;
        else
            i++;
    };
    // The rays end at the first occupied square, as the sliders' attacks do.
    auto count_squares = [&](square_set squares, int bits) {
        for (; squares; squares &= squares - 1)
            count_square(__builtin_ctzll(squares), bits);
    };
    int queens = piece_count[enemy][QUEEN];
    if (piece_count[enemy][BISHOP] + queens > 0)
        count_squares(bishop_attacks(s, attack_occupied), 0x1000 | ATK_QUEEN);
    if (piece_count[enemy][ROOK] + queens > 0)
        count_squares(rook_attacks(s, attack_occupied), ATK_ROOK | ATK_QUEEN);
    if (piece_count[enemy][KNIGHT] > 0)
        count_squares(attack_reach.knight[s], 0x2000);
    i = std::clamp(i, 0, 35);
    int result = k * king_safety_table[i] / 16;

    int j = 0;
    bool pawn_near = false;
    for (square_set around = attack_reach.king[s]; around; around &= around - 1) {
        const int t = __builtin_ctzll(around);
        if (square_piece[t] == PAWN)
            pawn_near = true;
        int e = attack_map[enemy][t], o = attack_map[side][t];
        if ((e & ATK_COUNT_MASK) > (o & ATK_COUNT_MASK)) {
            j++;
            if ((e & ATK_QUEEN) && e > 0x201 && o < 0x200)
                result -= 4 * k;
        }
    }
    if (!pawn_near)
        result -= k;
    if (j > 1)
        result -= k;
    return result;
}

int score_knight_sq(int s, int)
{
    int side = square_colour[s];
    return threat_tail(s, side, knight_square_value[side][s], CLASS_MINOR);
}

int score_bishop_sq(int s, int)
{
    int side = square_colour[s];
    int mob = 0;
    int r = bishop_square_value[side][s] + scan_slider_lines(s, mob);
    r += 2 * bishop_mobility[std::min(mob, 14)];
    return threat_tail(s, side, r, CLASS_MINOR);
}

int score_rook_sq(int s, int)
{
    int side = square_colour[s];
    int enemy = side ^ 1;
    int mob = 0;
    int f = file_of(s);
    int r = rook_base + scan_slider_lines(s, mob) + rook_mobility[std::min(mob, 14)];
    if (pawn_count[side][f] == 0) {
        r += ROOK_OPEN;
        if (pawn_count[enemy][f] == 0)
            r += ROOK_OPEN_NO_ENEMY;
    }
    int seventh = side == WHITE ? 6 : 1;
    if (pawn_material[enemy] > 100 && rank_of(s) == seventh)
        r += 25;
    r += 14 - taxi_distance[s][side_pieces[enemy].square[0]];
    return threat_tail(s, side, r, CLASS_ROOK);
}

int score_queen_sq(int s, int)
{
    int side = square_colour[s];
    int enemy_king = side_pieces[side ^ 1].square[0];
    int r = king_distance[s][enemy_king] <= 2 ? 12 : 0;
    if (game_stage > 2)
        r += 14 - taxi_distance[s][enemy_king];
    return threat_tail(s, side, r, CLASS_QUEEN);
}

int score_king_sq(int s, int)
{
    int side = square_colour[s];
    int enemy = side ^ 1;
    int r = king_square_value[side][s];
    if (non_pawn_material[enemy] < 0)
        r /= 2;
    if (king_safety > 0)
        r += scan_king_zone(s);

    if (game_flags.castled[side])
        r += castled_bonus;
    else if (s != (side == WHITE ? 4 : 60))
        r += king_moved;

    int f = file_of(s);
    auto file_terms = [&](int file) {
        if (pawn_count[side][file] == 0)
            r += king_open_file;
        if (pawn_count[enemy][file] == 0)
            r += king_half_open;
    };
    file_terms(f);
    switch (f) {
    case 0: file_terms(1); break;
    case 1: case 3: case 7: file_terms(f - 1); break;
    case 2: file_terms(0); file_terms(1); break;
    case 4: case 6: file_terms(f + 1); break;
    case 5: file_terms(7); file_terms(6); break;
    }

    if (side == computer_side && piece_count[enemy][QUEEN] > 0) {
        if (f >= 6 && pawn_count[side][7] == 0)
            r -= 270;
        if (f <= 1 && pawn_count[side][0] == 0)
            r -= 270;
    }
    return threat_tail(s, side, r, CLASS_KING);
}

int score_pawn_sq(int s, int to_move)
{
    int side = square_colour[s];
    int enemy = side ^ 1;
    int f = file_of(s);
    int k = side == WHITE ? rank_of(s) : 7 - rank_of(s);  // rank seen from the pawn's side
    int fwd = side == WHITE ? 8 : -8;
    int front = s + fwd;
    bool front_on_board = front >= 0 && front < 64;

    int r = centre_marker[s] ? 2 * centre_noise : 0;

    bool left = f > 0 && pawn_count[side][f - 1] > 0;
    bool right = f < 7 && pawn_count[side][f + 1] > 0;
    if (!left && !right) {
        r += isolated_penalty[f];
        if (pawn_count[enemy][f] == 0)
            r += OPEN_ISOLATED;
    }
    if (pawn_count[side][f] > 1)
        r += DOUBLED;

    r += pawn_square_value[side][s];

    int home_centre_d = side == WHITE ? 11 : 51, home_centre_e = side == WHITE ? 12 : 52;
    if ((s == home_centre_d || s == home_centre_e) && front_on_board &&
        square_colour[front] != NEUTRAL)
        r += BLOCKED_CENTRE;

    if (front_on_board && (attack_map[side][s] & ATK_PAWN) == 0 &&
        (attack_map[side][front] & ATK_PAWN) == 0 && enemy_pawn_attacks(side, front)) {
        int attackers = std::min(attack_map[enemy][s] & ATK_COUNT_MASK, 15);
        r += 2 * backward_penalty[attackers];
        if (pawn_count[enemy][f] == 0)
            r += OPEN_ISOLATED;
        if (square_colour[front] != NEUTRAL)
            r += BACKWARD_BLOCKED;
    }

    if (side == computer_side && front_on_board && square_piece[front] == PAWN &&
        square_colour[front] == enemy)
        r -= ram_noise;

    if (pawn_count[enemy][f] == 0) {
        int enemy_king = side_pieces[enemy].square[0];
        int king_rank = side == WHITE ? rank_of(enemy_king) : 7 - rank_of(enemy_king);
        int reach_rank = to_move == enemy ? k - 1 : k;
        bool king_catches = king_rank >= reach_rank && king_distance[enemy_king][s] < 8 - reach_rank;
        bool path_attacked = false;
        for (int t = front; t >= 0 && t < 64; t += fwd)
            if (enemy_pawn_attacks(side, t))
                path_attacked = true;
        if (!path_attacked && !king_catches && non_pawn_material[enemy] <= 0)
            r += passed_unstoppable[k];
        else if (path_attacked)
            r += game_stage * passed_pawn_attacked[k] / 10;
        else if (king_catches)
            r += game_stage * passed_king_reach[k] / 10;
        else
            r += game_stage * passed_free[k] / 10;
    }

    if ((f == 3 || f == 4) && (rank_of(s) == 3 || rank_of(s) == 4))
        r += centre_noise;
    return r;
}

}  // namespace quillo
