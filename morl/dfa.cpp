// Subset construction: turns the NFA of all rules into a deterministic automaton over the
// equivalence classes, finds equal states by hash and size, records what each state accepts,
// reports the states that force backing up, and hands every state's row at once to the chosen
// table form (full rows kept for the full table, fast full-row placement, or compression).
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "nfa.h"
#include "scan.h"
#include "sym.h"
#include "dfa.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace morl {

// Builds the deterministic states as sorted sets of NFA states, numbered from 1 in the order they
// are found. build_dfa seeds the start states and then works through the numbers while new ones
// are appended. For each state sympartition groups the classes that behave alike, symfollowset and
// epsclosure compute the target set, and find_or_add_dfa_state turns that set into a number. The
// finished row goes straight to the chosen table form. The vectors indexed by state grow together,
// and create_dfa_tables must reset them before a run.
std::vector<int> dfa_base, dfa_def;
std::vector<std::vector<int>> dfa_set;
std::vector<int> dfa_hash;
std::vector<std::vector<int>> dfa_accept_set;
std::vector<int> dfa_accept_num;
std::vector<int> nul_transition;
bool use_nul_table = false;
int dfa_count = 0;
int dfa_table_size = 0;
int start_state_count = 0;
int end_of_buffer_state = 0;
int class_count = 0;
int nul_ec = 0;
int set_scratch_size = 0;
bool reject_in_effect = false;

int dfa_words = 0;
int accepting_entries = 0;
int unique_transitions = 0, duplicate_transitions = 0;
int state_pairs = 0;
int hash_collisions = 0, hash_saves = 0, dfas_equal = 0;
int backing_up_states = 0;

// Rows stay in memory until the last state is done, because the element type of the printed table
// depends on the largest entry.
std::vector<std::vector<int>> full_rows;
int full_row_width = 0;

// This raises only the number; the caller resizes its own storage. A capacity of 10 with a need of
// 25 and a step of 10 ends at 30 and counts two reallocations.
void grow_capacity(int &capacity, int needed, int step)
{
    while (needed > capacity) {
        capacity += step;
        ++reallocation_count;
    }
}

namespace {

// Maps a hash to the numbers of the states that have it; the sets themselves stay in dfa_set.
std::unordered_map<int, std::vector<int>> states_by_hash;
// All marks are zero between calls of epsclosure, which clears just those it set.
std::vector<char> nfa_marks;

// The size of dfa_set stands for all the vectors resized here, so they must not be resized apart
// from one another. Growth can move the elements, so a reference into them does not outlive this
// call.
void ensure_dfa_room(int state)
{
    grow_capacity(dfa_table_size, state + 1, DFA_STEP);
    if (static_cast<int>(dfa_set.size()) <= state) {
        size_t n = static_cast<size_t>(state) + 1;
        dfa_base.resize(n, 0);
        dfa_def.resize(n, 0);
        dfa_set.resize(n);
        dfa_hash.resize(n, 0);
        dfa_accept_set.resize(n);
        dfa_accept_num.resize(n, 0);
        nul_transition.resize(n, 0);
    }
}

void note_set_size(size_t n)
{
    grow_capacity(set_scratch_size, static_cast<int>(n), SET_SCRATCH_STEP);
}

std::vector<std::vector<char>> ccl_bitmaps;  // per class: which DFA classes are members

// Needs the final class_count and nul_ec, so build_dfa sets both first. The bitmaps replace a
// search through the member list for every class and NFA state.
void make_ccl_bitmaps()
{
    ccl_bitmaps.assign(static_cast<size_t>(ccl_count) + 1, {});
    for (int ccl = 1; ccl <= ccl_count; ++ccl) {
        auto &bits = ccl_bitmaps[ccl];
        bits.assign(static_cast<size_t>(class_count) + 2, 0);
        int start = ccl_start[ccl];
        for (int k = 0; k < ccl_len[ccl]; ++k) {
            int m = ccl_members[start + k];
            // Member 0 stands for the NUL, but DFA classes start at 1, so it is translated to the
            // class of the NUL.
            if (m == 0)
                m = nul_ec;
            if (m >= 0 && m <= class_count)
                bits[m] = 1;
        }
    }
}

// Tells plain membership only; callers apply ccl_negated themselves.
bool class_has_member(int ccl, int cls)
{
    return ccl_bitmaps[ccl][cls] != 0;
}

// Writes the characters with (or without) a transition as runs, for the backing-up report.
void list_character_set(FILE *file, const std::vector<char> &members)
{
    std::fputc('[', file);
    for (int i = 0; i < char_set_size; ++i) {
        if (!members[i])
            continue;
        int first = i;
        std::fputc(' ', file);
        std::fputs(printable_char(first), file);
        // Stops on the last character of the run, so the outer loop continues behind it. Members
        // a, b and c come out as a-c, a single one without a dash.
        while (i + 1 < char_set_size && members[i + 1])
            ++i;
        if (i > first)
            std::fprintf(file, "-%s", printable_char(i));
        std::fputc(' ', file);
    }
    std::fputc(']', file);
}

void dump_rule_lines(FILE *file, int state)
{
    std::vector<int> lines;
    for (int ns : dfa_set[state]) {
        int rule = nfa_assoc_rule[ns];
        int line = (rule >= 0 && rule < static_cast<int>(rule_line.size())) ? rule_line[rule] : 0;
        if (std::find(lines.begin(), lines.end(), line) == lines.end() && lines.size() < 100)
            lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::fputs(" associated rule line numbers:", file);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i % 8 == 0)
            std::fputc('\n', file);
        std::fprintf(file, "\t%d", lines[i]);
    }
    std::fputc('\n', file);
}

