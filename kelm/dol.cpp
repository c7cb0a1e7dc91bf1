// Variable substitution and here documents. Before a command runs its words
// pass through here: $ references are replaced by variable values (with
// subscripts, counts, existence tests and : modifiers), quotes become quoted
// marks on the characters they protect, backslashes quote the next character,
// and the text is split again at unquoted blanks. Values are read back with
// their quote characters marked, so a value is never re-interpreted. The here
// document of << is read here too, into an exclusively created temporary file.
#include "dol.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "char.h"
#include "err.h"
#include "glob.h"
#include "func.h"
#include "kelm.h"
#include "lex.h"
#include "parse.h"
#include "print.h"
#include "sem.h"
#include "set.h"
#include "const.h"

namespace kelm {

int reading_heredoc = 0;

namespace {

constexpr int DOLLAR_EOF = -1;
constexpr int NO_CHAR = -2;
constexpr std::size_t WORD_ROOM = 1019;
constexpr int MAX_NAME = 30;

using qstring = std::basic_string<qchar>;

// The reading state of one substitution.
struct dollar_state {
    qchar **words = nullptr;   // the source vector
    std::size_t word = 0;      // current word
    std::size_t pos = 0;       // position in it
    bool at_word_end = false;  // the blank after the current word is due
    bool heredoc = false;      // one line, no blank after it
    int raw_back = NO_CHAR;    // pushed-back raw character
    int sub_back = NO_CHAR;    // pushed-back substituted character
    std::deque<qchar> lookahead;  // substituted text still to be read
};

dollar_state ds;
std::vector<qchar *> result_words;  // the shared result vector

void clear_results() {
    for (qchar *w : result_words)
        free(w);
    result_words.clear();
}

qchar *new_qstr(const qstring &s) {
    auto *out = static_cast<qchar *>(xmalloc((s.size() + 1) * sizeof(qchar)));
    for (std::size_t i = 0; i < s.size(); ++i)
        out[i] = s[i];
    out[s.size()] = 0;
    return out;
}

bool is_quote_class(int c) { return char_is(c, CC_QUOTE | CC_BACKQUOTE | CC_ESCAPE); }

int read_raw_char() {
    if (ds.raw_back != NO_CHAR) {
        int c = ds.raw_back;
        ds.raw_back = NO_CHAR;
        return c;
    }
    if (!ds.words || !ds.words[ds.word])
        return DOLLAR_EOF;
    qchar *w = ds.words[ds.word];
    if (w[ds.pos])
        return w[ds.pos++];
    ++ds.word;
    ds.pos = 0;
    if (ds.heredoc)
        return DOLLAR_EOF;
    return ' ';
}

void push_back_raw(int c) { ds.raw_back = c; }

void dollar_reference();
void flush_pending_value();
extern qstring pending_value;

// The next character, substituted values first. A quote, backquote or
// backslash that comes from a value is returned quoted.
int dollar_getc(bool expand) {
    if (ds.sub_back != NO_CHAR) {
        int c = ds.sub_back;
        ds.sub_back = NO_CHAR;
        return c;
    }
    for (;;) {
        if (!ds.lookahead.empty()) {
            int c = ds.lookahead.front();
            ds.lookahead.pop_front();
            return c;
        }
        int c = read_raw_char();
        if (c == '$' && expand) {
            pending_value.clear();
            dollar_reference();
            flush_pending_value();
            // A "Bad substitute" of the modifier scan is raised once the reference is done.
            if (has_deferred_error())
                raise_deferred_error();
            continue;
        }
        return c;
    }
}

// A reference's value is collected here and goes to the lookahead once the
// whole reference (up to a closing brace) has been read.
qstring pending_value;

void push_value_text(const qstring &text) { pending_value += text; }

// A character of a reference. The lexer hands references over with their word
// breaks and quotes marked (so "$#x" stays one word); the mark means nothing here.
int ref_getc() {
    int c = dollar_getc(false);
    if (c >= 0 && (c & CHAR_QUOTED) && char_is(c & CHAR_MASK, CC_QUOTE | CC_BACKQUOTE | CC_WORDBREAK))
        c &= CHAR_MASK;
    return c;
}

void flush_pending_value() {
    for (auto it = pending_value.rbegin(); it != pending_value.rend(); ++it)
        ds.lookahead.push_front(*it);
    pending_value.clear();
}

// ---- modifiers ------------------------------------------------------------------

// One modifier per reference: its letter (0 for none) and how many words it may still change.
struct modifier_list {
    int letter = 0;
    int word_count = 1;
};

constexpr int ALL_WORDS = 10000;

void scan_modifier_list(modifier_list &mods) {
    int c = ref_getc();
    if (c != ':') {
        push_back_raw(c);
        return;
    }
    c = ref_getc();
    if (c == 'g') {
        mods.word_count = ALL_WORDS;
        c = ref_getc();
    }
    if (c == DOLLAR_EOF || (c & CHAR_QUOTED) || !std::strchr("htrqxe", c & CHAR_MASK) || (c & CHAR_MASK) == 0)
        raise_error(e_bad_colon_modifier, c == DOLLAR_EOF ? ' ' : (c & 0xff));
    if (c == 'q') mods.word_count = ALL_WORDS;
    mods.letter = c;
}

qstring apply_dollar_modifiers(const qstring &word, const modifier_list &mods, int &count) {
    if (!mods.letter || count <= 0)
        return word;
    qchar *cur = new_qstr(word);
    qchar *out = apply_modifier(cur, mods.letter);
    free(cur);
    if (!out)
        return word;
    qstring changed(out);
    free(out);
    if (changed == word)
        return word;
    --count;
    return changed;
}

// ---- references ------------------------------------------------------------------

qstring to_qstring(const qchar *s) { return s ? qstring(s) : qstring(); }

qstring from_text(const char *t) {
    qstring s;
    for (; t && *t; ++t)
        s.push_back(static_cast<unsigned char>(*t));
    return s;
}

qstring number_text(long n) { return from_text(std::to_string(n).c_str()); }

// Pushes the selected words, modified, as the value to be read next.
void push_words(const std::vector<qstring> &words, const modifier_list &mods) {
    qstring text;
    int count = mods.word_count;
    for (std::size_t i = 0; i < words.size(); ++i) {
        qstring w = apply_dollar_modifiers(words[i], mods, count);
        if (i)
            text.push_back(' ');
        for (qchar c : w) {
            if (!(c & CHAR_QUOTED) && is_quote_class(c))
                c |= CHAR_QUOTED;
            text.push_back(c);
        }
    }
    push_value_text(text);
}

// One line of the shell's original standard input for $<.
qstring read_stdin_line() {
    qstring line;
    if (catch_interrupts)
        unblock_sigint();
    for (;;) {
        unsigned char b;
        apply_sigint_hold();
        ssize_t n = read(old_stdin, &b, 1);
        if (n < 0 && errno == EINTR) {
            check_signals();
            continue;
        }
        if (n <= 0 || b == '\n')
            break;
        if (line.size() >= 1023) {
            if (catch_interrupts)
                block_sigint();
            raise_error(e_dollar_lt_line_too_long);
        }
        line.push_back(b);
    }
    if (catch_interrupts)
        block_sigint();
    return line;
}

std::vector<qstring> vec_words(qchar **v) {
    std::vector<qstring> out;
    for (; v && *v; ++v)
        out.emplace_back(*v);
    return out;
}

qchar **argv_value() {
    var_node *v = var_lookup(STR_argv, var_tree);
    return v ? v->value : nullptr;
}

void finish_brace(bool brace) {
    if (!brace)
        return;
    int c = ref_getc();
    if (c != '}')
        raise_error(e_missing_char, '}');
}

// Letters and digits as the C library classifies them in the current locale.
bool name_start(int c) { return c == '_' || (c >= 0 && c < 0x100 && std::isalpha(c)); }
bool name_char(int c) { return c == '_' || (c >= 0 && c < 0x100 && std::isalnum(c)); }

void raise_out_of_range(const qchar *name) {
    set_command_name(narrow_qstr(name));
    raise_error(e_subscript_out_of_range | RAISE_WITH_NAME);
}

// Reads a subscript after "[" and narrows words to the selected range.
void apply_subscript(const qchar *name, std::vector<qstring> &words) {
    qstring text;
    for (;;) {
        int c = dollar_getc(true);
        if (c == DOLLAR_EOF || (c & CHAR_MASK) == '\n')
            raise_error(e_incomplete_modifier);
        if (c == ']') {
            if (!ds.lookahead.empty())
                raise_error(e_dollar_expansion_before_bracket);
            break;
        }
        if (text.size() >= 119)
            raise_error(e_variable_name_too_long);
        text.push_back(static_cast<qchar>(c & CHAR_MASK));
    }
    if (text.empty())
        raise_error(e_syntax_error);
    long upper = static_cast<long>(words.size());
    long lo = 1, hi = upper;
    std::size_t p = 0;
    auto read_number = [&](long &n) {
        n = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            if (n < 100000000)
                n = n * 10 + (text[p] - '0');
            ++p;
        }
    };
    bool single = false;
    if (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        long i;
        read_number(i);
        lo = i;
        if (p >= text.size() || (text[p] != '-' && text[p] != '*')) {
            if (i > upper)
                raise_out_of_range(name);
            // Only a number that ends the subscript selects one word; "1a" is a range missing "-".
            if (p >= text.size()) {
                hi = i;
                single = true;
            }
        }
    }
    if (!single) {
        if (p < text.size() && text[p] == '*') {
            ++p;
            hi = upper;
        } else if (p < text.size() && text[p] == '-') {
            ++p;
            if (p < text.size() && text[p] >= '0' && text[p] <= '9') {
                long j;
                read_number(j);
                if (j > upper)
                    raise_out_of_range(name);
                hi = j < lo ? lo - 1 : j;
            } else {
                hi = upper;
            }
        } else {
            raise_error(e_missing_char, '-');
        }
    }
    if (lo == 0 && hi != 0)
        raise_out_of_range(name);
    if (p < text.size())
        raise_error(e_syntax_error);
    std::vector<qstring> selected;
    for (long i = lo < 1 ? 1 : lo; i <= hi && i <= upper; ++i)
        selected.push_back(words[static_cast<std::size_t>(i - 1)]);
    words.swap(selected);
}

[[noreturn]] void raise_alnum() { raise_error(e_variable_name_alnum); }

// $0 and $N; c is the first digit.
void digit_reference(int c, int mode, bool brace) {
    if (mode == '#')
        raise_error(e_not_allowed, "$#<num>");
    long n = 0;
    bool overflow = false;
    while (c != DOLLAR_EOF && !(c & CHAR_QUOTED) && c >= '0' && c <= '9') {
        n = n * 10 + (c - '0');
        if (n > 0x7fffffffL) {
            overflow = true;
            n = 0x7fffffffL;
        }
        c = ref_getc();
    }
    push_back_raw(c);
    if (overflow)
        raise_out_of_range(STR_argv);
    modifier_list mods;
    if (n == 0) {
        if (mode == '?') {
            push_value_text(number_text(shell_name_is_script ? 1 : 0));
        } else {
            if (!shell_name_is_script)
                raise_error(e_no_file_for_dollar0);
            scan_modifier_list(mods);
            push_words({to_qstring(shell_name)}, mods);
        }
    } else {
        if (mode == '?')
            raise_error(e_dollar_q_not_allowed_here);
        qchar **args = argv_value();
        std::vector<qstring> value;
        if (static_cast<std::size_t>(n) <= vec_len(args))
            value.push_back(args[n - 1]);
        scan_modifier_list(mods);
        push_words(value, mods);
    }
    finish_brace(brace);
}

void dollar_reference() {
    int c = ref_getc();
    bool brace = false;
    if (c == '{') {
        brace = true;
        c = ref_getc();
    }
    int mode = 0;
    if (c == '#' || c == '?') {
        mode = c;
        c = ref_getc();
    }
    modifier_list mods;
    int b = c == DOLLAR_EOF ? -1 : (c & CHAR_MASK);
    if (b == '\n' || b == -1 || c == ' ')  // an unquoted blank here is the end of the word
        raise_error(e_syntax_error);
    if (b == '$') {
        if (mode)
            raise_error(e_syntax_error);
        scan_modifier_list(mods);
        push_words({to_qstring(pid_text)}, mods);
        finish_brace(brace);
        return;
    }
    if (b == '*') {
        if (mode)
            raise_alnum();
        scan_modifier_list(mods);
        push_words(vec_words(argv_value()), mods);
        finish_brace(brace);
        return;
    }
    if (b == '<') {
        if (mode)
            raise_error(e_not_allowed, mode == '?' ? "$?<" : "$#<");
        // The whole line is quoted, as :q would quote it, and takes no modifier.
        qstring line = read_stdin_line();
        for (qchar &ch : line)
            ch |= CHAR_QUOTED;
        push_value_text(line);
        finish_brace(brace);
        return;
    }
    if (b >= '0' && b <= '9' && !(c & CHAR_QUOTED))
        return digit_reference(c, mode, brace);
    if ((c & CHAR_QUOTED) || !name_start(b))
        raise_alnum();
    qchar name[MAX_NAME + 2];
    std::size_t len = 0;
    while (c != DOLLAR_EOF && !(c & CHAR_QUOTED) && name_char(c)) {
        if (len >= MAX_NAME)
            raise_error(e_variable_name_too_long);
        name[len++] = static_cast<qchar>(c);
        c = ref_getc();
    }
    name[len] = 0;
    if (mode == '?') {
        push_back_raw(c);
        bool exists = var_lookup(name, var_tree) || env_value(name);
        push_value_text(number_text(exists ? 1 : 0));
        finish_brace(brace);
        return;
    }
    var_node *v = var_lookup(name, var_tree);
    if (!v) {
        const qchar *env = env_value(name);
        if (!env)
            raise_undefined_variable(name);
        push_back_raw(c);
        scan_modifier_list(mods);
        push_words({to_qstring(env)}, mods);
        finish_brace(brace);
        return;
    }
    std::vector<qstring> words = vec_words(v->value);
    // A count takes no subscript: the brackets stay as text after the number.
    if (c == '[' && !mode) {
        apply_subscript(name, words);
    } else {
        push_back_raw(c);
    }
    if (mode) {
        push_value_text(number_text(static_cast<long>(words.size())));
    } else {
        scan_modifier_list(mods);
        push_words(words, mods);
    }
    finish_brace(brace);
}

// ---- words -----------------------------------------------------------------------

bool unquoted(int c, int what) { return c != DOLLAR_EOF && !(c & CHAR_QUOTED) && c == what; }

void store(qstring &word, int c) {
    if (word.size() >= WORD_ROOM)
        raise_error(e_word_too_long);
    word.push_back(static_cast<qchar>(c));
}

// Reads a quoted run after the opening quote q.
void read_quoted_run(qstring &word, int q) {
    if (q == '`')
        store(word, '`');
    for (;;) {
        int c = dollar_getc(q == '"');
        if (unquoted(c, q))
            break;
        if (c == DOLLAR_EOF || unquoted(c, '\n'))
            raise_error(e_unmatched_char, q);
        // A backslash-newline leaves a quoted newline in place of the backslash, except inside
        // single quotes, which keep both; inside double quotes the backslash was stored quoted.
        if (c == ('\n' | CHAR_QUOTED) && q != '\'' && !word.empty() && (word.back() & CHAR_MASK) == '\\') {
            word.back() = static_cast<qchar>(c);
            continue;
        }
        if (q == '"')
            store(word, unquoted(c, '`') ? c : (c | CHAR_QUOTED));
        else if (q == '\'')
            store(word, c | CHAR_QUOTED);
        else
            store(word, c);
    }
    if (q == '`')
        store(word, '`');
}

// Produces one word into result_words; false at the end of the input.
bool read_dollar_word() {
    int c;
    do
        c = dollar_getc(true);
    while (unquoted(c, ' ') || unquoted(c, '\t'));
    if (c == DOLLAR_EOF)
        return false;
    qstring word;
    if (unquoted(c, '\n')) {
        result_words.push_back(new_qstr(word));
        return true;
    }
    for (;;) {
        if (c == DOLLAR_EOF || unquoted(c, ' ') || unquoted(c, '\t') || unquoted(c, '\n'))
            break;
        if (unquoted(c, '\'') || unquoted(c, '"') || unquoted(c, '`')) {
            read_quoted_run(word, c);
        } else if (unquoted(c, '\\')) {
            int next = read_raw_char();
            if (next == DOLLAR_EOF)
                break;
            if ((next & CHAR_MASK) == '\n')
                break;
            store(word, next | CHAR_QUOTED);
        } else {
            store(word, c);
        }
        c = dollar_getc(true);
    }
    result_words.push_back(new_qstr(word));
    return true;
}

void reset_state(qchar **words, bool heredoc) {
    ds.words = words;
    ds.word = 0;
    ds.pos = 0;
    ds.heredoc = heredoc;
    ds.raw_back = NO_CHAR;
    ds.sub_back = NO_CHAR;
    ds.lookahead.clear();
    pending_value.clear();
}

bool needs_substitution(qchar **words) {
    for (qchar **w = words; w && *w; ++w)
        for (qchar *c = *w; *c; ++c)
            if (unquoted_is(*c, CC_DOLLAR | CC_QUOTE | CC_BACKQUOTE | CC_ESCAPE))
                return true;
    return false;
}

qchar **take_results() {
    qchar **vec = vec_new(result_words.size() + 1);
    for (std::size_t i = 0; i < result_words.size(); ++i)
        vec[i] = result_words[i];
    result_words.clear();
    return vec;
}

// ---- here documents ----------------------------------------------------------------

// Creates the temporary file exclusively (never through a planted link) and
// makes it descriptor 0; the name is unlinked at once.
void open_heredoc_file() {
    std::string base = narrow_qstr(heredoc_name ? heredoc_name : STR_tmp_sh);
    std::string path = base;
    int fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt)
            path = base + "." + std::to_string(attempt);
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0)
        raise_error(e_name_system_text, path.c_str(), std::strerror(errno));
    unlink(path.c_str());
    if (fd != 0) {
        if (dup2(fd, 0) < 0) {
            int error = errno;
            close(fd);
            raise_error(e_name_system_text, path.c_str(), std::strerror(error));
        }
        close(fd);
    }
}

