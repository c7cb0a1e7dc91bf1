// Pieces of the interactive layer the core needs from start-up on: the shell level, the cache of
// users' home directories, the repair of a terminal descriptor left non-blocking, and the precmd
// hook aliases the command loop runs around a prompt, the idle alarm with auto-logout, the terminal
// lock and the wake-up for scheduled commands, and the rmstar and continue rewriting of typed lines.
#include "vn.func.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <dlfcn.h>
#include <security/pam_appl.h>
#include <string>
#include <termios.h>

#include "sh.dir.h"
#include "sh.err.h"
#include "sh.exec.h"
#include "sh.func.h"
#include "sh.glob.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "sh.print.h"
#include "sh.proc.h"
#include "sh.sem.h"
#include "sh.set.h"
#include "vn.const.h"
#include "ed.refresh.h"
#include "ed.term.h"
#include "tw.parse.h"
#include "vn.sched.h"

namespace vorn {

void set_shell_level(int delta) {
    const qchar *value = env_value(STR_SHLVL);
    if (!value) {
        set_var(STR_shlvl, qstr_dup(STR_one), VAR_READWRITE);
        put_env_var(STR_SHLVL, STR_one);
        return;
    }
    long level = login_shell ? 1 : std::strtol(narrow_qstr(value), nullptr, 10) + delta;
    if (level <= 0) {
        if (var_lookup(STR_shlvl, var_tree)) remove_var(STR_shlvl);
        drop_env_var(STR_SHLVL);
        return;
    }
    qchar buffer[24];
    int_to_qstr(level, buffer);
    set_var(STR_shlvl, qstr_dup(buffer), VAR_READWRITE);
    put_env_var(STR_SHLVL, buffer);
}

namespace {

struct home_entry {
    qchar *user;
    qchar *dir;
    std::size_t length;
};
home_entry *home_cache = nullptr;
std::size_t home_used = 0, home_room = 0;

int compare_users(const qchar *a, const qchar *b) {
    int d = static_cast<std::int16_t>(a[0]) - static_cast<std::int16_t>(b[0]);
    return d ? d : qstr_compare(a, b);
}

}  // namespace

const qchar *home_dir_cache(const qchar *user) {
    if (!user) {
        for (std::size_t i = 0; i < home_used; ++i) {
            std::free(home_cache[i].user);
            std::free(home_cache[i].dir);
        }
        home_used = 0;
        return nullptr;
    }
    if (user[0] == '+' || user[0] == '-') return nullptr;
    std::size_t low = 0, high = home_used;
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        int d = compare_users(user, home_cache[middle].user);
        if (d == 0) return home_cache[middle].dir;
        if (d < 0)
            high = middle;
        else
            low = middle + 1;
    }
    struct passwd *pw = getpwnam(narrow_qstr(user));
    if (!pw) return nullptr;
    if (home_used == home_room) {
        home_room += 10;
        home_cache = static_cast<home_entry *>(xrealloc(home_cache, home_room * sizeof(home_entry)));
    }
    // Insert at the bisection's place, which keeps the cache sorted.
    std::memmove(home_cache + low + 1, home_cache + low, (home_used - low) * sizeof(home_entry));
    qchar *dir = qstr_from_text(pw->pw_dir);
    home_cache[low] = {qstr_dup(user), dir, qstr_len(dir)};
    ++home_used;
    return dir;
}

const qchar *abbreviate_home(const qchar **path) {
    if (!path) {
        home_dir_cache(nullptr);
        return nullptr;
    }
    // The directory heads the path as a whole component.
    auto heads = [](const qchar *dir, const qchar *p) -> std::size_t {
        std::size_t n = qstr_len(dir);
        if (n == 0 || qstr_ncompare(dir, p, n) != 0) return 0;
        if (p[n] != 0 && (p[n] & CHAR_MASK) != '/') return 0;
        return n;
    };
    static const qchar nothing[] = {0};
    if (var_node *home = var_lookup(STR_home, var_tree); home && home->value && home->value[0]) {
        if (std::size_t n = heads(home->value[0], *path)) {
            *path += n;
            return nothing;
        }
    }
    for (std::size_t i = 0; i < home_used; ++i) {
        if (std::size_t n = heads(home_cache[i].dir, *path)) {
            *path += n;
            return home_cache[i].user;
        }
    }
    return nullptr;
}

