// The builtins of the language core that run in the shell's own process: control flow (if,
// switch, while, foreach, goto, repeat, exit, onintr ...), which moves the reader's input position
// and reads ahead for matching keywords; echo, glob, eval, umask, limit and the other core
// builtins; and the environment store: the shell keeps the environment as qchar strings and
// rebuilds the C library's environ from them after every change, so that children and getenv see it.
#include "sh.func.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ed.screen.h"
#include "sh.char.h"
#include "sh.exp.h"
#include "sh.glob.h"
#include "tw.init.h"
#include "sh.init.h"
#include "sh.misc.h"
#include "sh.parse.h"
#include "sh.sem.h"
#include "vn.prompt.h"
#include "sh.dol.h"
#include "sh.lex.h"
#include "sh.print.h"
#include "sh.proc.h"
#include "sh.set.h"
#include "vn.const.h"

// environ is the C library's own pointer; it has to be set again whenever built_environ moves to
// another address.
extern char **environ;

namespace vorn {

// Owned "name=value" strings, ended by a null. A change here has to be made at the same index of
// built_environ as well.
qchar **shell_environment = nullptr;

namespace {

// The 8-bit copy given to the C library, entry for entry in the order of shell_environment. It
// is built whole once and then changed one entry at a time, as the shell's copy is.
char **built_environ = nullptr;

void rebuild_environ() {
    char **fresh = narrow_vec(shell_environment);
    char **old = built_environ;
    built_environ = fresh;
    // environ is switched to the new copy before the old one is freed, so it never points at
    // released memory.
    environ = fresh;
    free_text_vec(old);
}

// Entry i of the shell's environment was replaced.
void replace_environ_entry(std::size_t i) {
    std::free(built_environ[i]);
    built_environ[i] = text_dup(narrow_qstr(shell_environment[i]));
}

// Entry i was added at the end of the shell's environment.
void append_environ_entry(std::size_t i) {
    // Room for the new entry and the closing null. The block may move when it grows, so environ is
    // set again below.
    built_environ = static_cast<char **>(xrealloc(built_environ, (i + 2) * sizeof(char *)));
    built_environ[i] = text_dup(narrow_qstr(shell_environment[i]));
    built_environ[i + 1] = nullptr;
    environ = built_environ;
}

// The entry of the environment whose name is name, or null.
qchar **find_env_entry(const qchar *name) {
    std::size_t n = qstr_len(name);
    // The "=" has to follow the name directly, or PATH would also find an entry such as PATHS=x.
    // The result points into the vector, so that callers can replace the entry and work out its
    // index.
    for (qchar **p = shell_environment; p && *p; ++p)
        if (qstr_ncompare(*p, name, n) == 0 && (*p)[n] == '=') return p;
    return nullptr;
}

void emit_quoted(int c) { emit_char((c & 0xff) | CHAR_QUOTED); }

}  // namespace

qchar **expanded_words(qchar **words, bool without_name) {
    qchar **v;
    // Both branches give a new vector that the caller frees; quote marks are stripped from the
    // copy and not from the command's own words.
    if (scan_glob_chars(words)) {
        v = glob_words(words);
        if (!v) raise_error(e_no_match | (without_name ? 0 : RAISE_WITH_NAME));
    } else {
        v = vec_dup(words);
        strip_quote_marks(v);
    }
    return v;
}

void init_environment(char **environment) {
    free_vec(shell_environment);
    shell_environment = widen_vec(environment);
    rebuild_environ();
}

void put_env_var(const qchar *name, const qchar *value) {
    // Built by hand: value may be the conversion buffer that widen_str would reuse.
    std::size_t n = qstr_len(name), m = qstr_len(value);
    qchar *entry = static_cast<qchar *>(xmalloc((n + m + 2) * sizeof(qchar)));
    qstr_copy(entry, name);
    entry[n] = '=';
    qstr_copy(entry + n + 1, value);
    strip_marks(entry);
    if (qchar **slot = find_env_entry(name)) {
        // The new entry is complete by now, so value may even have pointed into the one freed
        // here.
        std::free(*slot);
        *slot = entry;
        replace_environ_entry(static_cast<std::size_t>(slot - shell_environment));
    } else {
        std::size_t n = vec_len(shell_environment);
        qchar **v = vec_new(n + 2);
        vec_copy_ptrs(v, shell_environment);
        v[n] = entry;
        v[n + 1] = nullptr;
        std::free(shell_environment);
        shell_environment = v;
        append_environ_entry(n);
    }
}

void drop_env_var(const qchar *name) {
    qchar **slot = find_env_entry(name);
    if (!slot) return;
    std::size_t index = static_cast<std::size_t>(slot - shell_environment);
    std::free(*slot);
    // The later pointers each move down one place, the null included. built_environ is closed up
    // the same way at the same index; it stays at its address, so environ needs no change.
    for (; *slot; ++slot) slot[0] = slot[1];
    std::free(built_environ[index]);
    for (char **p = built_environ + index; *p; ++p) p[0] = p[1];
}

const qchar *env_value(const qchar *name) {
    qchar **slot = find_env_entry(name);
    // The value lies inside the entry, after the "=", and is good only until that variable is set
    // again or dropped.
    return slot ? *slot + qstr_len(name) + 1 : nullptr;
}

bool is_locale_var(const qchar *name) {
    const qchar *const names[] = {STR_LANG, STR_LC_CTYPE, STR_LC_NUMERIC, STR_LC_TIME,
                                  STR_LC_COLLATE, STR_LC_MESSAGES, STR_LC_MONETARY};
    for (const qchar *n : names)
        if (qstr_compare(name, n) == 0) return true;
    return false;
}

void print_environment() {
    show_cr = 1;
    for (qchar **p = shell_environment; p && *p; ++p) {
        emit_qstr(*p);
        emit_char('\n');
    }
    show_cr = 0;
    flush_output();
}

void bi_printenv(qchar **words, cmd_node *) {
    if (catch_interrupts) unblock_sigint();
    if (words[1]) {
        // The name is looked up without its quote marks, so that a quoted name finds its entry.
        qchar *name = strip_marks(qstr_dup(words[1]));
        const qchar *value = env_value(name);
        std::free(name);
        if (value) {
            raw_output = 1;
            emit_qstr(value);
            emit_char('\n');
            raw_output = 0;
            flush_output();
        } else {
            // An unknown name prints nothing and raises no error; the status variable alone tells
            // of it.
            set_var(STR_status, qstr_dup(STR_one), VAR_READWRITE);
        }
    } else {
        print_environment();
    }
    if (catch_interrupts) block_sigint();
}

int echo_style_bits() {
    const qchar *style = var_value(STR_echo_style, var_tree);
    if (qstr_compare(style, STR_bsd) == 0) return ECHO_STYLE_BSD;
    if (qstr_compare(style, STR_sysv) == 0) return ECHO_STYLE_SYSV;
    if (qstr_compare(style, STR_none) == 0) return 0;
    // An echo_style with any other value turns on both sets of rules.
    return ECHO_STYLE_BSD | ECHO_STYLE_SYSV;
}

// bi_echo passes a space as separator, bi_glob a zero: glob then puts zero bytes between words,
// takes "-n" as a word like others and writes no closing newline.
void echo_words(int separator, qchar **words) {
    int style = echo_style_bits();
    ++words;
    if (!*words) return;
    if (catch_interrupts) unblock_sigint();
    qchar **v = expanded_words(words);
    qchar **w = v;
    bool newline = true;
    if ((style & ECHO_STYLE_BSD) && separator == ' ' && *w && qstr_equal_text(*w, "-n")) {
        newline = false;
        ++w;
    }
    bool stop = false;
    for (; *w && !stop; ++w) {
        for (const qchar *p = *w; *p && !stop; ++p) {
            int c = *p & 0xff;
            if ((style & ECHO_STYLE_SYSV) && c == '\\' && p[1]) {
                int e = *++p & 0xff;
                switch (e) {
                case 'b': c = '\b'; break;
                // \c ends all output: stop leaves both loops, and neither a separator nor the
                // newline follows.
                case 'c': stop = true; newline = false; continue;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'v': c = '\v'; break;
                case '\\': c = '\\'; break;
                case '0': {
                    int value = 0;
                    // Up to three octal digits after the 0: \0101 gives 1, then 8, then 65, which
                    // is "A".
                    for (int k = 0; k < 3 && p[1] >= '0' && p[1] <= '7'; ++k) value = value * 8 + (*++p - '0');
                    c = value & 0xff;
                    break;
                }
                default:
                    emit_quoted('\\');
                    c = e;
                    break;
                }
            }
            emit_quoted(c);
        }
        if (w[1] && !stop) emit_quoted(separator);
    }
    if (separator == 0 || !newline)
        flush_output();
    else
        emit_quoted('\n');
    free_vec(v);
    if (catch_interrupts) block_sigint();
}

void bi_echo(qchar **words, cmd_node *) { echo_words(' ', words); }

void bi_alias(qchar **words, cmd_node *) {
    if (!words[1]) {
        list_vars(alias_tree, VAR_ALL);
        return;
    }
    qchar *name = strip_marks(qstr_dup(words[1]));
    if (!words[2]) {
        var_node *node = var_lookup(name, alias_tree);
        std::free(name);
        if (node) {
            print_vec(node->value);
            print_formatted("\n");
        }
        return;
    }
    if (qstr_compare(name, STR_alias) == 0 || qstr_compare(name, STR_unalias) == 0) {
        set_command_name(narrow_qstr(name));
        // Freed by hand: raise_error does not return, and owned, which would release it, is set up
        // only further down.
        std::free(name);
        raise_error(e_too_dangerous_alias | RAISE_WITH_NAME);
    }
    malloc_ptr<qchar> owned(name);
    set_var_globbed(name, vec_dup(words + 2), alias_tree, VAR_READWRITE);
    clear_command_cache();
}

void bi_unalias(qchar **words, cmd_node *) {
    unset_matching(words, alias_tree);
    clear_command_cache();
}

// Set by bi_exit; bi_eval clears it before running its text and reads it afterwards to learn
// whether an exit ran in there.
int exit_called = 0;

// The exit value: a whole expression, nothing left over.
static std::int32_t exit_value(qchar **words) {
    qchar **position = words;
    std::int32_t value = eval_expr(position);
    if (*position) raise_error(e_expression_syntax | RAISE_WITH_NAME);
    return value;
}

void bi_exit(qchar **words, cmd_node *) {
    exit_called = 1;
    if ((interactive || isatty(shell_input)) && !current_source->eval_words && stop_warning_count == 0)
        check_stopped_jobs(0);
    // Worked out before the input is closed, so an error in the expression leaves the shell's
    // input open. Without a word the status stays as it was.
    if (words[1]) set_var(STR_status, num_to_str(exit_value(words + 1)), VAR_READWRITE);
    skip_rest_of_input();
    current_source->command_text_pos = nullptr;  // a -c text ends here too
    ::close(shell_input);
    // The loop ends at its next turn, before a prompt for input that can no longer come.
    input_done = 1;
}

// ---- control flow ----
//
// There is no parsed block structure: control flow moves the reader's input position, and finds
// matching keywords by reading the input ahead word by word without running it.

loop_block *loop_stack = nullptr;
int last_loop_keyword = KW_WHILE;

namespace {

// Words of skipped text are read within this many characters; longer ones are cut.
constexpr std::size_t CONTROL_WORD_MAX = 1023;
constexpr std::size_t MAX_VARIABLE_NAME = 30;
constexpr int END_READ_AHEAD = -1;  // the end kind of a loop whose body is being read ahead

using qstring = std::basic_string<qchar>;

// push_loop sets offset 0 for an end not yet found. No real end can lie there, since the loop's
// opening line comes before it.
bool end_unknown(const input_position &end) { return end.kind == IN_FILE && end.offset == 0; }

bool same_place(const input_position &a, const input_position &b) {
    if (a.kind != b.kind) return false;
    if (a.kind == IN_FILE) return a.offset == b.offset;
    return a.word_ptr == b.word_ptr && a.char_ptr == b.char_ptr;
}

// a before b; file positions by offset, others by word pointer.
bool position_before(const input_position &a, const input_position &b) {
    // Only for positions of the same kind: offsets and pointers have no order between them, so
    // callers compare the kinds first.
    if (a.kind == IN_FILE) return a.offset < b.offset;
    return a.word_ptr < b.word_ptr || (a.word_ptr == b.word_ptr && a.char_ptr < b.char_ptr);
}

void free_loop(loop_block *loop) {
    free_vec(loop->values);
    std::free(loop->variable);
    std::free(loop);
}

// After CONTROL_WORD the line's newline is still to be read; after CONTROL_NEWLINE it is gone. The
// searches depend on this to avoid skipping a line too many.
enum control_read { CONTROL_END = -1, CONTROL_NEWLINE = 0, CONTROL_WORD = 1 };

// Reads one word of skipped input: blanks, tabs and "#" comments are skipped; quotes keep blanks
// inside the word; a backslash-newline is a blank; an unquoted "(" after the first character ends
// the word and is read again. The newline that ends a word is read again as well.
control_read read_control_word(qstring &word) {
    word.clear();
    int c;
    for (;;) {
        c = next_input_char(true);
        if (c < 0) return CONTROL_END;
        if (c == '\\') {
            int next = next_input_char(true);
            if (next == '\n') continue;
            if (next >= 0) unread_input_char(next);
            break;
        }
        if (c == '#') {
            while ((c = next_input_char(true)) >= 0 && c != '\n') {
            }
            return c < 0 ? CONTROL_END : CONTROL_NEWLINE;
        }
        if (c == '\n') return CONTROL_NEWLINE;
        if (c != ' ' && c != '\t') break;
    }
    int quote = 0;
    for (;;) {
        if (quote == 0 && (c == ' ' || c == '\t')) break;
        // A newline ends the word even inside quotes, so an unmatched quote such as the one in
        // "don't" affects only its own line.
        if (c == '\n') {
            unread_input_char('\n');
            break;
        }
        // This splits "if(x)" into "if" and "(x)". The test for an empty word is needed, or a "("
        // at the start would be put back again and again.
        if (quote == 0 && c == '(' && !word.empty()) {
            unread_input_char(c);
            break;
        }
        if (c == '\\') {
            // The character after a backslash is taken as it is, past the tests for quotes, so an
            // escaped quote opens nothing.
            int next = next_input_char(true);
            if (next == '\n') break;
            if (word.size() < CONTROL_WORD_MAX) word.push_back(static_cast<qchar>(c));
            if (next < 0) break;
            c = next;
        } else if (c == '\'' || c == '"') {
            if (quote == 0)
                quote = c;
            else if (quote == c)
                quote = 0;
        }
        if (word.size() < CONTROL_WORD_MAX) word.push_back(static_cast<qchar>(c));
        c = next_input_char(true);
        if (c < 0) break;
    }
    return CONTROL_WORD;
}

// Skips to the end of the line (its newline read); false at the end of input.
bool skip_control_line() {
    qstring word;
    for (;;) {
        control_read r = read_control_word(word);
        if (r == CONTROL_END) return false;
        if (r == CONTROL_NEWLINE) return true;
    }
}

// Reads the rest of the line; returns its last word (empty when none).
qstring last_word_of_line(bool &at_end) {
    qstring word, last;
    at_end = false;
    for (;;) {
        control_read r = read_control_word(word);
        if (r == CONTROL_END) {
            at_end = true;
            return last;
        }
        if (r == CONTROL_NEWLINE) return last;
        last = word;
    }
}

const char *not_found_name(int type) {
    switch (type) {
    case KW_BREAK: return "end";
    case KW_BREAKSW:
    case KW_SWITCH: return "endsw";
    case KW_ELSE: return "endif";
    case KW_IF: return "then/endif";
    default: return "label";
    }
}

[[noreturn]] void raise_not_found(int type, const qchar *goal) {
    if (type == KW_GOTO && goal) set_command_name(narrow_qstr(goal));
    raise_error(e_name_not_found | RAISE_WITH_NAME, not_found_name(type));
}

void show_continuation_prompt(int type) {
    if (!isatty(shell_input) || !reader_at_end_of_buffer() || current_source->kind != IN_FILE) return;
    // KW_BREAK is the search kind for any loop's end, so the prompt takes the name of the loop or
    // goto that started it.
    int keyword = type == KW_BREAK ? last_loop_keyword : type;
    malloc_ptr<qchar> shown(qstr_from_text(keyword_name(keyword)));
    show_prompt(1, shown.get());
    flush_output();
}

// A case word, less one trailing ":", substituted and unquoted, matches the switch value.
bool case_matches(const qstring &word, const qchar *goal) {
    qstring pattern = word;
    // "case a*:" gives the pattern "a*", which matches a switch value of "abc". The marks are
    // stripped in a private copy.
    if (!pattern.empty() && pattern.back() == ':') pattern.pop_back();
    malloc_ptr<qchar> substituted(expand_dollar_word(pattern.c_str()));
    qchar *text = substituted ? substituted.get() : const_cast<qchar *>(pattern.c_str());
    strip_marks(text);
    return wildcard_match(goal, text);
}

}  // namespace

namespace {

// The word after the keyword on the same line; false when the line ends first (its newline is
// then read, so the line is done).
bool read_next_word(qstring &next, bool &line_done) {
    control_read r = read_control_word(next);
    if (r == CONTROL_WORD) return true;
    line_done = true;
    return false;
}

// One line of a search, its first word read: changes the level (-1 when the goal is found).
// Returns true when the search ends at once, leaving the rest of the line to be read.
bool search_line(int type, int &level, const qchar *goal, qstring &word, bool &line_done) {
    // level counts the constructs entered since the search began. Only keywords of the sought kind
    // change it, so an "end" met in a search for endif is passed over. The closing keyword at
    // level 0 brings it to -1, and the caller stops there.
    qstring next;
    switch (keyword_lookup(word.c_str())) {
    case KW_ELSE:
        // The rest of the line after else is left to run, so "else if (...) then" goes on with the
        // next test of the chain.
        return level == 0 && type == KW_IF;  // the rest of the line goes on with the chain
    case KW_IF: {
        bool at_end;
        qstring last = last_word_of_line(at_end);
        line_done = true;
        // Only an if whose line ends in "then" has an endif of its own; a one-line if must not
        // raise the level.
        if (qstr_equal_text(last.c_str(), "then") && (type == KW_IF || type == KW_ELSE)) ++level;
        if (at_end) raise_not_found(type, goal);
        return false;
    }
    case KW_ENDIF:
        if (type == KW_IF || type == KW_ELSE) --level;
        return false;
    case KW_FOREACH:
    case KW_WHILE:
        if (type == KW_BREAK) ++level;
        return false;
    case KW_END:
        if (type == KW_BREAK) --level;
        return false;
    case KW_SWITCH:
        if (type == KW_SWITCH || type == KW_BREAKSW) ++level;
        return false;
    case KW_ENDSW:
        if (type == KW_SWITCH || type == KW_BREAKSW) --level;
        return false;
    case KW_LABEL:
        if (type == KW_GOTO && read_next_word(next, line_done) && qstr_compare(next.c_str(), goal) == 0) level = -1;
        return false;
    case KW_CASE:
        // A case belongs to the switch searched for only at level 0; those of a nested switch are
        // passed over. After a match the rest of the line is skipped and commands run from the
        // next one.
        if (type == KW_SWITCH && level == 0 && read_next_word(next, line_done) && case_matches(next, goal)) level = -1;
        return false;
    case KW_DEFAULT:
        // Taken as soon as it is met: a case further down is not tried, even if it would match.
        if (type == KW_SWITCH && level == 0) level = -1;
        return false;
    default:
        // Labels with the colon attached, "name:" or "default:", arrive as one word. A goto finds
        // its label at any level, also inside loops and switches.
        if (!word.empty() && word.back() == ':' && (type == KW_GOTO || (type == KW_SWITCH && level == 0))) {
            word.pop_back();
            if (type == KW_GOTO ? qstr_compare(word.c_str(), goal) == 0 : qstr_equal_text(word.c_str(), "default"))
                level = -1;
        }
        return false;
    }
}

}  // namespace

void search_keyword(int type, int level, const qchar *goal) {
    if (type == KW_GOTO) {
        // A goto in an eval text looks for its label in the file and goes on from there: the
        // rest of the text is dropped, or reading it first would end the search at its end.
        current_source->eval_words = nullptr;
        current_source->eval_pos = nullptr;
        // Searching from the start of the file lets a goto jump backwards. If a label occurs
        // twice, the first one is taken.
        input_seek(input_position{IN_FILE, 0, nullptr, nullptr});
    }
    qstring word;
    for (;;) {
        show_continuation_prompt(type);
        control_read r = read_control_word(word);
        if (r == CONTROL_END) raise_not_found(type, goal);
        if (r == CONTROL_NEWLINE) continue;
        bool line_done = false;
        if (search_line(type, level, goal, word, line_done)) return;
        // If the goal stood on the last line, level is already -1 and the end of input is no
        // error.
        if (!line_done && !skip_control_line() && level >= 0) raise_not_found(type, goal);
        if (level < 0) return;
    }
}

void free_loop_blocks() {
    input_position here;
    input_tell(here);
    while (loop_stack) {
        loop_block *loop = loop_stack;
        // A loop is kept while the reader stands from its start up to, but not including, its end.
        // With start 100 and end 300, position 299 keeps it and 300 drops it, which is why seeking
        // to the end leaves the loop. A loop whose end was still being read ahead goes as well.
        bool holds = loop->end.kind != END_READ_AHEAD && loop->start.kind == here.kind &&
                     !position_before(here, loop->start) &&
                     (end_unknown(loop->end) || (loop->end.kind == here.kind && position_before(here, loop->end)));
        if (holds) break;
        loop_stack = loop->next;
        free_loop(loop);
    }
}

void free_all_loop_blocks() {
    while (loop_stack) {
        loop_block *loop = loop_stack;
        loop_stack = loop->next;
        free_loop(loop);
    }
}

void rerun_command(cmd_node *node) {
    // Flags from an earlier run are dropped except for those of time, nice, nohup and hup, so the
    // node can be run again, as bi_repeat does with the same one.
    node->flags &= CF_WITH_NICE | CF_WITH_NOHUP | CF_WITH_TIME | CF_WITH_HUP;
    node->flags |= CF_RERUN;
    execute_tree(node, tty_pgrp > 0 ? tty_pgrp : -1, nullptr, nullptr);
}

namespace {

[[noreturn]] void not_in_loop() { raise_error(e_not_while_foreach | RAISE_WITH_NAME); }

// The matching end: moved to when known, else found by searching; then the loops left behind go.
void loop_to_end() {
    loop_block *loop = loop_stack;
    // A known end is a simple seek. Otherwise the text is searched from here and the end stored,
    // because free_loop_blocks compares the position with it. The loop is at its end then and
    // comes off the stack.
    if (!end_unknown(loop->end) && loop->end.kind != END_READ_AHEAD) {
        input_seek(loop->end);
    } else {
        search_keyword(KW_BREAK, 0, nullptr);
        input_tell(loop->end);
    }
    free_loop_blocks();
}

void next_iteration() {
    loop_block *loop = loop_stack;
    // A while loop has no variable. Its start is the line of the while itself, so the seek makes
    // bi_while run again and test the condition.
    if (!loop->variable) {
        input_seek(loop->start);
        return;
    }
    // The list still holds its closing ")". For "(a b)" current passes over a and b and then
    // stands on ")", with nothing after it, so the loop ends; "()" ends before the first turn.
    if (!loop->current[1]) {
        loop_to_end();
        return;
    }
    qchar *value = set_marks(qstr_dup(*loop->current));
    set_var(loop->variable, value, VAR_READWRITE);
    ++loop->current;
    input_seek(loop->start);
}

// At a terminal the body is read up to its end before the first iteration runs.
void read_body_ahead(loop_block *loop) {
    // Marks the loop while its body is unread: if the search is broken off by an error,
    // free_loop_blocks recognises it and removes it.
    loop->end.kind = END_READ_AHEAD;
    if (catch_interrupts) unblock_sigint();
    reading_loop_body = 1;
    try {
        search_keyword(KW_BREAK, 0, nullptr);
    } catch (...) {
        reading_loop_body = 0;
        if (catch_interrupts) block_sigint();
        throw;
    }
    reading_loop_body = 0;
    if (catch_interrupts) block_sigint();
    input_tell(loop->end);
}

loop_block *push_loop() {
    auto *loop = static_cast<loop_block *>(xcalloc(1, sizeof(loop_block)));
    loop->end = input_position{IN_FILE, 0, nullptr, nullptr};
    loop->next = loop_stack;
    loop_stack = loop;
    return loop;
}

void check_loop_variable(const qchar *name) {
    if (!(char_is(name[0], CC_LETTER) && name[0] < 0x80) && name[0] != '_')
        raise_error(e_variable_name_letter | RAISE_WITH_NAME);
    std::size_t n = 0;
    for (const qchar *c = name; *c; ++c, ++n)
        if (!((char_is(*c, CC_LETTER | CC_DIGIT) && *c < 0x80) || *c == '_')) raise_error(e_variable_name_alnum | RAISE_WITH_NAME);
    if (n > MAX_VARIABLE_NAME) raise_error(e_variable_name_too_long | RAISE_WITH_NAME);
}

bool reading_terminal() {
    return isatty(shell_input) && current_source->kind == IN_FILE && !current_source->command_text;
}

}  // namespace

void bi_foreach(qchar **words, cmd_node *) {
    malloc_ptr<qchar> name(strip_marks(qstr_dup(words[1])));
    check_loop_variable(name.get());
    qchar **list = words + 2;
    std::size_t n = vec_len(list);
    if (!(list[0][0] & 0xff) || (list[0][0] & CHAR_MASK) != '(' || (list[n - 1][0] & CHAR_MASK) != ')')
        raise_error(e_words_not_parenthesized | RAISE_WITH_NAME);
    // Expanded before push_loop, so that a pattern without a match raises its error with no
    // half-made loop on the stack.
    qchar **values = expanded_words(list + 1);
    loop_block *loop = push_loop();
    loop->values = values;
    loop->current = values;
    loop->variable = name.release();
    input_tell(loop->start);
    last_loop_keyword = KW_FOREACH;
    if (reading_terminal()) read_body_ahead(loop);
    next_iteration();
}

void bi_while(qchar **words, cmd_node *) {
    // The seek back to the while line runs this builtin again; finding its own block on top keeps
    // it from pushing a new one each turn.
    bool repeated = loop_stack && !loop_stack->variable && same_place(loop_stack->start, line_start);
    bool terminal = reading_terminal();
    qchar **position = words + 1;
    bool value;
    if (terminal && !repeated) {
        // On a terminal the first pass only parses the condition, without running commands in it.
        // The body is read ahead, next_iteration returns to this line, and that second run
        // evaluates it. So a command in the condition runs once per turn.
        malloc_ptr<qchar> ignored(expr_or(position, EXPR_IGNORE));
        value = true;
    } else {
        value = eval_expr(position) != 0;
    }
    if (*position) raise_error(e_expression_syntax | RAISE_WITH_NAME);
    if (!repeated) {
        loop_block *loop = push_loop();
        loop->start = line_start;
        last_loop_keyword = KW_WHILE;
        if (terminal) {
            read_body_ahead(loop);
            next_iteration();
            return;
        }
    }
    // The block has been pushed even when the condition is false at the first test, because
    // loop_to_end works on the top of the stack.
    if (!value) loop_to_end();
}

void bi_end(qchar **, cmd_node *) {
    if (!loop_stack) not_in_loop();
    // The position just after the end line is noted, so a later break or the last turn needs no
    // search.
    input_tell(loop_stack->end);
    next_iteration();
}

void bi_continue(qchar **, cmd_node *) {
    if (!loop_stack) not_in_loop();
    next_iteration();
}

void bi_break(qchar **, cmd_node *) {
    if (!loop_stack) not_in_loop();
    loop_to_end();
}

void bi_if(qchar **words, cmd_node *node) {
    qchar **position = words + 1;
    bool value = eval_expr(position) != 0;
    if (!*position) raise_error(e_empty_if | RAISE_WITH_NAME);
    if (qstr_equal_text(*position, "then")) {
        if (position[1]) raise_error(e_improper_then | RAISE_WITH_NAME);
        set_command_name("then");
        if (!value) search_keyword(KW_IF, 0, nullptr);
        return;
    }
    if (!value) return;
    // The if and its expression are cut off the node's words: from "if ( 1 ) echo hi" four go and
    // "echo hi" is run.
    vec_drop_front(node->words, static_cast<std::size_t>(position - words));
    rerun_command(node);
    close_std_fds();
}

// Met after a true branch has run, since a false if ends its search behind the else; what is left
// is to skip to the matching endif.
void bi_else(qchar **, cmd_node *) { search_keyword(KW_ELSE, 0, nullptr); }

void bi_switch(qchar **words, cmd_node *) {
    qchar **w = words + 1;
    if ((w[0][0] & CHAR_MASK) != '(' || w[0][1]) raise_error(e_syntax_error);
    const qchar *value = w[1];
    if (!value) raise_error(e_syntax_error);
    qchar **rest = w + 2;
    // In "switch ()" the ")" stands where the value would be, so it is taken as the close and the
    // search uses STR_empty.
    if (qstr_equal_text(value, ")")) {
        value = STR_empty;
        rest = w + 2;
    } else if (*rest && qstr_equal_text(*rest, ")")) {
        ++rest;
    }
    if (*rest) raise_error(e_syntax_error);
    malloc_ptr<qchar> goal(glob_word(value, 0));
    search_keyword(KW_SWITCH, 0, goal.get());
}

void bi_breaksw(qchar **, cmd_node *) { search_keyword(KW_BREAKSW, 0, nullptr); }

void jump_to_label(const qchar *label) {
    last_loop_keyword = KW_GOTO;
    // From the innermost loop outwards each end is reached and noted, because free_loop_blocks
    // needs them to tell which loops still enclose the label. The order matters: an outer end is
    // searched for from behind the inner one.
    for (loop_block *loop = loop_stack; loop; loop = loop->next) {
        if (end_unknown(loop->end) || loop->end.kind == END_READ_AHEAD) {
            search_keyword(KW_BREAK, 0, nullptr);
            input_tell(loop->end);
        } else {
            input_seek(loop->end);
        }
    }
    search_keyword(KW_GOTO, 0, label);
    free_loop_blocks();
}

void bi_goto(qchar **words, cmd_node *) {
    malloc_ptr<qchar> label(glob_word(words[1], 0));
    jump_to_label(label.get());
}

void bi_repeat(qchar **words, cmd_node *node) {
    std::int32_t count = qstr_to_num(words[1]);
    sigset_t old;
    change_signal_mask(SIG_SETMASK, nullptr, &old);
    if (catch_interrupts) block_sigint();
    vec_drop_front(node->words, 2);
    try {
        // A count of zero or less runs nothing. SIGINT is let through only while the command runs,
        // not between turns.
        for (std::int32_t i = 0; i < count; ++i) {
            if (catch_interrupts) unblock_sigint();
            rerun_command(node);
            if (catch_interrupts) block_sigint();
        }
    } catch (...) {
        restore_mask(old);
        throw;
    }
    close_std_fds();
    restore_mask(old);
}

void bi_onintr(qchar **words, cmd_node *) {
    if (ignored_interrupts_at_start) return;
    if (catch_interrupts && isatty(shell_input)) raise_error(e_cannot_from_terminal | RAISE_WITH_NAME);
    std::free(onintr_label);
    onintr_label = nullptr;
    if (!words[1]) {
        // With no argument, a shell that catches interrupts gets its own handler back with the
        // signal blocked; another shell gets the system's default.
        if (catch_interrupts) {
            block_sigint();
            set_sigint_action(on_interrupt_signal);
        } else {
            set_sigint_action(SIG_DFL);
        }
        return;
    }
    if (qstr_equal_text(words[1], "-")) {
        set_sigint_action(SIG_IGN);
        onintr_label = qstr_from_text("-");
        return;
    }
    onintr_label = strip_marks(qstr_dup(words[1]));
    set_sigint_action(on_interrupt_signal);
}

namespace {

void hang_up_disposition(void (*action)(int)) {
    if (isatty(shell_input) && catch_interrupts) raise_error(e_cannot_from_terminal | RAISE_WITH_NAME);
    // A shell that catches interrupts but does not read a terminal gets neither an error nor a
    // change.
    if (!catch_interrupts) signal(SIGHUP, action);
}

void require_login_shell() {
    if (stop_warning_count == 0 && catch_interrupts) check_stopped_jobs(0);
    if (!login_shell) raise_error(e_not_login_shell);
}

}  // namespace

void bi_nohup(qchar **, cmd_node *) { hang_up_disposition(SIG_IGN); }
void bi_hup(qchar **, cmd_node *) { hang_up_disposition(SIG_DFL); }

void bi_logout(qchar **, cmd_node *) {
    require_login_shell();
    logout_and_exit();
}

void bi_login(qchar **words, cmd_node *) {
    require_login_shell();
    save_on_exit();
    // An ignored signal stays ignored across execv, so SIGTERM is first reset to what the shell
    // itself was started with.
    signal(SIGTERM, ignored_terminate_at_start ? SIG_IGN : SIG_DFL);
    char *user = words[1] ? text_dup(narrow_qstr(words[1])) : nullptr;
    char login_word[] = "login";
    char *argv[] = {login_word, user, nullptr};
    // execv returns only when it fails, so the second place is tried after the first; if both fail
    // the shell still ends, through shell_exit(1).
    execv("/bin/login", argv);
    execv("/usr/bin/login", argv);
    std::free(user);
    restore_tty_pgrp();
    shell_exit(1);
}

void bi_filetest(qchar **words, cmd_node *) {
    const qchar *op = words[1];
    // parse_inquiry_letters skips the first character unseen, so the dash has to be checked here.
    if ((op[0] & CHAR_MASK) != '-') raise_error(e_malformed_file_inquiry | RAISE_WITH_NAME);
    qchar **files = expanded_words(words + 2);
    vec_ptr owned(files);
    for (qchar **f = files; *f; ++f) {
        // Each file is already expanded: mark it quoted so that the inquiry takes it as it is.
        malloc_ptr<qchar> file(set_marks(qstr_dup(*f)));
        qchar *one[2] = {file.get(), nullptr};
        qchar **position = one;
        malloc_ptr<qchar> result(file_inquiry(op, position, 0));
        if (f != files) print_formatted(" ");
        emit_qstr(result.get());
    }
    print_formatted("\n");
}

// ---- the other builtins of the core ----

void bi_glob(qchar **words, cmd_node *) { echo_words(0, words); }

void bi_umask(qchar **words, cmd_node *) {
    if (!words[1]) {
        // umask tells the old value only while setting a new one, so the mask is cleared and put
        // back at once.
        mode_t mask = umask(0);
        umask(mask);
        print_formatted("%o\n", static_cast<unsigned>(mask));
        return;
    }
    constexpr unsigned MASK_MAX = 0777;
    unsigned value = 0;
    const qchar *p = words[1];
    for (; *p; ++p) {
        qchar c = *p & CHAR_MASK;
        // Testing the value before each digit keeps a long number from overflowing: it is at most
        // 0777 when multiplied by 8. The last digit is covered by the test after the loop, which
        // also refuses an empty word: "1000" gets as far as 512 and fails there.
        if (c < '0' || c > '7' || value > MASK_MAX) raise_error(e_improper_mask | RAISE_WITH_NAME);
        value = value * 8 + (c - '0');
    }
    if (!*words[1] || value > MASK_MAX) raise_error(e_improper_mask | RAISE_WITH_NAME);
    umask(static_cast<mode_t>(value));
}

// ---- resource limits ----

namespace {

struct limit_row {
    int resource;
    const char *name;
    int divisor;
    const char *unit;
};

// The order of the rows is the order of the listing and the index that resource_limit_name takes.
const limit_row limit_table[] = {
    {RLIMIT_CPU, "cputime", 1, "seconds"},
    {RLIMIT_FSIZE, "filesize", 1024, "kbytes"},
    {RLIMIT_DATA, "datasize", 1024, "kbytes"},
    {RLIMIT_STACK, "stacksize", 1024, "kbytes"},
    {RLIMIT_CORE, "coredumpsize", 1024, "kbytes"},
    {RLIMIT_RSS, "memoryuse", 1024, "kbytes"},
    {RLIMIT_NOFILE, "descriptors", 1, ""},
    {RLIMIT_MEMLOCK, "memorylocked", 1024, "kbytes"},
    {RLIMIT_NPROC, "maxproc", 1, ""},
};

// Limits are 64-bit values; only "unlimited" is the system's no-limit value.
using limit_value = rlim_t;
constexpr limit_value LIMIT_UNLIMITED = RLIM_INFINITY;
constexpr double LIMIT_LARGEST = 18446744073709549568.0;  // the largest double below 2^64

const limit_row &limit_find(const qchar *name) {
    const limit_row *found = nullptr;
    for (const limit_row &row : limit_table) {
        if (!qstr_heads(name, widen_str(row.name))) continue;
        // Any beginning that fits one row will do: "cp" finds cputime, while "c" also fits
        // coredumpsize and is refused.
        if (found) raise_error(e_ambiguous | RAISE_WITH_NAME);
        found = &row;
    }
    if (!found) raise_error(e_no_such_limit | RAISE_WITH_NAME);
    return *found;
}

struct scale_unit {
    char letter;
    const char *word;
    double factor;
    bool for_time;  // allowed for cputime, else for the other rows
};

// "m" stands here twice; for_time decides between minutes for cputime and megabytes for the other
// rows.
const scale_unit scale_units[] = {
    {'h', "hours", 3600, true},   {'m', "minutes", 60, true},       {'s', "seconds", 1, true},
    {'M', "megabytes", 1048576, false}, {'m', "megabytes", 1048576, false}, {'k', "kbytes", 1024, false},
    {'b', "blocks", 512, false},
};

limit_value to_limit(double value) {
    // Tested before the cast, because converting a double that does not fit the integer type is
    // undefined.
    if (value >= LIMIT_LARGEST) raise_error(e_argument_too_large | RAISE_WITH_NAME);
    if (value < 0) value = 0;
    return static_cast<limit_value>(value);
}

limit_value limit_parse_value(const limit_row &row, qchar **words) {
    std::string first = narrow_qstr(words[0]);
    std::size_t used = 0;
    while (used < first.size() && (std::isdigit(static_cast<unsigned char>(first[used])) || first[used] == '.' ||
                                   first[used] == 'e' || first[used] == 'E'))
        ++used;
    float number = std::strtof(first.substr(0, used).c_str(), nullptr);
    std::string unit = first.substr(used);
    if (unit.empty() && !words[1]) {
        // Zero is returned by itself, as the half unit added below would turn it into 512 bytes
        // for a row counted in kbytes.
        if (number == 0) return 0;
        // With "filesize 10" this is 10.5 * 1024 = 10752 bytes, which limit_print divides back to
        // 10.
        return to_limit((static_cast<double>(number) + 0.5) * row.divisor);
    }
    if (unit.empty()) unit = narrow_qstr(words[1]);
    bool time = row.resource == RLIMIT_CPU;
    // "1:30" splits into 1 and ":30" and gives 1 * 60 + 30 = 90 seconds.
    if (time && unit[0] == ':') {
        if (number == 0) return 0;
        return to_limit(static_cast<double>(number) * 60 + std::atof(unit.c_str() + 1));
    }
    const char *word = nullptr;
    double factor = 0;
    // "unlimited" has no factor; the 0 left in factor picks LIMIT_UNLIMITED below.
    if (unit[0] == 'u') {
        word = "unlimited";
    } else {
        for (const scale_unit &s : scale_units)
            if (s.letter == unit[0] && s.for_time == time) {
                word = s.word;
                factor = s.factor;
                break;
            }
        if (!word) raise_error(e_improper_or_unknown_scale | RAISE_WITH_NAME);
    }
    // The unit may be shortened but not misspelt: "k", "kb" and "kbytes" pass, "kx" and "kbytess"
    // do not.
    if (std::strncmp(unit.c_str() + 1, word + 1, unit.size() - 1) != 0 || unit.size() > std::strlen(word))
        raise_error(e_bad_scaling_did_you | RAISE_WITH_NAME, word);
    if (!factor) return LIMIT_UNLIMITED;
    return to_limit(static_cast<double>(number) * factor + 0.5);
}

void limit_print(const limit_row &row, bool hard) {
    struct rlimit rl;
    getrlimit(row.resource, &rl);
    limit_value value = hard ? rl.rlim_max : rl.rlim_cur;
    print_formatted("%s \t", row.name);
    if (value == LIMIT_UNLIMITED)
        print_formatted("unlimited");
    else if (row.resource == RLIMIT_CPU)
        print_seconds(static_cast<long>(value));
    else
        print_formatted("%ld %s", static_cast<long>(value / static_cast<limit_value>(row.divisor)), row.unit);
    print_formatted("\n");
}

int limit_apply(const limit_row &row, bool hard, limit_value value) {
    struct rlimit rl;
    getrlimit(row.resource, &rl);
    // Without super-user rights the soft limit cannot pass the hard one, so "unlimited" takes the
    // hard limit's value there.
    if (hard)
        rl.rlim_max = value;
    else if (value == LIMIT_UNLIMITED && effective_uid != 0)
        rl.rlim_cur = rl.rlim_max;
    else
        rl.rlim_cur = value;
    // A failure is printed and returned, not raised, so that bi_unlimit can go on with the other
    // rows.
    if (setrlimit(row.resource, &rl) == 0) return 0;
    const char *verb = value == LIMIT_UNLIMITED ? catalog_text(15, 2, "remove") : catalog_text(15, 3, "set");
    print_formatted(catalog_text(15, 1, "%s: %s: Can't %s%s limit\n"), command_name, row.name, verb,
                    hard ? catalog_text(14, 4, " hard") : "");
    flush_output();
    return -1;
}

}  // namespace

const char *resource_limit_name(std::size_t index) {
    return index < sizeof limit_table / sizeof limit_table[0] ? limit_table[index].name : nullptr;
}

void bi_limit(qchar **words, cmd_node *) {
    ++words;
    bool hard = false;
    if (*words && qstr_equal_text(*words, "-h")) {
        hard = true;
        ++words;
    }
    if (!*words) {
        for (const limit_row &row : limit_table) limit_print(row, hard);
        return;
    }
    const limit_row &row = limit_find(*words++);
    if (!*words) {
        limit_print(row, hard);
        return;
    }
    limit_value value = limit_parse_value(row, words);
    if (limit_apply(row, hard, value) < 0) raise_error(RAISE_SILENT);
}

void bi_unlimit(qchar **words, cmd_node *) {
    ++words;
    bool force = false, hard = false;
    for (; *words && ((*words)[0] & CHAR_MASK) == '-'; ++words)
        for (const qchar *p = *words + 1; *p; ++p) {
            if ((*p & CHAR_MASK) == 'f')
                force = true;
            else if ((*p & CHAR_MASK) == 'h')
                hard = true;
            else
                raise_error(e_usage_unlimit_fh_limits);
        }
    if (!*words) {
        bool failed = false;
        // "|=" still calls limit_apply for every row after a failure; the error waits until all
        // have been tried. With names given, the first failure stops the loop unless -f was used.
        for (const limit_row &row : limit_table) failed |= limit_apply(row, hard, LIMIT_UNLIMITED) < 0;
        if (failed && !force) raise_error(RAISE_SILENT);
        return;
    }
    for (; *words; ++words)
        if (limit_apply(limit_find(*words), hard, LIMIT_UNLIMITED) < 0 && !force) raise_error(RAISE_SILENT);
}

void bi_suspend(qchar **, cmd_node *) {
    if (login_shell) raise_error(e_cannot_suspend_login);
    restore_tty_pgrp();
    struct sigaction stop_default, old;
    std::memset(&stop_default, 0, sizeof stop_default);
    stop_default.sa_handler = SIG_DFL;
    // The stop signal goes to the shell's own group, so its default action is needed for the shell
    // itself to stop. Execution goes on after killpg when the shell is continued, and the old
    // handling returns.
    sigaction(SIGTSTP, &stop_default, &old);
    killpg(shell_pgrp > 0 ? shell_pgrp : getpgrp(), SIGTSTP);
    sigaction(SIGTSTP, &old, nullptr);
    if (tty_pgrp > 0) {
        // Continued: wait until the terminal is ours to take again.
        pid_t start_group = orig_tty_pgrp > 0 ? orig_tty_pgrp : shell_pgrp;
        // While another group holds the terminal, SIGTTIN with its default action stops the
        // starting group again, until it is continued in the foreground. The loop also ends when
        // tcgetpgrp no longer gives a group.
        while (tcgetpgrp(tty_fd) != start_group && tcgetpgrp(tty_fd) > 0) {
            struct sigaction ttin_default, old_ttin;
            std::memset(&ttin_default, 0, sizeof ttin_default);
            ttin_default.sa_handler = SIG_DFL;
            sigaction(SIGTTIN, &ttin_default, &old_ttin);
            killpg(start_group, SIGTTIN);
            sigaction(SIGTTIN, &old_ttin, nullptr);
        }
        setpgid(0, shell_pgrp);
        give_terminal(shell_pgrp);
    }
}

void bi_eval(qchar **words, cmd_node *) {
    if (!words[1]) return;
    qchar **v = expanded_words(words + 1, true);
    vec_ptr owned(v);
    int saved_input = shell_input, saved_output = shell_output, saved_diag = shell_diag;
    int saved_fds_on_std = fds_on_std;
    loop_block *saved_loops = loop_stack;
    auto copy_of = [](int fd) {
        int copy = dup_above(fd, -1);
        if (copy >= 0) set_cloexec(copy);
        return copy;
    };
    int copies[3] = {copy_of(0), copy_of(1), copy_of(2)};
    // The text runs with descriptors 0 to 2 as they are now, redirections of the eval included, as
    // the shell's own input and output.
    shell_input = copies[0];
    shell_output = copies[1];
    shell_diag = copies[2];
    fds_on_std = 0;
    // The text starts with no loops: a break in it cannot end a loop around the eval and raises
    // the error of not_in_loop.
    loop_stack = nullptr;
    exit_called = 0;
    bool failed = false;
    {
        input_text_guard text(current_source->eval_words, current_source->eval_pos, v);
        current_source->eval_pos = nullptr;
        // Errors are held back here so that the descriptors, loops and flags below are put back
        // first; failed raises a silent one at the end.
        try {
            command_loop(false);
        } catch (const shell_jump &) {
            failed = true;
        }
    }
    // Loops the text left open are freed before the saved stack returns.
    free_all_loop_blocks();
    loop_stack = saved_loops;
    for (int fd : copies)
        if (fd >= 0) ::close(fd);
    shell_input = saved_input;
    shell_output = saved_output;
    shell_diag = saved_diag;
    fds_on_std = saved_fds_on_std;
    // The end of the text is not the end of the shell's input; an exit in the text sets the flag
    // again below.
    input_done = 0;
    if (exit_called) {
        // exit ends the shell's own input, not just the eval text (nor only the innermost one).
        skip_rest_of_input();
        ::close(shell_input);
        input_done = 1;
    }
    if (failed) raise_error(RAISE_SILENT);
}

void bi_builtins(qchar **, cmd_node *) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < builtin_count; ++i) width = std::max(width, std::strlen(builtin_table[i].name));
    ++width;
    long terminal_columns = listing_width;
    // The last column needs no blank after it, hence the + 1: a width of 10 fits 8 columns into
    // 79, as 7 * 10 + 9 is 79.
    std::size_t columns = static_cast<std::size_t>(terminal_columns + 1) / width;
    if (columns < 1) columns = 1;
    for (std::size_t i = 0; i < builtin_count; ++i) {
        bool last = (i + 1) % columns == 0 || i + 1 == builtin_count;
        print_formatted("%s", builtin_table[i].name);
        if (!last)
            for (std::size_t k = std::strlen(builtin_table[i].name); k < width; ++k) print_formatted(" ");
        else
            print_formatted(editor_in_edit_mode ? "\r\n" : "\n");  // raw mode adds no carriage return
    }
    flush_output();
}

}  // namespace vorn