struct heredoc_writer {
    char buffer[1024];
    std::size_t fill = 0;
    void put(int c) {
        if (fill == sizeof buffer)
            flush();
        buffer[fill++] = static_cast<char>(c & 0xff);
    }
    void flush() {
        if (fill && !write_all(0, buffer, fill))
            raise_error(e_name_system_text, "<<", std::strerror(errno));
        fill = 0;
    }
};

// Expands one unquoted document line: $ references and the backslash rules.
qstring expand_heredoc_line(const qstring &line) {
    qstring marked;
    for (std::size_t i = 0; i < line.size(); ++i) {
        qchar c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            qchar n = line[i + 1];
            if (n == '$' || n == '\\' || n == '`') {
                marked.push_back(n | CHAR_QUOTED);
                ++i;
                continue;
            }
            marked.push_back('\\');
            marked.push_back(n | CHAR_QUOTED);
            ++i;
            continue;
        }
        marked.push_back(c);
    }
    qchar *one = new_qstr(marked);
    qchar *vec[2] = {one, nullptr};
    reset_state(vec, true);
    qstring out;
    try {
        for (;;) {
            int c = dollar_getc(true);
            if (c == DOLLAR_EOF)
                break;
            if ((c & CHAR_MASK) == 0)
                continue;
            if (out.size() >= 1019) {
                set_command_name("<<");
                raise_error(e_line_overflow | RAISE_WITH_NAME);
            }
            out.push_back(static_cast<qchar>(c));
        }
    } catch (...) {
        free(one);
        reset_state(nullptr, false);
        throw;
    }
    free(one);
    reset_state(nullptr, false);
    return out;
}