namespace {

enum hook_kind { HOOK_PRECMD, HOOK_CWDCMD, HOOK_BEEPCMD, HOOK_PERIODIC, HOOK_COUNT };
int hook_active[HOOK_COUNT];
std::time_t last_periodic = 0;

struct hook_text {
    const qchar *name;
    int catalog_number;
    const char *faulty;
};

const hook_text &hook_of(hook_kind kind) {
    static const hook_text hooks[HOOK_COUNT] = {
        {STR_precmd, 3, "Faulty alias 'precmd' removed.\n"},
        {STR_cwdcmd, 4, "Faulty alias 'cwdcmd' removed.\n"},
        {STR_beepcmd, 5, "Faulty alias 'beepcmd' removed.\n"},
        {STR_periodic, 6, "Faulty alias 'periodic' removed.\n"},
    };
    return hooks[kind];
}

void run_hook(hook_kind kind);

// Whether tperiod minutes have passed since the last periodic run (then noting this one). Read
// inside the runner: a tperiod that is no number raises there, which marks the alias faulty so that
// the next prompt removes it, rather than failing before every prompt without reading a line.
bool periodic_due() {
    std::int32_t minutes = qstr_to_num(var_value(STR_tperiod, var_tree));
    std::time_t now = std::time(nullptr);
    if (now - last_periodic < static_cast<std::time_t>(minutes) * 60) return false;
    last_periodic = now;
    return true;
}

}  // namespace

// Runs a one- or two-word command line of its own, catching errors inside it so that the prompt
// still comes; a deferred error of the line itself goes to the caller.
void run_alias_hook(const qchar *first, const qchar *second) {
    drop_deferred_error();
    owned_command_line line;
    append_word(&line.head, qstr_dup(first));
    // Quoted, so that the word cannot act as a redirection or a separator.
    if (second) append_word(&line.head, set_marks(qstr_dup(second)));
    append_word(&line.head, qstr_dup(STR_newline));
    qchar *kept_status = qstr_dup(var_value(STR_status, var_tree));
    expand_aliases(&line.head);
    line.tree = parse_commands(line.head.next, &line.head, 0);
    raise_deferred_error();
    stash_building_job();
    bool failed = false;
    try {
        execute_tree(line.tree, tty_pgrp > 0 ? tty_pgrp : -1, nullptr, nullptr);
    } catch (const shell_jump &) {
        failed = true;
    }
    if (failed) {
        had_error = 0;
        if (hook_active[HOOK_PRECMD]) run_precmd_alias();
    }
    unstash_building_job();
    announce_job();
    set_var(STR_status, kept_status, VAR_READWRITE);
}

namespace {

void run_hook(hook_kind kind) {
    sigset_t old = block_signal(SIGINT);
    const hook_text &hook = hook_of(kind);
    try {
        if (hook_active[kind]) {
            // Still active: an error left it set, or the alias triggered its own hook.
            run_alias_hook(STR_unalias, hook.name);
            print_formatted("%s", catalog_text(22, hook.catalog_number, hook.faulty));
        } else {
            hook_active[kind] = 1;
            // Not while a while or foreach loop runs: its turns are no prompts of the user's.
            if (!loop_stack && var_lookup(hook.name, alias_tree) && (kind != HOOK_PERIODIC || periodic_due()))
                run_alias_hook(hook.name, nullptr);
        }
    } catch (...) {
        // An error that leaves the runner (the hook line's own deferred error) keeps the flag set,
        // so that the next run removes the alias as faulty instead of failing before every prompt.
        restore_mask(old);
        throw;
    }
    hook_active[kind] = 0;
    restore_mask(old);
}

}  // namespace

void run_precmd_alias() { run_hook(HOOK_PRECMD); }
void run_cwdcmd_alias() { run_hook(HOOK_CWDCMD); }
void run_beepcmd_alias() { run_hook(HOOK_BEEPCMD); }

void note_periodic_time() { last_periodic = std::time(nullptr); }

void run_periodic_alias() {
    if (!var_lookup(STR_tperiod, var_tree)) return;
    run_hook(HOOK_PERIODIC);
}
// ---- the idle alarm: auto-logout, the terminal lock and the wake-up for scheduled commands ----

