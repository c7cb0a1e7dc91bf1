// Command search. An external command is looked for in the directories of `path` in order; an
// 8192-bit hash of the names in the absolute directories lets the search skip directories that
// cannot hold the name. A file the system will not execute as a program is handed to an
// interpreter (the `shell` alias, the `shell` variable or /bin/sh). Also here: exec, rehash,
// unhash and hashstat.
#include "exec.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "char.h"
#include "dol.h"
#include "err.h"
#include "glob.h"
#include "kelm.h"
#include "init.h"
#include "lex.h"
#include "parse.h"
#include "print.h"
#include "proc.h"
#include "set.h"
#include "const.h"

extern char **environ;

namespace kelm {

int hashing_on = 0;

namespace {

qchar *exec_name = nullptr;
const char *exec_error = nullptr;

constexpr std::size_t PATH_BYTES = 1024;
constexpr std::uint32_t HASH_BITS = 8192;
constexpr std::uint32_t HASH_MASK = HASH_BITS - 1;
constexpr std::uint32_t HASH_MULTIPLIER = 243;
constexpr int PERCENT = 100;

// The command hash and its counters live in one shared anonymous page, so that the hits and misses
// a child counts before it executes stay visible to the shell.
struct command_hash_page {
    unsigned char bits[HASH_BITS / 8];
    int hits;
    int misses;
};

command_hash_page *hash_page() {
    static command_hash_page *page = [] {
        void *p = mmap(nullptr, sizeof(command_hash_page), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            is_child = 1;
            raise_error(e_out_of_memory);
        }
        return static_cast<command_hash_page *>(p);
    }();
    return page;
}

std::uint32_t hash_slot(std::uint32_t hash, int dir_index) {
    return (hash * HASH_MULTIPLIER + static_cast<std::uint32_t>(dir_index)) & HASH_MASK;
}

bool hash_bit(std::uint32_t hash, int dir_index) {
    std::uint32_t b = hash_slot(hash, dir_index);
    return hash_page()->bits[b / 8] & (1u << (b % 8));
}

void set_hash_bit(std::uint32_t hash, int dir_index) {
    std::uint32_t b = hash_slot(hash, dir_index);
    hash_page()->bits[b / 8] |= static_cast<unsigned char>(1u << (b % 8));
}

bool has_slash(const qchar *s) {
    for (; *s; ++s)
        if ((*s & CHAR_MASK) == '/')
            return true;
    return false;
}

qchar **path_words() {
    var_node *v = var_lookup(STR_path, var_tree);
    return v ? v->value : nullptr;
}

bool is_dot(const qchar *dir) { return dir[0] == '.' && dir[1] == 0; }

// Whether a directory of path may be skipped for this name by the hash.
bool hash_skips(const qchar *dir, int index, const qchar *name) {
    return hashing_on && !has_slash(name) && dir[0] == '/' && !hash_bit(command_hash(name), index);
}

// The 8-bit path of dir "/" name (or name alone for "" and "."); false when too long.
bool join_path(const qchar *dir, const qchar *name, std::vector<char> &out) {
    out.clear();
    if (dir[0] && !is_dot(dir)) {
        for (const qchar *c = dir; *c; ++c)
            out.push_back(static_cast<char>(*c & 0xff));
        out.push_back('/');
    }
    for (const qchar *c = name; *c; ++c)
        out.push_back(static_cast<char>(*c & 0xff));
    out.push_back(0);
    return out.size() <= PATH_BYTES;
}

void free_text_vector(std::vector<char *> &v) {
    for (char *p : v)
        free(p);
    v.clear();
}

// The words that run a script the system refuses: the alias `shell`, else for a file beginning
// with "#" the variable `shell` (or the shell itself), else the system's sh.
void interpreter_words(bool hash_first, std::vector<char *> &argv) {
    var_node *alias = var_lookup(STR_shell, alias_tree);
    if (alias && alias->value && alias->value[0]) {
        for (qchar **w = alias->value; *w; ++w)
            argv.push_back(text_dup(narrow_qstr(*w)));
        return;
    }
    const qchar *shell = interpreter_sh;
    if (hash_first) {
        var_node *v = var_lookup(STR_shell, var_tree);
        shell = v && v->value && v->value[0] ? v->value[0] : interpreter_kelm;
    }
    argv.push_back(text_dup(narrow_qstr(shell)));
}

// One attempt to run the program at path; returns when the next directory should be tried.
void exec_one_path(const char *path, qchar **words) {
    std::vector<char *> argv;
    for (qchar **w = words; *w; ++w)
        argv.push_back(text_dup(narrow_qstr(*w)));
    argv.push_back(nullptr);
    execve(path, argv.data(), environ);
    int error = errno;
    free_text_vector(argv);
    if (error == ENOEXEC) {
        // A file that cannot be read counts as beginning with "#".
        unsigned char first = '#';
        int fd = open(path, O_RDONLY);
        if (fd >= 0) {
            ssize_t n;
            do
                n = read(fd, &first, 1);
            while (n < 0 && errno == EINTR);
            if (n <= 0) first = '#';
            close(fd);
        }
        if (!std::isprint(first) && first != '\t' && first != '\n')
            raise_error(e_wrong_architecture, path, std::strerror(error));
        interpreter_words(first == '#', argv);
        argv.push_back(text_dup(path));
        for (qchar **w = words + 1; *w; ++w)
            argv.push_back(text_dup(narrow_qstr(*w)));
        argv.push_back(nullptr);
        execve(argv[0], argv.data(), environ);
        int again = errno;
        char name[PATH_BYTES + 1];
        std::snprintf(name, sizeof name, "%s", path);
        free_text_vector(argv);
        raise_error(e_name_system_text, name, std::strerror(again));
    }
    if (error == ENOMEM)
        raise_error(e_name_system_text, path, std::strerror(error));
    if (error == ENOENT)
        return;
    if (!exec_error) {
        exec_error = std::strerror(error);
        free(exec_name);
        exec_name = qstr_from_text(path);
    }
}

[[noreturn]] void not_found() {
    set_command_name(exec_name ? narrow_qstr(exec_name) : "");
    if (exec_error)
        raise_error(e_text | RAISE_WITH_NAME, exec_error);
    raise_error(e_command_not_found | RAISE_WITH_NAME);
}

}  // namespace

void init_command_hash() { hash_page(); }

std::uint32_t command_hash(const qchar *name) {
    std::uint32_t h = 0;
    for (; name && *name; ++name)
        h = (h * HASH_MULTIPLIER + *name) & HASH_MASK;
    return h;
}

void exec_command(cmd_node *node) {
    qchar **words = node->words;
    qchar *command = strip_marks(glob_word(words[0], 1));
    free(exec_name);
    exec_name = qstr_dup(command);
    exec_error = nullptr;
    qchar **dirs = path_words();
    if (!dirs && command[0] != '/') {
        free(command);
        not_found();
    }
    scan_glob_chars(words + 1);
    qchar **rest = glob_words(words + 1);
    if (!rest) {
        set_command_name(narrow_qstr(command));
        raise_error(e_no_match | RAISE_WITH_NAME);
    }
    std::size_t n = vec_len(rest);
    qchar **argv = vec_new(n + 2);
    argv[0] = command;
    for (std::size_t i = 0; i < n; ++i)
        argv[i + 1] = strip_marks(rest[i]);
    free(rest);
    if (!command[0]) {
        free_vec(argv);
        not_found();
    }
    if (var_lookup(STR_echo, var_tree))
        echo_on_diag(argv);

    shell_input = 0;
    shell_output = 1;
    shell_diag = 2;
    old_stdin = 0;
    sigset_t none;
    sigemptyset(&none);
    restore_mask(none);

    static const qchar empty_dir[] = {0};
    const qchar *single[] = {empty_dir, nullptr};
    const qchar *const *list = (has_slash(command) || !dirs || !dirs[0]) ? single : dirs;
    std::vector<char> path;
    command_hash_page *page = hash_page();
    ++page->hits;
    for (int i = 0; list[i]; ++i) {
        if (list != single && hash_skips(list[i], i, command))
            continue;
        if (!join_path(list[i], command, path)) {
            if (!exec_error) {
                exec_error = std::strerror(ENAMETOOLONG);
                free(exec_name);
                exec_name = qstr_dup(command);
            }
            continue;
        }
        exec_one_path(path.data(), argv);
        ++page->misses;
    }
    --page->hits;
    free_vec(argv);
    not_found();
}

void rehash_default() {
    qchar *none[] = {const_cast<qchar *>(STR_empty), nullptr};
    bi_rehash(none, nullptr);
}

void bi_rehash(qchar **, cmd_node *) {
    command_hash_page *page = hash_page();
    hashing_on = 1;
    std::memset(page->bits, 0, sizeof page->bits);
    qchar **dirs = path_words();
    for (std::size_t i = 0; dirs && dirs[i]; ++i) {
        if (dirs[i][0] != '/')
            continue;
        DIR *d = opendir(narrow_qstr(dirs[i]));
        if (!d)
            continue;
        while (struct dirent *e = readdir(d)) {
            if (e->d_ino == 0 || !std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            set_hash_bit(command_hash(widen_str(e->d_name)), static_cast<int>(i));
        }
        closedir(d);
    }
}

void bi_unhash(qchar **, cmd_node *) { hashing_on = 0; }

void bi_hashstat(qchar **, cmd_node *) {
    const command_hash_page *page = hash_page();
    int total = page->hits + page->misses;
    if (total)
        print_formatted("%d hits, %d misses, %d%%\n", page->hits, page->misses, page->hits * PERCENT / total);
}

void bi_exec(qchar **, cmd_node *node) {
    if (stop_warning_count == 0 && catch_interrupts)
        check_stopped_jobs(0);
    save_on_exit();
    set_sigint_action(ignored_interrupts_at_start ? SIG_IGN : SIG_DFL);
    signal(SIGQUIT, ignored_interrupts_at_start ? SIG_IGN : SIG_DFL);
    signal(SIGTERM, ignored_terminate_at_start ? SIG_IGN : SIG_DFL);
    vec_drop_front(node->words, 1);
    // There is no way back: any failure from here on ends the shell.
    exit_on_error = 1;
    exec_command(node);
}

}  // namespace kelm
