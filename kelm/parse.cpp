// Alias expansion and the parser. Alias substitution rewrites the first word
// of each command of a lexed line, rescanning after every substitution with a
// loop limit; the parser then splits the word range at its loosest operator
// outside parentheses (background "&", ";", "||", "&&", "|"), recursively, down
// to simple commands with their redirections and parenthesised subshells.
// Parser errors are deferred, so a faulty line is always consumed whole.
#include "parse.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dol.h"
#include "err.h"
#include "kelm.h"
#include "lex.h"
#include "set.h"
#include "const.h"

namespace kelm {

namespace {

constexpr int ALIAS_SUBSTITUTIONS = 20;  // the next one in the same line is a loop
int alias_loop_count;

// The first character of a word, 0 for a missing or empty word.
qchar first_of(const word_node *p) { return p && p->word ? p->word[0] : 0; }

bool word_is(const word_node *p, const char *text) {
    if (!p || !p->word)
        return false;
    const qchar *w = p->word;
    for (; *text; ++w, ++text)
        if (*w != static_cast<unsigned char>(*text))
            return false;
    return *w == 0;
}

void unlink_range(word_node *first, word_node *end) {
    // Frees the nodes from first up to (not including) end, which are unlinked.
    for (word_node *p = first; p != end;) {
        word_node *next = p->next;
        free(p->word);
        free(p);
        p = next;
    }
}

// ---- parenthesised parts ----------------------------------------------------
//
// Every scan of a range looks for an operator outside parentheses. Stepping over a whole
// parenthesised part at once, by a table of matching parentheses made once per line, walks each
// word once per level of the grammar, so deep nesting costs linear time instead of quadratic.

// Deeper nesting than this is refused: each level costs the parser, the executor and free_tree
// stack frames of their own.
constexpr int PAREN_NESTING_MAX = 1000;
constexpr const char *PAREN_NESTING_MESSAGE = "Parentheses nested too deep";

class paren_table {
public:
    // The table of the words from first up to end (the line), active until it is destroyed.
    paren_table(word_node *first, word_node *end) : outer_(active) {
        // Most lines hold no parenthesis: they need no table, and every lookup fails at once.
        word_node *p = first;
        while (p != end && first_of(p) != '(') p = p->next;
        if (p == end) {
            active = this;
            return;
        }
        std::vector<word_node *> open;
        int index = 0;
        for (p = first; p != end; p = p->next) {
            words_[p] = {index++, nullptr};
            if (first_of(p) == '(') {
                open.push_back(p);
            } else if (first_of(p) == ')' && !open.empty()) {
                words_[open.back()].match = p;
                open.pop_back();
            }
        }
        past_end_ = index;
        active = this;
    }
    ~paren_table() { active = outer_; }
    paren_table(const paren_table &) = delete;
    paren_table &operator=(const paren_table &) = delete;

    static bool is_active() { return active != nullptr; }

