// The scanner generator's run-wide data and phase entry points: the option settings, the run
// state, the automaton and rule tables, start conditions, character and equivalence classes, the
// action text, and the shared utilities and messages every unit of morl calls.  All tables are
// indexed from 1 and live until the run ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace morl {

// ---------------------------------------------------------------------------------------------
// Constants
inline constexpr const char *MORL_VERSION = "2.5.3";
inline constexpr int SYM_EPSILON = 257;          // transition symbol of an epsilon state
inline constexpr int STATE_NORMAL = 1;           // state types
inline constexpr int STATE_TRAILING = 2;
inline constexpr int TRAIL_HEAD_MARK = 0x4000;   // accepting number of a variable-trail head
inline constexpr int RULE_NORMAL = 0;            // rule types
inline constexpr int RULE_VARIABLE = 1;
inline constexpr int MAX_RULES = 8191;
inline constexpr int MAX_NFA_TABLE = 31998;      // growth beyond this is "too complicated"
inline constexpr int NFA_LIMIT_REPORTED = 32000;
inline constexpr int NO_TRANSITION_MARK = -32767;  // forward links without equivalence classes
inline constexpr int MARK_ADJUST = 32001;        // epsclosure's mark offset

// Initial sizes and growth steps of the growable tables.
inline constexpr int NFA_INITIAL = 2000, NFA_STEP = 1000;
inline constexpr int RULES_INITIAL = 100, RULES_STEP = 100;
inline constexpr int SC_INITIAL = 40, SC_STEP = 40;
inline constexpr int CCL_INITIAL = 100, CCL_STEP = 100;
inline constexpr int CCL_MEMBERS_INITIAL = 500, CCL_MEMBERS_STEP = 250;

// ---------------------------------------------------------------------------------------------
// Option settings (an unset setting holds -1)
extern int char_set_size;        // 128 or 256
extern int equiv_classes;
extern int meta_classes;
extern int full_table;
extern int fast_table;
extern int read_input;
extern int wide_tables;
extern int interactive;
extern int caseless;
extern int lex_mode;
extern int cplusplus;
extern int no_default_rule;
extern int trace_mode;
extern int debug_scanner;
extern int backup_report;
extern int print_statistics;
extern int no_warnings;
extern int line_directives;
extern int perf_count;
extern int to_stdout;
extern int reject_requested;
extern int yymore_requested;
extern int yytext_array;
extern int track_lineno;
extern int want_yywrap;
extern int std_streams_init;
extern std::string output_name;
extern bool output_name_named;   // -o or %option outfile gave the name
extern std::string prefix;
extern std::string skeleton_name;  // empty: built-in skeleton
extern std::string yyclass_name;   // empty: none
extern bool c_option_seen;       // the first -C of the run has cleared the table settings

// ---------------------------------------------------------------------------------------------
// Run state
extern std::string program_name;
extern std::vector<std::string> input_files;  // input names not yet opened
extern int reject_seen;          // an action used REJECT
extern int yymore_seen;          // an action used yymore
extern int real_reject;          // REJECT in effect before variable trailing context added it
extern int variable_trail_seen;
extern int line_start_rules;
extern int syntax_error_seen;
extern int output_created;
extern int section_number;       // 1, 2, 3, or 0 after the end
extern int line_number;          // input line number
extern int output_line_count;
extern std::string input_file_name;  // current rules file ("<stdin>" for standard input)

extern FILE *output_file;        // the scanner being written (standard output, maybe reopened)
extern FILE *skeleton_file;      // -S file, or null
extern FILE *backup_file;        // lex.backup, or null
extern const char *backup_name;  // "lex.backup"

extern int reallocation_count;   // table growths, for the statistics

// ---------------------------------------------------------------------------------------------
// NFA state table; index 1 .. last_nfa_state
extern std::vector<int> nfa_first_state, nfa_last_state, nfa_final_state;
extern std::vector<int> nfa_symbol, nfa_out1, nfa_out2;
extern std::vector<int> nfa_accept, nfa_assoc_rule, nfa_state_type;
extern int last_nfa_state;
extern int nfa_table_size;
extern int current_state_type;   // STATE_NORMAL or STATE_TRAILING, set by the grammar
extern int epsilon_states;       // statistics
extern int double_epsilon_states;

