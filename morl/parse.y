/* The rules-file grammar: an LALR(1) parser over the tokens of rules_token.  Its actions declare
 * start conditions, take the named %option values, build one NFA per pattern, attach finished
 * rules to their start conditions, track trailing context, build character classes and write
 * the end-of-file case labels.  Error recovery is the parser's own: the error productions below
 * print the messages, the parser's hook prints nothing.  Values are ints: machines, character
 * codes, counts, class numbers, saved scope depths, or an index into the names an ident brought.
 */
%define api.prefix {rules_yy}

%code top {
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "nfa.h"
#include "parse.h"
#include "scan.h"
#include "sym.h"

#include <cctype>
#include <string>
#include <vector>
}

%code {
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

static int rules_yylex();
static void rules_yyerror(const char *) {}

namespace morl {
namespace {

// Rule state
int trailing_seen, variable_trail, length_unknown, head_length, trail_length, part_length;
int after_bar_action;
std::vector<int> scope_stack;      // 1-based; entries are condition numbers
int scope_depth = 0;
int exclusive_mode = 0;
int current_class = 0;
int members_sorted = 1;
int last_char = 0;
std::vector<std::string> idents;   // the names the ident tokens brought, by value index

int fold_if_caseless(int c)
{
    return caseless > 0 ? fold_letter(c) : c;
}

void rule_opening()
{
    trailing_seen = variable_trail = length_unknown = 0;
    head_length = trail_length = part_length = 0;
    current_state_type = STATE_NORMAL;
    after_bar_action = continued_action;
    pattern_open = 1;
    open_rule_record();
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

void write_eof_cases()
{
    for (int i = 1; i <= scope_depth; ++i) {
        int sc = scope_stack[i];
        if (sc_has_eof[sc]) {
            located_message(MSG_NOTE, here(), "multiple <<EOF>> rules for start condition %s",
                            sc_name[sc].c_str());
        } else {
            sc_has_eof[sc] = 1;
            append_action_text(format_message("case YY_STATE_EOF(%s):\n", sc_name[sc].c_str()));
        }
    }
    emit_hash_line(nullptr, true);
    --rule_count;
    ++eof_rule_count;
}

// Productions 23 and 24: the finished rule goes to the start machines of its conditions.
void finish_rule(int m, bool line_start)
{
    complete_rule(m, variable_trail, head_length, trail_length);
    auto attach = [&](int sc) {
        if (line_start)
            sc_bol_start[sc] = branch_machines(sc_bol_start[sc], m);
        else
            sc_start[sc] = branch_machines(sc_start[sc], m);
    };
    if (scope_depth > 0) {
        for (int i = 1; i <= scope_depth; ++i)
            attach(scope_stack[i]);
    } else {
        for (int sc = 1; sc <= sc_count; ++sc)
            if (!sc_exclusive[sc])
                attach(sc);
    }
    if (line_start && !line_start_rules) {
        line_start_rules = 1;
        if (perf_count > 1)
            located_message(MSG_NOTE, here(), "'^' operator results in sub-optimal performance");
    }
}

// A machine for one character (or one class): it adds one to the length of the part.
int one_char_machine(int symbol)
{
    ++part_length;
    return new_nfa_state(symbol);
}

void warn_made_variable()
{
    located_message(MSG_WARNING, here(),
                    "trailing context made variable due to preceding '|' action");
}

void refine_by_class(int cls)
{
    if (equiv_classes > 0)
        ecs_refine_by_class(&ccl_members[ccl_start[cls]], ccl_len[cls], ec_forward, ec_backward,
                            char_set_size, char_set_size);
}

void add_member(int c)
{
    charclass_put(current_class, c);
    members_sorted = members_sorted && c > last_char;
    last_char = c;
}

void add_posix_class(int token)
{
    for (int c = 0; c < char_set_size && c < 128; ++c) {
        bool in = false;
        switch (token) {
        case tok::class_alnum: in = std::isalnum(c); break;
        case tok::class_alpha: in = std::isalpha(c); break;
        case tok::class_blank: in = c == ' ' || c == '\t'; break;
        case tok::class_cntrl: in = std::iscntrl(c); break;
        case tok::class_digit: in = std::isdigit(c); break;
        case tok::class_graph: in = std::isgraph(c); break;
        case tok::class_lower: in = std::islower(c); break;
        case tok::class_print: in = std::isprint(c); break;
        case tok::class_punct: in = std::ispunct(c); break;
        case tok::class_space: in = std::isspace(c); break;
        case tok::class_upper: in = caseless > 0 ? std::islower(c) : std::isupper(c); break;
        case tok::class_xdigit: in = std::isxdigit(c); break;
        }
        if (in)
            charclass_put(current_class, c);
    }
}

// Production 35: head and trailing part joined; the trailing context is fixed or variable.
int join_trailing_context(int head, int trail)
{
    if (nfa_symbol[nfa_last_state[trail]] != SYM_EPSILON)
        trail = concat_machines(trail, new_nfa_state(SYM_EPSILON));
    mark_beginning_as_normal(trail);
    current_state_type = STATE_NORMAL;
    if (after_bar_action) {
        if (!length_unknown || head_length != 0)
            warn_made_variable();
        length_unknown = 1;
        head_length = 0;
    }
    if (lex_mode > 0 || (length_unknown && head_length == 0)) {
        set_accepting_rule(head, rule_count | TRAIL_HEAD_MARK);
        variable_trail = 1;
    } else {
        trail_length = part_length;
    }
    return concat_machines(head, trail);
}

// Production 37: a pattern ending in "$" has a newline as fixed trailing context.
int join_end_of_line(int head)
{
    head_length = 0;
    trail_length = 1;
    part_length = 1;
    length_unknown = 0;
    current_state_type = STATE_TRAILING;
    if (trailing_seen) {
        located_message(MSG_ERROR, here(), "trailing context used twice");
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

// Production 47: item{n,m}.
int bounded_repeat(int m, int low, int high)
{
    length_unknown = 1;
    if (low < 0 || high < 0 || low > high) {
        located_message(MSG_ERROR, here(), "bad iteration values");
        return m;
    }
    if (low == 0) {
        if (high <= 0) {
            located_message(MSG_ERROR, here(), "bad iteration values");
            return m;
        }
        return optional_machine(repeat_range_machine(m, 1, high));
    }
    return repeat_range_machine(m, low, high);
}

// Productions 48 and 49: item{n,} and item{n}.  A count beyond the integer range arrives as -1.
int counted_repeat(int m, int n, bool unbounded)
{
    length_unknown = 1;
    if (n < 0) {
        located_message(MSG_ERROR, here(), "bad iteration values");
        return m;
    }
    if (n == 0) {
        located_message(MSG_ERROR, here(), "iteration value must be positive");
        return m;
    }
    if (unbounded)
        return repeat_range_machine(m, n, -1);
    return concat_machines(m, repeat_machine(m, n - 1));
}

}  // namespace
}  // namespace morl

using namespace morl;
}

%token T_LITERAL_CHAR 258 T_REPEAT_COUNT 259 T_SECTION_MARK 260 T_INCLUSIVE 261
%token T_EXCLUSIVE 262 T_IDENT 263 T_REPEATED_BRACKET 264 T_EOF_RULE 265 T_OPTION_START 266
%token T_KW_OUTFILE 267 T_KW_PREFIX 268 T_KW_YYCLASS 269
%token T_CLASS_ALNUM 270 T_CLASS_ALPHA 271 T_CLASS_BLANK 272 T_CLASS_CNTRL 273
%token T_CLASS_DIGIT 274 T_CLASS_GRAPH 275 T_CLASS_LOWER 276 T_CLASS_PRINT 277
%token T_CLASS_PUNCT 278 T_CLASS_SPACE 279 T_CLASS_UPPER 280 T_CLASS_XDIGIT 281

%%

spec: declare_initial defs defs_end rules rule_opening
        {
            // The default rule: a negated empty class matches every character.
            int cls = charclass_open();
            charclass_invert(cls);
            int m = new_nfa_state(-cls);
            default_rule = rule_count;
            complete_rule(m, 0, 0, 0);
            for (int sc = 1; sc <= sc_count; ++sc)
                sc_start[sc] = branch_machines(sc_start[sc], m);
            append_action_text(no_default_rule > 0 ? "YY_FATAL_ERROR( \"morl scanner jammed\" )"
                                                   : "ECHO");
            append_action_text(";\n\tYY_BREAK\n");
        }
    ;

declare_initial: %empty { declare_start_condition("INITIAL", 0); }
    ;

defs: defs condition_mode condition_names
    | defs option_line
    | %empty
    | error { located_message(MSG_ERROR, here(), "unknown error processing section 1"); }
    ;

defs_end: T_SECTION_MARK
        {
            settle_options();
            scope_stack.assign(static_cast<size_t>(sc_count) + 2, 0);
            scope_depth = 0;
        }
    ;

condition_mode: T_INCLUSIVE { exclusive_mode = 0; }
    | T_EXCLUSIVE { exclusive_mode = 1; }
    ;

condition_names: condition_names T_IDENT { declare_start_condition(idents[$2], exclusive_mode); }
    | T_IDENT { declare_start_condition(idents[$1], exclusive_mode); }
    | error { located_message(MSG_ERROR, here(), "bad start condition list"); }
    ;

option_line: T_OPTION_START option_items
    ;

option_items: option_items option_item
    | %empty
    ;

option_item: T_KW_OUTFILE '=' T_IDENT
        {
            output_name = idents[$3];
            output_name_named = true;
        }
    | T_KW_PREFIX '=' T_IDENT { prefix = idents[$3]; }
    | T_KW_YYCLASS '=' T_IDENT { yyclass_name = idents[$3]; }
    ;

rules: rules condition_prefix rule_opening rule_entry '\n' { scope_depth = $2; }
    | rules condition_prefix '{' rules '}' { scope_depth = $2; }
    | %empty
    ;

rule_opening: %empty { morl::rule_opening(); }
    ;

rule_entry: '^' pattern { finish_rule($2, true); }
    | pattern { finish_rule($1, false); }
    | T_EOF_RULE
        {
            if (scope_depth > 0) {
                write_eof_cases();
            } else {
                for (int sc = 1; sc <= sc_count; ++sc)
                    if (!sc_has_eof[sc])
                        push_scope(sc);
                if (scope_depth == 0)
                    located_message(MSG_WARNING, here(),
                                    "all start conditions already have <<EOF>> rules");
                else
                    write_eof_cases();
            }
        }
    | error { located_message(MSG_ERROR, here(), "unrecognized rule"); }
    ;

condition_list_open: %empty { $$ = scope_depth; }
    ;

condition_prefix: '<' condition_list_open condition_refs '>' { $$ = $2; }
    | '<' '*' '>'
        {
            $$ = scope_depth;
            for (int sc = 1; sc <= sc_count; ++sc)
                if (!on_scope(sc))
                    push_scope(sc);
        }
    | %empty { $$ = scope_depth; }
    ;

condition_refs: condition_refs ',' condition_ref
    | condition_ref
    | error { located_message(MSG_ERROR, here(), "bad start condition list"); }
    ;

condition_ref: T_IDENT
        {
            const std::string &name = idents[$1];
            int sc = find_start_condition(name);
            if (sc == 0)
                located_message(MSG_NOTE, here(), "undeclared start condition %s", name.c_str());
            else if (on_scope(sc))
                located_message(MSG_WARNING, here(), "<%s> specified twice", sc_name[sc].c_str());
            else
                push_scope(sc);
        }
    ;

pattern: trail_head alternation { $$ = join_trailing_context($1, $2); }
    | trail_head alternation '$'
        {
            located_message(MSG_ERROR, here(), "trailing context used twice");
            $$ = $1;
        }
    | alternation '$' { $$ = join_end_of_line($1); }
    | alternation
        {
            if (trailing_seen) {
                if (lex_mode > 0 || (length_unknown && head_length == 0))
                    variable_trail = 1;
                else
                    trail_length = part_length;
            }
            $$ = $1;
        }
    ;

alternation: alternation '|' sequence
        {
            length_unknown = 1;
            $$ = alternate_machines($1, $3);
        }
    | sequence
    ;

trail_head: alternation '/'
        {
            if (trailing_seen)
                located_message(MSG_ERROR, here(), "trailing context used twice");
            else
                trailing_seen = 1;
            if (length_unknown)
                length_unknown = 0;
            else
                head_length = part_length;
            part_length = 0;
            current_state_type = STATE_TRAILING;
            $$ = $1;
        }
    ;

sequence: sequence item { $$ = concat_machines($1, $2); }
    | item
    ;

item: item '*'
        {
            length_unknown = 1;
            $$ = star_machine($1);
        }
    | item '+'
        {
            length_unknown = 1;
            $$ = plus_machine($1);
        }
    | item '?'
        {
            length_unknown = 1;
            $$ = optional_machine($1);
        }
    | item '{' T_REPEAT_COUNT ',' T_REPEAT_COUNT '}' { $$ = bounded_repeat($1, $3, $5); }
    | item '{' T_REPEAT_COUNT ',' '}' { $$ = counted_repeat($1, $3, true); }
    | item '{' T_REPEAT_COUNT '}' { $$ = counted_repeat($1, $3, false); }
    | '.'
        {
            if (!dot_class) {
                dot_class = charclass_open();
                charclass_put(dot_class, '\n');
                charclass_invert(dot_class);
                refine_by_class(dot_class);
            }
            $$ = one_char_machine(-dot_class);
        }
    | bracket
        {
            if (!members_sorted)
                sort_char_array(&ccl_members[ccl_start[$1]], ccl_len[$1], true);
            refine_by_class($1);
            $$ = one_char_machine(-$1);
        }
    | T_REPEATED_BRACKET { $$ = one_char_machine(-$1); }
    | '"' quoted '"' { $$ = $2; }
    | '(' alternation ')' { $$ = $2; }
    | T_LITERAL_CHAR { $$ = one_char_machine(fold_if_caseless($1)); }
    ;

bracket: '[' bracket_body ']' { $$ = $2; }
    | '[' '^' bracket_body ']'
        {
            charclass_invert($3);
            $$ = $3;
        }
    ;

bracket_body: bracket_body T_LITERAL_CHAR '-' T_LITERAL_CHAR
        {
            int first = fold_if_caseless($2);
            int last = fold_if_caseless($4);
            if (first > last) {
                located_message(MSG_ERROR, here(), "negative range in character class");
            } else {
                for (int c = first; c <= last; ++c)
                    charclass_put($1, c);
                members_sorted = members_sorted && first > last_char;
                last_char = last;
            }
            $$ = $1;
        }
    | bracket_body T_LITERAL_CHAR
        {
            add_member(fold_if_caseless($2));
            $$ = $1;
        }
    | bracket_body posix_class
        {
            members_sorted = 0;
            $$ = $1;
        }
    | %empty
        {
            members_sorted = 1;
            last_char = 0;
            current_class = charclass_open();
            $$ = current_class;
        }
    ;

posix_class: T_CLASS_ALNUM { add_posix_class(tok::class_alnum); }
    | T_CLASS_ALPHA { add_posix_class(tok::class_alpha); }
    | T_CLASS_BLANK { add_posix_class(tok::class_blank); }
    | T_CLASS_CNTRL { add_posix_class(tok::class_cntrl); }
    | T_CLASS_DIGIT { add_posix_class(tok::class_digit); }
    | T_CLASS_GRAPH { add_posix_class(tok::class_graph); }
    | T_CLASS_LOWER { add_posix_class(tok::class_lower); }
    | T_CLASS_PRINT { add_posix_class(tok::class_print); }
    | T_CLASS_PUNCT { add_posix_class(tok::class_punct); }
    | T_CLASS_SPACE { add_posix_class(tok::class_space); }
    | T_CLASS_UPPER { add_posix_class(tok::class_upper); }
    | T_CLASS_XDIGIT { add_posix_class(tok::class_xdigit); }
    ;

quoted: quoted T_LITERAL_CHAR { $$ = concat_machines($1, one_char_machine(fold_if_caseless($2))); }
    | %empty { $$ = new_nfa_state(SYM_EPSILON); }
    ;

%%

// The token source: ident tokens carry the index of their name, every other token its value.
static int rules_yylex()
{
    int t = morl::rules_token();
    rules_yylval = morl::token_value;
    if (t == morl::tok::ident) {
        morl::idents.push_back(morl::name_buffer);
        rules_yylval = static_cast<int>(morl::idents.size()) - 1;
    }
    return t;
}

namespace morl {

int parse_rules()
{
    scope_stack.assign(2, 0);
    scope_depth = 0;
    exclusive_mode = 0;
    idents.clear();
    return rules_yyparse();
}

}  // namespace morl