    // The ")" that closes the "(" at p when it lies before end, else null (p is no "(", or its
    // part is not closed within the range).
    static word_node *closing(const word_node *p, const word_node *end) {
        if (!active || active->words_.empty())
            return nullptr;
        auto at = active->words_.find(p);
        if (at == active->words_.end() || !at->second.match)
            return nullptr;
        auto stop = active->words_.find(end);
        int end_index = stop == active->words_.end() ? active->past_end_ : stop->second.index;
        return active->words_[at->second.match].index < end_index ? at->second.match : nullptr;
    }

private:
    struct entry {
        int index;
        word_node *match;
    };
    static paren_table *active;
    std::unordered_map<const word_node *, entry> words_;
    int past_end_ = 0;
    paren_table *outer_;
};

paren_table *paren_table::active = nullptr;

// At a "(" whose part closes before end, moves p to its ")" and returns true.
bool step_over_part(word_node *&p, const word_node *end) {
    word_node *close = paren_table::closing(p, end);
    if (close)
        p = close;
    return close != nullptr;
}

// How many parenthesised parts enclose the one being parsed or scanned.
int paren_nesting = 0;

struct nesting_level {
    nesting_level() { ++paren_nesting; }
    ~nesting_level() { --paren_nesting; }
};

// ---- history references inside an alias text -------------------------------
//
// While an alias text is expanded, a history reference in it refers to the
// words of the command being expanded (word 0 is the alias name): "!!" and a
// bare selector ("!*", "!^", "!$", "!:n-m", ...) pick words from it, and
// ":" modifiers change the picked words. Errors are deferred like those of
// the lexer.

using qtext = std::vector<qchar>;

qtext to_text(const qchar *s) {
    qtext t;
    for (; s && *s; ++s)
        t.push_back(*s);
    return t;
}

bool is_digit(qchar c) { return c >= '0' && c <= '9'; }

// A word number at s: digits, "^" (1) or "$" (the last word); -1 when none.
int read_word_number(const qchar *&s, int last) {
    if (*s == '^') {
        ++s;
        return 1;
    }
    if (*s == '$') {
        ++s;
        return last;
    }
    if (is_digit(*s)) {
        int n = 0;
        while (is_digit(*s)) {
            if (n < 100000)
                n = n * 10 + (*s - '0');
            ++s;
        }
        return n;
    }
    return -1;
}

// Reads a word selector at t into lo..hi. Returns false (t unchanged) when
// no selector starts there. "*" of an event with only its command word
// selects nothing; a range outside the words defers "Bad ! arg selector".
bool read_selector(const qchar *&t, int last, int &lo, int &hi, bool &bad) {
    const qchar *s = t;
    if (*s == '*') {
        ++s;
        lo = 1;
        hi = last;
        t = s;
        return true;
    }
    if (*s == '%') {
        // No "?" search can have happened inside an alias text.
        ++s;
        bad = true;
        t = s;
        return true;
    }
    if (*s == '-') {
        ++s;
        lo = 0;
        hi = read_word_number(s, last);
        if (hi < 0)
            hi = last - 1;
    } else {
        int first = read_word_number(s, last);
        if (first < 0)
            return false;
        lo = hi = first;
        if (*s == '*') {
            ++s;
            hi = last;
        } else if (*s == '-') {
            ++s;
            hi = read_word_number(s, last);
            if (hi < 0)
                hi = last - 1;
        }
    }
    if (lo < 0 || hi > last || lo > last || lo > hi)
        bad = true;
    t = s;
    return true;
}

bool modifier_letter(qchar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '&';
}

// The "s" modifier's sides, read from the alias word at t after the delimiter. On the right side
// a "&" stands for the left side and "\&" is kept as a quoted "&", as the lexer keeps it.
bool read_subst_side(const qchar *&t, qchar delim, qtext &side, bool right_side) {
    side.clear();
    while (*t && *t != delim) {
        if (*t == '\\' && (t[1] == delim || (right_side && t[1] == '&'))) {
            side.push_back(t[1] == delim ? delim : static_cast<qchar>('&' | CHAR_QUOTED));
            t += 2;
            continue;
        }
        side.push_back(*t++);
    }
    if (side.size() > 1020)
        return false;
    if (*t == delim)
        ++t;
    return true;
}

// One modifier applied to one word: the new word, or nothing when the word stays as it is.
std::optional<qtext> modified_word(const qtext &w, qchar letter, const qtext &lhs, const qtext &rhs) {
    qtext out;
    if (letter == 's') {
        auto at = std::search(w.begin(), w.end(), lhs.begin(), lhs.end());
        if (lhs.empty() || at == w.end())
            return std::nullopt;
        out.assign(w.begin(), at);
        for (qchar r : rhs) {
            if (r == '&')
                out.insert(out.end(), lhs.begin(), lhs.end());
            else
                out.push_back(r == ('&' | CHAR_QUOTED) ? '&' : r);
        }
        out.insert(out.end(), at + static_cast<std::ptrdiff_t>(lhs.size()), w.end());
    } else {
        qtext terminated = w;
        terminated.push_back(0);
        qchar *result = apply_modifier(terminated.data(), letter);
        if (!result)
            return std::nullopt;
        out = to_text(result);
        free(result);
    }
    if (out == w)
        return std::nullopt;
    return out;
}

// Applies one modifier to the first selected word it changes, or with global to every one;
// false when no word changed.
bool apply_history_modifier(std::vector<qtext> &words, qchar letter, bool global, const qtext &lhs,
                            const qtext &rhs) {
    bool any = false;
    for (qtext &w : words) {
        std::optional<qtext> out = modified_word(w, letter, lhs, rhs);
        if (!out)
            continue;
        w = *out;
        any = true;
        if (!global)
            break;
    }
    return any;
}

// Reads the ":" modifiers at t and applies them to the selected words.
void read_history_modifiers(const qchar *&t, std::vector<qtext> &words) {
    while (*t == ':' && modifier_letter(t[1])) {
        ++t;
        // The modifiers of a typed line: one optional "g", then a letter of the table.
        bool global = *t == 'g';
        if (global)
            ++t;
        qchar letter = *t;
        if (!letter) {
            defer_error(e_bad_bang_modifier, '\n');
            return;
        }
        ++t;
        qtext lhs, rhs;
        if (letter == 's') {
            qchar delim = *t;
            if (!delim || (delim < 0x80 && (std::isalnum(delim) || delim == '_' || delim == ' ' || delim == '\t'))) {
                defer_error(e_bad_substitute);
                return;
            }
            ++t;
            if (!read_subst_side(t, delim, lhs, false)) {
                defer_error(e_bad_substitute);
                return;
            }
            if (!read_subst_side(t, delim, rhs, true)) {
                defer_error(e_rhs_too_long);
                return;
            }
            // The last substitution is shared with typed lines: an empty left side takes its.
            if (lhs.empty()) {
                qtext previous_rhs;
                if (!last_substitute(lhs, previous_rhs)) {
                    defer_error(e_no_previous_lhs);
                    return;
                }
            }
            remember_substitute(lhs, rhs);
        } else if (letter == '&') {
            if (!last_substitute(lhs, rhs)) {
                defer_error(e_no_previous_substitute);
                return;
            }
            letter = 's';
        } else if (letter == 'p') {
            continue;
        } else if (!std::strchr("htreqx", static_cast<int>(letter & 0x7f)) || letter > 0x7f) {
            defer_error(e_bad_bang_modifier, static_cast<int>(letter & 0xff));
            return;
        }
        // q and x quote every selected word, with or without "g", and cannot fail.
        if (letter == 'q' || letter == 'x') {
            apply_history_modifier(words, letter, true, lhs, rhs);
            continue;
        }
        if (!apply_history_modifier(words, letter, global, lhs, rhs)) {
            defer_error(e_modifier_failed);
            return;
        }
    }
}

// Rewrites one alias word, replacing history references by the command's
// words. Sets `used` when a reference was replaced.
qchar *substitute_alias_refs(const qchar *word, qchar *const *event, bool &used) {
    qtext out;
    int last = 0;
    while (event[last])
        ++last;
    --last;  // index of the last word
    for (const qchar *s = word; *s;) {
        if (!history_char || *s != history_char) {
            out.push_back(*s++);
            continue;
        }
        const qchar *t = s + 1;
        int lo = 0, hi = last;
        bool bad = false;
        if (*t == history_char) {
            ++t;
            if ((*t == ':' && !modifier_letter(t[1])) || (*t && std::strchr("^$*-%", static_cast<int>(*t & 0x7f)) &&
                                                          *t < 0x80)) {
                if (*t == ':')
                    ++t;
                read_selector(t, last, lo, hi, bad);  // nothing recognisable: every word
            }
        } else if (*t == ':' && !modifier_letter(t[1])) {
            ++t;
            read_selector(t, last, lo, hi, bad);
        } else if (*t == ':' || ((*t == '^' || *t == '$' || *t == '*' || *t == '%') &&
                                 read_selector(t, last, lo, hi, bad))) {
            // ":" and a modifier letter: every word, modified below.
        } else {
            out.push_back(*s++);
            continue;
        }
        used = true;
        s = t;
        if (bad) {
            defer_error(e_bad_bang_arg_selector);
            continue;
        }
        std::vector<qtext> words;
        for (int i = lo; i <= hi; ++i)
            words.push_back(to_text(event[i]));
        read_history_modifiers(s, words);
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i)
                out.push_back(' ');
            out.insert(out.end(), words[i].begin(), words[i].end());
        }
    }
    out.push_back(0);
    qchar *result = static_cast<qchar *>(xmalloc(out.size() * sizeof(qchar)));
    for (std::size_t i = 0; i < out.size(); ++i)
        result[i] = out[i];
    return result;
}

