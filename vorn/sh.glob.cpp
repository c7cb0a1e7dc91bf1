// File-name expansion of words: command substitution of backquoted text (a child runs the text
// and its output becomes words), brace alternatives, ~user and =N, and pattern expansion through
// the shell's own glob. Also the string pattern matcher used by switch, =~, and the pattern
// arguments of unset-style builtins.
#include "sh.glob.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "glob.h"
#include "sh.char.h"
#include "sh.dir.h"
#include "sh.err.h"
#include "sh.exec.h"
#include "sh.misc.h"
#include "sh.sem.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "sh.proc.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

int expansion_flags = 0;

namespace {

using qstring = std::basic_string<qchar>;
using word_list = std::vector<qstring>;

// A brace alternative, a ~ and an =N expansion are each built within this many characters.
constexpr std::size_t EXPANSION_BUFFER = 1024;
// Brace alternatives multiply; past this many characters in all the expansion is refused as
// running out of memory rather than left to exhaust it.
constexpr std::size_t BRACE_TOTAL_MAX = std::size_t{1} << 24;
// Room of one word of command output (it holds at most one character less).
constexpr int BACKQUOTE_WORD_ROOM = 10236;
constexpr std::size_t BACKQUOTE_READ = 1024;
constexpr int GLOB_FLAGS = GLOB_QUOTE | GLOB_NOMAGIC | GLOB_ALTNOT;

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

// Why the alternatives of a word cannot be made.
enum brace_fault { BRACES_MADE, BRACES_OPEN_SET, BRACES_OPEN_GROUP, BRACES_WORD_TOO_LONG, BRACES_TOO_MANY };

// The alternatives of the first brace group of word, each with the prefix and the suffix,
// appended to out.
brace_fault split_brace_word(const qstring &word, word_list &out) {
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
            if (i >= word.size()) return BRACES_OPEN_SET;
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
    if (close == std::string::npos) return BRACES_OPEN_GROUP;
    commas.push_back(close);
    std::size_t from = open + 1;
    for (std::size_t to : commas) {
        qstring alternative = word.substr(0, open) + word.substr(from, to - from) + word.substr(close + 1);
        if (alternative.size() >= EXPANSION_BUFFER) return BRACES_WORD_TOO_LONG;
        out.push_back(std::move(alternative));
        from = to + 1;
    }
    return BRACES_MADE;
}

// Replaces, in place and in order, every word holding a brace group by its alternatives; the first
// alternative is examined again, so that nested and repeated groups expand left to right. The
// characters of all words may not pass budget.
brace_fault expand_braces_within(word_list &words, std::size_t budget) {
    std::size_t total = 0;
    for (const qstring &w : words) total += w.size();
    for (std::size_t i = 0; i < words.size();) {
        if (!has_brace(words[i].c_str())) {
            ++i;
            continue;
        }
        word_list alternatives;
        if (brace_fault fault = split_brace_word(words[i], alternatives)) return fault;
        total -= words[i].size();
        for (const qstring &a : alternatives) total += a.size() + 1;
        if (total > budget) return BRACES_TOO_MANY;
        words.erase(words.begin() + static_cast<long>(i));
        words.insert(words.begin() + static_cast<long>(i), alternatives.begin(), alternatives.end());
    }
    return BRACES_MADE;
}

word_list expand_braces(word_list words) {
    switch (expand_braces_within(words, BRACE_TOTAL_MAX)) {
    case BRACES_OPEN_SET: raise_error(e_missing_char, ']');
    case BRACES_OPEN_GROUP: raise_error(e_missing_char, '}');
    case BRACES_WORD_TOO_LONG: raise_error(e_word_too_long);
    case BRACES_TOO_MANY: raise_error(e_out_of_memory);
    case BRACES_MADE: break;
    }
    return words;
}

// Whether every set of a brace-free pattern closes, as match_set reads it: the first "]" after
// the "[" (and an optional "^") ends the set.
bool sets_close(const qstring &pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (!is_char(pattern[i], '[')) continue;
        std::size_t j = i + 1;
        if (j < pattern.size() && is_char(pattern[j], '^')) ++j;
        while (j < pattern.size() && !is_char(pattern[j], ']')) ++j;
        if (j >= pattern.size()) return false;
        i = j;
    }
    return true;
}

