// The directory stack. The current directory is entry 0 of a ring of entries joined with one
// static head node; pushd links new entries in front of the current one, popd and cd +n take them
// out, dirs shows, saves and loads them. Names are kept canonical (absolute, no "." or "..", the
// home directory under the text of `home`), and cwd, owd, dirstack and PWD follow every change.
// Process records hold entries so that a job can tell the directory it was started in.
#include "sh.dir.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "ed.screen.h"
#include "sh.dol.h"
#include "sh.err.h"
#include "sh.func.h"
#include "sh.glob.h"
#include "sh.lex.h"
#include "sh.misc.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.func.h"
#include "vn.const.h"
#include "vn.func.h"

namespace vorn {

dir_node *current_dir = nullptr;
int dirs_quiet = 0;

namespace {

// The ring's anchor: never an entry, skipped wherever it is met.
dir_node dir_head = {&dir_head, &dir_head, 0, nullptr};
int print_dirs_after = 0;
bool updating_dirstack_var = false;

constexpr std::size_t PATH_ROOM = 1024;
constexpr int LINK_RESTARTS_MAX = 64;  // a ring of links must not loop forever

const char CD_OPTIONS[] = "plvn";
const char DIRS_OPTIONS[] = "plvnSLc";

std::string text_of(const qchar *s) { return s ? std::string(narrow_qstr(s)) : std::string(); }
qchar *qstr_of(const std::string &s) { return qstr_from_text(s.c_str()); }

dir_node *step_next(dir_node *d) {
    d = d->next;
    return d == &dir_head ? d->next : d;
}

void link_before(dir_node *node, dir_node *at) {
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
}

void unlink_node(dir_node *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
}

dir_node *new_entry(const std::string &name) {
    auto *node = static_cast<dir_node *>(xcalloc(1, sizeof(dir_node)));
    node->name = qstr_of(name);
    return node;
}

void free_entry(dir_node *node) {
    std::free(node->name);
    std::free(node);
}

// Puts an entry in front of the current one, where the next entry made current will be.
void move_entry_to_top(dir_node *node) {
    unlink_node(node);
    link_before(node, current_dir);
}

bool only_entry() { return step_next(current_dir) == current_dir; }

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string home_text() {
    var_node *home = var_lookup(STR_home, var_tree);
    return home && home->value && home->value[0] ? text_of(home->value[0]) : std::string();
}

// ---- canonical names ----

// Replaces a symbolic link at the end of prefix by its target; false when prefix is no link.
bool replace_link(std::string &prefix) {
    char target[PATH_ROOM];
    ssize_t n = readlink(prefix.c_str(), target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = 0;
    if (target[0] == '/') {
        prefix = target;
    } else {
        std::size_t slash = prefix.rfind('/');
        prefix = prefix.substr(0, slash == 0 ? 1 : slash);
        if (prefix != "/")
            prefix += '/';
        prefix += target;
    }
    return true;
}

// Components of an absolute path, with runs of "/" and "." components dropped.
std::string resolve_components(const std::string &path) {
    std::string work = path;
    for (int restarts = 0; restarts < LINK_RESTARTS_MAX; ++restarts) {
        std::string done;  // the processed part, "" standing for the root
        std::size_t at = 0;
        bool restarted = false;
        while (at < work.size()) {
            while (at < work.size() && work[at] == '/')
                ++at;
            std::size_t end = work.find('/', at);
            if (end == std::string::npos)
                end = work.size();
            std::string part = work.substr(at, end - at);
            std::string rest = work.substr(end);
            at = end;
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                std::string before = done;
                if (!before.empty() && replace_link(before)) {
                    work = before + "/.." + rest;
                    restarted = true;
                    break;
                }
                std::size_t slash = done.rfind('/');
                done = slash == std::string::npos ? std::string() : done.substr(0, slash);
                continue;
            }
            std::string next = done + "/" + part;
            if (symlinks_mode == SYMLINKS_CHASE && replace_link(next)) {
                work = next + rest;
                restarted = true;
                break;
            }
            done = next;
        }
        if (!restarted)
            return done.empty() ? "/" : done;
    }
    return work;
}

// The home fix: a name that is the home directory (or below it) reached another way is shown
// under the text of `home`.
std::string fix_home(const std::string &name) {
    std::string home = home_text();
    if (home.empty() || home[0] != '/')
        return name;
    if (name == home || (name.size() > home.size() && name.compare(0, home.size(), home) == 0 &&
                         (home == "/" || name[home.size()] == '/')))
        return name;
    std::string part = name;
    for (;;) {
        if (same_file(part, home))
            return home + name.substr(part.size());
        std::size_t slash = part.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return name;
        part = part.substr(0, slash);
    }
}

std::string absolute_name(const std::string &path) {
    if (!path.empty() && path[0] == '/')
        return path;
    std::string cwd = text_of(var_value(STR_cwd, var_tree));
    return (cwd == "/" ? cwd : cwd + "/") + path;
}

std::string canonical(const std::string &path, bool components) {
    std::string full = absolute_name(path);
    if (components)
        full = resolve_components(full);
    return fix_home(full);
}

bool has_dotdot(const std::string &path) {
    for (std::size_t at = 0; (at = path.find("..", at)) != std::string::npos; at += 2) {
        bool starts = at == 0 || path[at - 1] == '/';
        bool ends = at + 2 == path.size() || path[at + 2] == '/';
        if (starts && ends)
            return true;
    }
    return false;
}

// ".." removed textually against the current entry's name when resolve is set.
std::string normalize_path(const std::string &path, bool resolve) {
    if (!resolve || !has_dotdot(path))
        return path;
    std::string result = path[0] == '/' ? std::string() : text_of(current_dir->name);
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            std::size_t slash = result.rfind('/');
            result = slash == std::string::npos || slash == 0 ? std::string("/") : result.substr(0, slash);
            if (result == "/")
                result.clear();
        } else {
            result += "/" + part;
        }
    }
    return result.empty() ? "/" : result;
}