// ---- alias expansion ---------------------------------------------------------

bool scan_range(word_node *first, word_node *end);

// Expands the command from first up to end; true when it substituted.
bool expand_command(word_node *first, word_node *end) {
    if (first == end)
        return false;
    if (first_of(first) == '(') {
        word_node *close = end->prev;
        while (close != first && first_of(close) != ')')
            close = close->prev;
        if (close == first || close == first->next || paren_nesting >= PAREN_NESTING_MAX)
            return false;  // too deep: the parser reports it
        nesting_level inside;
        return scan_range(first->next, close);
    }
    var_node *alias = var_lookup(first->word, alias_tree);
    if (!alias)
        return false;

    // The command's words are the event that history references in the text select from.
    std::vector<qchar *> event;
    for (word_node *p = first; p != end && first_of(p) != '\n'; p = p->next)
        event.push_back(p->word);
    event.push_back(nullptr);
    bool used = false;
    qchar **text = vec_new(vec_len(alias->value) + 1);
    std::size_t n = 0;
    for (qchar **w = alias->value; w && *w; ++w)
        text[n++] = substitute_alias_refs(*w, event.data(), used);

    word_node fresh;
    init_word_list(&fresh);
    alias_words = text;
    alias_pos = text[0];
    try {
        struct alias_context_guard {
            bool saved = std::exchange(alias_context, true);
            ~alias_context_guard() { alias_context = saved; }
        } in_alias;
        // Any history substitution in the text, not only one of the command's words, makes the
        // text the whole command.
        if (lex_line(&fresh))
            used = true;
    } catch (...) {
        alias_words = nullptr;
        alias_pos = nullptr;
        free_vec(text);
        free_words(&fresh);
        throw;
    }
    alias_words = nullptr;
    alias_pos = nullptr;
    free_vec(text);
    if (has_deferred_error()) {
        free_words(&fresh);
        raise_deferred_error();
    }
    // Drop the final "\n" word of the lexed text.
    if (fresh.prev != &fresh && first_of(fresh.prev) == '\n') {
        word_node *nl = fresh.prev;
        nl->prev->next = &fresh;
        fresh.prev = nl->prev;
        free(nl->word);
        free(nl);
    }
    // The same name again as the first word: mark it so it is not found again.
    if (fresh.next != &fresh && fresh.next->word[0] && !qstr_compare(fresh.next->word, first->word)) {
        qchar *old = fresh.next->word;
        qchar *marked = static_cast<qchar *>(xmalloc((qstr_len(old) + 2) * sizeof(qchar)));
        marked[0] = CHAR_QUOTED;
        qstr_copy(marked + 1, old);
        free(old);
        fresh.next->word = marked;
    }
    word_node *before = first->prev;
    word_node *stop = used ? end : first->next;
    before->next = stop;
    stop->prev = before;
    unlink_range(first, stop);
    if (fresh.next != &fresh) {
        word_node *new_first = fresh.next;
        word_node *new_last = fresh.prev;
        before->next = new_first;
        new_first->prev = before;
        new_last->next = stop;
        stop->prev = new_last;
    }
    return true;
}