// A word the character-by-character reading would hand back unchanged: no reference, quote or
// backslash, no unquoted blank, not empty, not too long.
bool passes_unchanged(const qchar *w) {
    std::size_t length = 0;
    for (const qchar *c = w; *c; ++c, ++length)
        if (unquoted_is(*c, CC_DOLLAR | CC_QUOTE | CC_BACKQUOTE | CC_ESCAPE) || unquoted(*c, ' ') ||
            unquoted(*c, '\t') || unquoted(*c, '\n'))
            return false;
    return length > 0 && length < WORD_ROOM;
}

bool ends_in_backslash(const qchar *w) {
    std::size_t length = qstr_len(w);
    return length > 0 && unquoted(w[length - 1], '\\');
}

// Takes the current word whole when the reader stands at its start with nothing of a value left
// over and the word passes unchanged; false when it must be read character by character. A word
// after one ending in a backslash is not taken: that backslash quotes the blank between them.
bool at_word_start() {
    return ds.words && ds.words[ds.word] && ds.pos == 0 && ds.raw_back == NO_CHAR && ds.sub_back == NO_CHAR &&
           ds.lookahead.empty() && !(ds.word > 0 && ends_in_backslash(ds.words[ds.word - 1]));
}

// While the source vector's words are to be freed after the substitution, the words that pass
// unchanged are moved into the result rather than copied; their places are listed here.
bool taking_words = false;
std::vector<std::size_t> taken_words;

