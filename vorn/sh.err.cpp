// The error table, raise_error and its deferred form, the signal names, and the message catalog
// that backs every text. raise_error is the single failure path of the shell: it prints the
// numbered message, drops the pending input and throws shell_jump to the innermost jump target.
#include "sh.err.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <nl_types.h>
#include <unistd.h>

#include "ed.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

// Texts come in two layers: built-in defaults, and heap copies made from the message catalog when
// init_catalog runs. The raising functions read the copy and fall back to the default while its
// slot is null, so errors can be reported before the tables are filled. An error is either raised
// at once, ending in an exit or a throw, or formatted and stored by defer_error until it is raised
// or dropped. The prefix printed for RAISE_WITH_NAME is whatever set_command_name stored last, so
// that call has to come before the raise.
const char *command_name = nullptr;
char *error_table[ERROR_COUNT];
signal_row signal_table[SIGNAL_ROWS];

namespace {

// Owned heap text; null means that no error is waiting.
char *deferred_message = nullptr;
// Owns the text that command_name points to after set_command_name.
char *command_name_copy = nullptr;
// The value catopen returns on failure, so the handle never looks open by accident.
nl_catd catalog = reinterpret_cast<nl_catd>(-1);
bool catalog_open = false;

// A text's position is its error number and, through error_catalog_number, also decides its
// catalog number, so an entry inserted in the middle would shift both. The texts have no final
// period because raise_error adds ".\n". Their conversions must match the arguments of each raise:
// "%s: %s. Wrong Architecture" is given a path and a system error text.
const char *const error_defaults[ERROR_COUNT] = {
    "Syntax Error", "%s is not allowed", "Word too long", "$< line too long", "No file for $0",
    "Incomplete [] modifier", "$ expansion must end before ]", "Bad : modifier in $ (%c)",
    "Subscript error", "Badly formed number", "No more words", "Missing file name",
    "Internal glob error", "Command not found", "Too few arguments", "Too many arguments",
    "Too dangerous to alias that", "Empty if", "Improper then", "Words not parenthesized",
    "%s not found", "Improper mask", "No such limit", "Argument too large",
    "Improper or unknown scale factor", "Undefined variable", "Directory stack not that deep",
    "Bad signal number", "Unknown signal; kill -l lists signals",
    "Variable name must begin with a letter", "Variable name too long",
    "Variable name must contain alphanumeric characters", "No job control in this shell",
    "Expression Syntax", "No home directory", "Can't change to home directory",
    "Invalid null command", "Assignment missing expression", "Unknown operator", "Ambiguous",
    "%s: File exists", "Argument for -c ends in backslash", "Interrupted", "Subscript out of range",
    "Line overflow", "No such job", "Can't from terminal", "Not in while/foreach",
    "No more processes", "No match", "Missing %c", "Unmatched %c", "Out of memory",
    "Can't make pipe", "%s: %s", "%s", "Usage: jobs [ -l ]",
    "Arguments should be jobs or process id's", "No current job", "No previous job",
    "No job matches pattern", "Fork nesting > %d; maybe `...` loop", "No job control in subshells",
    "Sunc fault: Process %d not found", "%sThere are suspended jobs", "No other directory",
    "Directory stack empty", "Bad directory", "Usage: %s [-%s]%s", "No operand for -h flag",
    "Not a login shell", "Division by 0", "Mod by 0", "Bad scaling; did you mean \"%s\"?",
    "Can't suspend a login shell (yet)", "Unknown user: %s", "No $home variable set",
    "Usage: history [-%s] [# number of events]", "$, ! or < not allowed with $# or $?",
    "Newline in variable name", "* not allowed with $# or $?", "$?<digit> or $#<digit> not allowed",
    "Illegal variable name", "Newline in variable index", "Expansion buffer overflow",
    "Variable syntax", "Bad ! form", "No previous substitute", "Bad substitute",
    "No previous left hand side", "Right hand side too long", "Bad ! modifier: %c",
    "Modifier failed", "Substitution buffer overflow", "Bad ! arg selector", "No prev search",
    "%s: Event not found", "Too many )'s", "Too many ('s", "Badly placed (",
    "Missing name for redirect", "Ambiguous output redirect", "Can't << within ()'s",
    "Ambiguous input redirect", "Badly placed ()'s", "Alias loop", "No $watch variable set",
    "No scheduled events", "Usage: sched -<item#>.\nUsage: sched [+]hh:mm <command>",
    "Not that many scheduled events", "No command to run", "Invalid time for event",
    "Relative time inconsistent with am/pm", "Out of termcap string space",
    "Usage: settc %s [yes|no]", "Unknown capability `%s'", "Unknown termcap parameter `%%%c'",
    "Too many arguments for `%s' (%d)", "`%s' requires %d arguments",
    "Usage: echotc [-v|-s] [<capability> [<args>]]", "%s: %s. Wrong Architecture",
    "!# History loop", "Malformed file inquiry", "Selector overflow",
    "Unknown option: `-%s'\nUsage: vorn [ -bcdefilmnqstvVxX ] [ argument ... ]",
    "\nInvalid completion: \"%s\"", "\nInvalid %s: '%c'", "\nMissing separator '%c' after %s \"%s\"",
    "\nIncomplete %s: \"%s\"", "No operand for -m flag", "Usage: unlimit [-fh] [limits]",
    "$%S is read-only", "No such job",
};

// The number is used unchecked as an index into signal_table, so it must stay below SIGNAL_ROWS.
struct signal_default {
    int number;
    const char *name;
    // Message number within catalog set 2, independent of the signal number: BUS is signal 7 but
    // message 17.
    int catalog_number;
    const char *text;
};

// The numbers are literals in the usual Linux layout. A number without a row here, such as 16,
// leaves its signal_table entry with a null name and text.
const signal_default signal_defaults[] = {
    {1, "HUP", 2, "Hangup"},
    {2, "INT", 3, "Interrupt"},
    {3, "QUIT", 4, "Quit"},
    {4, "ILL", 5, "Illegal instruction"},
    {5, "TRAP", 6, "Trace/BPT trap"},
    {6, "ABRT", 7, "Abort"},
    {7, "BUS", 17, "Bus error"},
    {8, "FPE", 12, "Floating exception"},
    {9, "KILL", 13, "Killed"},
    {10, "USR1", 14, "User signal 1"},
    {11, "SEGV", 16, "Segmentation fault"},
    {12, "USR2", 15, "User signal 2"},
    {13, "PIPE", 21, "Broken pipe"},
    {14, "ALRM", 22, "Alarm clock"},
    {15, "TERM", 23, "Terminated"},
    {17, "CHLD", 27, "Child stopped or exited"},
    {18, "CONT", 50, "Continued"},
    {19, "STOP", 46, "Suspended (signal)"},
    {20, "TSTP", 48, "Suspended"},
    {21, "TTIN", 51, "Suspended (tty input)"},
    {22, "TTOU", 53, "Suspended (tty output)"},
    {23, "URG", 34, "Urgent condition on I/O channel"},
    {24, "XCPU", 58, "Cputime limit exceeded"},
    {25, "XFSZ", 59, "Filesize limit exceeded"},
    {26, "VTALRM", 60, "Virtual time alarm"},
    {27, "PROF", 61, "Profiling time alarm"},
    {28, "WINCH", 56, "Window size changed"},
    {29, "POLL", 63, "Pollable event occured"},
    {30, "PWR", 29, "Power failure"},
};

// Catalog number of error-table index i: 0-64 use 1-65, 65-123 use 67-125, 124-132 use 128-136.
int error_catalog_number(int i) {
    if (i <= 64) return i + 1;
    if (i <= 123) return i + 2;
    return i + 4;
}

}  // namespace