namespace {

constexpr int SECONDS_PER_MINUTE = 60;
constexpr int LOCK_ATTEMPTS = 5;
static_assert(PASSWORD_ROOM == PAM_MAX_RESP_SIZE, "the lock takes what PAM takes");

using alarm_fn = void (*)();
alarm_fn alarm_action = nullptr;
bool idle_alarm_set = false;  // an alarm is due

void run_due_sched_wakeup() { run_due_sched_events(); }

// Minutes of the autologout word at index, 0 when absent or not a positive number.
long autologout_minutes(int index) {
    var_node *n = var_lookup(STR_autologout, var_tree);
    if (!n || !n->value) return 0;
    for (int i = 0; i < index; ++i)
        if (!n->value[i]) return 0;
    if (!n->value[index] || !all_digits(n->value[index])) return 0;
    return std::strtol(narrow_qstr(n->value[index]), nullptr, 10);
}

}  // namespace

password_buffer::~password_buffer() { explicit_bzero(text, sizeof text); }

void read_password(const char *prompt, password_buffer &answer) {
    struct sigaction ignore{}, old_int{};
    ignore.sa_handler = SIG_IGN;
    apply_sigint_hold();
    sigaction(SIGINT, &ignore, &old_int);
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    bool opened = fd >= 0;
    if (!opened) fd = shell_input;
    struct termios old_modes{};
    bool have_modes = tcgetattr(fd, &old_modes) == 0;
    if (have_modes) {
        struct termios quiet = old_modes;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSADRAIN, &quiet);
    }
    print_formatted("%s", prompt);
    flush_output();
    for (;;) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            if (pending_sigalrm) {
                // The alarm may log out: the terminal gets its echo back first.
                if (have_modes) tcsetattr(fd, TCSADRAIN, &old_modes);
                check_signals();
                if (have_modes) {
                    struct termios quiet = old_modes;
                    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                    tcsetattr(fd, TCSADRAIN, &quiet);
                }
            }
            continue;
        }
        if (n <= 0 || c == '\n') break;
        if (answer.length < PASSWORD_ROOM)
            answer.text[answer.length++] = c;
        else
            answer.too_long = true;
    }
    if (have_modes) tcsetattr(fd, TCSADRAIN, &old_modes);
    if (opened) close(fd);
    sigaction(SIGINT, &old_int, nullptr);
}

namespace {

// The PAM conversation: every hidden prompt is answered with the typed password.
int answer_with_password(int count, const struct pam_message **messages, struct pam_response **responses,
                         void *data) {
    const char *password = static_cast<const char *>(data);
    auto *replies = static_cast<pam_response *>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF || messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            replies[i].resp = strdup(password);
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// The authentication library is loaded the first time the lock asks for a password: most shells
// never lock, and mapping it and the libraries it needs at every start-up cost a good part of it.
struct pam_calls {
    decltype(&pam_start) start = nullptr;
    decltype(&pam_authenticate) authenticate = nullptr;
    decltype(&pam_end) end = nullptr;
};

constexpr const char *PAM_LIBRARY = "libpam.so.0";

// The library's entry points, or null when it cannot be loaded.
const pam_calls *pam_library() {
    static pam_calls calls;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (void *library = dlopen(PAM_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
            calls.start = reinterpret_cast<decltype(&pam_start)>(dlsym(library, "pam_start"));
            calls.authenticate = reinterpret_cast<decltype(&pam_authenticate)>(dlsym(library, "pam_authenticate"));
            calls.end = reinterpret_cast<decltype(&pam_end)>(dlsym(library, "pam_end"));
        }
    }
    return calls.start && calls.authenticate && calls.end ? &calls : nullptr;
}

// 1: the password is the user's; 0: it is not; -1: no authentication is possible here.
int check_password(const char *user, const char *password) {
    const pam_calls *pam = pam_library();
    if (!pam) return -1;
    struct pam_conv conversation = {answer_with_password, const_cast<char *>(password)};
    pam_handle_t *handle = nullptr;
    if (pam->start("vorn", user, &conversation, &handle) != PAM_SUCCESS) return -1;
    int result = pam->authenticate(handle, PAM_SILENT);
    pam->end(handle, result);
    if (result == PAM_SUCCESS) return 1;
    if (result == PAM_AUTH_ERR || result == PAM_MAXTRIES) return 0;
    return -1;
}

}  // namespace

editor_pause::editor_pause() : was_reading(editor_active != 0) {
    signal_arrived = 0;
    if (was_reading) {
        leave_edit_mode();
        editor_active = 0;
    }
}

editor_pause::~editor_pause() {
    // An error that ends the pause leaves the editor as it was, for the unwinding to find.
    if (was_reading && !resumed) editor_active = 1;
}

void editor_pause::resume() {
    resumed = true;
    // An interrupt still held back by the blocked mask has arrived as well.
    sigset_t held;
    sigemptyset(&held);
    sigpending(&held);
    bool arrived = signal_arrived || pending_sigint || sigismember(&held, SIGINT);
    signal_arrived = 0;
    if (!was_reading) return;
    editor_active = 1;
    if (arrived) return;
    enter_edit_mode();
    erase_edit_rows();
    mark_display_empty();
    refresh_display();
}

void idle_logout() {
    print_formatted("auto-logout\n");
    flush_output();
    if (editor_active) leave_edit_mode();
    editor_active = 0;
    if (shell_input >= 0) close(shell_input);
    set_var(STR_logout, qstr_dup(STR_automatic), VAR_READWRITE);
    is_child = 1;
    logout_and_exit();
}

void lock_terminal() {
    struct passwd *pw = getpwuid(effective_uid);
    if (!pw) idle_logout();
    char *user = text_dup(pw->pw_name);
    editor_pause pause;
    arm_idle_alarm(false);
    sigset_t alarm_set;
    sigemptyset(&alarm_set);
    sigaddset(&alarm_set, SIGALRM);
    change_signal_mask(SIG_UNBLOCK, &alarm_set, nullptr);
    print_formatted("\n");
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        int verdict;
        {
            password_buffer answer;
            read_password("Password:", answer);
            verdict = answer.too_long ? 0 : check_password(user, answer.text);
        }
        if (verdict < 0) break;
        if (verdict > 0) {
            std::free(user);
            pause.resume();
            return;
        }
        print_formatted(catalog_text(22, 2, "\nIncorrect passwd for %s\n"), user);
    }
    std::free(user);
    idle_logout();
}