// ---- ~ and = ----

qstring expand_tilde(const qstring &word) {
    std::size_t end = 1;
    while (end < word.size() && !is_char(word[end], '/') && !is_char(word[end], ':')) ++end;
    qchar buffer[EXPANSION_BUFFER];
    std::size_t name_length = end - 1;
    bool nonomatch = variable_set(STR_nonomatch);
    if (name_length >= EXPANSION_BUFFER - 1) {
        if (nonomatch) return word;
        raise_error(e_unknown_user, "");
    }
    for (std::size_t i = 0; i < name_length; ++i) buffer[i] = word[1 + i] & CHAR_MASK;
    buffer[name_length] = 0;
    qstring name(buffer);
    if (user_home_dir(buffer) != 0) {
        if (nonomatch) return word;
        if (name.empty()) raise_error(e_no_home_variable);
        raise_error(e_unknown_user, narrow_qstr(name.c_str()));
    }
    qstring result = qstring(buffer) + word.substr(end);
    if (result.size() >= EXPANSION_BUFFER) raise_error(e_word_too_long);
    return result;
}

// The =N or =- reference: true with the expansion in result, false when the stack lacks the
// entry; a word of another form is left as it is.
bool expand_dirstack_ref(qstring &result, const qstring &word) {
    result = word;
    std::size_t i = 1;
    int entry;
    if (i < word.size() && is_char(word[i], '-')) {
        entry = -1;
        ++i;
    } else {
        std::size_t start = i;
        long n = 0;
        while (i < word.size() && char_is(word[i], CC_DIGIT) && !(word[i] & CHAR_QUOTED)) {
            n = n * 10 + (word[i] - '0');
            if (n > 1000000) n = 1000000;
            ++i;
        }
        if (i == start) return true;
        entry = static_cast<int>(n);
    }
    if (i < word.size() && !is_char(word[i], '/')) return true;
    const qchar *name = dirstack_entry_name(entry);
    if (!name) return false;
    result = qstring(name) + word.substr(i);
    if (result.size() >= EXPANSION_BUFFER) result.resize(EXPANSION_BUFFER - 1);
    return true;
}

// ---- command substitution ----

struct backquote_state {
    word_list words;
    qstring current;
    int room = BACKQUOTE_WORD_ROOM;
    bool literal = false;
    bool quoted = false;  // of the substitution under way
    bool any_quoted = false;
};

void add_output_char(backquote_state &state, qchar c) {
    if (--state.room <= 0) raise_error(e_word_too_long);
    state.current.push_back(c);
}

void end_output_word(backquote_state &state) {
    if (!state.current.empty() || state.literal) state.words.push_back(state.current);
    state.current.clear();
    state.room = BACKQUOTE_WORD_ROOM;
}

// Gives the child the pipe as its output and the shell's private descriptors as the subshell
// set-up expects them.
void setup_backquote_child(int write_end) {
    dup2(write_end, 1);
    close(write_end);
    dup2(shell_diag, 2);
    take_std_fds_as_own();
}