std::string make_dir_absolute(const std::string &name) {
    if (!name.empty() && name[0] == '/')
        return canonical(name, true);
    std::string base = text_of(current_dir->name);
    return canonical((base == "/" ? base : base + "/") + name, true);
}

// ---- changing directory ----

[[noreturn]] void raise_system(const std::string &name, int error) {
    raise_error(e_name_system_text, name.c_str(), std::strerror(error));
}

// Changes to the word (after cdpath and variable fall-backs); the new absolute name, or false
// when the change failed quietly (while the stack file is read).
bool chdir_via_cdpath(const qchar *word, std::string &result) {
    malloc_ptr<qchar> expanded(glob_word(word, 0));
    std::string text = text_of(expanded.get());
    std::string normal = normalize_path(text, symlinks_mode == SYMLINKS_IGNORE);
    if (chdir(normal.c_str()) == 0) {
        result = make_dir_absolute(normal);
        return true;
    }
    if (chdir(text.c_str()) == 0) {
        result = make_dir_absolute(text);
        return true;
    }
    int first_error = errno;
    if (first_error != ENOENT && first_error != ENOTDIR)
        raise_system(text, first_error);
    bool relative = text.compare(0, 1, "/") != 0 && text.compare(0, 2, "./") != 0 && text.compare(0, 3, "../") != 0;
    var_node *cdpath = var_lookup(STR_cdpath, var_tree);
    if (relative && cdpath && cdpath->value) {
        bool resolve = symlinks_mode == SYMLINKS_IGNORE || symlinks_mode == SYMLINKS_EXPAND;
        for (qchar **d = cdpath->value; *d; ++d) {
            std::string candidate = text_of(*d) + "/" + text;
            for (const std::string &attempt : {normalize_path(candidate, resolve), candidate}) {
                if (chdir(attempt.c_str()) == 0) {
                    print_dirs_after = 1;
                    result = make_dir_absolute(attempt);
                    return true;
                }
            }
        }
    }
    var_node *named = var_lookup(expanded.get(), var_tree);
    if (named && named->value && named->value[0]) {
        std::string value = text_of(named->value[0]);
        if ((value[0] == '/' || value[0] == '.') && chdir(value.c_str()) == 0) {
            print_dirs_after = 1;
            result = make_dir_absolute(value);
            return true;
        }
    }
    if (!dirs_quiet)
        raise_system(text, first_error);
    return false;
}