void arm_idle_alarm(bool lock_allowed) {
    long seconds = 0;
    alarm_action = nullptr;
    long logout_minutes = autologout_minutes(0), lock_minutes = autologout_minutes(1);
    if (logout_minutes > 0) {
        seconds = logout_minutes * SECONDS_PER_MINUTE;
        alarm_action = idle_logout;
    }
    if (lock_minutes > 0) {
        if (lock_allowed) {
            if (!alarm_action || lock_minutes * SECONDS_PER_MINUTE < seconds) {
                seconds = lock_minutes * SECONDS_PER_MINUTE;
                alarm_action = lock_terminal;
            }
        } else if (alarm_action) {
            seconds -= lock_minutes * SECONDS_PER_MINUTE;
            if (seconds < 1) seconds = 1;
        }
    }
    std::time_t due = next_sched_time();
    if (due != -1) {
        long distance = std::max<long>(0, static_cast<long>(due - std::time(nullptr)));
        if (!alarm_action || distance + 1 < seconds) {
            seconds = distance + 1;
            alarm_action = run_due_sched_wakeup;
        }
    }
    unsigned due_in = static_cast<unsigned>(alarm_action ? seconds : 0);
    if (due_in == 0 && !idle_alarm_set) return;
    alarm(due_in);
    idle_alarm_set = due_in != 0;
}

void cancel_idle_alarm() {
    // Only an alarm that was set needs a system call to cancel it.
    if (!idle_alarm_set) return;
    alarm(0);
    idle_alarm_set = false;
}

void on_sigalrm_action() {
    if (alarm_action) alarm_action();
    arm_idle_alarm(true);
}

// ---- rmstar and the continue lists ----

