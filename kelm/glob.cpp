// File-name expansion of words: command substitution of backquoted text (a child runs the text
// and its output becomes words), brace alternatives and ~user, done by the shell itself; the
// wildcards "*", "?" and "[...]" go to the C library's glob, and every wildcard word must match
// something. Also the string pattern matcher of switch, =~ and the pattern arguments of unset,
// and the collation order of listed names.
#include "glob.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "char.h"
#include "const.h"
#include "err.h"
#include "exec.h"
#include "kelm.h"
#include "lex.h"
#include "parse.h"
#include "proc.h"
#include "sem.h"
#include "set.h"

namespace kelm {

int expansion_flags = 0;

namespace {

using qstring = std::basic_string<qchar>;
using word_list = std::vector<qstring>;

// A brace alternative and a ~ expansion are each built within this many characters.
constexpr std::size_t EXPANSION_BUFFER = 1024;
constexpr std::size_t USER_NAME_MAX = 1022;
// Brace alternatives multiply; past this many characters in all the expansion is refused as
// running out of memory rather than left to exhaust it.
constexpr std::size_t BRACE_TOTAL_MAX = std::size_t{1} << 24;
// Each word of command output has a room of 1020 units: one per character, one for its end,
// and the room may never reach 0, so a word holds at most 1018 characters.
constexpr std::size_t BACKQUOTE_WORD_ROOM = 1020;
constexpr std::size_t BACKQUOTE_WORD_MAX = BACKQUOTE_WORD_ROOM - 2;
constexpr std::size_t BACKQUOTE_READ = 1024;

bool is_char(qchar c, char what) { return c == static_cast<qchar>(what); }  // unquoted only

bool is_lone_brace(const qchar *w) {
    return is_char(w[0], '{') && (w[1] == 0 || (is_char(w[1], '}') && w[2] == 0));
}

bool holds_char(const qchar *w, char what) {
    for (; *w; ++w)
        if (is_char(*w, what)) return true;
    return false;
}

bool has_brace(const qchar *w) { return !is_lone_brace(w) && holds_char(w, '{'); }

bool is_wildcard(qchar c) { return is_char(c, '*') || is_char(c, '?') || is_char(c, '['); }

bool holds_wildcard(const qstring &w) {
    for (qchar c : w)
        if (is_wildcard(c)) return true;
    return false;
}

qchar **to_vector(const word_list &words) {
    qchar **v = vec_new(words.size() + 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        v[i] = static_cast<qchar *>(xmalloc((words[i].size() + 1) * sizeof(qchar)));
        qstr_copy(v[i], words[i].c_str());
    }
    return v;
}

word_list to_list(qchar *const *vec) {
    word_list out;
    for (qchar *const *w = vec; w && *w; ++w) out.emplace_back(*w);
    return out;
}

bool variable_set(const qchar *name) { return var_lookup(name, var_tree) != nullptr; }

[[noreturn]] void raise_with_word(int id, const qchar *word) {
    set_command_name(narrow_qstr(word));
    raise_error(id | RAISE_WITH_NAME);
}

// ---- braces ----

// The alternatives of the first brace group of word, each with the prefix and the suffix.
word_list expand_braces_word(const qstring &word) {
    std::size_t open = 0;
    while (!is_char(word[open], '{')) ++open;
    std::size_t close = std::string::npos;
    std::vector<std::size_t> commas;
    int depth = 0;
    for (std::size_t i = open + 1; i < word.size(); ++i) {
        qchar c = word[i];
        if (is_char(c, '[')) {
            ++i;
            while (i < word.size() && !is_char(word[i], ']')) ++i;
            if (i >= word.size()) raise_error(e_missing_char, ']');
        } else if (is_char(c, '{')) {
            ++depth;
        } else if (is_char(c, '}')) {
            if (depth == 0) {
                close = i;
                break;
            }
            --depth;
        } else if (is_char(c, ',') && depth == 0) {
            commas.push_back(i);
        }
    }
    if (close == std::string::npos) raise_error(e_missing_char, '}');
    commas.push_back(close);
    word_list out;
    std::size_t from = open + 1;
    for (std::size_t to : commas) {
        qstring alternative = word.substr(0, open) + word.substr(from, to - from) + word.substr(close + 1);
        if (alternative.size() >= EXPANSION_BUFFER) raise_error(e_word_too_long);
        out.push_back(std::move(alternative));
        from = to + 1;
    }
    return out;
}

// Replaces, in place and in order, every word holding a brace group by its alternatives; the first
// alternative is examined again, so that nested and repeated groups expand left to right.
word_list expand_braces(word_list words) {
    std::size_t total = 0;
    for (const qstring &w : words) total += w.size();
    for (std::size_t i = 0; i < words.size();) {
        if (!has_brace(words[i].c_str())) {
            ++i;
            continue;
        }
        word_list alternatives = expand_braces_word(words[i]);
        total -= words[i].size();
        for (const qstring &a : alternatives) total += a.size() + 1;
        if (total > BRACE_TOTAL_MAX) raise_error(e_out_of_memory);
        words.erase(words.begin() + static_cast<long>(i));
        words.insert(words.begin() + static_cast<long>(i), alternatives.begin(), alternatives.end());
    }
    return words;
}

// ---- ~ ----

qstring expand_tilde(const qstring &word) {
    std::size_t end = 1;
    while (end < word.size() && !is_char(word[end], '/')) ++end;
    std::size_t name_length = end - 1;
    if (name_length > USER_NAME_MAX) raise_error(e_unknown_user, narrow_qstr(word.c_str() + 1));
    qchar buffer[EXPANSION_BUFFER];
    for (std::size_t i = 0; i < name_length; ++i) buffer[i] = word[1 + i] & CHAR_MASK;
    buffer[name_length] = 0;
    qstring name(buffer);
    if (name.empty() && !variable_set(STR_home)) raise_error(e_no_home_variable);
    if (!name.empty() && user_home_dir(buffer) != 0) raise_error(e_unknown_user, narrow_qstr(name.c_str()));
    if (name.empty()) return qstring(var_value(STR_home, var_tree)) + word.substr(end);
    qstring result = qstring(buffer) + word.substr(end);
    if (result.size() >= EXPANSION_BUFFER) raise_error(e_word_too_long);
    return result;
}

// ---- command substitution ----

struct backquote_state {
    word_list words;
    qstring current;
    bool literal = false;
    bool quoted = false;  // of the substitution under way
    bool any_quoted = false;
};

void add_output_char(backquote_state &state, qchar c) {
    if (state.current.size() >= BACKQUOTE_WORD_MAX) raise_error(e_word_too_long);
    state.current.push_back(c);
}

void end_output_word(backquote_state &state) {
    if (!state.current.empty() || state.literal) state.words.push_back(state.current);
    state.current.clear();
}

[[noreturn]] void run_backquote_child(const qstring &text, int read_end, int write_end) {
    ::close(read_end);
    try {
        dup2(write_end, 1);
        ::close(write_end);
        dup2(shell_diag, 2);
        dup_std_fds();
        qchar *input = strip_marks(qstr_dup(text.c_str()));
        alias_words = nullptr;
        alias_pos = nullptr;
        eval_words = nullptr;
        eval_pos = nullptr;
        command_text = input;
        command_text_pos = input;
        word_node head;
        init_word_list(&head);
        drop_deferred_error();
        lex_line(&head);
        raise_deferred_error();
        expand_aliases(&head);
        cmd_node *tree = parse_commands(head.next, &head, 0);
        raise_deferred_error();
        if (tree) tree->flags |= CF_IN_PLACE;
        signal(SIGTSTP, SIG_IGN);
        signal(SIGTTIN, SIG_IGN);
        signal(SIGTTOU, SIG_IGN);
        execute_tree(tree, -1, nullptr, nullptr);
    } catch (const shell_jump &) {
    }
    leave_with_status();
}

// Reads the child's output into words. A word ended by the last line's end stays pending: the
// text after the closing backquote continues it.
void read_backquote_output(backquote_state &state, int fd) {
    unsigned char bytes[BACKQUOTE_READ];
    bool word_ended = false;
    apply_sigint_hold();
    for (;;) {
        ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            int c = bytes[i];
            bool breaks = c == 0 || c == '\n' || (!state.quoted && (c == ' ' || c == '\t'));
            if (breaks) {
                if (word_ended) end_output_word(state);
                word_ended = true;
                continue;
            }
            if (word_ended) {
                end_output_word(state);
                word_ended = false;
            }
            add_output_char(state, static_cast<qchar>(state.quoted ? (c | CHAR_QUOTED) : c));
        }
    }
}

void eval_backquote(backquote_state &state, const qstring &text) {
    state.quoted = state.literal || (!text.empty() && (text[0] & CHAR_QUOTED));
    state.any_quoted |= state.quoted;
    stash_building_job();
    struct restore_job {
        ~restore_job() { unstash_building_job(); }
    } restore;
    int fds[2];
    make_pipe(fds);
    static const char shown[] = "` ... `";
    qchar *words[2] = {qstr_from_text(shown), nullptr};
    malloc_ptr<qchar> shown_word(words[0]);
    cmd_node node{};
    node.kind = CMD_SIMPLE;
    node.words = words;
    pid_t pid;
    try {
        pid = fork_child(&node, -1);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    if (pid == 0) run_backquote_child(text, fds[0], fds[1]);
    ::close(fds[1]);
    try {
        read_backquote_output(state, fds[0]);
    } catch (...) {
        ::close(fds[0]);
        wait_foreground();
        throw;
    }
    ::close(fds[0]);
    wait_foreground();
}

// ---- wildcards ----

struct glob_guard {
    glob_t result{};
    ~glob_guard() { globfree(&result); }
};

// Every word through the C library's glob, all names gathered in one result in word order; null
// when a wildcard word matched nothing and nonomatch is not set (such a word stays under
// nonomatch). A word without wildcards is kept as it stands.
qchar **glob_with_platform(const word_list &words) {
    bool nonomatch = variable_set(STR_nonomatch);
    glob_guard g;
    std::vector<qstring> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        qstring plain = words[i];
        strip_marks(plain.data());
        if (!holds_wildcard(words[i])) {
            out.push_back(plain);
            continue;
        }
        std::string pattern = narrow_qstr_escaped(words[i].c_str());
        globfree(&g.result);
        g.result = glob_t{};
        int result = glob(pattern.c_str(), GLOB_NOCHECK, nullptr, &g.result);
        if (result == GLOB_NOSPACE) raise_error(e_out_of_memory);
        if (result == GLOB_ABORTED) raise_with_word(e_internal_glob_error, words[i].c_str());
        // GLOB_NOCHECK gives back the pattern itself when nothing matched.
        struct stat st;
        bool matched = !(g.result.gl_pathc == 1 && pattern == g.result.gl_pathv[0] &&
                         lstat(g.result.gl_pathv[0], &st) != 0);
        if (!matched) {
            if (!nonomatch) return nullptr;
            out.push_back(plain);
            continue;
        }
        for (std::size_t k = 0; k < g.result.gl_pathc; ++k) out.emplace_back(widen_str(g.result.gl_pathv[k]));
    }
    return to_vector(out);
}

word_list expand_special_forms(const word_list &in, bool noglob) {
    word_list words;
    for (const qstring &w : in) {
        if (holds_char(w.c_str(), '`')) {
            malloc_ptr<qchar *> v(backquote_expand(w.c_str(), false));
            for (qchar **p = v.get(); *p; ++p) {
                words.emplace_back(*p);
                std::free(*p);
            }
        } else {
            words.push_back(w);
        }
    }
    if (noglob) return words;
    words = expand_braces(std::move(words));
    for (qstring &w : words)
        if (!w.empty() && is_char(w[0], '~')) w = expand_tilde(w);
    return words;
}

bool pattern_chars_in(const word_list &words) {
    for (const qstring &w : words)
        if (holds_wildcard(w)) return true;
    return false;
}

}  // namespace

