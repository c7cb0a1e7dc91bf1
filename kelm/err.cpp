// The error table, raise_error and its deferred form, and the signal table. raise_error is the
// single failure path of the shell: it prints the numbered message, drops the pending input and
// throws shell_jump to the innermost jump target.
#include "err.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <array>
#include <csignal>
#include <unistd.h>

#include "kelm.h"
#include "lex.h"
#include "print.h"
#include "set.h"
#include "const.h"

namespace kelm {

// Turns an error number into a printed or held message, and a signal number into its description.
// An error id carries a table index in its low 28 bits and flags above them. An error goes one of
// two ways: straight through raise_error, or first into a held string that raise_deferred_error
// later hands to raise_error. Either way raise_error discards the held string and then exits or
// throws. The name prefix is shared state, so it has to be set before an error is raised with
// RAISE_WITH_NAME.
const char *command_name = nullptr;

namespace {

// Owned heap text without the final period; null means that no error is held.
char *deferred_message = nullptr;
char *command_name_copy = nullptr;

}  // namespace

// The order must match error_id, since the enumerator is the index: e_not_allowed is 1 and selects
// "%s is not allowed". A text left out shifts the later ones and leaves a null at the end, which
// still compiles. The entries are formats, so callers must pass matching arguments, such as two
// strings for "%s: %s". They have no final period because raise_error prints it.
const char *const error_texts[ERROR_COUNT] = {
    "Syntax Error", "%s is not allowed", "Word too long", "$< line too long", "No file for $0",
    "$? not allowed here", "Incomplete [] modifier", "$ expansion must end before ]",
    "Bad : modifier in $ (%c)", "Subscript error", "Badly formed number", "No more words",
    "Missing file name", "Internal glob error", "Command not found", "Too few arguments",
    "Too many arguments", "Too dangerous to alias that", "Empty if", "Improper then",
    "Words not parenthesized", "%s not found", "Improper mask", "No such limit", "Argument too large",
    "Improper or unknown scale factor", "Undefined variable", "Directory stack not that deep",
    "Bad signal number", "Unknown signal; kill -l lists signals",
    "Variable name must begin with a letter", "Variable name too long",
    "Variable name must contain alphanumeric characters", "No job control in this shell",
    "Expression Syntax", "No home directory", "Can't change to home directory",
    "Invalid null command", "Assignment missing expression", "Unknown operator", "Ambiguous",
    "%s: File exists", "Interrupted", "Subscript out of range", "Line overflow",
    "Unknown variable modifier", "No such job", "Can't from terminal", "Not in while/foreach",
    "No more processes", "No match", "Missing %c", "Unmatched %c", "Out of memory",
    "Can't make pipe", "%s: %s", "%s", "Usage: jobs [ -l ]", "Arguments should be jobs or process id's",
    "No current job", "No previous job", "No job matches pattern", "Fork nesting > %d; maybe `...` loop",
    "No job control in subshells", "Badly placed ()'s", "%sThere are suspended jobs",
    "No other directory", "Directory stack empty", "Bad directory", "Usage: %s [-lvn]%s",
    "No operand for -h flag", "Not a login shell", "Division by 0", "Mod by 0",
    "Bad scaling; did you mean \"%s\"?", "Can't suspend a login shell (yet)", "Unknown user: %s",
    "No $home variable set", "Usage: history [-rht] [# number of events]",
    "$ or < not allowed with $# or $?", "Newline in variable name", "* not allowed with $# or $?",
    "$?<digit> or $#<digit> not allowed", "Illegal variable name", "Newline in variable index",
    "Expansion buffer overflow", "Variable syntax", "Bad ! form", "No previous substitute",
    "Bad substitute", "No previous left hand side", "Right hand side too long", "Bad ! modifier: %c",
    "Modifier failed", "Substitution buffer overflow", "Bad ! arg selector", "No prev search",
    "%s: Event not found", "Too many )'s", "Too many ('s", "Badly placed (",
    "Missing name for redirect", "Ambiguous output redirect", "Can't << within ()'s",
    "Ambiguous input redirect", "Alias loop", "!# History loop", "%s: %s. Wrong Architecture",
    "Malformed file inquiry", "Selector overflow", "Invalid Error",
};

namespace {

// One row per signal the platform defines; slot 32 is the first real-time signal's.
constexpr std::array<signal_row, SIGNAL_ROWS> signal_rows = [] {
    struct entry {
        int number;
        signal_row row;
    };
    // Rows may stand in any order, as each is stored under its own signal number.
    const entry entries[] = {
        {SIGHUP, {"HUP", "Hangup"}},
        {SIGINT, {"INT", "Interrupt"}},
        {SIGQUIT, {"QUIT", "Quit"}},
        {SIGILL, {"ILL", "Illegal instruction"}},
        {SIGTRAP, {"TRAP", "Trace/BPT trap"}},
        {SIGABRT, {"IOT", "IOT trap"}},
        {SIGFPE, {"FPE", "Floating exception"}},
        {SIGKILL, {"KILL", "Killed"}},
        {SIGBUS, {"BUS", "Bus error"}},
        {SIGSEGV, {"SEGV", "Segmentation fault"}},
        {SIGSYS, {"SYS", "Bad system call"}},
        {SIGPIPE, {"PIPE", "Broken pipe"}},
        {SIGALRM, {"ALRM", "Alarm clock"}},
        {SIGTERM, {"TERM", "Terminated"}},
        {SIGURG, {"URG", "Urgent condition on IO channel"}},
        {SIGSTOP, {"STOP", "Suspended (signal)"}},
        {SIGTSTP, {"TSTP", "Suspended"}},
        {SIGCONT, {"CONT", "Continued"}},
        {SIGCHLD, {"CHLD", "Child exited"}},
        {SIGTTIN, {"TTIN", "Suspended (tty input)"}},
        {SIGTTOU, {"TTOU", "Suspended (tty output)"}},
        {SIGIO, {"IO", "IO possible interrupt"}},
        {SIGXCPU, {"XCPU", "Cputime limit exceeded"}},
        {SIGXFSZ, {"XFSZ", "Filesize limit exceeded"}},
        {SIGVTALRM, {"VTALRM", "Virtual time alarm"}},
        {SIGPROF, {"PROF", "Profiling time alarm"}},
        {SIGWINCH, {"WINCH", "Window changed"}},
        {SIGUSR1, {"USR1", "User signal 1"}},
        {SIGUSR2, {"USR2", "User signal 2"}},
    };
    // Value-initialized, so a slot that no entry fills keeps two null pointers, which
    // signal_message tests for.
    std::array<signal_row, SIGNAL_ROWS> rows{};
    // The text is empty rather than null, so signal_message(0) returns "" and not "Signal 0".
    rows[0] = {nullptr, ""};
    rows[32] = {nullptr, "Signal 32"};
    // This runs during constant evaluation, so an entry numbered above 32 would stop the build
    // instead of writing past the array.
    for (const entry &e : entries) rows[e.number] = e.row;
    return rows;
}();

}  // namespace

const signal_row *const signal_table = signal_rows.data();

__attribute__((weak)) void release_expansion_results() {}

const char *signal_message(int sig) {
    if (sig >= 0 && sig < SIGNAL_ROWS && signal_table[sig].text) return signal_table[sig].text;
    // Static, because the pointer is returned. The longest result, "Signal " with an 11-character
    // number and the terminator, takes 19 bytes.
    static char unnamed[32];
    format_to_buffer(unnamed, sizeof unnamed, "Signal %d", sig);
    return unnamed;
}

// Null clears the name, after which the prefix prints as just ": ".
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

void jump_to_top() { throw shell_jump{}; }

bool has_deferred_error() { return deferred_message != nullptr; }

// The pointer stays owned here and dangles once drop_deferred_error or raise_error has run.
const char *deferred_error_text() { return deferred_message; }

void drop_deferred_error() {
    std::free(deferred_message);
    deferred_message = nullptr;
}

// The first error wins: later ones are ignored until the held text is dropped. Formatting happens
// now, so the arguments need not outlive the call.
void defer_error(int id, ...) {
    if (deferred_message) return;
    // Masking also clears the sign bit, so the index cannot be negative: -1 becomes 268435455,
    // which the next line turns into 110, "Invalid Error".
    int index = id & RAISE_INDEX_MASK;
    if (index >= ERROR_COUNT) index = ERROR_COUNT - 1;
    char buffer[1024];
    const char *text = error_texts[index];
    va_list ap;
    va_start(ap, id);
    format_to_buffer_va(buffer, sizeof buffer, text, ap);
    va_end(ap);
    deferred_message = text_dup(buffer);
}

void raise_error(int id, ...) {
    int index = id & RAISE_INDEX_MASK;
    if (index >= ERROR_COUNT) index = ERROR_COUNT - 1;
    flush_output();
    had_error = 1;
    // RAISE_SILENT suppresses only the printing; the cleanup, the status change and the throw
    // below still happen.
    if (!(id & RAISE_SILENT)) {
        if (id & RAISE_WITH_NAME) print_formatted("%s: ", command_name ? command_name : "");
        if ((id & RAISE_DEFERRED) && deferred_message) {
            // The held text is already formatted, so it is passed as an argument; as a format, a %
            // inside it would be interpreted again.
            print_formatted("%s.\n", deferred_message);
        } else {
            const char *text = error_texts[index];
            va_list ap;
            va_start(ap, id);
            print_formatted_va(text, ap);
            va_end(ap);
            print_formatted(".\n");
        }
    }
    // Must follow the printing, which may have used this string. Dropping it on every raise keeps
    // a stale message from blocking the next defer_error.
    drop_deferred_error();
    release_expansion_results();
    fds_on_std = 0;
    // Callers can force this branch when returning to the command loop is impossible: bi_exec sets
    // exit_on_error, and hash_page sets is_child before raising.
    if (exit_on_error || is_child) {
        flush_output();
        shell_exit(1);
    }
    skip_rest_of_input();
    set_var(STR_status, qstr_dup(STR_one), VAR_READWRITE);
    // Makes the shell's recorded process group the terminal's foreground group again, if there is
    // one.
    if (tty_pgrp > 0) tcsetpgrp(tty_fd, tty_pgrp);
    // Unwinding runs destructors on the way, such as the one in command_succeeds that restores the
    // stashed job.
    throw shell_jump{};
}

void raise_deferred_error(int flags) {
    // Returning here lets callers invoke this unconditionally after parsing. It also matters
    // because raise_error, given RAISE_DEFERRED with nothing held, would print entry 0, "Syntax
    // Error".
    if (!deferred_message) return;
    raise_error(RAISE_DEFERRED | flags);
}

void raise_silent() { raise_error(RAISE_SILENT); }

// For a variable foo this prints "foo: Undefined variable."
void raise_undefined_variable(const qchar *name) {
    set_command_name(narrow_qstr(name));
    raise_error(e_undefined_variable | RAISE_WITH_NAME);
}

}  // namespace kelm