void print_state_transitions(FILE *file, const std::vector<int> &row)
{
    std::vector<char> out(static_cast<size_t>(char_set_size), 0);
    for (int c = 0; c < char_set_size; ++c) {
        int code = c;
        // With caseless matching an upper-case letter is reported by its lower-case column.
        if (caseless > 0 && c >= 'A' && c <= 'Z')
            code = c - 'A' + 'a';
        out[c] = row[char_class(code)] != 0;
    }
    std::fputs(" out-transitions: ", file);
    list_character_set(file, out);
    for (auto &x : out)
        x = !x;
    std::fputs("\n jam-transitions: EOF ", file);
    list_character_set(file, out);
    std::fputc('\n', file);
}

// Stores a new state's accepting information; returns the number of accepting entries.
void store_accepting(int state, std::vector<int> &accepting)
{
    if (accepting.empty())
        return;
    if (reject_in_effect) {
        // With REJECT the scanner can fall back to further rules, so the whole list is kept in
        // ascending order and every rule on it counts as useful.
        std::sort(accepting.begin(), accepting.end());
        dfa_accept_set[state] = accepting;
        for (int a : accepting)
            if (a >= 1 && a <= rule_count)
                rule_useful[a] = 1;
    } else {
        // Without REJECT the lowest rule number wins, so the other rules matching here gain no
        // usefulness from this state.
        int lowest = *std::min_element(accepting.begin(), accepting.end());
        dfa_accept_num[state] = lowest;
        if (lowest >= 1 && lowest <= rule_count)
            rule_useful[lowest] = 1;
    }
}

// Counts a new state and checks its trailing context; used for every state the work list gets.
void account_new_state(const std::vector<int> &set, const std::vector<int> &accepting)
{
    accepting_entries += static_cast<int>(accepting.size());
    dfa_words += static_cast<int>(set.size());
    if (variable_trail_seen > 0 && !accepting.empty())
        warn_dangerous_trailing(set, accepting);
}