// The two takers below are asked only at_word_start().
bool take_word_unchanged() {
    if (!passes_unchanged(ds.words[ds.word]))
        return false;
    if (taking_words) {
        result_words.push_back(ds.words[ds.word]);
        taken_words.push_back(ds.word);
    } else {
        result_words.push_back(qstr_dup(ds.words[ds.word]));
    }
    ++ds.word;
    return true;
}

// After a failed substitution the source still owns the words moved from it.
void give_back_taken_words(qchar **source) {
    for (std::size_t i : taken_words)
        for (qchar *&w : result_words)
            if (w == source[i])
                w = nullptr;
    taken_words.clear();
}

// Frees the source words that were not moved, and the source vector.
void free_words_not_taken(qchar **source) {
    std::size_t next_taken = 0;
    for (std::size_t i = 0; source[i]; ++i) {
        if (next_taken < taken_words.size() && taken_words[next_taken] == i)
            ++next_taken;
        else
            free(source[i]);
    }
    free(source);
    taken_words.clear();
}

// The name of a word that is nothing but an unquoted "$name" (a name the reference reader takes
// whole, with no subscript, modifier or brace), copied into name; false for any other word.
bool plain_reference_name(const qchar *w, qchar (&name)[MAX_NAME + 2]) {
    if (w[0] != '$' || !name_start(w[1]))
        return false;
    std::size_t len = 0;
    for (const qchar *c = w + 1; *c; ++c) {
        if (len >= MAX_NAME || !name_char(*c))
            return false;
        name[len++] = *c;
    }
    name[len] = 0;
    return true;
}

