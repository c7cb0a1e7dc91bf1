// The shell's entry point and its outermost machinery: start-up (descriptors, environment, the
// variables every later unit relies on, the option letters, job control and the start-up files),
// the read-evaluate loop that nested sources and evals re-enter, the source builtin, the signal
// flags and the paths by which the shell ends.
#include "kelm.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <initializer_list>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "char.h"
#include "dol.h"
#include "glob.h"
#include "dir.h"
#include "exec.h"
#include "func.h"
#include "hist.h"
#include "lex.h"
#include "misc.h"
#include "parse.h"
#include "print.h"
#include "proc.h"
#include "sem.h"
#include "set.h"
#include "time.h"
#include "const.h"

extern char **environ;

namespace kelm {

int shell_input = FD_SHELL_INPUT, shell_output = FD_SHELL_OUTPUT, shell_diag = FD_SHELL_DIAG;
int old_stdin = FD_OLD_STDIN, tty_fd = -1;
int interactive = 0, prompting = 1, catch_interrupts = 0, login_shell = 0, is_child = 0;
int had_error = 0, input_done = 0, fds_on_std = 0, exit_on_error = 0, no_execute = 0;
int no_input_file = 0, one_line_mode = 0, fast_start = 0, allow_quit = 0;
int batch_flag = 0, forced_interactive = 0, skip_file_check = 0;
int late_verbose = 0, late_echo = 0, in_source = 0;
int history_load_mode = 0;
int ignored_interrupts_at_start = 0, ignored_terminate_at_start = 0;
uid_t real_uid = 0, effective_uid = 0;
gid_t real_gid = 0, effective_gid = 0;
pid_t shell_pgrp = 0, tty_pgrp = -1, orig_tty_pgrp = -1, shell_pid = 0;
qchar *shell_name = nullptr;
int shell_name_is_script = 0;
qchar *heredoc_name = nullptr;
qchar *pid_text = nullptr;
const qchar *interpreter_sh = nullptr;
const qchar *interpreter_kelm = nullptr;
volatile sig_atomic_t pending_sigint = 0;
volatile sig_atomic_t pending_sighup = 0;

// The command loop lets the interrupt through while it reads a line and holds it back while it
// runs one. Two changes of the mask a line would be two system calls; so while one of the
// shell's own handlers is the interrupt's action, the hold is at first only noted. The handler
// keeps an interrupt that comes during a noted hold, and the hold is made real before anything
// that could be interrupted, waits, starts a process or changes or reads the mask: the kernel's
// mask is then what it would have been all along.
namespace {
volatile sig_atomic_t sigint_hold_noted = 0;
volatile sig_atomic_t sigint_kept = 0;  // an interrupt that came during a noted hold
bool sigint_action_ours = false;        // on_sigint or on_interrupt_default is the action
enum class mask_state { unknown, let_through, blocked };
mask_state sigint_mask = mask_state::unknown;  // the interrupt in the kernel's mask

// The result for the interrupt of a change of the mask by how and set.
void note_mask_change(int how, const sigset_t *set) {
    if (!set) return;
    bool named = sigismember(set, SIGINT) == 1;
    if (how == SIG_SETMASK)
        sigint_mask = named ? mask_state::blocked : mask_state::let_through;
    else if (named)
        sigint_mask = how == SIG_BLOCK ? mask_state::blocked : mask_state::let_through;
}

bool is_our_sigint_action(void (*action)(int)) { return action == on_sigint || action == on_interrupt_default; }
}  // namespace
int list_jobs_on_interrupt = 0;
qchar *onintr_label = nullptr;
cmd_node *current_tree = nullptr;

namespace {

constexpr long MAIL_INTERVAL_DEFAULT = 600;  // seconds between mail checks
time_t mail_check_time = 0;
time_t shell_start_time = 0;

// The reader state a nested source saves and restores.
struct input_state {
    int saved_in_source;
    int fd;
    int saved_interactive;
    qchar *saved_onintr_label;
    loop_block *saved_loop_stack;
    qchar *saved_command_text;
    qchar *saved_command_text_pos;
    qchar *saved_eval_pos;
    qchar **saved_eval_words;
    qchar *saved_alias_pos;
    qchar **saved_alias_words;
    int saved_one_line_mode;
    int saved_history_load_mode;
    qchar saved_history_char;
    int saved_input_seekable;
    input_store saved_store;
    int saved_input_kind;
};

void on_sighup(int sig) { pending_sighup = sig; }

void install_handler(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a read or wait interrupted by the signal returns to check it
    if (sig == SIGINT) apply_sigint_hold();
    sigaction(sig, &sa, nullptr);
    if (sig == SIGINT) sigint_action_ours = is_our_sigint_action(handler);
}

bool action_is_default(int sig) {
    struct sigaction sa;
    if (sigaction(sig, nullptr, &sa) != 0) return true;
    return sa.sa_handler == SIG_DFL;
}


void on_sighup_action(int sig) {
    save_on_exit();
    shell_exit(sig);
}

char *home_file_name(const qchar *home, const qchar *name) {
    qchar *joined = (home[0] == '/' && home[1] == 0) ? qstr_dup(name) : qstr_join(home, name);
    char *text = text_dup(narrow_qstr(joined));
    std::free(joined);
    return text;
}

void print_verbose_line() {
    int saved = had_error;
    had_error = 1;
    print_words(&lex_list);
    flush_output();
    had_error = saved;
}

// The prompt: the history character shows the next event number, a backslash before it shows
// the character itself; the rest is printed as it stands (no caret or octal forms).
void show_prompt_text() {
    if (reading_loop_body) {
        print_formatted("? ");
    } else {
        for (const qchar *p = var_value(STR_prompt, var_tree); *p; ++p) {
            qchar c = *p & CHAR_MASK;
            if (history_char && c == history_char) {
                print_formatted("%d", current_event_number + 1);
            } else {
                if (c == '\\' && history_char && (p[1] & CHAR_MASK) == history_char) c = *++p & CHAR_MASK;
                emit_char(c | CHAR_QUOTED);
            }
        }
    }
    flush_output();
}

// One turn of the command loop after its jump target is set (steps 7 to 20).
void run_turn(bool top_level) {
    if (stop_warning_count > 0) --stop_warning_count;
    if (need_report) report_jobs();
    if (interactive && prompting && !eval_words) {
        check_mail();
        if (reader_at_end_of_buffer()) show_prompt_text();
        flush_output();
    }
    drop_deferred_error();
    print_only_line = 0;
    int substituted = lex_line(&lex_list);
    if ((substituted && !has_deferred_error() && interactive && !reading_loop_body) ||
        var_lookup_fixed(STR_verbose)) {
        print_verbose_line();
    }
    if (catch_interrupts) hold_sigint();
    if (history_load_mode || (top_level && interactive && !reading_loop_body)) hist_save_line(&lex_list);
    if (history_load_mode) {
        // A loaded line only feeds the history; its errors are not reported.
        drop_deferred_error();
        return;
    }
    raise_deferred_error();
    if (print_only_line) return;
    expand_aliases(&lex_list);
    current_tree = parse_commands(lex_list.next, &lex_list, 0);
    raise_deferred_error();
    execute_tree(current_tree, tty_pgrp > 0 ? tty_pgrp : -1, nullptr, nullptr);
    free_words(&lex_list);
    free_tree(current_tree);
    current_tree = nullptr;
}

void save_input_state(input_state &state, int fd, int mode) {
    state.saved_in_source = in_source;
    state.fd = shell_input;
    state.saved_interactive = interactive;
    state.saved_onintr_label = onintr_label;
    state.saved_loop_stack = loop_stack;
    loop_stack = nullptr;
    state.saved_command_text = command_text;
    state.saved_command_text_pos = command_text_pos;
    state.saved_eval_pos = eval_pos;
    state.saved_eval_words = eval_words;
    state.saved_alias_pos = alias_pos;
    state.saved_alias_words = alias_words;
    state.saved_one_line_mode = one_line_mode;
    state.saved_history_load_mode = history_load_mode;
    state.saved_history_char = mode ? history_char : 0;
    state.saved_input_seekable = input_seekable;
    state.saved_store = input_blocks;
    state.saved_input_kind = input_kind;
    shell_input = fd;
    input_blocks = {0, 0, 0, 0, nullptr};
    input_seekable = 0;
    command_text = nullptr;
    command_text_pos = nullptr;
    one_line_mode = 0;
    interactive = isatty(fd);
    onintr_label = nullptr;
    eval_words = nullptr;
    eval_pos = nullptr;
    alias_pos = nullptr;
    alias_words = nullptr;
    history_load_mode = mode;
    if (mode) history_char = 0;
    in_source = 1;
    input_kind = IN_FILE;
    input_init_seekable();
}

void restore_input_state(input_state &state) {
    if (state.fd < 0) return;
    input_store_free();
    input_blocks = state.saved_store;
    input_seekable = state.saved_input_seekable;
    ::close(shell_input);
    shell_input = state.fd;
    in_source = state.saved_in_source;
    interactive = state.saved_interactive;
    std::free(onintr_label);
    onintr_label = state.saved_onintr_label;
    free_all_loop_blocks();
    loop_stack = state.saved_loop_stack;
    command_text = state.saved_command_text;
    command_text_pos = state.saved_command_text_pos;
    eval_pos = state.saved_eval_pos;
    eval_words = state.saved_eval_words;
    alias_pos = state.saved_alias_pos;
    alias_words = state.saved_alias_words;
    one_line_mode = state.saved_one_line_mode;
    history_load_mode = state.saved_history_load_mode;
    if (state.saved_history_char) history_char = state.saved_history_char;
    input_kind = state.saved_input_kind;
    clear_lexer_state();
}

}  // namespace

// ---- signals ----

void on_sigint(int) {
    if (sigint_hold_noted)
        sigint_kept = 1;
    else
        pending_sigint = 1;
}

void on_interrupt_default(int sig) {
    if (sigint_hold_noted) {
        sigint_kept = 1;
        return;
    }
    // What the default action would have done.
    signal(sig, SIG_DFL);
    raise(sig);
}

void apply_sigint_hold() {
    if (!sigint_hold_noted) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    sigint_mask = mask_state::blocked;
    // Pending in the kernel, as it would be had the hold been real when it came.
    if (sigint_kept) {
        sigint_kept = 0;
        raise(SIGINT);
    }
    sigint_hold_noted = 0;
}

void change_signal_mask(int how, const sigset_t *set, sigset_t *old) {
    apply_sigint_hold();
    sigprocmask(how, set, old);
    note_mask_change(how, set);
}

void set_sigint_action(void (*action)(int)) {
    apply_sigint_hold();
    signal(SIGINT, action);
    sigint_action_ours = is_our_sigint_action(action);
}

sigset_t block_signal(int sig) {
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, sig);
    change_signal_mask(SIG_BLOCK, &set, &old);
    return old;
}

