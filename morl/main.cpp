// The scanner generator's driver: the command line with every option and default, the option
// settings shared by the whole run, the settling of options at the first "%%" (consistency
// checks, naming and opening the output, the prefix renaming lines), reading the rules, the
// order of the phases, and the finishing steps that close or delete the output and set the
// exit status.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "nfa.h"
#include "parse.h"
#include "scan.h"
#include "sym.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace morl {

// Options live in globals because they change in stages: set_defaults fills them,
// parse_command_line overwrites them, and settle_options replaces those still at -1 with real
// values and rejects clashing combinations before any output is opened. run_morl then drives the
// phases in a fixed order, from the command line through the rules and the automaton to the
// written scanner. The output is stdout itself, redirected to a file unless to_stdout is set.
// finish_and_exit ends the run and uses output_created and output_removable to decide whether to
// close or delete what was written.
int char_set_size, equiv_classes, meta_classes, full_table, fast_table, read_input, wide_tables;
int interactive, caseless, lex_mode, cplusplus, no_default_rule, trace_mode, debug_scanner;
int backup_report, print_statistics, no_warnings, line_directives, perf_count, to_stdout;
int reject_requested, yymore_requested, yytext_array, track_lineno, want_yywrap;
int std_streams_init;
std::string output_name;
bool output_name_named;
std::string prefix;
std::string skeleton_name;
std::string yyclass_name;
bool c_option_seen;

std::string program_name = "morl";
std::vector<std::string> input_files;
int reject_seen, yymore_seen, real_reject, variable_trail_seen, line_start_rules;
int syntax_error_seen, output_created, section_number;
FILE *output_file = stdout;
FILE *skeleton_file = nullptr;
FILE *backup_file = nullptr;
const char *backup_name = "lex.backup";
int reallocation_count;

static bool output_removable = false;  // a regular file this run created
// Set on the first entry to finish_and_exit, so that an error raised during cleanup exits at once
// instead of starting the cleanup again.
static bool finishing = false;
static bool skeleton_named = false;  // -S was given, even with an empty name

// Shared by parse_command_line and reset_run_state. A value of -1 means "not decided yet", which
// settle_options and read_rules tell apart from an explicit 0. The program name, the input list
// and the streams are left alone here.
static void set_defaults()
{
    char_set_size = -1;
    equiv_classes = 1;
    meta_classes = 1;
    full_table = fast_table = read_input = wide_tables = 0;
    interactive = -1;
    caseless = lex_mode = cplusplus = no_default_rule = trace_mode = debug_scanner = 0;
    backup_report = print_statistics = no_warnings = 0;
    line_directives = 1;
    perf_count = 0;
    to_stdout = 0;
    reject_requested = yymore_requested = -1;
    yytext_array = track_lineno = 0;
    want_yywrap = 1;
    std_streams_init = 0;
    output_name.clear();
    output_name_named = false;
    prefix = "yy";
    skeleton_name.clear();
    skeleton_named = false;
    yyclass_name.clear();
    c_option_seen = false;

    reject_seen = yymore_seen = real_reject = variable_trail_seen = line_start_rules = 0;
    syntax_error_seen = output_created = 0;
    section_number = 1;
    line_number = 1;
    output_line_count = 1;
    reallocation_count = 0;
    action_text.clear();
    // This sets capacity only; the text stays empty and may grow past 2048.
    action_text.reserve(2048);
    prolog_offset = actions_offset = 0;
}

// Puts the globals back to their starting values so that another run can begin in the same
// process. The defaults come first, then the streams and flags that set_defaults does not touch,
// then the tables. program_name keeps its last value.
void reset_run_state()
{
    set_defaults();
    output_file = stdout;
    skeleton_file = nullptr;
    backup_file = nullptr;
    output_removable = false;
    finishing = false;
    input_files.clear();
    reset_scanner();
    reset_symbol_tables();
    create_growable_tables();
    // These are the values settle_options would reach from plain defaults: equivalence classes on,
    // and 256 characters because no uncompressed table is asked for.
    ecs_initialise(1, 256);
    ecs_count = 0;
    nul_class = 0;
}

