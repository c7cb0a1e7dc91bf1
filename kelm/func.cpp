// The builtins that run in the shell's own process: control flow (if, switch, while, foreach,
// goto, repeat, exit, onintr ...), which moves the reader's input position and reads ahead for
// matching keywords since there is no parsed block structure; echo, glob, eval, umask, limit and
// the others of the table; and the environment store: the shell keeps the environment as qchar
// strings and rebuilds the C library's environ from them after every change, so that children
// and getenv see it.
#include "func.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "char.h"
#include "dol.h"
#include "exp.h"
#include "init.h"
#include "misc.h"
#include "parse.h"
#include "sem.h"
#include "glob.h"
#include "lex.h"
#include "print.h"
#include "proc.h"
#include "set.h"
#include "const.h"

extern char **environ;

namespace kelm {

qchar **shell_environment = nullptr;

namespace {

char **built_environ = nullptr;  // the 8-bit copy we gave to the C library

void rebuild_environ() {
    char **fresh = narrow_vec(shell_environment);
    char **old = built_environ;
    built_environ = fresh;
    environ = fresh;
    free_text_vec(old);
}

// The entry of the environment whose name is name, or null.
qchar **find_env_entry(const qchar *name) {
    std::size_t n = qstr_len(name);
    for (qchar **p = shell_environment; p && *p; ++p)
        if (qstr_ncompare(*p, name, n) == 0 && (*p)[n] == '=') return p;
    return nullptr;
}

void emit_quoted(int c) { emit_char((c & 0xff) | CHAR_QUOTED); }

}  // namespace

qchar **expanded_words(qchar **words) {
    qchar **v;
    if (scan_glob_chars(words)) {
        v = glob_words(words);
        if (!v) raise_error(e_no_match | RAISE_WITH_NAME);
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
        std::free(*slot);
        *slot = entry;
    } else {
        std::size_t n = vec_len(shell_environment);
        qchar **v = vec_new(n + 2);
        vec_copy_ptrs(v, shell_environment);
        v[n] = entry;
        v[n + 1] = nullptr;
        std::free(shell_environment);
        shell_environment = v;
    }
    rebuild_environ();
}

void drop_env_var(const qchar *name) {
    qchar **slot = find_env_entry(name);
    if (!slot) return;
    std::free(*slot);
    for (; *slot; ++slot) slot[0] = slot[1];
    rebuild_environ();
}

const qchar *env_value(const qchar *name) {
    qchar **slot = find_env_entry(name);
    return slot ? *slot + qstr_len(name) + 1 : nullptr;
}

bool is_locale_var(const qchar *name) {
    const qchar *const names[] = {STR_LANG, STR_LC_CTYPE};
    for (const qchar *n : names)
        if (qstr_compare(name, n) == 0) return true;
    return false;
}

void print_environment() {
    for (qchar **p = shell_environment; p && *p; ++p) {
        emit_qstr(*p);
        emit_char('\n');
    }
    flush_output();
}


void echo_words(int separator, qchar **words) {
    ++words;
    if (catch_interrupts) unblock_sigint();
    qchar **v = *words ? expanded_words(words) : vec_new(1);
    qchar **w = v;
    bool newline = separator == ' ';
    if (newline && *w && qstr_equal_text(*w, "-n")) {
        newline = false;
        ++w;
    }
    // Every character is written as it stands: echo shows no caret or octal forms.
    for (; *w; ++w) {
        for (const qchar *p = *w; *p; ++p) emit_quoted(*p);
        if (w[1]) emit_quoted(separator);
    }
    if (newline)
        emit_quoted('\n');
    else
        flush_output();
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
        std::free(name);
        raise_error(e_too_dangerous_alias | RAISE_WITH_NAME);
    }
    malloc_ptr<qchar> owned(name);
    set_var_globbed(name, vec_dup(words + 2), alias_tree, VAR_READWRITE);
}

void bi_unalias(qchar **words, cmd_node *) { unset_matching(words, alias_tree); }

// The exit value: a whole expression, nothing left over.
static std::int32_t exit_value(qchar **words) {
    qchar **position = words;
    std::int32_t value = eval_expr(position);
    if (*position) raise_error(e_expression_syntax | RAISE_WITH_NAME);
    return value;
}

