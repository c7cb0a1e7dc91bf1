// The rules-file grammar: a hand-written parser over the tokens of rules_token, with a routine per
// group of productions, nested parentheses and scopes on explicit stacks, and the semantic actions
// run at the points where an LALR(1) parser of the same grammar would reduce.  The actions
// declare start conditions, take the named %option values, build one NFA per pattern, attach
// finished rules to their start conditions, track trailing context, build character classes and
// write the end-of-file case labels.  Errors recover at the places of the grammar's error
// productions.
#include "morl.h"

#include <cctype>
#include <cstdlib>

namespace morl {

namespace {

// Each open parenthesis counts 2 and each open scope 3, so outside a scope the 5000th nested
// parenthesis brings the depth to 10000 and ends the parse.
constexpr int STACK_LIMIT = 10000;

struct syntax_failure {};   // a token the grammar cannot take here
struct parse_abort {        // recovery failed (1) or the stack overflowed (2)
    int result;
};

// Lookahead token and its value, read on demand as an LALR parser reads its lookahead.
int look = -1;
int look_value = 0;
std::string look_name;
int stack_depth = 0;        // symbols a table-driven parser would hold for the open constructs

// Rule state
int trailing_seen, variable_trail, length_unknown, head_length, trail_length, part_length;
int after_bar_action;
std::vector<int> scope_stack;   // 1-based; entries are condition numbers
int scope_depth = 0;
int exclusive_mode = 0;
int members_sorted = 1;
int last_char = 0;

int peek()
{
    // The token's value and name are copied because the next rules_token call may overwrite the
    // globals. -1 marks an empty lookahead, as 0 is the end-of-input token.
    if (look < 0) {
        look = rules_token();
        look_value = token_value;
        look_name = name_buffer;
    }
    return look;
}

void shift()
{
    // Fetches the token first if none is held, so that a shift right after another still consumes
    // one. look_name and look_value change at the next fetch, so callers that need them later copy
    // them first.
    peek();
    look = -1;
}

void expect(int t)
{
    if (peek() != t)
        throw syntax_failure{};
    shift();
}

void grow_stack(int n)
{
    stack_depth += n;
    if (stack_depth >= STACK_LIMIT)
        throw parse_abort{2};
}

int fold_if_caseless(int c)
{
    return caseless > 0 ? fold_letter(c) : c;
}

// Production 22: every rule starts with a fresh rule state and a new rule record.
void rule_opening()
{
    trailing_seen = variable_trail = length_unknown = 0;
    head_length = trail_length = part_length = 0;
    // The '$' branch of parse_pattern leaves STATE_TRAILING set, so without this reset the next
    // rule's states would be marked as trailing context.
    current_state_type = STATE_NORMAL;
    // Taken before the pattern is read, since continued_action may have changed by the time the
    // rule ends and complete_rule looks at it.
    after_bar_action = continued_action;
    pattern_open = 1;
    open_rule_record();
}

// ---------------------------------------------------------------------------------------------
// Section 1

void skip_to_definitions_item()
{
    for (;;) {
        int t = peek();
        if (t == tok::inclusive_marker || t == tok::exclusive_marker || t == tok::option_start ||
            t == tok::section_mark)
            return;
        shift();
    }
}

void parse_option_items()
{
    for (;;) {
        int t = peek();
        if (t != tok::kw_outfile && t != tok::kw_prefix && t != tok::kw_yyclass)
            return;
        shift();
        expect('=');
        if (peek() != tok::ident)
            throw syntax_failure{};
        std::string value = look_name;
        shift();
        if (t == tok::kw_outfile) {
            output_name = value;
            output_name_named = true;
        } else if (t == tok::kw_prefix) {
            prefix = value;
        } else {
            yyclass_name = value;
        }
    }
}

void parse_definitions()
{
    for (;;) {
        int t = peek();
        if (t == tok::section_mark)
            return;
        try {
            if (t == tok::inclusive_marker || t == tok::exclusive_marker) {
                exclusive_mode = t == tok::exclusive_marker;
                shift();
                if (peek() != tok::ident) {
                    report_bad_syntax("bad start condition list");
                    skip_to_definitions_item();
                    continue;
                }
                while (peek() == tok::ident) {
                    declare_start_condition(look_name, exclusive_mode);
                    shift();
                }
                continue;
            }
            if (t == tok::option_start) {
                shift();
                parse_option_items();
                continue;
            }
            // Thrown to the handler just below, so an unexpected token and a malformed option
            // share one recovery.
            throw syntax_failure{};
        } catch (const syntax_failure &) {
            report_bad_syntax("unknown error processing section 1");
            shift();
            skip_to_definitions_item();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Patterns

int posix_test(int token, int c)
{
    switch (token) {
    case tok::class_alnum: return std::isalnum(c);
    case tok::class_alpha: return std::isalpha(c);
    case tok::class_blank: return c == ' ' || c == '\t';
    case tok::class_cntrl: return std::iscntrl(c);
    case tok::class_digit: return std::isdigit(c);
    case tok::class_graph: return std::isgraph(c);
    case tok::class_lower: return std::islower(c);
    case tok::class_print: return std::isprint(c);
    case tok::class_punct: return std::ispunct(c);
    case tok::class_space: return std::isspace(c);
    // With caseless on, the upper-case class selects the lower-case letters instead, so it and the
    // lower-case class have the same members.
    case tok::class_upper: return caseless > 0 ? std::islower(c) : std::isupper(c);
    case tok::class_xdigit: return std::isxdigit(c);
    }
    return 0;
}

void note_member(int c)
{
    // Must run before last_char is moved on. The comparison is strict, so a repeated character
    // clears the flag, and so does a first member of 0, because last_char starts at 0.
    members_sorted = members_sorted && c > last_char;
}

// Productions 56 to 73: a bracket expression; returns its class.
int parse_bracket()
{
    shift();  // "["
    bool negated = false;
    if (peek() == '^') {
        shift();
        negated = true;
    }
    int cls = charclass_open();
    members_sorted = 1;
    last_char = 0;
    for (;;) {
        int t = peek();
        if (t == tok::literal_char) {
            int first = fold_if_caseless(look_value);
            shift();
            if (peek() == '-') {
                shift();
                if (peek() != tok::literal_char)
                    throw syntax_failure{};
                int last = fold_if_caseless(look_value);
                shift();
                if (first > last) {
                    report_bad_syntax("negative range in character class");
                } else {
                    for (int c = first; c <= last; ++c)
                        charclass_put(cls, c);
                    // A range counts as sorted if its first character lies above the previous
                    // member; its last one becomes the new mark. For [a-cb], last_char is 'c' when
                    // 'b' arrives, so the flag is cleared.
                    note_member(first);
                    last_char = last;
                }
            } else {
                charclass_put(cls, first);
                note_member(first);
                last_char = first;
            }
        } else if (t >= tok::class_alnum && t <= tok::class_xdigit) {
            shift();
            // Named classes are tested for codes below 128 alone, even with a larger character
            // set. last_char is not kept up here, so the class is simply marked for sorting.
            for (int c = 0; c < char_set_size && c < 128; ++c)
                if (posix_test(t, c))
                    charclass_put(cls, c);
            members_sorted = 0;
        } else if (t == ']') {
            shift();
            break;
        } else {
            throw syntax_failure{};
        }
    }
    if (negated)
        charclass_invert(cls);
    return cls;
}

void refine_by_class(int cls)
{
    if (equiv_classes > 0)
        ecs_refine_by_class(&ccl_members[ccl_start[cls]], ccl_len[cls], ec_forward, ec_backward,
                            char_set_size, char_set_size);
}

bool starts_item(int t)
{
    // These are the tokens parse_atom accepts plus '(', which parse_alternation handles itself. A
    // new kind of atom has to be added in both places, or a sequence would end in front of it.
    return t == '.' || t == '[' || t == tok::repeated_bracket || t == '"' || t == '(' ||
           t == tok::literal_char;
}

// Productions 50 to 55 except the parenthesized alternation: one atom.
int parse_atom()
{
    int m;
    switch (peek()) {
    case '.':
        shift();
        // The class for '.' is everything but newline. It is built on first use and shared
        // afterwards, with 0 meaning not yet built.
        if (!dot_class) {
            dot_class = charclass_open();
            charclass_put(dot_class, '\n');
            charclass_invert(dot_class);
            refine_by_class(dot_class);
        }
        ++part_length;
        return new_nfa_state(-dot_class);
    case '[': {
        int cls = parse_bracket();
        // Sorting comes before refine_by_class, so that the refinement is handed the members in
        // their sorted order.
        if (!members_sorted)
            sort_char_array(&ccl_members[ccl_start[cls]], ccl_len[cls], true);
        refine_by_class(cls);
        ++part_length;
        return new_nfa_state(-cls);
    }
    case tok::repeated_bracket: {
        int cls = look_value;
        shift();
        ++part_length;
        return new_nfa_state(-cls);
    }
    case '"':
        shift();
        // Starting from an epsilon state gives the empty string "" a machine of its own instead of
        // 0. Each character adds one to part_length, so "abc" counts 3 where a bracket counts 1.
        m = new_nfa_state(SYM_EPSILON);
        while (peek() == tok::literal_char) {
            int c = fold_if_caseless(look_value);
            shift();
            ++part_length;
            m = concat_machines(m, new_nfa_state(c));
        }
        expect('"');
        return m;
    case tok::literal_char: {
        int c = fold_if_caseless(look_value);
        shift();
        ++part_length;
        return new_nfa_state(c);
    }
    default:
        throw syntax_failure{};
    }
}

// Productions 44 to 49: the closures and repeat counts that follow an item.
int parse_postfix(int m)
{
    // Operators apply to the machine built so far, left to right, so a+? makes the repeated a
    // optional. They mark the length as unknown, even a fixed count such as {3}.
    for (;;) {
        int t = peek();
        if (t == '*') {
            shift();
            length_unknown = 1;
            m = star_machine(m);
        } else if (t == '+') {
            shift();
            length_unknown = 1;
            m = plus_machine(m);
        } else if (t == '?') {
            shift();
            length_unknown = 1;
            m = optional_machine(m);
        } else if (t == '{') {
            shift();
            if (peek() != tok::repeat_count)
                throw syntax_failure{};
            int low = look_value;
            shift();
            length_unknown = 1;
            if (peek() == ',') {
                shift();
                if (peek() == tok::repeat_count) {
                    int high = look_value;
                    shift();
                    expect('}');
                    // Bad bounds are reported and m is kept as it was, matching once, so the rest
                    // of the rule can still be read.
                    if (low < 0 || high < 0 || low > high) {
                        report_bad_syntax("bad iteration values");
                    } else if (low == 0) {
                        // A lower bound of 0 is an optional range from 1: {0,3} becomes {1,3} made
                        // optional. {0,0} is refused.
                        if (high <= 0)
                            report_bad_syntax("bad iteration values");
                        else
                            m = optional_machine(repeat_range_machine(m, 1, high));
                    } else {
                        m = repeat_range_machine(m, low, high);
                    }
                } else {
                    expect('}');
                    if (low < 0)
                        report_bad_syntax("bad iteration values");
                    else if (low == 0)
                        report_bad_syntax("iteration value must be positive");
                    else
                        m = repeat_range_machine(m, low, -1);
                }
            } else {
                expect('}');
                if (low < 0)
                    report_bad_syntax("bad iteration values");
                else if (low == 0)
                    report_bad_syntax("iteration value must be positive");
                else
                    m = concat_machines(m, repeat_machine(m, low - 1));
            }
        } else {
            return m;
        }
    }
}

// Productions 39 to 54: an alternation of sequences of items.  Parentheses are kept on an
// explicit stack, so nesting is bounded by the parser's stack limit and not by the C++ stack.
int parse_alternation()
{
    struct open_alternation {
        int alternatives = 0;  // the alternation so far, 0 before the first "|"
        bool any = false;
        int sequence = 0;      // the sequence being read
    };
    std::vector<open_alternation> open(1);
    for (;;) {
        // An item is required at the start, after '(' and after '|', so an empty alternative or an
        // empty pair of parentheses is a syntax error.
        if (!starts_item(peek()))
            throw syntax_failure{};
        if (peek() == '(') {
            shift();
            grow_stack(2);
            open.emplace_back();
            continue;
        }
        int m = parse_atom();
        for (;;) {
            // Reached for a plain atom and again for each closed group, so in (ab|c)+ the '+'
            // applies to the whole group before it joins the enclosing sequence.
            m = parse_postfix(m);
            open_alternation &top = open.back();
            top.sequence = top.sequence ? concat_machines(top.sequence, m) : m;
            int t = peek();
            if (starts_item(t))
                break;  // the sequence goes on
            if (!top.any) {
                top.alternatives = top.sequence;
                top.any = true;
            } else {
                // Alternatives may differ in length, so the total is no longer taken as known,
                // even for a|b.
                length_unknown = 1;
                top.alternatives = alternate_machines(top.alternatives, top.sequence);
            }
            top.sequence = 0;
            if (t == '|') {
                shift();
                break;  // a sequence must follow
            }
            // The result is copied out because top refers to the level that pop_back removes.
            int done = top.alternatives;
            if (open.size() == 1)
                return done;
            expect(')');
            stack_depth -= 2;
            open.pop_back();
            m = done;  // the parenthesized alternation is an item of the enclosing sequence
        }
    }
}

void warn_made_variable()
{
    warn_here("trailing context made variable due to preceding '|' action");
}

// Productions 35 to 41: a pattern with optional trailing context.
int parse_pattern()
{
    int head = parse_alternation();
    int t = peek();
    if (t == '/') {
        shift();
        if (trailing_seen)
            report_bad_syntax("trailing context used twice");
        trailing_seen = 1;
        if (length_unknown)
            length_unknown = 0;
        else
            head_length = part_length;
        part_length = 0;
        current_state_type = STATE_TRAILING;

        int trail = parse_alternation();
        if (peek() == '$') {
            shift();
            report_bad_syntax("trailing context used twice");
            return head;
        }
        // mark_beginning_as_normal is about to turn the first states of the trail into normal
        // ones, which for a single character would leave no trailing state. The added epsilon
        // keeps that type, so it must be made while current_state_type is still STATE_TRAILING.
        if (nfa_symbol[nfa_last_state[trail]] != SYM_EPSILON)
            trail = concat_machines(trail, new_nfa_state(SYM_EPSILON));
        mark_beginning_as_normal(trail);
        current_state_type = STATE_NORMAL;
        // After a '|' action trimming by a fixed length is not used; an unknown length with
        // head_length 0 selects the variable form below. The warning is skipped where that form
        // applied already.
        if (after_bar_action) {
            if (!length_unknown || head_length != 0)
                warn_made_variable();
            length_unknown = 1;
            head_length = 0;
        }
        // Neither length is known here, or lex_mode asks for this form, so the end of the head
        // gets its own marked accepting number. That has to happen before the machines are joined,
        // when head's final state moves to the end of the trail.
        if (lex_mode > 0 || (length_unknown && head_length == 0)) {
            set_accepting_rule(head, rule_count | TRAIL_HEAD_MARK);
            variable_trail = 1;
        } else {
            trail_length = part_length;
        }
        return concat_machines(head, trail);
    }
    if (t == '$') {
        shift();
        // '$' acts as a trailing newline of known length 1, so for a fixed trail the code from
        // complete_rule steps back by 1 whatever the head's length.
        head_length = 0;
        trail_length = 1;
        part_length = 1;
        length_unknown = 0;
        current_state_type = STATE_TRAILING;
        if (trailing_seen) {
            report_bad_syntax("trailing context used twice");
        } else if (after_bar_action) {
            warn_made_variable();
            length_unknown = 1;
        }
        if (lex_mode > 0 || length_unknown) {
            set_accepting_rule(head, rule_count | TRAIL_HEAD_MARK);
            variable_trail = 1;
        }
        trailing_seen = 1;
        int eps = new_nfa_state(SYM_EPSILON);
        return concat_machines(head, concat_machines(eps, new_nfa_state('\n')));
    }
    if (trailing_seen) {
        if (lex_mode > 0 || (length_unknown && head_length == 0))
            variable_trail = 1;
        else
            trail_length = part_length;
    }
    return head;
}

// ---------------------------------------------------------------------------------------------
// Rules

void write_eof_cases()
{
    for (int i = 1; i <= scope_depth; ++i) {
        int sc = scope_stack[i];
        // A second <<EOF>> rule for the same condition is reported and gets no label, as a
        // repeated case label would not compile.
        if (sc_has_eof[sc]) {
            message_at_line(format_message("multiple <<EOF>> rules for start condition %s",
                                           sc_name[sc].c_str()),
                            line_number);
        } else {
            sc_has_eof[sc] = 1;
            append_action_text(format_message("case YY_STATE_EOF(%s):\n", sc_name[sc].c_str()));
        }
    }
    emit_hash_line(nullptr, true);
    // rule_opening took a number for this rule, but an <<EOF>> rule has no pattern to accept. The
    // number is handed back for the next rule, and the rule is counted apart.
    --rule_count;
    ++eof_rule_count;
}

void push_scope(int sc)
{
    if (scope_depth + 1 >= static_cast<int>(scope_stack.size()))
        scope_stack.resize(scope_depth + 2);
    scope_stack[++scope_depth] = sc;
}

bool on_scope(int sc)
{
    for (int i = 1; i <= scope_depth; ++i)
        if (scope_stack[i] == sc)
            return true;
    return false;
}

// Productions 23 to 26 and the rule's closing newline.
void parse_rule_entry()
{
    try {
        int t = peek();
        if (t == tok::eof_rule) {
            shift();
            if (scope_depth > 0) {
                write_eof_cases();
            } else {
                // Without a prefix, <<EOF>> covers the conditions that have no such rule yet. They
                // are pushed as a temporary scope, which parse_rule_list undoes by restoring
                // scope_depth.
                for (int i = 1; i <= sc_count; ++i)
                    if (!sc_has_eof[i])
                        push_scope(i);
                if (scope_depth == 0)
                    warn_here("all start conditions already have <<EOF>> rules");
                else
                    write_eof_cases();
            }
        } else {
            bool line_start = false;
            if (t == '^') {
                shift();
                line_start = true;
            }
            int m = parse_pattern();
            // Checked before complete_rule, so a pattern with something left over gets no case
            // label and is not attached to a start condition. The newline itself is consumed after
            // the rule's actions have run.
            if (peek() != '\n')
                throw syntax_failure{};
            complete_rule(m, variable_trail, head_length, trail_length);
            // The one machine is shared by the conditions, not copied; branch_machines just adds a
            // way into it. Patterns with '^' go on the separate line-start list.
            if (scope_depth > 0) {
                for (int i = 1; i <= scope_depth; ++i) {
                    int sc = scope_stack[i];
                    if (line_start)
                        sc_bol_start[sc] = branch_machines(sc_bol_start[sc], m);
                    else
                        sc_start[sc] = branch_machines(sc_start[sc], m);
                }
            } else {
                // Without a scope the rule applies to the non-exclusive conditions; an exclusive
                // one has to be named or reached through <*>.
                for (int sc = 1; sc <= sc_count; ++sc)
                    if (!sc_exclusive[sc]) {
                        if (line_start)
                            sc_bol_start[sc] = branch_machines(sc_bol_start[sc], m);
                        else
                            sc_start[sc] = branch_machines(sc_start[sc], m);
                    }
            }
            if (line_start && !line_start_rules) {
                line_start_rules = 1;
                if (perf_count > 1)
                    message_at_line("'^' operator results in sub-optimal performance",
                                    line_number);
            }
        }
        expect('\n');
    } catch (const syntax_failure &) {
        report_bad_syntax("unrecognized rule");
        // Recovery drops tokens through the closing newline, so the next rule starts fresh. End of
        // input before that gives up with result 1.
        for (;;) {
            int t = peek();
            if (t == 0)
                throw parse_abort{1};
            shift();
            if (t == '\n')
                break;
        }
    }
}

// Productions 27 to 34: a start-condition prefix; returns the scope depth before it.
int parse_condition_prefix()
{
    int saved = scope_depth;
    shift();  // "<"
    if (peek() == '*') {
        shift();
        expect('>');
        for (int sc = 1; sc <= sc_count; ++sc)
            if (!on_scope(sc))
                push_scope(sc);
        return saved;
    }
    for (;;) {
        if (peek() == tok::ident) {
            std::string name = look_name;
            shift();
            int sc = find_start_condition(name);
            if (sc == 0)
                message_at_line(format_message("undeclared start condition %s", name.c_str()),
                                line_number);
            else if (on_scope(sc))
                warn_here_str("<%s> specified twice", sc_name[sc]);
            else
                push_scope(sc);
        } else {
            report_bad_syntax("bad start condition list");
            for (;;) {
                int t = peek();
                if (t == ',' || t == '>')
                    break;
                if (t == 0)
                    throw parse_abort{1};
                shift();
            }
        }
        int t = peek();
        if (t == ',') {
            shift();
            continue;
        }
        if (t == '>') {
            shift();
            return saved;
        }
        throw syntax_failure{};
    }
}

// Productions 19 to 21: rules up to the end of input.  Open scopes are kept on an explicit
// stack of the scope depths to restore when each closes.
void parse_rule_list()
{
    std::vector<int> scopes;
    for (;;) {
        int t = peek();
        // End of input ends the list when no scope is open. Otherwise it goes on to
        // parse_rule_entry, which finds no pattern and aborts.
        if (scopes.empty() && t == 0)
            return;
        if (!scopes.empty() && t == '}') {
            shift();
            stack_depth -= 3;
            scope_depth = scopes.back();
            scopes.pop_back();
            continue;
        }
        int saved = scope_depth;
        if (t == '<') {
            try {
                saved = parse_condition_prefix();
            } catch (const syntax_failure &) {
                // A broken prefix: the rule it led is unrecognized.
                rule_opening();
                report_bad_syntax("unrecognized rule");
                for (;;) {
                    int u = peek();
                    if (u == 0)
                        throw parse_abort{1};
                    shift();
                    if (u == '\n')
                        break;
                }
                // The call threw before its result was assigned, so saved is still the depth from
                // before the prefix, and conditions it had pushed are dropped.
                scope_depth = saved;
                continue;
            }
        }
        if (peek() == '{') {
            shift();
            grow_stack(3);
            // The depth before the prefix is stored, so nested scopes add up: <A>{ <B>{ goes from
            // depth 0 to 1 to 2 and stores 0 and 1; the first '}' returns to 1.
            scopes.push_back(saved);
            continue;
        }
        rule_opening();
        parse_rule_entry();
        scope_depth = saved;
    }
}

}  // namespace

// Returns 0 when the end of the rules was reached, even if syntax errors were reported on the way,
// 1 when recovery ran into the end of input, and 2 when the nesting went too deep.
int parse_rules()
{
    look = -1;
    stack_depth = 0;
    scope_depth = 0;
    scope_stack.assign(2, 0);
    try {
        declare_start_condition("INITIAL", 0);
        parse_definitions();
        shift();  // the first "%%"
        settle_options();
        scope_stack.assign(static_cast<size_t>(sc_count) + 2, 0);
        parse_rule_list();

        // The default rule: a negated empty class matches every character.
        rule_opening();
        int cls = charclass_open();
        charclass_invert(cls);
        int m = new_nfa_state(-cls);
        default_rule = rule_count;
        complete_rule(m, 0, 0, 0);
        // Unlike a rule without a prefix, this one goes to exclusive conditions too. Coming last,
        // it has the highest rule number.
        for (int sc = 1; sc <= sc_count; ++sc)
            sc_start[sc] = branch_machines(sc_start[sc], m);
        append_action_text(no_default_rule > 0 ? "YY_FATAL_ERROR( \"morl scanner jammed\" )"
                                               : "ECHO");
        append_action_text(";\n\tYY_BREAK\n");
    } catch (const parse_abort &a) {
        return a.result;
    }
    return 0;
}

}  // namespace morl