// Takes a word "$name" whose variable holds one word that reads back unchanged as one word: the
// reference reader would give that word as it is. False when the word must go through the reader.
bool take_plain_reference() {
    qchar name[MAX_NAME + 2];
    if (!plain_reference_name(ds.words[ds.word], name))
        return false;
    var_node *v = var_lookup(name, var_tree);
    if (!v || !v->value || !v->value[0] || v->value[1] || !passes_unchanged(v->value[0]))
        return false;
    result_words.push_back(qstr_dup(v->value[0]));
    ++ds.word;
    if (has_deferred_error())
        raise_deferred_error();
    return true;
}

}  // namespace

void release_expansion_results() {
    // An error is reported before it unwinds: the words moved out of the source go back first.
    if (taking_words) {
        taking_words = false;
        give_back_taken_words(ds.words);
    }
    clear_results();
    reset_state(nullptr, false);
    reading_heredoc = 0;
}

qchar **expand_dollar_vector(qchar **vec) {
    clear_results();
    reset_state(vec, false);
    // Most words of a command hold nothing to substitute; only the others go through the reader.
    for (;;) {
        if (at_word_start() && (take_word_unchanged() || take_plain_reference()))
            continue;
        if (!read_dollar_word())
            break;
    }
    reset_state(nullptr, false);
    return take_results();
}

