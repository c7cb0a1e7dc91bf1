// The run's reports around the automaton: the definitions prologue written after the rules are
// read, the warnings about rules no state accepts, the closing line of the backing-up report and
// the -v statistics block on the standard error output.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "nfa.h"
#include "scan.h"
#include "sym.h"
#include "dfa.h"

#include <cstdio>
#include <string>

namespace morl {

// Turns the option flags and counters gathered during a run into text, for two kinds of reader:
// the generated scanner's source, through write_counted_line and write_counted_fmt, and the person
// running the generator, through messages, the backing-up report and stderr. The functions compute
// no part of the automaton; they read shared globals, so each must be called once its inputs are
// final: rule_useful for the warnings, the table sizes and counters for the statistics. The one
// global assigned here is backup_file, which is closed and cleared. Most flags are tested with > 0
// or <= 0, so a negative value counts as off.
void write_definitions_prologue()
{
    bool cxx = cplusplus > 0;
    if (reject_seen > 0)
        write_counted_line("\n#define YY_USES_REJECT");
    // Without a user yywrap the scanner gets a macro that yields 1, the answer for "no further
    // input".
    if (want_yywrap <= 0) {
        write_counted_line("\n#define yywrap() 1");
        write_counted_line("#define YY_SKIP_YYWRAP");
    }
    if (debug_scanner > 0)
        write_counted_line("\n#define MORL_DEBUG");
    if (char_set_size == 256)
        write_counted_line("typedef unsigned char YY_CHAR;");
    else
        write_counted_line("typedef char YY_CHAR;");

    if (cxx) {
        write_counted_line("#define yytext_ptr yytext");
        if (interactive > 0)
            write_counted_line("#define YY_INTERACTIVE");
    } else if (std_streams_init > 0) {
        // The nested conditionals written here choose among static initialisation with the
        // streams, null pointers filled in by a constructor function, and plain null pointers.
        // Each #if needs its own #endif, so the three closing lines end __GNUC__, __cplusplus and
        // VMS in that order.
        write_counted_line("#ifdef VMS");
        write_counted_line("#ifndef __VMS_POSIX");
        write_counted_line("FILE *yyin = (FILE *) 0, *yyout = (FILE *) 0;");
        write_counted_line("#else");
        write_counted_line("FILE *yyin = stdin, *yyout = stdout;");
        write_counted_line("#endif");
        write_counted_line("#else");
        // The standard streams are no constants in C: a C compiler initialises them before main.
        write_counted_line("#ifdef __cplusplus");
        write_counted_line("FILE *yyin = stdin, *yyout = stdout;");
        write_counted_line("#else");
        write_counted_line("FILE *yyin = (FILE *) 0, *yyout = (FILE *) 0;");
        write_counted_line("#ifdef __GNUC__");
        write_counted_line("static void yy_std_streams_init( void ) __attribute__(( constructor ));");
        write_counted_line("static void yy_std_streams_init( void )");
        write_counted_line("\t{");
        // The null tests in the generated function keep a stream that has already been set by the
        // time the constructor runs.
        write_counted_line("\tif ( ! yyin )");
        write_counted_line("\t\tyyin = stdin;");
        write_counted_line("\tif ( ! yyout )");
        write_counted_line("\t\tyyout = stdout;");
        write_counted_line("\t}");
        write_counted_line("#endif");
        write_counted_line("#endif");
        write_counted_line("#endif");
    } else {
        write_counted_line("FILE *yyin = (FILE *) 0, *yyout = (FILE *) 0;");
    }

    // Fast tables represent a state as a pointer to its transition entry, the other forms as an
    // integer. For a C++ scanner with integer states no typedef is written here.
    if (fast_table > 0)
        write_counted_line("typedef yyconst struct yy_trans_info *yy_state_type;");
    else if (!cxx)
        write_counted_line("typedef int yy_state_type;");

    if (debug_scanner > 0)
        write_counted_line("\n#define MORL_DEBUG");
    if (lex_mode > 0)
        write_counted_line("#define YY_MORL_LEX_COMPAT");
    if (!cxx && track_lineno > 0) {
        write_counted_line("extern int yylineno;");
        write_counted_line("int yylineno = 1;");
    }

    if (cxx) {
        write_counted_line("\n#include <MorlLexer.h>");
        // With a class named, the scanning routine moves to that class through YY_DECL: for Foo
        // the macro becomes "int Foo::yylex()". The base class still needs a yylex body, so a stub
        // is written that reports an error if it is called.
        if (!yyclass_name.empty()) {
            write_counted_line("int yyMorlLexer::yylex()");
            write_counted_line("\t{");
            write_counted_line(
                "\tLexerError( \"yyMorlLexer::yylex invoked but %option yyclass used\" );");
            write_counted_line("\treturn 0;");
            write_counted_line("\t}");
            write_counted_fmt("\n#define YY_DECL int %s::yylex()\n\n", yyclass_name.c_str());
        }
    } else {
        // The extern declaration must agree with the form of yytext, since an array and a pointer
        // are different types to the linker's users. The yytext_ptr alias is written for the
        // pointer form.
        if (yytext_array > 0) {
            write_counted_line("extern char yytext[];\n");
        } else {
            write_counted_line("extern char *yytext;");
            write_counted_line("#define yytext_ptr yytext");
        }
    }
}

// Rules are numbered from 1. The default rule is left out of the loop because being unmatched is
// no problem for it; it gets the opposite test below.
void warn_unmatchable_rules()
{
    for (int r = 1; r <= rule_count; ++r)
        if (r != default_rule && !rule_useful[r])
            located_message(MSG_WARNING, at_rule(r), "rule cannot be matched");
    // Warns when the default rule was suppressed yet some input still reaches it. The range test
    // comes before the array access, so an unset default_rule never indexes rule_useful.
    if (no_default_rule > 0 && reject_seen <= 0 && default_rule >= 1 &&
        default_rule <= rule_count && rule_useful[default_rule])
        located_message(MSG_WARNING, at_rule(default_rule),
                        "-s option given but default rule can be matched");
}

// Does nothing when no report is open. Zero backing-up states is tested first, so compressed
// tables also report "No backing up." in that case.
void write_backup_trailer()
{
    if (!backup_file)
        return;
    if (backing_up_states == 0)
        std::fputs("No backing up.\n", backup_file);
    else if (full_table > 0 || fast_table > 0)
        std::fprintf(backup_file, "%d backing up (non-accepting) states.\n", backing_up_states);
    else
        std::fputs("Compressed tables always back up.\n", backup_file);
    // The global is cleared before the checks, so a later call returns at once and nothing reached
    // from the error exits sees a handle that has been closed.
    FILE *file = backup_file;
    backup_file = nullptr;
    if (std::ferror(file)) {
        std::fclose(file);
        report_error_and_exit("error writing backup file %s", backup_name);
    }
    // Closing flushes buffered text, so it can fail even though ferror found nothing.
    if (std::fclose(file) != 0)
        report_error_and_exit("error closing backup file %s", backup_name);
}

void print_run_statistics()
{
    FILE *e = stderr;
    std::fprintf(e, "%s version %s usage statistics:\n", program_name.c_str(), MORL_VERSION);

    // Rebuilds an option string from the flags in effect, whether given or defaulted. With
    // statistics on, 8-bit characters, both kinds of classes and no other letter due, the line
    // ends in "-v8 -Cem".
    std::string letters;
    if (cplusplus > 0) letters += '+';
    if (backup_report > 0) letters += 'b';
    if (debug_scanner > 0) letters += 'd';
    if (caseless > 0) letters += 'i';
    if (lex_mode > 0) letters += 'l';
    // One level of performance reporting shows as "p", two or more as "pp".
    if (perf_count > 0) letters += 'p';
    if (perf_count > 1) letters += 'p';
    if (no_default_rule > 0) letters += 's';
    if (to_stdout > 0) letters += 't';
    if (print_statistics > 0) letters += 'v';
    if (no_warnings > 0) letters += 'w';
    // Exact comparisons: any value other than 0 or 1 prints neither letter.
    if (interactive == 0) letters += 'B';
    if (interactive == 1) letters += 'I';
    if (line_directives <= 0) letters += 'L';
    if (trace_mode > 0) letters += 'T';
    letters += char_set_size == 128 ? '7' : '8';
    letters += " -C";
    if (wide_tables > 0) letters += 'a';
    if (full_table > 0) letters += 'f';
    if (fast_table > 0) letters += 'F';
    if (equiv_classes > 0) letters += 'e';
    if (meta_classes > 0) letters += 'm';
    if (read_input > 0) letters += 'r';
    if (output_name_named) letters += " -o" + output_name;
    if (!skeleton_name.empty()) letters += " -S" + skeleton_name;
    if (prefix != "yy") letters += " -P" + prefix;
    std::fprintf(e, "  scanner options: -%s\n", letters.c_str());

    std::fprintf(e, "  %d/%d NFA states\n", last_nfa_state, nfa_table_size);
    std::fprintf(e, "  %d/%d DFA states (%d words)\n", dfa_count, dfa_table_size, dfa_words);
    // The default rule is counted in rule_count but was not written by the user, so it is taken
    // off. Five rules including the default, plus one end-of-file rule, print as 5.
    int rules = rule_count + eof_rule_count - (default_rule >= 1 ? 1 : 0);
    std::fprintf(e, "  %d rules\n", rules);

    if (backing_up_states == 0)
        std::fputs("  No backing up\n", e);
    else if (full_table > 0 || fast_table > 0)
        std::fprintf(e, "  %d backing-up (non-accepting) states\n", backing_up_states);
    else
        std::fputs("  Compressed tables always back-up\n", e);

    if (line_start_rules > 0)
        std::fputs("  Beginning-of-line patterns used\n", e);

    std::fprintf(e, "  %d/%d start conditions\n", sc_count, sc_table_size);
    std::fprintf(e, "  %d epsilon states, %d double epsilon states\n", epsilon_states,
                 double_epsilon_states);

    if (ccl_count == 0) {
        std::fputs("  no character classes\n", e);
    } else {
        // The end of the last class serves as the storage used: a last class starting at 40 with 6
        // members gives 46. The branch on zero avoids indexing a class that does not exist.
        int cells = ccl_start[ccl_count] + ccl_len[ccl_count];
        std::fprintf(e, "  %d/%d character classes needed %d/%d words of storage, %d reused\n",
                     ccl_count, ccl_table_size, cells, ccl_members_size, ccl_reused);
    }

    std::fprintf(e, "  %d state/nextstate pairs created\n", state_pairs);
    std::fprintf(e, "  %d/%d unique/duplicate transitions\n", unique_transitions,
                 duplicate_transitions);

    // Falls back step by step to a usable symbol count: the final class count, then the
    // equivalence classes, then the raw character set.
    int classes = class_count > 0 ? class_count : (equiv_classes > 0 ? ecs_count : char_set_size);
    int csize = char_set_size > 0 ? char_set_size : 256;
    int meta_count = meta_classes > 0 ? meta_class_count : classes;
    long total;
    if (full_table > 0) {
        // The cast makes the product a long before multiplying, so it is not limited to the range
        // of int.
        total = static_cast<long>(dfa_count) * class_count;
        std::fprintf(e, "  %ld table entries\n", total);
    } else {
        // Each state or template costs a base and a def entry, and each packed cell a nxt and a
        // chk entry. With 100 states, 5 templates and 800 cells that is 210 + 1600 = 1810.
        total = 2L * (dfa_count + template_count) + 2L * packed_end;
        std::fprintf(e, "  %d/%d base-def entries created\n", dfa_count + template_count,
                     dfa_table_size);
        std::fprintf(e, "  %d/%d (peak %d) nxt-chk entries created\n", packed_end, packed_size,
                     packed_peak);
        std::fprintf(e, "  %d/%d (peak %d) template nxt-chk entries created\n",
                     template_count * meta_count, template_cells_size,
                     template_count * class_count);
        std::fprintf(e, "  %d empty table entries\n", empty_entries);
        std::fprintf(e, "  %d protos created\n", protos_created);
        std::fprintf(e, "  %d templates created, %d uses\n", template_count, template_use_count);
    }

    if (equiv_classes > 0) {
        std::fprintf(e, "  %d/%d equivalence classes created\n", classes, csize);
        // The map from characters to classes needs one entry per character.
        total += csize;
    }
    if (meta_classes > 0) {
        std::fprintf(e, "  %d/%d meta-equivalence classes created\n", meta_count, csize);
        // The second map has one entry per equivalence class. Continuing the 1810 example, 256
        // characters and 40 classes bring the total to 2106.
        total += classes;
    }

    std::fprintf(e, "  %d (%d saved) hash collisions, %d DFAs equal\n", hash_collisions,
                 hash_saves, dfas_equal);
    std::fprintf(e, "  %d sets of reallocations needed\n", reallocation_count);
    std::fprintf(e, "  %ld total table entries needed\n", total);
}

}  // namespace morl