// Rule table; index 1 .. rule_count
extern std::vector<int> rule_type, rule_line, rule_useful;
extern std::vector<std::string> rule_file;  // the rules file each rule came from
extern int rule_count;
extern int rule_table_size;
extern int eof_rule_count;
extern int default_rule;

// Start conditions; index 1 .. sc_count (INITIAL is 1)
extern std::vector<std::string> sc_name;
extern std::vector<int> sc_start, sc_bol_start, sc_exclusive, sc_has_eof;
extern int sc_count;
extern int sc_table_size;

// Character classes; index 1 .. ccl_count
extern std::vector<int> ccl_start, ccl_len, ccl_negated;
extern std::vector<int> ccl_members;  // members of all classes, one after the other (NUL is 0)
extern int ccl_count;
extern int ccl_table_size;
extern int ccl_members_size;
extern int ccl_reused;           // bracket expressions found again
extern int dot_class;            // the "." class, 0 until made

// Equivalence classes: links for codes 1 .. char_set_size (NUL is char_set_size); after
// number_ecs, ec_backward holds +n for the first member of class n, -n for the others, and
// ec_backward[0] is NUL's entry.
extern int ec_forward[257];
extern int ec_backward[257];
extern int ecs_count;            // number of equivalence classes
extern int nul_class;            // class of the NUL character

// ---------------------------------------------------------------------------------------------
// Action text: three NUL-separated parts (definitions, prolog, actions)
extern std::string action_text;
extern size_t prolog_offset;     // start of the prolog part
extern size_t actions_offset;    // start of the actions part

// ---------------------------------------------------------------------------------------------
// Driver (main.cpp)
void parse_command_line(int argc, char **argv);
void settle_options();
void read_rules();
[[noreturn]] void finish_and_exit(int status);
void print_usage();
void create_growable_tables();
int run_morl(int argc, char **argv);  // main's body; never returns normally

// Phases and pieces of the back end (dfa.cpp, tblcmp.cpp, gen.cpp, stats.cpp)
void build_dfa();
void write_scanner();
void copy_skeleton_section();
void write_definitions_prologue();
void warn_unmatchable_rules();
void write_backup_trailer();
void print_run_statistics();
void create_dfa_tables();

// ---------------------------------------------------------------------------------------------
// Rules-file scanner (scan.cpp)
namespace tok {
enum : int {
    literal_char = 258, repeat_count, section_mark, inclusive_marker, exclusive_marker, ident,
    repeated_bracket, eof_rule, option_start, kw_outfile, kw_prefix, kw_yyclass,
    class_alnum, class_alpha, class_blank, class_cntrl, class_digit, class_graph, class_lower,
    class_print, class_punct, class_space, class_upper, class_xdigit,
};
}
extern int token_value;          // value of the last token
extern std::string name_buffer;  // last name, definition name or quoted option value
extern int pattern_open;         // set by the grammar at the start of every rule
extern int continued_action;     // the last action was "|"
int rules_scan();                // next token; after the parse, copies section 3 to the output
int rules_token();               // rules_scan plus end handling and the -T trace
void open_rules_input(const char *name);  // null or "-": standard input
int yywrap();                    // 0 when another rules file was opened

// Grammar (parse.cpp)
int parse_rules();               // 0 accepted, 1 recovery failed, 2 stack overflow

// ---------------------------------------------------------------------------------------------
// NFA construction (nfa.cpp)
int new_nfa_state(int symbol);
void mkxtion(int from, int to);
int concat_machines(int first, int last);
int branch_machines(int first, int second);
int alternate_machines(int first, int second);
int optional_machine(int m);
int plus_machine(int m);
int star_machine(int m);
int dupmachine(int m);
int repeat_machine(int m, int n);
int repeat_range_machine(int m, int low, int high);  // high -1: unbounded
void set_accepting_rule(int m, int number);
void mark_beginning_as_normal(int state);
void open_rule_record();
void complete_rule(int machine, int variable_trail, int head_length, int trail_length);
void print_nfa_states(int start);
bool nfa_check_invariants(std::string *why = nullptr);  // table consistency, for tests