// Scans the range for commands and expands the first that has an alias.
bool scan_range(word_node *first, word_node *end) {
    word_node *p = first;
    while (p != end && (first_of(p) == ';' || first_of(p) == '&' || first_of(p) == '\n'))
        p = p->next;
    word_node *start = p;
    int depth = 0;
    for (; p != end; p = p->next) {
        qchar c = first_of(p);
        if (c == '(') {
            if (step_over_part(p, end))
                continue;
            ++depth;
        } else if (c == ')') {
            if (--depth < 0)
                raise_error(e_too_many_rparens);
        } else if (c == '>' && p->next != end && first_of(p->next) == '&') {
            p = p->next;
            continue;
        }
        if (depth == 0 && (c == '\n' || c == '&' || c == ';' || c == '|')) {
            if (expand_command(start, p))
                return true;
            start = p->next;
        }
    }
    if (depth == 0)
        return expand_command(start, end);
    return false;
}

// ---- parser --------------------------------------------------------------------

cmd_node *new_node(std::uint8_t kind) {
    auto *node = static_cast<cmd_node *>(xcalloc(1, sizeof(cmd_node)));
    node->kind = kind;
    return node;
}

cmd_node *parse_background(word_node *first, word_node *end, int flags);
cmd_node *parse_list(word_node *first, word_node *end, int flags);
cmd_node *parse_or(word_node *first, word_node *end, int flags);
cmd_node *parse_and(word_node *first, word_node *end, int flags);
cmd_node *parse_pipeline(word_node *first, word_node *end, int flags);
cmd_node *parse_simple(word_node *first, word_node *end, int flags);