namespace {

bool is_semicolon(const word_node *w) { return qstr_equal_text(w->word, ";"); }

bool is_separator(const word_node *w) { return is_semicolon(w) || qstr_equal_text(w->word, "\n"); }

// The end of the command that starts at w: its ";" word, the line's newline word or the head.
word_node *command_end(word_node *w, word_node *head) {
    while (w != head && !is_separator(w)) w = w->next;
    return w;
}

void unlink_word(word_node *w) {
    w->prev->next = w->next;
    w->next->prev = w->prev;
    std::free(w->word);
    std::free(w);
}

// Whether an rm command (from its first word up to end) would remove every file unasked.
bool rm_takes_all(word_node *first, word_node *end) {
    word_node *w = first->next;
    for (; w != end && (w->word[0] & CHAR_MASK) == '-'; w = w->next)
        for (const qchar *c = w->word + 1; *c; ++c)
            if ((*c & CHAR_MASK) == 'i' || (*c & CHAR_MASK) == 'f') return false;
    for (w = first->next; w != end; w = w->next)
        if ((w->word[0] & CHAR_MASK) == '*' && w->word[1] == 0) return true;
    return false;
}

// Asks the rmstar question; true keeps the command. The answer's line is used up, and the end of
// the input ends it too, so that the question never waits for ever.
bool rmstar_answer_yes() {
    print_formatted("%s", catalog_text(22, 8, "Do you really want to delete all files? [n/y] "));
    flush_output();
    // At the line editor's terminal the answer is read from the terminal itself: the editor
    // would take it for a new line of input. Elsewhere the reader may hold it buffered already.
    bool from_terminal = editing_flag && interactive;
    auto next = [from_terminal]() -> int {
        if (!from_terminal) return input_block_char();
        unsigned char byte;
        for (;;) {
            ssize_t n = ::read(shell_input, &byte, 1);
            if (n == 1) return byte;
            if (n < 0 && errno == EINTR) continue;
            return -1;
        }
    };
    int answer = next();
    for (int c = answer; c >= 0 && c != '\n';) c = next();
    const char *yes = catalog_text(22, 14, "Yy");
    return answer > 0 && std::strchr(yes, answer & CHAR_MASK) != nullptr;
}

// Whether a job with a job number runs a command text beginning with the name.
bool job_runs(const qchar *name) {
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->job && p->command && qstr_heads(name, p->command)) return true;
    return false;
}

bool in_word_list(const qchar *name, const qchar *list) {
    if (!list) return false;
    std::size_t length = qstr_len(name);
    for (const qchar *p = list; *p;) {
        while (*p == ' ' || *p == '\t') ++p;
        const qchar *start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (static_cast<std::size_t>(p - start) == length && !qstr_ncompare(start, name, length)) return true;
    }
    return false;
}

const qchar *first_word_of(const qchar *name) {
    var_node *n = var_lookup(name, var_tree);
    return n && n->value && n->value[0] ? n->value[0] : nullptr;
}

word_node *insert_before(word_node *at, qchar *word) {
    auto *w = static_cast<word_node *>(xcalloc(1, sizeof(word_node)));
    w->word = word;
    w->prev = at->prev;
    w->next = at;
    at->prev->next = w;
    at->prev = w;
    return w;
}

qchar *text_word(const char *text) { return qstr_from_text(text); }

// Rewrites one command (first .. end) of the continue_args kind: the directory and the new
// arguments go to ~/.NAME_pause, and the stopped job is resumed.
void rewrite_continue_args(word_node *first, word_node *end) {
    qchar *name = qstr_dup(first->word);
    std::free(first->word);
    first->word = text_word("echo");
    insert_before(first->next, text_word("`pwd`"));
    insert_before(end, text_word(">"));
    insert_before(end, text_word("!"));
    std::string pause = "~/." + std::string(narrow_qstr(name)) + "_pause";
    insert_before(end, text_word(pause.c_str()));
    insert_before(end, text_word(";"));
    qchar *resume = qstr_join(widen_str("%"), name);
    insert_before(end, resume);
    std::free(name);
}

}  // namespace

void confirm_rmstar(word_node *head) {
    if (!var_lookup(STR_rmstar, var_tree)) return;
    word_node *w = head->next;
    while (w != head) {
        while (w != head && is_separator(w)) w = w->next;
        if (w == head) break;
        word_node *end = command_end(w, head);
        if (qstr_equal_text(w->word, "rm") && rm_takes_all(w, end) && !rmstar_answer_yes()) {
            // The command goes, together with the ";" that ends it.
            word_node *after = end != head && is_semicolon(end) ? end->next : end;
            while (w != after) {
                word_node *next = w->next;
                unlink_word(w);
                w = next;
            }
            continue;
        }
        w = end;
    }
}

void apply_continue_lists(word_node *head) {
    const qchar *plain = first_word_of(STR_continue), *with_args = first_word_of(STR_continue_args);
    if ((!plain || !*plain) && (!with_args || !*with_args)) return;
    word_node *w = head->next;
    while (w != head) {
        while (w != head && is_separator(w)) w = w->next;
        if (w == head) break;
        word_node *end = command_end(w, head);
        const qchar *name = w->word;
        // A name with a "/" would write the pause file outside the home directory.
        bool args_form = in_word_list(name, with_args) && !qstr_chr(name, '/');
        if ((args_form || in_word_list(name, plain)) && job_runs(name)) {
            if (args_form) {
                rewrite_continue_args(w, end);
            } else {
                qchar *resume = qstr_join(widen_str("%"), name);
                std::free(w->word);
                w->word = resume;
                while (w->next != end) unlink_word(w->next);
            }
        }
        w = end;
    }
}