void expand_dollars(cmd_node *node) {
    if (no_execute || !needs_substitution(node->words))
        return;
    taken_words.clear();
    taking_words = true;
    qchar **fresh;
    try {
        fresh = expand_dollar_vector(node->words);
    } catch (...) {
        if (taking_words) {
            taking_words = false;
            give_back_taken_words(node->words);
        }
        throw;
    }
    taking_words = false;
    free_words_not_taken(node->words);
    node->words = fresh;
}

qchar *expand_dollar_word(const qchar *word) {
    if (no_execute)
        return nullptr;
    malloc_ptr<qchar> copy(qstr_dup(word));
    qchar *vec[2] = {copy.get(), nullptr};
    qchar **out = expand_dollar_vector(vec);
    copy.reset();
    if (vec_len(out) != 1) {
        free_vec(out);
        set_command_name(narrow_qstr(word));
        raise_error(e_ambiguous | RAISE_WITH_NAME);
    }
    qchar *one = out[0];
    free(out);
    return one;
}

void read_here_doc(const qchar *terminator) {
    open_heredoc_file();
    // The terminator compares with its quotes and backslashes removed.
    bool quoted = false;
    qstring term;
    for (const qchar *c = terminator; c && *c; ++c) {
        int b = *c & CHAR_MASK;
        if (char_is(b, CC_QUOTE | CC_BACKQUOTE | CC_ESCAPE)) {
            quoted = true;
            if (b == '\\' && c[1])
                term.push_back(*++c & CHAR_MASK);
            continue;
        }
        term.push_back(static_cast<qchar>(b));
    }
    reading_heredoc = 1;
    heredoc_writer out;
    for (;;) {
        qstring line;
        int c;
        bool end_of_input = false;
        for (;;) {
            c = next_input_char(true);
            if (c < 0) {
                end_of_input = true;
                break;
            }
            c &= CHAR_MASK;
            if (c == '\n')
                break;
            if (c == 0)
                continue;
            if (line.size() >= 1020) {
                reading_heredoc = 0;
                set_command_name("<<");
                raise_error(e_line_overflow | RAISE_WITH_NAME);
            }
            line.push_back(static_cast<qchar>(c));
        }
        if ((end_of_input && line.empty()) || line == term)
            break;
        if (quoted || no_execute) {
            for (qchar q : line)
                out.put(q);
        } else {
            qstring expanded = expand_heredoc_line(line);
            if (expanded.find(static_cast<qchar>('`')) != qstring::npos) {
                // Command output keeps its blanks and empty lines, one line per word.
                malloc_ptr<qchar *> words(backquote_expand(expanded.c_str(), true));
                for (qchar **w = words.get(); *w; ++w) {
                    for (qchar *q = *w; *q; ++q)
                        out.put(*q & CHAR_MASK);
                    out.put('\n');
                    std::free(*w);
                }
                if (end_of_input)
                    break;
                continue;
            }
            for (qchar q : expanded)
                out.put(q & CHAR_MASK);
        }
        out.put('\n');
        if (end_of_input)
            break;
    }
    out.flush();
    reading_heredoc = 0;
    lseek(0, 0, SEEK_SET);
}