// Weak, so a definition in another object file replaces it at link time; without one, raise_error
// still links and the call does nothing.
__attribute__((weak)) void release_expansion_results() {}

// The catalog has to be opened before the tables are built, since they are filled through
// catalog_text. A repeated call keeps an open catalog but rebuilds the tables.
void init_catalog() {
    if (!catalog_open) {
        catalog = catopen("vorn", NL_CAT_LOCALE);
        catalog_open = catalog != reinterpret_cast<nl_catd>(-1);
    }
    init_error_messages();
    init_signal_names();
    init_editor_command_names();
}

// The error and signal tables hold their own copies and stay usable; later calls of catalog_text
// return the default text.
void close_catalog() {
    if (catalog_open) catclose(catalog);
    catalog_open = false;
}

// Gives back default_text itself when no catalog is open or the message is absent from it. The
// caller must not free the result.
const char *catalog_text(int set, int number, const char *default_text) {
    if (!catalog_open) return default_text;
    return catgets(catalog, set, number, default_text);
}

void init_error_messages() {
    for (int i = 0; i < ERROR_COUNT; ++i) {
        // Freeing the old copy makes the function repeatable, and on the first run the slots are
        // null, which free accepts. Pointers taken from the table earlier become invalid.
        std::free(error_table[i]);
        error_table[i] = text_dup(catalog_text(1, error_catalog_number(i), error_defaults[i]));
    }
}

