// Command search. An external command is looked for in the directories of
// `path` in order; a table of bits per hash bucket and directory lets the
// search skip directories that cannot hold the name. A file the system will
// not execute as a program is handed to an interpreter (the `shell` alias, the
// `shell` variable or /bin/sh). Also here: exec, rehash, unhash, hashstat,
// where, and the which-command query of the line editor.
#include "sh.exec.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sh.char.h"
#include "sh.glob.h"
#include "sh.dol.h"
#include "sh.err.h"
#include "sh.h"
#include "sh.hist.h"
#include "sh.init.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "sh.print.h"
#include "sh.proc.h"
#include "sh.set.h"
#include "tw.init.h"
#include "vn.const.h"
#include "vn.func.h"

namespace vorn {

// Running a command expands its words, walks the directories of the search path and calls execv on
// each candidate, so any return from that walk is a failure. The first error worth reporting is
// kept in exec_error and exec_name while later directories are still tried, and not_found raises
// it at the end. The hash table describes the path and the directory contents as they were at the
// last bi_rehash. exec_command, find_in_path and where_one all consult it through hash_skips, and
// a set bit is only a hint that the file itself must confirm.
int hashing_on = 0;

namespace {

// hash_buckets * hash_width bytes; the bits of one bucket lie next to each other.
std::vector<unsigned char> hash_table;
// Zero until the first rehash, in which case command_hash returns 0 instead of dividing by it.
std::uint32_t hash_buckets = 0;
// Bytes per bucket: 1, 2 or 4 once bi_rehash has run.
int hash_width = 0;
// Bit 1 prints each name as bi_rehash enters it; bit 2 makes where report the directories it
// skips.
int hash_debug = 0;
// Owned; the name that not_found puts before its message: the command, or the full path once an
// execv error is recorded.
qchar *exec_name = nullptr;
// Text from strerror, not owned; null while there has been nothing worse than a missing file.
const char *exec_error = nullptr;

constexpr std::size_t PATH_BYTES = 1024;

// Directories beyond the bits of a bucket wrap round and share a bit, which can cause a needless
// try but never a wrong skip. With width 2 there are 16 bits, so directory 19 uses bit 3: the
// bucket's first byte, mask 0x08. Width must not be 0 here; hash_skips ensures that by testing
// hashing_on first.
bool hash_bit(std::uint32_t bucket, int dir_index) {
    int bits = 8 * hash_width;
    int b = dir_index % bits;
    return hash_table[bucket * static_cast<std::uint32_t>(hash_width) + static_cast<std::uint32_t>(b / 8)] &
           (1u << (b % 8));
}

// The mapping has to stay identical to that of hash_bit. Bits are cleared only by a full rehash,
// so a deleted program merely costs a failed try.
void set_hash_bit(std::uint32_t bucket, int dir_index) {
    int bits = 8 * hash_width;
    int b = dir_index % bits;
    hash_table[bucket * static_cast<std::uint32_t>(hash_width) + static_cast<std::uint32_t>(b / 8)] |=
        static_cast<unsigned char>(1u << (b % 8));
}

bool has_slash(const qchar *s) {
    for (; *s; ++s)
        if ((*s & CHAR_MASK) == '/')
            return true;
    return false;
}

// Borrowed from the variable, not to be freed; null when path is not set.
qchar **path_words() {
    var_node *v = var_lookup(STR_path, var_tree);
    return v ? v->value : nullptr;
}

bool is_dot(const qchar *dir) { return dir[0] == '.' && dir[1] == 0; }

// Whether a directory of path may be skipped for this name by the hash.
bool hash_skips(const qchar *dir, int index, const qchar *name) {
    // Only directories starting with "/" were entered by bi_rehash, so a relative one has no bits
    // of its own and must not be skipped. A program added since the last rehash can be missed
    // until the next one.
    return hashing_on && !has_slash(name) && dir[0] == '/' && !hash_bit(command_hash(name), index);
}

// The 8-bit path of dir "/" name (or name alone for "" and "."); false when too long.
bool join_path(const qchar *dir, const qchar *name, std::vector<char> &out) {
    out.clear();
    // Without a directory part, the name is resolved against the current directory.
    if (dir[0] && !is_dot(dir)) {
        for (const qchar *c = dir; *c; ++c)
            out.push_back(static_cast<char>(*c & 0xff));
        out.push_back('/');
    }
    for (const qchar *c = name; *c; ++c)
        out.push_back(static_cast<char>(*c & 0xff));
    out.push_back(0);
    // The size includes the final null, so at most 1023 characters fit.
    return out.size() <= PATH_BYTES;
}

void free_text_vector(std::vector<char *> &v) {
    for (char *p : v)
        free(p);
    v.clear();
}

// One attempt to run the program at path; returns when the next directory should be tried.
void exec_one_path(const char *path, qchar **words) {
    std::vector<char *> argv;
    // Each word is copied because narrow_qstr reuses its conversion buffer.
    for (qchar **w = words; *w; ++w)
        argv.push_back(text_dup(narrow_qstr(*w)));
    argv.push_back(nullptr);
    execv(path, argv.data());
    // Saved at once, since the calls that follow may change errno. execv returns only on failure.
    int error = errno;
    free_text_vector(argv);
    // The file is executable but in no format the system knows, typically a script without a "#!"
    // line. Its first two bytes decide what happens next.
    if (error == ENOEXEC) {
        unsigned char head[2] = {0, 0};
        int got = 0;
        bool readable = false;
        int fd = open(path, O_RDONLY);
        if (fd >= 0) {
            readable = true;
            ssize_t n;
            do
                n = read(fd, head, 2);
            while (n < 0 && errno == EINTR);
            got = n > 0 ? static_cast<int>(n) : 0;
            close(fd);
        }
        if (got == 2) {
            int c = head[0];
            // A leading control character suggests a binary for another machine, which no shell
            // should be given. Tab and newline are let through because a script may begin with
            // them.
            bool control = (c < 0x80 && char_is(c, CC_CONTROL)) || (c >= 0x80 && ascii_only_display);
            if (control && c != '\t' && c != '\n')
                raise_error(e_wrong_architecture, path, std::strerror(error));
        }
        std::vector<qchar *> interp;
        var_node *alias = var_lookup(STR_shell, alias_tree);
        // All words of the alias go in front, so it can supply options as well as a program. The
        // pointers stay owned by the alias.
        if (alias && alias->value && alias->value[0]) {
            for (qchar **w = alias->value; *w; ++w)
                interp.push_back(*w);
        } else {
            var_node *v = var_lookup(STR_shell, var_tree);
            const qchar *shell = v && v->value && v->value[0] ? v->value[0] : interpreter_vorn;
            // A file starting with "#", or with fewer than two bytes read, goes to the `shell`
            // variable or interpreter_vorn; other text goes to interpreter_sh. A script beginning
            // with "echo" therefore runs under the latter, one beginning with "# setup" under the
            // former.
            bool hash_first = got < 2 || head[0] == '#';
            if (readable && !hash_first)
                shell = interpreter_sh;
            interp.push_back(const_cast<qchar *>(shell));
        }
        for (qchar *w : interp)
            argv.push_back(text_dup(narrow_qstr(w)));
        // The script's path replaces the command word: "foo a b" found as /bin/foo becomes
        // interpreter, /bin/foo, a, b.
        argv.push_back(text_dup(path));
        for (qchar **w = words + 1; *w; ++w)
            argv.push_back(text_dup(narrow_qstr(*w)));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        int again = errno;
        char name[PATH_BYTES + 1];
        // The name is copied out because argv is freed before the raise, which does not return.
        std::snprintf(name, sizeof name, "%s", argv[0]);
        free_text_vector(argv);
        raise_error(e_name_system_text, name, std::strerror(again));
    }
    // Another directory would not help when memory is short, so the search ends here.
    if (error == ENOMEM)
        raise_error(e_name_system_text, path, std::strerror(error));
    if (error == ENOENT)
        return;
    // Only the first such error is kept, so a file without permission early in the path is
    // reported as that and not as "Command not found". The search still goes on, and a later
    // directory can succeed.
    if (!exec_error) {
        exec_error = std::strerror(error);
        free(exec_name);
        exec_name = qstr_from_text(path);
    }
}

// Does not return, since raise_error exits or throws.
[[noreturn]] void not_found() {
    set_command_name(exec_name ? narrow_qstr(exec_name) : "");
    if (exec_error)
        raise_error(e_text | RAISE_WITH_NAME, exec_error);
    raise_error(e_command_not_found | RAISE_WITH_NAME);
}

}  // namespace

// The remainder is taken at each step, so the result is always a valid bucket. With 512 buckets,
// "ls" gives 108 for "l", then (241 * 108 + 115) % 512 = 31.
std::uint32_t command_hash(const qchar *name) {
    if (!name || !*name || hash_buckets == 0)
        return 0;
    std::uint32_t h = 0;
    for (; *name; ++name) {
        std::uint32_t c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(*name)));
        h = (241u * h + c) % hash_buckets;
    }
    return h;
}