[[noreturn]] void run_backquote_child(const qstring &text, int read_end, int write_end) {
    close(read_end);
    try {
        setup_backquote_child(write_end);
        qchar *input = strip_marks(qstr_dup(text.c_str()));
        input_source &src = *current_source;
        src.alias_words = nullptr;
        src.alias_pos = nullptr;
        src.eval_words = nullptr;
        src.eval_pos = nullptr;
        src.command_text = input;
        src.command_text_pos = input;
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
    // A word ended by the last line's end stays pending: the text after the closing backquote
    // continues it.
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
    node.flags = CF_IN_BACKQUOTE;
    node.words = words;
    pid_t pid;
    try {
        pid = fork_child(&node, -1);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    if (pid == 0) run_backquote_child(text, fds[0], fds[1]);
    close(fds[1]);
    try {
        read_backquote_output(state, fds[0]);
    } catch (...) {
        // The error's status stands, not the child's.
        close(fds[0]);
        malloc_ptr<qchar> error_status(qstr_dup(var_value(STR_status, var_tree)));
        wait_foreground();
        set_var(STR_status, error_status.release(), VAR_READWRITE);
        throw;
    }
    close(fds[0]);
    wait_foreground();
}

// ---- patterns ----

int glob_error_to_raise(int result) { return result == GLOB_ABEND ? e_internal_glob_error : e_out_of_memory; }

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
            else if (is_char(*c, '*') || is_char(*c, '?') || is_char(*c, '['))
                flags |= G_GLOB;
            else if (symlinks_mode == SYMLINKS_EXPAND && is_char(*c, '.') && is_char(c[1], '.') && (c == word || is_char(c[-1], '/')) &&
                     (c[2] == 0 || is_char(c[2], '/')))
                flags |= G_SPECIAL;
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

namespace {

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
    bool nonomatch = variable_set(STR_nonomatch);
    for (qstring &w : words) {
        if (w.empty()) continue;
        if (is_char(w[0], '~')) {
            w = expand_tilde(w);
        } else if (is_char(w[0], '=')) {
            qstring result;
            if (!expand_dirstack_ref(result, w)) {
                if (!nonomatch) raise_error(e_dirstack_not_that_deep);
            } else {
                w = result;
            }
        }
    }
    if (symlinks_mode == SYMLINKS_EXPAND) {
        for (qstring &w : words) {
            if (w.empty()) continue;
            malloc_ptr<qchar> normal(normalize_dir(w.c_str(), true));
            w = normal.get();
        }
    }
    return words;
}

struct glob_guard {
    glob_result result{};
    ~glob_guard() { globfree(&result); }
};

// All words' paths gathered in one result; null when nothing at all was collected, or when every
// pattern failed and nonomatch is not set.
qchar **expand_patterns(const word_list &words) {
    bool nonomatch = variable_set(STR_nonomatch);
    int flags = GLOB_FLAGS | (nonomatch ? GLOB_NOCHECK : 0);
    glob_guard g;
    bool had_pattern = false, pattern_matched = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const char *bytes = narrow_qstr_escaped(words[i].c_str());
        int result = glob(bytes, flags | (i ? GLOB_APPEND : 0), nullptr, &g.result);
        if (result != 0) {
            if (result == GLOB_ABEND) set_command_name(narrow_qstr(words[i].c_str()));
            raise_error(glob_error_to_raise(result) | (result == GLOB_ABEND ? RAISE_WITH_NAME : 0));
        }
        if (g.result.flags & GLOB_MAGCHAR) {
            had_pattern = true;
            if (g.result.match_count > 0) pattern_matched = true;
        }
    }
    if (g.result.path_count == 0 || (had_pattern && !pattern_matched && !nonomatch)) return nullptr;
    qchar **v = vec_new(static_cast<std::size_t>(g.result.path_count) + 1);
    for (int i = 0; i < g.result.path_count; ++i) v[i] = qstr_from_text(g.result.paths[g.result.offset_slots + i]);
    return v;
}

bool pattern_chars_in(const word_list &words) {
    for (const qstring &w : words)
        for (qchar c : w)
            if (is_char(c, '*') || is_char(c, '?') || is_char(c, '[')) return true;
    return false;
}

}  // namespace

qchar **glob_words(qchar *const *vec) {
    if (!vec || !*vec) return vec_new(1);
    bool noglob = variable_set(STR_noglob);
    int flags = expansion_flags;
    word_list words = to_list(vec);
    if (flags & G_SPECIAL) {
        words = expand_special_forms(words, noglob);
        // Command output and brace alternatives may bring pattern characters of their own.
        if (pattern_chars_in(words)) flags |= G_GLOB;
    }
    if (!noglob && (flags & G_GLOB)) return expand_patterns(words);
    return strip_quote_marks(to_vector(words));
}