void bi_exit(qchar **words, cmd_node *) {
    if ((interactive || isatty(shell_input)) && !eval_words && stop_warning_count == 0) check_stopped_jobs(0);
    if (words[1]) set_var(STR_status, num_to_str(exit_value(words + 1)), VAR_READWRITE);
    skip_rest_of_input();
    command_text_pos = nullptr;  // a -c text ends here too
    ::close(shell_input);
    // The loop ends at its next turn, before a prompt for input that can no longer come.
    input_done = 1;
}


// ---- control flow ----
//
// There is no parsed block structure: control flow moves the reader's input position, and finds
// matching keywords by reading the input ahead word by word without running it.

loop_block *loop_stack = nullptr;

namespace {

// Words of skipped text are read within this many characters; longer ones are cut.
constexpr std::size_t CONTROL_WORD_MAX = 1023;
constexpr std::size_t MAX_VARIABLE_NAME = 30;
constexpr int END_READ_AHEAD = -1;  // the end kind of a loop whose body is being read ahead

using qstring = std::basic_string<qchar>;

bool end_unknown(const input_position &end) { return end.kind == IN_FILE && end.offset == 0; }

bool same_place(const input_position &a, const input_position &b) {
    if (a.kind != b.kind) return false;
    if (a.kind == IN_FILE) return a.offset == b.offset;
    return a.word_ptr == b.word_ptr && a.char_ptr == b.char_ptr;
}

// a before b; file positions by offset, others by word pointer.
bool position_before(const input_position &a, const input_position &b) {
    if (a.kind == IN_FILE) return a.offset < b.offset;
    return a.word_ptr < b.word_ptr || (a.word_ptr == b.word_ptr && a.char_ptr < b.char_ptr);
}

void free_loop(loop_block *loop) {
    free_vec(loop->values);
    std::free(loop->variable);
    std::free(loop);
}

enum control_read { CONTROL_END = -1, CONTROL_NEWLINE = 0, CONTROL_WORD = 1 };

bool word_is_text(const qstring &word, const char *text) { return qstr_equal_text(word.c_str(), text); }

// Reads one word of skipped input: blanks, tabs and "#" comments are skipped; quotes keep blanks
// inside the word; a backslash-newline is a blank; the word ends as soon as it reads "if",
// "while" or "switch". The newline that ends a word is read again.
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
        if (c == '\n') {
            unread_input_char('\n');
            break;
        }
        if (c == '\\') {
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
        if (word_is_text(word, "if") || word_is_text(word, "while") || word_is_text(word, "switch")) break;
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

// The keyword a search of this kind stops at, for "%s not found"; null for kinds that just end.
const char *not_found_name(int type) {
    switch (type) {
    case KW_BREAK: return "end";
    case KW_BREAKSW:
    case KW_SWITCH: return "endsw";
    case KW_ELSE: return "endif";
    case KW_IF: return "then/endif";
    case KW_GOTO: return "label";
    default: return nullptr;
    }
}

// The end of the input during a search: an error for the kinds that look for something.
void end_of_search(int type, const qchar *goal) {
    const char *name = not_found_name(type);
    if (!name) return;
    if (type == KW_GOTO && goal) set_command_name(narrow_qstr(goal));
    raise_error(e_name_not_found | RAISE_WITH_NAME, name);
}

void show_search_prompt() {
    if (!isatty(shell_input) || !reader_at_end_of_buffer()) return;
    print_formatted("? ");
    flush_output();
}

// A case word, less one trailing ":", substituted and unquoted, matches the switch value.
bool case_matches(const qstring &word, const qchar *goal) {
    qstring pattern = word;
    if (!pattern.empty() && pattern.back() == ':') pattern.pop_back();
    malloc_ptr<qchar> substituted(expand_dollar_word(pattern.c_str()));
    qchar *text = substituted ? substituted.get() : const_cast<qchar *>(pattern.c_str());
    strip_marks(text);
    return match_pattern(goal, text);
}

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
bool search_line(int type, int &level, const qchar *goal, qstring &word, bool &line_done, bool &at_end) {
    qstring next;
    switch (keyword_lookup(word.c_str())) {
    case KW_ELSE:
        return level == 0 && type == KW_IF;  // the rest of the line goes on with the chain
    case KW_IF: {
        qstring last = last_word_of_line(at_end);
        line_done = true;
        if (word_is_text(last, "then") && (type == KW_IF || type == KW_ELSE)) ++level;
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
        if (type == KW_SWITCH && level == 0 && read_next_word(next, line_done) && case_matches(next, goal)) level = -1;
        return false;
    case KW_DEFAULT:
        if (type == KW_SWITCH && level == 0) level = -1;
        return false;
    default:
        if (!word.empty() && word.back() == ':' && (type == KW_GOTO || (type == KW_SWITCH && level == 0))) {
            word.pop_back();
            if (type == KW_GOTO ? qstr_compare(word.c_str(), goal) == 0 : word_is_text(word, "default"))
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
        eval_words = nullptr;
        eval_pos = nullptr;
        input_seek(input_position{IN_FILE, 0, nullptr, nullptr});
    }
    qstring word;
    for (;;) {
        show_search_prompt();
        control_read r = read_control_word(word);
        if (r == CONTROL_END) return end_of_search(type, goal);
        if (r == CONTROL_NEWLINE) continue;
        bool line_done = false, at_end = false;
        if (search_line(type, level, goal, word, line_done, at_end)) return;
        if (level < 0) {
            if (!line_done) skip_control_line();
            return;
        }
        if (at_end || (!line_done && !skip_control_line())) return end_of_search(type, goal);
    }
}

void free_loop_blocks() {
    input_position here;
    input_tell(here);
    while (loop_stack) {
        loop_block *loop = loop_stack;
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
    node->flags &= CF_WITH_NICE | CF_WITH_NOHUP | CF_WITH_TIME;
    node->flags |= CF_RERUN;
    execute_tree(node, tty_pgrp > 0 ? tty_pgrp : -1, nullptr, nullptr);
}

namespace {

[[noreturn]] void not_in_loop() { raise_error(e_not_while_foreach | RAISE_WITH_NAME); }

// The matching end: moved to when known, else found by searching (the end is then the place
// before the "end" line's newline, read again); then the loops left behind go.
void loop_to_end() {
    loop_block *loop = loop_stack;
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
    if (!loop->variable) {
        input_seek(loop->start);
        return;
    }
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

bool ascii_letter(qchar c) { return c < 0x80 && std::isalpha(c); }

void check_loop_variable(const qchar *name) {
    if (!ascii_letter(name[0]) && name[0] != '_') raise_error(e_variable_name_letter | RAISE_WITH_NAME);
    std::size_t n = 0;
    for (const qchar *c = name; *c; ++c, ++n)
        if (!(ascii_letter(*c) || (*c >= '0' && *c <= '9') || *c == '_'))
            raise_error(e_variable_name_alnum | RAISE_WITH_NAME);
    if (n > MAX_VARIABLE_NAME) raise_error(e_variable_name_too_long | RAISE_WITH_NAME);
}

bool reading_terminal() { return isatty(shell_input) && input_kind == IN_FILE && !command_text; }

}  // namespace

void bi_foreach(qchar **words, cmd_node *) {
    malloc_ptr<qchar> name(strip_marks(qstr_dup(words[1])));
    check_loop_variable(name.get());
    qchar **list = words + 2;
    std::size_t n = vec_len(list);
    if (!qstr_equal_text(list[0], "(") || (list[0][0] & CHAR_QUOTED) || (list[n - 1][0] & CHAR_MASK) != ')')
        raise_error(e_words_not_parenthesized | RAISE_WITH_NAME);
    qchar **values = expanded_words(list + 1);
    loop_block *loop = push_loop();
    loop->values = values;
    loop->current = values;
    loop->variable = name.release();
    input_tell(loop->start);
    if (reading_terminal()) read_body_ahead(loop);
    next_iteration();
}

void bi_while(qchar **words, cmd_node *) {
    bool repeated = loop_stack && !loop_stack->variable && same_place(loop_stack->start, line_start);
    // Asked only on the first turn: later turns never read ahead.
    bool terminal = !repeated && reading_terminal();
    qchar **position = words + 1;
    bool value;
    if (terminal && !repeated) {
        malloc_ptr<qchar> ignored(expr_or(position, EXPR_IGNORE));
        value = true;
    } else {
        value = eval_expr(position) != 0;
    }
    if (*position) raise_error(e_expression_syntax | RAISE_WITH_NAME);
    if (!repeated) {
        loop_block *loop = push_loop();
        loop->start = line_start;
        if (terminal) {
            read_body_ahead(loop);
            next_iteration();
            return;
        }
    }
    if (!value) loop_to_end();
}

void bi_end(qchar **, cmd_node *) {
    if (!loop_stack) not_in_loop();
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
    vec_drop_front(node->words, static_cast<std::size_t>(position - words));
    rerun_command(node);
    close_std_fds();
}

void bi_else(qchar **, cmd_node *) { search_keyword(KW_ELSE, 0, nullptr); }

// switch ( value ): "(", the value (which may be absent) and ")", nothing else.
void bi_switch(qchar **words, cmd_node *) {
    qchar **w = words + 1;
    if (!qstr_equal_text(w[0], "(") || (w[0][0] & CHAR_QUOTED)) raise_error(e_syntax_error);
    const qchar *value = STR_empty;
    qchar **rest = w + 1;
    if (*rest && !qstr_equal_text(*rest, ")")) value = *rest++;
    if (!*rest || !qstr_equal_text(*rest, ")") || rest[1]) raise_error(e_syntax_error);
    malloc_ptr<qchar> goal(glob_word(value, 0));
    search_keyword(KW_SWITCH, 0, goal.get());
}

void bi_breaksw(qchar **, cmd_node *) { search_keyword(KW_BREAKSW, 0, nullptr); }

void jump_to_label(const qchar *label) {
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
    if (catch_interrupts && interactive && isatty(shell_input)) raise_error(e_cannot_from_terminal | RAISE_WITH_NAME);
    std::free(onintr_label);
    onintr_label = nullptr;
    if (!words[1]) {
        if (catch_interrupts)
            block_sigint();
        else
            set_sigint_action(SIG_DFL);
        return;
    }
    if (qstr_equal_text(words[1], "-")) {
        set_sigint_action(SIG_IGN);
        onintr_label = qstr_from_text("-");
        return;
    }
    onintr_label = strip_marks(qstr_dup(words[1]));
    install_sigint_handler();
}

namespace {

void require_login_shell() {
    if (stop_warning_count == 0 && catch_interrupts) check_stopped_jobs(0);
    if (!login_shell) raise_error(e_not_login_shell);
}

}  // namespace

void bi_nohup(qchar **, cmd_node *) {
    if (isatty(shell_input)) raise_error(e_cannot_from_terminal | RAISE_WITH_NAME);
    if (!catch_interrupts) signal(SIGHUP, SIG_IGN);
}

void bi_logout(qchar **, cmd_node *) {
    require_login_shell();
    logout_and_exit();
}

void bi_login(qchar **words, cmd_node *) {
    require_login_shell();
    save_on_exit();
    signal(SIGTERM, ignored_terminate_at_start ? SIG_IGN : SIG_DFL);
    char *user = words[1] ? text_dup(narrow_qstr(words[1])) : nullptr;
    char login_word[] = "login";
    char *argv[] = {login_word, user, nullptr};
    execv("/usr/bin/login", argv);
    std::free(user);
    restore_tty_pgrp();
    shell_exit(1);
}


// ---- the other builtins ----

void bi_glob(qchar **words, cmd_node *) {
    echo_words(0, words);
    flush_output();
}

void bi_umask(qchar **words, cmd_node *) {
    if (!words[1]) {
        mode_t mask = umask(0);
        umask(mask);
        print_formatted("%o\n", static_cast<unsigned>(mask));
        return;
    }
    constexpr unsigned MASK_MAX = 0777;
    unsigned value = 0;
    for (const qchar *p = words[1]; *p; ++p) {
        qchar c = *p & CHAR_MASK;
        if (c < '0' || c > '7' || value > MASK_MAX) raise_error(e_improper_mask | RAISE_WITH_NAME);
        value = value * 8 + (c - '0');
    }
    if (!*words[1] || value > MASK_MAX) raise_error(e_improper_mask | RAISE_WITH_NAME);
    umask(static_cast<mode_t>(value));
}

// ---- resource limits ----

namespace {

struct limit_row {
    int resource;  // the platform's number; -1 ends the table
    const char *name;
    int multiplier;
    const char *unit;
};

const limit_row limit_table[] = {
    {RLIMIT_CPU, "cputime", 1, "seconds"},
    {RLIMIT_FSIZE, "filesize", 1024, "kbytes"},
    {RLIMIT_DATA, "datasize", 1024, "kbytes"},
    {RLIMIT_STACK, "stacksize", 1024, "kbytes"},
    {RLIMIT_CORE, "coredumpsize", 1024, "kbytes"},
    {RLIMIT_RSS, "memoryuse", 1024, "kbytes"},
    {RLIMIT_MEMLOCK, "memorylocked", 1024, "kbytes"},
    {RLIMIT_NPROC, "maxproc", 1, ""},
    {RLIMIT_NOFILE, "openfiles", 1, ""},
    {-1, nullptr, 0, nullptr},
};

// Limits are 64-bit values; only "unlimited" is the system's no-limit value, so a number that
// happens to equal it is refused rather than silently lifting the limit.
using limit_value = rlim_t;
constexpr limit_value LIMIT_UNLIMITED = RLIM_INFINITY;
constexpr double LIMIT_LARGEST = 18446744073709549568.0;  // the largest double below 2^64

const limit_row &limit_find(const qchar *name) {
    const limit_row *found = nullptr;
    for (const limit_row *row = limit_table; row->resource >= 0; ++row) {
        if (!qstr_heads(name, widen_str(row->name))) continue;
        if (found) raise_error(e_ambiguous | RAISE_WITH_NAME);
        found = row;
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

const scale_unit scale_units[] = {
    {'h', "hours", 3600, true},          {'m', "minutes", 60, true},
    {'s', "seconds", 1, true},           {'M', "megabytes", 1048576, false},
    {'m', "megabytes", 1048576, false},  {'k', "kbytes", 1024, false},
};

limit_value to_limit(double value) {
    if (value >= LIMIT_LARGEST) raise_error(e_argument_too_large | RAISE_WITH_NAME);
    if (value < 0) value = 0;
    return static_cast<limit_value>(value);
}

limit_value rounded(double value) { return to_limit(value + 0.5); }

limit_value limit_parse_value(const limit_row &row, qchar **words) {
    std::string first = narrow_qstr(words[0]);
    const char *start = first.c_str();
    char *after = nullptr;
    double number = std::strtod(start, &after);
    std::string unit = first.substr(static_cast<std::size_t>(after - start));
    if (unit.empty() && words[1]) unit = narrow_qstr(words[1]);
    if (unit.empty()) return rounded(number * row.multiplier);
    bool time = row.resource == RLIMIT_CPU;
    if (time && unit[0] == ':') return rounded(number * 60 + std::atof(unit.c_str() + 1));
    const char *word = nullptr;
    double factor = 0;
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
    if (unit.size() > std::strlen(word) || std::strncmp(unit.c_str() + 1, word + 1, unit.size() - 1) != 0)
        raise_error(e_bad_scaling_did_you | RAISE_WITH_NAME, word);
    if (!factor) return LIMIT_UNLIMITED;
    return rounded(number * factor);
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
        print_formatted("%ld %s", static_cast<long>(value / static_cast<limit_value>(row.multiplier)), row.unit);
    print_formatted("\n");
}

// Sets one limit; a refusal is printed and gives -1.
int limit_apply(const limit_row &row, bool hard, limit_value value) {
    struct rlimit rl;
    getrlimit(row.resource, &rl);
    if (hard)
        rl.rlim_max = value;
    else if (value == LIMIT_UNLIMITED && real_uid != 0)
        rl.rlim_cur = rl.rlim_max;
    else
        rl.rlim_cur = value;
    if (setrlimit(row.resource, &rl) == 0) return 0;
    print_formatted("%s: %s: Can't %s%s limit\n", command_name, row.name,
                    value == LIMIT_UNLIMITED ? "remove" : "set", hard ? " hard" : "");
    flush_output();
    return -1;
}

// A leading "-h" selects the hard limits.
bool take_hard_flag(qchar **&words) {
    if (*words && qstr_equal_text(*words, "-h")) {
        ++words;
        return true;
    }
    return false;
}

}  // namespace

void bi_limit(qchar **words, cmd_node *) {
    ++words;
    bool hard = take_hard_flag(words);
    if (!*words) {
        for (const limit_row *row = limit_table; row->resource >= 0; ++row) limit_print(*row, hard);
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
    bool hard = take_hard_flag(words);
    bool failed = false;
    if (!*words) {
        for (const limit_row *row = limit_table; row->resource >= 0; ++row)
            failed |= limit_apply(*row, hard, LIMIT_UNLIMITED) < 0;
    } else {
        for (; *words; ++words) failed |= limit_apply(limit_find(*words), hard, LIMIT_UNLIMITED) < 0;
    }
    if (failed) raise_error(RAISE_SILENT);
}

namespace {

// Stops the shell's own group with sig, its default action in force for the moment.
void stop_self_with(int sig) {
    struct sigaction by_default, old;
    std::memset(&by_default, 0, sizeof by_default);
    by_default.sa_handler = SIG_DFL;
    apply_sigint_hold();  // the shell waits, stopped
    sigaction(sig, &by_default, &old);
    kill(0, sig);
    sigaction(sig, &old, nullptr);
}

}  // namespace

void bi_suspend(qchar **, cmd_node *) {
    if (login_shell) raise_error(e_cannot_suspend_login);
    restore_tty_pgrp();
    stop_self_with(SIGTSTP);
    if (tty_pgrp > 0) {
        // Continued: wait until the terminal is back with the group we started under.
        while (tcgetpgrp(tty_fd) != orig_tty_pgrp && tcgetpgrp(tty_fd) > 0) stop_self_with(SIGTTIN);
        setpgid(0, shell_pgrp);
        give_terminal(shell_pgrp);
    }
}

void bi_eval(qchar **words, cmd_node *) {
    if (!words[1]) return;
    qchar **v = expanded_words(words + 1);
    vec_owner owned{v};
    int saved_input = shell_input, saved_output = shell_output, saved_diag = shell_diag;
    int saved_fds_on_std = fds_on_std;
    loop_block *saved_loops = loop_stack;
    qchar **saved_eval_words = eval_words;
    qchar *saved_eval_pos = eval_pos;
    int saved_kind = input_kind;
    auto copy_of = [](int fd) {
        int copy = dup_above(fd, -1);
        if (copy >= 0) set_cloexec(copy);
        return copy;
    };
    int keep[3] = {copy_of(shell_input), copy_of(shell_output), copy_of(shell_diag)};
    int copies[3] = {copy_of(0), copy_of(1), copy_of(2)};
    shell_input = copies[0];
    shell_output = copies[1];
    shell_diag = copies[2];
    fds_on_std = 0;
    loop_stack = nullptr;
    eval_words = v;
    eval_pos = v[0];
    bool failed = false;
    try {
        command_loop(false);
    } catch (const shell_jump &) {
        failed = true;
    }
    free_all_loop_blocks();
    loop_stack = saved_loops;
    for (int fd : copies)
        if (fd >= 0) ::close(fd);
    // The shell's own descriptors go back to their numbers.
    dup2(keep[0], saved_input);
    dup2(keep[1], saved_output);
    dup2(keep[2], saved_diag);
    for (int fd : keep)
        if (fd >= 0) ::close(fd);
    shell_input = saved_input;
    shell_output = saved_output;
    shell_diag = saved_diag;
    fds_on_std = saved_fds_on_std;
    eval_words = saved_eval_words;
    eval_pos = saved_eval_pos;
    input_kind = saved_kind;
    input_done = 0;
    if (failed) raise_error(RAISE_SILENT);
}

}  // namespace kelm