void become_current_dir(dir_node *node, int options) {
    if (var_lookup(STR_dunique, var_tree)) {
        for (dir_node *d = step_next(node); d != node; d = step_next(d)) {
            if (!qstr_compare(d->name, node->name)) {
                dirstack_release(d);
                break;
            }
        }
    }
    current_dir = node;
    set_cwd_vars(node->name);
    update_dirstack_var();
    if (!dirs_quiet &&
        ((options & DIR_OPT_P) || (print_dirs_after && !var_lookup(STR_pushdsilent, var_tree))))
        show_dirstack(options);
    run_cwdcmd_alias();
}

void change_to(const qchar *name) {
    std::string text = text_of(name);
    if (chdir(text.c_str()) != 0)
        raise_system(text, errno);
}

// Parses the leading option words; returns the option bits and leaves words at the first other.
int parse_dir_options(qchar **&words, const char *set, const char *usage_tail) {
    int options = 0;
    auto usage = [&]() { raise_error(e_usage_flags, command_name, set, usage_tail); };
    while (*words && ((*words)[0] & CHAR_MASK) == '-') {
        const qchar *w = *words;
        if (!w[1]) {
            options |= DIR_OPT_PREV;
            ++words;
            if (*words)
                usage();
            break;
        }
        for (const qchar *c = w + 1; *c; ++c) {
            const char *at = (*c & CHAR_MASK) < 0x80 ? std::strchr(set, *c & CHAR_MASK) : nullptr;
            if (!at)
                usage();
            options |= 1 << (at - set);
        }
        ++words;
    }
    if (options & (DIR_OPT_L | DIR_OPT_V | DIR_OPT_N))
        options |= DIR_OPT_P;
    return options;
}

// "+n" with n > 0: n; otherwise 0.
int plus_number(const qchar *word) {
    if ((word[0] & CHAR_MASK) != '+' || !word[1])
        return 0;
    int n = 0;
    for (const qchar *c = word + 1; *c; ++c) {
        int digit = (*c & CHAR_MASK) - '0';
        if (digit < 0 || digit > 9)
            return 0;
        if (n < 100000)
            n = n * 10 + digit;
    }
    return n;
}

dir_node *find_dirstack_entry(int n) {
    dir_node *d = current_dir;
    for (int i = 0; i < n; ++i) {
        d = step_next(d);
        if (d == current_dir)
            raise_error(e_dirstack_not_that_deep | RAISE_WITH_NAME);
    }
    return d;
}

// The single argument of cd, pushd and popd ("-" standing for owd), or null.
const qchar *single_argument(qchar **words, int options) {
    if (options & DIR_OPT_PREV)
        return var_value(STR_owd, var_tree);
    if (words[0] && words[1])
        raise_error(e_too_many_arguments | RAISE_WITH_NAME);
    return words[0];
}

std::string home_for_change() {
    std::string home = home_text();
    if (home.empty())
        raise_error(e_no_home_directory | RAISE_WITH_NAME);
    return home;
}

// ---- the directory-stack file ----

// The name in single quotes, so that sourcing gives it back literally: no substitution, no
// command, whatever the name holds.
std::string quoted_name(const std::string &name) {
    std::string out = "'";
    for (char c : name) {
        if (c == '\'')
            out += "'\\''";
        else if (history_char && static_cast<unsigned char>(c) == history_char)
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "'";
}

std::string dirs_file_name(const qchar *given, bool use_default) {
    if (given) {
        malloc_ptr<qchar> expanded(glob_word(given, 0));
        return text_of(expanded.get());
    }
    if (!use_default)
        return std::string();
    var_node *file = var_lookup(STR_dirsfile, var_tree);
    if (file && file->value && file->value[0])
        return text_of(file->value[0]);
    return home_text() + "/.kelmdirs";
}

}  // namespace

