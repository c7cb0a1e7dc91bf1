// The command reader and the word lexer. Characters come, in this order, from a character put
// back, an alias text being re-lexed, an eval text, the -c text, and the shell input. Everything
// read from the shell input is kept in a block store (or, for a seekable file, a window over the
// file) so that a position can be saved and gone back to. The lexer reads whole $ references into
// its lookahead so that a reference stays inside one word, makes history substitutions as the line
// is read, and defers its errors so that the line is always read to its end.
#include "lex.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "char.h"
#include "dol.h"
#include "err.h"
#include "file.h"
#include "func.h"
#include "hist.h"
#include "kelm.h"
#include "print.h"
#include "proc.h"
#include "set.h"
#include "const.h"

namespace kelm {

int input_kind = IN_FILE;
qchar **alias_words = nullptr;
qchar *alias_pos = nullptr;
qchar **eval_words = nullptr;
qchar *eval_pos = nullptr;
qchar *command_text = nullptr;
qchar *command_text_pos = nullptr;
input_store input_blocks = {0, 0, 0, 0, nullptr};
int input_seekable = 0;
qchar history_char = '!';
qchar quick_subst_char = '^';
int hist_substituted = 0;
int line_from_alias = 0;
bool alias_context = false;
int eof_count = 0;
int reading_loop_body = 0;
input_position line_start = {IN_FILE, 0, nullptr, nullptr};
word_node lex_list = {&lex_list, &lex_list, nullptr};
int print_only_line = 0;

namespace {

constexpr int LOOKAHEAD_MAX = 1021;

int unread_char = 0;
int pushback_char = 0;
int pushback_char2 = 0;
qchar lex_lookahead[LOOKAHEAD_MAX + 1];
int lookahead_pos = 0;
int lookahead_end = 0;
// The words of a history substitution still to be read, and the counter of "!#" references.
std::basic_string<qchar> insert_text;
std::size_t insert_pos = 0;
constexpr int CURRENT_LINE_REFERENCES = 11;
int current_line_count = CURRENT_LINE_REFERENCES;
word_node *line_words = nullptr;  // the line being read, for "!#"
// The last character read from the shell input did not end a line.
bool line_unfinished = false;

// Ends of file in a row at a terminal that ignoreeof turns away; the next one ends the shell.
constexpr int EOF_IGNORED_MAX = 25;

bool terminal_is_canonical(int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    return (t.c_lflag & ICANON) != 0;
}

[[noreturn]] void end_of_input() {
    input_done = 1;
    jump_to_top();
}

// End of the shell input at a terminal: ignoreeof, the stopped-jobs check, or the end. Returns
// only when the terminal was taken back from another process group, so that reading goes on.
void handle_terminal_eof() {
    if (isatty(shell_input) && terminal_is_canonical(shell_input) && eof_count < EOF_IGNORED_MAX) {
        ++eof_count;
        if (tty_pgrp > 0) {
            pid_t fg = tcgetpgrp(tty_fd);
            if (fg > 0 && fg != tty_pgrp) {
                tcsetpgrp(tty_fd, tty_pgrp);
                killpg(fg, SIGHUP);
                print_formatted("Reset tty pgrp from %d to %d\n", static_cast<int>(fg), static_cast<int>(tty_pgrp));
                flush_output();
                return;
            }
        }
        if (var_lookup(STR_ignoreeof, var_tree)) {
            if (login_shell)
                print_formatted("%s", "\nUse \"logout\" to logout.\n");
            else
                print_formatted("%s", "\nUse \"exit\" to leave kelm.\n");
            flush_output();
            jump_to_top();
        }
        if (stop_warning_count == 0) check_stopped_jobs(1);
    }
    end_of_input();
}


// Reads into the store for the non-seekable mode; returns bytes read, 0 at end, -1 on failure.
long fill_store() {
    long at = input_blocks.end;
    int k = static_cast<int>(at / INPUT_BLOCK);
    ensure_block(k);
    int place = static_cast<int>(at % INPUT_BLOCK);
    if (filec_flag && (isatty(shell_input) || forced_interactive)) {
        // The whole line is read, so that completion sees all of its last word; a line that
        // does not fit behind what the block holds starts a fresh block, and reading moves
        // there (the rest of the old block stays NULs, which the reader skips).
        qchar line[INPUT_BLOCK];
        int n = completion_read_line(line, INPUT_BLOCK);
        if (n > INPUT_BLOCK - place) {
            ensure_block(++k);
            place = 0;
            input_blocks.current = input_blocks.end = static_cast<long>(k) * INPUT_BLOCK;
        }
        for (int i = 0; i < n; ++i) input_blocks.blocks[k][place + i] = line[i];
        if (n > 0) input_blocks.end += n;
        return n;
    }
    unsigned char bytes[INPUT_BLOCK];
    apply_sigint_hold();
    for (;;) {
        ssize_t n = ::read(shell_input, bytes, static_cast<std::size_t>(INPUT_BLOCK - place));
        if (n >= 0) {
            for (ssize_t i = 0; i < n; ++i) input_blocks.blocks[k][place + i] = bytes[i];
            input_blocks.end += n;
            return n;
        }
        int error = errno;
        if (error == EINTR) check_signals();
        if (error == EINTR) continue;
        // A descriptor left in non-blocking mode by another program: switch that off and retry.
        int off = 0;
        if ((error == EAGAIN || error == EWOULDBLOCK) && ioctl(shell_input, FIONBIO, &off) == 0) continue;
        return -1;
    }
}

}  // namespace

void ensure_block(int k) {
    if (k < input_blocks.block_count) return;
    auto *v = static_cast<qchar **>(xrealloc(input_blocks.blocks, sizeof(qchar *) * static_cast<std::size_t>(k + 1)));
    for (int i = input_blocks.block_count; i <= k; ++i)
        v[i] = static_cast<qchar *>(xcalloc(INPUT_BLOCK, sizeof(qchar)));
    input_blocks.blocks = v;
    input_blocks.block_count = k + 1;
}

void input_store_free() {
    for (int i = 0; i < input_blocks.block_count; ++i) std::free(input_blocks.blocks[i]);
    std::free(input_blocks.blocks);
    input_blocks = {0, 0, 0, 0, nullptr};
}

void input_store_reset() {
    input_store_free();
    input_seekable = 0;
}

void input_init_seekable() {
    input_store_reset();
    line_unfinished = false;
    if (isatty(shell_input) || command_text || one_line_mode) return;
    off_t at = lseek(shell_input, 0, SEEK_CUR);
    if (at < 0) return;
    input_seekable = 1;
    ensure_block(0);
    input_blocks.current = input_blocks.start = input_blocks.end = at;
}

int input_block_char() {
    input_store &s = input_blocks;
    if (input_seekable) {
        if (s.current < s.start || s.current > s.end) {
            s.start = s.end = s.current;
            lseek(shell_input, s.current, SEEK_SET);
        }
        if (s.current == s.end) {
            s.start = s.end = s.current;
            unsigned char bytes[INPUT_BLOCK];
            ssize_t n;
            apply_sigint_hold();
            for (;;) {
                n = ::read(shell_input, bytes, sizeof bytes);
                if (n >= 0) break;
                if (errno == EINTR) {
                    check_signals();
                    continue;
                }
                return -1;
            }
            if (n == 0) return -1;
            ensure_block(0);
            for (ssize_t i = 0; i < n; ++i) s.blocks[0][i] = bytes[i];
            s.end = s.start + n;
        }
        return s.blocks[0][s.current++ - s.start];
    }
    while (s.current >= s.end) {
        long n = fill_store();
        if (n <= 0) return -1;
    }
    long at = s.current++;
    int k = static_cast<int>(at / INPUT_BLOCK);
    if (k >= s.block_count || !s.blocks[k]) return -1;
    return s.blocks[k][at % INPUT_BLOCK];
}

void unread_input_char(int c) { unread_char = c; }

// The input is a seekable file read directly: no alias, eval or -c text, no one-line mode.
static bool reading_plain_file() {
    return input_seekable && !alias_words && !eval_words && !command_text && !one_line_mode;
}

// The character at the reading position of a plain file's window; -1 when there is none there
// (another kind of input, a refill due, or a NUL byte, which the reader skips).
static inline int window_char() {
    const input_store &s = input_blocks;
    if (!reading_plain_file() || s.current < s.start || s.current >= s.end) return -1;
    int c = s.blocks[0][s.current - s.start];
    return c != 0 ? c : -1;
}

// Moves past the window character c, as the reader does for every character of a file.
static inline void step_window(int c) {
    ++input_blocks.current;
    input_kind = IN_FILE;
    line_unfinished = c != '\n';
    eof_count = 0;
}

static int next_input_char_slowly(bool eof_ok);

int next_input_char(bool eof_ok) {
    if (unread_char) {
        int c = unread_char;
        unread_char = 0;
        return c;
    }
    // Every character of a script comes through here: one already in the window of a plain file
    // is taken without the checks for the other kinds of input.
    int c = window_char();
    if (c >= 0) {
        step_window(c);
        return c;
    }
    return next_input_char_slowly(eof_ok);
}

// Every other kind of input, and a plain file whose window must be refilled. Out of line, so
// that the frame it needs is not set up for every character of a script.
[[gnu::noinline]] static int next_input_char_slowly(bool eof_ok) {
    for (;;) {
        input_kind = IN_FILE;
        if (alias_words) {
            input_kind = IN_ALIAS;
            line_from_alias = 1;
            if (!alias_pos) alias_pos = *alias_words;
            if (alias_pos && *alias_pos) return *alias_pos++;
            if (*alias_words) ++alias_words;
            if (*alias_words) {
                alias_pos = *alias_words;
                return ' ';
            }
            alias_words = nullptr;
            alias_pos = nullptr;
            return '\n';
        }
        if (eval_words) {
            input_kind = IN_EVAL;
            if (!*eval_words) end_of_input();
            if (!eval_pos) eval_pos = *eval_words;
            if (*eval_pos) return *eval_pos++;
            ++eval_words;
            if (*eval_words) {
                eval_pos = *eval_words;
                return ' ';
            }
            eval_pos = nullptr;
            return '\n';
        }
        if (command_text || one_line_mode == 1) {
            if (command_text && command_text_pos) {
                if (*command_text_pos) return *command_text_pos++;
                command_text_pos = nullptr;  // the end marker: the text is used up
                return '\n';
            }
            if (eof_ok) return -1;
            leave_with_status();
        }
        int c = input_block_char();
        if (c < 0) {
            if (eof_ok) return -1;
            if (line_unfinished && !isatty(shell_input)) {
                // A file or pipe whose last line lacks its newline: end that line, so that its
                // command runs instead of vanishing with the end of input.
                line_unfinished = false;
                c = '\n';
                if (one_line_mode) --one_line_mode;
                return c;
            }
            handle_terminal_eof();
            continue;
        }
        if (c == 0) continue;
        line_unfinished = c != '\n';
        if (c == '\n' && one_line_mode) --one_line_mode;
        eof_count = 0;
        return c;
    }
}

// A -c text is its own input: loops and goto keep positions in it as they do in a script. The
// offset one past the text's end stands for the text used up (its final newline returned).
static long command_text_offset() {
    if (!command_text_pos) return static_cast<long>(qstr_len(command_text)) + 1;
    return command_text_pos - command_text;
}

static void command_text_seek(long offset) {
    long length = static_cast<long>(qstr_len(command_text));
    command_text_pos = offset > length ? nullptr : command_text + offset;
}

void input_tell(input_position &position) {
    position = {input_kind, 0, nullptr, nullptr};
    switch (input_kind) {
    case IN_FILE:
        position.offset = command_text ? command_text_offset() : input_blocks.current;
        break;
    case IN_ALIAS:
        position.char_ptr = alias_pos;
        position.word_ptr = alias_words;
        break;
    case IN_EVAL:
        position.char_ptr = eval_pos;
        position.word_ptr = eval_words;
        break;
    default:
        print_formatted("Bad seek type %d\n", input_kind);
        flush_output();
        std::abort();
    }
}

void input_seek(const input_position &position) {
    switch (position.kind) {
    case IN_FILE:
        if (command_text)
            command_text_seek(position.offset);
        else
            input_blocks.current = position.offset;
        break;
    case IN_ALIAS:
        alias_pos = position.char_ptr;
        alias_words = position.word_ptr;
        break;
    case IN_EVAL:
        eval_pos = position.char_ptr;
        eval_words = position.word_ptr;
        break;
    default:
        print_formatted("Bad seek type %d\n", position.kind);
        flush_output();
        std::abort();
    }
    input_kind = position.kind;
}

void skip_rest_of_input() {
    lseek(shell_input, 0, SEEK_END);
    // A -c text is input too: its remaining lines go like the rest of a script, so that the
    // same commands end at the same error from -c, a file or the standard input.
    if (command_text) command_text_pos = nullptr;
    input_kind = IN_FILE;
    input_blocks.current = input_blocks.end;
    alias_words = nullptr;
    alias_pos = nullptr;
    if (eval_words) {
        eval_words = vec_end(eval_words);
        eval_pos = nullptr;
    }
    if (!input_seekable && input_blocks.block_count > 0) {
        // Keep the block of the last character read; earlier blocks can never be gone back to.
        long last = input_blocks.current > 0 ? input_blocks.current - 1 : 0;
        int keep = static_cast<int>(last / INPUT_BLOCK);
        for (int i = 0; i < keep && i < input_blocks.block_count; ++i) {
            std::free(input_blocks.blocks[i]);
            input_blocks.blocks[i] = nullptr;
        }
    }
    clear_lexer_state();
    free_loop_blocks();
}

void clear_lexer_state() {
    line_unfinished = false;
    unread_char = 0;
    pushback_char = 0;
    pushback_char2 = 0;
    lookahead_pos = lookahead_end = 0;
    insert_text.clear();
    insert_pos = 0;
}

bool reader_at_end_of_buffer() {
    if (alias_words || eval_words || unread_char) return false;
    if (command_text) return false;
    return input_blocks.current >= input_blocks.end;
}

void push_lookahead(const qchar *text) {
    std::size_t n = qstr_len(text);
    int rest = lookahead_end - lookahead_pos;
    if (static_cast<std::size_t>(rest) + n > LOOKAHEAD_MAX) {
        defer_error(e_expansion_buffer_overflow);
        return;
    }
    qchar merged[LOOKAHEAD_MAX + 1];
    std::memcpy(merged, text, n * sizeof(qchar));
    std::memcpy(merged + n, lex_lookahead + lookahead_pos, static_cast<std::size_t>(rest) * sizeof(qchar));
    std::memcpy(lex_lookahead, merged, (n + static_cast<std::size_t>(rest)) * sizeof(qchar));
    lookahead_pos = 0;
    lookahead_end = static_cast<int>(n) + rest;
}

namespace {

constexpr int SELECTOR_MAX = 66;  // characters between the brackets of a $ subscript

// Reads a whole $ reference from the input into the lookahead, starting with the "$", so that
// the word lexer sees it as ordinary characters of one word. Errors are deferred except
// "Variable syntax".
void scan_dollar_ref() {
    qchar text[LOOKAHEAD_MAX + 1];
    int n = 0;
    auto add = [&](int c) {
        if (n < LOOKAHEAD_MAX)
            text[n++] = static_cast<qchar>(c);
        else
            defer_error(e_expansion_buffer_overflow);
    };
    auto finish = [&]() {
        text[n] = 0;
        push_lookahead(text);
    };
    add('$');
    int c = next_input_char(false);
    if (c == ' ' || c == '\t' || c == '\n') {
        unread_input_char(c);
        text[0] = '$' | CHAR_QUOTED;
        return finish();
    }
    bool braced = false, special = false;
    if (c == '{') {
        braced = true;
        add(c);
        c = next_input_char(false);
    }
    if (c == '#' || c == '?') {
        special = true;
        add(c);
        c = next_input_char(false);
    }
    if (c == '\n') {
        if (!special) defer_error(e_newline_in_variable_name);
        unread_input_char(c);
        return finish();
    }
    // A name or a number: at most 31 characters are kept, the rest are read and reported.
    auto take_name_run = [&](auto in_run) {
        int len = 0;
        while (in_run(c)) {
            if (++len > 31)
                defer_error(e_variable_name_too_long);
            else
                add(c);
            c = next_input_char(false);
        }
        unread_input_char(c);
    };
    if (c == '$' || c == '<') {
        if (special) defer_error(e_dollar_bang_lt_not_allowed);
        add(c);
    } else if (c == '*') {
        if (special) defer_error(e_star_not_allowed);
        add(c);
    } else if (char_is(c, CC_DIGIT) && !(c & CHAR_QUOTED)) {
        take_name_run([](int ch) { return char_is(ch, CC_DIGIT) && !(ch & CHAR_QUOTED); });
    } else if (c < 0x100 && (char_is(c, CC_LETTER) || c == '_')) {
        take_name_run([](int ch) { return ch < 0x100 && (char_is(ch, CC_LETTER | CC_DIGIT) || ch == '_'); });
    } else {
        // After "#" or "?" the substitution itself says what is wrong with the reference.
        if (!special) defer_error(e_illegal_variable_name);
        unread_input_char(c);
        return finish();
    }
    c = next_input_char(false);
    if (c == '[') {
        add(c);
        int len = 0;
        for (;;) {
            c = next_input_char(false);
            if (c == '\n') {
                defer_error(e_newline_in_variable_index);
                unread_input_char(c);
                return finish();
            }
            if (++len > SELECTOR_MAX + 1) {
                defer_error(e_selector_overflow);
                unread_input_char(c);
                return finish();
            }
            add(c);
            if (c == ']') break;
        }
        c = next_input_char(false);
    }
    // One modifier: an optional "g" and a letter; further modifiers stay as ordinary text.
    if (c == ':') {
        add(c);
        c = next_input_char(false);
        if (c == 'g') {
            add(c);
            c = next_input_char(false);
            if (c == '\n') raise_error(e_variable_syntax);
        }
        if (c < 0x100 && c != 0 && std::strchr("htrqxe", c)) {
            add(c);
        } else {
            defer_error(e_unknown_variable_modifier);
            unread_input_char(c);
            return finish();
        }
        c = next_input_char(false);
    }
    if (braced) {
        if (c == '}') {
            add(c);
        } else {
            defer_error(e_missing_char, '}');
            unread_input_char(c);
        }
        return finish();
    }
    unread_input_char(c);
    finish();
}

}  // namespace

// ---- history substitution ----

namespace {

constexpr std::size_t LHS_MAX = 31;
constexpr std::size_t RHS_MAX = 63;
constexpr std::size_t SEARCH_MAX = 30;
constexpr std::size_t SUBST_WORD_MAX = 1020;

std::basic_string<qchar> lhs, rhs;  // sides of the last substitution; the search text shares lhs
bool have_lhs = false, have_substitute = false;
int search_word_index = -1;         // word matched by the last "?" search, for the "%" selector

int read_plain() { return next_input_char(false); }

bool is_word_char(int c) { return c < 0x100 && (char_is(c, CC_LETTER | CC_DIGIT) || c == '_'); }

// The words of an event without the newline word.
std::vector<const qchar *> event_words(const word_node *head) {
    std::vector<const qchar *> words;
    for (const word_node *p = head->next; p != head; p = p->next)
        if (!qstr_equal_text(p->word, "\n")) words.push_back(p->word);
    return words;
}

bool contains(const qchar *word, const std::basic_string<qchar> &text) {
    return std::basic_string<qchar>(word).find(text) != std::basic_string<qchar>::npos;
}

const char *narrow_text(const std::basic_string<qchar> &text) { return narrow_qstr(text.c_str()); }

// Makes text the left side (the search text shares it); an empty text keeps the previous one,
// and without one the error is deferred. False when there is no left side.
bool take_left_side(const std::basic_string<qchar> &text, int error_when_none) {
    if (!text.empty()) {
        lhs = text;
        have_lhs = true;
    } else if (!have_lhs) {
        defer_error(error_when_none);
        return false;
    }
    return true;
}

// The event a reference names, or null (an error deferred, or the history character is literal:
// then `literal` is set). The current line ("#") is returned as `line_words`.
const word_node *locate_event(bool &literal) {
    literal = false;
    int c = read_plain();
    auto found = [](hist_event *e) {
        e->reference = current_event_number;
        return &e->words;
    };
    if (c == history_char) {
        if (!hist_list) {
            defer_error(e_event_not_found, "!");
            return nullptr;
        }
        return found(hist_list);
    }
    if (c == '#') {
        if (current_line_count-- <= 1) {
            defer_error(e_history_loop);
            return nullptr;
        }
        if (!line_words) {
            unread_input_char(c);
            literal = true;
            return nullptr;
        }
        return line_words;
    }
    if (c == '$' || c == '%' || c == '*' || c == ':' || c == '^') {
        unread_input_char(c);
        if (!hist_list) {
            defer_error(e_event_not_found, "");
            return nullptr;
        }
        return found(hist_list);
    }
    if (c == '(' || c == '=' || c == '~' || c == ' ' || c == '\t' || c == '\n' || c < 0) {
        unread_input_char(c);
        literal = true;
        return nullptr;
    }
    if (c == '?') {
        std::basic_string<qchar> text;
        for (c = read_plain(); c != '?' && c != '\n' && c >= 0; c = read_plain())
            if (text.size() < SEARCH_MAX) text.push_back(static_cast<qchar>(c));
        if (c == '\n') unread_input_char(c);
        if (!take_left_side(text, e_no_prev_search)) return nullptr;
        for (hist_event *e = hist_list; e; e = e->next) {
            if (e->number < 0) continue;
            std::vector<const qchar *> words = event_words(&e->words);
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (contains(words[i], lhs)) {
                    search_word_index = static_cast<int>(i);
                    return found(e);
                }
            }
        }
        defer_error(e_event_not_found, narrow_text(lhs));
        return nullptr;
    }
    // A number (with "-": counted back from the current event) or the beginning of a command.
    std::basic_string<qchar> word;
    bool back = c == '-';
    if (back) c = read_plain();
    for (; c >= 0 && c != ':' && c != ' ' && c != '\t' && c != '\\' && c != '\n' && c != '}'; c = read_plain())
        word.push_back(static_cast<qchar>(c));
    unread_input_char(c);
    if (word.empty() && !back) {
        literal = true;
        return nullptr;
    }
    bool number = !word.empty() && is_number(word.c_str());
    if (back && !number) word.insert(word.begin(), '-');
    if (number) {
        long n = 0;
        // Digits past any event number stop counting, so that no event matches and the sum
        // cannot overflow.
        for (qchar d : word)
            if (n <= INT_MAX) n = n * 10 + (d & CHAR_MASK) - '0';
        // The command being expanded is already the newest event, so inside its alias "!-1" is
        // the line before it.
        long wanted = back ? current_event_number + (alias_context ? 0 : 1) - n : n;
        for (hist_event *e = hist_list; e; e = e->next)
            if (e->number >= 0 && e->number == wanted) return found(e);
    } else {
        for (hist_event *e = hist_list; e; e = e->next) {
            if (e->number < 0) continue;
            std::vector<const qchar *> words = event_words(&e->words);
            if (!words.empty() && qstr_ncompare(words[0], word.c_str(), word.size()) == 0) return found(e);
        }
    }
    defer_error(e_event_not_found, narrow_text(word));
    return nullptr;
}

// One selector: a number, "^", "$" or "%"; -1 when none stands here (the character is put back).
int read_selector(int last, bool &bad) {
    int c = read_plain();
    if (c < 0x100 && c >= 0 && char_is(c, CC_DIGIT)) {
        int n = 0;
        while (c >= 0 && c < 0x100 && char_is(c, CC_DIGIT)) {
            if (n < 100000) n = n * 10 + (c - '0');
            c = read_plain();
        }
        unread_input_char(c);
        return n;
    }
    if (c == '^') return 1;
    if (c == '$') return last;
    if (c == '%') {
        if (search_word_index < 0) bad = true;
        return search_word_index;
    }
    unread_input_char(c);
    return -1;
}

enum selection_result { SEL_OK, SEL_BAD, SEL_MODIFIER_NEXT };

// The word range a reference selects. SEL_MODIFIER_NEXT: a ":" was read and a modifier follows.
selection_result read_selection(int last, int &left, int &right) {
    left = 0;
    right = last;
    int c = read_plain();
    if (c == ':') {
        int d = read_plain();
        unread_input_char(d);
        if (d < 0 || d == '_' || d == '&' || (d < 0x100 && char_is(d, CC_LETTER)) ||
            !(char_is(d, CC_DIGIT) || (d < 0x100 && std::strchr("^$*-%", d)))) {
            return SEL_MODIFIER_NEXT;
        }
        c = read_plain();
    } else if (c < 0 || c >= 0x100 || !std::strchr("^$*-%", c)) {
        unread_input_char(c);
        return SEL_OK;
    }
    bool bad = false;
    if (c == '*') {
        left = 1;
        right = last;
        return SEL_OK;  // empty when the event has no arguments
    }
    if (c == '-') {
        left = 0;
        right = read_selector(last, bad);
        if (right < 0) right = last - 1;
    } else {
        unread_input_char(c);
        left = read_selector(last, bad);
        int d = read_plain();
        if (d == '-') {
            right = read_selector(last, bad);
            if (right < 0) right = last - 1;
        } else if (d == '*') {
            right = last;
        } else {
            unread_input_char(d);
            right = left;
        }
    }
    if (bad || left < 0 || left > right || right > last) {
        defer_error(e_bad_bang_arg_selector);
        return SEL_BAD;
    }
    return SEL_OK;
}

// Reads one side of an s modifier up to the delimiter or the end of the line; a backslash before
// the delimiter (or, on the right side, before "&") makes it literal. False at the end of the line.
bool read_side(int delimiter, bool right_side, std::basic_string<qchar> &out) {
    for (;;) {
        int c = read_plain();
        if (c == '\n' || c < 0) {
            unread_input_char(c);
            return false;
        }
        if (c == delimiter) return true;
        if (c == '\\') {
            int d = read_plain();
            if (d == delimiter || (right_side && d == '&')) {
                out.push_back(static_cast<qchar>(d | (d == '&' ? CHAR_QUOTED : 0)));
                continue;
            }
            out.push_back('\\');
            c = d;
            if (c == '\n' || c < 0) {
                unread_input_char(c);
                return false;
            }
        }
        out.push_back(static_cast<qchar>(c));
    }
}

// Reads the sides of "s" after its letter; false (error deferred) when they are unusable.
bool read_substitute(int delimiter) {
    if (delimiter < 0 || delimiter == ' ' || delimiter == '\t' || delimiter == '\n' || is_word_char(delimiter)) {
        unread_input_char(delimiter);
        defer_error(e_bad_substitute);
        return false;
    }
    std::basic_string<qchar> left, right;
    bool more = read_side(delimiter, false, left);
    if (left.size() > LHS_MAX) {
        defer_error(e_bad_substitute);
        return false;
    }
    if (more) read_side(delimiter, true, right);
    if (right.size() > RHS_MAX) {
        defer_error(e_rhs_too_long);
        return false;
    }
    if (!take_left_side(left, e_no_previous_lhs)) return false;
    rhs = right;
    have_substitute = true;
    return true;
}

// The word with the first occurrence of the left side replaced, or null when it holds none.
qchar *substitute_once(const qchar *word) {
    std::basic_string<qchar> w(word);
    std::size_t at = w.find(lhs);
    if (lhs.empty() || at == std::basic_string<qchar>::npos) return nullptr;
    std::basic_string<qchar> replacement;
    for (qchar c : rhs) {
        if (c == '&')
            replacement += lhs;
        else
            replacement.push_back(c == ('&' | CHAR_QUOTED) ? '&' : c);
    }
    w.replace(at, lhs.size(), replacement);
    if (w.size() > SUBST_WORD_MAX) {
        defer_error(e_substitution_buffer_overflow);
        w.clear();
    }
    return qstr_dup(w.c_str());
}

// Applies h, t, r, e or s (the last substitution) to the first selected word it changes, or with
// global to every one; "Modifier failed" is deferred when it changes none.
bool change_words(std::vector<qchar *> &words, int letter, bool global) {
    bool any = false;
    for (qchar *&w : words) {
        qchar *out = letter == 's' ? substitute_once(w) : apply_modifier(w, letter);
        if (!out) continue;
        std::free(w);
        w = out;
        any = true;
        if (!global) break;
    }
    if (!any) defer_error(e_modifier_failed);
    return any;
}

// Applies one modifier (its ":" already read) to the selected words; false when an error was
// deferred.
bool read_modifier(std::vector<qchar *> &words) {
    int c = read_plain();
    bool global = c == 'g';
    if (global) c = read_plain();
    switch (c) {
    case 'h': case 't': case 'r': case 'e':
        break;
    case 's':
        if (!read_substitute(read_plain())) return false;
        break;
    case '&':
        if (!have_substitute) {
            defer_error(e_no_previous_substitute);
            return false;
        }
        c = 's';
        break;
    case 'p':
        print_only_line = 1;
        return true;
    case 'q': case 'x':
        for (qchar *&w : words) {
            qchar *out = apply_modifier(w, c);
            std::free(w);
            w = out;
        }
        return true;
    default:
        defer_error(e_bad_bang_modifier, c & 0xff);
        return false;
    }
    return change_words(words, c, global);
}

}  // namespace