void create_growable_tables()
{
    create_nfa_tables();
    create_start_condition_table();
    create_class_tables();
    create_dfa_tables();
}

// Built from the current prefix and language, so the answer changes as options are read: prefix
// "yy" gives lex.yy.c, and with C++ on it gives lex.yy.cc.
static std::string default_output_name()
{
    return format_message("lex.%s.%s", prefix.c_str(), cplusplus > 0 ? "cc" : "c");
}

void print_usage()
{
    const char *p = program_name.c_str();
    // Help is printed while the options are still being read, so only earlier ones show in the
    // name: "-Pfoo -h" mentions lex.foo.c, but "-h -Pfoo" mentions lex.yy.c.
    std::string out = output_name_named ? output_name : default_output_name();
    std::printf("%s [-bcdfhilnpstvwBFILTV78+? -C[aefFmr] -ooutput -Pprefix -Sskeleton]\n", p);
    std::printf("\t[--help --version] [file ...]\n");
    std::printf("\t-b  generate backing-up information to %s\n", backup_name);
    std::printf("\t-c  do-nothing POSIX option\n");
    std::printf("\t-d  turn on debug mode in generated scanner\n");
    std::printf("\t-f  generate fast, large scanner\n");
    std::printf("\t-h  produce this help message\n");
    std::printf("\t-i  generate case-insensitive scanner\n");
    std::printf("\t-l  maximal compatibility with original lex\n");
    std::printf("\t-n  do-nothing POSIX option\n");
    std::printf("\t-p  generate performance report to stderr\n");
    std::printf("\t-s  suppress default rule to ECHO unmatched text\n");
    std::printf("\t-t  write generated scanner on stdout instead of %s\n", out.c_str());
    std::printf("\t-v  write summary of scanner statistics to f\n");
    std::printf("\t-w  do not generate warnings\n");
    std::printf("\t-B  generate batch scanner (opposite of -I)\n");
    std::printf("\t-F  use alternative fast scanner representation\n");
    std::printf("\t-I  generate interactive scanner (opposite of -B)\n");
    std::printf("\t-L  suppress #line directives in scanner\n");
    std::printf("\t-T  %s should run in trace mode\n", p);
    std::printf("\t-V  report %s version\n", p);
    std::printf("\t-7  generate 7-bit scanner\n");
    std::printf("\t-8  generate 8-bit scanner\n");
    std::printf("\t-+  generate C++ scanner class\n");
    std::printf("\t-?  produce this help message\n");
    std::printf("\t-C  specify degree of table compression (default is -Cem):\n");
    std::printf("\t\t-Ca  trade off larger tables for better memory alignment\n");
    std::printf("\t\t-Ce  construct equivalence classes\n");
    std::printf("\t\t-Cf  do not compress scanner tables; use -f representation\n");
    std::printf("\t\t-CF  do not compress scanner tables; use -F representation\n");
    std::printf("\t\t-Cm  construct meta-equivalence classes\n");
    std::printf("\t\t-Cr  use read() instead of stdio for scanner input\n");
    std::printf("\t-o  specify output filename\n");
    std::printf("\t-P  specify scanner prefix other than \"yy\"\n");
    std::printf("\t-S  specify skeleton file\n");
    std::printf("\t--help     produce this help message\n");
    std::printf("\t--version  report %s version\n", p);
}