// Entries can be negative, so the width is judged by absolute value. One entry of 40000 exceeds
// 32767 and makes the whole table long.
void write_full_table()
{
    const char *type = "short";
    long widest = 0;
    for (const auto &r : full_rows)
        for (int v : r)
            widest = std::max(widest, static_cast<long>(std::abs(v)));
    if (wide_tables > 0 || widest > 32767)
        type = "long";
    write_counted_fmt("static yyconst %s yy_nxt[][%d] =\n    {\n", type, full_row_width);
    for (const auto &r : full_rows) {
        write_counted_line("    {");
        for (int v : r)
            emit_full_table_entry(v);
        finish_table_row();
        write_counted("    },\n");
    }
    write_counted("    } ;\n");
}

}  // namespace

// Class numbers start at 1, so the NUL takes the number char_set_size: with 256 characters and no
// equivalence classes it is class 256. Entries of ec_backward may be negative, and just their size
// is the class.
int char_class(int c)
{
    if (equiv_classes > 0) {
        int entry = ec_backward[c == 0 ? char_set_size : c];
        return std::abs(entry);
    }
    return c == 0 ? char_set_size : c;
}

// Every vector keeps one unused element 0, so that state numbers can start at 1. The hash map has
// to be emptied as well, since its state numbers would refer to sets that are gone.
void create_dfa_tables()
{
    dfa_table_size = DFA_INITIAL;
    set_scratch_size = SET_SCRATCH_INITIAL;
    dfa_count = 0;
    dfa_base.assign(1, 0);
    dfa_def.assign(1, 0);
    dfa_set.assign(1, {});
    dfa_hash.assign(1, 0);
    dfa_accept_set.assign(1, {});
    dfa_accept_num.assign(1, 0);
    nul_transition.assign(1, 0);
    states_by_hash.clear();
    full_rows.clear();
    dfa_words = accepting_entries = unique_transitions = duplicate_transitions = 0;
    state_pairs = hash_collisions = hash_saves = dfas_equal = backing_up_states = 0;
    packed_size = PACKED_INITIAL;
    template_cells_size = TEMPLATE_CELLS_INITIAL;
}

// Follows epsilon transitions from the given states. The result keeps the seeds and those reached
// states that accept or move on a symbol; other epsilon states are only passed through. The hash
// is the sum of the kept numbers, so it does not depend on the order of discovery. Accepting
// numbers are gathered from every state visited.
std::vector<int> epsclosure(const std::vector<int> &set, std::vector<int> &accepting, int &hash)
{
    if (static_cast<int>(nfa_marks.size()) <= last_nfa_state)
        nfa_marks.resize(static_cast<size_t>(last_nfa_state) + 1, 0);
    std::vector<int> stack;
    std::vector<int> result;
    accepting.clear();
    hash = 0;
    auto mark = [&](int ns) {
        nfa_marks[ns] = 1;
        stack.push_back(ns);
        if (nfa_accept[ns] != 0)
            accepting.push_back(nfa_accept[ns]);
    };
    for (int ns : set) {
        if (nfa_marks[ns])
            continue;  // a state reached twice is kept once
        mark(ns);
        result.push_back(ns);
        hash += ns;
    }
    // The list grows during the loop, so it is walked by index; an iterator could be invalidated
    // by push_back.
    for (size_t i = 0; i < stack.size(); ++i) {
        int ns = stack[i];
        if (nfa_symbol[ns] != SYM_EPSILON || nfa_out1[ns] == 0)
            continue;
        for (int target : {nfa_out1[ns], nfa_out2[ns]}) {
            if (target == 0 || nfa_marks[target])
                continue;
            mark(target);
            if (nfa_accept[target] != 0 || nfa_symbol[target] != SYM_EPSILON) {
                result.push_back(target);
                hash += target;
            }
        }
    }
    // Clears the marks for the next call. A state listed twice would find its mark already cleared
    // and end the run.
    for (int ns : stack) {
        if (!nfa_marks[ns])
            internal_fatal("consistency check failed in epsclosure()");
        nfa_marks[ns] = 0;
    }
    note_set_size(result.size());
    return result;
}