bool last_substitute(std::vector<qchar> &left, std::vector<qchar> &right) {
    if (!have_substitute) return false;
    left.assign(lhs.begin(), lhs.end());
    right.assign(rhs.begin(), rhs.end());
    return true;
}

void remember_substitute(const std::vector<qchar> &left, const std::vector<qchar> &right) {
    lhs.assign(left.begin(), left.end());
    rhs.assign(right.begin(), right.end());
    have_lhs = have_substitute = true;
}

bool hist_substitute(int first) {
    bool braced = false;
    const word_node *event;
    std::vector<qchar *> selected;
    if (first == 0) {
        int c = read_plain();
        if (c == '{')
            braced = true;
        else
            unread_input_char(c);
        bool literal = false;
        event = locate_event(literal);
        if (!event) {
            // A literal history character keeps the brace that followed it.
            if (literal && braced) insert_text.insert(insert_pos, 1, '{');
            return !literal;
        }
    } else {
        // Quick substitution: the previous event with an implied ":s" on the quick character.
        if (!hist_list) {
            defer_error(e_no_previous_substitute);
            return true;
        }
        event = &hist_list->words;
        hist_list->reference = current_event_number;
    }
    hist_substituted = 1;
    std::vector<const qchar *> words = event_words(event);
    int last = static_cast<int>(words.size()) - 1;
    int left = 0, right = last;
    selection_result selection = first == 0 ? read_selection(last, left, right) : SEL_OK;
    if (selection == SEL_BAD) return true;
    for (int i = left; i <= right && i >= 0 && i <= last; ++i) selected.push_back(qstr_dup(words[static_cast<std::size_t>(i)]));
    bool ok = true;
    if (first != 0) ok = read_substitute(first) && change_words(selected, 's', false);
    if (ok && selection == SEL_MODIFIER_NEXT) ok = read_modifier(selected);
    while (ok) {
        int c = read_plain();
        if (c != ':') {
            unread_input_char(c);
            break;
        }
        ok = read_modifier(selected);
    }
    if (ok && braced) {
        int c = read_plain();
        if (c != '}') {
            unread_input_char(c);
            defer_error(e_bad_bang_form);
        }
    }
    std::basic_string<qchar> text;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (i) text.push_back(' ');
        text += selected[i];
        std::free(selected[i]);
    }
    insert_text = text + std::basic_string<qchar>(insert_text, insert_pos);
    insert_pos = 0;
    return true;
}

