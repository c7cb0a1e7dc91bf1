// The command reader and the word lexer. Characters come, in this order, from a character put
// back, an alias text being re-lexed, an eval text, the -c text, and the shell input. Everything
// read from the shell input is kept in a block store (or, for a seekable file, a window over the
// file) so that a position can be saved and gone back to. The lexer reads whole $ references into
// its lookahead so that a reference stays inside one word, hands "!" and a leading "^" to history
// substitution (whose words it then reads as if typed), and defers its errors so that the line is
// always read to its end.
#include "sh.lex.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "ed.h"
#include "sh.char.h"
#include "sh.err.h"
#include "sh.func.h"
#include "sh.h"
#include "sh.hist.h"
#include "sh.print.h"
#include "sh.proc.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.func.h"

namespace vorn {

namespace {
// The shell's own input: the script, the standard input or the -c text.
input_source top_source;
}  // namespace
input_source *current_source = &top_source;
qchar history_char = '!';
qchar quick_subst_char = '^';
int hist_substituted = 0;
int line_from_alias = 0;
word_node *lexing_line = nullptr;
long history_stamp = 0;
qchar raw_line[1024];
int raw_line_ok = 0;
int eof_count = 0;
int backslash_quote = 0;
int reading_loop_body = 0;
word_node lex_list = {&lex_list, &lex_list, nullptr};
input_position line_start = {IN_FILE, 0, nullptr, nullptr};

namespace {

constexpr int LOOKAHEAD_MAX = 1021;
constexpr std::size_t RAW_LINE_MAX = 1023;

int unread_char = 0;
int pushback_char = 0;
int pushback_char2 = 0;
qchar lex_lookahead[LOOKAHEAD_MAX + 1];
int lookahead_pos = 0;
int lookahead_end = 0;
std::size_t raw_line_fill = 0;
bool raw_line_overflow = false;
// The last character read from the shell input did not end a line.
bool line_unfinished = false;

// The ignoreeof limit: its number when it is one above 0, else 26.
int ignoreeof_limit() {
    const qchar *v = var_value(STR_ignoreeof, var_tree);
    if (*v && all_digits(v)) {
        int n = qstr_to_num(v);
        if (n > 0) return n;
    }
    return 26;
}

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
    if (isatty(shell_input) && terminal_is_canonical(shell_input)) {
        int limit = ignoreeof_limit();
        if (eof_count + 1 < limit) {
            ++eof_count;
            if (tty_pgrp > 0) {
                pid_t fg = tcgetpgrp(tty_fd);
                if (fg > 0 && fg != tty_pgrp) {
                    tcsetpgrp(tty_fd, tty_pgrp);
                    killpg(fg, SIGHUP);
                    return;
                }
            }
            bool ignoring = var_lookup(STR_ignoreeof, var_tree) != nullptr;
            if ((!ignoring || eof_count == 1) && stop_warning_count == 0) check_stopped_jobs(1);
            if (ignoring) {
                if (login_shell)
                    print_formatted("%s", catalog_text(16, 2, "\nUse \"logout\" to logout.\n"));
                else
                    print_formatted("%s", catalog_text(16, 3, "\nUse \"exit\" to leave vorn.\n"));
                flush_output();
                jump_to_top();
            }
        }
    }
    end_of_input();
}

void raw_line_add(int c) {
    if (raw_line_fill < RAW_LINE_MAX)
        raw_line[raw_line_fill++] = static_cast<qchar>(c);
    else
        raw_line_overflow = true;
}

// Copies the editor's finished line into the store at its end, block by block.
void store_edited_line(int n) {
    input_store &s = current_source->store;
    for (int i = 0; i < n; ++i) {
        long at = s.end + i;
        int k = static_cast<int>(at / INPUT_BLOCK);
        ensure_block(k);
        s.blocks[k][at % INPUT_BLOCK] = edline.buffer[i];
    }
    s.end += n;
}

// Reads into the store for the non-seekable mode; returns bytes read, 0 at end, -1 on failure.
long fill_store() {
    input_store &s = current_source->store;
    long at = s.end;
    int k = static_cast<int>(at / INPUT_BLOCK);
    ensure_block(k);
    int place = static_cast<int>(at % INPUT_BLOCK);
    unsigned char bytes[INPUT_BLOCK];
    for (;;) {
        if (editing_flag && interactive) {
            int n = read_edited_line();
            if (n > 0) {
                store_edited_line(n);
                return n;
            }
            if (n == 0) return 0;
            if (repair_tty_fd(shell_input, errno) < 0) return -1;
            continue;
        }
        apply_sigint_hold();
        ssize_t n = ::read(shell_input, bytes, static_cast<std::size_t>(INPUT_BLOCK - place));
        if (n >= 0) {
            for (ssize_t i = 0; i < n; ++i) s.blocks[k][place + i] = bytes[i];
            s.end += n;
            return n;
        }
        int error = errno;
        if (error == EINTR) check_signals();
        if (repair_tty_fd(shell_input, error) < 0) return -1;
    }
}

}  // namespace