// Steps over p for a scan at depth: a closed parenthesised part is passed whole (p moves to its
// ")"), any other parenthesis changes the depth.
void track_depth(word_node *&p, const word_node *end, int &depth) {
    if (first_of(p) == '(') {
        if (!step_over_part(p, end))
            ++depth;
    } else if (first_of(p) == ')') {
        --depth;
    }
}

// The first word of the range outside parentheses for which is_split holds, or null.
template <typename Test>
word_node *first_outside_parens(word_node *first, word_node *end, Test is_split) {
    int depth = 0;
    for (word_node *p = first; p != end; p = p->next) {
        track_depth(p, end, depth);
        if (depth == 0 && is_split(p))
            return p;
    }
    return nullptr;
}

// The first word of a range that is not ";", "&" or a newline, or end.
word_node *skip_separators(word_node *first, word_node *end) {
    while (first != end && (first_of(first) == ';' || first_of(first) == '&' || first_of(first) == '\n'))
        first = first->next;
    return first;
}

// Each level below splits its range at the first operator of its own outside parentheses; the
// part after the operator is the same level again. That part is parsed by the loop, not by a
// call, so that a line of many commands needs no deeper stack than a line of two.

cmd_node *parse_background(word_node *first, word_node *end, int flags) {
    cmd_node *result = nullptr;
    cmd_node **rest = &result;
    for (;;) {
        int depth = 0;
        word_node *split = nullptr;
        for (word_node *p = first; p != end && !split; p = p->next) {
            qchar c = first_of(p);
            if (c == '(') {
                if (step_over_part(p, end))
                    continue;
                ++depth;
            } else if (c == ')') {
                if (--depth < 0)
                    defer_error(e_too_many_rparens);
            } else if (((c == '|' && !word_is(p, "||")) || c == '>') && p->next != end &&
                       first_of(p->next) == '&') {
                p = p->next;
            } else if (c == '&' && !word_is(p, "&&") && depth == 0) {
                split = p;
            }
        }
        if (!split) {
            if (depth == 0) {
                *rest = parse_list(first, end, flags);
            } else {
                defer_error(e_too_many_lparens);
                *rest = nullptr;
            }
            return result;
        }
        cmd_node *left = parse_list(first, split, flags);
        if (left) {
            if (left->kind == CMD_SEQUENCE || left->kind == CMD_OR || left->kind == CMD_AND) {
                cmd_node *wrap = new_node(CMD_SUBSHELL);
                wrap->flags = CF_BACKGROUND | CF_NO_INTR;
                wrap->subtree = left;
                left = wrap;
            } else {
                left->flags |= CF_BACKGROUND | CF_NO_INTR;
            }
        }
        cmd_node *node = new_node(CMD_SEQUENCE);
        node->left = left;
        *rest = node;
        rest = &node->right;
        first = skip_separators(split, end);
        if (first == end)
            return result;
    }
}

// The range holds no "&" outside parentheses (parse_background split there), so what follows a
// ";" is a list again.
cmd_node *parse_list(word_node *first, word_node *end, int flags) {
    cmd_node *result = nullptr;
    cmd_node **rest = &result;
    for (;;) {
        word_node *split = first_outside_parens(first, end, [](const word_node *p) {
            return first_of(p) == '\n' || first_of(p) == ';';
        });
        if (!split) {
            *rest = parse_or(first, end, flags);
            return result;
        }
        cmd_node *node = new_node(CMD_SEQUENCE);
        node->left = parse_or(first, split, flags);
        *rest = node;
        first = skip_separators(split->next, end);
        if (first == end) {
            // A list ending in ";" leaves no left side.
            node->right = node->left;
            node->left = nullptr;
            return result;
        }
        rest = &node->right;
    }
}

// "||" and "&&" group to the right: a chain of kind nodes split at op, their left sides parsed
// by the next level.
cmd_node *parse_chain(word_node *first, word_node *end, int flags, std::uint8_t kind, const char *op,
                      cmd_node *(*next_level)(word_node *, word_node *, int)) {
    cmd_node *result = nullptr;
    cmd_node **rest = &result;
    for (;;) {
        word_node *split = first_outside_parens(first, end, [op](const word_node *p) { return word_is(p, op); });
        if (!split) {
            *rest = next_level(first, end, flags);
            return result;
        }
        cmd_node *node = new_node(kind);
        node->left = next_level(first, split, flags);
        *rest = node;
        rest = &node->right;
        first = split->next;
    }
}

