// The computer's move. choose_computer_move sets the time budget, prepares the evaluation and
// the root move list, and deepens iteratively over alpha_beta_node with aspiration windows; then
// it plays the best root move, detects mates and draws, announces the move and books its time.
// alpha_beta_node is the recursive search, one named function per step over a search_node:
// transposition cut-offs, null move, check, threat, pawn and recapture extensions, futility
// pruning and a capture-only horizon search. The tree and the per-ply records are fixed, so the
// node loop allocates nothing.
#include "search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "book.h"
#include "clock.h"
#include "eval.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"
#include "notation.h"
#include "startup.h"
#include "think.h"
#include "ttable.h"

namespace quillo {

int16_t contempt;
int16_t WAwindow = 50, BAwindow = 50, WBwindow = 50, BBwindow = 50;
int root_score, previous_score = NO_SCORE;
int root_stage;
int extension_limit;
int64_t extra_unit;
int extra_count;
int pondering;
int draw_reason;
long fail_low_count, fail_high_count;
uint16_t root_variation[VARIATION_SIZE];
int search_score;
int search_side;
uint16_t root_move_flags;

namespace {

// Deepest ply a node may search; beyond it the node returns its static score.
constexpr int LAST_SEARCH_PLY = 33;
// A node needs room in the tree for its own moves (at most 218 in any position).
constexpr int TREE_RESERVE = 230;
// The budget of a ponder search (centiseconds): it ends by input, not by time.
constexpr int64_t PONDER_BUDGET = 9999999;
// Nodes between two looks at the clock and the input.
constexpr long POLL_INTERVAL_NODES = 4000;
// A position can repeat only this many half-moves after the last irreversible one.
constexpr int REPETITION_MIN_HALF_MOVES = 3;
// Half-moves without a capture or pawn move that draw the game (the fifty-move rule).
constexpr int FIFTY_MOVE_HALF_MOVES = 100;
// The half-move at which the game ends drawn.
constexpr int GAME_LENGTH_LIMIT = 400;
// Check and threat extensions that need queens on the board stop after this game stage.
constexpr int THREAT_STAGE_LIMIT = 5;
// How far beyond the iteration depth the threat rules may push the extension limit.
constexpr int THREAT_LIMIT_REACH = 15;
// The null move and futility need more non-pawn material than this (a queen's worth).
constexpr int PRUNING_MATERIAL = 1100;
// Futility margin per ply of depth, and the null move's depth reduction.
constexpr int FUTILITY_MARGIN = 50;
constexpr int NULL_MOVE_REDUCTION = 3;
// A root fail low at or below this score grants up to FAIL_LOW_EXTRA_UNITS units of extra time.
constexpr int FAIL_LOW_EXTRA_SCORE = 300;
constexpr int FAIL_LOW_EXTRA_UNITS = 12;
// History entries stop growing past this value.
constexpr int32_t HISTORY_CAP = 4095;
// Material of a bare king, and the most a side may have and still be no more than a king and a
// minor piece.
constexpr int BARE_KING_MATERIAL = 1200;
constexpr int LONE_MINOR_MATERIAL = 1749;

// The root list and windows of a ponder search, kept so that a real search can continue it when
// the user plays the pondered move.
struct ponder_state {
    bool valid = false;
    uint32_t index_key = 0, check_key = 0;
    int side = 0;
    int alpha = 0, beta = 0, score = 0;
    std::vector<tree_move> root_moves;
} saved_ponder;

int root_alpha, root_beta;

// Moves whose child key prefetch_child_slots does not work out before the move is made.
constexpr uint16_t MF_KEY_UNFORESEEN = MF_CASTLE | MF_EN_PASSANT | MF_PROMOTE;

// Restores the extension limit when a node returns.
struct limit_guard {
    int saved;
    limit_guard() : saved(extension_limit) {}
    ~limit_guard() { extension_limit = saved; }
};

inline bool time_control_or_move_time() { return time_control_in_force || per_move_time > 0; }

inline int lower_window(int side) { return side == WHITE ? WAwindow : BAwindow; }
inline int upper_window(int side) { return side == WHITE ? WBwindow : BBwindow; }

void copy_variation(uint16_t* to, uint16_t first, const uint16_t* rest)
{
    to[0] = first;
    int k = 0;
    while (k < VARIATION_SIZE - 2 && rest[k] != 0) {
        to[k + 1] = rest[k];
        k++;
    }
    to[k + 1] = 0;
}

// The root's variation into the plies' mate killers, which carry it into the next search.
void variation_to_plies(const uint16_t* variation)
{
    for (int p = 1; p < PLY_SLOTS && p - 1 < VARIATION_SIZE; p++) {
        plies[p].pv_move = variation[p - 1];
        if (variation[p - 1] == 0)
            break;
    }
}

// The clock and the input, looked at once every POLL_INTERVAL_NODES nodes: kept out of the
// node's code.
[[gnu::cold, gnu::noinline]] void poll_clock_in_node()
{
    poll_clock_and_input(0);
    next_poll_nodes = node_count + POLL_INTERVAL_NODES;
    // No line will ever come once the input has ended: the end counts as one waiting, so a
    // search without a clock ends, its move is made, and the reader then meets the end.
    if (input_at_end() && !game_flags.timed_out)
        game_flags.stop_search = 1;
    // A line already read ahead by the reader waits as much as one in the descriptor.
    if (input_buffered()) {
        if (!game_flags.timed_out)
            game_flags.stop_search = 1;
        game_flags.both_sides = 0;
    }
    if (game_flags.stop_search) {
        game_flags.timed_out = 1;
        game_flags.extra_time = 0;
    }
    if (time_control_or_move_time() && elapsed_time >= response_time + extra_time_total &&
        iteration_depth > 2) {
        if (game_flags.single_period_move || !time_control_in_force || extra_count > 4) {
            game_flags.timed_out = 1;
        } else {
            game_flags.extra_time = 1;
            extra_count++;
            extra_time_total += extra_unit;
        }
    }
}

inline void poll_time_in_node()
{
    if (node_count >= next_poll_nodes) [[unlikely]]
        poll_clock_in_node();
    else if (!time_control_in_force && game_flags.extra_time && iteration_depth > 2) [[unlikely]]
        game_flags.timed_out = 1;
}

void clear_search_statistics()
{
    node_count = 0;
    moves_generated = 0;
    eval_count = ecache_stores = ecache_hits = 0;
    fail_low_count = fail_high_count = 0;
    reset_hash_counters();
    next_poll_nodes = POLL_INTERVAL_NODES;
}

// Move the root entry at index i to the front, shifting the others down.
[[gnu::cold, gnu::noinline]] void root_to_front(int i)
{
    if (i <= 0)
        return;
    tree_move m = tree[i];
    std::memmove(&tree[1], &tree[0], sizeof(tree_move) * static_cast<std::size_t>(i));
    tree[0] = m;
}

[[gnu::cold, gnu::noinline]] int find_root_move(uint16_t move)
{
    for (int i = tree_start[0]; i < tree_start[1]; i++)
        if (packed_move(tree[i].from, tree[i].to) == move)
            return i;
    return -1;
}

// Cut-off from a table or file hit: the move goes into the tree and the variation.
int table_cutoff(int ply, uint16_t move, int score, uint16_t* variation)
{
    if (move != 0) {
        if (ply == 1) {
            root_to_front(std::max(find_root_move(move), 0));
        } else {
            tree_start[ply] = tree_start[ply - 1];
            if (tree_start[ply] < TREE_SIZE) {
                tree_move& m = tree[tree_start[ply]++];
                m = tree_move{static_cast<uint16_t>(packed_from(move)), static_cast<uint16_t>(packed_to(move)),
                              static_cast<int16_t>(score), 0, 0, 0};
                if (is_mate_score(score))
                    m.flags |= MF_KNOWN;
            }
        }
    }
    variation[0] = move;
    variation[1] = 0;
    return score;
}

// What one node knows as it goes through its steps; the steps may deepen it, narrow its window
// and mark it a capture-only node.
struct search_node {
    int side, other, ply, depth, ext, alpha, beta;
    uint16_t* variation;
    int quiescence, null_move;
    int static_eval = 0;  // the evaluation, or the draw score of a position seen once before
    int in_check = 0;
    int reps = 0;         // repetitions of the node's position in the game
};

// The static score and the cases it settles: a terminal bare-king case, a king that can be
// taken, the deepest ply, a shorter mate already found, a tree or game record near its end.
// True when the node ends with `result`.
bool settle_by_evaluation(search_node& n, int& result)
{
    if (n.ply == 1)
        incremental_delta = 0;
    int terminal = 0;
    n.static_eval = static_score(n.side, n.ply, n.depth, n.ext, n.alpha, n.beta, terminal, n.in_check);
    if (terminal && n.ply > 1) {
        result = 0;
        return true;
    }
    result = n.static_eval;
    if (n.static_eval > MATE_BOUND)
        return true;
    if (n.ply > LAST_SEARCH_PLY || (n.ply > 1 && root_score >= mate_found_score(n.ply)))
        return true;
    // The tree and the game record are fixed: past their safe depth a node scores statically.
    return n.ply > 1 && (tree_start[n.ply - 1] > TREE_SIZE - TREE_RESERVE || half_moves >= GAME_RECORD_SIZE - 2);
}

// A position seen once before scores as a draw; seen more often, a node below the root ends
// with the draw score. True when the node ends with `result`.
bool settle_by_repetition(search_node& n, int& repetitions, int& result)
{
    int reps = 0;
    if (half_moves - irreversible_index >= REPETITION_MIN_HALF_MOVES &&
        repeat_counts[n.side][index_key & 0xff] > 0) {
        reps = count_repeats();
        if (reps == 1) {
            n.static_eval = draw_score();
        } else if (reps > 1 && n.ply > 1) {
            repetitions = reps;
            result = draw_score();
            return true;
        }
    }
    repetitions = n.reps = reps;
    return false;
}

// The threat rules at the horizon, over the checks of the last plies (C1, C3, C5: the check
// information one, three and five plies back; Q: the checking queens' squares). May raise the
// extension limit. True when the node is extended.
bool threat_rules_extend(int ply)
{
    const int D = iteration_depth;
    int& L = extension_limit;
    auto back = [&](int ply_state::*field, int plies_back) {
        return ply - plies_back >= 0 ? plies[ply - plies_back].*field : 0;
    };
    const int C1 = back(&ply_state::check_info, 1), C3 = back(&ply_state::check_info, 3);
    // Both rules need checks one and three plies back; most horizon nodes have neither.
    if (!C1 || !C3)
        return false;
    const int C5 = back(&ply_state::check_info, 5);
    const int Q1 = back(&ply_state::check_queen_square, 1), Q3 = back(&ply_state::check_queen_square, 3),
              Q5 = back(&ply_state::check_queen_square, 5);
    if (ply < D + 4 && ply > 4) {
        if (C1 != C3)
            return true;
        if (game_flags.threat_ext && root_stage <= THREAT_STAGE_LIMIT && Q1)
            return true;
    }
    if (!game_flags.threat_ext || ply >= L - 2 || ply <= 6 || !C5)
        return false;
    bool extend = ply < D + 4 ? C1 != C3 || C3 != C5 : C1 != C3 && C3 != C5 && C1 != C5;
    if (!extend && root_stage <= THREAT_STAGE_LIMIT && Q1 && Q3 && Q5 && Q1 != Q5)
        extend = true;
    if (extend && L < D + THREAT_LIMIT_REACH)
        L += 2;
    return extend;
}

// Check, pawn-advance and recapture extensions inside the nominal depth; at the horizon the
// extensions of an unquiet position and the threat rules. Sets the ply's path mark.
void extend_node(search_node& n)
{
    const int ply = n.ply;
    const int D = iteration_depth;
    const int L = extension_limit;
    bool threat_extended = false;
    if (n.depth > 0) {
        if (n.in_check) {
            if (game_flags.threat_ext) {
                if (root_stage <= THREAT_STAGE_LIMIT && ply + n.depth < L - 2)
                    n.depth++;
            } else if (n.depth < 2) {
                n.depth = 2;
            }
        } else if (plies[ply - 1].pawn_advance && ply + n.depth < L - 2) {
            n.depth++;
        } else if (game_flags.recapture_ext && ply > 2 && ply < D + 2 && plies[ply - 1].capture_square != 0 &&
                   plies[ply - 1].capture_square == plies[ply - 2].capture_square) {
            n.depth++;
        }
    } else {
        bool threat_rules = n.static_eval < n.alpha;
        if (n.static_eval >= n.alpha) {
            if (n.in_check || (plies[ply - 1].pawn_advance && ply < L - 4) ||
                (hung_count[n.side] > 1 && n.ext == 0 && ply % 2 == 0)) {
                n.depth = 1;
                n.ext++;
            } else if (n.static_eval == n.alpha) {
                threat_rules = true;
            }
        }
        if (threat_rules && threat_rules_extend(ply)) {
            n.depth = 1;
            n.ext++;
            plies[ply].threat = 1;
            threat_extended = true;
        }
    }
    plies[ply].on_pv_path = plies[ply - 1].on_pv_path || threat_extended;
}

// A shallow node far above beta, with material to spare and nothing hanging, is not searched.
bool futile(const search_node& n)
{
    return (n.depth == 1 || n.depth == 2) && !n.in_check && n.static_eval > n.beta + FUTILITY_MARGIN * n.depth &&
           non_pawn(n.side) > PRUNING_MATERIAL && hung_count[n.side] == 0;
}

// settle_by_tables' second half, the persistent position file (open only when the user asks):
// out of the node's code.
[[gnu::cold, gnu::noinline]] bool settle_by_position_file(search_node& n, uint16_t& hash_move, int& result)
{
    if (n.depth <= hash_min_draft || half_moves >= hash_move_limit)
        return false;
    int score = 0;
    bool exact = false;
    uint16_t move = 0;
    if (!hash_file_probe(n.side, n.depth, n.ply, n.alpha, n.beta, score, exact, move))
        return false;
    hash_move = move;
    if (n.ply == 1) {
        int i = find_root_move(move);
        if (i >= 0)
            root_to_front(i);
        trans_store(n.side, score, n.depth, n.ply, n.alpha, n.beta, move);
    }
    if (!exact && n.alpha < n.beta)
        return false;
    result = table_cutoff(n.ply, move, exact ? score : n.alpha, n.variation);
    return true;
}

// The transposition table, then the persistent position file: `hash_move` receives a stored
// move for ordering, a lower bound raises alpha. True when a stored result ends the node with
// `result`.
bool settle_by_tables(search_node& n, uint16_t& hash_move, int& result)
{
    if (!game_flags.use_trans_table || n.reps != 0)
        return false;
    bool found = false;
    if (n.ply >= 2) {
        int score = 0;
        bool exact = false, usable = false;
        uint16_t move = 0;
        found = trans_probe(n.side, n.depth, n.ply, n.alpha, n.beta, score, exact, usable, move);
        if (found) {
            hash_move = move;
            if (usable && (exact || n.alpha >= n.beta)) {
                result = table_cutoff(n.ply, move, exact ? score : n.alpha, n.variation);
                return true;
            }
        }
    }
    if (found || !hash_file_open())
        return false;
    return settle_by_position_file(n, hash_move, result);
}

// Passes the move: a reply that still fails high ends the node with `result`; a mate threat
// behind the pass deepens a shallow node. True when the node ends.
bool settle_by_null_move(search_node& n, int& result)
{
    if (n.null_move || plies[n.ply].on_pv_path || n.ply <= 1 || n.depth <= 1 || n.in_check ||
        non_pawn(n.side) <= PRUNING_MATERIAL || half_moves >= GAME_RECORD_SIZE - 2)
        return false;
    half_moves++;
    game_entry& e = game_record[half_moves];
    e = game_entry{};
    e.captured_colour = NEUTRAL;
    e.en_passant = static_cast<int16_t>(en_passant_square);
    e.irreversible = static_cast<uint16_t>(irreversible_index);
    e.index_key = index_key;
    e.check_key = check_key;
    int saved_ep = en_passant_square;
    int saved_last = game_flags.last_to_square;
    en_passant_square = -1;
    game_flags.last_to_square = -1;
    // Passing changes no score: the child's estimate must not count this node's delta again.
    incremental_delta = 0;
    plies[n.ply].capture_square = 0;
    plies[n.ply].pawn_advance = 0;
    plies[n.ply + 1].reply_hint = 0;
    prefetch_trans_slot(n.other, index_key);
    prefetch_ecache_slot(n.other, index_key);
    uint16_t null_variation[VARIATION_SIZE];
    int null_reps = 0;
    int r = -alpha_beta_node(n.other, n.ply + 1, std::max(n.depth - NULL_MOVE_REDUCTION, 0), n.ext, -n.beta,
                             1 - n.beta, null_variation, null_reps, 0, 1);
    en_passant_square = saved_ep;
    game_flags.last_to_square = saved_last;
    half_moves--;
    if (r > n.beta && !game_flags.timed_out) {
        result = r;
        return true;
    }
    if (n.depth <= 3 && n.static_eval > n.beta && r < -MATE_BOUND)
        n.depth++;
    return false;
}

// The ply's records of the move made at it, and its stored reply as the child's hint.
inline void note_move(const search_node& n, const tree_move& m)
{
    ply_state& here = plies[n.ply];
    here.capture_square = (m.flags & MF_CAPTURE) ? m.to + 1 : 0;
    here.pawn_advance = m.flags & MF_PAWN_SEVENTH;
    here.order_score = m.score;
    plies[n.ply + 1].reply_hint = m.reply;
}

// A searched move's score `score` (from the node's side) and its marks: the spare field, mate,
// the child's repetitions, stalemate, a repeated position or the fifty-move rule (`since_
// irreversible`: half-moves from the irreversible index with the move made), its reply. Returns
// the score.
int settle_child_score(search_node& n, int i, int score, int child_reps, int since_irreversible, uint16_t reply)
{
    // At odd plies the spare field counts the opponent's replies (the tie-break).
    tree[i].spare = n.ply % 2 == 1 ? static_cast<uint16_t>(tree_start[n.ply + 1] - tree_start[n.ply]) : 0;
    if (is_mate_score(score))
        tree[i].flags |= MF_KNOWN;
    else if (child_reps == 1)
        score /= 2;
    if (score == mate_found_score(n.ply) && !plies[n.ply + 1].check_info) {
        tree[i].flags |= MF_DRAW;  // stalemate
        score = draw_score();
    }
    if (child_reps > 1 || since_irreversible >= FIFTY_MOVE_HALF_MOVES) {
        tree[i].flags |= MF_DRAW | MF_KNOWN;
        draw_reason = MSG_DRAW_REPETITION;
        score = draw_score();
    }
    tree[i].reply = reply;
    return score;
}

// Out of line always: inlined, they grow the move loop, and whether the compiler inlines them
// changed with edits in other files and moved the loop's time by several per cent.
[[gnu::noinline]] int search_standing_child(search_node& n, int i, int stand,
                                           const move_making::plain_move_effects& fx);
[[gnu::noinline]] bool child_stands_pat(const search_node& n, const tree_move& m, int alpha, int beta,
                                        int& stand, move_making::plain_move_effects& fx);

// Move i made and searched one ply deeper (a zero window first for later moves with the
// principal-variation switch), with the mate, stalemate, repetition and fifty-move marks it
// earns; `child` receives the reply's variation.
[[gnu::always_inline]] inline int search_move(search_node& n, int i, bool first_move, int best, uint16_t* child)
{
    tree_move m = tree[i];
    const bool zero_window = game_flags.pvs_switch && n.depth > 0 && !first_move;
    // A child at the horizon that will stand pat on its estimate is settled without the make.
    if (n.depth <= 1 && !(m.flags & MF_KEY_UNFORESEEN)) {
        move_making::plain_move_effects fx;
        int stand = 0;
        if (child_stands_pat(n, m, zero_window ? -n.alpha - 1 : -n.beta, -n.alpha, stand, fx))
            return search_standing_child(n, i, stand, fx);
    }
    int ck = 0, cc = 0, fs = 0, ts = 0;
    const uint32_t node_key = index_key;
    push_move_call(n.side, m, ck, cc, fs, ts);
    // The child's keys are known now: the slots that prefetch_child_slots could not foresee load
    // while the move is noted.
    if (m.flags & MF_KEY_UNFORESEEN) {
        prefetch_trans_slot(n.other, index_key);
        prefetch_ecache_slot(n.other, index_key);
    }
    note_move(n, m);
    const int child_depth = n.depth > 0 ? n.depth - 1 : 0;
    int child_reps = 0;
    int score;
    if (zero_window) {
        score = -alpha_beta_node(n.other, n.ply + 1, child_depth, n.ext, -n.alpha - 1, -n.alpha, child, child_reps,
                                 0, n.null_move);
        if (n.alpha <= score && score <= n.beta && score >= best && !game_flags.timed_out)
            score = -alpha_beta_node(n.other, n.ply + 1, child_depth, n.ext, -n.beta, -score, child, child_reps, 0,
                                     n.null_move);
    } else {
        score = -alpha_beta_node(n.other, n.ply + 1, child_depth, n.ext, -n.beta, -n.alpha, child, child_reps, 0,
                                 n.null_move);
    }
    // A cut-off is followed by the node's store, whose group the subtree has most likely pushed
    // out of the caches: it loads while the move is taken back.
    if (score > n.beta && !n.quiescence && game_flags.use_trans_table)
        prefetch_trans_group(n.side, node_key);
    // A search cut short by the clock has no result: the replies it saw may be only illegal
    // ones (each answered by taking the king), which would read as a stalemate or a mate.
    if (game_flags.timed_out) {
        pop_move_call(n.side, m, ck, cc, fs, ts);
        return score;
    }
    score = settle_child_score(n, i, score, child_reps, half_moves - irreversible_index, child[0]);
    pop_move_call(n.side, m, ck, cc, fs, ts);
    return score;
}

// A new best move at the root goes to the front and is shown; a fail low inside an iteration
// grants extra time and ends the root search at once (true).
[[gnu::cold, gnu::noinline]] bool root_new_best(const search_node& n, int best)
{
    if (best > MATE_BOUND && best > root_score)
        root_score = best;
    if (iteration_depth > 2)
        report_iteration(best, n.variation, best > n.beta ? '+' : best < n.alpha ? '-' : '&');
    poll_clock_and_input(0);
    extra_count++;
    if (pondering || iteration_depth <= 2 || best >= n.alpha)
        return false;
    extra_count = 0;
    if (best <= FAIL_LOW_EXTRA_SCORE)
        extra_time_total += std::min(iteration_depth, FAIL_LOW_EXTRA_UNITS) * extra_unit;
    return true;
}

// The child's estimate (child_stands_pat) of a plain move or capture with the effects `fx`.
inline int child_estimate(const search_node& n, const move_making::plain_move_effects& fx)
{
    return material[n.other] - piece_value[fx.victim] - material[n.side] - plies[n.ply].positional - fx.delta;
}

// The child's table group and cache key fetched before the move is made, from the index key a
// plain move or capture will give (the piece-square words of the mover and the victim); the
// other moves wait for the fetch after the move.
// The index key the plain move or capture m of `side` will give (see MF_KEY_UNFORESEEN).
inline uint32_t foreseen_index_key(int side, const tree_move& m)
{
    const int mover = square_piece[m.from];
    uint32_t key = index_key ^ zobrist_keys[side][mover][m.from].index_key ^
                   zobrist_keys[side][mover][m.to].index_key;
    if (square_colour[m.to] != NEUTRAL)
        key ^= zobrist_keys[square_colour[m.to]][square_piece[m.to]][m.to].index_key;
    return key;
}

inline void prefetch_child_key(int side, uint32_t key)
{
    prefetch_ecache_slot(side ^ 1, key);
    prefetch_trans_slot(side ^ 1, key);
}

void prefetch_child_slots(int side, const tree_move& m)
{
    if (m.flags & MF_KEY_UNFORESEEN)
        return;
    prefetch_child_key(side, foreseen_index_key(side, m));
}

// The child of the move this node will most likely search first (the principal line's move
// in a full-width node, else the stored one) fetched before the moves are generated, so that
// its table group is there by the child's probe; a wrong guess costs only the fetch.
void prefetch_expected_first(const search_node& n, uint16_t hash_move, bool full_width)
{
    uint16_t guess = full_width && plies[n.ply].pv_move ? plies[n.ply].pv_move : hash_move;
    if (guess == 0 || !packed_on_board(guess) || square_colour[packed_from(guess)] != n.side)
        return;
    prefetch_child_slots(n.side, tree_move{static_cast<uint16_t>(packed_from(guess)),
                                           static_cast<uint16_t>(packed_to(guess)), 0, 0, 0, 0});
}

// What static_score returns at `ply` when the side to move there can take the king.
inline int king_taken_score(int ply) { return MATE_SCORE + 2 - ply; }

// The move generator's calls made here, kept as calls: whether the compiler inlined them into
// search_on changed with edits in other files (the capture generator's portable form, unused
// where the processor has the bit instructions, grew the move loop by kilobytes).
[[gnu::noinline]] void generate_captures(int side, int ply) { gen_capture_moves(side, ply); }
[[gnu::noinline]] bool king_reply_attacked(int side, int from, int to) { return king_move_attacked(side, from, to); }
[[gnu::noinline]] uint64_t evasion_squares(int side) { return check_evasion_squares(side); }

// Which moves of a node in check surely leave the king attacked without being made: a move of
// another piece than the king, not en passant, to a square that neither takes the one checker nor
// blocks its line (in a double check, every such move).
struct illegal_reply_test {
    bool active = false;
    int side = 0, king = -1;
    uint64_t evasions = ~uint64_t{0};