void restore_mask(const sigset_t &old) { change_signal_mask(SIG_SETMASK, &old, nullptr); }

void block_sigint() { block_signal(SIGINT); }

void show_prompt() { show_prompt_text(); }

void install_sigint_handler() { install_handler(SIGINT, on_sigint); }

void hold_sigint() {
    if (sigint_action_ours && sigint_mask == mask_state::let_through)
        sigint_hold_noted = 1;
    else
        block_sigint();
}

void unblock_sigint() {
    if (sigint_hold_noted) {
        sigint_hold_noted = 0;
        // Delivered now, as a real hold ending would deliver it.
        if (sigint_kept) {
            sigint_kept = 0;
            raise(SIGINT);
        }
        return;
    }
    if (sigint_mask == mask_state::let_through) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    change_signal_mask(SIG_UNBLOCK, &set, nullptr);
}

void check_signals() {
    if (pending_sighup) {
        int sig = pending_sighup;
        pending_sighup = 0;
        on_sighup_action(sig);
    }
    if (sigchld_flag) collect_children();
    if (pending_sigint) {
        pending_sigint = 0;
        handle_interrupt(true);
    }
}

void handle_interrupt(bool from_signal) {
    if (catch_interrupts) unblock_sigint();
    if (list_jobs_on_interrupt) {
        list_jobs_on_interrupt = 0;
        print_formatted("\n");
        list_jobs(false);
        set_command_name("wait");
        raise_error(e_interrupted | RAISE_WITH_NAME);
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    change_signal_mask(SIG_UNBLOCK, &set, nullptr);
    discard_output();
    endpwent();
    if (onintr_label && !qstr_equal_text(onintr_label, "-")) {
        // Reading goes on at the label, without an error.
        malloc_ptr<qchar> label(qstr_dup(onintr_label));
        jump_to_label(label.get());
        release_expansion_results();
        throw shell_jump{};
    }
    if (interactive && from_signal) {
        emit_raw('\r');
        emit_raw('\n');
        flush_output();
    }
    raise_error(RAISE_SILENT);
}

// ---- the command loop and sourcing ----

void command_loop(bool top_level) {
    cmd_node *saved_tree = current_tree;
    current_tree = nullptr;
    for (;;) {
        bool pass_outward = false, leave = false;
        try {
            announce_job();
            free_words(&lex_list);
            if (catch_interrupts) {
                unblock_sigint();
                check_signals();
            }
            free_words(&lex_list);
            free_tree(current_tree);
            current_tree = nullptr;
            if (had_error) {
                if (!top_level) {
                    input_done = 0;
                    pass_outward = true;
                } else {
                    had_error = 0;
                    close_extra_fds();
                    continue;
                }
            } else if (input_done) {
                input_done = 0;
                leave = true;
            } else {
                run_turn(top_level);
            }
        } catch (const shell_jump &) {
            continue;
        }
        if (pass_outward) {
            current_tree = saved_tree;
            throw shell_jump{};
        }
        if (leave) break;
    }
    current_tree = saved_tree;
}

void source_fd(int fd, bool check, int mode) {
    if (fd < 0) return;
    if (fds_on_std) close_std_fds();
    if (check) {
        // A home start-up file is read only when it belongs to the user or to root, so that a file
        // planted by someone else is not run.
        struct stat st;
        if (fstat(fd, &st) != 0 || (st.st_uid != real_uid && st.st_uid != 0)) {
            ::close(fd);
            return;
        }
    }
    sigset_t old;
    change_signal_mask(SIG_SETMASK, nullptr, &old);
    if (catch_interrupts) block_sigint();
    input_state state{};
    save_input_state(state, fd, mode);
    if (catch_interrupts) unblock_sigint();
    bool failed = false;
    try {
        command_loop(false);
    } catch (const shell_jump &) {
        failed = true;
    }
    restore_mask(old);
    restore_input_state(state);
    if (failed) raise_error(RAISE_SILENT);
}

namespace {
// Each nested source holds a descriptor and a few kilobytes of stack. A file that sources itself
// would otherwise run on until the stack gives out where the descriptors are plentiful; past this
// depth the open fails as it does where descriptors are few.
constexpr int SOURCE_DEPTH_MAX = 1000;
int source_depth = 0;
}  // namespace

int source_named_file(const char *path, bool check, int mode) {
    if (source_depth >= SOURCE_DEPTH_MAX) {
        errno = EMFILE;
        return 0;
    }
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) return 0;
    fd = move_fd(fd, -1);
    set_cloexec(fd);
    struct depth_guard {
        depth_guard() { ++source_depth; }
        ~depth_guard() { --source_depth; }
    } guard;
    source_fd(fd, check, mode);
    return 1;
}