// Collects the successors of all NFA states that move on class cls. A negative symbol names a
// character class, any other a character. The result may hold repeats, which epsclosure drops.
int symfollowset(const std::vector<int> &set, int cls, std::vector<int> &out)
{
    out.clear();
    for (int ns : set) {
        int sym = nfa_symbol[ns];
        if (sym == SYM_EPSILON)
            continue;
        bool follow;
        if (sym < 0) {
            int ccl = -sym;
            bool member = class_has_member(ccl, cls);
            follow = ccl_negated[ccl] ? !member : member;
        } else {
            // Caseless patterns must arrive here in lower case; an upper-case symbol means an
            // earlier step failed to fold it.
            if (caseless > 0 && sym >= 'A' && sym <= 'Z')
                internal_fatal("consistency check failed in symfollowset");
            follow = char_class(sym) == cls;
        }
        if (follow && nfa_out1[ns] != 0)
            out.push_back(nfa_out1[ns]);
    }
    return static_cast<int>(out.size());
}

// On return has_transition tells which classes move at all, and duplicate_of names the lowest
// class with the same movers, or 0 for the first of its kind. If classes 3 and 5 are both moved on
// by positions 0 and 2 of the set, duplicate_of[5] is 3.
void sympartition(const std::vector<int> &set, std::vector<char> &has_transition,
                  std::vector<int> &duplicate_of)
{
    // Classes are grouped by the exact list of NFA states that move on them: two classes with the
    // same list reach the same DFA state.
    std::vector<std::vector<int>> movers(static_cast<size_t>(class_count) + 1);
    has_transition.assign(static_cast<size_t>(class_count) + 1, 0);
    duplicate_of.assign(static_cast<size_t>(class_count) + 1, 0);
    for (size_t k = 0; k < set.size(); ++k) {
        int ns = set[k];
        int sym = nfa_symbol[ns];
        if (sym == SYM_EPSILON)
            continue;
        // The range is checked before the symbol is used as an index into the bitmaps or the class
        // map.
        if (sym < -ccl_count || sym >= char_set_size)
            internal_fatal("bad transition character detected in sympartition()");
        if (nfa_out1[ns] == 0)
            continue;
        if (sym >= 0) {
            int c = char_class(sym);
            movers[c].push_back(static_cast<int>(k));
            has_transition[c] = 1;
        } else {
            int ccl = -sym;
            for (int c = 1; c <= class_count; ++c) {
                bool member = class_has_member(ccl, c);
                if (ccl_negated[ccl] ? !member : member) {
                    movers[c].push_back(static_cast<int>(k));
                    has_transition[c] = 1;
                }
            }
        }
    }
    std::unordered_map<std::string, int> first_with;
    for (int c = 1; c <= class_count; ++c) {
        if (!has_transition[c])
            continue;
        // The raw bytes of the list serve as the key. Positions are added in ascending order, so
        // equal groups of movers give equal bytes.
        std::string key(reinterpret_cast<const char *>(movers[c].data()),
                        movers[c].size() * sizeof(int));
        auto it = first_with.find(key);
        if (it == first_with.end())
            first_with.emplace(std::move(key), c);
        else
            duplicate_of[c] = it->second;
    }
}

// Returns 1 when a state was added and 0 when an equal one was found; its number goes to state
// either way. Both vectors may be reordered. Sets {2, 7} and {4, 5} share the hash 9 and the size
// 2, so only the full comparison tells them apart.
int find_or_add_dfa_state(std::vector<int> &set, std::vector<int> &accepting, int hash,
                          int &state)
{
    // Stored sets are sorted, so comparing element by element decides equality.
    std::sort(set.begin(), set.end());
    auto &same_hash = states_by_hash[hash];
    for (int s : same_hash) {
        if (dfa_set[s].size() != set.size()) {
            ++hash_saves;
            continue;
        }
        if (dfa_set[s] == set) {
            ++dfas_equal;
            state = s;
            return 0;
        }
        ++hash_collisions;
    }
    state = ++dfa_count;
    ensure_dfa_room(state);
    dfa_set[state] = set;
    dfa_hash[state] = hash;
    same_hash.push_back(state);
    store_accepting(state, accepting);
    return 1;
}