// ---------------------------------------------------------------------------------------------
// Symbol tables (sym.cpp)
struct hash_entry;
struct symbol_table;
struct lookup_result {
    bool found = false;
    std::string text;            // empty when none
    int value = 0;
};
enum symbol_table_id { TABLE_DEFINITIONS, TABLE_CONDITIONS, TABLE_CLASSES };
inline constexpr int HASH_BUCKETS = 101;
int hashed_index(const std::string &name, int size);
int hashed_insert(const std::string &name, const std::string &text, int value,
                  symbol_table_id table);       // 0, or -1 when the name exists
lookup_result hashed_lookup(const std::string &name, symbol_table_id table);
void define_name(const std::string &name, const std::string &definition);
const std::string *name_definition_text(const std::string &name);  // null when undefined
void class_text_add(const std::string &text, int class_number);
int class_text_find(const std::string &text);
void declare_start_condition(const std::string &name, int exclusive);
int find_start_condition(const std::string &name);
void reset_symbol_tables();      // empties all three tables (tests)
bool symbol_table_check_invariants(symbol_table_id table);

// Character classes (ccl.cpp)
int charclass_open();
void charclass_put(int cls, int ch);
void charclass_invert(int cls);

// Equivalence classes (ecs.cpp)
void ecs_initialise(int use_classes, int size);  // links at settling
void ecs_isolate_char(int code, int *forward, int *backward);
void ecs_refine_by_class(const int *members, int count, int *forward, int *backward,
                         int highest, int nul_code);
int number_ecs(int *forward, int *backward, int count);
void renumber_class_members();

// ---------------------------------------------------------------------------------------------
// Shared utilities, output primitives and messages (misc.cpp)
void append_action_text(const std::string &text);
void close_definitions_part();
void close_prolog_part();
void queue_macro_definition(const std::string &name, int value);
void emit_hash_line(FILE *stream, bool for_input);  // null stream: into the action text
void write_counted(const std::string &text);
void write_counted_line(const std::string &text);
void write_counted_char(int c);
void write_counted_fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
void emit_table_entry(int value);
void emit_full_table_entry(int value);
void finish_table_row();
void close_table_init();
void reset_table_layout();  // item, column and line counts back to 0 (after a table written by hand)
void emit_transition_pair(int verify, int next);
int decode_escape(const char *text);   // text after the backslash
const char *printable_char(int code);  // reused buffer
void check_char(int code);
bool only_lowercase(const std::string &text);
bool only_uppercase(const std::string &text);
int fold_letter(int code);
void sort_int_list(int *array, int count);  // array[1..count]
void sort_char_array(int *chars, int count, bool nul_last);  // chars[0..count-1]
// Fatal errors of the run: "<program>: <text>", then the run ends with status 1 (the output begun
// removed).  internal_fatal is for states that cannot happen.
[[noreturn]] void report_error_and_exit(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
[[noreturn]] void internal_fatal(const std::string &message);

// Located messages: "\"<file>\", line <n>: <text>".  An error also fails the run at its end; a
// warning reads "warning, <text>" and -w silences it; a note is printed and nothing more.
enum message_kind { MSG_NOTE, MSG_ERROR, MSG_WARNING };
struct message_place {
    std::string file;
    int line;
};
message_place here();            // the current rules file and line
message_place at_rule(int rule); // where a rule was written
void located_message(message_kind kind, const message_place &where, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
std::string format_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Start-of-run allocation of the front end's tables (called by create_growable_tables).
void create_nfa_tables();
void create_start_condition_table();
void create_class_tables();
void reset_scanner();

// Resets every setting, counter and table to its start-of-run value (main and unit tests).
void reset_run_state();

}  // namespace morl