// ---- the interface ----

void dirstack_hold(dir_node *node) { ++node->references; }

void dirstack_let_go(dir_node *node) {
    if (--node->references <= 0 && !node->next)
        free_entry(node);
}

void dirstack_release(dir_node *node) {
    if (node->next)
        unlink_node(node);
    if (node->references <= 0)
        free_entry(node);
}

qchar *canon_path(qchar *path, const qchar *start) {
    std::string result = canonical(text_of(path), !start || *start);
    std::free(path);
    return qstr_of(result);
}

qchar *canon_new_home(qchar *path) {
    std::string full = absolute_name(text_of(path));
    std::free(path);
    return qstr_of(resolve_components(full));
}

const qchar *dirstack_entry_name(int n) {
    if (!current_dir)
        return nullptr;
    dir_node *d = current_dir;
    if (n == -1) {
        while (step_next(d) != current_dir)
            d = step_next(d);
    } else {
        for (int i = 0; i < n; ++i) {
            d = step_next(d);
            if (d == current_dir)
                return nullptr;
        }
    }
    return d->name;
}

qchar *normalize_dir(const qchar *path, bool resolve) {
    return qstr_of(normalize_path(text_of(path), resolve));
}

void set_cwd_vars(const qchar *name) {
    if (var_lookup(STR_cwd, var_tree))
        set_var(STR_owd, qstr_dup(var_value(STR_cwd, var_tree)), VAR_READWRITE);
    set_var(STR_cwd, qstr_dup(name), VAR_READWRITE);
    put_env_var(STR_PWD, name);
}

void update_dirstack_var() {
    if (!var_lookup(STR_dirstack, var_tree))
        return;
    std::size_t count = 0;
    for (dir_node *d = dir_head.next; d != &dir_head; d = d->next)
        ++count;
    qchar **vec = vec_new(count + 1);
    std::size_t i = 0;
    for (dir_node *d = dir_head.next; d != &dir_head; d = d->next)
        vec[i++] = qstr_dup(d->name);
    updating_dirstack_var = true;
    try {
        set_var_vec(STR_dirstack, vec, var_tree, VAR_READWRITE);
    } catch (...) {
        updating_dirstack_var = false;
        throw;
    }
    updating_dirstack_var = false;
}

void set_dirstack_from_var() {
    var_node *var = var_lookup(STR_dirstack, var_tree);
    if (updating_dirstack_var || !var || !current_dir)
        return;
    while (step_next(current_dir) != current_dir)
        dirstack_release(step_next(current_dir));
    qchar **words = vec_dup(var->value);
    for (qchar **w = words; w && *w && **w; ++w)
        link_before(new_entry(text_of(*w)), current_dir);
    free_vec(words);
    update_dirstack_var();
}

void recanon_dirstack() {
    if (!current_dir)
        return;
    for (dir_node *d = dir_head.next; d != &dir_head; d = d->next)
        d->name = canon_path(d->name, STR_empty);
    set_cwd_vars(current_dir->name);
}

void dirstack_setup(const qchar *home) {
    char buffer[PATH_MAX];
    std::string name;
    std::string home_name = home ? text_of(home) : std::string();
    if (getcwd(buffer, sizeof buffer)) {
        const char *pwd = std::getenv("PWD");
        if (!home_name.empty() && same_file(home_name, "."))
            name = home_name;
        else if (pwd && pwd[0] == '/' && same_file(pwd, "."))
            name = pwd;
        else
            name = fix_home(buffer);
    } else {
        print_formatted("vorn: %s\n", std::strerror(errno));
        bool moved = false;
        for (const std::string &place : {home_name, std::string("/")}) {
            if (place.empty())
                continue;
            print_formatted(catalog_text(12, 1, "vorn: Trying to start from \"%s\"\n"), place.c_str());
            if (chdir(place.c_str()) == 0) {
                name = place;
                moved = true;
                break;
            }
        }
        flush_output();
        if (!moved)
            shell_exit(1);
    }
    dir_node *node = new_entry(name);
    link_before(node, &dir_head);
    print_dirs_after = 0;
    become_current_dir(node, 0);
    updating_dirstack_var = true;
    set_var(STR_dirstack, qstr_dup(node->name), VAR_READWRITE);
    updating_dirstack_var = false;
}