int repair_tty_fd(int fd, int error) {
    if (error == EINTR) return 0;
    if (error == EAGAIN || error == EWOULDBLOCK || error == -1) {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return -1;
        int off = 0;
        if (ioctl(fd, FIONBIO, &off) < 0) return -1;
        return 0;
    }
    return -1;
}

qchar *int_to_qstr(long value, qchar *buffer) {
    char text[24];
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    int n = 0;
    do {
        text[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    qchar *d = buffer;
    if (value < 0) *d++ = '-';
    while (n > 0) *d++ = static_cast<qchar>(text[--n]);
    *d = 0;
    return buffer;
}


// ---- which and ls-F ----

int explain_command(const qchar *word, qchar *buffer) {
    if (var_node *alias = var_lookup(word, alias_tree)) {
        if (buffer) {
            vec_to_line(alias->value, buffer);
        } else {
            print_formatted(catalog_text(22, 1, "%S: \t aliased to "), word);
            print_vec(alias->value);
            print_formatted("\n");
        }
        return 1;
    }
    owned_command_line line;
    append_word(&line.head, qstr_dup(word));
    append_word(&line.head, qstr_dup(STR_newline));
    return describe_command(&line.head, buffer);
}

void bi_which(qchar **words, cmd_node *) {
    for (qchar **w = words + 1; *w; ++w) explain_command(*w, nullptr);
}

namespace {

// "-CF" changed by the first word of listflags: "x" lists across, the last "a" or "A" is added.
std::string ls_option_word(const qchar *flags) {
    std::string option = "-CF";
    char dots = 0;
    for (const qchar *p = flags; p && *p; ++p) {
        char c = static_cast<char>(*p & CHAR_MASK);
        if (c == 'x') option[1] = 'x';
        if (c == 'a' || c == 'A') dots = c;
    }
    if (dots) option += dots;
    return option;
}

// Runs the external ls with the options of listflags and the words, all quoted.
void run_external_ls(qchar **words) {
    bool blocked = catch_interrupts != 0;
    sigset_t old{};
    if (blocked) {
        old = block_signal(SIGINT);
        sigdelset(&old, SIGINT);
    }
    mask_restorer guard{old, blocked};
    drop_deferred_error();
    var_node *flags = var_lookup(STR_listflags, var_tree);
    qchar **flag_words = flags ? flags->value : nullptr;
    const qchar *program = flag_words && flag_words[0] && flag_words[1] && flag_words[1][0] ? flag_words[1] : nullptr;
    owned_command_line line;
    append_word(&line.head, program ? qstr_dup(program) : qstr_from_text("ls"));
    append_word(&line.head, qstr_from_text(ls_option_word(flag_words ? flag_words[0] : nullptr).c_str()));
    for (qchar **w = words; *w; ++w) append_word(&line.head, set_marks(qstr_dup(*w)));
    append_word(&line.head, qstr_dup(STR_newline));
    line.tree = parse_commands(line.head.next, &line.head, 0);
    raise_deferred_error();
    execute_tree(line.tree, tty_pgrp > 0 ? tty_pgrp : -1, nullptr, nullptr);
}

// The words not yet shown (files that are no directories), printed in columns when due.
struct pending_names {
    std::vector<std::basic_string<qchar>> names;
    bool output_started = false;
    void flush() {
        if (names.empty()) return;
        if (output_started) print_formatted("\n");
        sort_names(names);
        list_in_columns(STR_empty, names, true);
        names.clear();
        output_started = true;
    }
};

void list_named_files(qchar **words) {
    pending_names pending;
    std::size_t count = vec_len(words);
    for (std::size_t i = 0; i < count; ++i) {
        qchar *normal = normalize_dir(words[i], symlinks_mode == SYMLINKS_IGNORE);
        std::basic_string<qchar> name(normal);
        std::free(normal);
        if (name.size() > 1 && name.back() == '/') name.pop_back();
        struct stat st;
        if (stat(narrow_qstr(name.c_str()), &st) != 0) {
            int error = errno;
            pending.flush();
            print_formatted("%S: %s.\n", name.c_str(), std::strerror(error));
            pending.output_started = true;
        } else if (S_ISDIR(st.st_mode)) {
            pending.flush();
            if (i > 0 && count > 1) print_formatted("\n");
            print_formatted("%S:\n", name.c_str());
            // With its "/", as the completion listing names a directory, so that nostat agrees.
            std::basic_string<qchar> directory = name;
            if (directory.back() != '/') directory.push_back('/');
            list_directory(directory.c_str());
            pending.output_started = true;
        } else {
            pending.names.push_back(name);
        }
    }
    pending.flush();
}

}  // namespace

void bi_ls_F(qchar **words, cmd_node *) {
    if (!words[1]) {
        list_directory(STR_empty);
        return;
    }
    qchar **names;
    if (scan_glob_chars(words + 1)) {
        names = glob_words(words + 1);
        if (!names) raise_error(e_no_match | RAISE_WITH_NAME);
    } else {
        names = vec_dup(words + 1);
    }
    vec_holder owner{names};
    for (qchar **w = names; *w; ++w) strip_marks(*w);
    for (qchar **w = names; *w; ++w)
        if ((*w)[0] == '-') {
            run_external_ls(names);
            return;
        }
    list_named_files(names);
}

// ---- the editor job that can be brought back ----

namespace {

// The name an editor variable gives: its value's last path component, up to its first blank.
std::string editor_name(const char *variable, const char *fallback) {
    const char *value = std::getenv(variable);
    if (!value) value = fallback;
    const char *last = std::strrchr(value, '/');
    std::string name = last ? last + 1 : value;
    return name.substr(0, name.find(' '));
}

// The first word of a job's command text without its directory part begins with name.
bool command_runs(const qchar *command, const std::string &name) {
    if (!command || name.empty()) return false;
    const qchar *word = command, *end = command;
    while (*end && (*end & CHAR_MASK) != ' ' && (*end & CHAR_MASK) != '\t') {
        if ((*end & CHAR_MASK) == '/') word = end + 1;
        ++end;
    }
    if (static_cast<std::size_t>(end - word) < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((word[i] & 0xff) != static_cast<unsigned char>(name[i])) return false;
    return true;
}

}  // namespace

proc_rec *find_stopped_editor() {
    const std::string names[] = {editor_name("EDITOR", "ed"), editor_name("VISUAL", "vi")};
    for (proc_rec *p = proc_list; p; p = p->next) {
        if (p->pid != p->leader || p->job <= 0) continue;
        for (const std::string &name : names)
            if (command_runs(p->command, name)) return p;
    }
    return nullptr;
}

void resume_editor_job(proc_rec *job) {
    sigset_t old = block_signal(SIGINT);
    int was_active = editor_active;
    editor_active = 0;
    int kept_error = had_error;
    try {
        announce_job();
        cancel_idle_alarm();
        if (!start_job(job, true)) {
            job->pid = 0;
            raise_error(e_no_such_job);
        }
        wait_job(job);
    } catch (const shell_jump &) {
        // The editor's own target: a failure ends here, and the line being edited stays.
    }
    arm_idle_alarm(true);
    had_error = kept_error;
    editor_active = was_active;
    restore_mask(old);
}

qchar *render_word_range(qchar *buffer, int size, const word_node *head, int first, int last) {
    qchar *out = buffer;
    qchar *stop = buffer + size;
    int index = 0;
    bool any = false;
    for (const word_node *w = head->next; w != head && index <= last; w = w->next, ++index) {
        if (index < first) continue;
        qchar previous = 0;
        for (const qchar *p = w->word; p && *p && out < stop; ++p) {
            qchar c = *p;
            qchar plain = c & CHAR_MASK;
            bool escape = (c & CHAR_QUOTED) &&
                          ((history_char && plain == history_char) ||
                           ((plain == '\'' || plain == '"' || plain == '\\') && previous != '\\'));
            if (escape && out + 1 < stop) *out++ = '\\';
            if (out < stop) *out++ = plain;
            previous = plain;
        }
        if (out < stop) *out++ = ' ';
        any = true;
    }
    if (any && out > buffer && out[-1] == ' ') --out;
    return out;
}

qchar *words_to_text(qchar *buffer, const word_node *head) {
    qchar *end = render_word_range(buffer, WORDS_TEXT_SIZE - 1, head, 0, 1 << 30);
    *end = 0;
    return buffer;
}

}  // namespace vorn