int lex_getc(int flags) {
    if (pushback_char) {
        int c = pushback_char;
        pushback_char = 0;
        return c;
    }
    for (;;) {
        if (lookahead_pos < lookahead_end) {
            int c = lex_lookahead[lookahead_pos++];
            if (!(c & CHAR_QUOTED) && char_is(c, CC_QUOTE | CC_BACKQUOTE | CC_WORDBREAK)) c |= CHAR_QUOTED;
            return c;
        }
        if (pushback_char2) {
            int c = pushback_char2;
            pushback_char2 = 0;
            return c;
        }
        if (insert_pos < insert_text.size()) return insert_text[insert_pos++];
        int c = next_input_char(false);
        if (c == '$' && (flags & 1)) {
            scan_dollar_ref();
            continue;
        }
        // The references of an alias text to its own command were replaced before it is read
        // again; those to other events are made here.
        if ((flags & 2) && history_char && c == history_char) {
            if (hist_substitute(0)) continue;
        }
        return c;
    }
}

namespace {

int word_getc(int flags) {
    if (pushback_char) {
        int c = pushback_char;
        pushback_char = 0;
        return c;
    }
    // With nothing pushed back or inserted, a character of a plain file that starts no reference
    // or history substitution is what lex_getc would return.
    if (!unread_char && !pushback_char2 && lookahead_pos >= lookahead_end && insert_pos >= insert_text.size()) {
        int c = window_char();
        if (c >= 0 && !(c == '$' && (flags & 1)) && !((flags & 2) && history_char && c == history_char)) {
            step_window(c);
            return c;
        }
    }
    return lex_getc(flags);
}

qchar *one_char_word(int a, int b = 0) {
    qchar *w = static_cast<qchar *>(xmalloc(3 * sizeof(qchar)));
    w[0] = static_cast<qchar>(a);
    w[1] = static_cast<qchar>(b);
    w[2] = 0;
    return w;
}


// After a plain character of a word: the plain characters that follow it in the window of a plain
// file, with nothing pushed back, are copied at once, as reading them one by one would (a
// character that ends the word, quotes, escapes, substitutes or needs a refill stops the run).
void take_plain_run(qchar *buffer, int &fill, int &room) {
    constexpr std::uint16_t STOPS = CC_QUOTE | CC_BACKQUOTE | CC_WORDBREAK | CC_ESCAPE | CC_DOLLAR;
    if (pushback_char || unread_char || pushback_char2 || lookahead_pos < lookahead_end ||
        insert_pos < insert_text.size() || !reading_plain_file())
        return;
    input_store &s = input_blocks;
    if (s.current < s.start) return;
    const qchar *window = s.blocks[0];
    long at = s.current;
    while (room > 0 && at < s.end) {
        int c = window[at - s.start];
        if (c == 0 || c == history_char || char_is(c, STOPS)) break;
        buffer[fill++] = static_cast<qchar>(c), --room;
        ++at;
    }
    if (at == s.current) return;
    s.current = at;
    input_kind = IN_FILE;
    line_unfinished = true;
    eof_count = 0;
}

}  // namespace