void show_dir_with_tilde(const qchar *name) {
    const qchar *rest = name;
    if (const qchar *user = abbreviate_home(&rest)) {
        emit_char('~');
        emit_qstr(user);
        emit_qstr(rest);
    } else {
        emit_qstr(name);
    }
}

void show_dirstack(int options) {
    int width = 0, number = 0;
    dir_node *d = current_dir;
    do {
        // Under a home directory the name is shown from "~" or "~user" (the home cache's users).
        const qchar *rest = d->name;
        const qchar *user = (options & DIR_OPT_L) ? nullptr : abbreviate_home(&rest);
        bool tilde = user != nullptr;
        int length = static_cast<int>(tilde ? qstr_len(user) + qstr_len(rest) : qstr_len(d->name));
        bool line_start = d == current_dir;
        if (options & DIR_OPT_N) {
            if (width + length >= listing_width - 1 && length < listing_width) {
                emit_char('\n');
                width = 0;
                line_start = true;
            }
            width += length + (tilde ? 2 : 1);
        }
        if (!line_start && !(options & DIR_OPT_V))
            emit_char(' ');
        if (options & DIR_OPT_V)
            print_formatted("%d\t", number);
        if (tilde) {
            emit_char('~');
            emit_qstr(user);
            emit_qstr(rest);
        } else {
            emit_qstr(d->name);
        }
        if (options & DIR_OPT_V)
            emit_char('\n');
        ++number;
        d = step_next(d);
    } while (d != current_dir);
    if (!(options & DIR_OPT_V))
        emit_char('\n');
    flush_output();
}

void read_dirs_file(const qchar *name) {
    std::string file = name ? dirs_file_name(name, false) : dirs_file_name(nullptr, true);
    struct quiet_guard {
        quiet_guard() { dirs_quiet = 1; }
        ~quiet_guard() { dirs_quiet = 0; }
    } quiet;
    source_named_file(file.c_str(), false, 0, nullptr);
}

void save_dirs_file(const qchar *name, bool use_default) {
    std::string file = dirs_file_name(name, use_default);
    if (file.empty() || !current_dir)
        return;
    long limit = -1;  // unlimited
    var_node *count = var_lookup(STR_savedirs, var_tree);
    if (count && count->value && count->value[0]) {
        limit = 0;
        for (const qchar *c = count->value[0]; (*c & CHAR_MASK) >= '0' && (*c & CHAR_MASK) <= '9'; ++c)
            if (limit < 100000000)
                limit = limit * 10 + ((*c & CHAR_MASK) - '0');
    }
    // From the deepest entry up to the current one.
    std::string text;
    bool first = true;
    dir_node *deepest = current_dir;
    while (step_next(deepest) != current_dir)
        deepest = step_next(deepest);
    for (dir_node *d = deepest;; d = d->prev == &dir_head ? dir_head.prev : d->prev) {
        std::string dir = text_of(d->name);
        if (dir.find('\n') == std::string::npos) {
            text += (first ? "cd " : "pushd ") + quoted_name(dir) + "\n";
            first = false;
            if (limit == 0)
                break;
            if (limit > 0)
                --limit;
        }
        if (d == current_dir)
            break;
    }
    // A temporary file beside the old one, renamed over it: a crash mid-write loses nothing.
    std::string temp = file + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back(0);
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return;
    fchmod(fd, 0600);
    bool written = write_all(fd, text.data(), text.size());
    if (::close(fd) != 0 || !written || rename(pattern.data(), file.c_str()) != 0)
        unlink(pattern.data());
}

