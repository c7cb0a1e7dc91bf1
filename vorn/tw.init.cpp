// The item sources of completion. Each kind of item (Part of the completion engine's kinds) is
// walked by one routine that hands every candidate name to the engine in turn: directory
// entries, command names, variables and the environment, users and groups, aliases, rules,
// words of a variable or list, signals and jobs. Command names come from a cache of the
// absolute path directories, the aliases and the builtins, dropped whenever any of them changes.
#include "tw.init.h"

#include <algorithm>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <vector>

#include "ed.h"
#include "sh.err.h"
#include "sh.exec.h"
#include "sh.func.h"
#include "sh.h"
#include "sh.init.h"
#include "sh.proc.h"
#include "sh.set.h"
#include "tw.comp.h"
#include "tw.parse.h"
#include "vn.const.h"

namespace vorn {

namespace {

// Completion candidates are produced here by kind: walk_items picks a source, and each name goes
// to the visitor with a directory part and flags. Most sources first gather their names into a
// vector and then offer them, so no database or directory is open while the visitor runs. Command
// names are instead kept in a cache that walk_commands builds on first use and clear_command_cache
// empties. A visitor stops a walk by returning false, which does not make the walk a failure.
std::vector<qstring> command_cache;
bool command_cache_built = false;
// Set while the cache is built, this tells walk_commands that some path directories have to be
// read anew at every walk.
bool path_has_relative = false;

// The cast keeps bytes from 0x80 up from being sign-extended into the high bits, where characters
// carry their marks.
qstring widen(const char *text) {
    qstring s;
    for (; *text; ++text) s.push_back(static_cast<unsigned char>(*text));
    return s;
}

// Blocks interrupts for a database read or a cache change.
struct interrupts_blocked {
    sigset_t old;
    interrupts_blocked() : old(block_signal(SIGINT)) {}
    // The destructor puts the old mask back on every way out, including an exception.
    ~interrupts_blocked() { restore_mask(old); }
};

// An unset path gives null, so callers test the pointer before the first word.
qchar **path_words() {
    var_node *v = var_lookup(STR_path, var_tree);
    return v ? v->value : nullptr;
}

// Names such as "#tmp#", ".profile" and "prog.c~" are left out. The length test keeps an empty
// name from being read before its start.
bool never_a_command(const char *name) {
    std::size_t n = std::strlen(name);
    return name[0] == '#' || name[0] == '.' || (n > 0 && name[n - 1] == '~');
}

void add_tree_names(var_node *head, std::vector<qstring> &into) {
    walk_vars(head, [](var_node *n, void *data) {
        if (n->name) static_cast<std::vector<qstring> *>(data)->push_back(n->name);
    }, &into);
}

// Names come from absolute path directories, then aliases, then builtins. The built flag is set
// last, so a build cut short by an exception is repeated at the next walk.
void build_command_cache() {
    interrupts_blocked guard;
    command_cache.clear();
    path_has_relative = false;
    bool executables_only = var_lookup(STR_recognize_only_executables, var_tree) != nullptr;
    for (qchar **w = path_words(); w && *w; ++w) {
        // What a relative word names changes with the current directory, so its entries cannot be
        // cached. An empty word also lands here, since its first character is the null.
        if ((**w & CHAR_MASK) != '/') {
            path_has_relative = true;
            continue;
        }
        DIR *dir = opendir(narrow_qstr(*w));
        if (!dir) continue;
        qstring dir_name = *w;
        while (struct dirent *d = readdir(dir)) {
            // An inode number of zero marks an entry that is not in use.
            if (!d->d_ino || never_a_command(d->d_name)) continue;
            qstring name = widen(d->d_name);
            // Testing every file is costly, so it happens only while recognize_only_executables is
            // set. Without it, plain files in the path are offered too.
            if (executables_only && !is_executable(dir_name.c_str(), name.c_str(), 0)) continue;
            command_cache.push_back(std::move(name));
        }
        closedir(dir);
    }
    std::vector<qstring> aliases;
    add_tree_names(alias_tree, aliases);
    for (qstring &name : aliases)
        if (!never_a_command(narrow_qstr(name.c_str()))) command_cache.push_back(std::move(name));
    for (std::size_t i = 0; i < builtin_count; ++i) command_cache.push_back(widen(builtin_table[i].name));
    // unique removes neighbouring duplicates only, so the names must be sorted first. A command
    // found in two directories, or also present as an alias, is then offered once.
    sort_names(command_cache);
    command_cache.erase(std::unique(command_cache.begin(), command_cache.end()), command_cache.end());
    command_cache_built = true;
}

// Entries of a directory, "." for an empty name.
bool walk_directory(const qstring &directory, const qstring &dir_part, int flags, const item_visitor &visit) {
    DIR *dir = opendir(directory.empty() ? "." : narrow_qstr(directory.c_str()));
    if (!dir) return false;
    // All names are read and the directory is closed before the first visit, so a visitor that
    // stops early or throws leaves no directory open.
    std::vector<qstring> names;
    while (struct dirent *d = readdir(dir)) names.push_back(widen(d->d_name));
    closedir(dir);
    for (const qstring &name : names)
        if (!visit(name, dir_part, flags)) break;
    // A false result means the directory could not be opened. An empty directory or an early stop
    // still counts as walked.
    return true;
}

bool walk_commands(const item_visitor &visit) {
    if (!command_cache_built) build_command_cache();
    for (const qstring &name : command_cache)
        if (!visit(name, qstring(), SF_DIR_OK)) return true;
    if (!path_has_relative || !var_lookup(STR_path, var_tree)) return true;
    for (qchar **w = path_words(); w && *w; ++w) {
        if ((**w & CHAR_MASK) == '/') continue;
        qstring word = *w;
        // Both spellings mean the current directory, whose entries need no prefix. For a word like
        // "bin", "bin/" is passed along as the directory part.
        if (word.empty() || word == widen(".")) {
            walk_directory(qstring(), qstring(), SF_EXEC_CHECK | SF_DIR_OK, visit);
        } else {
            walk_directory(word, word + qchar('/'), SF_EXEC_CHECK, visit);
        }
    }
    return true;
}

void walk_words(const std::vector<qstring> &words, const item_visitor &visit) {
    for (const qstring &w : words)
        if (!visit(w, qstring(), 0)) return;
}

std::vector<qstring> tree_names(var_node *head, bool with_value_only) {
    std::vector<qstring> names;
    // The callback is a lambda without captures and gets a single data pointer, so the vector and
    // the switch travel together in this struct.
    struct walk_data {
        std::vector<qstring> *names;
        bool with_value_only;
    } data{&names, with_value_only};
    walk_vars(head, [](var_node *n, void *p) {
        auto *d = static_cast<walk_data *>(p);
        if (n->name && (!d->with_value_only || n->value)) d->names->push_back(n->name);
    }, &data);
    return names;
}

std::vector<qstring> environment_names() {
    std::vector<qstring> names;
    for (qchar **e = shell_environment; e && *e; ++e) {
        qstring entry = *e;
        // "HOME=/root" gives "HOME". An entry without an equals sign is kept whole, because substr
        // accepts npos as its length.
        names.push_back(entry.substr(0, entry.find('=')));
    }
    return names;
}

// Splits a list at unquoted blanks and newlines.
std::vector<qstring> split_list(const qstring &text) {
    std::vector<qstring> words;
    qstring word;
    for (qchar c : text) {
        // The comparison comes before masking, so a quoted blank stays inside its word. Runs of
        // blanks give no empty words.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c & CHAR_MASK);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

std::vector<qstring> user_names() {
    interrupts_blocked guard;
    std::vector<qstring> names;
    // Rewinding first makes the read start at the first entry. Each name is copied at once because
    // getpwent may reuse its storage on the next call.
    setpwent();
    while (struct passwd *pw = getpwent()) names.push_back(widen(pw->pw_name));
    endpwent();
    return names;
}

std::vector<qstring> group_names() {
    interrupts_blocked guard;
    std::vector<qstring> names;
    // The same rewind and immediate copy as for users apply to the group database.
    setgrent();
    while (struct group *gr = getgrent()) names.push_back(widen(gr->gr_name));
    endgrent();
    return names;
}

std::vector<qstring> job_texts() {
    std::vector<qstring> texts;
    // Going by job number puts the texts in job order. Within a job only the process that leads it
    // is used, so a pipeline contributes one text and not one for each process.
    for (int n = 1; n <= highest_job; ++n)
        for (proc_rec *p = proc_list; p; p = p->next)
            if (p->job == n && p->pid == p->leader && p->command) {
                texts.push_back(p->command);
                break;
            }
    return texts;
}

std::vector<qstring> signal_names() {
    std::vector<qstring> names;
    // Rows without a name are gaps in the table and are skipped. They do not end it.
    for (int i = 0; i < SIGNAL_ROWS; ++i)
        if (signal_table[i].name) names.push_back(widen(signal_table[i].name));
    return names;
}

std::vector<qstring> limit_names() {
    std::vector<qstring> names;
    for (std::size_t i = 0; const char *name = resource_limit_name(i); ++i) names.push_back(widen(name));
    return names;
}

std::vector<qstring> binding_names() {
    std::vector<qstring> names;
    // This table ends at a null name, unlike the signal table, which is walked by its row count.
    for (int i = 0; editor_command_names[i].name; ++i) names.push_back(widen(editor_command_names[i].name));
    return names;
}

}  // namespace

// The names are built again at the next command walk, so this costs little when several changes
// follow one another.
void clear_command_cache() {
    interrupts_blocked guard;
    command_cache.clear();
    command_cache_built = false;
}

bool walk_items(int kind, const qstring &directory, const qstring &pattern, const item_visitor &visit) {
    // The path flag is removed because the directory to search arrives as its own argument. A
    // false result can come only from the directory kinds, when the directory cannot be opened.
    switch (kind & ~ITEM_PATH) {
    case ITEM_COMMAND: return walk_commands(visit);  // with a directory, prepare_search made it files
    case ITEM_EXPLAIN: return true;  // a text to show, no items
    case ITEM_NONE:
    case ITEM_FILE:
    case ITEM_DIRECTORY:
    case ITEM_TEXT: return walk_directory(directory, qstring(), 0, visit);
    // Shell variables come first, then the environment. The lists are joined without removing
    // duplicates, so a name in both is offered twice.
    case ITEM_VARIABLE: {
        std::vector<qstring> names = tree_names(var_tree, true);
        std::vector<qstring> env = environment_names();
        names.insert(names.end(), env.begin(), env.end());
        walk_words(names, visit);
        return true;
    }
    case ITEM_SHELLVAR: walk_words(tree_names(var_tree, true), visit); return true;
    case ITEM_ENVVAR: walk_words(environment_names(), visit); return true;
    case ITEM_ALIAS: walk_words(tree_names(alias_tree, false), visit); return true;
    case ITEM_COMPLETION: walk_words(tree_names(completion_rule_tree, false), visit); return true;
    case ITEM_VARLIST: {
        std::vector<qstring> words;
        // Here pattern holds a variable's name, and an unknown variable gives no candidates. A
        // word such as "a=b" is offered as "a".
        if (var_node *n = var_lookup(pattern.c_str(), var_tree))
            for (qchar **w = n->value; w && *w; ++w) {
                qstring word = *w;
                words.push_back(word.substr(0, word.find('=')));
            }
        walk_words(words, visit);
        return true;
    }
    // Here pattern is the list itself, either written in the rule or collected from a command's
    // output.
    case ITEM_WORDLIST: walk_words(split_list(pattern), visit); return true;
    case ITEM_LOGIN:
    case ITEM_USER: walk_words(user_names(), visit); return true;
    case ITEM_GROUP: walk_words(group_names(), visit); return true;
    case ITEM_JOB: walk_words(job_texts(), visit); return true;
    case ITEM_SIGNAL: walk_words(signal_names(), visit); return true;
    case ITEM_BINDING: walk_words(binding_names(), visit); return true;
    case ITEM_LIMIT: walk_words(limit_names(), visit); return true;
    // A kind without a source, ITEM_UNSET among them, offers nothing and still counts as walked.
    default: return true;
    }
}

}  // namespace vorn