int source_home_file(const qchar *home, const qchar *name) {
    malloc_ptr<char> path(home_file_name(home, name));
    return source_named_file(path.get(), !skip_file_check, 0);
}

void bi_source(qchar **words, cmd_node *) {
    int mode = 0;
    ++words;
    if (qstr_equal_text(*words, "-h")) {
        mode = 1;
        ++words;
        if (!*words) raise_error(e_no_operand_h | RAISE_WITH_NAME);
    }
    qchar *expanded = glob_word(*words, 0);
    char name[1024];
    const char *narrow = narrow_qstr(expanded);
    std::size_t length = std::strlen(narrow);
    if (length >= sizeof name) {
        // Refused rather than cut to a different name.
        std::memcpy(name, narrow, sizeof name - 1);
        name[sizeof name - 1] = 0;
        std::free(expanded);
        raise_error(e_name_system_text, name, std::strerror(ENAMETOOLONG));
    }
    std::memcpy(name, narrow, length + 1);
    std::free(expanded);
    if (!source_named_file(name, false, mode) && mode == 0)
        raise_error(e_name_system_text, name, std::strerror(errno));
}

// ---- leaving the shell ----

void restore_tty_pgrp() {
    if (tty_pgrp > 0 && orig_tty_pgrp != shell_pgrp && orig_tty_pgrp > 0) {
        setpgid(0, orig_tty_pgrp);
        tcsetpgrp(tty_fd, orig_tty_pgrp);
    }
}

