// The shell's entry point and its outermost machinery: start-up (descriptors, environment, the
// variables every later unit relies on, the option letters, job control and the start-up files),
// the read-evaluate loop that nested sources and evals re-enter, the source builtin, the signal
// flags and the paths by which the shell ends.
#include "sh.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <initializer_list>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "ed.h"
#include "ed.screen.h"
#include "ed.term.h"
#include "sh.char.h"
#include "sh.dir.h"
#include "sh.dol.h"
#include "sh.glob.h"
#include "sh.exec.h"
#include "sh.func.h"
#include "sh.hist.h"
#include "sh.lex.h"
#include "sh.misc.h"
#include "sh.parse.h"
#include "sh.print.h"
#include "sh.proc.h"
#include "sh.sem.h"
#include "sh.set.h"
#include "sh.time.h"
#include "vn.const.h"
#include "vn.func.h"
#include "vn.prompt.h"
#include "vn.sched.h"
#include "vn.who.h"
#include "vn.vers.h"

extern char **environ;

namespace vorn {

int shell_input = FD_SHELL_INPUT, shell_output = FD_SHELL_OUTPUT, shell_diag = FD_SHELL_DIAG;
int old_stdin = FD_OLD_STDIN, tty_fd = -1;
int interactive = 0, prompting = 1, catch_interrupts = 0, login_shell = 0, is_child = 0;
int had_error = 0, input_done = 0, fds_on_std = 0, exit_on_error = 0, no_execute = 0;
int no_input_file = 0, fast_start = 0, allow_quit = 0;
int batch_flag = 0, forced_interactive = 0, load_dirs_flag = 0, skip_file_check = 0;
int late_verbose = 0, late_echo = 0, editing_flag = 0, norebind_flag = 0, in_source = 0;
int ignored_interrupts_at_start = 0, ignored_terminate_at_start = 0;
uid_t real_uid = 0, effective_uid = 0;
gid_t real_gid = 0, effective_gid = 0;
pid_t shell_pgrp = 0, tty_pgrp = -1, orig_tty_pgrp = -1, shell_pid = 0;
qchar *shell_name = nullptr;
int shell_name_is_script = 0;
qchar *heredoc_name = nullptr;
qchar *pid_text = nullptr;
const qchar *interpreter_sh = nullptr;
const qchar *interpreter_vorn = nullptr;
volatile sig_atomic_t pending_sigint = 0;
volatile sig_atomic_t pending_sighup = 0;
volatile sig_atomic_t pending_sigalrm = 0;
volatile sig_atomic_t signal_arrived = 0;
int interrupt_seen = 0;
int list_jobs_on_interrupt = 0;
qchar *onintr_label = nullptr;
cmd_node *current_tree = nullptr;

namespace {

// The command loop lets the interrupt through while it reads a line and holds it back while it
// runs one. Two changes of the mask a line would be two system calls; so while one of the
// shell's own handlers is SIGINT's action, the hold is at first only noted. The handler keeps an
// interrupt that comes during a noted hold, and the hold is made real before anything that could
// be interrupted, waits, starts a process or changes or reads the mask: the kernel's mask is then
// what it would have been all along.
volatile sig_atomic_t sigint_hold_noted = 0;
volatile sig_atomic_t sigint_kept = 0;  // an interrupt that came during a noted hold
bool sigint_action_ours = false;        // on_interrupt_signal or on_interrupt_default is the action
enum class mask_state { unknown, let_through, blocked };
mask_state sigint_mask = mask_state::unknown;  // SIGINT in the kernel's mask

// The result for SIGINT of a change of the mask by how and set.
void note_mask_change(int how, const sigset_t *set) {
    if (!set) return;
    bool named = sigismember(set, SIGINT) == 1;
    if (how == SIG_SETMASK)
        sigint_mask = named ? mask_state::blocked : mask_state::let_through;
    else if (named)
        sigint_mask = how == SIG_BLOCK ? mask_state::blocked : mask_state::let_through;
}

}  // namespace

void install_handler(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a read or wait interrupted by the signal returns to check it
    if (sig == SIGINT) apply_sigint_hold();
    sigaction(sig, &sa, nullptr);
    if (sig == SIGINT) sigint_action_ours = handler == on_interrupt_signal || handler == on_interrupt_default;
}

namespace {

time_t mail_check_time = 0;
time_t shell_start_time = 0;
int dash_argument = 0;  // a lone "-": read commands from standard input without prompts

void on_sighup(int sig) { pending_sighup = sig; }
void on_sigalrm_signal(int) { pending_sigalrm = 1; }

bool action_is_ignored(int sig) {
    struct sigaction sa;
    if (sigaction(sig, nullptr, &sa) != 0) return false;
    return sa.sa_handler == SIG_IGN;
}

bool action_is_default(int sig) {
    struct sigaction sa;
    if (sigaction(sig, nullptr, &sa) != 0) return true;
    return sa.sa_handler == SIG_DFL;
}

// Sends the hang-up signal (then continue) to the process groups of jobs that carry the flag.
void hang_up_jobs(std::uint32_t mark, bool clear_mark) {
    for (proc_rec *p = proc_list; p; p = p->next) {
        if (!(p->flags & mark) || p->leader == shell_pgrp || p->leader <= 0) continue;
        // Only the first marked process of each group: skip a group already signalled.
        bool seen = false;
        for (proc_rec *q = proc_list; q != p; q = q->next)
            if ((q->flags & mark) && q->leader == p->leader) seen = true;
        if (seen) continue;
        if (clear_mark) p->flags &= ~PF_HUP;
        if (killpg(p->leader, SIGHUP) == 0) killpg(p->leader, SIGCONT);
    }
}

void on_sighup_action(int sig) {
    block_signal(SIGHUP);
    if (login_shell) {
        // A terminal that hangs up also gives the end of its input; the logout files are
        // read all the same, so the end already seen must not end their loops at once.
        input_done = 0;
        set_var(STR_logout, qstr_dup(STR_hangup), VAR_READWRITE);
        try {
            source_named_file("/etc/kelm.logout", false, 0, nullptr);
            if (var_lookup(STR_home, var_tree)) source_home_file(var_value(STR_home, var_tree), STR_dot_logout);
        } catch (const shell_jump &) {
        }
    }
    save_on_exit();
    hang_up_jobs(PF_FOREGROUND, true);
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

// One turn of the command loop after its jump target is set (steps 7 to 20).
void run_turn(bool top_level) {
    if (stop_warning_count > 0) --stop_warning_count;
    if (need_report) report_jobs();
    if (interactive && prompting && !current_source->eval_words) {
        interrupt_seen = 0;
        check_mail();
        poll_watched_logins(false);
        run_due_sched_events();
        run_periodic_alias();
        run_precmd_alias();
        if (reader_at_end_of_buffer()) show_prompt(0, nullptr);
        flush_output();
        arm_idle_alarm(true);
    }
    drop_deferred_error();
    hist_print_only = 0;
    line_from_alias = 0;
    int substituted = lex_line(&lex_list);
    // A loop's body is shown and entered once, as it is typed, not again on each turn of the loop.
    // A line handed over by the editor's which-command is described, never run or remembered;
    // one from expand-line is remembered without being echoed or run.
    bool which_pending = saved_edit_line.pending;
    bool in_loop = reading_loop_body || loop_stack || which_pending || expand_line_pending;
    if ((substituted && !has_deferred_error() && interactive && !in_loop) ||
        var_lookup(STR_verbose, var_tree))
        print_verbose_line();
    cancel_idle_alarm();
    if (catch_interrupts) hold_sigint();
    int load_mode = current_source->history_load_mode;
    if (load_mode || (top_level && interactive && !in_loop && !line_from_alias))
        hist_save_line(&lex_list, load_mode == 2);
    if (load_mode) {
        // A loaded line is entered, never run; its deferred error goes with it.
        drop_deferred_error();
        // The editor's expand-line asks for this one line only.
        if (expand_line_pending) current_source->history_load_mode = 0;
        return;
    }
    raise_deferred_error();
    if (which_pending) {
        describe_command(&lex_list, nullptr);
        return;
    }
    if (hist_print_only) return;  // ":p" shows the line and enters it without running it
    history_loop_count = 11;
    expand_aliases(&lex_list);
    if (interactive && prompting) {
        apply_continue_lists(&lex_list);
        confirm_rmstar(&lex_list);
    }
    current_tree = parse_commands_taking_words(lex_list.next, &lex_list, 0);
    raise_deferred_error();
    execute_tree(current_tree, tty_pgrp > 0 ? tty_pgrp : -1, nullptr, nullptr);
    free_words(&lex_list);
    free_tree(current_tree);
    current_tree = nullptr;
    if (top_level && interactive && !in_loop && capabilities_loaded) poll_window_size(false);
}

// The shell state a sourced file changes besides the reader: argv for its arguments, whether it
// is read as a terminal, its loops and onintr label, and (while it loads history) the history
// character.
// The descriptor it reads becomes the reader's current source until the guard ends.
class sourced_file {
public:
    sourced_file(int fd, int mode, qchar **arguments)
        : reader_(fd), saved_in_source_(in_source), saved_interactive_(interactive),
          saved_loop_stack_(loop_stack), saved_onintr_label_(onintr_label),
          saved_history_char_(mode ? history_char : 0),
          had_arguments_(arguments && arguments[0]) {
        if (had_arguments_) {
            var_node *argv_node = var_lookup(STR_argv, var_tree);
            if (argv_node) saved_argv_ = vec_dup(argv_node->value);
            set_var_vec(STR_argv, vec_dup(arguments), var_tree, VAR_READWRITE);
        }
        interactive = isatty(fd);
        loop_stack = nullptr;
        onintr_label = nullptr;
        current_source->history_load_mode = mode;
        if (mode) history_char = 0;
        in_source = 1;
    }
    ~sourced_file() {
        in_source = saved_in_source_;
        interactive = saved_interactive_;
        free_all_loop_blocks();
        loop_stack = saved_loop_stack_;
        std::free(onintr_label);
        onintr_label = saved_onintr_label_;
        if (saved_history_char_) history_char = saved_history_char_;
        free_vec(saved_argv_);
    }
    sourced_file(const sourced_file &) = delete;
    sourced_file &operator=(const sourced_file &) = delete;

    // Gives argv back as it was before the file (may raise: argv may have been made read-only).
    void restore_argv() {
        if (saved_argv_) {
            set_var_vec(STR_argv, std::exchange(saved_argv_, nullptr), var_tree, VAR_READWRITE);
        } else if (had_arguments_) {
            if (var_node *n = var_lookup(STR_argv, var_tree)) remove_var_node(n);
        }
    }

private:
    input_source_guard reader_;
    int saved_in_source_;
    int saved_interactive_;
    loop_block *saved_loop_stack_;
    qchar *saved_onintr_label_;
    qchar saved_history_char_;
    bool had_arguments_;
    qchar **saved_argv_ = nullptr;  // owned; null when argv was unset or not replaced
};

}  // namespace

// ---- signals ----


void on_interrupt_signal(int) {
    signal_arrived = 1;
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
    sigint_action_ours = action == on_interrupt_signal || action == on_interrupt_default;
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
    handle_pending_sigwinch();
    if (pending_sigalrm) {
        pending_sigalrm = 0;
        on_sigalrm_action();
    }
    if (pending_sigint) {
        pending_sigint = 0;
        interrupt_seen = 1;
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
        jump_to_top();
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

void source_fd(int fd, bool check, int mode, qchar **arguments) {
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
    bool failed = false;
    {
        std::optional<sourced_file> file;
        try {
            file.emplace(fd, mode, arguments);
        } catch (...) {
            restore_mask(old);
            throw;
        }
        if (catch_interrupts) unblock_sigint();
        try {
            command_loop(false);
        } catch (const shell_jump &) {
            failed = true;
        }
        restore_mask(old);
        file->restore_argv();
    }
    if (failed) raise_error(RAISE_SILENT);
}

namespace {
// Each nested source holds a descriptor and a few kilobytes of stack. A file that sources itself
// would otherwise run on until the stack gives out where the descriptors are plentiful; past this
// depth the open fails as it does where descriptors are few.
constexpr int SOURCE_DEPTH_MAX = 1000;
int source_depth = 0;
}  // namespace

namespace {
// Opens a file of commands (a script, a sourced file) for reading; a directory, which opens but
// cannot be read, is refused as EISDIR. Returns the descriptor, or -1 with errno set.
int open_commands_file(const char *path) {
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}
}  // namespace

int source_named_file(const char *path, bool check, int mode, qchar **arguments) {
    if (source_depth >= SOURCE_DEPTH_MAX) {
        errno = EMFILE;
        return 0;
    }
    int fd = open_commands_file(path);
    if (fd < 0) return 0;
    fd = move_fd(fd, -1);
    set_cloexec(fd);
    struct depth_guard {
        depth_guard() { ++source_depth; }
        ~depth_guard() { --source_depth; }
    } guard;
    source_fd(fd, check, mode, arguments);
    return 1;
}

int source_home_file(const qchar *home, const qchar *name) {
    malloc_ptr<char> path(home_file_name(home, name));
    return source_named_file(path.get(), !skip_file_check, 0, nullptr);
}

void bi_source(qchar **words, cmd_node *) {
    int mode = 0;
    ++words;
    if (qstr_equal_text(*words, "-h")) {
        mode = 1;
        ++words;
        if (!*words) raise_error(e_no_operand_h | RAISE_WITH_NAME);
    } else if (qstr_equal_text(*words, "-m")) {
        mode = 2;
        ++words;
        if (!*words) raise_error(e_no_operand_m | RAISE_WITH_NAME);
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
    ++words;
    if (!source_named_file(name, false, mode, words) && mode == 0)
        raise_error(e_name_system_text, name, std::strerror(errno));
}

// ---- leaving the shell ----

void restore_tty_pgrp() {
    ldisc_restore();
    if (tty_pgrp > 0 && orig_tty_pgrp != shell_pgrp && orig_tty_pgrp > 0) {
        setpgid(0, orig_tty_pgrp);
        tcsetpgrp(tty_fd, orig_tty_pgrp);
    }
}

void shell_exit(int code) {
    hang_up_jobs(PF_HUP, false);
    restore_tty_pgrp();
    if (!is_child) close_catalog();
    _exit(code);
}

void leave_with_status() {
    is_child = 1;
    flush_output();
    // Lost output of the shell's own (a job number, the exit message) ends it with status 1.
    if (int failure = std::exchange(output_write_error, 0))
        raise_error(e_name_system_text, "vorn", std::strerror(failure));
    shell_exit(qstr_to_num(var_value(STR_status, var_tree)));
}

void save_on_exit() {
    if (fast_start) return;
    save_dirs_file(nullptr, var_lookup(STR_savedirs, var_tree) != nullptr);
    hist_save_file(nullptr, var_lookup(STR_savehist, var_tree) != nullptr);
}

void logout_and_exit() {
    save_on_exit();
    if (login_shell) {
        signal(SIGQUIT, SIG_IGN);
        set_sigint_action(SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        catch_interrupts = 0;
        if (!var_lookup(STR_logout, var_tree)) set_var(STR_logout, qstr_dup(STR_normal), VAR_READWRITE);
        source_named_file("/etc/kelm.logout", false, 0, nullptr);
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
    long interval = 600;
    if (all_digits(v[0]) && v[0][0]) {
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
        bool is_new = st.st_mtime > shell_start_time;
        if (S_ISDIR(st.st_mode)) {
            if (st.st_mtime <= mail_check_time + 1 || (login_shell && !is_new)) continue;
            char *dir_name = text_dup(path);
            DIR *dir = opendir(dir_name);
            if (dir) {
                int count = 0;
                if (readdir(dir) && readdir(dir))
                    while (readdir(dir)) ++count;
                closedir(dir);
                if (count > 0) {
                    if (single)
                        print_formatted(catalog_text(11, 3, "You have %d mail messages.\n"), count);
                    else
                        print_formatted(catalog_text(11, 4, "You have %d mail messages in %s.\n"), count, dir_name);
                }
            }
            std::free(dir_name);
        } else {
            if (st.st_size == 0 || st.st_mtime < st.st_atime) continue;
            if (!(mail_check_time < st.st_atime || mail_check_time < st.st_mtime)) continue;
            if (login_shell && !is_new) continue;
            const char *fresh = is_new ? catalog_text(11, 6, "new ") : "";
            if (single)
                print_formatted(catalog_text(11, 5, "You have %smail.\n"), fresh);
            else
                print_formatted(catalog_text(11, 7, "You have %smail in %s.\n"), fresh, path);
        }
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
    static const char *const dirs[] = {"/usr/local/bin", "/usr/ucb", "/usr/bsd", "/bin", "/usr/bin"};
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
        dir = home_dir_cache(buffer);
        if (!dir) return 1;
    }
    qstr_copy(buffer, dir);
    return 0;
}

// ---- start-up ----

namespace {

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
        if (ldisc_enter() < 0) {
            error = errno;
            break;
        }
        orig_tty_pgrp = shell_pgrp;
        shell_pgrp = tty_pgrp = getpid();
        if (tcsetpgrp(f, shell_pgrp) == -1) {
            if (setpgid(0, shell_pgrp) == -1) {
                error = errno;
                print_formatted("setpgid:");
                break;
            }
            if (tcsetpgrp(f, shell_pgrp) == -1) {
                error = errno;
                print_formatted("tcsetpgrp:");
                break;
            }
        } else if (getpgrp() != shell_pgrp) {
            if (setpgid(0, shell_pgrp) == -1) {
                error = errno;
                print_formatted("setpgid:");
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
        print_formatted(catalog_text(11, 1, "Warning: no access to tty (%s).\n"), std::strerror(error));
        print_formatted("%s", catalog_text(11, 2, "Thus no job control in this shell.\n"));
        if (var_lookup(STR_edit, var_tree)) remove_var(STR_edit);
        editing_flag = 0;
    }
}

void read_startup_files() {
    bool hash_wanted = !current_source->command_text && current_source->one_line_mode != 2;
    {
        sigset_t old = block_signal(SIGINT);
        int saved_catch = catch_interrupts, saved_ignored = ignored_interrupts_at_start;
        catch_interrupts = 0;
        ignored_interrupts_at_start = 1;
        try {
            source_named_file("/etc/kelm.kelmrc", false, 0, nullptr);
            if (hash_wanted && !hashing_on) rehash_default();
            if (login_shell) source_named_file("/etc/kelm.login", false, 0, nullptr);
        } catch (...) {
            restore_mask(old);
            catch_interrupts = saved_catch;
            ignored_interrupts_at_start = saved_ignored;
            throw;
        }
        restore_mask(old);
        catch_interrupts = saved_catch;
        ignored_interrupts_at_start = saved_ignored;
    }
    const qchar *home = var_value(STR_home, var_tree);
    if (!source_home_file(home, STR_dot_vornrc)) source_home_file(home, STR_dot_kelmrc);
    if (hash_wanted && !hashing_on) rehash_default();
    hist_load_file(nullptr, false);
    if (login_shell) source_home_file(home, STR_dot_login);
    if (login_shell || load_dirs_flag) read_dirs_file(nullptr);
}

[[noreturn]] void option_error(const char *rest) {
    exit_on_error = 1;
    raise_error(e_unknown_option, rest);
}

// Locale for messages, the catalog, the start time; and descriptors 0 to 2 exist from here on, so
// that no file the shell opens later takes one of their numbers.
void prepare_process() {
    std::setlocale(LC_MESSAGES, "");
    init_catalog();
    init_date_names();
    init_capability_names();
    shell_start_time = wall_seconds();
    times_init();
    for (;;) {
        int fd = ::open("/dev/null", O_RDONLY);
        if (fd < 0) fd = ::open("/", O_RDONLY);
        if (fd < 0) _exit(1);
        if (fd >= 3) {
            ::close(fd);
            break;
        }
    }
}

// The host's start-up, the interpreters, the environment, the first defaults, argument zero and
// the process ids.
void init_process_state(int argc, char **argv) {
    platform_startup();
    interpreter_sh = STR_bin_sh;
    interpreter_vorn = STR_bin_vorn;
    init_environment(environ);
    set_var(STR_history, qstr_from_text("100"), VAR_READWRITE);
    const char *arg0 = (argc > 0 && argv[0]) ? argv[0] : "";
    shell_name = qstr_from_text(arg0);
    if (std::strcmp(arg0, "a.out") == 0) allow_quit = 1;
    real_uid = getuid();
    effective_uid = geteuid();
    real_gid = getgid();
    effective_gid = getegid();
    shell_pid = getpid();
}

// A login shell: argument zero beginning with "-" and nothing else, or the single argument -l.
// Returns the index of the first argument left for the options.
int detect_login_shell(int argc, char **argv) {
    const char *arg0 = (argc > 0 && argv[0]) ? argv[0] : "";
    int first = 1;
    if ((arg0[0] == '-' && argc <= 1) || (argc == 2 && std::strcmp(argv[1], "-l") == 0)) {
        if (argc == 2) {
            std::size_t len = std::strlen(argv[0] ? argv[0] : "");
            // Rewrite argument zero in place when "-l" lies right behind it, so the process shows
            // as a login shell; otherwise leave it.
            if (argv[0] && argv[1] == argv[0] + len + 1) {
                std::memmove(argv[0] + 1, argv[0], len + 1);
                argv[0][0] = '-';
            }
            first = 2;
        }
        login_shell = 1;
        loginsh_flag = 1;
        mail_check_time = wall_seconds();
        set_var_empty(STR_loginsh);
    }
    return first;
}

// The display of 8-bit characters, and the shell's own copies of descriptors 0 to 2 above the
// numbers commands use.
void setup_shell_descriptors() {
    ascii_only_display = !(std::getenv("LANG") || std::getenv("LC_CTYPE"));
    norebind_flag = std::getenv("NOREBIND") != nullptr;
    // The periodic hook counts from now (arrow keys and the watch list belong to the editor).
    note_periodic_time();
    clear_watch_list();
    dup2(0, FD_SHELL_INPUT);
    dup2(1, FD_SHELL_OUTPUT);
    dup2(2, FD_SHELL_DIAG);
    shell_input = FD_SHELL_INPUT;
    shell_output = FD_SHELL_OUTPUT;
    shell_diag = FD_SHELL_DIAG;
    old_stdin = dup2(shell_input, FD_OLD_STDIN);
    for (int fd = FD_SHELL_INPUT; fd <= FD_OLD_STDIN; ++fd) set_cloexec(fd);
    output_is_tty = isatty(shell_output);
    diag_is_tty = isatty(shell_diag);
    close_extra_fds();
}

// tty, and autologout for a login or root shell on a real terminal.
void set_tty_variables() {
    const char *name = ttyname(shell_input);
    if (!name) name = "";
    if (std::strncmp(name, "/dev/", 5) == 0) name += 5;
    char *tty_name = text_dup(name);
    set_text_var(STR_tty, tty_name, false);
    const char *last = std::strrchr(tty_name, '/');
    last = last ? last + 1 : tty_name;
    // Pseudo-terminals: the old ttyp0..ttyu9 names and the pts/N of the Unix98 ones.
    bool pseudo = (std::strncmp(last, "tty", 3) == 0 && last[3] >= 'p' && last[3] <= 'u') ||
                  std::strncmp(tty_name, "pts/", 4) == 0;
    if ((login_shell || real_uid == 0) && tty_name[0] && !pseudo && !std::getenv("DISPLAY"))
        set_var(STR_autologout, qstr_dup(STR_60), VAR_READWRITE);
    std::free(tty_name);
}

// The alarm, status, host type, version, echo_style and the shell level; home.
void set_shell_variables() {
    install_handler(SIGALRM, on_sigalrm_signal);
    set_var(STR_status, qstr_dup(STR_zero), VAR_READWRITE);
    set_host_type_variables();
    set_version_variables();
    set_var(STR_echo_style, qstr_dup(STR_both), VAR_READWRITE);
    set_shell_level(1);
    if (const char *home = std::getenv("HOME"))
        set_text_var(STR_home, home, true);
    else
        fast_start = 1;
    dirstack_setup(var_lookup(STR_home, var_tree) ? var_value(STR_home, var_tree) : nullptr);
}

// uid, gid, user and group, with LOGNAME, USER and GROUP put into the environment when missing,
// and HOST.
void set_identity_variables() {
    {
        // Unsigned and whole: ids above 2147483647 exist and must not show as negative numbers.
        char text[24];
        format_to_buffer(text, sizeof text, "%lu", static_cast<unsigned long>(real_uid));
        set_text_var(STR_uid, text, false);
        format_to_buffer(text, sizeof text, "%lu", static_cast<unsigned long>(real_gid));
        set_text_var(STR_gid, text, false);
    }
    {
        const char *user = std::getenv("USER");
        if (!user) user = std::getenv("LOGNAME");
        char *name = nullptr;
        if (user) {
            name = text_dup(user);
        } else if (struct passwd *pw = getpwuid(real_uid)) {
            name = text_dup(pw->pw_name);
        } else {
            name = text_dup("unknown");
        }
        set_text_var(STR_user, name, true);
        qchar *wide = qstr_from_text(name);
        if (!std::getenv("LOGNAME")) put_env_var(STR_LOGNAME, wide);
        if (!std::getenv("USER")) put_env_var(STR_USER, wide);
        std::free(wide);
        std::free(name);
    }
    {
        const char *group = std::getenv("GROUP");
        char *name;
        if (group) {
            name = text_dup(group);
        } else if (struct group *gr = getgrgid(real_gid)) {
            name = text_dup(gr->gr_name);
        } else {
            name = text_dup("unknown");
        }
        set_text_var(STR_group, name, true);
        if (!group) {
            qchar *wide = qstr_from_text(name);
            put_env_var(STR_GROUP, wide);
            std::free(wide);
        }
        std::free(name);
    }
    {
        char host[64];
        const char *value = "unknown";
        if (gethostname(host, sizeof host) == 0) {
            host[63] = 0;
            value = host;
        }
        qchar *wide = qstr_from_text(value);
        put_env_var(STR_HOST, wide);
        std::free(wide);
    }
}

// term and the editing flag, path and shell.
void set_terminal_and_path_variables() {
    {
        const char *term = std::getenv("TERM");
        const char *emacs = std::getenv("EMACS");
        if (term) set_text_var(STR_term, term, true);
        editing_flag = !((term && (std::strcmp(term, "emacs") == 0 || std::strcmp(term, "wm") == 0)) ||
                         (!term && emacs && std::strcmp(emacs, "t") == 0));
        if (editing_flag) set_var_empty(STR_edit);
        set_var_empty(STR_addsuffix);
    }
    if (const char *path = std::getenv("PATH")) {
        qchar *wide = qstr_from_text(path);
        split_path_env(wide);
        std::free(wide);
    } else {
        set_var_vec(STR_path, standard_search_path(), var_tree, VAR_READWRITE);
    }
    const char *shell = std::getenv("SHELL");
    std::size_t len = shell ? std::strlen(shell) : 0;
    if (shell && len > 4 && len >= 5 && std::strcmp(shell + len - 5, "/vorn") == 0)
        set_text_var(STR_shell, shell, true);
    else
        set_var(STR_shell, qstr_dup(STR_bin_vorn), VAR_READWRITE);
}

// The here-document name and the interrupt and terminate actions the shell was started with.
void note_process_name_and_actions() {
    char text[32];
    format_to_buffer(text, sizeof text, "%d", static_cast<int>(shell_pid));
    pid_text = qstr_from_text(text);
    heredoc_name = qstr_join(STR_tmp_sh, pid_text);
    ignored_interrupts_at_start = !action_is_default(SIGINT);
    ignored_terminate_at_start = !action_is_default(SIGTERM);
}

// The option letters from argv[first] on; returns the index of the first argument after them.
int parse_options(int argc, char **argv, int first) {
    int i = first;
    while (i < argc && argv[i][0] == '-' && !batch_flag) {
        if (argv[i][1] == 0) {
            dash_argument = 1;
            prompting = 0;
            no_input_file = 1;
            ++i;
            break;
        }
        const char *letters = argv[i++] + 1;
        for (const char *a = letters; *a; ++a) {
            switch (*a) {
            case 'b': batch_flag = 1; break;
            case 'c': {
                if (i >= argc) shell_exit(0);
                const char *text = argv[i++];
                std::size_t len = std::strlen(text), slashes = 0;
                while (slashes < len && text[len - 1 - slashes] == '\\') ++slashes;
                if (slashes % 2) {
                    exit_on_error = 1;
                    raise_error(e_argument_c_backslash);
                }
                current_source->command_text = qstr_from_text(text);
                current_source->command_text_pos = current_source->command_text;
                set_text_var(STR_command, text, true);
                prompting = 0;
                no_input_file = 1;
                break;
            }
            case 'd': load_dirs_flag = 1; break;
            case 'e': exit_on_error = 1; break;
            case 'f': fast_start = 1; break;
            case 'i': forced_interactive = 1; no_input_file = 1; break;
            case 'm': skip_file_check = 1; break;
            case 'n': no_execute = 1; break;
            case 'q': allow_quit = 1; break;
            case 's': no_input_file = 1; break;
            case 't': current_source->one_line_mode = 2; prompting = 0; no_input_file = 1; break;
            case 'v': late_verbose = 1; break;
            case 'x': late_echo = 1; break;
            case 'V': set_var_empty(STR_verbose); break;
            case 'X': set_var_empty(STR_echo); break;
            case 'F': case ' ': case '\t': break;
            default: option_error(a);
            }
        }
    }
    if (allow_quit) signal(SIGQUIT, SIG_DFL);
    return i;
}

// A script named by the argument at i becomes the shell input; returns the index after it.
int open_script(int argc, char **argv, int i) {
    if (!no_input_file && i < argc) {
        const char *script = argv[i];
        int fd = open_commands_file(script);
        if (fd < 0) {
            is_child = 1;
            raise_error(e_name_system_text, script, std::strerror(errno));
        }
        std::free(shell_name);
        shell_name = qstr_from_text(script);
        shell_name_is_script = 1;
        if (fd != FD_SHELL_INPUT) {
            if (dup2(fd, FD_SHELL_INPUT) < 0) {
                if (fd > 2) {
                    is_child = 1;
                    raise_error(e_name_system_text, script, std::strerror(errno));
                }
                shell_input = FD_SHELL_INPUT + fd;
            } else {
                ::close(fd);
                shell_input = FD_SHELL_INPUT;
            }
        }
        set_cloexec(shell_input);
        prompting = 0;
        ++i;
    }
    return i;
}

// Whether the shell is interactive and catches interrupts; an interactive set-id shell is refused.
void decide_interactive() {
    interactive = isatty(shell_input);
    if (!interactive) {
        if (var_lookup(STR_edit, var_tree)) remove_var(STR_edit);
        editing_flag = 0;
    }
    if (forced_interactive) interactive = 1;
    if (interactive && !batch_flag && (real_uid != effective_uid || real_gid != effective_gid)) {
        is_child = 1;
        raise_error(e_name_system_text, "vorn", std::strerror(EPERM));
    }
    catch_interrupts = login_shell || forced_interactive || dash_argument || (interactive && output_is_tty);
}

// The reader for the shell input, argv from the arguments left, and the prompts.
void setup_reader_and_argv(char **arguments) {
    input_init_seekable();
    set_var_vec(STR_argv, widen_vec(arguments), var_tree, VAR_READWRITE);
    if (prompting) {
        set_var(STR_prompt, qstr_dup(STR_default_prompt), VAR_READWRITE);
        set_var(STR_prompt2, qstr_dup(STR_default_prompt2), VAR_READWRITE);
        set_var(STR_prompt3, qstr_dup(STR_default_prompt3), VAR_READWRITE);
    }
}

// Process groups, the signals the shell catches or ignores, and job control.
void setup_signals(int argc, char **argv) {
    shell_pgrp = getpgrp();
    tty_pgrp = orig_tty_pgrp = -1;
    if (catch_interrupts) {
        // An empty argument zero has no first character to overwrite.
        if (argc > 0 && argv[0] && argv[0][0]) argv[0][0] = '-';
        if (!allow_quit) signal(SIGQUIT, SIG_IGN);
        install_handler(SIGINT, on_interrupt_signal);
        block_sigint();
        signal(SIGTERM, SIG_IGN);
        for (int sig : {SIGHUP, SIGXCPU, SIGXFSZ}) {
            bool was_ignored = action_is_ignored(sig);
            install_handler(sig, on_sighup);
            if (was_ignored) signal(sig, SIG_IGN);
        }
        if (!allow_quit && !current_source->command_text) setup_job_control();
    }
    if (!catch_interrupts && !ignored_interrupts_at_start) {
        catch_interrupts = 1;
        // The interrupt keeps its default action; the stand-in only lets its hold be lazy.
        install_handler(SIGINT, on_interrupt_default);
    }
    install_handler(SIGCHLD, on_sigchld_signal);
}

// The start-up files, under their own jump target: an error in one skips the rest.
void run_startup_files() {
    if (fast_start) return;
    // An error in a start-up file skips the pending input, which would be the script or the -c
    // text not yet read: put them back where they were, so that they still run.
    off_t script_at = current_source->seekable ? lseek(shell_input, 0, SEEK_CUR) : -1;
    qchar *command_at = current_source->command_text_pos;
    try {
        read_startup_files();
    } catch (const shell_jump &) {
        current_source->command_text_pos = command_at;
        if (script_at >= 0) {
            lseek(shell_input, script_at, SEEK_SET);
            input_store &store = current_source->store;
            store.current = store.start = store.end = script_at;
        }
    }
}

// The late -v and -x flags, the command loop, and the end of the input.
[[noreturn]] void run_until_end_of_input() {
    if (late_verbose) set_var_empty(STR_verbose);
    if (late_echo) set_var_empty(STR_echo);
    // A shell that does not catch interrupts runs its loop as a nested one: an error then travels
    // out of it and ends the shell here.
    try {
        command_loop(catch_interrupts);
    } catch (const shell_jump &) {
    }
    // The end of input.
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

}  // namespace

void shell_main(int argc, char **argv) {
    prepare_process();
    init_process_state(argc, argv);
    int first = detect_login_shell(argc, argv);
    setup_shell_descriptors();
    set_tty_variables();
    set_shell_variables();
    set_identity_variables();
    set_terminal_and_path_variables();
    note_process_name_and_actions();
    int i = parse_options(argc, argv, first);
    i = open_script(argc, argv, i);
    decide_interactive();
    setup_reader_and_argv(argv + i);
    setup_signals(argc, argv);
    // The editor's terminal: modes before the start-up files, capabilities and size after them.
    bool terminal_editing = interactive && !current_source->command_text;
    if (terminal_editing) derive_tty_modes(editing_flag);
    run_startup_files();
    // Without a terminal there is no size to read: COLUMNS and LINES stay as they came.
    if (terminal_editing && init_line_editor() == 0) poll_window_size(true);
    run_until_end_of_input();
}

}  // namespace vorn

#ifndef VORN_NO_MAIN
int main(int argc, char **argv) { vorn::shell_main(argc, argv); }
#endif