int scan_glob_chars(qchar *const *vec) {
    int flags = 0;
    for (qchar *const *w = vec; w && *w; ++w) {
        const qchar *word = *w;
        if (is_lone_brace(word)) continue;
        if (is_char(word[0], '~') || is_char(word[0], '=')) flags |= G_SPECIAL;
        for (const qchar *c = word; *c; ++c) {
            if (is_char(*c, '`') || is_char(*c, '{'))
                flags |= G_SPECIAL;
            else if (is_wildcard(*c))
                flags |= G_GLOB;
        }
    }
    expansion_flags = flags;
    return flags;
}

qchar **strip_quote_marks(qchar **vec) {
    for (qchar **w = vec; w && *w; ++w) strip_marks(*w);
    return vec;
}

void for_each_char(qchar **vec, void (*fn)(qchar *c)) {
    for (qchar **w = vec; w && *w; ++w)
        for (qchar *c = *w; *c; ++c) fn(c);
}

qchar **backquote_expand(const qchar *word, bool literal) {
    backquote_state state;
    state.literal = literal;
    const qchar *p = word;
    for (;;) {
        while (*p && !is_char(*p, '`')) add_output_char(state, *p++);
        if (!*p) break;
        const qchar *start = ++p;
        while (*p && !is_char(*p, '`')) {
            if ((*p & CHAR_MASK) == '\\' && p[1]) ++p;
            ++p;
        }
        if (!*p) raise_error(e_unmatched_char, '`');
        eval_backquote(state, qstring(start, p));
        ++p;
    }
    // A substitution inside double quotes gives a word even when its output was empty.
    if (!state.current.empty() || (state.any_quoted && state.words.empty())) state.words.push_back(state.current);
    return to_vector(state.words);
}