void shell_exit(int code) {
    restore_tty_pgrp();
    _exit(code);
}

void leave_with_status() {
    is_child = 1;
    shell_exit(qstr_to_num(var_value(STR_status, var_tree)));
}

void save_on_exit() {
    var_node *savehist = var_lookup(STR_savehist, var_tree);
    if (fast_start || !savehist || !savehist->value || !savehist->value[0] || !savehist->value[0][0]) return;
    malloc_ptr<char> path(home_file_name(var_value(STR_home, var_tree), STR_dot_history));
    int fd = ::open(path.get(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    flush_output();
    int saved_output = shell_output, saved_fds_on_std = fds_on_std;
    shell_output = fd;
    fds_on_std = 0;
    qchar *words[] = {const_cast<qchar *>(STR_history), const_cast<qchar *>(STR_opt_h), savehist->value[0], nullptr};
    try {
        bi_history(words, nullptr);
    } catch (const shell_jump &) {
        // A count that is no number writes nothing more; the shell is ending anyway.
    }
    flush_output();
    ::close(fd);
    shell_output = saved_output;
    fds_on_std = saved_fds_on_std;
}

void logout_and_exit() {
    save_on_exit();
    if (login_shell) {
        signal(SIGQUIT, SIG_IGN);
        set_sigint_action(SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        catch_interrupts = 0;
        if (!var_lookup(STR_logout, var_tree)) set_var(STR_logout, qstr_dup(STR_normal), VAR_READWRITE);
        source_named_file("/etc/kelm.logout", false, 0);
        if (var_lookup(STR_home, var_tree)) source_home_file(var_value(STR_home, var_tree), STR_dot_logout);
    }
    leave_with_status();
}

// The wall clock's seconds, for comparing with file times: the fine clock, since a file written a
// moment ago may carry a time the coarse clock behind time() has not reached yet.
static time_t wall_seconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

void check_mail() {
    var_node *mail = var_lookup(STR_mail, var_tree);
    if (!mail || !mail->value || !mail->value[0]) return;
    qchar **v = mail->value;
    long interval = MAIL_INTERVAL_DEFAULT;
    if (is_number(v[0]) && v[0][0]) {
        interval = qstr_to_num(v[0]);
        ++v;
    }
    if (interval < 1) interval = 1;
    time_t now = wall_seconds();
    if (now < mail_check_time + interval) return;
    bool single = v[0] && !v[1];
    for (; *v; ++v) {
        const char *path = narrow_qstr(*v);
        struct stat st;
        if (stat(path, &st) != 0) continue;
        if (st.st_size == 0 || st.st_atime > st.st_mtime) continue;
        if (st.st_atime < mail_check_time && st.st_mtime < mail_check_time) continue;
        bool is_new = st.st_mtime > shell_start_time;
        if (login_shell && !is_new) continue;
        if (single)
            print_formatted("You have %smail.\n", is_new ? "new " : "");
        else
            print_formatted("%s in %s.\n", is_new ? "New mail" : "Mail", path);
    }
    mail_check_time = now;
}

// ---- start-up routines shared with later units ----

void split_path_env(const qchar *text) {
    std::size_t colons = 0;
    for (const qchar *p = text; p && *p; ++p)
        if (*p == ':') ++colons;
    qchar **v = vec_new(colons + 2);
    std::size_t n = 0;
    const qchar *start = text ? text : STR_empty;
    for (const qchar *p = start;; ++p) {
        if (*p == ':' || *p == 0) {
            std::size_t len = static_cast<std::size_t>(p - start);
            qchar *w;
            if (len == 0) {
                w = qstr_from_text(".");
            } else {
                w = static_cast<qchar *>(xmalloc((len + 1) * sizeof(qchar)));
                qstr_ncopy(w, start, len);
                w[len] = 0;
            }
            v[n++] = w;
            if (*p == 0) break;
            start = p + 1;
        }
    }
    v[n] = nullptr;
    set_var_vec(STR_path, v, var_tree, VAR_READWRITE);
}

qchar **standard_search_path() {
    static const char *const dirs[] = {"/bin", "/usr/bin"};
    qchar **v = vec_new(10);
    int n = 0;
    for (const char *d : dirs) {
        struct stat st;
        if (stat(d, &st) == 0 && S_ISDIR(st.st_mode)) v[n++] = qstr_from_text(d);
    }
    v[n++] = qstr_from_text(".");
    v[n] = nullptr;
    return v;
}

int user_home_dir(qchar *buffer) {
    const qchar *dir;
    if (buffer[0] == 0) {
        if (!var_lookup(STR_home, var_tree)) return 1;
        dir = var_value(STR_home, var_tree);
    } else {
        struct passwd *pw = getpwnam(narrow_qstr(buffer));
        if (!pw) return 1;
        qchar *wide = widen_str(pw->pw_dir);
        if (qstr_len(wide) >= INPUT_BLOCK) return 1;  // refused rather than cut
        qstr_copy(buffer, wide);
        return 0;
    }
    qstr_copy(buffer, dir);
    return 0;
}

void dup_std_fds() {
    fds_on_std = 0;
    dup2(0, FD_SHELL_INPUT);
    dup2(1, FD_SHELL_OUTPUT);
    dup2(2, FD_SHELL_DIAG);
    shell_input = FD_SHELL_INPUT;
    shell_output = FD_SHELL_OUTPUT;
    shell_diag = FD_SHELL_DIAG;
    old_stdin = dup2(shell_input, FD_OLD_STDIN);
    for (int fd = FD_SHELL_INPUT; fd <= FD_OLD_STDIN; ++fd) set_cloexec(fd);
    close_extra_fds();
}

// ---- start-up ----

namespace {

// "~/.history" read as source -h reads it; a missing file is no error.
void load_history_file() {
    const qchar *home = var_value(STR_home, var_tree);
    malloc_ptr<qchar> name(qstr_join(home, STR_dot_history));
    source_named_file(narrow_qstr(name.get()), false, 1);
}

void set_text_var(const qchar *name, const char *text, bool quoted) {
    qchar *w = qstr_from_text(text);
    if (quoted) set_marks(w);
    set_var(name, w, VAR_READWRITE);
}

// Job control: take the terminal for the shell's own process group, or warn that there is none.
void setup_job_control() {
    signal(SIGTSTP, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    int f = isatty(FD_SHELL_DIAG) ? FD_SHELL_DIAG : isatty(FD_SHELL_OUTPUT) ? FD_SHELL_OUTPUT
            : isatty(old_stdin) ? old_stdin : -1;
    int error = EBADF;
    bool access = false;
    for (;;) {
        pid_t fg = tcgetpgrp(f);
        if (fg == -1) {
            error = errno;
            break;
        }
        if (fg != shell_pgrp) {
            struct sigaction old;
            struct sigaction dfl;
            std::memset(&dfl, 0, sizeof dfl);
            dfl.sa_handler = SIG_DFL;
            sigaction(SIGTTIN, &dfl, &old);
            kill(0, SIGTTIN);
            sigaction(SIGTTIN, &old, nullptr);
            continue;
        }
        orig_tty_pgrp = shell_pgrp;
        shell_pgrp = tty_pgrp = getpid();
        if (tcsetpgrp(f, shell_pgrp) == -1) {
            if (setpgid(0, shell_pgrp) == -1) {
                error = errno;
                break;
            }
            if (tcsetpgrp(f, shell_pgrp) == -1) {
                error = errno;
                break;
            }
        } else if (getpgrp() != shell_pgrp) {
            if (setpgid(0, shell_pgrp) == -1) {
                error = errno;
                break;
            }
        }
        tty_fd = dup2(f, FD_TTY);
        set_cloexec(tty_fd);
        access = true;
        break;
    }
    if (!access) {
        tty_pgrp = -1;
        shell_pgrp = getpgrp();
        print_formatted("Warning: no access to tty (%s).\n", std::strerror(error));
        print_formatted("%s", "Thus no job control in this shell.\n");
    }
}

// Step 28: the start-up files. The system-wide ones run with interrupts blocked and not caught;
// an error in any of them unwinds out of here and the remaining files are skipped.
void read_startup_files() {
    bool hash_wanted = !command_text && one_line_mode != 2;
    {
        sigset_t old = block_signal(SIGINT);
        int saved_catch = catch_interrupts;
        catch_interrupts = 0;
        try {
            source_named_file("/etc/kelm.kelmrc", false, 0);
            if (hash_wanted) rehash_default();
            if (login_shell) source_named_file("/etc/kelm.login", false, 0);
        } catch (...) {
            restore_mask(old);
            catch_interrupts = saved_catch;
            throw;
        }
        restore_mask(old);
        catch_interrupts = saved_catch;
    }
    const qchar *home = var_value(STR_home, var_tree);
    source_home_file(home, STR_dot_kelmrc);
    if (hash_wanted && !hashing_on) rehash_default();
    if (login_shell) source_home_file(home, STR_dot_login);
    load_history_file();
}

// Step 15: the option letters. Returns the index of the first argument that is no option.
int read_options(int argc, char **argv, int i) {
    while (i < argc && argv[i][0] == '-' && argv[i][1] && !batch_flag) {
        const char *letters = argv[i++] + 1;
        for (const char *a = letters; *a; ++a) {
            switch (*a) {
            case 'b': batch_flag = 1; break;
            case 'c':
                if (i >= argc) shell_exit(0);
                command_text = qstr_from_text(argv[i++]);
                command_text_pos = command_text;
                prompting = 0;
                no_input_file = 1;
                break;
            case 'e': exit_on_error = 1; break;
            case 'f': fast_start = 1; break;
            case 'i': forced_interactive = 1; no_input_file = 1; break;
            case 'm': skip_file_check = 1; break;
            case 'n': no_execute = 1; break;
            case 'q': allow_quit = 1; break;
            case 's': no_input_file = 1; break;
            case 't': one_line_mode = 2; prompting = 0; no_input_file = 1; break;
            case 'v': late_verbose = 1; break;
            case 'x': late_echo = 1; break;
            case 'V': set_var_empty(STR_verbose); break;
            case 'X': set_var_empty(STR_echo); break;
            default: break;  // unknown letters are ignored without a word
            }
        }
    }
    return i;
}

// Step 17: the script named by the first remaining argument becomes the shell's input.
void open_script(const char *script) {
    int fd = ::open(script, O_RDONLY);
    if (fd < 0) {
        is_child = 1;
        raise_error(e_name_system_text, script, std::strerror(errno));
    }
    std::free(shell_name);
    shell_name = qstr_from_text(script);
    shell_name_is_script = 1;
    if (fd != FD_SHELL_INPUT) {
        if (dup2(fd, FD_SHELL_INPUT) < 0) {
            is_child = 1;
            raise_error(e_name_system_text, script, std::strerror(errno));
        }
        ::close(fd);
    }
    shell_input = FD_SHELL_INPUT;
    set_cloexec(shell_input);
    prompting = 0;
}

// Steps 9 to 12: the variables the environment gives.
void set_environment_variables() {
    set_var(STR_status, qstr_dup(STR_zero), VAR_READWRITE);
    if (const char *home = std::getenv("HOME"))
        set_text_var(STR_home, home, true);
    else
        fast_start = 1;
    dirstack_setup(std::getenv("HOME") ? var_value(STR_home, var_tree) : nullptr);
    const char *user = std::getenv("LOGNAME");
    if (!user) user = std::getenv("USER");
    if (user) set_text_var(STR_user, user, true);
    if (const char *term = std::getenv("TERM")) set_text_var(STR_term, term, true);
    if (const char *path = std::getenv("PATH")) {
        qchar *wide = qstr_from_text(path);
        split_path_env(wide);
        std::free(wide);
    } else {
        set_var_vec(STR_path, standard_search_path(), var_tree, VAR_READWRITE);
    }
    set_var(STR_shell, qstr_dup(STR_bin_kelm), VAR_READWRITE);
}

// Step 24: signals of an interrupt-catching shell and, unless -q or -c, job control.
void take_signals() {
    if (!allow_quit) signal(SIGQUIT, SIG_IGN);
    install_handler(SIGINT, on_sigint);
    block_sigint();
    signal(SIGTERM, SIG_IGN);
    if (!allow_quit && !command_text) setup_job_control();
}

}  // namespace

void shell_main(int argc, char **argv) {
    shell_start_time = wall_seconds();
    times_init();
    interpreter_sh = STR_bin_sh;
    interpreter_kelm = STR_bin_kelm;
    init_environment(environ);
    init_command_hash();
    const char *arg0 = (argc > 0 && argv[0]) ? argv[0] : "";
    shell_name = qstr_from_text(arg0);
    if (std::strcmp(arg0, "a.out") == 0) allow_quit = 1;
    // Whole ids: the low 16 bits alone would let distinct users compare equal.
    real_uid = getuid();
    effective_uid = geteuid();
    real_gid = getgid();
    effective_gid = getegid();
    shell_pid = getpid();
    int first = 1;
    if ((arg0[0] == '-' && argc <= 1) || (argc == 2 && std::strcmp(argv[1], "-l") == 0)) {
        if (argc == 2) first = 2;
        login_shell = 1;
        mail_check_time = wall_seconds();
    }
    std::setlocale(LC_ALL, "");
    dup_std_fds();
    set_environment_variables();
    {
        char text[32];
        format_to_buffer(text, sizeof text, "%d", static_cast<int>(shell_pid));
        pid_text = qstr_from_text(text);
        heredoc_name = qstr_join(STR_tmp_sh, pid_text);
    }
    ignored_interrupts_at_start = !action_is_default(SIGINT);
    ignored_terminate_at_start = !action_is_default(SIGTERM);
    if (login_shell)
        for (int sig : {SIGHUP, SIGXCPU, SIGXFSZ}) install_handler(sig, on_sighup);
    int i = read_options(argc, argv, first);
    if (allow_quit) signal(SIGQUIT, SIG_DFL);
    if (!no_input_file && i < argc) open_script(argv[i++]);
    interactive = isatty(shell_input) || forced_interactive;
    if (interactive && !batch_flag && (real_uid != effective_uid || real_gid != effective_gid)) {
        is_child = 1;
        raise_error(e_name_system_text, "kelm", std::strerror(EACCES));
    }
    catch_interrupts = login_shell || forced_interactive || (interactive && isatty(shell_output));
    input_init_seekable();
    set_var_vec(STR_argv, widen_vec(argv + i), var_tree, VAR_READWRITE);
    if (prompting) {
        set_var(STR_prompt, qstr_dup(real_uid == 0 ? STR_root_prompt : STR_default_prompt), VAR_READWRITE);
        set_var(STR_prompt2, qstr_dup(STR_default_prompt2), VAR_READWRITE);
    }
    shell_pgrp = getpgrp();
    tty_pgrp = orig_tty_pgrp = -1;
    if (catch_interrupts) {
        // An empty argument zero has no first character to overwrite.
        if (argc > 0 && argv[0] && argv[0][0]) argv[0][0] = '-';
        take_signals();
    }
    if (!catch_interrupts && !ignored_interrupts_at_start) {
        catch_interrupts = 1;
        // The interrupt keeps its default action; the stand-in only lets its hold be lazy.
        install_handler(SIGINT, on_interrupt_default);
    }
    install_handler(SIGCHLD, on_sigchld_signal);
    had_error = 0;
    if (!fast_start) {
        // An error in a start-up file skips the pending input, which would be the script or the -c
        // text not yet read: put them back where they were, so that they still run.
        off_t script_at = input_seekable ? lseek(shell_input, 0, SEEK_CUR) : -1;
        qchar *command_at = command_text_pos;
        try {
            read_startup_files();
        } catch (const shell_jump &) {
            command_text_pos = command_at;
            if (script_at >= 0) {
                lseek(shell_input, script_at, SEEK_SET);
                input_blocks.current = input_blocks.start = input_blocks.end = script_at;
            }
        }
    }
    if (late_verbose) set_var_empty(STR_verbose);
    if (late_echo) set_var_empty(STR_echo);
    // A shell that does not catch interrupts runs its loop as a nested one: an error then travels
    // out of it and ends the shell here.
    try {
        command_loop(catch_interrupts);
    } catch (const shell_jump &) {
    }
    if (interactive) {
        if (login_shell) {
            print_formatted("logout\n");
            ::close(shell_input);
            is_child = 1;
            logout_and_exit();
        }
        print_formatted("exit\n");
    }
    save_on_exit();
    leave_with_status();
}

}  // namespace kelm

#ifndef KELM_NO_MAIN
int main(int argc, char **argv) { kelm::shell_main(argc, argv); }
#endif
