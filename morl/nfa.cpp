// NFA construction: machines are built in place in one global state table from the operations
// the grammar calls (concatenation, alternation, closures, repetition, copies); a machine is named
// by its start state, which records the machine's lowest, highest and final states.  Rules are
// finished here with their accepting numbers and action headers.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "nfa.h"
#include "scan.h"

#include <algorithm>

namespace morl {

// The state vectors run in parallel: entry s of each belongs to state s. Entry 0 is left unused,
// so 0 can mean "no transition" in a state and "no machine" in the joining operations.
std::vector<int> nfa_first_state, nfa_last_state, nfa_final_state;
std::vector<int> nfa_symbol, nfa_out1, nfa_out2;
std::vector<int> nfa_accept, nfa_assoc_rule, nfa_state_type;
int last_nfa_state = 0;
int nfa_table_size = 0;
int current_state_type = STATE_NORMAL;
int epsilon_states = 0;
int double_epsilon_states = 0;

std::vector<int> rule_type, rule_line, rule_useful;
std::vector<std::string> rule_file;
int rule_count = 0;
int rule_table_size = 0;
int eof_rule_count = 0;
int default_rule = 0;

static void resize_nfa_arrays()
{
    size_t n = static_cast<size_t>(nfa_table_size) + 1;
    for (auto *v : {&nfa_first_state, &nfa_last_state, &nfa_final_state, &nfa_symbol, &nfa_out1,
                    &nfa_out2, &nfa_accept, &nfa_assoc_rule, &nfa_state_type})
        v->resize(n, 0);
}

static void resize_rule_arrays()
{
    size_t n = static_cast<size_t>(rule_table_size) + 1;
    rule_type.resize(n, 0);
    rule_line.resize(n, 0);
    rule_useful.resize(n, 0);
    rule_file.resize(n);
}

void create_nfa_tables()
{
    last_nfa_state = 0;
    nfa_table_size = NFA_INITIAL;
    // Clearing comes before the resize because resize zeroes just the entries it adds; values from
    // an earlier run would otherwise stay in the table.
    for (auto *v : {&nfa_first_state, &nfa_last_state, &nfa_final_state, &nfa_symbol, &nfa_out1,
                    &nfa_out2, &nfa_accept, &nfa_assoc_rule, &nfa_state_type})
        v->clear();
    resize_nfa_arrays();
    rule_count = 0;
    rule_table_size = RULES_INITIAL;
    rule_type.clear();
    rule_line.clear();
    rule_useful.clear();
    rule_file.clear();
    resize_rule_arrays();
    eof_rule_count = 0;
    default_rule = 0;
    epsilon_states = 0;
    double_epsilon_states = 0;
    current_state_type = STATE_NORMAL;
}

static bool super_free_epsilon(int s)
{
    return nfa_symbol[s] == SYM_EPSILON && nfa_out1[s] == 0;
}

int new_nfa_state(int symbol)
{
    // The table grows as soon as the new number reaches nfa_table_size, so last_nfa_state stays
    // below it, as nfa_check_invariants requires. Numbers rise by one, so a single step is enough.
    if (++last_nfa_state >= nfa_table_size) {
        if (nfa_table_size + NFA_STEP > MAX_NFA_TABLE)
            report_error_and_exit("input rules are too complicated (>= %d NFA states)",
                                  nfa_table_size + NFA_STEP);
        nfa_table_size += NFA_STEP;
        ++reallocation_count;
        resize_nfa_arrays();
    }
    int s = last_nfa_state;
    nfa_first_state[s] = nfa_last_state[s] = nfa_final_state[s] = s;
    nfa_symbol[s] = symbol;
    nfa_out1[s] = nfa_out2[s] = 0;
    nfa_accept[s] = 0;
    // The state is tied to the rule then open, so open_rule_record has to run before the rule's
    // first state is made.
    nfa_assoc_rule[s] = rule_count;
    nfa_state_type[s] = current_state_type;
    if (symbol == SYM_EPSILON) {
        ++epsilon_states;
    } else if (symbol >= 0) {
        check_char(symbol);
        if (equiv_classes > 0)
            ecs_isolate_char(symbol ? symbol : char_set_size, ec_forward, ec_backward);
    }
    return s;
}

void mkxtion(int from, int to)
{
    if (nfa_out1[from] == 0) {
        nfa_out1[from] = to;
    } else if (nfa_symbol[from] != SYM_EPSILON || nfa_out2[from] != 0) {
        internal_fatal("found too many transitions in mkxtion()");
    } else {
        ++double_epsilon_states;
        nfa_out2[from] = to;
    }
}

int concat_machines(int first, int last)
{
    if (first == 0)
        return last;
    if (last == 0)
        return first;
    // The link leaves from the old final state of first, so it must be made before that record is
    // overwritten. The records at last are not kept up afterwards.
    mkxtion(nfa_final_state[first], last);
    nfa_final_state[first] = nfa_final_state[last];
    // Either machine may hold the lower numbers: when a new epsilon state 6 is put in front of
    // states 4 to 5, the result starts at 6 but covers 4 to 6.
    nfa_last_state[first] = std::max(nfa_last_state[first], nfa_last_state[last]);
    nfa_first_state[first] = std::min(nfa_first_state[first], nfa_first_state[last]);
    return first;
}

int branch_machines(int first, int second)
{
    if (first == 0)
        return second;
    if (second == 0)
        return first;
    // Unlike alternate_machines, this gives the branches no common end, so both keep their own
    // accepting numbers. The new state's bounds describe that state alone, so the result is not
    // fit for concatenation or copying.
    int eps = new_nfa_state(SYM_EPSILON);
    mkxtion(eps, first);
    mkxtion(eps, second);
    return eps;
}

int alternate_machines(int first, int second)
{
    if (first == 0)
        return second;
    if (second == 0)
        return first;
    int eps = new_nfa_state(SYM_EPSILON);
    // The new state leads to both machines. Its bounds are joined with first alone; as the parser
    // builds first before second and this state after both, the range still covers second, which
    // dupmachine relies on.
    first = concat_machines(eps, first);
    mkxtion(first, second);
    int end;
    int f1 = nfa_final_state[first], f2 = nfa_final_state[second];
    // An existing end is reused if it is an epsilon state with nothing leaving it and no accepting
    // number, which the other branch would otherwise inherit. For a|b with a as 1 and b as 2,
    // state 3 leads to both and state 4 becomes the end; adding c as 5 makes state 6 lead to 3 and
    // 5, and 5 joins at 4.
    if (super_free_epsilon(f1) && nfa_accept[f1] == 0) {
        end = f1;
        mkxtion(f2, end);
    } else if (super_free_epsilon(f2) && nfa_accept[f2] == 0) {
        end = f2;
        mkxtion(f1, end);
    } else {
        eps = new_nfa_state(SYM_EPSILON);
        first = concat_machines(first, eps);
        end = nfa_final_state[first];
        mkxtion(f2, end);
    }
    nfa_final_state[first] = end;
    return first;
}

int optional_machine(int m)
{
    // The skip path must land on an epsilon state, because a jump to a character state would still
    // have to match that character.
    if (!super_free_epsilon(nfa_final_state[m]))
        m = concat_machines(m, new_nfa_state(SYM_EPSILON));
    // A new start is made even if m begins with a free epsilon: a loop inside m may lead back to
    // the old start, and a skip hung there could be taken from within the loop.
    int eps = new_nfa_state(SYM_EPSILON);
    m = concat_machines(eps, m);
    mkxtion(m, nfa_final_state[m]);
    return m;
}

int plus_machine(int m)
{
    // The end loops back through its first slot, which leaves the second for whatever is
    // concatenated next. For a+ with a as state 1, epsilon state 2 is added, with 1 leading to 2
    // and 2 back to 1.
    if (super_free_epsilon(nfa_final_state[m])) {
        mkxtion(nfa_final_state[m], m);
        return m;
    }
    int eps = new_nfa_state(SYM_EPSILON);
    mkxtion(eps, m);
    return concat_machines(m, eps);
}

int star_machine(int m)
{
    return optional_machine(plus_machine(m));
}

// Copies the states from the lowest to the highest of m. The new numbers are consecutive too, so
// state - i is the same on each pass and shifts transitions as well. m must not yet be linked to
// what follows it, or the copy would lead out of its own range.
int dupmachine(int m)
{
    int state = 0;
    int last = nfa_last_state[m];
    int i;
    for (i = nfa_first_state[m]; i <= last; ++i) {
        state = new_nfa_state(nfa_symbol[i]);
        if (nfa_out1[i] != 0) {
            mkxtion(nfa_final_state[state], nfa_out1[i] + state - i);
            if (nfa_symbol[i] == SYM_EPSILON && nfa_out2[i] != 0)
                mkxtion(nfa_final_state[state], nfa_out2[i] + state - i);
        }
        nfa_accept[state] = nfa_accept[i];
    }
    if (state == 0)
        internal_fatal("empty machine in dupmachine()");
    // After the loop i is one past the last state copied, hence the + 1: copying 3 to 5 into 8 to
    // 10 ends with i = 6 and state = 10, an offset of 5.
    int offset = state - i + 1;
    int init = m + offset;
    nfa_first_state[init] = nfa_first_state[m] + offset;
    nfa_final_state[init] = nfa_final_state[m] + offset;
    nfa_last_state[init] = nfa_last_state[m] + offset;
    return init;
}

int repeat_machine(int m, int n)
{
    int copy = new_nfa_state(SYM_EPSILON);
    for (int i = 1; i <= n; ++i)
        copy = concat_machines(copy, dupmachine(m));
    return copy;
}

int repeat_range_machine(int m, int low, int high)
{
    // m itself supplies one occurrence and base the other low - 1, so low must be at least 1;
    // parse_postfix turns a lower bound of 0 into an optional range from 1.
    int base = repeat_machine(m, low - 1);
    if (high < 0) {
        int copy = dupmachine(m);
        return concat_machines(m, concat_machines(base, star_machine(copy)));
    }
    int tail = new_nfa_state(SYM_EPSILON);
    // The extra copies nest: {2,4} gives a tail of (x(x)?)?. If low equals high, the tail stays a
    // lone epsilon state.
    for (int i = low; i < high; ++i) {
        int copy = dupmachine(m);
        tail = optional_machine(concat_machines(copy, tail));
    }
    // m is joined last because the copies above need its states as they were.
    return concat_machines(m, concat_machines(base, tail));
}

void set_accepting_rule(int m, int number)
{
    int f = nfa_final_state[m];
    // A number on a character state would accept before that character was consumed, so it goes on
    // an epsilon state behind it.
    if (nfa_symbol[f] == SYM_EPSILON) {
        nfa_accept[f] = number;
    } else {
        int s = new_nfa_state(SYM_EPSILON);
        nfa_accept[s] = number;
        concat_machines(m, s);
    }
}

void mark_beginning_as_normal(int state)
{
    // Iterative walk: a long epsilon chain in a trailing part must not exhaust the stack.
    std::vector<int> work{state};
    while (!work.empty()) {
        int s = work.back();
        work.pop_back();
        switch (nfa_state_type[s]) {
        case STATE_NORMAL:
            break;
        case STATE_TRAILING:
            // The type is changed before the successors are queued, so a loop comes back to a
            // normal state and stops. A character state is changed as well, but the walk does not
            // go past it.
            nfa_state_type[s] = STATE_NORMAL;
            if (nfa_symbol[s] == SYM_EPSILON) {
                if (nfa_out2[s] != 0)
                    work.push_back(nfa_out2[s]);
                if (nfa_out1[s] != 0)
                    work.push_back(nfa_out1[s]);
            }
            break;
        default:
            report_error_and_exit("bad state type in mark_beginning_as_normal()");
        }
    }
}

void open_rule_record()
{
    if (++rule_count >= rule_table_size) {
        rule_table_size += RULES_STEP;
        ++reallocation_count;
        resize_rule_arrays();
    }
    if (rule_count > MAX_RULES)
        report_error_and_exit("too many rules (> %d)!", MAX_RULES);
    rule_line[rule_count] = line_number;
    rule_file[rule_count] = input_file_name;
    rule_useful[rule_count] = 0;
}

void complete_rule(int machine, int variable_trail, int head_length, int trail_length)
{
    set_accepting_rule(machine, rule_count);
    rule_line[rule_count] = line_number - (continued_action ? 1 : 0);
    rule_file[rule_count] = input_file_name;
    append_action_text(format_message("case %d:\n", rule_count));
    if (variable_trail) {
        rule_type[rule_count] = RULE_VARIABLE;
        variable_trail_seen = 1;
        if (perf_count > 0)
            std::fprintf(stderr, "Variable trailing context rule at line %d\n",
                         rule_line[rule_count]);
    } else {
        rule_type[rule_count] = RULE_NORMAL;
        // Fixed trailing context is cut off at run time in this order: put back the held
        // character, correct yylineno while yy_cp still marks the end of the whole match, move
        // yy_cp, then set up yytext anew.
        if (head_length > 0 || trail_length > 0) {
            append_action_text("*yy_cp = yy_hold_char; /* undo effects of setting up yytext */\n");
            if (track_lineno > 0) {
                // The lines were counted over the whole match; the trail given back is matched
                // again and counted then.
                std::string trail_start = head_length > 0
                                              ? format_message("yy_bp + %d", head_length)
                                              : format_message("yy_cp - %d", trail_length);
                append_action_text(format_message(
                    "{ char *yyl; for ( yyl = %s; yyl < yy_cp; ++yyl ) "
                    "if ( *yyl == '\\n' ) --yylineno; }\n",
                    trail_start.c_str()));
            }
            if (head_length > 0)
                append_action_text(format_message("%s = %s + %d;\n", "yy_c_buf_p = yy_cp", "yy_bp",
                                                  head_length));
            else
                append_action_text(
                    format_message("%s -= %d;\n", "yy_c_buf_p = yy_cp", trail_length));
            append_action_text("YY_DO_BEFORE_ACTION; /* set up yytext again */\n");
        }
    }
    if (!continued_action)
        append_action_text("YY_RULE_SETUP\n");
    emit_hash_line(nullptr, true);
}

void print_nfa_states(int start)
{
    std::fprintf(stderr, "\n\n********** beginning dump of nfa with start state %d\n", start);
    for (int s = 1; s <= last_nfa_state; ++s) {
        std::fprintf(stderr, "state # %4d\t", s);
        std::fprintf(stderr, "%3d:  %4d, %4d", nfa_symbol[s], nfa_out1[s], nfa_out2[s]);
        if (nfa_accept[s] != 0)
            std::fprintf(stderr, "  [%d]", nfa_accept[s]);
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "********** end of dump\n");
}

bool nfa_check_invariants(std::string *why)
{
    auto fail = [why](const std::string &m) {
        if (why)
            *why = m;
        return false;
    };
    if (last_nfa_state >= nfa_table_size)
        return fail("last state beyond table");
    if (static_cast<int>(nfa_symbol.size()) < nfa_table_size + 1)
        return fail("arrays shorter than table size");
    for (int s = 1; s <= last_nfa_state; ++s) {
        int sym = nfa_symbol[s];
        if (!(sym == SYM_EPSILON || (sym >= 0 && sym < 256) || (sym < 0 && -sym <= ccl_count)))
            return fail(format_message("state %d: bad symbol %d", s, sym));
        for (int t : {nfa_out1[s], nfa_out2[s]})
            if (t < 0 || t > last_nfa_state)
                return fail(format_message("state %d: transition out of range", s));
        // This mirrors mkxtion: a second transition needs an epsilon state whose first is in use.
        if (nfa_out2[s] != 0 && (sym != SYM_EPSILON || nfa_out1[s] == 0))
            return fail(format_message("state %d: second transition misplaced", s));
        if (nfa_state_type[s] != STATE_NORMAL && nfa_state_type[s] != STATE_TRAILING)
            return fail(format_message("state %d: bad state type", s));
        if (nfa_first_state[s] > s || nfa_last_state[s] < s || nfa_final_state[s] < 1 ||
            nfa_final_state[s] > last_nfa_state || nfa_first_state[s] < 1 ||
            nfa_last_state[s] > last_nfa_state)
            return fail(format_message("state %d: machine bounds out of range", s));
    }
    return true;
}

}  // namespace morl
