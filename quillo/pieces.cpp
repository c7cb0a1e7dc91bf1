// The six piece scorers of the full evaluation. Each gives the positional value of one piece for
// its own side, read from the two sides' attacks, the stage weights and the square tables that
// prepare_position_scan built, and ends (all but the pawn) with the threat tail, which charges an
// attacked piece and counts the pieces that hang. The tests are made on square sets (the attack
// fill gathers the attacks and the pieces by kind and the occupied squares; a whole map entry is
// put together from them at the few squares that need one); the pawn terms that the pawns
// alone decide are worked out once per pawn structure and kept for the next evaluations, and the
// whole values of its unmarked pawns once per position scan.
// Each scorer is built once for each colour, the colour a constant of its build.
#include "pieces.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "attacks.h"
#include "board.h"
#include "eval.h"
#include "movegen.h"

namespace quillo {

const piece_scorer piece_scorers[7] = {nullptr,         score_pawn_sq,  score_knight_sq,
                                       score_bishop_sq, score_rook_sq,  score_queen_sq,
                                       score_king_sq};

namespace {

// piece_is_boxed_in for a piece of `side` and `kind` (a knight, bishop, rook or queen) on s, from
// the sets of the fill: the squares it reaches (up to the first occupied one on each line) that
// hold no own piece and are either not attacked or hold an enemy piece of its kind or higher.
// One test of a set instead of a walk that stops at a square the processor cannot foresee.
template <int side, int kind>
bool boxed_in_by_sets(int s)
{
    constexpr int enemy = side ^ 1;
    square_set reach;
    if constexpr (kind == KNIGHT)
        reach = attack_reach.knight[s];
    else if constexpr (kind == BISHOP)
        reach = bishop_attacks(s, attack_occupied);
    else if constexpr (kind == ROOK)
        reach = rook_attacks(s, attack_occupied);
    else
        reach = bishop_attacks(s, attack_occupied) | rook_attacks(s, attack_occupied);
    square_set worth_taking = 0;
    for (int k = kind; k <= KING; k++)
        worth_taking |= attack_pieces[enemy].squares[k];
    return (reach & ~colour_squares[side] & (~attack_kinds[enemy].any | worth_taking)) == 0;
}

// The squares an enemy's pieces of a cheaper class than `kind` attack (the classes from the
// cheapest: pawns, minor pieces, rooks, queens, the king), and those its pieces of the same class
// attack, from the enemy's sets by kind.
struct attacker_classes {
    square_set cheaper, same;
};

template <int kind>
attacker_classes classes_against(const square_set* by)
{
    const square_set minor = by[KNIGHT] | by[BISHOP];
    if constexpr (kind == KNIGHT || kind == BISHOP)
        return {by[PAWN], minor};
    else if constexpr (kind == ROOK)
        return {by[PAWN] | minor, by[ROOK]};
    else if constexpr (kind == QUEEN)
        return {by[PAWN] | minor | by[ROOK], by[QUEEN]};
    else
        return {by[PAWN] | minor | by[ROOK] | by[QUEEN], by[KING]};
}

// The threat tail of a piece of `side` and `kind` on s with positional value r, read from the
// fill's sets. An attacked piece costs DEFENDED_ATTACKED when it is defended, no attacker is of a
// cheaper class and, if one of its own class attacks it, that one alone does; one so defended by
// a pawn and attacked only by dearer classes costs nothing (but the king); any other attacked
// piece hangs.
template <int side, int kind>
int threat_tail(int s, int r)
{
    const attacks_by_kind& theirs = attack_kinds[side ^ 1];
    if (!(theirs.any >> s & 1))
        return r;
    const attacks_by_kind& own = attack_kinds[side];
    const attacker_classes by = classes_against<kind>(theirs.by_kind);
    if ((own.any & ~by.cheaper & ~(by.same & theirs.several)) >> s & 1) {
        if (kind == KING || ((by.same | ~own.by_kind[PAWN]) >> s & 1))
            return r + DEFENDED_ATTACKED;
        return r;
    }
    hung_count[side]++;
    if constexpr (kind != KING) {
        if (boxed_in_by_sets<side, kind>(s))
            hung_count[side] += 2;
    }
    return r + HUNG_PIECE;
}

// The scorers are built once for each colour, so that a piece's tables are found at fixed places;
// the public ones read the colour from the board and call that colour's build.
using white_side = std::integral_constant<int, WHITE>;
using black_side = std::integral_constant<int, BLACK>;

template <class Scorer>
inline int by_colour_of(int s, Scorer scorer)
{
    return square_colour[s] == WHITE ? scorer(white_side{}) : scorer(black_side{});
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

constexpr int HOME_CENTRE_SQUARES[2][2] = {{11, 12}, {51, 52}};  // d2, e2; d7, e7

// The pawn terms that the two colours' pawns alone decide, each as the set of own pawns it
// applies to: most pawns of a position have none of them, and the sets are worked out once for
// each pawn structure instead of once for each pawn. The terms whose values are fixed (isolated,
// doubled, backward on an open file) are also summed by square.
struct pawn_side_terms {
    square_set isolated;       // no own pawn on a neighbouring file
    square_set doubled;        // another own pawn on the file
    square_set backward;       // not defended by a pawn, the square in front neither
                               // defended by an own pawn nor free of enemy pawn attack
    square_set rammed;         // an enemy pawn directly in front
    square_set passed;         // no enemy pawn on the file
    square_set path_attacked;  // an enemy pawn attacks a square ahead on the file
    square_set home_centre;    // on d2 or e2 (d7, e7 for black)
    square_set any;            // the pawns with a term that the position decides besides the pawns:
                               // backward, rammed, passed, on d2 or e2
    int files;                 // bit f: an own pawn on file f
};

constexpr int32_t MARKED = 1;  // the flag bit of pawn_terms::by_square

struct pawn_terms {
    square_set pawns[2];  // the structure the terms are for
    pawn_side_terms side[2];
    // By square: twice the sum of the fixed-value terms of the pawn there, plus one when the
    // pawn is marked (`any`): one read per pawn gives both.
    int32_t by_square[64];
    // The unmarked pawns' whole values (the square tables and the centre noise decide them
    // besides the structure), kept for each colour while the tables stay those of one
    // position scan (its generation) and the noise is unchanged: their sum and, by square,
    // each one's square score.
    uint64_t unmarked_generation[2];  // 0: not worked out
    int unmarked_noise[2];
    int unmarked_sum[2];
    int16_t unmarked_score[64];
};

// Bumped by every position scan (pawn_square_values_changed), which rebuilds the pawn square
// tables; a structure's unmarked values made under another generation are worked out again.
uint64_t pawn_value_generation = 1;

inline int occupied_files(square_set pawns)
{
    pawns |= pawns >> 32;
    pawns |= pawns >> 16;
    pawns |= pawns >> 8;
    return static_cast<int>(pawns & 0xff);
}

inline square_set file_squares(int files) { return static_cast<square_set>(files) * FILE_A; }

// A set with every square above (fill_up) or below (fill_down) its squares on their files.
inline square_set fill_up(square_set x)
{
    x |= x << 8;
    x |= x << 16;
    return x | x << 32;
}
inline square_set fill_down(square_set x)
{
    x |= x >> 8;
    x |= x >> 16;
    return x | x >> 32;
}

inline square_set pawn_attack_squares(int side, square_set pawns)
{
    return side == WHITE ? ((pawns & ~FILE_A) << 7) | ((pawns & ~FILE_H) << 9)
                         : ((pawns & ~FILE_A) >> 9) | ((pawns & ~FILE_H) >> 7);
}

template <int side>
void find_side_terms(pawn_terms& terms, const square_set* attacks, const int* files)
{
    constexpr int enemy = side ^ 1;
    const square_set own = terms.pawns[side], theirs = terms.pawns[enemy];
    // A pawn's square from the square in front of it.
    auto behind = [](square_set x) { return side == WHITE ? x >> 8 : x << 8; };
    pawn_side_terms& t = terms.side[side];
    t.files = files[side];
    const int beside = ((files[side] << 1) | (files[side] >> 1)) & 0xff;
    t.isolated = own & file_squares(files[side] & ~beside);
    t.doubled = own & (fill_up(own << 8) | fill_down(own >> 8));
    t.backward = own & ~attacks[side] & behind(~attacks[side] & attacks[enemy]);
    t.rammed = own & behind(theirs);
    t.passed = own & ~file_squares(files[enemy]);
    const square_set ahead_attacked =
        side == WHITE ? fill_down(attacks[enemy] >> 8) : fill_up(attacks[enemy] << 8);
    t.path_attacked = t.passed & ahead_attacked;
    t.home_centre = own & (square_bit(HOME_CENTRE_SQUARES[side][0]) | square_bit(HOME_CENTRE_SQUARES[side][1]));
    t.any = t.backward | t.rammed | t.passed | t.home_centre;

    // A file without enemy pawns is open for the isolated and the backward pawn's terms.
    const square_set open_file = ~file_squares(files[enemy]);
    auto add_to_each = [&](square_set x, auto value_on) {
        for (; x; x &= x - 1) {
            const int s = __builtin_ctzll(x);
            terms.by_square[s] += 2 * value_on(s);
        }
    };
    add_to_each(t.isolated, [](int s) { return isolated_penalty[file_of(s)]; });
    add_to_each(t.isolated & open_file, [](int) { return OPEN_ISOLATED; });
    add_to_each(t.doubled, [](int) { return DOUBLED; });
    add_to_each(t.backward & open_file, [](int) { return OPEN_ISOLATED; });
    for (square_set x = t.any; x; x &= x - 1)
        terms.by_square[__builtin_ctzll(x)] |= MARKED;
}

void find_pawn_terms(pawn_terms& terms, square_set white, square_set black)
{
    terms.pawns[WHITE] = white;
    terms.pawns[BLACK] = black;
    terms.unmarked_generation[WHITE] = terms.unmarked_generation[BLACK] = 0;
    clear_bytes<sizeof terms.by_square>(terms.by_square);
    const square_set attacks[2] = {pawn_attack_squares(WHITE, white), pawn_attack_squares(BLACK, black)};
    const int files[2] = {occupied_files(white), occupied_files(black)};
    find_side_terms<WHITE>(terms, attacks, files);
    find_side_terms<BLACK>(terms, attacks, files);
}

// The terms of the structures met last, by a hash of the structure: the search goes back and
// forth between a few (a pawn move and the moves beside it). A slot's pawns are a structure no
// position has until it is first used.
constexpr int PAWN_TERM_SLOT_BITS = 6;
const auto unused_pawn_terms = [] {
    std::array<pawn_terms, 1 << PAWN_TERM_SLOT_BITS> slots{};
    for (pawn_terms& slot : slots)
        slot.pawns[WHITE] = slot.pawns[BLACK] = ~square_set{0};
    return slots;
}();
std::array<pawn_terms, 1 << PAWN_TERM_SLOT_BITS> pawn_structures = unused_pawn_terms;

// The files whose pawns the king's file terms read, as file bits: its own and, by its file, those
// beside it (a: b; b, d, h: the one to the left; c: a and b; e, g: the one to the right; f: h, g).
constexpr int KING_FILES[8] = {0x03, 0x03, 0x07, 0x0c, 0x30, 0xe0, 0xc0, 0xc0};

// The number of files in a set of file bits.
constexpr std::array<uint8_t, 256> FILE_COUNT = [] {
    std::array<uint8_t, 256> count{};
    for (int files = 0; files < 256; files++)
        for (int f = 0; f < 8; f++)
            count[files] = static_cast<uint8_t>(count[files] + (files >> f & 1));
    return count;
}();

pawn_terms* last_pawn_terms = &pawn_structures[0];

const pawn_terms& other_pawn_terms(square_set white, square_set black)
{
    constexpr uint64_t SPREAD = 0x9e3779b97f4a7c15;
    pawn_terms& slot = pawn_structures[((white ^ black * 3) * SPREAD) >> (64 - PAWN_TERM_SLOT_BITS)];
    if (white != slot.pawns[WHITE] || black != slot.pawns[BLACK])
        find_pawn_terms(slot, white, black);
    last_pawn_terms = &slot;
    return slot;
}

// The pawn terms of the pawns the last attack-map fill gathered: those of the last structure
// asked for (all the pawns of one evaluation ask), else those of its slot.
inline const pawn_terms& current_pawn_terms()
{
    const square_set white = attack_pieces[WHITE].squares[PAWN], black = attack_pieces[BLACK].squares[PAWN];
    const pawn_terms& last = *last_pawn_terms;
    if (white != last.pawns[WHITE] || black != last.pawns[BLACK])
        return other_pawn_terms(white, black);
    return last;
}

}  // namespace

namespace {

// The kinds that end a slider's ray at the first piece, as bits by kind: one test, not two.
constexpr unsigned RAY_ENDING_KINDS = 1u << PAWN | 1u << KING;

// One ray of a slider's scan from square s in direction d: the empty squares up to the first pawn
// or king, else up to the piece behind the first piece (the pin or discovered attack of that
// pair), else to the edge; the squares visited are added to `visited` for the king-zone values.
template <int d>
inline void scan_slider_ray(int s, int side, int kind, int& sum, int& mobility, square_set& visited)
{
    const int enemy = side ^ 1;
    const square_set ray = attack_reach.ray[d][s];
    const square_set pieces = ray & attack_occupied;
    if (!pieces) {
        visited |= ray;
        mobility += attack_reach.ray_length[d][s];
        return;
    }
    const int blocker = nearest_square<d>(pieces);
    const square_set behind = pieces & attack_reach.ray[d][blocker];
    if ((RAY_ENDING_KINDS >> square_piece[blocker]) & 1) {
        visited |= ray & ~attack_reach.ray[d][blocker];
        mobility += king_distance[s][blocker] - 1;
    } else if (!behind) {
        visited |= ray;
        mobility += attack_reach.ray_length[d][s] - 1;
    } else {
        const int t = nearest_square<d>(behind);
        visited |= ray & ~attack_reach.ray[d][t];
        mobility += king_distance[s][t] - 2;
        const bool t_attacked = attack_kinds[enemy].any >> t & 1;
        if (square_colour[t] == enemy && (square_piece[t] > kind || !t_attacked)) {
            if (square_colour[blocker] == enemy) {
                sum += PIN_BONUS;
                int pinned_kind = square_piece[blocker];
                if (!(attack_kinds[enemy].any >> blocker & 1) ||
                    attack_entry(side, blocker) > attack_kind_bit[pinned_kind] + 1)
                    hung_count[enemy]++;
            } else {
                sum += XRAY_BONUS;
            }
        }
    }
}

// scan_slider_lines for a slider of `side` and `kind` on s, along the diagonals or along the
// lines; inlined into the scorers, which know both.
template <bool diagonals>
inline int slider_lines(int s, int side, int kind, int& mobility)
{
    int sum = 0;
    mobility = 0;
    square_set visited = 0;
    // Empty squares count also behind the first piece: the squares a discovered move would free.
    if constexpr (diagonals) {
        scan_slider_ray<RAY_NE>(s, side, kind, sum, mobility, visited);
        scan_slider_ray<RAY_NW>(s, side, kind, sum, mobility, visited);
        scan_slider_ray<RAY_SE>(s, side, kind, sum, mobility, visited);
        scan_slider_ray<RAY_SW>(s, side, kind, sum, mobility, visited);
    } else {
        scan_slider_ray<RAY_E>(s, side, kind, sum, mobility, visited);
        scan_slider_ray<RAY_W>(s, side, kind, sum, mobility, visited);
        scan_slider_ray<RAY_N>(s, side, kind, sum, mobility, visited);
        scan_slider_ray<RAY_S>(s, side, kind, sum, mobility, visited);
    }
    // The rays do not overlap, so each king-zone square is counted once, as a walk would.
    for (square_set zone = visited & king_zone_squares[side]; zone; zone &= zone - 1)
        sum += king_zone_value[side][__builtin_ctzll(zone)];
    return sum;
}

}  // namespace

int scan_slider_lines(int s, int& mobility)
{
    const int side = square_colour[s], kind = square_piece[s];
    return kind == BISHOP ? slider_lines<true>(s, side, kind, mobility)
                          : slider_lines<false>(s, side, kind, mobility);
}

namespace {

// The number of squares in a set of a few: the generic build has no population-count instruction.
inline int square_count(square_set set)
{
    int n = 0;
    for (; set; set &= set - 1)
        n++;
    return n;
}

// The squares around the king on `s` where the enemy of `side` has more attackers than `side`:
// the counted sets decide it unless both sides have two or more, and only then are the map's
// counts compared.
square_set outnumbered_around(int s, int side)
{
    const attacks_by_kind& own = attack_kinds[side];
    const attacks_by_kind& theirs = attack_kinds[side ^ 1];
    const square_set around = attack_reach.king[s];
    square_set outnumbered = around & ((theirs.any & ~own.any) | (theirs.several & ~own.several));
    for (square_set both = around & theirs.several & own.several; both; both &= both - 1) {
        const int t = __builtin_ctzll(both);
        if (attack_count(side ^ 1, t) > attack_count(side, t))
            outnumbered |= square_bit(t);
    }
    return outnumbered;
}

// scan_king_zone for the king of `side` on s.
template <int side>
int king_zone(int s)
{
    constexpr int enemy = side ^ 1;
    const int k = king_safety;
    // The squares of the king's bishop, rook and knight moves (the rays end at the first occupied
    // square, as the sliders' attacks do) that an enemy piece moving that way reaches, the enemy's
    // own pieces left out: each adds one, or takes three when the side defends it against a
    // single attacker. The three sets do not meet, so each square is counted once.
    const attacks_by_kind& theirs = attack_kinds[enemy];
    const square_set diagonal = theirs.by_kind[BISHOP] | theirs.by_kind[QUEEN];
    const square_set straight = theirs.by_kind[ROOK] | theirs.by_kind[QUEEN];
    const square_set counted = ((bishop_attacks(s, attack_occupied) & diagonal) |
                                (rook_attacks(s, attack_occupied) & straight) |
                                (attack_reach.knight[s] & theirs.by_kind[KNIGHT])) &
                               ~colour_squares[enemy];
    const square_set held = counted & attack_kinds[side].any & ~theirs.several;
    int i = square_count(counted) - 4 * square_count(held);
    i = std::clamp(i, 0, 35);
    int result = k * king_safety_table[i] / 16;

    const square_set around_king = attack_reach.king[s];
    const bool pawn_near =
        (around_king & (attack_pieces[WHITE].squares[PAWN] | attack_pieces[BLACK].squares[PAWN])) != 0;
    const square_set outnumbered = outnumbered_around(s, side);
    for (square_set where = outnumbered; where; where &= where - 1) {
        const int t = __builtin_ctzll(where);
        const int e = attack_entry(enemy, t), o = attack_entry(side, t);
        if ((e & ATK_QUEEN) && e > 0x201 && o < 0x200)
            result -= 4 * k;
    }
    if (!pawn_near)
        result -= k;
    if (outnumbered & (outnumbered - 1))  // more than one such square
        result -= k;
    return result;
}

template <int side>
int knight_value(int s)
{
    return threat_tail<side, KNIGHT>(s, knight_square_value[side][s]);
}

template <int side>
int bishop_value(int s)
{
    int mob = 0;
    int r = bishop_square_value[side][s] + slider_lines<true>(s, side, BISHOP, mob);
    r += 2 * bishop_mobility[mob];  // at most 13 empty squares on a bishop's rays
    return threat_tail<side, BISHOP>(s, r);
}

template <int side>
int rook_value(int s)
{
    constexpr int enemy = side ^ 1;
    constexpr int seventh = side == WHITE ? 6 : 1;
    int mob = 0;
    const int f = file_of(s);
    int r = rook_base + slider_lines<false>(s, side, ROOK, mob) + rook_mobility[mob];  // at most 14
    if (pawn_count[side][f] == 0) {
        r += ROOK_OPEN;
        if (pawn_count[enemy][f] == 0)
            r += ROOK_OPEN_NO_ENEMY;
    }
    if (rank_of(s) == seventh && pawn_material[enemy] > 100)  // the rarer condition first
        r += 25;
    r += 14 - taxi_distance[s][side_pieces[enemy].square[0]];
    return threat_tail<side, ROOK>(s, r);
}

template <int side>
int queen_value(int s)
{
    const int enemy_king = side_pieces[side ^ 1].square[0];
    int r = king_distance[s][enemy_king] <= 2 ? 12 : 0;
    if (game_stage > 2)
        r += 14 - taxi_distance[s][enemy_king];
    return threat_tail<side, QUEEN>(s, r);
}

template <int side>
int king_value(int s)
{
    constexpr int enemy = side ^ 1;
    int r = king_square_value[side][s];
    if (non_pawn_material[enemy] < 0)
        r /= 2;
    if (king_safety > 0)
        r += king_zone<side>(s);

    if (game_flags.castled[side])
        r += castled_bonus;
    else if (s != (side == WHITE ? 4 : 60))
        r += king_moved;

    const int f = file_of(s);
    const pawn_terms& pawns = current_pawn_terms();
    const int own_files = pawns.side[side].files, enemy_files = pawns.side[enemy].files;
    const int files = KING_FILES[f];
    r += FILE_COUNT[files & ~own_files] * king_open_file + FILE_COUNT[files & ~enemy_files] * king_half_open;

    if (side == computer_side && piece_count[enemy][QUEEN] > 0) {
        if (f >= 6 && (own_files & 0x80) == 0)
            r -= 270;
        if (f <= 1 && (own_files & 0x01) == 0)
            r -= 270;
    }
    return threat_tail<side, KING>(s, r);
}

// The passed pawn's term: its table by whether the path is under pawn attack or in the enemy
// king's reach, weighted by the stage unless nothing can stop it. A path under attack (most
// passed pawns of a middlegame) decides it before the king is looked at.
int passed_pawn_term(int s, int side, int to_move, int k, bool path_attacked)
{
    if (path_attacked)
        return game_stage * passed_pawn_attacked[k] / 10;
    const int enemy = side ^ 1;
    const int enemy_king = side_pieces[enemy].square[0];
    const int king_rank = side == WHITE ? rank_of(enemy_king) : 7 - rank_of(enemy_king);
    const int reach_rank = to_move == enemy ? k - 1 : k;
    const bool king_catches = king_rank >= reach_rank && king_distance[enemy_king][s] < 8 - reach_rank;
    if (!king_catches && non_pawn_material[enemy] <= 0)
        return passed_unstoppable[k];
    if (king_catches)
        return game_stage * passed_king_reach[k] / 10;
    return game_stage * passed_free[k] / 10;
}

// The terms of a marked pawn (`any`) that the rest of the position decides.
int marked_pawn_terms(int s, int side, int to_move, const pawn_terms& terms)
{
    const int enemy = side ^ 1;
    const pawn_side_terms& own = terms.side[side];
    const square_set bit = square_bit(s);
    const int front = side == WHITE ? s + 8 : s - 8;
    int r = 0;
    if ((own.home_centre & bit) && square_colour[front] != NEUTRAL)
        r += BLOCKED_CENTRE;
    if (own.backward & bit) {
        const int attackers = std::min(attack_count(enemy, s), 15);
        r += 2 * backward_penalty[attackers];
        if (square_colour[front] != NEUTRAL)
            r += BACKWARD_BLOCKED;
    }
    if ((own.rammed & bit) && side == computer_side)
        r -= ram_noise;
    if (own.passed & bit) {
        const int k = side == WHITE ? rank_of(s) : 7 - rank_of(s);  // rank seen from the pawn's side
        r += passed_pawn_term(s, side, to_move, k, (own.path_attacked & bit) != 0);
    }
    return r;
}

// The pawn scorer's terms that every pawn has, the structure's terms given (those of the fill).
template <int side>
int pawn_common_value(int s, int32_t own)
{
    // The centre marker's squares are also those of the centre bonus for ranks 4-5 on the d- and
    // e-files: twice the noise value, then once more.
    return pawn_square_value[side][s] + (own >> 1) + centre_marker[s] * 3 * centre_noise;
}

// The pawn scorer with the structure's terms given.
template <int side>
int pawn_value(int s, int to_move, const pawn_terms& terms)
{
    const int32_t own = terms.by_square[s];
    int r = pawn_common_value<side>(s, own);
    if (own & MARKED)
        r += marked_pawn_terms(s, side, to_move, terms);
    return r;
}

// The unmarked pawns of `side` scored into the structure's slot for the current square tables and
// noise.
template <int side>
void find_unmarked_pawn_values(pawn_terms& terms)
{
    int sum = 0;
    for (square_set pawns = terms.pawns[side] & ~terms.side[side].any; pawns; pawns &= pawns - 1) {
        const int s = __builtin_ctzll(pawns);
        const int r = pawn_common_value<side>(s, terms.by_square[s]);
        sum += r;
        terms.unmarked_score[s] = static_cast<int16_t>(clamp16(r));
    }
    terms.unmarked_sum[side] = sum;
    terms.unmarked_noise[side] = centre_noise;
    terms.unmarked_generation[side] = pawn_value_generation;
}

// score_colour_pieces for one colour. The sum, the square scores and the hung counts do not
// depend on the order of the pieces (the list holds each square once), so the pieces are taken
// kind by kind and each kind's scorer is called directly.
template <int side>
int score_side_pieces(const square_set* by_kind, int to_move)
{
    int total = 0;
    auto score_each = [&total](square_set pieces, auto value) {
        for (; pieces; pieces &= pieces - 1) {
            const int sq = __builtin_ctzll(pieces);
            const int r = value(sq);
            total += r;
            square_score[sq] = static_cast<int16_t>(clamp16(r));
        }
    };
    // The unmarked pawns' values as the structure's slot keeps them; the marked pawns (a few of
    // a position's) in a loop of their own, so that no pawn branches on its mark.
    pawn_terms& terms = *last_pawn_terms;
    if (terms.unmarked_generation[side] != pawn_value_generation || terms.unmarked_noise[side] != centre_noise)
        find_unmarked_pawn_values<side>(terms);
    total += terms.unmarked_sum[side];
    const square_set marked = by_kind[PAWN] & terms.side[side].any;
    for (square_set pawns = by_kind[PAWN] & ~marked; pawns; pawns &= pawns - 1) {
        const int s = __builtin_ctzll(pawns);
        square_score[s] = terms.unmarked_score[s];
    }
    score_each(marked, [&](int s) {
        return pawn_common_value<side>(s, terms.by_square[s]) + marked_pawn_terms(s, side, to_move, terms);
    });
    score_each(by_kind[KNIGHT], knight_value<side>);
    score_each(by_kind[BISHOP], bishop_value<side>);
    score_each(by_kind[ROOK], rook_value<side>);
    score_each(by_kind[QUEEN], queen_value<side>);
    score_each(by_kind[KING], king_value<side>);
    return total;
}

}  // namespace

int scan_king_zone(int s)
{
    return by_colour_of(s, [s](auto side) { return king_zone<side>(s); });
}

int score_knight_sq(int s, int)
{
    return by_colour_of(s, [s](auto side) { return knight_value<side>(s); });
}

int score_bishop_sq(int s, int)
{
    return by_colour_of(s, [s](auto side) { return bishop_value<side>(s); });
}

int score_rook_sq(int s, int)
{
    return by_colour_of(s, [s](auto side) { return rook_value<side>(s); });
}

int score_queen_sq(int s, int)
{
    return by_colour_of(s, [s](auto side) { return queen_value<side>(s); });
}

int score_king_sq(int s, int)
{
    return by_colour_of(s, [s](auto side) { return king_value<side>(s); });
}

void pawn_square_values_changed()
{
    pawn_value_generation++;
}

void prepare_pawn_terms()
{
    current_pawn_terms();
}

// The last structure asked for is the fill's (prepare_pawn_terms), and nothing in between asks
// for another.
int score_prepared_pawn_sq(int s, int to_move)
{
    const pawn_terms& terms = *last_pawn_terms;
    return by_colour_of(s, [&](auto side) { return pawn_value<side>(s, to_move, terms); });
}

int score_pawn_sq(int s, int to_move)
{
    prepare_pawn_terms();
    return score_prepared_pawn_sq(s, to_move);
}

int score_colour_pieces(int colour, const square_set* by_kind, int to_move)
{
    return colour == WHITE ? score_side_pieces<WHITE>(by_kind, to_move)
                           : score_side_pieces<BLACK>(by_kind, to_move);
}

}  // namespace quillo