qchar *apply_modifier(const qchar *word, int letter) {
    std::size_t len = qstr_len(word);
    const qchar *slash = nullptr;
    for (const qchar *c = word; *c; ++c)
        if ((*c & CHAR_MASK) == '/')
            slash = c;
    auto copy_range = [](const qchar *from, const qchar *to) {
        auto *out = static_cast<qchar *>(xmalloc((static_cast<std::size_t>(to - from) + 1) * sizeof(qchar)));
        std::size_t n = 0;
        for (const qchar *c = from; c < to; ++c)
            out[n++] = *c;
        out[n] = 0;
        return out;
    };
    const qchar *end = word + len;
    switch (letter) {
    case 'h':
        return slash ? copy_range(word, slash) : nullptr;
    case 't':
        return copy_range(slash ? slash + 1 : word, end);
    case 'r':
    case 'e': {
        const qchar *dot = nullptr;
        for (const qchar *c = slash ? slash : word; *c; ++c)
            if ((*c & CHAR_MASK) == '.')
                dot = c;
        if (letter == 'r')
            return dot ? copy_range(word, dot) : copy_range(word, end);
        return dot ? copy_range(dot + 1, end) : copy_range(end, end);
    }
    case 'q': {
        qchar *out = copy_range(word, end);
        for (qchar *c = out; *c; ++c)
            *c |= CHAR_QUOTED;
        return out;
    }
    case 'x': {
        qchar *out = copy_range(word, end);
        for (qchar *c = out; *c; ++c)
            if ((*c & CHAR_MASK) != ' ' && (*c & CHAR_MASK) != '\t')
                *c |= CHAR_QUOTED;
        return out;
    }
    default:
        return nullptr;
    }
}

}  // namespace kelm