// Options end at the first word that is not one, so in "morl a.l -v" the "-v" is taken as an input
// file. Single-letter flags can share a word, as in "-dv", while -C, -o, -P and -S must start
// their own word because they use up the rest of it.
void parse_command_line(int argc, char **argv)
{
    set_defaults();
    if (argc > 0 && argv[0]) {
        program_name = argv[0];
        // A program name ending in '+', such as "morl++", selects the C++ scanner without needing
        // the -+ flag.
        if (!program_name.empty() && program_name.back() == '+')
            cplusplus = 1;
    }
    // Declared outside the loop because its final value marks where the input files begin.
    int i = 1;
    for (; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0')
            break;  // a lone "-" is the first input: standard input
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        // The long forms are rewritten to short ones so that the same switch serves both. Any
        // other word starting with "--" fails on its second dash as an unknown flag.
        if (std::strcmp(arg, "--help") == 0)
            arg = "-h";
        else if (std::strcmp(arg, "--version") == 0)
            arg = "-V";
        for (int j = 1; arg[j]; ++j) {
            char c = arg[j];
            bool argument_done = false;
            switch (c) {
            case 'b': backup_report = 1; break;
            case 'c':
            case 'n': break;
            case 'd': debug_scanner = 1; break;
            case 'f':
                // Both kinds of classes must go off here: settle_options refuses meta-classes with
                // an uncompressed table, and having no equivalence classes also makes the default
                // character set 128.
                equiv_classes = meta_classes = 0;
                read_input = full_table = 1;
                break;
            case 'F':
                equiv_classes = meta_classes = 0;
                read_input = fast_table = 1;
                break;
            case 'h':
            case '?':
                print_usage();
                std::exit(0);
            case 'i': caseless = 1; break;
            case 'l': lex_mode = 1; break;
            // The flag counts: one -p reports the large penalties, and a second adds the minor
            // ones in read_rules.
            case 'p': ++perf_count; break;
            case 's': no_default_rule = 1; break;
            case 't': to_stdout = 1; break;
            case 'v': print_statistics = 1; break;
            case 'w': no_warnings = 1; break;
            case 'B': interactive = 0; break;
            case 'I': interactive = 1; break;
            case 'L': line_directives = 0; break;
            case 'T': trace_mode = 1; break;
            case 'V':
                std::printf("%s version %s\n", program_name.c_str(), MORL_VERSION);
                std::exit(0);
            case '7': char_set_size = 128; break;
            case '8': char_set_size = 256; break;
            case '+': cplusplus = 1; break;
            case 'C':
                if (j != 1)
                    report_error_and_exit("-C flag must be given separately");
                // The first -C replaces the default -Cem, and later ones add to it. "-Cf"
                // therefore leaves both kinds of classes off, where a leftover meta_classes of 1
                // would be rejected in settle_options, while "-Cf -Ce" gives a full table with
                // equivalence classes.
                if (!c_option_seen) {
                    equiv_classes = meta_classes = full_table = 0;
                    c_option_seen = true;
                }
                for (int k = j + 1; arg[k]; ++k) {
                    switch (arg[k]) {
                    case 'a': wide_tables = 1; break;
                    case 'e': equiv_classes = 1; break;
                    case 'f': full_table = 1; break;
                    case 'F': fast_table = 1; break;
                    case 'm': meta_classes = 1; break;
                    case 'r': read_input = 1; break;
                    default:
                        report_error_and_exit("unknown -C option '%c'", arg[k]);
                    }
                }
                // A break inside the switch leaves only the switch, so this flag is what stops the
                // letter loop from reading the option's value as more flags.
                argument_done = true;
                break;
            case 'o':
            case 'P':
            case 'S':
                if (j != 1)
                    report_error_and_exit("-%c flag must be given separately", c);
                if (c == 'o') {
                    // The value must be attached, as in "-oscan.c". Written as "-o scan.c", the
                    // name is empty and scan.c becomes the first input file.
                    output_name = arg + j + 1;
                    output_name_named = true;
                } else if (c == 'P') {
                    prefix = arg + j + 1;
                } else {
                    skeleton_name = arg + j + 1;
                    skeleton_named = true;
                }
                argument_done = true;
                break;
            default:
                std::fprintf(stderr, "%s: unknown flag '%c'.  For usage, try\n\t%s --help\n",
                             program_name.c_str(), c, program_name.c_str());
                std::exit(1);
            }
            if (argument_done)
                break;
        }
    }
    input_files.assign(argv + i, argv + argc);
    if (input_files.empty()) {
        open_rules_input(nullptr);
    } else {
        // A copy is needed because the erase below invalidates a reference to the front element.
        // What stays in input_files is the list of inputs after the first.
        std::string first = input_files.front();
        input_files.erase(input_files.begin());
        open_rules_input(first.c_str());
    }
    reject_seen = yymore_seen = variable_trail_seen = line_start_rules = 0;
    syntax_error_seen = 0;
    // set_defaults does not cover this counter, so it is cleared here.
    eof_rule_count = 0;
    reallocation_count = 0;
    section_number = 1;
    output_line_count = 1;
    create_growable_tables();
}

