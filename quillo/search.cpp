// The computer's move. choose_computer_move sets the time budget, prepares the evaluation and
// the root move list, and deepens iteratively over alpha_beta_node with aspiration windows; then
// it plays the best root move, detects mates and draws, announces the move and books its time.
// alpha_beta_node is the recursive search: transposition cut-offs, null move, check, threat,
// pawn and recapture extensions, futility pruning and a capture-only horizon search. The tree and
// every per-ply array are fixed, so the node loop allocates nothing.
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
int root_score, previous_score = 12000;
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

// Per-ply search state (index = ply).
int capture_square[PLY_SLOTS];
int pawn_advance_mark[PLY_SLOTS];
int move_order_score[PLY_SLOTS];
int threat_mark[PLY_SLOTS];
int pv_path[PLY_SLOTS];
uint16_t reply_hint[PLY_SLOTS];

// Deepest ply a node may search; beyond it the node returns its static score.
constexpr int LAST_SEARCH_PLY = 33;
// A node needs room in the tree for its own moves (at most 218 in any position).
constexpr int TREE_RESERVE = 230;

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

void poll_time_in_node()
{
    if (node_count >= next_poll_nodes) {
        poll_clock_and_input(0);
        next_poll_nodes = node_count + 4000;
        if (pondering && input_at_end())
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
    } else if (!time_control_in_force && game_flags.extra_time && iteration_depth > 2) {
        game_flags.timed_out = 1;
    }
}

void clear_search_statistics()
{
    node_count = 0;
    moves_generated = 0;
    eval_count = ecache_stores = ecache_hits = 0;
    fail_low_count = fail_high_count = 0;
    reset_hash_counters();
    next_poll_nodes = 4000;
}

// Move the root entry at index i to the front, shifting the others down.
void root_to_front(int i)
{
    if (i <= 0)
        return;
    tree_move m = tree[i];
    std::memmove(&tree[1], &tree[0], sizeof(tree_move) * static_cast<std::size_t>(i));
    tree[0] = m;
}

int find_root_move(uint16_t move)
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
                if (score > 9000 || score < -9000)
                    m.flags |= MF_KNOWN;
            }
        }
    }
    variation[0] = move;
    variation[1] = 0;
    return score;
}

}  // namespace