cmd_node *parse_or(word_node *first, word_node *end, int flags) {
    return parse_chain(first, end, flags, CMD_OR, "||", parse_and);
}

cmd_node *parse_and(word_node *first, word_node *end, int flags) {
    return parse_chain(first, end, flags, CMD_AND, "&&", parse_pipeline);
}

cmd_node *parse_pipeline(word_node *first, word_node *end, int flags) {
    cmd_node *result = nullptr;
    cmd_node **rest = &result;
    for (;;) {
        word_node *split = first_outside_parens(first, end, [](const word_node *p) { return first_of(p) == '|'; });
        if (!split) {
            *rest = parse_simple(first, end, flags);
            return result;
        }
        cmd_node *node = new_node(CMD_PIPE);
        word_node *after = split->next;
        int left_flags = flags | P_OUT;
        if (after != end && first_of(after) == '&') {
            node->flags |= CF_ERR_TOO;
            left_flags |= P_DIAG;
            after = after->next;
        }
        node->left = parse_simple(first, split, left_flags);
        *rest = node;
        rest = &node->right;
        first = after;
        flags |= P_IN;
    }
}

bool is_expression_keyword(const word_node *p) {
    static const char *const words[] = {"exit", "foreach", "if", "@", "set", "switch", "while"};
    for (const char *w : words)
        if (word_is(p, w))
            return true;
    return false;
}

bool bad_redirect_name(const word_node *p, const word_node *end) {
    if (p == end)
        return true;
    qchar c = first_of(p);
    return c == '<' || c == '>' || c == '(' || c == ')';
}

constexpr std::size_t INLINE_COMMAND_WORDS = 16;

cmd_node *parse_simple(word_node *first, word_node *end, int flags) {
    cmd_node *node = new_node(CMD_SIMPLE);
    word_node *lead = first;
    while (lead != end && word_is(lead, "else"))
        lead = lead->next;
    bool expression = lead != end && is_expression_keyword(lead);
    if (first_of(end) == ')')
        node->flags |= CF_IN_PLACE;

    // A short command's words fit on the stack; a longer one's move to the heap. The range is not
    // counted first: a subshell's range holds all its nested levels, and counting it at each level
    // would make deep nesting quadratic.
    word_node *inline_store[INLINE_COMMAND_WORDS];
    std::vector<word_node *> heap_store;
    std::size_t stored_count = 0;
    auto store_word = [&](word_node *w) {
        if (stored_count < INLINE_COMMAND_WORDS) {
            inline_store[stored_count++] = w;
            return;
        }
        if (heap_store.empty())
            heap_store.assign(inline_store, inline_store + INLINE_COMMAND_WORDS);
        heap_store.push_back(w);
        ++stored_count;
    };
    word_node *inner_first = nullptr;
    word_node *inner_end = nullptr;
    int depth = 0;
    for (word_node *p = first; p != end; p = p->next) {
        qchar c = first_of(p);
        if (c == '(' && !expression) {
            if (depth == 0) {
                if (inner_first)
                    defer_error(e_badly_placed_lparen);
                inner_first = p->next;
                if (word_node *close = paren_table::closing(p, end)) {
                    // Nothing inside is stored: go straight to the closing parenthesis.
                    p = close;
                    inner_end = close;
                    continue;
                }
            }
            ++depth;
            continue;
        }
        if (c == ')' && !expression) {
            if (--depth == 0)
                inner_end = p;
            continue;
        }
        if (c == '(' && expression) {
            ++depth;
        } else if (c == ')' && expression) {
            --depth;
        } else if (!expression && depth == 0 && c == '<') {
            bool here = p->word[1] == '<';
            if (here)
                node->flags |= CF_HEREDOC;
            if (bad_redirect_name(p->next, end)) {
                defer_error(e_missing_name_for_redirect);
                continue;
            }
            p = p->next;
            if (here && (flags & P_HERE))
                defer_error(e_cannot_heredoc_in_parens);
            if ((flags & P_IN) || node->in_word)
                defer_error(e_ambiguous_input_redirect);
            else
                node->in_word = qstr_dup(p->word);
            continue;
        } else if (!expression && depth == 0 && c == '>') {
            if (p->word[1] == '>')
                node->flags |= CF_OUT_APPEND;
            if (p->next != end && word_is(p->next, "&")) {
                p = p->next;
                node->flags |= CF_ERR_TOO;
                if (flags & (P_OUT | P_DIAG))
                    defer_error(e_ambiguous_output_redirect);
            }
            if (p->next != end && word_is(p->next, "!")) {
                p = p->next;
                node->flags |= CF_CLOBBER;
            }
            if (bad_redirect_name(p->next, end)) {
                defer_error(e_missing_name_for_redirect);
                continue;
            }
            p = p->next;
            if (((flags & P_OUT) && !(flags & P_DIAG)) || node->out_word)
                defer_error(e_ambiguous_output_redirect);
            else
                node->out_word = qstr_dup(p->word);
            continue;
        }
        if (depth == 0 || expression)
            store_word(p);
    }
    word_node **stored = heap_store.empty() ? inline_store : heap_store.data();

    if (inner_first && !expression) {
        if (stored_count != 0)
            defer_error(e_badly_placed_parens);
        node->kind = CMD_SUBSHELL;
        if (!inner_end)
            inner_end = end;
        if (paren_nesting >= PAREN_NESTING_MAX) {
            defer_error(e_text, PAREN_NESTING_MESSAGE);
            return node;
        }
        nesting_level inside;
        // The inner commands start afresh: the outer pipe flags belong to the subshell node itself.
        node->subtree = parse_background(inner_first, inner_end, P_HERE);
        return node;
    }
    if (stored_count == 0)
        defer_error(e_invalid_null_command);
    // The command takes its words from the line: once parsed, the line's words are read no more
    // (parsing only looks ahead of the part it parses), and the line is freed after the command.
    node->words = vec_new(stored_count + 1);
    for (std::size_t i = 0; i < stored_count; ++i) {
        node->words[i] = stored[i]->word;
        stored[i]->word = nullptr;
    }
    return node;
}

}  // namespace