void ensure_block(int k) {
    input_store &s = current_source->store;
    if (k < s.block_count) return;
    auto *v = static_cast<qchar **>(xrealloc(s.blocks, sizeof(qchar *) * static_cast<std::size_t>(k + 1)));
    for (int i = s.block_count; i <= k; ++i)
        v[i] = static_cast<qchar *>(xcalloc(INPUT_BLOCK, sizeof(qchar)));
    s.blocks = v;
    s.block_count = k + 1;
}

void input_store_free() {
    input_store &s = current_source->store;
    for (int i = 0; i < s.block_count; ++i) std::free(s.blocks[i]);
    std::free(s.blocks);
    s = {0, 0, 0, 0, nullptr};
}

input_source_guard::input_source_guard(int fd) : outer_fd_(shell_input) {
    source_.outer = current_source;
    shell_input = fd;
    current_source = &source_;
    input_init_seekable();
}

input_source_guard::~input_source_guard() {
    input_store_free();
    ::close(shell_input);
    shell_input = outer_fd_;
    current_source = source_.outer;
    clear_lexer_state();
}

void input_store_reset() {
    input_store_free();
    current_source->seekable = 0;
}

void input_init_seekable() {
    input_source &src = *current_source;
    input_store_reset();
    line_unfinished = false;
    if (isatty(shell_input) || src.command_text || src.one_line_mode) return;
    off_t at = lseek(shell_input, 0, SEEK_CUR);
    if (at < 0) return;
    src.seekable = 1;
    ensure_block(0);
    src.store.current = src.store.start = src.store.end = at;
}

