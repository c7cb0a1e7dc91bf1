// The directory stack. Its entries and a static head node form a ring; entry 0, the current
// directory, is the one cwd and PWD name. cd replaces the top, pushd adds in front of it or turns
// the ring, popd removes. Names are kept canonical: "." and ".." resolved as text (through
// symbolic links unless ignore_symlinks is set), links chased with chase_symlinks, and a name
// that is the home directory by device and inode written as home's own text.
#include "dir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "char.h"
#include "const.h"
#include "err.h"
#include "func.h"
#include "glob.h"
#include "print.h"
#include "set.h"

namespace kelm {

// Keeps the process's working directory, the top of the stack and the cwd and PWD names in step. A
// command that changes directory calls chdir first and alters the ring only once that has
// succeeded, so a failed change raises an error with the stack as it was; after_chdir then
// publishes the new top. A typed name goes through chdir_via_cdpath to absolute_name, which builds
// on the old top's name and so must run before dir_current moves. dirstack_setup has to come
// before the builtins, which follow dir_current without a null test.
dir_node *dir_current = nullptr;

namespace {

using qstring = std::basic_string<qchar>;

constexpr std::size_t PATH_BUFFER = 1024;
constexpr int SHOW_LONG = 1, SHOW_NUMBERED = 2, SHOW_WRAP = 4;
constexpr std::size_t WRAP_WIDTH = 78, WRAP_ENTRY_MAX = 80;
constexpr int LINK_FOLLOW_MAX = 64;  // a ring of links would never end

dir_node dir_head = {&dir_head, &dir_head, 0, nullptr};
// Tells after_chdir whether to list the stack. cd starts it at 0 and raises it when "+n", cdpath
// or a variable chose the directory; pushd and popd set it to 1. It must be set before after_chdir
// runs.
int print_dirs_after = 0;

// The device and inode of home, kept while home keeps the same text.
std::string home_cached_text;
struct stat home_cached_stat;
bool home_cached_ok = false;

bool var_is_set(const qchar *name) { return var_lookup(name, var_tree) != nullptr; }

std::string home_text() {
    if (!var_is_set(STR_home)) return "";
    return narrow_qstr(var_value(STR_home, var_tree));
}

dir_node *new_entry(const qchar *name) {
    auto *node = static_cast<dir_node *>(xcalloc(1, sizeof(dir_node)));
    node->name = qstr_dup(name);
    return node;
}

// Entry after node in stack order, the head skipped.
dir_node *next_entry(dir_node *node) {
    node = node->next;
    // With a single entry, stepping over the head leads back to node itself; pushd and popd use
    // that to see that there is no other entry.
    return node == &dir_head ? node->next : node;
}

// The node must be off the ring. Placed before dir_current it becomes the entry above it; placed
// before the head it becomes the last in the ring.
void link_before(dir_node *node, dir_node *at) {
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
}

void unlink_entry(dir_node *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // The links are cleared last, since the neighbours are reached through them. From here on the
    // node can't serve as a position for link_before.
    node->next = node->prev = nullptr;
}

void show_dirstack_with(int options);

// Expects the process to be in node's directory already. The cwd variable is handed its own
// duplicate of the name, because a later cd or popd may free the node.
void after_chdir(dir_node *node) {
    dir_current = node;
    set_var(STR_cwd, qstr_dup(node->name), VAR_READWRITE);
    put_env_var(STR_PWD, node->name);
    if (print_dirs_after && !var_is_set(STR_pushdsilent)) show_dirstack_with(0);
}

// ---- canonical names ----

bool is_link(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The target of the link at prefix, joined with rest: a relative target between the link's
// parent and rest, an absolute one in place of everything.
std::string through_link(const std::string &prefix, const std::string &rest) {
    // readlink writes no terminating zero, so one byte is held back for it.
    char target[PATH_BUFFER];
    ssize_t n = readlink(prefix.c_str(), target, sizeof target - 1);
    // When the link can't be read, the unchanged path goes back and the caller tries it again; its
    // count of followed links ends the repetition.
    if (n < 0) return prefix + rest;
    target[n] = 0;
    if (target[0] == '/') return std::string(target) + rest;
    std::size_t slash = prefix.rfind('/');
    // The cut keeps the slash: prefix "/a/l" with target "../b" and rest "/c" gives "/a/../b/c",
    // whose ".." the caller's loop then resolves.
    return prefix.substr(0, slash + 1) + target + rest;
}

// "." and ".." removed, "/" runs collapsed, links followed as the variables ask, from offset
// start on.
std::string resolve_components(std::string path, std::size_t start) {
    bool ignore = var_is_set(STR_ignore_symlinks);
    bool chase = var_is_set(STR_chase_symlinks) && !ignore;
    int links = 0;
    std::string done = path.substr(0, start);
    std::string rest = path.substr(start);
    while (!done.empty() && done.back() == '/') done.pop_back();
    for (;;) {
        std::size_t i = 0;
        while (i < rest.size() && rest[i] == '/') ++i;
        if (i >= rest.size()) break;
        std::size_t end = rest.find('/', i);
        std::string part = rest.substr(i, end == std::string::npos ? std::string::npos : end - i);
        rest = end == std::string::npos ? "" : rest.substr(end);
        if (part == ".") continue;
        if (part == "..") {
            // The parent of a link is the parent of its target, so the target is put in place of
            // the link and the walk starts over. With "/a/l" linked to "/x/y", "/a/l/../b" becomes
            // "/x/y/../b" and ends as "/x/b". Past the limit, ".." just drops the last component.
            if (!ignore && !done.empty() && is_link(done) && links++ < LINK_FOLLOW_MAX) {
                std::string joined = through_link(done, "/.." + rest);
                done.clear();
                rest = joined;
                continue;
            }
            std::size_t slash = done.rfind('/');
            // At the root done is empty and stays so, which makes "/.." the same as "/".
            done = slash == std::string::npos ? "" : done.substr(0, slash);
            continue;
        }
        std::string candidate = done + "/" + part;
        if (chase && is_link(candidate) && links++ < LINK_FOLLOW_MAX) {
            std::string joined = through_link(candidate, rest);
            done.clear();
            // The target may itself contain links or dots, so the joined path is walked again from
            // the root.
            rest = joined;
            continue;
        }
        done = candidate;
    }
    return done.empty() ? "/" : done;
}

bool same_file(const std::string &path, const struct stat &than) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_dev == than.st_dev && st.st_ino == than.st_ino;
}

// A name that is the home directory, or below it, by device and inode, is written with home's text.
std::string home_fix(const std::string &path) {
    std::string home = home_text();
    if (home.empty() || home[0] != '/') return path;
    if (path == home || (path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')) return path;
    // The cached text starts empty while home here begins with "/", so the first call always fills
    // the cache. A failed stat is kept as well, until home's text changes.
    if (home != home_cached_text) {
        home_cached_text = home;
        home_cached_ok = stat(home.c_str(), &home_cached_stat) == 0;
    }
    if (!home_cached_ok) return path;
    // Tries the whole path, then each parent below the root. If "/mnt/u" is the same directory as
    // home "/home/u", "/mnt/u/src" fails the first test, matches at "/mnt/u" and comes back as
    // "/home/u/src".
    for (std::string part = path; !part.empty();) {
        if (same_file(part, home_cached_stat)) return home + path.substr(part.size());
        std::size_t slash = part.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        part.resize(slash);
    }
    return path;
}

std::string current_name() { return dir_current ? std::string(narrow_qstr(dir_current->name)) : "/"; }

// ---- changing directory ----

[[noreturn]] void raise_system(const std::string &name, int error) {
    raise_error(e_name_system_text, name.c_str(), std::strerror(error));
}

// With ignore_symlinks set, leading dots are applied to the text of the current name before chdir
// sees them, as the kernel would take ".." from a link's target. From "/a/b", "../c" gives "/a/c".
// Other paths come back unchanged.
std::string normalize_dir(const std::string &path) {
    if (path.empty() || path[0] == '/' || !var_is_set(STR_ignore_symlinks)) return path;
    std::string base = current_name();
    std::string rest = path;
    for (;;) {
        if (rest == "." || rest.compare(0, 2, "./") == 0) {
            rest = rest.size() > 2 ? rest.substr(2) : "";
        } else if (rest == ".." || rest.compare(0, 3, "../") == 0) {
            std::size_t slash = base.rfind('/');
            base = slash == std::string::npos || slash == 0 ? "" : base.substr(0, slash);
            rest = rest.size() > 3 ? rest.substr(3) : "";
        } else {
            break;
        }
    }
    std::string result = base + (rest.empty() ? "" : "/" + rest);
    return result.empty() ? "/" : result;
}

qchar *absolute_name(const std::string &name) {
    std::string full = name;
    std::size_t start = 0;
    if (name.empty() || name[0] != '/') {
        std::string base = current_name();
        if (base != "/") base += "/";
        full = base + name;
        // Resolving starts at the slash that ends the base, so the current name is not walked
        // again: "/usr" and "lib" give "/usr/lib" with start 4.
        start = base.size() - 1;
    }
    return qstr_from_text(home_fix(resolve_components(full, start)).c_str());
}

// Also true for absolute words. These name one definite place, so neither cdpath nor a variable is
// tried for them.
bool starts_relative(const std::string &w) {
    return w[0] == '/' || w.compare(0, 2, "./") == 0 || w.compare(0, 3, "../") == 0;
}

// The directory the word names, changed to: the word as it is, then through cdpath, then as a
// variable holding a directory. Returns the new entry's name.
qchar *chdir_via_cdpath(const qchar *word) {
    malloc_ptr<qchar> expanded(glob_word(word, 0));
    std::string dir = narrow_qstr(expanded.get());
    std::string normal = normalize_dir(dir);
    if (chdir(normal.c_str()) == 0) return absolute_name(normal);
    int error = errno;
    if (chdir(dir.c_str()) == 0) return absolute_name(dir);
    // Saved now because the cdpath and variable attempts overwrite errno; the final message is
    // then about the word as typed.
    error = errno;
    if (!dir.empty() && !starts_relative(dir)) {
        if (var_node *cd = var_lookup(STR_cdpath, var_tree)) {
            for (qchar **p = cd->value; p && *p; ++p) {
                std::string candidate = std::string(narrow_qstr(*p)) + "/" + dir;
                if (candidate.size() >= PATH_BUFFER) continue;
                if (chdir(candidate.c_str()) == 0) {
                    print_dirs_after = 1;
                    return absolute_name(candidate);
                }
            }
        }
        if (var_node *v = var_lookup(expanded.get(), var_tree); v && v->value && v->value[0]) {
            std::string value = narrow_qstr(v->value[0]);
            // Only a value beginning with "/" or "." is taken as a directory, so a variable
            // holding ordinary text does not redirect the command.
            if ((value[0] == '/' || value[0] == '.') && chdir(value.c_str()) == 0) {
                print_dirs_after = 1;
                return absolute_name(value);
            }
        }
    }
    raise_system(dir, error);
}

// "+n": the entry n places down, or null when the word is not of that form.
dir_node *entry_at(const qchar *word) {
    if ((word[0] != '+') || !word[1]) return nullptr;
    long n = 0;
    for (const qchar *p = word + 1; *p; ++p) {
        if (*p < '0' || *p > '9') return nullptr;
        n = n * 10 + (*p - '0');
        if (n > INT_MAX) n = INT_MAX;
    }
    // "+0" also returns null, so callers never receive the top from here.
    if (n <= 0) return nullptr;
    dir_node *node = dir_current;
    for (long i = 0; i < n; ++i) {
        node = next_entry(node);
        // Coming round to the top means n is at least the number of entries: with three, "+2" is
        // the last and "+3" raises. This also bounds the loop for huge numbers.
        if (node == dir_current) raise_error(e_dirstack_not_that_deep | RAISE_WITH_NAME);
    }
    return node;
}

void change_to(dir_node *node) {
    std::string name = narrow_qstr(node->name);
    if (chdir(name.c_str()) != 0) raise_system(name, errno);
}

// Leading "-" words; returns the option bits and leaves words at the first other word.
int read_options(qchar **&words, const char *usage_tail) {
    // The words pointer is taken by reference, so the caller goes on from the first word that is
    // not an option.
    int options = 0;
    for (; *words && (*words)[0] == '-'; ++words) {
        for (const qchar *p = *words + 1; *p; ++p) {
            switch (*p) {
            case 'l': options |= SHOW_LONG; break;
            case 'v': options |= SHOW_NUMBERED; break;
            case 'n': options |= SHOW_WRAP; break;
            default: raise_error(e_usage_flags, command_name, usage_tail);
            }
        }
    }
    return options;
}

void at_most_one(qchar **words) {
    if (*words && words[1]) raise_error(e_too_many_arguments | RAISE_WITH_NAME);
}

bool shown_with_tilde(const std::string &home, const std::string &name) {
    // The character after the prefix must end the name or be a slash, or home "/home/u" would turn
    // "/home/u2" into "~2".
    return !home.empty() && home != "/" && name.compare(0, home.size(), home) == 0 &&
           (name.size() == home.size() || name[home.size()] == '/');
}

void show_dirstack_with(int options) {
    std::string home = home_text();
    std::size_t width = 0;
    int number = 0;
    dir_node *node = dir_current;
    do {
        std::string name = narrow_qstr(node->name);
        bool tilde = !(options & SHOW_LONG) && shown_with_tilde(home, name);
        std::string shown = tilde ? "~" + name.substr(home.size()) : name;
        std::size_t entry_width = shown.size() + (tilde ? 2 : 1);
        if (options & SHOW_WRAP) {
            width += entry_width;
            // The width already includes the entry about to be printed: 70 columns used plus 12
            // makes 82, so it moves to a new line and the count restarts at 12. An entry of 80 or
            // more gets no break before it, as it would not fit on a fresh line either.
            if (width > WRAP_WIDTH && entry_width < WRAP_ENTRY_MAX) {
                print_formatted("\n");
                width = entry_width;
            }
        }
        if (options & SHOW_NUMBERED) print_formatted("%d\t", number++);
        print_formatted("%s%s", shown.c_str(), (options & SHOW_NUMBERED) ? "\n" : " ");
        node = next_entry(node);
    } while (node != dir_current);
    if (!(options & SHOW_NUMBERED)) print_formatted("\n");
}

}  // namespace

// Takes over path, frees it and returns a new string, so the result must replace the caller's
// pointer. The start argument serves only as a switch: null or empty leaves dots and links
// unresolved.
qchar *canon_path(qchar *path, const qchar *start) {
    malloc_ptr<qchar> owned(path);
    std::string text = narrow_qstr(path);
    if (text.empty() || text[0] != '/') {
        std::string base = var_is_set(STR_cwd) ? narrow_qstr(var_value(STR_cwd, var_tree)) : "/";
        text = base + "/" + text;
    }
    bool components = start && *start;
    return qstr_from_text(home_fix(components ? resolve_components(text, 0) : text).c_str());
}

// Frees path like canon_path, but skips home_fix, which would write the name with the text home
// holds now.
qchar *canon_new_home(qchar *path) {
    malloc_ptr<qchar> owned(path);
    return qstr_from_text(resolve_components(narrow_qstr(path), 0).c_str());
}

void dirstack_setup(const qchar *home) {
    char buffer[PATH_MAX];
    malloc_ptr<char> home_text_copy(home && *home ? text_dup(narrow_qstr(home)) : nullptr);
    std::string chosen;
    if (getcwd(buffer, sizeof buffer)) {
        struct stat here;
        const char *pwd = std::getenv("PWD");
        bool known = stat(buffer, &here) == 0;
        // getcwd returns a name without links. Home's or PWD's spelling is preferred when it is
        // the same directory by device and inode, so with getcwd "/vol/u" and a matching PWD
        // "/home/u" the entry reads "/home/u".
        if (known && home_text_copy && same_file(home_text_copy.get(), here))
            chosen = home_text_copy.get();
        else if (known && pwd && pwd[0] == '/' && same_file(pwd, here))
            chosen = pwd;
        else
            chosen = home_fix(buffer);
    } else {
        print_formatted("kelm: %s\n", std::strerror(errno));
        const char *tries[] = {home_text_copy.get(), "/"};
        // The first directory that can be entered becomes the only entry; with neither, the shell
        // can't start and exits after flushing the messages.
        for (const char *dir : tries) {
            if (!dir) continue;
            print_formatted("kelm: Trying to start from \"%s\"\n", dir);
            if (chdir(dir) == 0) {
                chosen = dir;
                break;
            }
        }
        if (chosen.empty()) {
            flush_output();
            shell_exit(1);
        }
    }
    malloc_ptr<qchar> name(qstr_from_text(chosen.c_str()));
    dir_node *node = new_entry(name.get());
    link_before(node, &dir_head);
    print_dirs_after = 0;
    after_chdir(node);
}

void dirstack_rebuild_names() {
    if (!dir_current) return;
    // canon_path frees the old name and its result takes the place. The head is left out, having
    // no name.
    for (dir_node *n = dir_head.next; n != &dir_head; n = n->next) n->name = canon_path(n->name, STR_empty);
    set_var(STR_cwd, qstr_dup(dir_current->name), VAR_READWRITE);
    put_env_var(STR_PWD, dir_current->name);
}

void dirstack_release(dir_node *node) {
    // An entry still referenced keeps its memory and name for its holders and only leaves the
    // ring. The caller must have unlinked the node before, as its neighbours are not touched here.
    if (node->refs > 0) {
        node->next = node->prev = nullptr;
        return;
    }
    std::free(node->name);
    std::free(node);
}

void show_dir_with_tilde(const qchar *home, const qchar *name) {
    std::string h = home ? narrow_qstr(home) : "";
    std::string n = narrow_qstr(name);
    if (shown_with_tilde(h, n))
        print_formatted("~%s", n.substr(h.size()).c_str());
    else
        print_formatted("%s", n.c_str());
}

void bi_cd(qchar **words, cmd_node *) {
    ++words;
    read_options(words, " [<dir>]");
    at_most_one(words);
    print_dirs_after = 0;
    if (*words) {
        if (dir_node *found = entry_at(*words)) {
            print_dirs_after = 1;
            // entry_at never returns the top, so found survives the removal of the old top below.
            change_to(found);
            dir_node *old = dir_current;
            unlink_entry(old);
            dirstack_release(old);
            after_chdir(found);
            return;
        }
    }
    qchar *name;
    if (!*words) {
        if (!var_is_set(STR_home) || !*var_value(STR_home, var_tree)) raise_error(e_no_home_directory | RAISE_WITH_NAME);
        if (chdir(narrow_qstr(var_value(STR_home, var_tree))) != 0) raise_error(e_cannot_change_to_home | RAISE_WITH_NAME);
        name = qstr_dup(var_value(STR_home, var_tree));
    } else {
        name = chdir_via_cdpath(*words);
    }
    dir_node *node = new_entry(name);
    std::free(name);
    dir_node *old = dir_current;
    // The new entry goes in while old still marks the place; unlinking old first would clear the
    // links that link_before reads.
    link_before(node, old);
    unlink_entry(old);
    dirstack_release(old);
    after_chdir(node);
}

void bi_pushd(qchar **words, cmd_node *) {
    ++words;
    read_options(words, " [<dir>|+<n>]");
    at_most_one(words);
    print_dirs_after = 1;
    if (!*words) {
        dir_node *second = next_entry(dir_current);
        if (second == dir_current) raise_error(e_no_other_directory | RAISE_WITH_NAME);
        change_to(second);
        unlink_entry(second);
        // Swaps the top two: a b c becomes b a c.
        link_before(second, dir_current);
        after_chdir(second);
        return;
    }
    if (dir_node *found = entry_at(*words)) {
        change_to(found);
        // No entry moves; making found the top turns the ring, so "+1" on a b c reads b c a.
        after_chdir(found);
        return;
    }
    qchar *name = chdir_via_cdpath(*words);
    dir_node *node = new_entry(name);
    std::free(name);
    link_before(node, dir_current);
    after_chdir(node);
}

void bi_popd(qchar **words, cmd_node *) {
    ++words;
    read_options(words, " [+<n>]");
    at_most_one(words);
    print_dirs_after = 1;
    dir_node *chosen = dir_current;
    if (*words) {
        chosen = entry_at(*words);
        // Unlike pushd, popd does not try such a word as a directory name.
        if (!chosen) raise_error(e_bad_directory | RAISE_WITH_NAME);
    }
    // The last entry can't be removed, which keeps dir_current pointing at a live node.
    if (next_entry(chosen) == chosen) raise_error(e_directory_stack_empty | RAISE_WITH_NAME);
    if (chosen == dir_current) {
        dir_node *second = next_entry(dir_current);
        // Done before the unlink, so that a directory which can't be entered leaves the stack
        // whole.
        change_to(second);
        unlink_entry(chosen);
        dirstack_release(chosen);
        after_chdir(second);
    } else {
        unlink_entry(chosen);
        dirstack_release(chosen);
        // The working directory stays the same here, so after_chdir is not called and the list is
        // printed directly.
        show_dirstack_with(0);
    }
}

void bi_dirs(qchar **words, cmd_node *) {
    ++words;
    int options = read_options(words, "");
    if (*words) raise_error(e_usage_flags, "dirs", "");
    show_dirstack_with(options);
}

}  // namespace kelm