qchar *lex_word() {
    qchar buffer[1024];
    int fill = 0;
    int room = 1020;
    int c;
restart:
    do c = word_getc(3);
    while (c == ' ' || c == '\t');
    if (unquoted_is(c, CC_WORDBREAK | CC_ESCAPE)) {
        switch (c) {
        case '\n':
        case ';':
        case '(':
        case ')':
            return one_char_word(c);
        case '&':
        case '<':
        case '>':
        case '|': {
            int next = word_getc(3);
            if (next == c) return one_char_word(c, c);
            pushback_char = next;
            return one_char_word(c);
        }
        case '#':
            if (interactive) break;
            {
                int previous = 0;
                for (;;) {
                    c = word_getc(0);
                    if (c == '\n' || c < 0) break;
                    previous = c;
                }
                if (previous == '\\') goto restart;  // the comment continues the line
                return one_char_word('\n');
            }
        case '\\':
            c = word_getc(0);
            if (c == '\n') {
                if (one_line_mode == 1) one_line_mode = 2;
                goto restart;
            }
            if (c != history_char) buffer[fill++] = '\\', --room;
            c |= CHAR_QUOTED;
            buffer[fill++] = static_cast<qchar>(c), --room;
            c = word_getc(3);
            break;
        default:
            break;
        }
    }
    int quote = 0;
    for (;;) {
        if (room <= 0) {
            defer_error(e_word_too_long);
            pushback_char = c;
            break;
        }
        if (quote) {
            if (c == quote) {
                quote = 0;
                buffer[fill++] = static_cast<qchar>(c), --room;
            } else if (c == '\\') {
                int next = word_getc(0);
                if (next == history_char) {
                    buffer[fill++] = static_cast<qchar>(next | CHAR_QUOTED), --room;
                } else {
                    buffer[fill++] = '\\', --room;
                    pushback_char = next == '\n' ? ('\n' | CHAR_QUOTED) : next;
                }
            } else if (c == '\n') {
                defer_error(e_unmatched_char, quote);
                pushback_char = c;
                break;
            } else {
                buffer[fill++] = static_cast<qchar>(c), --room;
            }
        } else if (unquoted_is(c, CC_QUOTE | CC_BACKQUOTE | CC_WORDBREAK | CC_ESCAPE)) {
            if (c == '\\') {
                int next = word_getc(0);
                if (next == '\n') {
                    if (one_line_mode == 1) one_line_mode = 2;
                    break;
                }
                if (next != history_char) buffer[fill++] = '\\', --room;
                if (room > 0) buffer[fill++] = static_cast<qchar>(next | CHAR_QUOTED), --room;
            } else if (char_is(c, CC_QUOTE | CC_BACKQUOTE)) {
                quote = c;
                buffer[fill++] = static_cast<qchar>(c), --room;
            } else if (c == '#' && interactive) {
                buffer[fill++] = static_cast<qchar>(c), --room;
            } else {
                pushback_char = c;
                break;
            }
        } else {
            buffer[fill++] = static_cast<qchar>(c), --room;
            take_plain_run(buffer, fill, room);
        }
        c = word_getc((quote == '\'' || quote == '`') ? 2 : 3);
    }
    return qstr_dup_len(buffer, static_cast<std::size_t>(fill));
}