// In a non-accepting state the scanner may jam after reading past its last match and must then go
// back to it. Such states are always counted, but described only when a report was asked for.
void note_backing_up_state(int state, const std::vector<int> &row)
{
    bool accepts = reject_in_effect ? !dfa_accept_set[state].empty() : dfa_accept_num[state] != 0;
    if (accepts)
        return;
    ++backing_up_states;
    if (backup_report > 0 && backup_file) {
        std::fprintf(backup_file, "State #%d is non-accepting -\n", state);
        dump_rule_lines(backup_file, state);
        print_state_transitions(backup_file, row);
        std::fputc('\n', backup_file);
    }
}

// Warns when a set accepts the head of a trailing context while it also holds a trailing-part
// state of a variable rule. The return limits this to one warning per set.
void warn_dangerous_trailing(const std::vector<int> &set, const std::vector<int> &accepting)
{
    bool head_marked = false;
    for (int a : accepting)
        if (a & TRAIL_HEAD_MARK)
            head_marked = true;
    if (!head_marked)
        return;
    for (int ns : set) {
        int rule = nfa_assoc_rule[ns];
        if (nfa_state_type[ns] == STATE_TRAILING && rule >= 1 && rule <= rule_count &&
            rule_type[rule] == RULE_VARIABLE) {
            located_message(MSG_WARNING, at_rule(rule), "dangerous trailing context");
            return;
        }
    }
}

// Meaningful only after build_dfa, which sets reject_in_effect and counts the backing-up states.
// Full and fast tables can do without the record when no state backs up; compressed ones keep it
// regardless unless REJECT is in effect.
bool need_last_accepting()
{
    if (reject_in_effect)
        return false;
    return backing_up_states > 0 || (full_table <= 0 && fast_table <= 0);
}