int input_block_char() {
    input_store &s = current_source->store;
    if (current_source->seekable) {
        if (s.current < s.start || s.current > s.end) {
            s.start = s.end = s.current;
            lseek(shell_input, s.current, SEEK_SET);
        }
        if (s.current == s.end) {
            s.start = s.end = s.current;
            unsigned char bytes[INPUT_BLOCK];
            ssize_t n;
            for (;;) {
                apply_sigint_hold();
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
        // Typed lines are read straight from the descriptor: there is no line editor yet.
        long n = fill_store();
        if (n <= 0) return -1;
    }
    long at = s.current++;
    int k = static_cast<int>(at / INPUT_BLOCK);
    if (k >= s.block_count || !s.blocks[k]) return -1;
    return s.blocks[k][at % INPUT_BLOCK];
}

void unread_input_char(int c) { unread_char = c; }

namespace {

// Every other kind of input, and a plain file past its window or at a NUL byte.
[[gnu::noinline]] int next_input_char_slow(bool eof_ok) {
    input_source &src = *current_source;
    if (unread_char) {
        int c = unread_char;
        unread_char = 0;
        return c;
    }
    for (;;) {
        src.kind = IN_FILE;
        if (src.alias_words) {
            src.kind = IN_ALIAS;
            line_from_alias = 1;
            if (!src.alias_pos) src.alias_pos = *src.alias_words;
            if (src.alias_pos && *src.alias_pos) return *src.alias_pos++;
            if (*src.alias_words) ++src.alias_words;
            if (*src.alias_words) {
                src.alias_pos = *src.alias_words;
                return ' ';
            }
            src.alias_words = nullptr;
            src.alias_pos = nullptr;
            return '\n';
        }
        if (src.eval_words) {
            src.kind = IN_EVAL;
            if (!*src.eval_words) end_of_input();
            if (!src.eval_pos) src.eval_pos = *src.eval_words;
            if (*src.eval_pos) return *src.eval_pos++;
            ++src.eval_words;
            if (*src.eval_words) {
                src.eval_pos = *src.eval_words;
                return ' ';
            }
            src.eval_pos = nullptr;
            return '\n';
        }
        if (src.command_text || src.one_line_mode == 1) {
            if (src.command_text && src.command_text_pos) {
                if (*src.command_text_pos) return *src.command_text_pos++;
                src.command_text_pos = nullptr;  // the end marker: the text is used up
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
                if (src.one_line_mode) --src.one_line_mode;
                return c;
            }
            handle_terminal_eof();
            continue;
        }
        if (c == 0) continue;
        line_unfinished = c != '\n';
        if (c == '\n' && src.one_line_mode) --src.one_line_mode;
        raw_line_add(c);
        eof_count = 0;
        return c;
    }
}

}  // namespace

namespace {

// Whether the next character comes from the window of a plain file, with nothing read back first.
inline bool in_plain_window() {
    const input_source &src = *current_source;
    if (unread_char || !src.seekable || src.alias_words || src.eval_words || src.command_text || src.one_line_mode)
        return false;
    const input_store &s = src.store;
    return s.current >= s.start && s.current < s.end;
}

// The next character of a plain file when it is already in the window (and not a NUL byte), or 0:
// then the other kinds of input, a refill and the NUL bytes are for next_input_char_slow.
inline int peek_window_char() {
    if (!in_plain_window()) return 0;
    const input_store &s = current_source->store;
    return s.blocks[0][s.current - s.start];
}

// Takes the character peek_window_char gave, as reading it always does.
inline void take_window_char(int c) {
    ++current_source->store.current;
    current_source->kind = IN_FILE;
    line_unfinished = c != '\n';
    raw_line_add(c);
    eof_count = 0;
}

}  // namespace

int next_input_char(bool eof_ok) {
    // Every character of a script comes through here: one already in the window of a plain file
    // is taken without the checks for the other kinds of input.
    if (int c = peek_window_char()) {
        take_window_char(c);
        return c;
    }
    return next_input_char_slow(eof_ok);
}

// A -c text is read in place of the shell input: its positions are offsets into the text, the
// used-up text one past its end, so that loops and goto go back in it as in a file.
static long command_text_offset(const input_source &src) {
    if (src.command_text_pos) return src.command_text_pos - src.command_text;
    return static_cast<long>(qstr_len(src.command_text)) + 1;
}

static void command_text_seek(input_source &src, long offset) {
    long length = static_cast<long>(qstr_len(src.command_text));
    src.command_text_pos = offset > length ? nullptr : src.command_text + offset;
}

void input_tell(input_position &position) {
    input_source &src = *current_source;
    position = {src.kind, 0, nullptr, nullptr};
    switch (src.kind) {
    case IN_FILE:
        position.offset = src.command_text ? command_text_offset(src) : src.store.current;
        break;
    case IN_ALIAS:
        position.char_ptr = src.alias_pos;
        position.word_ptr = src.alias_words;
        break;
    case IN_EVAL:
        position.char_ptr = src.eval_pos;
        position.word_ptr = src.eval_words;
        break;
    default:
        print_formatted(catalog_text(16, 7, "Bad seek type %d\n"), src.kind);
        flush_output();
        std::abort();
    }
}

void input_seek(const input_position &position) {
    input_source &src = *current_source;
    switch (position.kind) {
    case IN_FILE:
        if (src.command_text)
            command_text_seek(src, position.offset);
        else
            src.store.current = position.offset;
        break;
    case IN_ALIAS:
        src.alias_pos = position.char_ptr;
        src.alias_words = position.word_ptr;
        break;
    case IN_EVAL:
        src.eval_pos = position.char_ptr;
        src.eval_words = position.word_ptr;
        break;
    default:
        print_formatted(catalog_text(16, 7, "Bad seek type %d\n"), position.kind);
        flush_output();
        std::abort();
    }
    src.kind = position.kind;
}

void skip_rest_of_input() {
    input_source &src = *current_source;
    lseek(shell_input, 0, SEEK_END);
    // A -c text is input too: its remaining lines go like the rest of a script, so that the
    // same commands end at the same error from -c, a file or the standard input.
    if (src.command_text) src.command_text_pos = nullptr;
    src.kind = IN_FILE;
    src.store.current = src.store.end;
    src.alias_words = nullptr;
    src.alias_pos = nullptr;
    if (src.eval_words) {
        src.eval_words = vec_end(src.eval_words);
        src.eval_pos = nullptr;
    }
    if (!src.seekable && src.store.block_count > 0) {
        // Keep the block of the last character read; earlier blocks can never be gone back to.
        long last = src.store.current > 0 ? src.store.current - 1 : 0;
        int keep = static_cast<int>(last / INPUT_BLOCK);
        for (int i = 0; i < keep && i < src.store.block_count; ++i) {
            std::free(src.store.blocks[i]);
            src.store.blocks[i] = nullptr;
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
}

bool reader_at_end_of_buffer() {
    const input_source &src = *current_source;
    if (src.alias_words || src.eval_words || unread_char) return false;
    if (src.command_text) return false;
    return src.store.current >= src.store.end;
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
    if (c == '#' || c == '%' || c == '?') {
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
    if (c == '!' || c == '$' || c == '<') {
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
            if (++len > 69) {
                defer_error(e_selector_overflow);
                unread_input_char(c);
                return finish();
            }
            add(c);
            if (c == ']') break;
        }
        c = next_input_char(false);
    }
    while (c == ':') {
        add(c);
        c = next_input_char(false);
        bool seen_g = false, seen_a = false;
        while ((c == 'g' && !seen_g) || (c == 'a' && !seen_a)) {
            (c == 'g' ? seen_g : seen_a) = true;
            add(c);
            c = next_input_char(false);
            if (c == '\n') raise_error(e_variable_syntax);
        }
        if (c < 0x100 && std::strchr("htrqxesul", c) && c != 0) {
            add(c);
            if (c == 's') {
                int delimiter = next_input_char(false);
                if ((delimiter < 0x100 && char_is(delimiter, CC_LETTER | CC_DIGIT)) || delimiter == '_' ||
                    delimiter == ' ' || delimiter == '\t' || delimiter == '\n') {
                    defer_error(e_bad_substitute);
                    unread_input_char(delimiter);
                    return finish();
                }
                add(delimiter);
                for (int part = 0; part < 2; ++part) {
                    for (;;) {
                        c = next_input_char(false);
                        if (c == '\n') {
                            unread_input_char(c);
                            return finish();
                        }
                        add(c);
                        if (c == delimiter) break;
                    }
                }
            }
        } else {
            defer_error(e_bad_colon_modifier, c & 0xff);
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
        if (hist_feeding)
            if (int fed = hist_feed_char())
                return fed;
        int c = peek_window_char();
        if (c)
            take_window_char(c);  // next_input_char's common case, without the call
        else
            c = next_input_char_slow(false);
        if (c == '$' && (flags & 1)) {
            scan_dollar_ref();
            continue;
        }
        if (c == history_char && history_char && (flags & 2) && hist_substitute(0))
            continue;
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
    return lex_getc(flags);
}

qchar *one_char_word(int a, int b = 0) {
    qchar *w = static_cast<qchar *>(xmalloc(3 * sizeof(qchar)));
    w[0] = static_cast<qchar>(a);
    w[1] = static_cast<qchar>(b);
    w[2] = 0;
    return w;
}

}  // namespace

long parse_history_stamp(const char *text) {
    if (!text || text[0] != '+' || std::strlen(text) != 11) return 0;
    long value = 0;
    for (int i = 1; i <= 10; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

namespace {

// Copies the ordinary characters that follow in the window of a plain file straight into an
// unquoted word (at most room of them): those lex_getc would hand over unchanged and the word
// would keep, with no character pushed back or fed from history before them.
int take_plain_chars(qchar *out, int room) {
    if (pushback_char || pushback_char2 || lookahead_pos < lookahead_end || hist_feeding || !in_plain_window())
        return 0;
    input_store &s = current_source->store;
    const qchar *window = s.blocks[0];
    long at = s.current;
    long stop = std::min(s.end, at + room);
    int taken = 0;
    for (; at < stop; ++at) {
        int c = window[at - s.start];
        if (!c || c == '\n' || c == '$' || (c == history_char && history_char) ||
            unquoted_is(c, CC_QUOTE | CC_BACKQUOTE | CC_WORDBREAK | CC_ESCAPE))
            break;
        out[taken++] = static_cast<qchar>(c);
        raw_line_add(c);
    }
    if (taken) {
        // As reading them one by one leaves it: none of them was a newline.
        s.current = at;
        current_source->kind = IN_FILE;
        line_unfinished = true;
        eof_count = 0;
    }
    return taken;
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
                char stamp[12];
                int stamp_fill = 0;
                int previous = 0;
                for (;;) {
                    c = word_getc(0);
                    if (c == '\n') break;
                    if (stamp_fill < 11) stamp[stamp_fill++] = static_cast<char>(c & 0xff);
                    previous = c;
                }
                stamp[stamp_fill] = 0;
                history_stamp = parse_history_stamp(stamp);
                if (previous == '\\') goto restart;
                return one_char_word('\n');
            }
        case '\\':
            c = word_getc(0);
            if (c == '\n') {
                if (current_source->one_line_mode == 1) current_source->one_line_mode = 2;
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
                if (next == history_char ||
                    (backslash_quote && (next == '\\' || next == '"' || next == '\''))) {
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
                    if (current_source->one_line_mode == 1) current_source->one_line_mode = 2;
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
        }
        if (!quote) {
            int taken = take_plain_chars(buffer + fill, room);
            fill += taken;
            room -= taken;
        }
        c = word_getc((quote == '\'' || quote == '`') ? 2 : 3);
    }
    buffer[fill] = 0;
    return qstr_dup(buffer);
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
        std::free(p->word);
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

int lex_line(word_node *head) {
    raw_line_fill = 0;
    raw_line_overflow = false;
    raw_line_ok = 0;
    input_tell(line_start);
    free_words(head);
    hist_substituted = 0;
    hist_line_start();
    struct lexing_guard {
        explicit lexing_guard(word_node *line) { lexing_line = line; }
        ~lexing_guard() { lexing_line = nullptr; }
    } lexing(head);
    int c;
    do c = next_input_char(false);
    while (c == ' ' || c == '\t');
    if (!(c == quick_subst_char && quick_subst_char && interactive && hist_substitute(c)))
        unread_input_char(c);
    for (;;) {
        qchar *w = lex_word();
        append_word(head, w);
        if (w[0] == '\n' && w[1] == 0) break;
    }
    if (!raw_line_overflow) {
        if (raw_line_fill > 0 && raw_line[raw_line_fill - 1] == '\n') --raw_line_fill;
        raw_line[raw_line_fill] = 0;
        raw_line_ok = 1;
    } else {
        raw_line[RAW_LINE_MAX] = 0;
    }
    return hist_substituted;
}

}  // namespace vorn
