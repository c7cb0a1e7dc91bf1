// The scanner generator's run-wide data and phase entry points: the option settings, the run
// state, the rule and start-condition tables, and the driver's and back end's phases.  Each unit's
// own interface is in its header (nfa.h, sym.h, ccl.h, ecs.h, scan.h, parse.h, misc.h, dfa.h).
// All tables are indexed from 1 and live until the run ends.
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

// Resets every setting, counter and table to its start-of-run value (main and unit tests).
void reset_run_state();

}  // namespace morl