// Only the texts are heap copies; the names point to string literals and are just reset.
void init_signal_names() {
    for (auto &row : signal_table) {
        std::free(row.text);
        row.text = nullptr;
        row.name = nullptr;
    }
    for (const auto &d : signal_defaults) {
        signal_table[d.number].name = d.name;
        signal_table[d.number].text = text_dup(catalog_text(2, d.catalog_number, d.text));
    }
}

// Null clears the name, after which raise_error prints an empty prefix before ": ".
void set_command_name(const char *name) {
    // A run of commands of one name keeps the copy it has.
    if (name && command_name_copy && std::strcmp(name, command_name_copy) == 0) {
        command_name = command_name_copy;
        return;
    }
    // Copy first: name may point into the old copy or a reused conversion buffer.
    char *copy = name ? text_dup(name) : nullptr;
    std::free(command_name_copy);
    command_name_copy = copy;
    command_name = copy;
}

// Unwinds without a message and without touching the status, the pending input or a deferred
// error.
void jump_to_top() { throw shell_jump{}; }

bool has_deferred_error() { return deferred_message != nullptr; }

// Borrowed pointer, valid until the deferred error is dropped, which each raise_error also does.
const char *deferred_error_text() { return deferred_message; }

void drop_deferred_error() {
    std::free(deferred_message);
    deferred_message = nullptr;
}

// The first error wins: later calls are ignored until the stored one is raised or dropped. The
// text is formatted now because the arguments may no longer exist when it is raised.
void defer_error(int id, ...) {
    if (deferred_message) return;
    int index = id & RAISE_INDEX_MASK;
    // A number past the table falls back to the last entry instead of reading beyond the array.
    if (index >= ERROR_COUNT) index = ERROR_COUNT - 1;
    char buffer[1024];
    const char *text = error_table[index] ? error_table[index] : error_defaults[index];
    va_list ap;
    va_start(ap, id);
    format_to_buffer_va(buffer, sizeof buffer, text, ap);
    va_end(ap);
    deferred_message = text_dup(buffer);
}

// The id carries the table index in its low bits and the RAISE_ flags outside RAISE_INDEX_MASK.
// RAISE_SILENT leaves out only the message; all the cleanup below still happens.
void raise_error(int id, ...) {
    int index = id & RAISE_INDEX_MASK;
    if (index >= ERROR_COUNT) index = ERROR_COUNT - 1;
    flush_output();
    // Output lost on the way is not reported again: the error ends the command all the same.
    output_write_error = 0;
    had_error = 1;
    if (!(id & RAISE_SILENT)) {
        if (id & RAISE_WITH_NAME) print_formatted("%s: ", command_name ? command_name : "");
        // A deferred text is already formatted, so the arguments are not used. With nothing
        // stored, the flag has no effect and the table text is printed.
        if ((id & RAISE_DEFERRED) && deferred_message) {
            print_formatted("%s.\n", deferred_message);
        } else {
            const char *text = error_table[index] ? error_table[index] : error_defaults[index];
            va_list ap;
            va_start(ap, id);
            print_formatted_va(text, ap);
            va_end(ap);
            print_formatted(".\n");
        }
    }
    // Must follow the printing, which reads this text. An ordinary error also discards a waiting
    // one, so it cannot turn up later under an unrelated command.
    drop_deferred_error();
    release_expansion_results();
    fds_on_std = 0;
    // A child, or a shell with exit_on_error set, ends here with status 1 rather than jumping back
    // into the command loop. The flush gets the message out first.
    if (exit_on_error || is_child) {
        flush_output();
        shell_exit(1);
    }
    skip_rest_of_input();
    // A read-only status would raise again from here.
    var_node *status_node = var_lookup(STR_status, var_tree);
    if (!status_node || !(status_node->flags & VAR_READONLY))
        set_var(STR_status, qstr_dup(STR_one), VAR_READWRITE);
    // Makes the shell's recorded process group the terminal's foreground group again before
    // control goes back; skipped when no group is recorded.
    if (tty_pgrp > 0) tcsetpgrp(tty_fd, tty_pgrp);
    throw shell_jump{};
}

// Returns only when nothing is stored, so it can be called without checking first. The flags can
// add RAISE_WITH_NAME, for example.
void raise_deferred_error(int flags) {
    if (!deferred_message) return;
    raise_error(RAISE_DEFERRED | flags);
}

// For errors whose message is already out, as when bi_exec passes on a failed exec.
void raise_silent() { raise_error(RAISE_SILENT); }

// The variable's name stands in as the command name, so an unset foo gives "foo: Undefined
// variable."
void raise_undefined_variable(const qchar *name) {
    set_command_name(narrow_qstr(name));
    raise_error(e_undefined_variable | RAISE_WITH_NAME);
}

}  // namespace vorn