    explicit illegal_reply_test(const search_node& n)
    {
        if (!n.in_check || n.ply <= 1)
            return;
        active = true;
        side = n.side;
        king = side_pieces[side].square[0];
        evasions = evasion_squares(n.side);
    }
    bool operator()(const tree_move& m) const
    {
        if (!active || (m.flags & (MF_EN_PASSANT | MF_CASTLE | MF_KNOWN)) || square_piece[m.to] == KING)
            return false;
        if (m.from == king)
            return king_reply_attacked(side, king, m.to);
        return !((evasions >> m.to) & 1);
    }
};

// What making and taking back the move leaves behind: the last to-square, the piece-list order
// a capture and its take-back give (the victim's entry and the list's last swap places) and the
// mover's stale index on its to-square.
inline void leave_make_traces(const search_node& n, const tree_move& m)
{
    game_flags.last_to_square = m.to;
    if (square_colour[m.to] != NEUTRAL) {
        piece_list& victims = side_pieces[n.other];
        const int k = game_flags.piece_index[m.to];
        const int last = victims.square[victims.count];
        victims.square[k] = last;
        game_flags.piece_index[last] = k;
        victims.square[victims.count] = m.to;
        game_flags.piece_index[m.to] = victims.count;
    } else {
        game_flags.piece_index[m.to] = game_flags.piece_index[m.from];
    }
}

// What the entry of a child that ends at once leaves behind: its cleared threat mark, its empty
// move list, the clock poll and the cleared hung-piece counts.
inline void leave_child_entry_traces(const search_node& n)
{
    plies[n.ply + 1].threat = 0;
    tree_start[n.ply + 1] = tree_start[n.ply];
    if (!n.null_move)
        poll_time_in_node();
    hung_count[WHITE] = hung_count[BLACK] = 0;
}

// Whether the child of the plain move or capture m (made by the node's side), searched at depth 0
// with the window alpha..beta, would end at once on its estimate, and with what (`stand`): its
// estimate stands (no bare-king case, not cached), its king tests find neither king attacked,
// no repetition can be counted, extend_node leaves it at the horizon and the estimate exceeds
// beta. `fx` receives what the make would do. Each test is the child's own, asked of the
// position the move would give.
bool child_stands_pat(const search_node& n, const tree_move& m, int alpha, int beta, int& stand,
                      move_making::plain_move_effects& fx)
{
    const int c = n.ply + 1;
    fx = move_making::foresee_plain_capture(n.side, m);
    if (fx.victim == KING)
        return false;
    const int other_material = material[n.other] - piece_value[fx.victim];
    // Either side left with its king alone may be a bare-king case: evaluated in the child.
    if (other_material == BARE_KING_MATERIAL || material[n.side] == BARE_KING_MATERIAL)
        return false;
    const int e = child_estimate(n, fx);
    stand = clamp16(e);
    if (stand <= beta || stand <= alpha || !estimate_may_stand(c, 0, n.ext, alpha, beta, e))
        return false;
    if ((m.flags & MF_PAWN_SEVENTH) && c < extension_limit - 4)
        return false;
    move_making::foresee_plain_keys(n.side, m, fx);
    if (!fx.irreversible && half_moves + 1 - irreversible_index >= REPETITION_MIN_HALF_MOVES &&
        repeat_counts[n.other][fx.index_key & 0xff] > 0)
        return false;
    if (ecache_holds(n.other, fx.index_key, fx.check_key))
        return false;
    // Below the root a node in check comes here only with a king move or one that ends the check
    // (the others are illegal replies), as plain_move_exposes_king needs.
    if ((n.in_check && n.ply == 1) || move_making::plain_move_exposes_king(n.side, m))
        return false;
    return !move_making::plain_move_gives_check(n.side, m);
}

// The move whose child stands pat (child_stands_pat) accounted for as search_move would, with
// everything the make, the take-back and the child leave behind that is read later left the same
// way: the make's traces, the ply's records and the score delta; the child's empty list, threat
// and path marks, the clock poll, the cleared hung-piece counts and its ply's positional part and
// check records. (The child's king-test record is read only by its own children.)
int search_standing_child(search_node& n, int i, int stand, const move_making::plain_move_effects& fx)
{
    const tree_move& m = tree[i];
    const int c = n.ply + 1;
    const int other_material = material[n.other] - piece_value[fx.victim];
    leave_make_traces(n, m);
    incremental_delta = fx.delta;
    note_move(n, m);
    leave_child_entry_traces(n);
    ply_state& child = plies[c];
    child.check_info = 0;
    child.positional = stand + material[n.side] - other_material;
    child.check_queen_square = 0;
    child.on_pv_path = plies[n.ply].on_pv_path;
    const int score = -stand;
    if (game_flags.timed_out)
        return score;
    const int since_irreversible = fx.irreversible ? 0 : half_moves + 1 - irreversible_index;
    return settle_child_score(n, i, score, 0, since_irreversible, 0);
}

// A move that leaves the own king attacked, accounted for as search_move would: the child would
// only take the king at its evaluation. Everything the make, the take-back and that child leave
// behind that is read later is left the same way: the last to-square, the piece-list order a
// capture and its take-back give (the victim's entry and the list's last swap places), the
// mover's stale index on its to-square, the ply's move records, the child's empty list and
// cleared threat mark, the clock poll and the cleared hung-piece counts. (The score delta the
// make leaves behind is read by no one before the next make or passed turn sets it, and the game
// record above its last entry by no one before it is written.) Out of line always, as
// child_stands_pat is.
[[gnu::noinline]] int search_illegal_reply(search_node& n, int i)
{
    tree_move& m = tree[i];
    const int child_ply = n.ply + 1;
    leave_make_traces(n, m);
    note_move(n, m);
    leave_child_entry_traces(n);
    int score = -king_taken_score(child_ply);
    if (game_flags.timed_out)
        return score;
    m.spare = 0;
    m.flags |= MF_KNOWN;
    const bool irreversible = (m.flags & MF_CAPTURE) || square_piece[m.from] == PAWN;
    if (!irreversible && half_moves + 1 - irreversible_index >= FIFTY_MOVE_HALF_MOVES) {
        m.flags |= MF_DRAW;
        draw_reason = MSG_DRAW_REPETITION;
        score = draw_score();
    }
    m.reply = 0;
    return score;
}

// Every move of the node in order while none fails high, stopping at a mate in one. Returns
// the best score; `cut_short` is set when the root failed low and the node must return at once.
[[gnu::always_inline]] inline int search_moves(search_node& n, int best, bool& cut_short)
{
    const int first = tree_start[n.ply - 1];
    const int last = tree_start[n.ply];
    int best_spare = -1;
    uint16_t child[VARIATION_SIZE];
    // Below the root the move after this one is known before this one is searched (the scores
    // of the rest do not change meanwhile): its child's slots load during this move's search.
    // The next move's table slots are asked for once more when its turn comes, from the key
    // worked out then (the position and its entry are the same again by then); its cache slot is
    // not: asked again, its lines, mostly still on their way, held up the loop.
    int next_entry = first;
    const illegal_reply_test leaves_king_attacked(n);
    bool next_illegal = false;
    bool next_fetched = false;
    uint32_t next_key = 0;
    for (int i = first; i < last && n.beta >= best; i++) {
        if (best == mate_found_score(n.ply))
            break;
        node_count++;
        const bool follows = n.ply > 1 && i != first;
        if (n.ply > 1)
            bring_to_first(i, follows ? next_entry : next_best_entry(i, last - 1));
        if (n.ply == 1 && tree[i].score == BOOK_EXCLUDED_SCORE)
            continue;
        child[0] = 0;
        const bool illegal = follows ? next_illegal : leaves_king_attacked(tree[i]);
        if (follows) {
            if (next_fetched)
                prefetch_trans_slot(n.side ^ 1, next_key);
        } else if (!(tree[i].flags & MF_KNOWN) && !illegal) {
            prefetch_child_slots(n.side, tree[i]);
        }
        if (n.ply > 1 && i + 1 < last) {
            next_entry = next_best_entry(i + 1, last - 1);
            next_illegal = leaves_king_attacked(tree[next_entry]);
            const tree_move& m = tree[next_entry];
            next_fetched = !(m.flags & (MF_KNOWN | MF_KEY_UNFORESEEN)) && !next_illegal;
            if (next_fetched) {
                next_key = foreseen_index_key(n.side, m);
                prefetch_child_key(n.side, next_key);
            }
        }
        int score = (tree[i].flags & MF_KNOWN) ? tree[i].score
                    : illegal                  ? search_illegal_reply(n, i)
                                               : search_move(n, i, i == first, best, child);
        if (game_flags.timed_out)
            break;
        tree[i].score = static_cast<int16_t>(score);
        if (score < best || (score == best && tree[i].spare <= best_spare))
            continue;
        // A deeper result of the same score ranks first next time.
        if (n.depth > 0 && score > n.alpha && !(tree[i].flags & MF_KNOWN))
            tree[i].score = static_cast<int16_t>(score + n.depth);
        best = tree[i].score;
        best_spare = tree[i].spare;
        if (best > n.alpha)
            n.alpha = best;
        copy_variation(n.variation, packed_move(tree[i].from, tree[i].to), child);
        if (n.ply == 1) {
            root_to_front(i);
            if (root_new_best(n, best)) {
                cut_short = true;
                return best;
            }
        }
    }
    return best;
}

// record_node_result's store into the persistent position file (open only when the user asks):
// out of the node's code.
[[gnu::cold, gnu::noinline]] void store_in_position_file(const search_node& n, int best, uint16_t best_move)
{
    if (n.depth > hash_min_draft && half_moves < hash_move_limit && best_move)
        hash_file_store(n.side, best, n.depth, n.ply, n.alpha, n.beta, packed_from(best_move), packed_to(best_move));
}

// The node's result into the tables, and the best move into the history and killers.
void record_node_result(const search_node& n, int best)
{
    const uint16_t best_move = n.variation[0];
    if (game_flags.use_trans_table && !n.quiescence && n.reps == 0 && best == n.alpha && !game_flags.timed_out) {
        trans_store(n.side, best, n.depth, n.ply, n.alpha, n.beta, best_move);
        if (hash_file_open())
            store_in_position_file(n, best, best_move);
    }
    if (n.depth <= 0 || best_move == 0)
        return;
    const int f = packed_from(best_move), t = packed_to(best_move);
    const int32_t h = history_table[(f + 64 * n.side) * 256 + t];
    if (h <= HISTORY_CAP)
        set_history(n.side, f, t, h | 1 << std::min(n.depth, 30));
    const int last_to = half_moves > 0 ? packed_to(game_record[half_moves].move) : -1;
    const bool recapture = t == last_to && square_colour[t] == n.other;
    ply_state& here = plies[n.ply];
    if (!recapture && best > n.beta && here.killer1 != best_move) {
        here.killer2 = here.killer1;
        here.killer1 = best_move;
    }
    here.pv_move = best > MATE_BOUND ? best_move : 0;
}

}  // namespace

namespace {

// The node's steps after its horizon cut: futility, the stored results, the moves, the null
// move, the move loop and the result. Kept out of line: most nodes end before it (a capture-only
// node standing pat on its estimate), and they need not pay for its frame.
[[gnu::noinline]] int search_on(search_node& n)
{
    const int side = n.side, ply = n.ply;
    int result = 0;
    if (ply > extension_limit)
        n.depth = 0;
    if (futile(n))
        return n.static_eval;

    // 5. Stored results.
    uint16_t hash_move = plies[ply].reply_hint;
    if (settle_by_tables(n, hash_move, result))
        return result;

    // 6. The moves: all of them inside the depth, in check or near the root while pondering,
    // else captures only.
    ordering_best_move = hash_move;
    if (ply > 1) {
        const bool full_width = n.depth > 0 || n.in_check || (pondering && ply < iteration_depth + 2);
        prefetch_expected_first(n, hash_move, full_width);
        if (full_width) {
            gen_all_moves(side, ply, n.in_check != 0);
        } else {
            generate_captures(side, ply);
            n.quiescence = 1;
        }
    }
    if (tree_start[ply] <= tree_start[ply - 1])
        return n.in_check ? mated_score(ply) : n.static_eval;

    // 7. The null move, 8. the move loop, 9. the result into the tables and the ordering.
    int best = n.depth <= 0 ? n.static_eval : -NO_SCORE;
    if (settle_by_null_move(n, result))
        return result;
    if (n.alpha < best)
        n.alpha = best;
    bool cut_short = false;
    best = search_moves(n, best, cut_short);
    if (cut_short)
        return best;
    if (best == mated_score(ply))
        n.variation[0] = 0;
    record_node_result(n, best);
    return best == -NO_SCORE ? n.static_eval : best;
}

}  // namespace

int alpha_beta_node(int side, int ply, int depth, int ext, int alpha, int beta,
                    uint16_t* variation, int& repetitions, int quiescence, int null_move)
{
    search_node n{side, side ^ 1, ply, depth, ext, alpha, beta, variation, quiescence, null_move};
    variation[0] = 0;
    repetitions = 0;
    plies[ply].threat = 0;
    // The ply's list starts empty at once, so that a node returning early leaves its parent a
    // true count of replies (the spare field) rather than a sibling's.
    if (ply > 1)
        tree_start[ply] = tree_start[ply - 1];
    int result = 0;

    // 1. Time, 2. the evaluation, 3. repetitions.
    if (!null_move)
        poll_time_in_node();
    if (settle_by_evaluation(n, result) || settle_by_repetition(n, repetitions, result))
        return result;

    // 4. Extensions (a raised limit holds only below this node), the horizon cut, and the rest.
    limit_guard guard;
    extend_node(n);
    if (n.depth <= 0 && n.static_eval > n.beta)
        return n.static_eval;
    return search_on(n);
}

void choose_computer_move(int side, int mode)
{
    const int other = side ^ 1;
    pondering = mode == 2;
    search_side = side;
    game_flags.timed_out = 0;
    game_flags.stop_search = 0;
    game_flags.extra_time = 0;
    incremental_delta = 0;
    if (mode == 1) {
        if (time_control_in_force) {
            int64_t togo = std::max(moves_to_go[side], 1);
            if (game_flags.single_period_move) {
                response_time = side_clock[side] - 100;
                extra_unit = 0;
            } else {
                response_time = side_clock[side] / togo * 2 / 3 + current_period.increment / 2;
                extra_unit = response_time / 5;
                if (response_time < 100)
                    response_time = 100;
            }
        } else {
            response_time = per_move_time;
            extra_unit = 0;
            poll_clock_and_input(1);
        }
    } else {
        response_time = PONDER_BUDGET;
    }
    report_search_start(side);
    extra_time_total = 0;

    bool book_move = false;
    int root_reps = 0;
    int score = 0;
    bool continuing = iteration_depth > 0 && saved_ponder.valid && saved_ponder.side == side &&
                      saved_ponder.index_key == index_key && saved_ponder.check_key == check_key;
    if (continuing) {
        tree_start[0] = 0;
        std::copy(saved_ponder.root_moves.begin(), saved_ponder.root_moves.end(), tree);
        tree_start[1] = static_cast<int>(saved_ponder.root_moves.size());
        root_alpha = saved_ponder.alpha;
        root_beta = saved_ponder.beta;
        score = saved_ponder.score;
        poll_clock_and_input(1);
    } else {
        iteration_depth = 0;
        poll_clock_and_input(1);
        // The stage weights stay from the last node evaluated, whose endgame stage may differ
        // from the root's at the same stage: the root's are computed afresh.
        game_stage = -1;
        prepare_position_scan();
        tree_start[0] = 0;
        int terminal = 0, in_check = 0;
        score = static_score(side, 1, 1, 0, -MATE_SCORE, MATE_SCORE, terminal, in_check);
        root_score = previous_score = score;
        root_stage = game_stage;

        std::memset(history_table, 0, sizeof history_table);
        game_flags.last_to_square = -1;
        clear_ply_moves();
        if (mode == 1)
            hint_move = 0;

        root_alpha = score - lower_window(computer_side);
        root_beta = score + upper_window(computer_side);
        // The root has no table move and no previous iteration yet: the hash-move bonus must not
        // go to what the last node of the previous search left behind.
        ordering_best_move = 0;
        gen_legal_moves(side, 1);

        if (game_flags.use_book && book_miss_allowance != 0) {
            if (book_move_for_position(&hint_move, side)) {
                book_move = true;
                game_flags.timed_out = 1;
            }
            if (time_control_in_force && !game_flags.single_period_move && !pondering)
                response_time *= 2;
        }
        int n = tree_start[1] - tree_start[0];
        if (n == 0) {
            game_flags.timed_out = 1;
            score = -MATE_SCORE;
        } else if (n == 1) {
            game_flags.timed_out = 1;
        }
        if (game_flags.timed_out)
            root_reps = count_repeats();
        if (!book_move)
            for (int i = 0; i < n - 1; i++)
                bubble_best_move(i, n - 1);
        clear_search_statistics();
    }

    uint16_t variation[VARIATION_SIZE] = {};
    std::memset(root_variation, 0, sizeof root_variation);
    if (book_move && tree_start[1] > 0)
        root_variation[0] = packed_move(tree[0].from, tree[0].to);
    int completed_score = score;
    while (!game_flags.timed_out) {
        iteration_depth++;
        extra_count = 0;
        extension_limit = iteration_depth == 1 ? 6 : iteration_depth - 1 + (game_flags.threat_ext ? 10 : 12);
        plies[0].on_pv_path = 0;
        score = alpha_beta_node(side, 1, iteration_depth, 0, root_alpha, root_beta, variation, root_reps, 0, 0);
        variation_to_plies(variation);
        if (!game_flags.timed_out && score < root_alpha) {
            fail_low_count++;
            root_alpha = -MATE_SCORE;
            root_beta = MATE_SCORE;
            score = alpha_beta_node(side, 1, iteration_depth, 0, root_alpha, root_beta, variation, root_reps, 0, 0);
        } else if (!game_flags.timed_out && score > root_beta && score != mate_found_score(1)) {
            fail_high_count++;
            root_alpha = -MATE_SCORE;
            root_beta = MATE_SCORE;
            score = alpha_beta_node(side, 1, iteration_depth, 0, root_alpha, root_beta, variation, root_reps, 0, 0);
        }
        // An iteration cut off before its first root move was searched has no result: the
        // previous iteration's stands.
        if (game_flags.timed_out && variation[0] == 0 && iteration_depth > 1) {
            score = completed_score;
            break;
        }
        completed_score = score;
        variation_to_plies(variation);
        if (variation[0] != 0)
            std::memcpy(root_variation, variation, sizeof root_variation);

        bool stop = game_flags.extra_time || iteration_depth >= max_search_depth;
        if (!stop && time_control_in_force && iteration_depth > 1 && extra_count <= 5) {
            if (score < previous_score - 40) {
                extra_time_total += extra_unit;
                extra_count++;
            }
        }
        if (score > previous_score + 250)
            extra_time_total = 0;
        poll_clock_and_input(0);
        if ((tree[0].flags & MF_KNOWN) || root_reps > 1 ||
            (iteration_depth > 1 && time_control_in_force &&
             4 * elapsed_time > 2 * response_time + extra_time_total))
            stop = true;
        if (!stop) {
            previous_score = score;
            if (score < -MATE_BOUND)
                stop = true;
        }
        if (!stop) {
            int m = (score + previous_score);
            m = m >= 0 ? m / 2 : -((-m + 1) / 2);
            int w = std::abs(m / 12) + 20;
            root_beta = score + upper_window(computer_side);
            root_alpha = std::min(m, score) - lower_window(computer_side) - w;
        }
        report_iteration(score, variation, '.');
        if (stop)
            break;
    }

    if (mode == 2) {
        saved_ponder.valid = true;
        saved_ponder.side = side;
        saved_ponder.index_key = index_key;
        saved_ponder.check_key = check_key;
        saved_ponder.alpha = root_alpha;
        saved_ponder.beta = root_beta;
        saved_ponder.score = score;
        saved_ponder.root_moves.assign(tree + tree_start[0], tree + tree_start[1]);
        pondering = 0;
        return;
    }
    saved_ponder.valid = false;

    // Play the move.
    const int n = tree_start[1] - tree_start[0];
    const int own_king = side_pieces[side].square[0];
    root_move_flags = n > 0 ? tree[0].flags : 0;
    // A repetition or a hundred half-moves found below the root marks the move 0x440.
    const uint16_t repetition_draw = MF_DRAW | MF_KNOWN;
    draw_reason = (root_move_flags & repetition_draw) == repetition_draw ? MSG_DRAW_REPETITION : 0;
    if (score == -MATE_SCORE && !square_attacked(own_king, other)) {
        root_move_flags |= MF_DRAW;
        draw_reason = MSG_DRAW_STALEMATE;
    } else if (half_moves + 1 >= GAME_LENGTH_LIMIT) {
        root_move_flags |= MF_DRAW;
        draw_reason = MSG_DRAW_GAME_LENGTH;
    }
    if (!book_move)
        hint_move = root_variation[0] != 0 ? root_variation[1] : 0;

    computer_move_text[0] = '\0';
    bool made = false;
    bool drawn_at_root = false;
    int captured_kind = 0, captured_colour = NEUTRAL;
    if (n > 0) {
        spell_move(tree[0].from, tree[0].to, tree[0].flags);
        std::snprintf(computer_move_text, sizeof computer_move_text, "%s", spelled_move[SPELL_A]);
        if ((score != -MATE_SCORE && root_reps <= 1) || (root_move_flags & MF_DRAW)) {
            int fs = 0, ts = 0;
            tree[0].flags = root_move_flags;
            push_move(side, tree[0], captured_kind, captured_colour, fs, ts);
            made = true;
            bool no_pawns = pawn_material[WHITE] == 0 && pawn_material[BLACK] == 0;
            if (game_flags.material_draw && no_pawns && material[WHITE] <= LONE_MINOR_MATERIAL &&
                material[BLACK] <= LONE_MINOR_MATERIAL) {
                root_move_flags |= MF_DRAW;
                draw_reason = MSG_DRAW_MATERIAL;
            } else if (material[WHITE] == BARE_KING_MATERIAL && material[BLACK] == BARE_KING_MATERIAL) {
                root_move_flags |= MF_DRAW;
                draw_reason = MSG_DRAW_BARE_KINGS;
            }
        } else {
            // The root position is already a threefold repetition: the game is drawn there
            // (and over, rather than passing the turn without a move).
            root_move_flags |= MF_DRAW | MF_KNOWN;
            draw_reason = MSG_DRAW_REPETITION;
            computer_move_text[0] = '\0';
            drawn_at_root = true;
        }
    }

    int reps_after = count_repeats();
    if (made && captured_kind == KING) {
        game_flags.king_captured = 1;
        game_flags.game_over = 1;
    }
    poll_clock_and_input(0);
    if (reps_after > 1)
        root_move_flags |= MF_DRAW | MF_KNOWN;
    if (made)
        game_record[half_moves].flags = root_move_flags;

    search_score = score;
    if (score == -MATE_SCORE) {
        computer_move_text[0] = '\0';
        game_flags.game_over = 1;
    }
    if (score == mate_found_score(1))
        game_flags.game_over = 1;
    if (((root_move_flags & MF_DRAW) && root_reps <= 1) || drawn_at_root)
        game_flags.game_over = 1;
    if (half_moves >= GAME_LENGTH_LIMIT)
        game_flags.game_over = 1;
    announce_move(score);
    if (game_flags.game_over)
        hint_move = 0;

    if (made) {
        const tree_move& m = tree[0];
        bool irreversible = (m.flags & (MF_CAPTURE | MF_CASTLE | MF_PROMOTE)) ||
                            square_piece[m.to] == PAWN;
        if (irreversible) {
            irreversible_index = half_moves;
            clear_repeat_counts();
        }
        game_entry& e = game_record[half_moves];
        e.score = static_cast<int16_t>(score);
        e.nodes = static_cast<uint32_t>(node_count);
        e.time = static_cast<uint32_t>((elapsed_time + 50) / 100);
        e.depth = static_cast<uint16_t>(iteration_depth);
    }

    if (time_control_in_force) {
        int64_t charged = elapsed_time + operator_time + (plain_build() ? 45 : 0);
        side_clock[side] -= charged;
        move_time_ring[COMPUTER_RING][ring_index[COMPUTER_RING]] = charged;
        side_clock[side] += current_period.increment;
        moves_to_go[side]--;
    }

    if (!game_flags.game_over)
        side_to_move = other;
    iteration_depth = 0;
}

void search_new_game()
{
    clear_search_statistics();
    contempt = 0;
    WAwindow = BAwindow = WBwindow = BBwindow = 50;
    xwndw = 50;
    if (max_search_depth == 0)
        max_search_depth = 34;
    previous_score = NO_SCORE;
    iteration_depth = 0;
    draw_reason = 0;
    saved_ponder.valid = false;
    for (auto& m : tree) {
        m.from = 0;
        m.to = 0;
    }
}

}  // namespace quillo