void expand_aliases(word_node *head) {
    alias_loop_count = ALIAS_SUBSTITUTIONS + 1;
    // With no alias defined there is nothing to substitute; the scan would only report a ")"
    // without its "(", so a line without any ")" needs no scan at all.
    if (!alias_tree->left) {
        word_node *p = head->next;
        while (p != head && first_of(p) != ')') p = p->next;
        if (p == head)
            return;
    }
    // The history-loop counter of history substitution is reset per line by the lexer's owner.
    for (;;) {
        if (--alias_loop_count <= 0)
            raise_error(e_alias_loop);
        paren_table parens(head->next, head);
        if (!scan_range(head->next, head))
            return;
    }
}

namespace {

// The newline that ends the range when the range holds no other operator word (nothing of "(",
// ")", "|", "&", ";" and no other newline): the line is then one simple command. Null otherwise.
word_node *sole_newline_at_end(word_node *first, word_node *end) {
    for (word_node *p = first; p != end; p = p->next) {
        switch (first_of(p)) {
        case '(':
        case ')':
        case '|':
        case '&':
        case ';':
            return nullptr;
        case '\n':
            return p->next == end ? p : nullptr;
        default:
            break;
        }
    }
    return nullptr;
}

}  // namespace

cmd_node *parse_commands(word_node *first, word_node *end, int flags) {
    first = skip_separators(first, end);
    if (first == end)
        return nullptr;
    // Most lines are one simple command: they make the tree that the levels below would make for
    // them (a list whose only command follows its newline) without a scan of the line per level.
    if (word_node *newline = sole_newline_at_end(first, end)) {
        cmd_node *node = new_node(CMD_SEQUENCE);
        node->right = parse_simple(first, newline, flags);
        return node;
    }
    std::optional<paren_table> parens;
    if (!paren_table::is_active())
        parens.emplace(first, end);
    return parse_background(first, end, flags);
}

void free_tree(cmd_node *node) {
    // Along the right side by a loop: a long list is a long chain of right children.
    while (node) {
        if (node->kind == CMD_SIMPLE || node->kind == CMD_SUBSHELL) {
            free_vec(node->words);
            free_tree(node->subtree);
            if (node->in_word) free(node->in_word);
            if (node->out_word) free(node->out_word);
        }
        // Pipes and lists use left and right; the redirection words stay null there.
        free_tree(node->left);
        cmd_node *right = node->right;
        free(node);
        node = right;
    }
}

}  // namespace kelm