void build_dfa()
{
    reject_in_effect = reject_seen > 0;
    class_count = equiv_classes > 0 ? ecs_count : char_set_size;
    nul_ec = char_class(0);
    make_ccl_bitmaps();

    if (trace_mode > 0) {
        print_nfa_states(sc_start[1]);
        std::fputs("\n\nDFA Dump:\n\n", stderr);
    }

    init_compression();

    use_nul_table = false;
    // Only a class holding the NUL alone may leave the rows: any other member still needs its
    // column.
    bool nul_alone = true;
    for (int c = 1; c < char_set_size && nul_alone; ++c)
        if (char_class(c) == nul_ec)
            nul_alone = false;
    // The NUL must be the last class, because a full row gives up its last column. For full tables
    // the class count must also be a power of two or the whole character set: 64 classes then give
    // rows 64 wide, while 65 keep the NUL and give 66.
    if (fast_table <= 0 && nul_alone && nul_ec == class_count) {
        use_nul_table = class_count == char_set_size;
        if (full_table > 0 && !use_nul_table)
            for (int p = 1; p <= char_set_size; p *= 2)
                if (class_count == p)
                    use_nul_table = true;
    }

    if (fast_table > 0) {
        std::vector<int> zeros(static_cast<size_t>(class_count) + 1, 0);
        place_full_row(zeros, 0, 0);
    }
    if (full_table > 0) {
        full_row_width = class_count + (use_nul_table ? 0 : 1);
        full_rows.clear();
        // Row 0 is a filler, so that each state's row later lands at the index equal to its
        // number.
        full_rows.emplace_back(static_cast<size_t>(full_row_width), 0);
    }

    std::vector<int> set, accepting;
    int hash = 0;
    for (int i = 1; i <= 2 * sc_count; ++i) {
        // Each start condition takes two rounds, i = 1 and 2 for condition 1, i = 3 and 4 for
        // condition 2. The even round also admits the rules bound to the beginning of a line.
        int c = (i + 1) / 2;
        std::vector<int> start;
        if (i % 2 == 1)
            start.push_back(sc_start[c]);
        else
            start.push_back(branch_machines(sc_bol_start[c], sc_start[c]));
        set = epsclosure(start, accepting, hash);
        int state = 0;
        if (find_or_add_dfa_state(set, accepting, hash, state))
            account_new_state(set, accepting);
    }
    start_state_count = 2 * sc_count;

    if (fast_table <= 0) {
        set.clear();
        accepting.clear();
        int state = 0;
        // The empty set marks the end-of-buffer state. It has to be new here; finding it already
        // present would mean that a start state was empty.
        if (!find_or_add_dfa_state(set, accepting, 0, state))
            internal_fatal("could not create unique end-of-buffer state");
        end_of_buffer_state = state;
        ++start_state_count;
    }

    std::vector<char> has_transition;
    std::vector<int> duplicate_of;
    std::vector<int> row;
    std::vector<int> follow;
    // dfa_count is read again on each round, since the body adds states. The loop ends once every
    // state has a row and no new set turned up.
    for (int ds = 1; ds <= dfa_count; ++ds) {
        if (trace_mode > 0)
            std::fprintf(stderr, "state # %d:\n", ds);
        // A copy is needed, because adding a state can resize dfa_set and would leave a reference
        // dangling.
        const std::vector<int> current = dfa_set[ds];
        sympartition(current, has_transition, duplicate_of);
        row.assign(static_cast<size_t>(class_count) + 1, 0);
        int transitions = 0;
        for (int c = 1; c <= class_count; ++c) {
            if (!has_transition[c])
                continue;
            if (duplicate_of[c] == 0) {
                symfollowset(current, c, follow);
                set = epsclosure(follow, accepting, hash);
                int target = 0;
                if (find_or_add_dfa_state(set, accepting, hash, target))
                    account_new_state(set, accepting);
                row[c] = target;
                ++unique_transitions;
            } else {
                // The class referred to has a lower number, so its column is already filled.
                row[c] = row[duplicate_of[c]];
                ++duplicate_transitions;
            }
            if (trace_mode > 0)
                std::fprintf(stderr, "\t%d\t%d\n", c, row[c]);
            ++transitions;
        }

        if (caseless > 0 && equiv_classes <= 0) {
            // Without equivalence classes the upper-case columns are separate and must copy the
            // lower-case ones. If row['a'] is 5 and row['A'] is 0, both become 5 and the
            // transition count rises by one.
            for (int u = 'A', l = 'a'; u <= 'Z'; ++u, ++l) {
                if (row[u] == 0 && row[l] != 0)
                    ++transitions;
                else if (row[u] != 0 && row[l] == 0)
                    --transitions;
                row[u] = row[l];
            }
        }

        state_pairs += transitions;
        // Runs before the NUL column is cleared, so that the report still shows the NUL
        // transition.
        if (ds > start_state_count)
            note_backing_up_state(ds, row);

        if (use_nul_table) {
            nul_transition[ds] = row[nul_ec];
            // An interactive compressed scanner stops at a state whose base is the jam base;
            // a state left only its NUL transition keeps it in the row too, so it goes on
            // to read the NUL.
            bool keep = full_table <= 0 && interactive > 0 && transitions == 1;
            if (row[nul_ec] != 0 && !keep) {
                // The count must match the non-zero columns left in the row, since both go on to
                // the compression.
                --transitions;
                row[nul_ec] = 0;
            }
        }

        if (full_table > 0) {
            std::vector<int> out(static_cast<size_t>(full_row_width), 0);
            out[0] = ds == end_of_buffer_state ? -end_of_buffer_state : end_of_buffer_state;
            // A missing transition is stored as the negated state number: state 7 without a move
            // on class 3 holds -7 there. Column 0 belongs to the end of the buffer.
            for (int c = 1; c < full_row_width; ++c)
                out[c] = row[c] != 0 ? row[c] : -ds;
            full_rows.push_back(std::move(out));
        } else if (fast_table > 0) {
            place_full_row(row, ds, transitions);
        } else if (ds == end_of_buffer_state) {
            push_single_transition(ds, 0, 0, JAM_MARK);
        } else {
            // The most common target (the first of the most frequent) may serve as a template.
            int common = 0, frequency = 0;
            std::vector<std::pair<int, int>> counts;
            for (int c = 1; c <= class_count; ++c) {
                if (row[c] == 0)
                    continue;
                auto it = std::find_if(counts.begin(), counts.end(),
                                       [&](const auto &p) { return p.first == row[c]; });
                if (it == counts.end())
                    counts.emplace_back(row[c], 1);
                else
                    ++it->second;
            }
            // The strict comparison lets the earlier target win a tie: targets 4, 9, 9, 4 choose 4
            // with a frequency of 2.
            for (const auto &p : counts)
                if (p.second > frequency) {
                    common = p.first;
                    frequency = p.second;
                }
            compress_state(row, ds, transitions, common, frequency);
        }
    }

    // The full table can be written only now that its largest entry is known. For compressed
    // tables the templates and deferred singles are placed once all states have been handed over.
    if (full_table > 0) {
        write_full_table();
    } else if (fast_table <= 0) {
        place_templates();
        place_deferred_singles();
        make_jam_row();
    }
}

