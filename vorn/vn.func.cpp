// Pieces of the interactive layer the core needs from start-up on: the shell level, the cache of
// users' home directories, the repair of a terminal descriptor left non-blocking, and the precmd
// and periodic hook aliases the command loop runs before a prompt. The idle alarm is a stand-in
// that does nothing until auto-logout and the terminal lock exist.
#include "vn.func.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "sh.func.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "sh.print.h"
#include "sh.proc.h"
#include "sh.sem.h"
#include "sh.set.h"
#include "vn.const.h"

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

// Frees a command line and its tree however the run ends.
struct hook_line {
    word_node head;
    cmd_node *tree = nullptr;
    hook_line() { init_word_list(&head); }
    ~hook_line() {
        free_tree(tree);
        free_words(&head);
    }
};

}  // namespace

// Runs a one- or two-word command line of its own, catching errors inside it so that the prompt
// still comes; a deferred error of the line itself goes to the caller.
void run_alias_hook(const qchar *first, const qchar *second) {
    drop_deferred_error();
    hook_line line;
    append_word(&line.head, qstr_dup(first));
    if (second) append_word(&line.head, qstr_dup(second));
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
            if (var_lookup(hook.name, alias_tree) && (kind != HOOK_PERIODIC || periodic_due()))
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

void note_periodic_time() { last_periodic = std::time(nullptr); }

void run_periodic_alias() {
    if (!var_lookup(STR_tperiod, var_tree)) return;
    run_hook(HOOK_PERIODIC);
}
void run_beepcmd_alias() { run_hook(HOOK_BEEPCMD); }

void arm_idle_alarm(bool) {}
void cancel_idle_alarm() {}
void on_sigalrm_action() {}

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