// The two parts are joined with no separator, so a caller with a directory passes the name with a
// leading slash: "/bin" and "/ls". A directory counts only when want_directory is set.
int is_executable(const qchar *dir, const qchar *name, int want_directory) {
    std::vector<char> path;
    if (dir && dir[0]) {
        if (qstr_len(dir) > PATH_BYTES)
            return 0;
        for (const qchar *c = dir; *c; ++c)
            path.push_back(static_cast<char>(*c & 0xff));
    }
    if (qstr_len(name) > PATH_BYTES)
        return 0;
    for (const qchar *c = name; *c; ++c)
        path.push_back(static_cast<char>(*c & 0xff));
    path.push_back(0);
    struct stat st;
    if (stat(path.data(), &st) < 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return want_directory ? 1 : 0;
    // At least one execute bit is required besides access, because access may grant X_OK to the
    // superuser without one.
    return S_ISREG(st.st_mode) && (st.st_mode & 0111) && access(path.data(), X_OK) == 0;
}

// Returns the position in path plus one, or 0 when not found. A name with a slash, or an empty or
// unset path, is checked as it stands and gives 1, which then does not refer to a path entry.
int find_in_path(const qchar *name) {
    qchar **dirs = path_words();
    if (!name || !*name)
        return 0;
    qchar *slash_name = qstr_join(STR_slash, name);
    int found = 0;
    if (has_slash(name) || !dirs || !dirs[0]) {
        found = is_executable(STR_empty, name, 0) ? 1 : 0;
    } else {
        for (int i = 0; dirs[i]; ++i) {
            if (hash_skips(dirs[i], i, name))
                continue;
            // For "." the plain name is tested relative to the current directory; other entries
            // need the form with the slash.
            if (is_dot(dirs[i]) ? is_executable(STR_empty, name, 0) : is_executable(dirs[i], slash_name, 0)) {
                found = i + 1;
                break;
            }
        }
    }
    free(slash_name);
    return found;
}

// Never returns: success replaces the process, and each failure ends in raise_error.
void exec_command(cmd_node *node) {
    qchar **words = node->words;
    qchar *command = strip_marks(glob_word(words[0], 1));
    // Clears what a previous failed exec left behind. The name is copied because the command is
    // freed before it is reported.
    free(exec_name);
    exec_name = qstr_dup(command);
    exec_error = nullptr;
    qchar **dirs = path_words();
    // With no path variable, only a command starting with "/" can run.
    if (!dirs && command[0] != '/') {
        free(command);
        not_found();
    }
    scan_glob_chars(words + 1);
    qchar **rest = glob_words(words + 1);
    // Null means that the patterns matched nothing. The command is freed only after
    // set_command_name has copied its name.
    if (!rest) {
        set_command_name(narrow_qstr(command));
        free(command);
        raise_error(e_no_match | RAISE_WITH_NAME);
    }
    std::size_t n = vec_len(rest);
    qchar **argv = vec_new(n + 2);
    argv[0] = command;
    for (std::size_t i = 0; i < n; ++i)
        argv[i + 1] = strip_marks(rest[i]);
    // Only the array is freed; its strings now belong to argv.
    free(rest);
    // Expansion can leave an empty command word, which would otherwise be joined to each directory
    // and name the directory itself.
    if (!command[0]) {
        free_vec(argv);
        not_found();
    }
    if (var_lookup(STR_echo, var_tree))
        echo_on_diag(argv);

    // The program to be run inherits descriptors 0 to 2, so the shell now uses the same ones.
    // bi_exec restores its own values if the exec fails.
    shell_input = 0;
    shell_output = 1;
    shell_diag = 2;
    old_stdin = 0;
    // A signal mask survives execv, so anything still blocked would stay blocked in the new
    // program.
    sigset_t none;
    sigemptyset(&none);
    change_signal_mask(SIG_SETMASK, &none, nullptr);

    static const qchar empty_dir[] = {0};
    const qchar *single[] = {empty_dir, nullptr};
    // A command with a slash is tried once, exactly as written, through a list holding just an
    // empty directory; the hash is not consulted for it.
    const qchar *const *list = (has_slash(command) || !dirs || !dirs[0]) ? single : dirs;
    std::vector<char> path;
    for (int i = 0; list[i]; ++i) {
        if (list != single && hash_skips(list[i], i, command))
            continue;
        // A path that is too long is remembered unless an earlier error was, and shorter
        // directories still get their turn.
        if (!join_path(list[i], command, path)) {
            if (!exec_error) {
                exec_error = std::strerror(ENAMETOOLONG);
                free(exec_name);
                exec_name = qstr_dup(command);
            }
            continue;
        }
        exec_one_path(path.data(), argv);
    }
    free_vec(argv);
    not_found();
}

// Supplies a word list with no arguments, since bi_rehash starts reading at words[1].
void rehash_default() {
    qchar *none[] = {const_cast<qchar *>(STR_empty), nullptr};
    bi_rehash(none, nullptr);
}

// The optional arguments are bucket count, bytes per bucket and debug mask; zero or a missing one
// selects the default.
void bi_rehash(qchar **words, cmd_node *) {
    clear_command_cache();
    int wanted[3] = {0, 0, 0};
    for (int i = 0; i < 3 && words[i + 1]; ++i)
        wanted[i] = std::atoi(narrow_qstr(words[i + 1]));
    // Other widths count as not given.
    int width = (wanted[1] == 1 || wanted[1] == 2 || wanted[1] == 4) ? wanted[1] : 0;
    hash_debug = wanted[2];
    qchar **dirs = path_words();
    std::size_t count = vec_len(dirs);
    // Up to 32 directories can each have a bit of their own. Ten directories give width 2 and by
    // default 1024 buckets, a table of 2048 bytes.
    if (!width)
        width = count <= 8 ? 1 : count > 16 ? 4 : 2;
    std::uint32_t buckets = wanted[0] > 0 ? static_cast<std::uint32_t>(wanted[0]) : static_cast<std::uint32_t>(width) * 512u;
    hash_table.assign(static_cast<std::size_t>(buckets) * static_cast<std::size_t>(width), 0);
    // Must be set before the loop, as command_hash and set_hash_bit depend on both values.
    hash_buckets = buckets;
    hash_width = width;
    home_dir_cache(nullptr);
    hashing_on = 1;
    for (std::size_t i = 0; i < count; ++i) {
        // What a relative directory holds changes with the current directory, so it is not
        // entered.
        if (dirs[i][0] != '/')
            continue;
        DIR *d = opendir(narrow_qstr(dirs[i]));
        if (!d)
            continue;
        while (struct dirent *e = readdir(d)) {
            if (e->d_ino == 0 || !std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            // Hashed in the same character type as the names looked up later, so both arrive at
            // the same bucket. Every entry is added, executable or not; the search checks that
            // itself.
            qchar *name = qstr_from_text(e->d_name);
            std::uint32_t h = command_hash(name);
            free(name);
            set_hash_bit(h, static_cast<int>(i));
            if (hash_debug & 1)
                print_formatted(catalog_text(13, 1, "hash=%-4d dir=%-2d prog=%s\n"), static_cast<int>(h),
                                static_cast<int>(i), e->d_name);
        }
        closedir(d);
    }
}

// With hashing_on clear, hash_skips never touches the emptied table and each directory is tried.
void bi_unhash(qchar **, cmd_node *) {
    hashing_on = 0;
    hash_table.clear();
    hash_table.shrink_to_fit();
}

void bi_hashstat(qchar **, cmd_node *) {
    if (hashing_on && hash_buckets && hash_width)
        print_formatted(catalog_text(13, 2, "%d hash buckets of %d bits each\n"), static_cast<int>(hash_buckets),
                        8 * hash_width);
    if (hash_debug)
        print_formatted(catalog_text(13, 3, "debug mask = 0x%08x\n"), static_cast<unsigned>(hash_debug));
}

namespace {

// Lists every meaning of the name, the alias and built-in first, and unlike find_in_path goes on
// after a match in path. Returns false when nothing was found.
bool where_one(const qchar *name) {
    if (has_slash(name)) {
        print_formatted("%s", catalog_text(13, 7, "where: / in command makes no sense\n"));
        return false;
    }
    bool found = false;
    if (var_node *alias = var_lookup(name, alias_tree)) {
        print_formatted(catalog_text(13, 8, "%S is aliased to "), name);
        print_vec(alias->value);
        print_formatted("\n");
        found = true;
    }
    if (find_builtin(name, nullptr)) {
        print_formatted(catalog_text(13, 9, "%S is a shell built-in\n"), name);
        found = true;
    }
    qchar **dirs = path_words();
    qchar *slash_name = qstr_join(STR_slash, name);
    for (int i = 0; dirs && dirs[i]; ++i) {
        if (!is_dot(dirs[i]) && hash_skips(dirs[i], i, name)) {
            if (hash_debug & 2) {
                print_formatted("%s", catalog_text(13, 10, "hash miss: "));
                print_formatted("%S/%S\n", dirs[i], name);
            }
            continue;
        }
        if (is_executable(dirs[i], slash_name, 0)) {
            print_formatted("%S/", dirs[i]);
            print_formatted("%S\n", name);
            found = true;
        }
    }
    free(slash_name);
    return found;
}

}  // namespace

void bi_where(qchar **words, cmd_node *) {
    bool all = true;
    for (qchar **w = words + 1; *w; ++w) {
        strip_marks(*w);
        if (!where_one(*w))
            all = false;
    }
    // One name not found is enough to set the status to 1, even if others were.
    if (!all)
        set_var(STR_status, qstr_dup(STR_one), VAR_READWRITE);
}

void bi_exec(qchar **words, cmd_node *node) {
    (void)words;
    if (stop_warning_count == 0 && catch_interrupts)
        check_stopped_jobs(0);
    // Done first, because a successful exec leaves no later chance to save the history.
    hist_save_file(nullptr, var_lookup(STR_savehist, var_tree) != nullptr);
    struct sigaction old_int{}, old_quit{}, old_term{}, act{};
    // An ignored signal stays ignored across execv, so the new program gets the setting this shell
    // was started with. The old actions are kept for the failure path.
    act.sa_handler = ignored_interrupts_at_start ? SIG_IGN : SIG_DFL;
    apply_sigint_hold();
    sigaction(SIGINT, &act, &old_int);
    sigaction(SIGQUIT, &act, &old_quit);
    act.sa_handler = ignored_terminate_at_start ? SIG_IGN : SIG_DFL;
    sigaction(SIGTERM, &act, &old_term);
    sigset_t old_mask;
    // A null new mask only reads the current one; exec_command will empty it.
    change_signal_mask(SIG_SETMASK, nullptr, &old_mask);

    int saved_fds_on_std = fds_on_std;
    int saved[4] = {shell_input, shell_output, shell_diag, old_stdin};
    // Drops the word "exec", leaving the command in words[0] as exec_command expects.
    vec_drop_front(node->words, 1);
    int fresh[3] = {-1, -1, -1};
    try {
        for (int i = 0; i < 3; ++i) {
            // The shell keeps private copies numbered 3 or above. They close by themselves when
            // the exec succeeds, and the catch block closes them when it fails.
            fresh[i] = fcntl(i, F_DUPFD_CLOEXEC, 3);
        }
        shell_input = fresh[0];
        shell_output = fresh[1];
        shell_diag = fresh[2];
        fds_on_std = 0;
        // Undone by the matching call with 1 if the exec fails and this shell carries on.
        set_shell_level(-1);
        exec_command(node);
    } catch (const shell_jump &) {
        // Reached after the error was printed; everything changed above is put back so the shell
        // can continue.
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
        change_signal_mask(SIG_SETMASK, &old_mask, nullptr);
        set_shell_level(1);
        input_done = 0;
        // raise_error cleared this flag on its way here.
        fds_on_std = saved_fds_on_std;
        for (int fd : fresh)
            if (fd >= 0)
                close(fd);
        shell_input = saved[0];
        shell_output = saved[1];
        shell_diag = saved[2];
        old_stdin = saved[3];
        // The message is already out, so the jump continues to the next target without a second
        // one.
        raise_silent();
    }
}

// With a result buffer, the answer is copied there and nothing is printed; no length is passed, so
// the caller must provide enough room. Returns 1 for a built-in or a program found in path,
// otherwise 0. An unknown name is still copied to result.
int describe_command(word_node *head, qchar *result) {
    word_node *first = head->next;
    // The word list is circular, so a head that follows itself means an empty line.
    if (first == head || !first->word)
        return 0;
    bool expanded = false;
    if (var_lookup(first->word, alias_tree)) {
        expand_aliases(head);
        expanded = true;
        // Alias expansion may have replaced the first word, so it is fetched again.
        first = head->next;
    }
    const qchar *raw = first->word;
    if (raw[0] == CHAR_QUOTED)
        ++raw;
    // Quotes removed by hand: quoted characters keep their mark.
    std::vector<qchar> word;
    qchar quote = 0;
    for (const qchar *c = raw; *c; ++c) {
        qchar ch = *c;
        if (quote) {
            if (ch == quote)
                quote = 0;
            else
                word.push_back(ch | CHAR_QUOTED);
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '\\' && c[1]) {
            // The character after a backslash is taken literally. A backslash at the very end is
            // kept as an ordinary character, as is one inside quotes.
            word.push_back(*++c | CHAR_QUOTED);
        } else {
            word.push_back(ch);
        }
    }
    word.push_back(0);
    if (find_builtin(word.data(), nullptr)) {
        if (result) {
            qstr_copy(result, strip_marks(word.data()));
            return 1;
        }
        if (expanded)
            print_words(head);
        print_formatted(catalog_text(13, 5, "%S: shell built-in command.\n"), strip_marks(word.data()));
        return 1;
    }
    qchar *name = strip_marks(glob_word(word.data(), 1));
    int d = find_in_path(name);
    int answer = 0;
    if (d) {
        qchar **dirs = path_words();
        // find_in_path returns 1 even without a path, so the index is checked first and such a
        // name is shown as "./name". With path (/usr/bin /bin) and "ls" only in the second, d is 2
        // and the result is /bin/ls.
        const qchar *dir = dirs && d - 1 < static_cast<int>(vec_len(dirs)) ? dirs[d - 1] : STR_empty;
        qchar *full;
        if (has_slash(name))
            full = qstr_dup(name);
        else if (!dir[0] || is_dot(dir))
            full = qstr_join(STR_dot_slash, name);
        else {
            qchar *with = qstr_join(dir, STR_slash);
            full = qstr_join(with, name);
            free(with);
        }
        if (result) {
            qstr_copy(result, full);
            free(full);
        } else {
            // The full path is put into the list just for printing, so the arguments appear after
            // it. The old word must go back before full is freed.
            qchar *old = first->word;
            first->word = full;
            print_words(head);
            first->word = old;
            free(full);
        }
        answer = 1;
    } else if (result) {
        qstr_copy(result, name);
    } else {
        print_formatted(catalog_text(13, 6, "%S: Command not found.\n"), name);
    }
    free(name);
    return answer;
}

}  // namespace vorn