// The order of the steps matters: lex mode switches on line tracking, line tracking requests
// REJECT, and the -1 values are resolved before the table checks look at them. The equivalence
// classes are set up only once the character set size is known, and output is opened only after
// the combinations have been accepted.
void settle_options()
{
    bool table = full_table > 0 || fast_table > 0;
    if (lex_mode > 0) {
        if (cplusplus > 0)
            report_error_and_exit("Can't use -+ with -l option");
        if (table)
            report_error_and_exit("Can't use -f or -F with -l option");
        // Lex compatibility overrides whatever these options were set to before, including an
        // explicit 0.
        reject_requested = yymore_requested = yytext_array = track_lineno = 1;
        read_input = 0;
    }
    if (track_lineno > 0)
        reject_requested = 1;
    // Only an uncompressed table without equivalence classes defaults to 7-bit, which halves the
    // character range: -f gives 128, while -Cfe and the default both give 256.
    if (char_set_size == -1)
        char_set_size = (!table || equiv_classes > 0) ? 256 : 128;
    // Resolved before the -I check below, so an uncompressed table quietly becomes a batch scanner
    // and only an explicit request for interactive mode is an error.
    if (interactive == -1)
        interactive = table ? 0 : 1;
    if (table) {
        if (meta_classes > 0)
            report_error_and_exit("-Cf/-CF and -Cm don't make sense together");
        if (interactive > 0)
            report_error_and_exit("-Cf/-CF and -I are incompatible");
        if (lex_mode > 0)
            report_error_and_exit("-Cf/-CF are incompatible with lex-compatibility mode");
        if (track_lineno > 0)
            report_error_and_exit("-Cf/-CF and %%option yylineno are incompatible");
        if (full_table > 0 && fast_table > 0)
            report_error_and_exit("-Cf and -CF are mutually exclusive");
    }
    if (cplusplus > 0) {
        if (fast_table > 0)
            report_error_and_exit("Can't use -+ with -CF option");
        // Unlike the other clashes, this one is only warned about, and the run goes on with the
        // array form switched off.
        if (yytext_array > 0) {
            located_message(MSG_WARNING, here(), "%%array incompatible with -+ option");
            yytext_array = 0;
        }
    }
    ecs_initialise(equiv_classes, char_set_size);

    if (to_stdout <= 0) {
        // The name is derived this late because the prefix and the language must be final before
        // it can be built.
        if (!output_name_named)
            output_name = default_output_name();
        // lstat looks at the name itself and must run before the reopen, which would follow a
        // link. If nothing exists under that name the call fails, and the file about to be created
        // counts as ours.
        struct stat st;
        // A plain file we truncate is ours to remove on failure; a link or a device is not.
        bool foreign = lstat(output_name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        // Reopening stdout, rather than a separate stream, sends all later standard output into
        // the scanner file. Messages for the user must therefore go to stderr from here on.
        if (!std::freopen(output_name.c_str(), "w", stdout))
            report_error_and_exit("could not create %s", output_name.c_str());
        output_file = stdout;
        // The second check is on the stream actually opened, so the file counts as removable only
        // if both the name and the opened object pass.
        output_removable =
            !foreign && fstat(fileno(stdout), &st) == 0 && S_ISREG(st.st_mode);
        // Stays 0 when writing to the real standard output, which tells finish_and_exit to flush
        // that stream and not close or delete anything.
        output_created = 1;
    }
    if (skeleton_named) {
        skeleton_file = std::fopen(skeleton_name.c_str(), "r");
        if (!skeleton_file)
            report_error_and_exit("can't open skeleton file %s", skeleton_name.c_str());
    }
    // With prefix "foo" this writes lines such as "#define yyin fooin"; with the default prefix
    // each name would map to itself. They are written ahead of the skeleton section because a
    // macro affects only the text that follows it.
    if (prefix != "yy") {
        auto rename_line = [](const char *suffix) {
            write_counted_fmt("#define yy%s %s%s\n", suffix, prefix.c_str(), suffix);
        };
        // A C++ scanner needs just its class name changed here, since the C functions and
        // variables in the other list are renamed only for C output.
        if (cplusplus > 0) {
            rename_line("MorlLexer");
        } else {
            for (const char *s : {"_create_buffer", "_delete_buffer", "_scan_buffer",
                                  "_scan_string", "_scan_bytes", "_morl_debug", "_init_buffer",
                                  "_flush_buffer", "_load_buffer_state", "_switch_to_buffer",
                                  "in", "leng", "lex", "out", "restart", "text"})
                rename_line(s);
            if (track_lineno > 0)
                rename_line("lineno");
        }
        if (want_yywrap > 0)
            rename_line("wrap");
        write_counted_char('\n');
    }
    if (output_name_named)
        emit_hash_line(output_file, false);
    copy_skeleton_section();
}

// Parses the rules, then reconciles what they use with what the options allow, and finally fixes
// the character class numbers. A failed parse leaves through finish_and_exit, so partial output is
// discarded.
void read_rules()
{
    emit_hash_line(nullptr, true);
    if (parse_rules() != 0) {
        located_message(MSG_NOTE, here(), "fatal parse error");
        finish_and_exit(1);
    }
    // The parser can return success after recovering from an error, so the flag has to be checked
    // as well as the return value.
    if (syntax_error_seen)
        finish_and_exit(1);
    // Opened only after a clean parse, so a run stopped by syntax errors does not truncate an
    // existing report.
    if (backup_report > 0) {
        backup_file = std::fopen(backup_name, "w");
        if (!backup_file)
            report_error_and_exit("could not create backing-up info file %s", backup_name);
    }
    // At -1 the value found while reading the rules stands; an explicit 0 or 1 replaces it, even
    // when the rules say otherwise.
    if (yymore_requested != -1)
        yymore_seen = yymore_requested;
    if (reject_requested != -1)
        reject_seen = reject_requested;
    // The report comes before reject_seen is widened below, so a variable trailing context is
    // reported under its own name and not also as REJECT.
    if (perf_count > 0) {
        if (lex_mode > 0) {
            std::fprintf(stderr,
                         "-l AT&T lex compatibility option entails a large performance penalty\n");
            std::fprintf(stderr,
                         " and may be the actual source of other reported performance penalties\n");
        } else if (track_lineno > 0) {
            std::fprintf(stderr, "%%option yylineno entails a large performance penalty\n");
        }
        if (perf_count > 1) {
            if (interactive > 0)
                std::fprintf(stderr, "-I (interactive) entails a minor performance penalty\n");
            if (yymore_seen)
                std::fprintf(stderr, "yymore() entails a minor performance penalty\n");
        }
        if (reject_seen)
            std::fprintf(stderr, "REJECT entails a large performance penalty\n");
        if (variable_trail_seen)
            std::fprintf(stderr,
                         "Variable trailing context rules entail a large performance penalty\n");
    }
    // Saves whether REJECT itself is wanted before the next step sets reject_seen for variable
    // trailing context too. Swapping the two would lose the distinction: with -f and only a
    // variable trailing context rule, real_reject stays 0 and the error names trailing context.
    if (reject_seen)
        real_reject = 1;
    if (variable_trail_seen)
        reject_seen = 1;
    if ((full_table > 0 || fast_table > 0) && reject_seen) {
        if (real_reject)
            report_error_and_exit("REJECT cannot be used with -f or -F");
        else if (track_lineno > 0)
            report_error_and_exit("%%option yylineno cannot be used with -f or -F");
        else
            report_error_and_exit("variable trailing context rules cannot be used with -f or -F");
    }
    write_definitions_prologue();
    if (cplusplus <= 0 && !yyclass_name.empty())
        report_error_and_exit("%%option yyclass only meaningful for C++ scanners");

    // Without equivalence classes each character is its own class, so the count equals the
    // character set size.
    if (equiv_classes > 0)
        ecs_count = number_ecs(ec_forward, ec_backward, char_set_size);
    else
        ecs_count = char_set_size;
    // The class of NUL is kept in the slot at char_set_size, 256 for an 8-bit scanner, and is
    // copied to index 0 so that the table can be indexed by the character value. An entry may be
    // negative, so nul_class takes the magnitude: -3 gives 3.
    ec_backward[0] = ec_backward[char_set_size];
    nul_class = std::abs(ec_backward[0]);
    // Must follow number_ecs, since it depends on the final class numbers.
    if (equiv_classes > 0)
        renumber_class_members();
}

// "<program>: error <doing> output file <name>", and the run ends with status 1.
[[noreturn]] static void output_file_error(const char *doing, const std::string &name)
{
    std::fprintf(stderr, "%s: error %s output file %s\n", program_name.c_str(), doing,
                 name.c_str());
    std::exit(1);
}

// Removes the output of a failed run; only a regular file this run wrote is removed, never a
// device, a pipe or the target of a link.
static void discard_output()
{
    // Checked before closing because an earlier write error is recorded on the stream and closing
    // need not report it. Each failing step ends the run, so a file that could not be written or
    // closed is not deleted here.
    if (std::ferror(output_file))
        output_file_error("writing", output_name);
    if (std::fclose(output_file) != 0)
        output_file_error("closing", output_name);
    if (output_removable && std::remove(output_name.c_str()) != 0)
        output_file_error("deleting", output_name);
}

// Ends the process with the given status. A failed run discards its output file, a good one must
// flush and close it without error, and output on the real stdout is only flushed. A failure in
// these steps turns the exit status into 1.
void finish_and_exit(int status)
{
    if (finishing)
        std::exit(1);  // an error found while finishing
    finishing = true;
    if (skeleton_file) {
        if (std::ferror(skeleton_file))
            report_error_and_exit("input error reading skeleton file %s", skeleton_name.c_str());
        if (std::fclose(skeleton_file) != 0)
            report_error_and_exit("error closing skeleton file %s", skeleton_name.c_str());
        skeleton_file = nullptr;
    }
    if (status != 0 && output_created) {
        discard_output();
    } else if (status == 0 && output_created) {
        // A scanner that could not be written completely must not pass for a good one.
        const char *failure = nullptr;
        // Flushing first makes a full disk show up as a writing error; otherwise the buffered data
        // would fail inside fclose and be reported as a closing error.
        if (std::fflush(output_file) != 0 || std::ferror(output_file))
            failure = "writing";
        else if (std::fclose(output_file) != 0)
            failure = "closing";
        if (failure) {
            if (output_removable)
                std::remove(output_name.c_str());
            output_file_error(failure, output_name);
        }
    } else if (status == 0 && (std::fflush(output_file) != 0 || std::ferror(output_file))) {
        // With -t and no -o the name is still empty, so a readable placeholder is used in the
        // message.
        output_file_error("writing", output_name.empty() ? "<stdout>" : output_name);
    }
    // Runs for failed runs too, provided the report was opened. If an output file was created,
    // stdout is already closed here, as it is the same stream.
    if (backup_report > 0 && backup_file)
        write_backup_trailer();
    if (print_statistics > 0)
        print_run_statistics();
    std::exit(status);
}

// The phases depend on each other's results, so their order is fixed. A completed run does not
// return to the caller, because finish_and_exit ends the process. Only allocation failure is
// caught here; other exceptions pass through.
int run_morl(int argc, char **argv)
{
    try {
        parse_command_line(argc, argv);
        read_rules();
        build_dfa();
        warn_unmatchable_rules();
        write_scanner();
        finish_and_exit(0);
    } catch (const std::bad_alloc &) {
        internal_fatal("memory allocation failed in allocate_array()");
    }
}

}  // namespace morl

#ifndef MORL_LIBRARY
// Left out when MORL_LIBRARY is defined, so a program that links this code can supply its own
// main.
int main(int argc, char **argv)
{
    morl::run_morl(argc, argv);
}
#endif