int alpha_beta_node(int side, int ply, int depth, int ext, int alpha, int beta,
                    uint16_t* variation, int& repetitions, int quiescence, int null_move)
{
    const int other = side ^ 1;
    variation[0] = 0;
    repetitions = 0;
    threat_mark[ply] = 0;
    // The ply's list starts empty at once, so that a node returning early leaves its parent a
    // true count of replies (the spare field) rather than a sibling's.
    if (ply > 1)
        tree_start[ply] = tree_start[ply - 1];

    if (!null_move)
        poll_time_in_node();

    if (ply == 1)
        incremental_delta = 0;
    int terminal = 0, in_check = 0;
    int s = static_score(side, ply, depth, ext, alpha, beta, terminal, in_check);
    if (terminal && ply > 1)
        return 0;
    if (s > 9000)
        return s;
    if (ply > LAST_SEARCH_PLY || (ply > 1 && root_score + ply > 9998))
        return s;
    // The tree and the game record are fixed: past their safe depth a node scores statically.
    if (ply > 1 && (tree_start[ply - 1] > TREE_SIZE - TREE_RESERVE || half_moves >= GAME_RECORD_SIZE - 2))
        return s;

    int reps = 0;
    if (half_moves - irreversible_index >= 3 && repeat_counts[side][index_key & 0xff] > 0) {
        reps = count_repeats();
        if (reps == 1) {
            s = draw_score();
        } else if (reps > 1 && ply > 1) {
            repetitions = reps;
            return draw_score();
        }
    }
    repetitions = reps;

    limit_guard guard;
    const int D = iteration_depth;
    int& L = extension_limit;
    bool threat_extended = false;
    if (depth > 0) {
        if (in_check) {
            if (game_flags.threat_ext) {
                if (root_stage <= 5 && ply + depth < L - 2)
                    depth++;
            } else if (depth < 2) {
                depth = 2;
            }
        } else if (pawn_advance_mark[ply - 1] && ply + depth < L - 2) {
            depth++;
        } else if (game_flags.recapture_ext && ply > 2 && ply < D + 2 && capture_square[ply - 1] != 0 &&
                   capture_square[ply - 1] == capture_square[ply - 2]) {
            depth++;
        }
    } else {
        bool threat_rules = s < alpha;
        if (s >= alpha) {
            if (in_check || (pawn_advance_mark[ply - 1] && ply < L - 4) ||
                (hung_count[side] > 1 && ext == 0 && ply % 2 == 0)) {
                depth = 1;
                ext++;
            } else if (s == alpha) {
                threat_rules = true;
            }
        }
        if (threat_rules) {
            auto info = [&](const int* arr, int back) { return ply - back >= 0 ? arr[ply - back] : 0; };
            int C1 = info(check_info, 1), C3 = info(check_info, 3), C5 = info(check_info, 5);
            int Q1 = info(check_queen_square, 1), Q3 = info(check_queen_square, 3),
                Q5 = info(check_queen_square, 5);
            bool extend = false;
            if (ply < D + 4 && ply > 4 && C1 && C3) {
                if (C1 != C3)
                    extend = true;
                else if (game_flags.threat_ext && root_stage <= 5 && Q1)
                    extend = true;
            }
            if (!extend && game_flags.threat_ext && ply < L - 2 && ply > 6 && C1 && C3 && C5) {
                if (ply < D + 4)
                    extend = C1 != C3 || C3 != C5;
                else
                    extend = C1 != C3 && C3 != C5 && C1 != C5;
                if (!extend && root_stage <= 5 && Q1 && Q3 && Q5 && Q1 != Q5)
                    extend = true;
                if (extend && L < D + 15)
                    L += 2;
            }
            if (extend) {
                depth = 1;
                ext++;
                threat_mark[ply] = 1;
                threat_extended = true;
            }
        }
    }

    pv_path[ply] = pv_path[ply - 1] || threat_extended;

    if (depth <= 0 && s > beta)
        return s;
    if (ply > L)
        depth = 0;

    if ((depth == 1 || depth == 2) && !in_check && s > beta + 50 * depth && non_pawn(side) > 1100 &&
        hung_count[side] == 0)
        return s;

    uint16_t hash_move = reply_hint[ply];
    if (game_flags.use_trans_table && reps == 0) {
        bool found = false;
        if (ply >= 2) {
            int score = 0;
            bool exact = false, usable = false;
            uint16_t move = 0;
            found = trans_probe(side, depth, ply, alpha, beta, score, exact, usable, move);
            if (found) {
                hash_move = move;
                if (usable && exact)
                    return table_cutoff(ply, move, score, variation);
                if (usable && alpha >= beta)
                    return table_cutoff(ply, move, alpha, variation);
            }
        }
        if (!found && hash_file_open() && depth > hash_min_draft && half_moves < hash_move_limit) {
            int score = 0;
            bool exact = false;
            uint16_t move = 0;
            if (hash_file_probe(side, depth, ply, alpha, beta, score, exact, move)) {
                hash_move = move;
                if (ply == 1) {
                    int i = find_root_move(move);
                    if (i >= 0)
                        root_to_front(i);
                    trans_store(side, score, depth, ply, alpha, beta, move);
                }
                if (exact)
                    return table_cutoff(ply, move, score, variation);
                if (alpha >= beta)
                    return table_cutoff(ply, move, alpha, variation);
            }
        }
    }

    ordering_best_move = hash_move;
    if (ply > 1) {
        if (depth > 0 || in_check || (pondering && ply < D + 2)) {
            gen_all_moves(side, ply);
        } else {
            gen_capture_moves(side, ply);
            quiescence = 1;
        }
    }
    const int first = tree_start[ply - 1];
    const int last = tree_start[ply];
    if (last <= first)
        return in_check ? ply - 10000 : s;

    int best = depth <= 0 ? s : -12000;
    int best_spare = -1;

    if (!null_move && !pv_path[ply] && ply > 1 && depth > 1 && !in_check && non_pawn(side) > 1100 &&
        half_moves < GAME_RECORD_SIZE - 2) {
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
        capture_square[ply] = 0;
        pawn_advance_mark[ply] = 0;
        reply_hint[ply + 1] = 0;
        uint16_t null_variation[VARIATION_SIZE];
        int null_reps = 0;
        int r = -alpha_beta_node(other, ply + 1, std::max(depth - 3, 0), ext, -beta, 1 - beta,
                                 null_variation, null_reps, 0, 1);
        en_passant_square = saved_ep;
        game_flags.last_to_square = saved_last;
        half_moves--;
        if (r > beta && !game_flags.timed_out)
            return r;
        if (depth <= 3 && s > beta && r < -9000)
            depth++;
    }

    if (alpha < best)
        alpha = best;
    uint16_t child[VARIATION_SIZE];
    for (int i = first; i < last && beta >= best; i++) {
        if (best == 9999 - ply)
            break;
        node_count++;
        if (ply > 1)
            bubble_best_move(i, last - 1);
        if (ply == 1 && static_cast<uint16_t>(tree[i].score) == 0x8300)
            continue;
        int score;
        child[0] = 0;
        if (tree[i].flags & MF_KNOWN) {
            score = tree[i].score;
        } else {
            tree_move m = tree[i];
            int ck = 0, cc = 0, fs = 0, ts = 0;
            push_move(side, m, ck, cc, fs, ts);
            capture_square[ply] = (m.flags & MF_CAPTURE) ? m.to + 1 : 0;
            pawn_advance_mark[ply] = m.flags & MF_PAWN_SEVENTH;
            move_order_score[ply] = m.score;
            reply_hint[ply + 1] = m.reply;
            int child_depth = depth > 0 ? depth - 1 : 0;
            int child_reps = 0;
            if (game_flags.pvs_switch && depth > 0 && i != first) {
                score = -alpha_beta_node(other, ply + 1, child_depth, ext, -alpha - 1, -alpha, child,
                                         child_reps, 0, null_move);
                if (alpha <= score && score <= beta && score >= best && !game_flags.timed_out)
                    score = -alpha_beta_node(other, ply + 1, child_depth, ext, -beta, -score, child,
                                             child_reps, 0, null_move);
            } else {
                score = -alpha_beta_node(other, ply + 1, child_depth, ext, -beta, -alpha, child, child_reps,
                                         0, null_move);
            }
            tree[i].spare = ply % 2 == 1 ? static_cast<uint16_t>(tree_start[ply + 1] - tree_start[ply]) : 0;
            if (score > 9000 || score < -9000)
                tree[i].flags |= MF_KNOWN;
            else if (child_reps == 1)
                score /= 2;
            if (score == 9999 - ply && !check_info[ply + 1]) {
                tree[i].flags |= MF_DRAW;  // stalemate
                score = draw_score();
            }
            if (child_reps > 1 || half_moves - irreversible_index > 99) {
                tree[i].flags |= MF_DRAW | MF_KNOWN;
                draw_reason = 58;
                score = draw_score();
            }
            tree[i].reply = child[0];
            pop_move(side, m, ck, cc, fs, ts);
        }
        if (game_flags.timed_out)
            break;
        tree[i].score = static_cast<int16_t>(score);
        if (score > best || (score == best && tree[i].spare > best_spare)) {
            if (depth > 0 && score > alpha && !(tree[i].flags & MF_KNOWN))
                tree[i].score = static_cast<int16_t>(score + depth);
            best = tree[i].score;
            best_spare = tree[i].spare;
            if (best > alpha)
                alpha = best;
            copy_variation(variation, packed_move(tree[i].from, tree[i].to), child);
            if (ply == 1) {
                root_to_front(i);
                if (best > 9000 && best > root_score)
                    root_score = best;
                if (iteration_depth > 2)
                    report_iteration(best, variation, best > beta ? '+' : best < alpha ? '-' : '&');
                poll_clock_and_input(0);
                extra_count++;
                if (!pondering && iteration_depth > 2 && best < alpha) {
                    extra_count = 0;
                    if (best <= 300)
                        extra_time_total += std::min(iteration_depth, 12) * extra_unit;
                    return best;
                }
            }
        }
    }

    if (best == ply - 10000)
        variation[0] = 0;
    if (game_flags.use_trans_table && !quiescence && reps == 0 && best == alpha && !game_flags.timed_out) {
        trans_store(side, best, depth, ply, alpha, beta, variation[0]);
        if (hash_file_open() && depth > hash_min_draft && half_moves < hash_move_limit && variation[0])
            hash_file_store(side, best, depth, ply, alpha, beta, packed_from(variation[0]),
                            packed_to(variation[0]));
    }

    if (depth > 0 && variation[0] != 0) {
        uint16_t bm = variation[0];
        int f = packed_from(bm), t = packed_to(bm);
        int32_t& h = history_table[(f + 64 * side) * 256 + t];
        if (h <= 4095)
            h |= 1 << std::min(depth, 30);
        int last_to = half_moves > 0 ? packed_to(game_record[half_moves].move) : -1;
        bool recapture = t == last_to && square_colour[t] == other;
        if (!recapture && best > beta && killer1[ply] != bm) {
            killer2[ply] = killer1[ply];
            killer1[ply] = bm;
        }
        pv_line_move[ply] = best > 9000 ? bm : 0;
    }

    return best == -12000 ? s : best;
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
        response_time = 9999999;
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
        prepare_position_scan();
        tree_start[0] = 0;
        int terminal = 0, in_check = 0;
        score = static_score(side, 1, 1, 0, -9999, 9999, terminal, in_check);
        root_score = previous_score = score;
        root_stage = game_stage;

        std::memset(history_table, 0, sizeof history_table);
        game_flags.last_to_square = -1;
        std::memset(killer1, 0, sizeof killer1);
        std::memset(killer2, 0, sizeof killer2);
        std::memset(pv_line_move, 0, sizeof pv_line_move);
        std::memset(reply_hint, 0, sizeof reply_hint);
        if (mode == 1)
            hint_move = 0;

        root_alpha = score - lower_window(computer_side);
        root_beta = score + upper_window(computer_side);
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
        pv_path[0] = 0;
        score = alpha_beta_node(side, 1, iteration_depth, 0, root_alpha, root_beta, variation, root_reps, 0, 0);
        if (!game_flags.timed_out && score < root_alpha) {
            fail_low_count++;
            root_alpha = -MATE_SCORE;
            root_beta = MATE_SCORE;
            score = alpha_beta_node(side, 1, iteration_depth, 0, root_alpha, root_beta, variation, root_reps, 0, 0);
        } else if (!game_flags.timed_out && score > root_beta && score != 9998) {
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
        for (int p = 1; p < PLY_SLOTS && p - 1 < VARIATION_SIZE; p++) {
            pv_line_move[p] = variation[p - 1];
            if (variation[p - 1] == 0)
                break;
        }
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
            if (score < -9000)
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
    draw_reason = (root_move_flags & repetition_draw) == repetition_draw ? 58 : 0;
    if (score == -MATE_SCORE && !square_attacked(own_king, other)) {
        root_move_flags |= MF_DRAW;
        draw_reason = 87;
    } else if (half_moves + 1 >= 400) {
        root_move_flags |= MF_DRAW;
        draw_reason = 80;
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
            if (game_flags.material_draw && no_pawns && material[WHITE] <= 1749 && material[BLACK] <= 1749) {
                root_move_flags |= MF_DRAW;
                draw_reason = 224;
            } else if (material[WHITE] == 1200 && material[BLACK] == 1200) {
                root_move_flags |= MF_DRAW;
                draw_reason = 88;
            }
        } else {
            // The root position is already a threefold repetition: the game is drawn there
            // (and over, rather than passing the turn without a move).
            root_move_flags |= MF_DRAW | MF_KNOWN;
            draw_reason = 58;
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
    if (score == 9998)
        game_flags.game_over = 1;
    if (((root_move_flags & MF_DRAW) && root_reps <= 1) || drawn_at_root)
        game_flags.game_over = 1;
    if (half_moves >= 400)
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
    previous_score = 12000;
    iteration_depth = 0;
    draw_reason = 0;
    saved_ponder.valid = false;
    for (auto& m : tree) {
        m.from = 0;
        m.to = 0;
    }
}

}  // namespace quillo