qchar **glob_words(qchar *const *vec) {
    if (!vec || !*vec) return vec_new(1);
    bool noglob = variable_set(STR_noglob);
    int flags = expansion_flags;
    word_list words = to_list(vec);
    if (flags & G_SPECIAL) words = expand_special_forms(words, noglob);
    if (!noglob && (flags & G_GLOB || pattern_chars_in(words))) return glob_with_platform(words);
    return strip_quote_marks(to_vector(words));
}

namespace {

qchar *resolve_multiple_words(qchar **v, const qchar *word, int mode) {
    vec_owner owned{v};
    if (mode == 0) raise_with_word(e_ambiguous, word);
    if (mode == 1) return strip_marks(qstr_dup(v[0]));
    qstring joined;
    for (qchar **p = v; *p; ++p) {
        if (p != v) joined.push_back(' ');
        joined += *p;
    }
    return strip_marks(qstr_dup(joined.c_str()));
}

}  // namespace

qchar *glob_word(const qchar *word, int mode) {
    qchar *one[2] = {const_cast<qchar *>(word), nullptr};
    int flags = scan_glob_chars(one);
    if (!flags) return strip_marks(qstr_dup(word));
    bool noglob = variable_set(STR_noglob);
    word_list words{qstring(word)};
    if (flags & G_SPECIAL) words = expand_special_forms(words, noglob);
    qchar **v;
    if (noglob || !(flags & G_GLOB || pattern_chars_in(words))) {
        v = to_vector(words);
    } else {
        v = glob_with_platform(words);
        if (!v) raise_with_word(e_no_match, word);
    }
    std::size_t n = vec_len(v);
    if (n == 0) {
        std::free(v);
        return qstr_dup(STR_empty);
    }
    if (n == 1) {
        qchar *w = v[0];
        std::free(v);
        return strip_marks(w);
    }
    return resolve_multiple_words(v, word, mode);
}