// ---- builtins ----

void bi_cd(qchar **words, cmd_node *) {
    print_dirs_after = 0;
    ++words;
    int options = parse_dir_options(words, CD_OPTIONS, " [-|<dir>]");
    const qchar *arg = single_argument(words, options);
    if (arg && plus_number(arg)) {
        dir_node *target = find_dirstack_entry(plus_number(arg));
        print_dirs_after = 1;
        change_to(target->name);
        dirstack_release(current_dir);
        become_current_dir(target, options);
        return;
    }
    std::string name;
    if (!arg) {
        name = home_for_change();
        if (chdir(name.c_str()) != 0)
            raise_error(e_cannot_change_to_home | RAISE_WITH_NAME);
    } else if (!chdir_via_cdpath(arg, name)) {
        return;
    }
    dir_node *node = new_entry(name);
    dir_node *old = current_dir;
    link_before(node, old);
    dirstack_release(old);
    become_current_dir(node, options);
}

void bi_pushd(qchar **words, cmd_node *) {
    print_dirs_after = 1;
    ++words;
    int options = parse_dir_options(words, CD_OPTIONS, " [-|<dir>|+<n>]");
    const qchar *arg = single_argument(words, options);
    malloc_ptr<qchar> home_word;
    if (!arg && var_lookup(STR_pushdtohome, var_tree)) {
        home_word.reset(qstr_of(home_for_change()));
        arg = home_word.get();
    }
    if (!arg) {
        dir_node *other = step_next(current_dir);
        if (other == current_dir)
            raise_error(e_no_other_directory | RAISE_WITH_NAME);
        change_to(other->name);
        move_entry_to_top(other);
        become_current_dir(other, options);
        return;
    }
    if (int n = plus_number(arg)) {
        dir_node *target = find_dirstack_entry(n);
        change_to(target->name);
        if (var_lookup(STR_dextract, var_tree))
            move_entry_to_top(target);
        become_current_dir(target, options);
        return;
    }
    std::string name;
    if (!chdir_via_cdpath(arg, name))
        return;
    dir_node *node = new_entry(name);
    link_before(node, current_dir);
    become_current_dir(node, options);
}

void bi_popd(qchar **words, cmd_node *) {
    print_dirs_after = 1;
    ++words;
    int options = parse_dir_options(words, CD_OPTIONS, " [-|+<n>]");
    const qchar *arg = single_argument(words, options);
    int n = 0;
    if (arg && !(n = plus_number(arg)))
        raise_error(e_bad_directory | RAISE_WITH_NAME);
    if (only_entry())
        raise_error(e_directory_stack_empty | RAISE_WITH_NAME);
    dir_node *target = n ? find_dirstack_entry(n) : current_dir;
    if (target == current_dir) {
        dir_node *next = step_next(current_dir);
        change_to(next->name);
        dirstack_release(current_dir);
        become_current_dir(next, options);
    } else {
        dirstack_release(target);
        update_dirstack_var();
        show_dirstack(options);
    }
}

void bi_dirs(qchar **words, cmd_node *) {
    ++words;
    int options = parse_dir_options(words, DIRS_OPTIONS, "");
    bool file_option = options & (DIR_OPT_SAVE | DIR_OPT_LOAD);
    if ((options & DIR_OPT_PREV) || (words[0] && (!file_option || words[1])))
        raise_error(e_usage_flags, command_name, DIRS_OPTIONS, "");
    if (options & DIR_OPT_CLEAR) {
        while (step_next(current_dir) != current_dir)
            dirstack_release(step_next(current_dir));
        update_dirstack_var();
    }
    if (options & DIR_OPT_LOAD)
        read_dirs_file(words[0]);
    else if (options & DIR_OPT_SAVE)
        save_dirs_file(words[0], true);
    if (!(options & (DIR_OPT_SAVE | DIR_OPT_LOAD | DIR_OPT_CLEAR)) || (options & DIR_OPT_P))
        show_dirstack(options);
}

}  // namespace vorn