// Checks the finished automaton against the NFA and returns at the first failure, described in why
// unless that is null.
bool dfa_check_invariants(std::string *why)
{
    auto fail = [why](const std::string &m) {
        if (why)
            *why = m;
        return false;
    };
    if (dfa_count > dfa_table_size || static_cast<int>(dfa_set.size()) <= dfa_count ||
        static_cast<int>(dfa_hash.size()) <= dfa_count)
        return fail("state count beyond the tables");
    // Two start states for every condition, and for compressed tables the end-of-buffer state.
    bool compressed = fast_table <= 0;
    if (start_state_count != 2 * sc_count + (compressed ? 1 : 0) || dfa_count < start_state_count)
        return fail("not two start states for every start condition");
    if (compressed && (end_of_buffer_state != start_state_count ||
                       !dfa_set[end_of_buffer_state].empty()))
        return fail("the end-of-buffer state is not the empty set after the start states");
    std::set<std::vector<int>> sets;
    for (int s = 1; s <= dfa_count; ++s) {
        const std::vector<int> &set = dfa_set[s];
        // Sum and accepting numbers are worked out afresh from the stored set, so a mismatch shows
        // that the set and its derived data have drifted apart.
        int sum = 0;
        std::vector<int> accepting;
        for (size_t i = 0; i < set.size(); ++i) {
            if (set[i] < 1 || set[i] > last_nfa_state)
                return fail(format_message("state %d: NFA state %d out of range", s, set[i]));
            // Demanding strictly rising numbers catches both an unsorted set and a repeated NFA
            // state.
            if (i > 0 && set[i - 1] >= set[i])
                return fail(format_message("state %d: NFA states not ascending", s));
            sum += set[i];
            if (nfa_accept[set[i]] != 0)
                accepting.push_back(nfa_accept[set[i]]);
        }
        if (sum != dfa_hash[s])
            return fail(format_message("state %d: hash is not the sum of its NFA states", s));
        // Start states may repeat one another; every later state is made once.
        if (!sets.insert(set).second && s > 2 * sc_count)
            return fail(format_message("state %d: the same NFA states as an earlier state", s));
        std::sort(accepting.begin(), accepting.end());
        if (reject_in_effect) {
            if (dfa_accept_set[s] != accepting)
                return fail(format_message("state %d: accepting set differs from its NFA states'",
                                           s));
        } else if (dfa_accept_num[s] != (accepting.empty() ? 0 : accepting.front())) {
            return fail(format_message("state %d: accepting number is not the lowest rule", s));
        }
    }
    return true;
}

}  // namespace morl