// ---- the string matcher ----

namespace {

// Matches one set starting after its "[" against c; advances p past the "]". A "-" right after
// the "[" or right before the "]" is an ordinary character; a quoted set character never matches.
bool match_set(qchar c, const qchar *&p) {
    const qchar *first = p;
    bool hit = false;
    qchar sc = c & CHAR_MASK;
    while (!is_char(*p, ']')) {
        if (!*p) raise_error(e_missing_char | RAISE_WITH_NAME, ']');
        bool range = p != first && is_char(*p, '-') && !is_char(p[1], ']') && p[1];
        if (range) {
            qchar low = p[-1] & CHAR_MASK, high = p[1] & CHAR_MASK;
            if (!(p[-1] & CHAR_QUOTED) && !(p[1] & CHAR_QUOTED) && low <= sc && sc <= high) hit = true;
            p += 2;
            continue;
        }
        if (!(*p & CHAR_QUOTED) && *p == sc) hit = true;
        ++p;
    }
    ++p;
    return hit;
}

// Matches the run of pattern characters up to the next star or the end, one string character
// each, at s; on success s and p are left past the run (p is left anywhere on failure).
bool match_run(const qchar *&s, const qchar *&p) {
    const qchar *t = s;
    while (*p && !is_char(*p, '*')) {
        if (!*t) return false;
        if (is_char(*p, '[')) {
            ++p;
            if (!match_set(*t, p)) return false;
        } else {
            if (!is_char(*p, '?') && (*t & CHAR_MASK) != (*p & CHAR_MASK)) return false;
            ++p;
        }
        ++t;
    }
    s = t;
    return true;
}

// A run between two stars is placed at its first fit, since a later fit only leaves the rest
// less room; so only the run after the last star is tried at every position, and the steps stay
// within string length times pattern length.
bool match_here(const qchar *s, const qchar *p) {
    if (!match_run(s, p)) return false;
    for (;;) {
        if (*p == 0) return *s == 0;
        while (is_char(*p, '*')) ++p;
        if (*p == 0) return true;
        const qchar *run = p;
        for (;; ++s) {
            if (!*s) return false;
            const qchar *after = s, *rest = run;
            if (match_run(after, rest)) {
                if (*rest) {  // another star follows
                    s = after;
                    p = rest;
                    break;
                }
                if (!*after) return true;
            }
        }
    }
}

}  // namespace

bool match_pattern(const qchar *string, const qchar *pattern) {
    return match_here(string ? string : STR_empty, pattern ? pattern : STR_empty);
}

int sort_compare(const qchar *a, const qchar *b) {
    if (!a) return b ? 1 : 0;
    if (!b) return -1;
    std::string left = narrow_qstr(a);
    return std::strcoll(left.c_str(), narrow_qstr(b));
}

}  // namespace kelm