namespace {

qchar *resolve_multiple_words(qchar **v, const qchar *word, int mode) {
    vec_ptr owned(v);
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
    if (flags & G_SPECIAL) {
        words = expand_special_forms(words, noglob);
        if (pattern_chars_in(words)) flags |= G_GLOB;
    }
    qchar **v;
    if (!(flags & G_GLOB) || noglob) {
        v = to_vector(words);
    } else {
        v = expand_patterns(words);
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

constexpr int MATCH_NONE = 0, MATCH_LEADING = 1, MATCH_WHOLE = 2;

// Matches one set starting after its "[" against c; advances p past the "]".
bool match_set(qchar c, const qchar *&p) {
    bool negated = is_char(*p, '^');
    if (negated) ++p;
    bool hit = false;
    while (!is_char(*p, ']')) {
        if (!*p) raise_error(e_missing_char | RAISE_WITH_NAME, ']');
        qchar low = *p & CHAR_MASK;
        if (is_char(p[1], '-') && p[2] && !is_char(p[2], ']')) {
            qchar high = p[2] & CHAR_MASK;
            if (low <= (c & CHAR_MASK) && (c & CHAR_MASK) <= high) hit = true;
            p += 3;
        } else {
            if (low == (c & CHAR_MASK)) hit = true;
            ++p;
        }
    }
    ++p;
    return hit != negated;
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

// Matches s against p: MATCH_WHOLE when p matches all of s, else MATCH_LEADING with *end past
// the longest leading part that p matches, else MATCH_NONE. A run between two stars is placed at
// its first fit, since a later fit only leaves the rest less room; so only the run after the last
// star is tried at every position, and the steps stay within word length times pattern length.
int match_pattern(const qchar *s, const qchar *p, const qchar **end) {
    if (!match_run(s, p)) return MATCH_NONE;
    for (;;) {
        if (*p == 0) {
            *end = s;
            return *s ? MATCH_LEADING : MATCH_WHOLE;
        }
        while (is_char(*p, '*')) ++p;
        if (*p == 0) {
            *end = qstr_terminator(s);
            return MATCH_WHOLE;
        }
        const qchar *run = p, *leading = nullptr;
        for (const qchar *t = s;; ++t) {
            const qchar *after = t, *rest = run;
            if (match_run(after, rest)) {
                if (*rest) {  // another star follows
                    s = after;
                    p = rest;
                    break;
                }
                if (!*after) {
                    *end = after;
                    return MATCH_WHOLE;
                }
                leading = after;
            }
            if (!*t) {
                if (!leading) return MATCH_NONE;
                *end = leading;
                return MATCH_LEADING;
            }
        }
    }
}

}  // namespace

bool wildcard_match_end(const qchar *text, const qchar *pattern, const qchar **end) {
    if (!text) text = STR_empty;
    bool negate = is_char(pattern[0], '^');
    if (negate) ++pattern;
    word_list alternatives = expand_braces(word_list{qstring(pattern)});
    bool matched = false;
    const qchar *shortest = nullptr;
    for (const qstring &alternative : alternatives) {
        const qchar *e = text;
        int r = match_pattern(text, alternative.c_str(), &e);
        if (end) {
            if (r != MATCH_NONE) {
                matched = true;
                if (!shortest || e < shortest) shortest = e;
            }
        } else if (r == MATCH_WHOLE) {
            matched = true;
            break;
        }
    }
    if (end && shortest) *end = shortest;
    return matched != negate;
}

bool wildcard_match(const qchar *text, const qchar *pattern) { return wildcard_match_end(text, pattern, nullptr); }

bool wildcard_pattern_usable(const qchar *pattern, std::size_t budget) {
    if (is_char(pattern[0], '^')) ++pattern;
    word_list alternatives{qstring(pattern)};
    if (expand_braces_within(alternatives, budget) != BRACES_MADE) return false;
    return std::all_of(alternatives.begin(), alternatives.end(), sets_close);
}

}  // namespace vorn