void init_word_list(word_node *head) {
    head->prev = head->next = head;
    head->word = nullptr;
}

word_node *append_word(word_node *head, qchar *word) {
    auto *node = static_cast<word_node *>(xmalloc(sizeof(word_node)));
    node->word = word;
    node->next = head;
    node->prev = head->prev;
    head->prev->next = node;
    head->prev = node;
    return node;
}

void free_words(word_node *head) {
    if (!head->next) {
        init_word_list(head);
        return;
    }
    word_node *p = head->next;
    while (p != head) {
        word_node *next = p->next;
        // A command takes its words from the line and leaves null in their place.
        if (p->word) std::free(p->word);
        std::free(p);
        p = next;
    }
    init_word_list(head);
}

void copy_words(word_node *into, const word_node *head) {
    for (const word_node *p = head->next; p != head; p = p->next) {
        append_word(into, qstr_dup(p->word));
        if (qstr_equal_text(p->word, "\n")) break;
    }
}

void print_words(const word_node *head) {
    for (const word_node *p = head->next; p != head; p = p->next) {
        print_formatted("%S", p->word);
        if (p->next != head && !qstr_equal_text(p->next->word, "\n")) print_formatted(" ");
    }
}

namespace {

constexpr int PLAIN_WORD_MAX = 1019;  // the longest word lex_word reads without "Word too long"
constexpr int PLAIN_NAME_MAX = 31;    // the longest name scan_dollar_ref keeps
constexpr int PLAIN_LINE_WORDS = 64;  // longer lines of plain words go word by word

bool is_blank(int c) { return c == ' ' || c == '\t'; }

// Which bytes lex_word stores as they are and let a plain run go on: the class table's answer
// with NUL and the history character taken out, made again when the history character changes.
struct plain_byte_table {
    bool plain[256];
    int made_for = -1;  // the history character the table was made for
};
plain_byte_table plain_bytes;

const bool *plain_word_bytes() {
    if (plain_bytes.made_for != history_char) {
        constexpr std::uint16_t STOPS = CC_QUOTE | CC_BACKQUOTE | CC_WORDBREAK | CC_ESCAPE | CC_DOLLAR;
        for (int c = 0; c < 256; ++c)
            plain_bytes.plain[c] = c != 0 && c != history_char && !char_is(c, STOPS);
        plain_bytes.made_for = history_char;
    }
    return plain_bytes.plain;
}

bool plain_name_char(int c, bool first) {
    return c < 0x100 && (char_is(c, first ? CC_LETTER : CC_LETTER | CC_DIGIT) || c == '_');
}

// The end of the word at text[at], a run of plain characters or "$name" followed by a blank or
// the newline; -1 when it is any other word.
long plain_word_end(const qchar *text, long at, long end, const bool *plain) {
    long p = at;
    if (text[p] == '$') {
        ++p;
        if (p >= end || !plain_name_char(text[p], true)) return -1;
        while (p < end && plain_name_char(text[p], false)) ++p;
        if (p - at - 1 > PLAIN_NAME_MAX) return -1;
    } else {
        while (p < end && text[p] < 0x100 && plain[text[p]]) ++p;
        if (p - at > PLAIN_WORD_MAX) return -1;
    }
    if (p >= end || !(is_blank(text[p]) || text[p] == '\n')) return -1;
    return p;
}

// Reads the rest of the line at once when it already waits whole in a plain file's window and
// holds nothing but plain words and "$name" references between blanks: the words lex_word would
// make of it, one by one. c is the line's first character, just put back. False, with nothing
// read, for any other line.
bool take_plain_line(word_node *head, int c) {
    if (unread_char != c || c == '\n' || pushback_char || pushback_char2 || lookahead_pos < lookahead_end ||
        insert_pos < insert_text.size() || !reading_plain_file())
        return false;
    if (history_char && (is_blank(history_char) || history_char == '\n' || history_char == '$')) return false;
    input_store &s = input_blocks;
    // The put-back character is the one just before the window's reading position.
    if (s.current <= s.start || s.current > s.end) return false;
    const qchar *text = s.blocks[0];
    long first = s.current - 1 - s.start, end = s.end - s.start;
    if (text[first] != c) return false;
    const bool *plain = plain_word_bytes();
    // Where each word starts and ends, found before anything is read.
    long starts[PLAIN_LINE_WORDS], ends[PLAIN_LINE_WORDS];
    int count = 0;
    long p = first;
    while (p < end && text[p] != '\n') {
        if (is_blank(text[p])) {
            ++p;
            continue;
        }
        if (count == PLAIN_LINE_WORDS) return false;
        starts[count] = p;
        if ((p = plain_word_end(text, p, end, plain)) < 0) return false;
        ends[count++] = p;
    }
    if (p >= end) return false;
    for (int i = 0; i < count; ++i)
        append_word(head, qstr_dup_len(text + starts[i], static_cast<std::size_t>(ends[i] - starts[i])));
    append_word(head, one_char_word('\n'));
    unread_char = 0;
    s.current = s.start + p;
    step_window('\n');
    return true;
}

}  // namespace

int lex_line(word_node *head) {
    input_tell(line_start);
    free_words(head);
    hist_substituted = 0;
    int c;
    do c = next_input_char(false);
    while (c == ' ' || c == '\t');
    // "!#" refers to this list only while it is being read, whichever way the reading ends.
    struct line_scope {
        explicit line_scope(word_node *h) { line_words = h; }
        ~line_scope() { line_words = nullptr; }
    } scope(head);
    current_line_count = CURRENT_LINE_REFERENCES;
    if (quick_subst_char && c == quick_subst_char && interactive && !alias_words)
        hist_substitute(c);
    else
        unread_input_char(c);
    if (take_plain_line(head, c)) return hist_substituted;
    for (;;) {
        qchar *w = lex_word();
        append_word(head, w);
        if (w[0] == '\n' && w[1] == 0) break;
    }
    return hist_substituted;
}

}  // namespace kelm
