// The editor commands: every handler that changes the edit line or moves in it (motion,
// insertion, deletion, the cut buffer, word case, transposition, the mark and region, numeric
// arguments, dynamic abbreviation, history references inside the line), the history browsing
// and searches, and vi mode with its change and delete prefixes and its single-level undo.
// Each handler takes the typed key and returns a result code for the input loop; none raises
// a shell error: a refusal is EDR_ERROR, which rings the bell.
#include <algorithm>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ed.h"
#include "ed.refresh.h"
#include "ed.screen.h"
#include "ed.term.h"
#include "sh.char.h"
#include "sh.dol.h"
#include "sh.glob.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.func.h"

namespace vorn {

// Text taken by the last cut or copy, which e_yank puts back. It has no terminator: its length is
// cut_buffer_end - cut_buffer, and equal pointers mean there is nothing to yank. Each cut or copy
// replaces the whole contents; nothing is appended.
qchar cut_buffer[INPUT_BUFFER_SIZE];
qchar *cut_buffer_end = cut_buffer;

// The one change that e_v_undo can reverse. The position points into the edit line. For a deletion
// the buffer holds count characters to put back; for an insertion count characters stand in the
// line; for a replacement count characters stand in the line and the buffer holds the replaced
// ones.
vi_undo_record_t vi_undo_record{};

// Prefix waiting for a motion, as bits: 0 is none, 1 is a delete, 3 is a change. Bit 1 makes the
// next motion cut text; bit 2 makes finish_vi_delete switch to the insertion key map as well.
int vi_pending = 0;
// Cursor position when the prefix was typed. The motion that follows moves the cursor, and
// finish_vi_delete cuts what lies between the two places. Null when no prefix waits.
qchar *vi_pending_start = nullptr;
// Place where the current vi insertion began, the limit behind which e_v_delprev does not erase.
// Command mode sets it to null, which makes e_v_delprev refuse.
qchar *vi_insert_start = nullptr;

// The line as it was typed before history browsing began. It counts as history position 0, so
// moving down past the newest event brings it back.
qchar saved_typed_line[INPUT_BUFFER_SIZE];
qchar *saved_typed_end = saved_typed_line;
// Pattern shared by the prefix, incremental and vi searches, terminated by 0 and with its length
// kept beside it. A search that brings its own pattern must also set edline.last_command to a
// search command, or setup_history_prefix replaces the pattern with the text before the cursor.
qchar search_pattern[INPUT_BUFFER_SIZE];
int search_pattern_length = 0;
int vi_search_direction = F_UP_SEARCH_HIST;

namespace {

// Largest argument that may still grow. The test comes before the multiplication, so 1000000 can
// become at most 10000009 through a digit, which still fits in 32 bits, and the next digit is
// refused.
constexpr std::int32_t ARGUMENT_MAX = 1000000;
constexpr int UNIVERSAL_FACTOR = 4;
constexpr int KEY_BS = 8;
constexpr int KEY_CTRL_G = 7;
constexpr int KEY_CTRL_W = 23;
constexpr int CATALOG_LOAD_SET = 5;
// Longest text an incremental search collects. isearch_search puts a star on each side of it,
// which gives 2047 characters at most.
constexpr int PATTERN_MAX = 2045;
constexpr int VI_PATTERN_MAX = 2047;
// Room the search prompt needs besides the pattern: a newline, three letters for the direction,
// the status character and the terminator, 6 in all.
constexpr int ISEARCH_PROMPT_ROOM = 6;
const char DEFAULT_WORD_CHARS[] = "*?_-.[]~=";

// ---- character classes ----

bool is_blank(qchar c) { return c < 256 && char_is(c, CC_SPACE | CC_NEWLINE); }

// A quoted character is not a letter, whatever its code. When the display takes ASCII only, codes
// from 0x80 up do not count either. The bound of 256 must stay ahead of the class lookup.
bool is_letter(qchar c) {
    if (c & CHAR_QUOTED) return false;
    if (c >= 0x80 && ascii_only_display) return false;
    return c < 256 && char_is(c, CC_LETTER);
}

bool is_digit(qchar c) { return !(c & CHAR_QUOTED) && c >= '0' && c <= '9'; }

// Decides what a word is for the bindings other than vi. The variable is looked up on every call,
// so a change to it takes effect at once. When it is set, it replaces the default punctuation
// completely: set to an empty value, only letters and digits are left.
bool is_word_char(qchar c) {
    if (is_letter(c) || is_digit(c)) return true;
    var_node *v = var_lookup(STR_wordchars, var_tree);
    if (v) {
        for (const qchar *p = var_value(STR_wordchars, var_tree); *p; ++p)
            if ((*p & CHAR_MASK) == c) return true;
        return false;
    }
    // The test for a nonzero c is needed because strchr also finds the terminator of its string,
    // so a 0 would pass as a word character.
    return c < 128 && c && std::strchr(DEFAULT_WORD_CHARS, c) != nullptr;
}

// Sorts characters for the vi word motions: 1 for blanks, 2 for letters, digits and underscore, 3
// for everything else, quoted characters included. Callers compare classes for equality, and
// word_start_back and word_end_forward test for 1 to treat blanks apart.
int vi_char_class(qchar c) {
    if (c & CHAR_QUOTED) return 3;
    if (is_blank(c)) return 1;
    if (is_letter(c) || is_digit(c) || c == '_') return 2;
    return 3;
}

bool is_upper(qchar c) { return c < 256 && !(c & CHAR_QUOTED) && char_is(c, CC_UPPER); }
bool is_lower(qchar c) { return c < 256 && !(c & CHAR_QUOTED) && char_is(c, CC_LOWER); }
// The two cases lie 0x20 apart, as in 'a' 0x61 and 'A' 0x41. Characters that are not lower case
// come back unchanged, so callers need not test first.
qchar to_upper(qchar c) { return is_lower(c) ? static_cast<qchar>(c - 0x20) : c; }
qchar to_lower(qchar c) { return is_upper(c) ? static_cast<qchar>(c + 0x20) : c; }

// An insertion of n characters must be refused when n >= room_left(). That is the same bound
// open_space_at_cursor applies, so a caller that has tested it knows the gap will really be
// opened.
int room_left() { return static_cast<int>(edline.limit - edline.end); }

// ---- shared endings ----

// After a motion: finish a pending vi change, else just move the terminal cursor.
int motion_end() {
    // With a prefix waiting, the motion was the second half of a delete or change, so the text
    // between the old and the new cursor is cut and the line needs a redraw.
    if (vi_bindings && (vi_pending & 1)) {
        finish_vi_delete();
        return EDR_REFRESH;
    }
    place_cursor();
    return EDR_NORMAL;
}

// Ends the text with 0 before the input loop acts on the result code. The end pointer stays on
// that 0, which is not part of the text.
int terminate_text(int result) {
    *edline.end = 0;
    return result;
}

// For commands that print something: the terminal cursor leaves the rows of the edit line first,
// so the output does not overwrite them.
int below_and_terminate(int result) {
    move_below_line();
    return terminate_text(result);
}

// Cuts [from, to) into the cut buffer (replacing it) and out of the line; the cursor goes to from.
void cut_to_buffer(qchar *from, qchar *to) {
    // The region commands pass the mark and the cursor in either order, so the ends are put in
    // order first.
    if (to < from) std::swap(from, to);
    std::size_t n = static_cast<std::size_t>(to - from);
    std::memcpy(cut_buffer, from, sizeof(qchar) * n);
    cut_buffer_end = cut_buffer + n;
    // The extra element carries the terminator along. In "abcdef" with from at 1 and to at 3, "bc"
    // goes to the cut buffer, then d, e, f and the terminator, 4 elements, move down to 1 and the
    // end drops by 2. The mark is not adjusted, which is why its users clamp it to the end.
    std::memmove(from, to, sizeof(qchar) * static_cast<std::size_t>(edline.end - to + 1));
    edline.end -= n;
    edline.cursor = from;
}

// Removes n characters at p without touching the undo record.
void remove_chars(qchar *p, int n) {
    // A count reaching past the end is cut to what is there, so a large argument removes the rest
    // of the line.
    n = std::min<int>(n, static_cast<int>(edline.end - p));
    if (n <= 0) return;
    std::memmove(p, p + n, sizeof(qchar) * static_cast<std::size_t>(edline.end - p - n + 1));
    edline.end -= n;
}

// Keeps the characters for e_v_undo, which puts them back at the place given. It has to run before
// the text is moved, since it copies from the line itself. Outside vi bindings no record is kept.
void record_deletion(qchar *at, const qchar *from, int n) {
    if (!vi_bindings) return;
    vi_undo_record.action = UNDO_DELETED;
    vi_undo_record.count = n;
    vi_undo_record.position = at;
    std::memcpy(vi_undo_record.buffer, from, sizeof(qchar) * static_cast<std::size_t>(n));
}

void show_text(const qchar *text, int length) {
    // Text longer than the line may hold is cut here. The cursor is left as it was, possibly past
    // the new end, so each caller sets it afterwards.
    int n = std::min(length, INPUT_LIMIT_OFFSET - 1);
    std::memcpy(edline.buffer, text, sizeof(qchar) * static_cast<std::size_t>(n));
    edline.end = edline.buffer + n;
    *edline.end = 0;
}

}  // namespace

// ---- line primitives ----

void open_space_at_cursor(int n) {
    // Opens a gap of n characters and leaves the cursor at its start. Without room it does nothing
    // and reports nothing, so a caller that then writes n characters must have checked the room
    // itself. The gap keeps its old contents until written: "abcd" opened by 1 at 2 reads "abccd".
    if (n <= 0 || edline.end + n >= edline.limit) return;
    std::memmove(edline.cursor + n, edline.cursor, sizeof(qchar) * static_cast<std::size_t>(edline.end - edline.cursor + 1));
    edline.end += n;
}

void cut_after_cursor(int n) {
    // The count is clamped before it is recorded, so the undo record holds exactly as many
    // characters as are removed.
    n = std::min<int>(n, static_cast<int>(edline.end - edline.cursor));
    if (n <= 0) return;
    record_deletion(edline.cursor, edline.cursor, n);
    remove_chars(edline.cursor, n);
}

// Cuts the n characters before the cursor but does not move the cursor, which afterwards points n
// places too far right. Each caller has to set it back by the number really cut, so it must pass a
// count that fits or clamp it first.
void cut_before_cursor(int n) {
    n = std::min<int>(n, static_cast<int>(edline.cursor - edline.buffer));
    if (n <= 0) return;
    qchar *from = edline.cursor - n;
    record_deletion(from, from, n);
    std::memmove(from, edline.cursor, sizeof(qchar) * static_cast<std::size_t>(edline.end - edline.cursor + 1));
    edline.end -= n;
}

void delete_before_cursor(int n) {
    // Refuses as a whole when fewer than n characters precede the cursor. A clamped cut would
    // remove fewer, and the step back by n below would then leave the line.
    if (n <= 0 || edline.cursor - edline.buffer < n) return;
    cut_before_cursor(n);
    edline.cursor -= n;
}

// Returns -1 for an empty string as well as for a full line, and in both cases the line is
// unchanged. On success the cursor stands after the inserted text.
int insert_qstr_at_cursor(const qchar *string) {
    int n = static_cast<int>(qstr_len(string));
    if (n == 0 || edline.end + n >= edline.limit) return -1;
    open_space_at_cursor(n);
    std::memcpy(edline.cursor, string, sizeof(qchar) * static_cast<std::size_t>(n));
    edline.cursor += n;
    return 0;
}

// ---- word functions ----

qchar *blank_word_start_back(qchar *p, qchar *bound, int n) {
    // Each round passes the blanks left of p, then the word before them. In "ls -l foo" from the
    // end, 9, one round gives 6 and two give 3. Once p is at the bound, further rounds change
    // nothing, so a large count is harmless.
    while (n-- > 0) {
        while (p > bound && is_blank(p[-1])) --p;
        while (p > bound && !is_blank(p[-1])) --p;
    }
    return p;
}

qchar *blank_word_next(qchar *p, qchar *bound, int n) {
    // Each round leaves the current word and the blanks after it, so p ends on the first character
    // of a word or at the bound. From 0 in "ls -l foo" one round gives 3.
    while (n-- > 0) {
        while (p < bound && !is_blank(*p)) ++p;
        while (p < bound && is_blank(*p)) ++p;
    }
    return p;
}

qchar *blank_word_end(qchar *p, qchar *bound, int n) {
    // Steps off the current character first; otherwise a cursor already on the last character of a
    // word would stay there. In "ls -l" from 1, p goes to 2, past the blank to 3 and past the word
    // to 5, and the result is 4, the last character of the second word.
    if (p < bound) ++p;
    while (n-- > 0) {
        while (p < bound && is_blank(*p)) ++p;
        while (p < bound && !is_blank(*p)) ++p;
    }
    return p > edline.buffer ? p - 1 : p;
}

qchar *vi_word_end(qchar *p, qchar *bound, int n) {
    if (p < bound) ++p;
    while (n-- > 0) {
        while (p < bound && is_blank(*p)) ++p;
        if (p >= bound) break;
        // The first character after the blanks decides whether the run is of letters, digits and
        // underscores or of punctuation. In "foo.bar" from 0, one round ends on 2, the last letter
        // of "foo", and two rounds end on 3, the dot, which is a run of its own.
        bool alnum = vi_char_class(*p) == 2;
        while (p < bound && !is_blank(*p) && (vi_char_class(*p) == 2) == alnum) ++p;
    }
    return p > edline.buffer ? p - 1 : p;
}

qchar *word_start_back(qchar *p, qchar *bound, int n) {
    while (n-- > 0) {
        // Outside vi a word is a stretch of is_word_char characters, and whatever lies between
        // words is skipped first. Under vi a word is a run of one character class.
        if (!vi_bindings) {
            while (p > bound && !is_word_char(p[-1])) --p;
            while (p > bound && is_word_char(p[-1])) --p;
            continue;
        }
        if (p <= bound) break;
        int kind = vi_char_class(p[-1]);
        while (p > bound && vi_char_class(p[-1]) == kind) --p;
        // A run of blanks is not a word, so the run before it is crossed in the same round. In "ab
        // cd" from 4, the blanks take p to 2 and the letters then take it to 0.
        if (kind == 1 && p > bound) {
            kind = vi_char_class(p[-1]);
            while (p > bound && vi_char_class(p[-1]) == kind) --p;
        }
    }
    return p;
}

qchar *word_end_forward(qchar *p, qchar *bound, int n) {
    // The starting place is kept so that the step back at the end happens only after p has moved;
    // otherwise a motion that found nothing would go backward.
    qchar *const from = p;
    while (n-- > 0) {
        if (!vi_bindings) {
            while (p < bound && !is_word_char(*p)) ++p;
            while (p < bound && is_word_char(*p)) ++p;
            continue;
        }
        if (p >= bound) break;
        int kind = vi_char_class(*p);
        while (p < bound && vi_char_class(*p) == kind) ++p;
        // The blanks after a word belong to its round, so p reaches the start of the next word: in
        // "foo bar" from 0 it goes to 3, then 4, and 3 is returned. A round that starts on blanks
        // crosses just those.
        if (kind != 1)
            while (p < bound && is_blank(*p)) ++p;
    }
    // Under vi bindings the result is the place just before the next word.
    return vi_bindings && p > from ? p - 1 : p;
}

// ---- vi undo support used by the insertion commands ----

void record_replaced_chars(const qchar *from, int count) {
    // Appends to what is already kept, because in overwrite mode every typed key replaces its own
    // characters and one undo must bring all of them back. start_replacement resets the count;
    // characters beyond the size of the buffer are dropped.
    int kept = vi_undo_record.replaced;
    int n = std::min(count, INPUT_BUFFER_SIZE - kept);
    if (n <= 0) return;
    std::memcpy(vi_undo_record.buffer + kept, from, sizeof(qchar) * static_cast<std::size_t>(n));
    vi_undo_record.replaced = kept + n;
}

// Used when the whole line is exchanged for a history line: the recorded position would then point
// into different text.
void clear_vi_undo() { vi_undo_record.action = UNDO_NONE; }

namespace {

// Declared ahead because e_insert returns to command mode through it after a one-character
// replacement.
int e_vi_cmd_mode(qchar);

// ---- insertion, arguments, line ends ----

int e_insert(qchar key) {
    int n = edline.argument;
    // A key of 0 would end the line early, so it is refused. The room is tested before anything is
    // cut, so a refusal leaves the line unchanged, even in overwrite mode.
    if (key == 0 || n < 1 || n >= room_left()) return EDR_ERROR;
    if (edline.input_mode != INPUT_INSERT) {
        // Replaced characters go to the undo record; the cut itself must not replace that record.
        int under = std::min<int>(n, static_cast<int>(edline.end - edline.cursor));
        record_replaced_chars(edline.cursor, under);
        remove_chars(edline.cursor, under);
    }
    open_space_at_cursor(n);
    for (int i = 0; i < n; ++i) *edline.cursor++ = key;
    // A single character can be shown by the shorter update; several need the full comparison with
    // the screen.
    if (n == 1)
        refresh_after_insert();
    else
        refresh_display();
    // This must follow the insertion: e_vi_cmd_mode counts the typed characters as the distance
    // from the recorded position to the cursor, and undo needs that number.
    if (edline.input_mode == INPUT_REPLACE_ONE) e_vi_cmd_mode(0);
    return EDR_NORMAL;
}

// Adds a digit to the pending argument; the shared step of digit, digit-argument and vi-zero.
int append_argument_digit(int digit) {
    // The 4 that e_argfour left is a default, not a first digit, so a digit typed right after it
    // takes its place. Typing 1 and then 2 gives 1, then 12, instead of 41 and 412.
    if (edline.last_command == F_ARGFOUR) {
        edline.argument = digit;
        return EDR_ARGUMENT;
    }
    if (edline.argument > ARGUMENT_MAX) return EDR_ERROR;
    edline.argument = edline.argument * 10 + digit;
    return EDR_ARGUMENT;
}

// One key with two uses: it extends an argument already begun, else it is text and is inserted
// like any other character.
int e_digit(qchar key) {
    if (!is_digit(key)) return EDR_ERROR;
    if (edline.argument_pending) return append_argument_digit(key - '0');
    return e_insert(key);
}

int e_argdigit(qchar key) {
    // Drops the high bit, so that a digit typed with meta still counts: 0xb5 becomes 0x35, the
    // digit 5. The first digit replaces the standing argument and later ones are appended to it.
    qchar c = key & 0x7f;
    if (!is_digit(c)) return EDR_ERROR;
    if (edline.argument_pending) return append_argument_digit(c - '0');
    edline.argument = c - '0';
    edline.argument_pending = true;
    return EDR_ARGUMENT;
}

int e_argfour(qchar) {
    if (edline.argument > ARGUMENT_MAX) return EDR_ERROR;
    edline.argument_pending = true;
    // Every further press multiplies again, so from 1 the argument goes to 4, 16 and 64, until the
    // limit above refuses.
    edline.argument *= UNIVERSAL_FACTOR;
    return EDR_ARGUMENT;
}

int e_metanext(qchar) {
    edline.meta_next = true;
    return EDR_ARGUMENT;
}

// Besides its own key, the commands that read a key themselves come here when that read fails, so
// the end of input has one way out of the editor.
int e_send_eof(qchar) {
    move_below_line();
    return terminate_text(EDR_EOF);
}

int e_quote(qchar) {
    qchar key = 0;
    // The next key is read with the terminal in quote mode, so that it arrives as a character. The
    // mode is left before the result is looked at, which restores the terminal after a failed read
    // too.
    enter_quote_mode();
    int got = read_key_char(key);
    leave_quote_mode();
    if (got != 1) return e_send_eof(0);
    return e_insert(key);
}

int e_newline(qchar) {
    *edline.end++ = '\n';
    *edline.end = 0;
    // Makes the start of the buffer the insertion start of the next line, so that e_v_delprev can
    // erase text typed there before any vi insertion command has run.
    if (vi_bindings) vi_insert_start = edline.buffer;
    return EDR_NEWLINE;
}

// ---- motion ----

int e_charback(qchar) {
    if (edline.cursor <= edline.buffer) return EDR_ERROR;
    // An argument larger than the distance stops at the start of the line instead of being
    // refused; an error is returned just when the cursor is there already.
    edline.cursor = edline.cursor - std::min<long>(edline.argument, edline.cursor - edline.buffer);
    return motion_end();
}

int e_charfwd(qchar) {
    if (edline.cursor >= edline.end) return EDR_ERROR;
    edline.cursor = edline.cursor + std::min<long>(edline.argument, edline.end - edline.cursor);
    return motion_end();
}

int e_tobeg(qchar) {
    edline.cursor = edline.buffer;
    // Under vi bindings this stops on the first character that is not blank. The motion to the
    // very first column is e_v_zero.
    if (vi_bindings)
        while (edline.cursor < edline.end && is_blank(*edline.cursor)) ++edline.cursor;
    return motion_end();
}

int e_toend(qchar) {
    edline.cursor = edline.end;
    return motion_end();
}

int e_wordback(qchar) {
    if (edline.cursor <= edline.buffer) return EDR_ERROR;
    edline.cursor = word_start_back(edline.cursor, edline.buffer, edline.argument);
    return motion_end();
}

int e_wordfwd(qchar) {
    if (edline.cursor >= edline.end) return EDR_ERROR;
    edline.cursor = word_end_forward(edline.cursor, edline.end, edline.argument);
    return motion_end();
}

// ---- deletion ----

int e_delprev(qchar) {
    if (edline.cursor <= edline.buffer) return EDR_ERROR;
    // The count is clamped here because cut_before_cursor leaves the cursor alone, and the step
    // back must match what was cut.
    int n = static_cast<int>(std::min<long>(edline.argument, edline.cursor - edline.buffer));
    cut_before_cursor(n);
    edline.cursor -= n;
    return EDR_REFRESH;
}

int e_delnext(qchar) {
    if (edline.cursor >= edline.end) {
        // Under vi bindings a cursor at the end of a line with text deletes the last character
        // instead of failing.
        if (!vi_bindings || edline.end == edline.buffer) return EDR_ERROR;
        --edline.cursor;
    }
    cut_after_cursor(edline.argument);
    if (edline.cursor > edline.end) edline.cursor = edline.end;
    return EDR_REFRESH;
}

// Prints ^D and moves back over both characters, so the terminal cursor is where it was and later
// output covers them.
int show_eof() {
    emit_raw('^');
    emit_raw('D');
    emit_raw('\b');
    emit_raw('\b');
    flush_output();
    return EDR_EOF;
}

int e_delnext_eof(qchar key) {
    if (edline.cursor == edline.end && edline.end == edline.buffer && !vi_bindings) return show_eof();
    return e_delnext(key);
}

// One key, two actions: at the end of the line, an empty line included, it asks for the list of
// choices; elsewhere it deletes. e_delnext_list_eof differs in treating an empty line as end of
// input.
int e_delnext_list(qchar key) {
    if (edline.cursor == edline.end) {
        move_below_line();
        return EDR_LIST_CHOICES;
    }
    return e_delnext(key);
}

int e_delnext_list_eof(qchar key) {
    if (edline.cursor == edline.end) {
        if (edline.end == edline.buffer) return show_eof();
        move_below_line();
        return EDR_LIST_CHOICES;
    }
    return e_delnext(key);
}

int e_list_eof(qchar) {
    if (edline.end == edline.buffer) return show_eof();
    move_below_line();
    return EDR_LIST_CHOICES;
}

int e_delwordprev(qchar) {
    if (edline.cursor <= edline.buffer) return EDR_ERROR;
    cut_to_buffer(word_start_back(edline.cursor, edline.buffer, edline.argument), edline.cursor);
    return EDR_REFRESH;
}

int e_delwordnext(qchar) {
    if (edline.cursor >= edline.end) return EDR_ERROR;
    cut_to_buffer(edline.cursor, word_end_forward(edline.cursor, edline.end, edline.argument));
    return EDR_REFRESH;
}

int e_killend(qchar) {
    cut_to_buffer(edline.cursor, edline.end);
    return EDR_REFRESH;
}

int e_killbeg(qchar) {
    cut_to_buffer(edline.buffer, edline.cursor);
    return EDR_REFRESH;
}

int e_killall(qchar) {
    cut_to_buffer(edline.buffer, edline.end);
    // With the text gone, the start is the one place the mark can still mean.
    edline.mark = edline.buffer;
    return EDR_REFRESH;
}

int e_killregion(qchar) {
    // Deletions elsewhere do not move the mark, so it can lie past the present end; without the
    // clamp the cut would take characters that are no longer part of the line.
    if (edline.mark > edline.end) edline.mark = edline.end;
    cut_to_buffer(edline.mark, edline.cursor);
    return EDR_REFRESH;
}

int e_copyregion(qchar) {
    qchar *from = std::min(edline.mark, edline.cursor);
    qchar *to = std::min(std::max(edline.mark, edline.cursor), edline.end);
    // Gives 0 when the mark and the cursor coincide, and the cut buffer is then left empty rather
    // than keeping its old text.
    std::size_t n = to > from ? static_cast<std::size_t>(to - from) : 0;
    std::memcpy(cut_buffer, from, sizeof(qchar) * n);
    cut_buffer_end = cut_buffer + n;
    return EDR_NORMAL;
}

int e_yank(qchar) {
    int n = static_cast<int>(cut_buffer_end - cut_buffer);
    if (n == 0 || n >= room_left()) return EDR_ERROR;
    // The mark goes to the start of the yanked text and, with an argument of 1, the cursor to its
    // end, so the region is exactly what was yanked. Any other argument leaves the cursor before
    // the text; the text is inserted once whatever the argument.
    edline.mark = edline.cursor;
    open_space_at_cursor(n);
    std::memcpy(edline.cursor, cut_buffer, sizeof(qchar) * static_cast<std::size_t>(n));
    if (edline.argument == 1) edline.cursor += n;
    return EDR_REFRESH;
}

int e_set_mark(qchar) {
    edline.mark = edline.cursor;
    return EDR_NORMAL;
}

int e_exchange_mark(qchar) {
    qchar *old = edline.cursor;
    edline.cursor = std::min(edline.mark, edline.end);
    edline.mark = old;
    place_cursor();
    return EDR_NORMAL;
}

// ---- transposition and case ----

int e_charswitch(qchar) {
    // Inside the line the cursor steps right first, so the character under it changes places with
    // the one before. In "abcd" at 2, the cursor goes to 3 and the line becomes "acbd". At the end
    // there is no step, and the last two characters are exchanged.
    if (edline.cursor < edline.end) {
        if (line_length() < 2) return EDR_ERROR;
        ++edline.cursor;
    }
    if (edline.cursor - edline.buffer >= 2) {
        std::swap(edline.cursor[-2], edline.cursor[-1]);
        return EDR_REFRESH;
    }
    // At the start of "ab" the step to 1 still leaves fewer than two characters before the cursor,
    // so it is taken back and the line stays unchanged.
    if (edline.cursor > edline.buffer) --edline.cursor;
    return EDR_ERROR;
}

// Exchanges the two characters before the cursor wherever it stands, and does not move it, unlike
// e_charswitch.
int e_gcharswitch(qchar) {
    if (edline.cursor - edline.buffer < 2) return EDR_ERROR;
    std::swap(edline.cursor[-2], edline.cursor[-1]);
    return EDR_REFRESH;
}

enum case_change { CASE_UPPER, CASE_LOWER, CASE_CAPITAL };

int change_word_case(case_change how) {
    qchar *to = word_end_forward(edline.cursor, edline.end, edline.argument);
    // Set once for the whole range, not for each word: outside vi bindings, capitalizing "foo BAR"
    // with an argument of 2 gives "Foo bar". Characters that are not letters are passed over, so
    // "-foo" becomes "-Foo".
    bool first_letter = true;
    for (qchar *p = edline.cursor; p < to; ++p) {
        if (how == CASE_UPPER) *p = to_upper(*p);
        else if (how == CASE_LOWER) *p = to_lower(*p);
        else if (is_letter(*p)) {
            *p = first_letter ? to_upper(*p) : to_lower(*p);
            first_letter = false;
        }
    }
    edline.cursor = std::min(to, edline.end);
    return EDR_REFRESH;
}

int e_caseupper(qchar) { return change_word_case(CASE_UPPER); }
int e_caselower(qchar) { return change_word_case(CASE_LOWER); }
int e_casecapital(qchar) { return change_word_case(CASE_CAPITAL); }

// Switches the case of one character and moves on; the argument is not used. A character without
// case is written back unchanged, so the command then acts as a step to the right.
int e_chgcase(qchar) {
    if (edline.cursor >= edline.end) return EDR_ERROR;
    qchar c = *edline.cursor;
    *edline.cursor++ = is_upper(c) ? to_lower(c) : to_upper(c);
    refresh_display();
    return EDR_NORMAL;
}

// A full buffer refuses the copy instead of letting it overwrite the text after the cursor.
int e_copyprev(qchar) {
    if (edline.cursor <= edline.buffer) return EDR_ERROR;
    qchar *from = word_start_back(edline.cursor, edline.buffer, edline.argument);
    int n = static_cast<int>(edline.cursor - from);
    if (n == 0 || n >= room_left()) return EDR_ERROR;
    // The gap opens at the cursor, and the word to copy lies before it, so from still points at
    // unmoved text.
    open_space_at_cursor(n);
    std::memcpy(edline.cursor, from, sizeof(qchar) * static_cast<std::size_t>(n));
    edline.cursor += n;
    return EDR_REFRESH;
}

// ---- the history list as the editor sees it ----

int history_word_count(const hist_event *event) {
    int n = 0;
    // The list is circular with event->words as its head, so the walk ends on returning there. The
    // newline that ends a command is a word of its own and is not counted.
    for (const word_node *w = event->words.next; w != &event->words; w = w->next)
        if (!qstr_equal_text(w->word, "\n")) ++n;
    return n;
}

// The words of event as text, without its newline word.
std::vector<qchar> event_words_text(const hist_event *event) {
    static qchar buffer[WORDS_TEXT_SIZE];
    int words = history_word_count(event);
    // An event without words gives an empty text rather than a range ending at -1. The static
    // buffer is overwritten by the next call, which is why a copy is returned.
    qchar *end = words ? render_word_range(buffer, WORDS_TEXT_SIZE - 1, &event->words, 0, words - 1) : buffer;
    return std::vector<qchar>(buffer, end);
}

// The words first..last of event as text; empty when the range is empty.
std::vector<qchar> event_range_text(const hist_event *event, int first, int last) {
    static qchar buffer[WORDS_TEXT_SIZE];
    if (first > last) return {};
    qchar *end = render_word_range(buffer, WORDS_TEXT_SIZE - 1, &event->words, first, last);
    return std::vector<qchar>(buffer, end);
}

bool literal_history() { return histlit_flag != 0; }

// The text a search looks at: the raw line under literal history, else the words.
std::vector<qchar> event_search_text(hist_event *event) {
    // The first search of an event without a raw line builds one from its words and stores it in
    // the event, so the event is changed here. The 0 is added for the duplication and taken off
    // again, as the texts returned carry no terminator.
    if (!event->raw) {
        std::vector<qchar> text = event_words_text(event);
        text.push_back(0);
        event->raw = qstr_dup(text.data());
        text.pop_back();
        if (!literal_history()) return text;
    }
    if (literal_history()) {
        std::vector<qchar> text(event->raw, event->raw + qstr_len(event->raw));
        // The final newline is dropped so that the text can equal the line shown, which
        // event_matches compares it with.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    return event_words_text(event);
}

// The event at position (1 = newest); reached receives the last position that exists.
hist_event *event_at(int position, int &reached) {
    hist_event *e = history_list;
    // An empty list leaves reached at 0. Otherwise it is the position of the oldest event passed,
    // which fetch_history_line uses to come back into range and isearch_search to find the oldest
    // event. Position 0, the typed line, must be handled by the caller before coming here.
    reached = 0;
    if (!e) return nullptr;
    reached = 1;
    for (int i = 1; i < position; ++i) {
        if (!e->older) return nullptr;
        e = e->older;
        reached = i + 1;
    }
    return e;
}

void save_typed_line() {
    // The terminator is copied along with the text, because e_down_search_hist matches the saved
    // line as a terminated string.
    std::memcpy(saved_typed_line, edline.buffer, sizeof(qchar) * static_cast<std::size_t>(line_length() + 1));
    saved_typed_end = saved_typed_line + line_length();
}

// ---- insert-last-word and dabbrev-expand ----

int e_last_item(qchar) {
    if (edline.argument < 1 || !history_list) return EDR_ERROR;
    int words = history_word_count(history_list);
    if (words == 0) return EDR_ERROR;
    // The argument is the number of words taken from the end of the newest event: with 5 words and
    // an argument of 2 the range is 3 to 4. An argument larger than the count takes the whole
    // event.
    int first = std::max(0, words - edline.argument);
    std::vector<qchar> text = event_range_text(history_list, first, words - 1);
    text.push_back(0);
    if (insert_qstr_at_cursor(text.data()) < 0) return EDR_ERROR;
    return EDR_REFRESH;
}

// What repeated presses of the expansion key need to go on where the last one stopped: the event
// number, the place of the word and the end of its expansion to recognize the repeat, the prefix
// first typed, and how many texts and words have been looked at.
struct dabbrev_record {
    int event_counter = -1;
    long word_start = -1;
    long expansion_end = -1;
    std::vector<qchar> prefix;
    int events_searched = 0;
    int words_searched = 0;
};
dabbrev_record dabbrev_state;

// Text number index of the dabbrev search: 0 is the line before the word, then the events.
bool dabbrev_text(int index, const qchar *word_start, std::vector<qchar> &text) {
    if (index == 0) {
        text.assign(edline.buffer, const_cast<qchar *>(word_start));
        return true;
    }
    // From index 1 on, the index is also the history position, so 1 is the newest event. Running
    // out of events ends the whole search.
    int reached;
    hist_event *e = event_at(index, reached);
    if (!e) return false;
    text = event_words_text(e);
    return true;
}

// The next candidate of the walk, or false when every text is used up.
bool dabbrev_next_candidate(const qchar *word_start, const std::vector<qchar> &current,
                            std::vector<qchar> &candidate, int wanted) {
    dabbrev_record &st = dabbrev_state;
    std::vector<qchar> text;
    while (dabbrev_text(st.events_searched, word_start, text)) {
        // Walk the text backward one blank-delimited word at a time, skipping those already seen.
        long end = static_cast<long>(text.size());
        // Counts words from the end of this text again on every call, while st.words_searched
        // tells how many earlier presses used up. With "foobar foo1 " before the prefix "fo", the
        // first press finds foo1; the second passes it and finds foobar.
        int seen = 0;
        while (end > 0) {
            while (end > 0 && is_blank(text[static_cast<std::size_t>(end - 1)])) --end;
            long start = end;
            while (start > 0 && !is_blank(text[static_cast<std::size_t>(start - 1)])) --start;
            if (start == end) break;
            if (seen++ >= st.words_searched) {
                ++st.words_searched;
                std::vector<qchar> word(text.begin() + start, text.begin() + end);
                bool matches = word.size() > st.prefix.size() &&
                               std::equal(st.prefix.begin(), st.prefix.end(), word.begin());
                // A match must be longer than the prefix. One equal to the word now shown is not
                // accepted as the result, because the press would then change nothing; the order
                // of the tests keeps such a word from using up the count.
                if (matches && !(wanted == 1 && word == current) && --wanted == 0) {
                    candidate = std::move(word);
                    return true;
                }
            }
            end = start;
        }
        ++st.events_searched;
        st.words_searched = 0;
    }
    return false;
}

int e_dabbrev_expand(qchar) {
    if (edline.argument < 1) return EDR_ERROR;
    qchar *start = blank_word_start_back(edline.cursor, edline.buffer, 1);
    if (start == edline.cursor || is_blank(*start)) return EDR_ERROR;
    dabbrev_record &st = dabbrev_state;
    long start_offset = start - edline.buffer;
    // A repeat is recognized when the argument is 1, the event number is the same, the word starts
    // at the same place, the cursor stands where the last expansion ended and the prefix is still
    // there. Otherwise the word before the cursor becomes the new prefix and the search starts
    // over.
    bool continues = edline.argument == 1 && st.event_counter == current_event && st.word_start == start_offset &&
                     st.expansion_end == cursor_offset() &&
                     static_cast<long>(st.prefix.size()) <= edline.end - start &&
                     std::equal(st.prefix.begin(), st.prefix.end(), start);
    if (!continues) {
        st.prefix.assign(start, edline.cursor);
        st.events_searched = 0;
        st.words_searched = 0;
    }
    std::vector<qchar> current(start, edline.cursor);
    std::vector<qchar> candidate;
    if (!dabbrev_next_candidate(start, current, candidate, edline.argument)) return EDR_ERROR;
    // Negative when the new candidate is shorter than the one it replaces. With "fo" replaced by
    // "foobar" it is 4, and the text after the cursor moves right by 4 before the candidate is
    // written over the word.
    int growth = static_cast<int>(candidate.size()) - static_cast<int>(current.size());
    if (growth >= room_left()) return EDR_ERROR;
    std::memmove(start + candidate.size(), edline.cursor, sizeof(qchar) * static_cast<std::size_t>(edline.end - edline.cursor + 1));
    std::copy(candidate.begin(), candidate.end(), start);
    edline.end += growth;
    edline.cursor = start + candidate.size();
    // Stored after the line has changed and not on the error returns, since these values describe
    // the expansion now in the line.
    st.word_start = start_offset;
    st.expansion_end = cursor_offset();
    st.event_counter = current_event;
    return EDR_REFRESH;
}

// ---- history references inside the line ----

qchar history_character() {
    // The first character of the variable; an unset or empty variable gives the exclamation mark.
    const qchar *chars = var_value(STR_histchars, var_tree);
    return chars && *chars ? (*chars & CHAR_MASK) : qchar('!');
}

// Reads a number at p (advancing it); -1 when there is none.
int read_number(const qchar *&p, const qchar *stop) {
    // Reading stops once the number has reached ARGUMENT_MAX, so a long row of digits cannot
    // overflow; the digits left over stay unread at p.
    if (p >= stop || !is_digit(*p)) return -1;
    int n = 0;
    while (p < stop && is_digit(*p) && n < ARGUMENT_MAX) n = n * 10 + (*p++ - '0');
    return n;
}

// The event a reference names, with p past the event part; null when there is none.
hist_event *reference_event(const qchar *&p, const qchar *stop, qchar hc) {
    hist_event *e = history_list;
    // The history character doubled names the newest event. So does one followed directly by $, *
    // or ^, but there p stays on that character, because reference_words has to read it as the
    // word designator.
    if (p < stop && *p == hc) {
        ++p;
        return e;
    }
    if (p < stop && (*p == '$' || *p == '*' || *p == '^')) return e;
    if (p < stop && *p == '-' && p + 1 < stop && is_digit(p[1])) {
        ++p;
        int n = read_number(p, stop);
        // Counts back from the event being typed: with current_event at 10, -1 names event 10 and
        // -3 names event 8. The list is then searched by number, so an event no longer in it is
        // simply not found.
        int number = current_event + 1 - n;
        for (; e; e = e->older)
            if (e->number == number) return e;
        return nullptr;
    }
    if (p < stop && is_digit(*p)) {
        int number = read_number(p, stop);
        for (; e; e = e->older)
            if (e->number == number) return e;
        return nullptr;
    }
    const qchar *text = p;
    while (p < stop && *p != ' ' && *p != '\t' && *p != ':') ++p;
    // The text runs up to a blank or a colon, so that designators and modifiers are left for
    // later. The newest event whose first word begins with it wins. An empty text names nothing
    // and fails.
    std::size_t n = static_cast<std::size_t>(p - text);
    if (n == 0) return nullptr;
    for (; e; e = e->older) {
        const word_node *first = e->words.next;
        if (first != &e->words && qstr_len(first->word) >= n &&
            std::equal(text, text + n, first->word, [](qchar a, qchar b) { return a == (b & CHAR_MASK); }))
            return e;
    }
    return nullptr;
}

// Parses a word designator at p; false for a bad range.
bool reference_words(const qchar *&p, const qchar *stop, int words, int &first, int &last) {
    first = 0;
    last = words - 1;
    // The colon is taken just when a designator follows it. In ":h" it belongs to a modifier, so p
    // stays put and the whole event is selected.
    bool colon = p < stop && *p == ':' && p + 1 < stop && (is_digit(p[1]) || p[1] == '-' || p[1] == '^' || p[1] == '$' || p[1] == '*');
    if (colon) ++p;
    if (p >= stop) return true;
    qchar c = *p;
    if (c == '$') {
        ++p;
        first = last = words - 1;
    } else if (c == '^') {
        ++p;
        first = 1;
        if (p < stop && *p == '-') {
            ++p;
            int m = read_number(p, stop);
            last = m >= 0 ? m : words - 2;
        } else {
            last = 1;
        }
    } else if (c == '*') {
        ++p;
        first = 1;
    } else if (c == '-' || is_digit(c)) {
        // For a leading '-' the first word is 0 and p is not advanced, so the test below finds the
        // same '-' and reads the end of the range: "-2" selects 0 to 2.
        first = c == '-' ? 0 : read_number(p, stop);
        last = first;
        if (p < stop && *p == '*') {
            ++p;
            last = words - 1;
        } else if (p < stop && *p == '-') {
            ++p;
            int m = read_number(p, stop);
            if (p < stop && *p == '$') {
                ++p;
                m = words - 1;
            }
            // An open range leaves out the last word. For the 4 words of "cp a b c", "1-" selects
            // 1 to 2, while "1*" and "1-$" select 1 to 3.
            last = m >= 0 ? m : words - 2;
        }
    } else {
        return true;
    }
    // Refuses words the event does not have. A '*' on an event of one word asks for 1 to 0 and
    // fails here as well.
    return first >= 0 && last >= first && last < words;
}

// The rendered replacement of the reference at [p, cursor), or false (bell).
bool expand_history_reference(qchar *at, qchar *&p_end, std::vector<qchar> &result) {
    qchar hc = history_character();
    const qchar *p = at + 1;
    const qchar *stop = edline.cursor;
    if (!history_list) return false;
    hist_event *e = reference_event(p, stop, hc);
    if (!e) return false;
    int words = history_word_count(e);
    int first, last;
    if (!reference_words(p, stop, words, first, last)) return false;
    // Holds copies, since the modifiers replace words and the event itself must not change.
    std::vector<qchar *> selected;
    int index = 0;
    for (word_node *w = e->words.next; w != &e->words && index <= last; w = w->next, ++index)
        if (index >= first && !qstr_equal_text(w->word, "\n")) selected.push_back(qstr_dup(w->word));
    // Modifiers may follow one another and are applied from left to right, each to every selected
    // word. When a changed word is returned, it takes the place of the copy, which is freed; a
    // null result keeps the word as it is.
    while (p + 1 < stop && *p == ':' && std::strchr("htreulqx", p[1] & 0x7f)) {
        for (qchar *&word : selected) {
            if (qchar *changed = apply_modifier(word, p[1])) {
                std::free(word);
                word = changed;
            }
        }
        p += 2;
    }
    // Render the selected words as a temporary word list.
    word_node head;
    // The changed words go through the same renderer as a whole event, so both are written out the
    // same way.
    init_word_list(&head);
    for (qchar *word : selected) append_word(&head, word);
    static qchar buffer[WORDS_TEXT_SIZE];
    qchar *end = render_word_range(buffer, WORDS_TEXT_SIZE - 1, &head, 0, static_cast<int>(selected.size()) - 1);
    free_words(&head);
    result.assign(buffer, end);
    // Tells the caller where the reference ended, modifiers included, so that it replaces just
    // that part of the line.
    p_end = const_cast<qchar *>(p);
    return true;
}

// Expands every reference in the word before the cursor; false when one failed.
bool expand_history_in_word() {
    qchar hc = history_character();
    if (edline.cursor <= edline.buffer || is_blank(edline.cursor[-1])) return true;
    qchar *word = blank_word_start_back(edline.cursor, edline.buffer, 1);
    qchar *found = nullptr;
    for (qchar *p = word; p < edline.cursor; ++p)
        if (*p == hc) {
            found = p;
            break;
        }
    // Most words hold no reference, and leaving here spares them the walk below.
    if (!found) return true;
    for (qchar *p = found; p < edline.cursor; ++p) {
        if (*p != hc) continue;
        int backslashes = 0;
        for (qchar *q = p; q > edline.buffer && q[-1] == '\\'; --q) ++backslashes;
        // An odd number of backslashes quotes the history character; an even number quotes only
        // backslashes. So "\!" is left alone and "\\!" starts a reference.
        if (backslashes % 2) continue;
        qchar *ref_end = nullptr;
        std::vector<qchar> text;
        if (!expand_history_reference(p, ref_end, text)) return false;
        int old_length = static_cast<int>(ref_end - p);
        int growth = static_cast<int>(text.size()) - old_length;
        if (growth >= room_left()) return false;
        // The text behind the reference moves first, because a longer replacement would otherwise
        // overwrite it. A reference of 2 characters replaced by 7 moves that text, the end and the
        // cursor by 5.
        std::memmove(p + text.size(), ref_end, sizeof(qchar) * static_cast<std::size_t>(edline.end - ref_end + 1));
        std::copy(text.begin(), text.end(), p);
        edline.end += growth;
        edline.cursor += growth;
        // Passes over the text just inserted, so that history characters brought in from an event
        // are not expanded again.
        p += text.size() - 1;
    }
    return true;
}

}  // namespace

// The result is dropped on purpose: a reference that fails stays in the line as typed, without a
// bell from here.
void autoexpand_history() { expand_history_in_word(); }

namespace {

int e_expand_history(qchar) {
    if (!expand_history_in_word()) return EDR_ERROR;
    refresh_display();
    return EDR_NORMAL;
}

int e_magic_space(qchar) {
    // A failed reference also keeps the space out of the line. On success no refresh is needed
    // here, as e_insert updates the display.
    if (!expand_history_in_word()) return EDR_ERROR;
    return e_insert(' ');
}

int e_expand(qchar key) {
    bool blank = true;
    for (qchar *p = edline.buffer; p < edline.end; ++p)
        if (!is_blank(*p)) blank = false;
    // A line of blanks has nothing to expand, so it is refused before the flags below are set.
    // Otherwise the line is handed over like a typed newline, with those flags telling the rest of
    // the shell that it is to be expanded.
    if (blank) return EDR_ERROR;
    expand_line_pending = 1;
    current_source->history_load_mode = 1;
    return e_newline(key);
}

// ---- display and modes ----

int e_line_kill_quit(qchar) {
    reset_edit_line(0);
    return EDR_REFRESH;
}

int e_redisp(qchar) {
    erase_edit_rows();
    mark_display_empty();
    return EDR_REFRESH;
}

int e_cleardisp(qchar) {
    erase_screen();
    mark_display_empty();
    return EDR_REFRESH;
}

int e_insovr(qchar) {
    edline.input_mode = edline.input_mode == INPUT_INSERT ? INPUT_OVERWRITE : INPUT_INSERT;
    return EDR_NORMAL;
}

// Whether the driver in execute mode takes key for itself (a signal, flow control or a
// line-editing character) instead of handing it back as input.
bool driver_consumes(qchar key) {
    static const int slots[] = {VINTR, VQUIT, VSUSP, VSTART, VSTOP, VERASE, VKILL, VWERASE, VREPRINT, VDISCARD, VLNEXT};
    // Unused slots hold _POSIX_VDISABLE and must be passed over; otherwise a key of that same
    // value would seem to be taken by the driver.
    for (int slot : slots)
        if (execute_attrs.c_cc[slot] != _POSIX_VDISABLE && execute_attrs.c_cc[slot] == (key & 0xff)) return true;
    return false;
}

int e_stuff_char(qchar key) {
    // Any other key would come straight back as the next key and run this command again, for ever.
    if (!driver_consumes(key)) return EDR_ERROR;
    bool was_editing = in_edit_mode;
    if (was_editing) leave_edit_mode();
    emit_raw('\n');
    flush_output();
    char c = static_cast<char>(key);
    // TIOCSTI puts the character into the terminal's input as if typed. Edit mode has been left
    // before that, so that the driver acts on it with the execute mode settings, and is entered
    // again afterwards.
    ioctl(current_terminal_fd(), TIOCSTI, &c);
    if (was_editing) enter_edit_mode();
    return e_redisp(key);
}

int e_load_average(qchar) {
    move_below_line();
    print_formatted("%s", catalog_text(CATALOG_LOAD_SET, 1, "Load average unavailable\n"));
    return EDR_REFRESH;
}

int e_run_fg_editor(qchar) {
    proc_rec *job = find_stopped_editor();
    if (!job) return EDR_NORMAL;
    save_edit_line();
    edline.history_position = 0;
    move_below_line();
    leave_edit_mode();
    resume_editor_job(job);
    enter_edit_mode();
    refresh_display();
    // The copy brings the line back only when an error unwound out of the wait.
    saved_edit_line.pending = false;
    return EDR_NORMAL;
}

int e_tty_nothing(qchar) { return EDR_NORMAL; }

int e_unassigned(qchar) {
    // The bell is rung here, so the result is a normal one and not EDR_ERROR, which would ring it
    // again.
    editor_bell();
    return EDR_NORMAL;
}

// This group does its work elsewhere: the line is terminated and the result code tells the input
// loop which job to do on it. Those that go through below_and_terminate also leave the rows of the
// line first.
int e_complete(qchar) { return terminate_text(EDR_COMPLETE); }
int e_complete_all(qchar) { return terminate_text(EDR_COMPLETE_RAW); }
int e_complete_fwd(qchar) { return terminate_text(EDR_COMPLETE_FWD); }
int e_complete_back(qchar) { return terminate_text(EDR_COMPLETE_BACK); }
int e_list_choices(qchar) { return below_and_terminate(EDR_LIST_CHOICES); }
int e_list_all(qchar) { return below_and_terminate(EDR_LIST_RAW); }
int e_list_glob(qchar) { return below_and_terminate(EDR_LIST_GLOB); }
int e_which(qchar) { return below_and_terminate(EDR_WHICH); }
int e_helpme(qchar) { return below_and_terminate(EDR_HELP); }
int e_expand_glob(qchar) { return terminate_text(EDR_EXPAND_GLOB); }
int e_expand_vars(qchar) { return terminate_text(EDR_EXPAND_VARS); }
int e_path_norm(qchar) { return terminate_text(EDR_NORMALIZE_PATH); }
int e_command_norm(qchar) { return terminate_text(EDR_NORMALIZE_COMMAND); }
int e_correct(qchar) { return terminate_text(EDR_CORRECT); }
int e_correct_l(qchar) { return terminate_text(EDR_CORRECT_LINE); }

// ---- history browsing ----

bool literal_shown = false;

// The line shown is replaced by text (at most what the line holds); cursor at its end.
void show_history_text(std::vector<qchar> text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    show_text(text.data(), static_cast<int>(text.size()));
    edline.cursor = edline.end;
}

}  // namespace

int fetch_history_line() {
    // Position 0 is not an event but the typed line, so it works with an empty history list too.
    if (edline.history_position == 0) {
        show_text(saved_typed_line, static_cast<int>(saved_typed_end - saved_typed_line));
        edline.cursor = edline.end;
        return EDR_REFRESH;
    }
    if (!history_list) return EDR_ERROR;
    int reached;
    hist_event *e = event_at(edline.history_position, reached);
    if (!e) {
        // Past the oldest event the position is set to the last one that exists. The line is not
        // changed, so e_up_hist calls again to show that event.
        edline.history_position = reached;
        return EDR_ERROR;
    }
    if (literal_history() && e->raw) {
        show_history_text(std::vector<qchar>(e->raw, e->raw + qstr_len(e->raw)));
        // Remembers which form of the event is on the line, so that e_toggle_hist knows which one
        // to change to.
        literal_shown = true;
    } else {
        show_history_text(event_words_text(e));
        literal_shown = false;
    }
    return EDR_REFRESH;
}

// ---- patterns the matcher can take ----

namespace {

// The characters of all alternatives the editor lets the matcher build for one match.
constexpr std::size_t EDITOR_EXPANSION_MAX = std::size_t{1} << 16;

// Whether the wildcard matcher can take pattern without raising an error or building more
// alternatives than a search may cost. Typed text is searched for, so such a pattern matches
// only as plain text.
bool pattern_usable(const qchar *pattern) { return wildcard_pattern_usable(pattern, EDITOR_EXPANSION_MAX); }

}  // namespace

bool history_pattern_matches(const qchar *text) {
    std::size_t n = static_cast<std::size_t>(search_pattern_length);
    // The pattern is first compared as plain text with the start of the line, so that typed text
    // with wildcard characters finds itself. "ls" accepts "ls -l" here, while a wrapped "*ls*"
    // normally needs the matcher. An empty pattern accepts every text.
    if (qstr_len(text) >= n && std::equal(search_pattern, search_pattern + n, text)) return true;
    return pattern_usable(search_pattern) && wildcard_match(text, search_pattern);
}

namespace {

void setup_history_prefix() {
    // A repeated search keeps its pattern. The line now shows the event found last, and taking the
    // pattern from it would change what is searched for. Incremental and vi searches set
    // last_command themselves to have their own pattern kept in the same way.
    if (edline.last_command == F_UP_SEARCH_HIST || edline.last_command == F_DOWN_SEARCH_HIST) return;
    int n = std::min(cursor_offset(), INPUT_BUFFER_SIZE - 1);
    std::memcpy(search_pattern, edline.buffer, sizeof(qchar) * static_cast<std::size_t>(n));
    search_pattern[n] = 0;
    search_pattern_length = n;
}

// Whether the event at position is a search hit for the line now shown.
bool event_matches(int position, const std::vector<qchar> &current) {
    int reached;
    hist_event *e = event_at(position, reached);
    if (!e) return false;
    std::vector<qchar> text = event_search_text(e);
    // An event equal to the line shown is passed over, since stopping on it would look as if the
    // key had done nothing; repeated commands are therefore stepped over together.
    if (text == current) return false;
    text.push_back(0);
    return history_pattern_matches(text.data());
}

int e_up_hist(qchar) {
    clear_vi_undo();
    *edline.end = 0;
    // Saved just when browsing starts from the typed line; later the buffer holds an event, and
    // saving that would lose the typed text.
    if (edline.history_position == 0) save_typed_line();
    edline.history_position += edline.argument;
    if (fetch_history_line() == EDR_ERROR) {
        // The failed fetch has set the position to the oldest event, so this second call shows it,
        // and the error still rings the bell.
        fetch_history_line();
        refresh_display();
        return EDR_ERROR;
    }
    refresh_display();
    return EDR_NORMAL;
}

int e_down_hist(qchar) {
    clear_vi_undo();
    *edline.end = 0;
    edline.history_position -= edline.argument;
    // Moving below the typed line is refused, and the line shown stays as it is.
    if (edline.history_position < 0) {
        edline.history_position = 0;
        return EDR_ERROR;
    }
    return fetch_history_line();
}

int e_up_search_hist(qchar) {
    // A prefix waiting for a motion is dropped, because the line is about to be replaced and the
    // remembered start would point into other text.
    vi_pending = 0;
    vi_pending_start = nullptr;
    clear_vi_undo();
    *edline.end = 0;
    if (edline.history_position < 0) {
        edline.history_position = 0;
        return EDR_ERROR;
    }
    if (edline.history_position == 0) save_typed_line();
    if (!history_list) return EDR_ERROR;
    setup_history_prefix();
    std::vector<qchar> current(edline.buffer, edline.end);
    int reached;
    // The loop ends when event_at finds no event. The position changes only on a hit, so a failed
    // search leaves both the line and the place in history alone.
    for (int position = edline.history_position + 1; event_at(position, reached); ++position)
        if (event_matches(position, current)) {
            edline.history_position = position;
            return fetch_history_line();
        }
    return EDR_ERROR;
}

int e_down_search_hist(qchar) {
    vi_pending = 0;
    vi_pending_start = nullptr;
    clear_vi_undo();
    *edline.end = 0;
    if (edline.history_position <= 0 || !history_list) return EDR_ERROR;
    setup_history_prefix();
    std::vector<qchar> current(edline.buffer, edline.end);
    for (int position = edline.history_position - 1; position >= 1; --position)
        if (event_matches(position, current)) {
            edline.history_position = position;
            return fetch_history_line();
        }
    // After the newest event the typed line is tried too, as position 0. The copy goes one element
    // past the end to include the terminator the matcher needs.
    std::vector<qchar> typed(saved_typed_line, saved_typed_end + 1);
    if (history_pattern_matches(typed.data())) {
        edline.history_position = 0;
        return fetch_history_line();
    }
    return EDR_ERROR;
}

int e_toggle_hist(qchar) {
    *edline.end = 0;
    if (edline.history_position <= 0) return EDR_ERROR;
    int reached;
    hist_event *e = event_at(edline.history_position, reached);
    if (!e) return EDR_ERROR;
    std::vector<qchar> text;
    if (literal_shown) {
        text = event_words_text(e);
        literal_shown = false;
    } else {
        // Without a raw line there is no second form to show, so the line and literal_shown stay
        // unchanged.
        if (!e->raw) return EDR_ERROR;
        text.assign(e->raw, e->raw + qstr_len(e->raw));
        literal_shown = true;
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == ' ') text.pop_back();
    show_text(text.data(), static_cast<int>(text.size()));
    edline.cursor = edline.end;
    return EDR_REFRESH;
}

// The first place from the cursor, towards the start or the end, where the line matches.
int search_in_line(const std::vector<qchar> &pattern, bool backward) {
    std::vector<qchar> terminated(pattern);
    terminated.push_back(0);
    *edline.end = 0;
    // Worked out once, as it is the same for every place tried. A pattern the matcher cannot take
    // is still searched for as plain text.
    const bool usable = pattern_usable(terminated.data());
    auto matches_at = [&](qchar *p) {
        std::size_t n = pattern.size();
        if (static_cast<std::size_t>(edline.end - p) >= n && std::equal(pattern.begin(), pattern.end(), p)) return true;
        // The matcher is given the whole rest of the line, so a pattern meant to match a part must
        // end in a star; isearch_search adds it. The search begins at the cursor itself, so a
        // repeat must move the cursor first or it finds the same place.
        return usable && wildcard_match(p, terminated.data());
    };
    if (backward) {
        for (qchar *p = edline.cursor; p >= edline.buffer; --p)
            if (matches_at(p)) {
                edline.cursor = p;
                return EDR_NORMAL;
            }
    } else {
        for (qchar *p = edline.cursor; p < edline.end && p < edline.limit; ++p)
            if (matches_at(p)) {
                edline.cursor = p;
                return EDR_NORMAL;
            }
    }
    return EDR_ERROR;
}

void set_search_pattern(const std::vector<qchar> &text) {
    int n = std::min(static_cast<int>(text.size()), INPUT_BUFFER_SIZE - 1);
    std::copy(text.begin(), text.begin() + n, search_pattern);
    search_pattern[n] = 0;
    search_pattern_length = n;
}

// ---- incremental search ----

constexpr int ISEARCH_BACK_LEVEL = -2;   // backspace: the previous level takes its state again
constexpr int ISEARCH_ABORT = -3;        // ^G travelling outward

// The search as it stands now, one copy shared by all nested levels; each level keeps its own
// values on entry to go back to. A status of ':' means the last search found something, '?' that
// it failed.
struct isearch_state {
    std::vector<qchar> pattern;
    char status = ':';
    bool backward = true;
};
isearch_state isearch;

bool pattern_has_open_bracket(const std::vector<qchar> &p) {
    // Reads from the end, so the last bracket decides: "a[b" is open, "a[b]" is not. While a class
    // is still being typed, isearch_search does not search, as the pattern is incomplete.
    for (auto it = p.rbegin(); it != p.rend(); ++it) {
        if (*it == ']') return false;
        if (*it == '[') return true;
    }
    return false;
}

bool pattern_has_wildcards(const std::vector<qchar> &p) {
    return std::any_of(p.begin(), p.end(), [](qchar c) { return c == '*' || c == '?' || c == '[' || c == ']'; });
}

// Brings back a history position and cursor; false when the position cannot be fetched.
bool restore_position(int position, int cursor) {
    // The line is fetched again only when the position differs, since a fetch replaces the text.
    // The cursor is then clamped, because the line can be shorter than the saved offset.
    if (edline.history_position != position) {
        edline.history_position = position;
        if (fetch_history_line() == EDR_ERROR) return false;
    }
    edline.cursor = edline.buffer + std::min(cursor, line_length());
    return true;
}

// One search of the typed text; repeat: the direction's key was pressed again.
void isearch_search(bool repeat, int level_position, int level_cursor) {
    if (pattern_has_open_bracket(isearch.pattern)) return;
    if (repeat) {
        // Repeating a failed search wraps around: backward starts again from the end of the typed
        // line, forward from the start of the oldest event.
        if (isearch.status == '?') {
            if (isearch.backward) {
                edline.history_position = 0;
                fetch_history_line();
                edline.cursor = edline.end;
            } else {
                int reached;
                // No history list is this long, so the walk runs to its end and reached gives the
                // oldest event, or 0 for an empty list.
                event_at(1 << 30, reached);
                edline.history_position = reached;
                fetch_history_line();
                edline.cursor = edline.buffer;
            }
        } else if (isearch.backward) {
            // Steps off the present match, as the search would otherwise find it again at the
            // cursor.
            if (edline.cursor > edline.buffer) --edline.cursor;
        } else if (edline.cursor < edline.end) {
            ++edline.cursor;
        }
    }
    std::vector<qchar> in_line(isearch.pattern);
    in_line.push_back('*');
    bool found = false;
    if (edline.cursor >= edline.buffer && edline.cursor <= edline.end)
        found = search_in_line(in_line, isearch.backward) == EDR_NORMAL;
    if (!found) {
        std::vector<qchar> whole{'*'};
        whole.insert(whole.end(), isearch.pattern.begin(), isearch.pattern.end());
        whole.push_back('*');
        set_search_pattern(whole);
        int command = isearch.backward ? F_UP_SEARCH_HIST : F_DOWN_SEARCH_HIST;
        // Makes setup_history_prefix keep the pattern just set, although the search is called from
        // here and not by its key.
        edline.last_command = command;
        int r = command == F_UP_SEARCH_HIST ? e_up_search_hist(0) : e_down_search_hist(0);
        if (r != EDR_ERROR) {
            // The event found is entered from the side the search comes from: its end when going
            // backward, its start when going forward. The match nearest to that side is then the
            // first one shown.
            edline.cursor = isearch.backward ? edline.end : edline.buffer;
            found = search_in_line(in_line, isearch.backward) == EDR_NORMAL;
        }
    }
    if (!found) {
        editor_bell();
        // The history search may have changed the line, so the position and cursor the level had
        // before this search are brought back. The pattern keeps its new text, and the prompt
        // shows the failure.
        restore_position(level_position, level_cursor);
        isearch.status = '?';
    } else {
        isearch.status = ':';
    }
}

// Shows the search prompt below the text; false when the line has no room for it.
bool show_isearch_prompt() {
    int need = static_cast<int>(isearch.pattern.size()) + ISEARCH_PROMPT_ROOM;
    if (edline.end + need >= edline.limit) return false;
    qchar *p = edline.end;
    *p++ = '\n';
    for (const char *t = isearch.backward ? "bck" : "fwd"; *t; ++t) *p++ = static_cast<qchar>(*t);
    *p++ = static_cast<qchar>(isearch.status);
    for (qchar c : isearch.pattern) *p++ = c;
    *p = 0;
    qchar *text_end = edline.end;
    // The end is moved behind the prompt just for the refresh and put back afterwards. The prompt
    // is thus shown below the text without becoming part of the line, and the cursor stays on the
    // match.
    edline.end = p;
    refresh_display();
    edline.end = text_end;
    *edline.end = 0;
    return true;
}

// Appends the rest of the word at the match to the pattern.
bool isearch_append_word() {
    // With wildcards the length of the pattern is not the length of the match, so the place where
    // the match ends cannot be computed.
    if (pattern_has_wildcards(isearch.pattern)) return false;
    qchar *p = edline.cursor + isearch.pattern.size();
    while (p < edline.end && *p != '\n' && is_word_char(*p) && isearch.pattern.size() < PATTERN_MAX)
        isearch.pattern.push_back(*p++);
    return true;
}

int isearch_level() {
    // Each key that changes the search opens a new level by recursion. The values on entry are
    // what this level returns to when a deeper one is taken back, so backspace undoes one step at
    // a time, repeats of the search included.
    const int entry_cursor = cursor_offset();
    const char entry_status = isearch.status;
    const int entry_position = edline.history_position;
    const std::size_t entry_length = isearch.pattern.size();
    const bool entry_backward = isearch.backward;
    for (;;) {
        if (!show_isearch_prompt()) return EDR_ERROR;
        qchar key = 0;
        // Stays in force when the read fails, so the end of input is handled like the key for it.
        int command = F_SEND_EOF;
        if (read_key_char(key) == 1) command = (*edline.current_map)[key & 0xff];
        if (command == F_SEND_EOF) return e_send_eof(0);
        bool repeat = false;
        if (command == F_INSERT || command == F_DIGIT || command == F_MAGIC_SPACE) {
            if (isearch.pattern.size() >= PATTERN_MAX) {
                editor_bell();
                continue;
            }
            isearch.pattern.push_back(key);
        } else if (command == F_DELPREV) {
            if (isearch.pattern.empty()) {
                editor_bell();
                continue;
            }
            return ISEARCH_BACK_LEVEL;
        } else if (command == F_I_SEARCH_FWD || command == F_I_SEARCH_BACK) {
            bool backward = command == F_I_SEARCH_BACK;
            // The same direction again means go to the next match. A change of direction just
            // turns the search around, and the cursor moves one step so that the present match is
            // not found again.
            repeat = backward == entry_backward;
            isearch.backward = backward;
            if (!repeat) {
                if (backward && edline.cursor > edline.buffer) --edline.cursor;
                if (!backward && edline.cursor < edline.end) ++edline.cursor;
            }
        } else if (key == KEY_CTRL_G) {
            return ISEARCH_ABORT;
        } else if (key == KEY_CTRL_W) {
            if (!isearch_append_word()) {
                editor_bell();
                continue;
            }
        } else if (key == KEY_ESC) {
            return EDR_REFRESH;
        } else {
            // Any other key ends the search and is put back into the input, so it runs as an
            // ordinary command on the line found.
            qchar pushed[2] = {key, 0};
            stack_input_macro(pushed);
            return EDR_REFRESH;
        }
        isearch_search(repeat, edline.history_position, cursor_offset());
        int r = isearch_level();
        // ^G first goes back to the last search that succeeded. With "ab" found and "abx" failing,
        // the level holding "ab" has ':' on entry while the status is '?', so it takes over again.
        // A second ^G then finds no failure and travels out through all levels.
        if (r == ISEARCH_BACK_LEVEL || (r == ISEARCH_ABORT && entry_status == ':' && isearch.status == '?')) {
            if (!restore_position(entry_position, entry_cursor)) return EDR_ERROR;
            isearch.pattern.resize(entry_length);
            isearch.status = entry_status;
            isearch.backward = entry_backward;
            continue;
        }
        return r;
    }
}

int incremental_search(bool backward) {
    // The line is copied because the search may replace it with events; an abort puts back text,
    // cursor and history position. The internal ISEARCH codes end here and do not reach the input
    // loop.
    std::vector<qchar> line_before(edline.buffer, edline.end);
    int cursor_before = cursor_offset();
    int position_before = edline.history_position;
    if (edline.history_position == 0) save_typed_line();
    isearch.pattern.clear();
    isearch.status = ':';
    isearch.backward = backward;
    int r = isearch_level();
    if (r == ISEARCH_ABORT || r == ISEARCH_BACK_LEVEL) {
        edline.history_position = position_before;
        show_text(line_before.data(), static_cast<int>(line_before.size()));
        edline.cursor = edline.buffer + cursor_before;
        refresh_display();
        return EDR_ERROR;
    }
    return r;
}

int e_i_search_back(qchar) { return incremental_search(true); }
int e_i_search_fwd(qchar) { return incremental_search(false); }

// ---- vi searches ----

int run_history_search(int direction) {
    // Marks the search as a repeated one, so that setup_history_prefix leaves the vi pattern
    // alone; the line is emptied next and could not supply one.
    edline.last_command = direction;
    edline.cursor = edline.end = edline.buffer;
    *edline.end = 0;
    return direction == F_UP_SEARCH_HIST ? e_up_search_hist(0) : e_down_search_hist(0);
}

int vi_search(int direction) {
    // The prompt is written into the edit line itself, so the text is kept here for the case that
    // the search is given up with a backspace on an empty pattern.
    std::vector<qchar> line_before(edline.buffer, edline.end);
    int cursor_before = cursor_offset();
    std::vector<qchar> typed;
    qchar end_key = 0;
    for (;;) {
        edline.end = edline.buffer;
        *edline.end++ = '\n';
        *edline.end++ = direction == F_UP_SEARCH_HIST ? '?' : '/';
        // A pattern longer than the line can show is kept whole but shown only as far as it fits.
        for (qchar c : typed)
            if (edline.end < edline.limit) *edline.end++ = c;
        *edline.end = 0;
        edline.cursor = edline.end;
        refresh_display();
        qchar key = 0;
        if (read_key_char(key) != 1) return e_send_eof(0);
        if (key == KEY_BS || key == KEY_DEL) {
            if (typed.empty()) {
                show_text(line_before.data(), static_cast<int>(line_before.size()));
                edline.cursor = edline.buffer + cursor_before;
                return EDR_REFRESH;
            }
            typed.pop_back();
            continue;
        }
        if (key == '\n' || key == '\r' || key == KEY_ESC) {
            end_key = key;
            break;
        }
        if (typed.size() >= VI_PATTERN_MAX) {
            editor_bell();
            continue;
        }
        typed.push_back(key);
    }
    if (!typed.empty()) {
        // Stars on both sides let the text match anywhere in an event: "foo" becomes "*foo*". When
        // nothing is typed the last pattern is used again, and it is wrapped as well unless it
        // already begins with a star.
        std::vector<qchar> wrapped{'*'};
        wrapped.insert(wrapped.end(), typed.begin(), typed.end());
        wrapped.push_back('*');
        set_search_pattern(wrapped);
    } else if (search_pattern_length == 0) {
        edline.cursor = edline.end = edline.buffer;
        *edline.end = 0;
        refresh_display();
        return EDR_ERROR;
    } else if (search_pattern[0] != '*') {
        std::vector<qchar> wrapped{'*'};
        wrapped.insert(wrapped.end(), search_pattern, search_pattern + search_pattern_length);
        wrapped.push_back('*');
        set_search_pattern(wrapped);
    }
    vi_search_direction = direction;
    if (run_history_search(direction) == EDR_ERROR) {
        refresh_display();
        return EDR_ERROR;
    }
    // Newline and return leave the event found in the line for editing. Escape goes on below: it
    // adds the newline and hands the line over as if it had been entered.
    if (end_key != KEY_ESC) return EDR_REFRESH;
    refresh_display();
    *edline.end++ = '\n';
    *edline.end = 0;
    move_below_line();
    return EDR_NEWLINE;
}

int e_v_search_back(qchar) { return vi_search(F_UP_SEARCH_HIST); }
int e_v_search_fwd(qchar) { return vi_search(F_DOWN_SEARCH_HIST); }

int repeat_history_search(int direction) {
    if (search_pattern_length == 0) return EDR_ERROR;
    return run_history_search(direction);
}

int e_v_rsrch_fwd(qchar) { return repeat_history_search(vi_search_direction); }
int e_v_rsrch_back(qchar) {
    // Searches the other way but leaves vi_search_direction as it is, so the two repeat commands
    // keep their meaning however often they alternate.
    return repeat_history_search(vi_search_direction == F_UP_SEARCH_HIST ? F_DOWN_SEARCH_HIST : F_UP_SEARCH_HIST);
}

// ---- vi mode ----

struct vi_char_search {
    qchar key = 0;
    bool backward = false;
};
// The last search that stopped on its character, for the repeat commands. A key of 0 means there
// has been none, and they refuse.
vi_char_search vi_last_char;

int e_vi_cmd_mode(qchar) {
    vi_insert_start = nullptr;
    vi_pending = 0;
    vi_pending_start = nullptr;
    edline.argument_pending = false;
    // Only an insertion or replacement counts what was typed since it began; a deletion
    // record keeps its own count, so that undo puts back exactly what was cut.
    if ((vi_undo_record.action == UNDO_INSERTED || vi_undo_record.action == 3 ||
         vi_undo_record.action == UNDO_REPLACED) && vi_undo_record.position) {
        // What was typed is the stretch from the recorded position to the cursor: position 4 and
        // cursor 9 give 5. A cursor before the position counts as 0, and the end of the line is
        // the upper limit.
        long distance = edline.cursor - vi_undo_record.position;
        long available = edline.end - vi_undo_record.position;
        vi_undo_record.count = static_cast<int>(std::clamp(distance, 0L, std::max(available, 0L)));
    }
    edline.input_mode = INPUT_INSERT;
    // Map 1 is the command map and map 0 the one for insertion. The input mode is reset as well,
    // so that the next insertion does not overwrite.
    select_key_map(1);
    place_cursor();
    return EDR_NORMAL;
}

int start_insertion(qchar *cursor) {
    edline.cursor = cursor;
    // The record is opened with a count of 0, and e_vi_cmd_mode fills the count in when the
    // insertion ends. The position is the place where typing starts, so it must be the new cursor
    // and not the old one.
    vi_undo_record.action = UNDO_INSERTED;
    vi_undo_record.position = cursor;
    vi_undo_record.count = 0;
    vi_insert_start = cursor;
    select_key_map(0);
    return EDR_NORMAL;
}

int e_v_insert(qchar) { return start_insertion(edline.cursor); }
int e_v_add(qchar) { return start_insertion(edline.cursor < edline.end ? edline.cursor + 1 : edline.cursor); }
int e_v_addend(qchar) { return start_insertion(edline.end); }
int e_v_insbeg(qchar) { return start_insertion(edline.buffer); }

int start_replacement(int mode) {
    vi_undo_record.action = UNDO_REPLACED;
    vi_undo_record.position = edline.cursor;
    vi_undo_record.count = 0;
    // Without this reset, record_replaced_chars would append to the characters of an earlier
    // replacement, and undo would bring those back too.
    vi_undo_record.replaced = 0;
    edline.input_mode = mode;
    select_key_map(0);
    return EDR_NORMAL;
}

int e_v_replmode(qchar) { return start_replacement(INPUT_OVERWRITE); }
int e_v_replone(qchar) { return start_replacement(INPUT_REPLACE_ONE); }

int e_v_substchar(qchar) {
    // The cut records the deleted characters, so undo can put them back, and an argument past the
    // end takes what is left of the line.
    cut_after_cursor(edline.argument);
    vi_insert_start = edline.cursor;
    select_key_map(0);
    return EDR_REFRESH;
}

int e_v_substline(qchar key) {
    e_killall(key);
    vi_insert_start = edline.cursor;
    select_key_map(0);
    return EDR_REFRESH;
}

int e_v_chgtoend(qchar key) {
    e_killend(key);
    vi_insert_start = edline.cursor;
    select_key_map(0);
    return EDR_REFRESH;
}

int vi_prefix(int flags) {
    // The first prefix remembers the cursor and waits for a motion. A prefix that follows a
    // waiting delete comes through to the code below and takes the whole line instead.
    if (vi_pending != 1) {
        vi_pending_start = edline.cursor;
        vi_pending = flags;
        return EDR_ARGUMENT;
    }
    int n = line_length();
    // Written here directly, since no motion or cut function is involved; the text has to be
    // copied before the line is emptied.
    vi_undo_record.action = UNDO_DELETED;
    vi_undo_record.count = n;
    vi_undo_record.position = edline.buffer;
    std::memcpy(vi_undo_record.buffer, edline.buffer, sizeof(qchar) * static_cast<std::size_t>(n));
    edline.cursor = edline.end = edline.buffer;
    *edline.end = 0;
    vi_pending = 0;
    vi_pending_start = nullptr;
    if (flags == 3) select_key_map(0);
    return EDR_REFRESH;
}

int e_v_delmeta(qchar) { return vi_prefix(1); }
int e_v_chgmeta(qchar) { return vi_prefix(3); }

// After a vi motion; inclusive motions take the character they stop on into a pending change.
int vi_motion_end(bool inclusive) {
    if (vi_pending & 1) {
        // Motions such as end of word stop on the last character that is to go. With "foo bar" and
        // the cursor moved from 0 to 2, the step to 3 makes the cut take all of "foo".
        if (inclusive && edline.cursor < edline.end) ++edline.cursor;
        finish_vi_delete();
        return EDR_REFRESH;
    }
    place_cursor();
    return EDR_NORMAL;
}

int e_v_zero(qchar) {
    // While an argument is being typed a zero is its next digit; otherwise it is the motion to the
    // first column.
    if (edline.argument_pending) return append_argument_digit(0);
    edline.cursor = edline.buffer;
    return vi_motion_end(false);
}

int e_v_wordfwd(qchar) {
    if (edline.cursor >= edline.end) return EDR_ERROR;
    edline.cursor = blank_word_next(edline.cursor, edline.end, edline.argument);
    return vi_motion_end(false);
}

int e_v_wordback(qchar) {
    if (edline.cursor <= edline.buffer) return EDR_ERROR;
    edline.cursor = blank_word_start_back(edline.cursor, edline.buffer, edline.argument);
    return vi_motion_end(false);
}

int e_v_endword(qchar) {
    if (edline.cursor >= edline.end) return EDR_ERROR;
    edline.cursor = blank_word_end(edline.cursor, edline.end, edline.argument);
    return vi_motion_end(true);
}

int e_v_eword(qchar) {
    if (edline.cursor >= edline.end) return EDR_ERROR;
    edline.cursor = vi_word_end(edline.cursor, edline.end, edline.argument);
    return vi_motion_end(true);
}

int e_v_wordbegnext(qchar) {
    if (edline.cursor >= edline.end) return EDR_ERROR;
    qchar *p = word_end_forward(edline.cursor, edline.end, edline.argument);
    // Under vi bindings word_end_forward stops just before the next word, so one step lands on it:
    // from 0 in "foo bar" it gives 3, and the cursor goes to 4. On the last word the step reaches
    // the end, so a pending delete takes the last character too.
    if (p < edline.end) ++p;
    edline.cursor = p;
    return vi_motion_end(false);
}

}  // namespace

// Searches for the count-th c after (before) the cursor; the new position, or null.
qchar *char_search_fwd(qchar c, int count, bool till) {
    qchar *p = edline.cursor;
    for (int i = 0; i < count; ++i) {
        // Starts past the cursor, so a character under it is not counted. In "a.b.c" from 0, the
        // second dot is at 3, and with till the result is 2. When fewer than count are found the
        // result is null and the cursor has not moved.
        ++p;
        while (p < edline.end && *p != c) ++p;
        if (p >= edline.end) return nullptr;
    }
    return till ? p - 1 : p;
}

qchar *char_search_back(qchar c, int count, bool till) {
    qchar *p = edline.cursor;
    for (int i = 0; i < count; ++i) {
        --p;
        while (p >= edline.buffer && *p != c) --p;
        if (p < edline.buffer) return nullptr;
    }
    return till ? p + 1 : p;
}

namespace {

int vi_char_motion(qchar c, bool backward, bool till) {
    qchar *p = backward ? char_search_back(c, edline.argument, till) : char_search_fwd(c, edline.argument, till);
    if (!p) return EDR_ERROR;
    edline.cursor = p;
    return vi_motion_end(!backward || !till);
}

// Reads the character to search for; false at end of input.
bool read_search_char(qchar &c) { return read_key_char(c) == 1; }

int vi_char_command(bool backward, bool till) {
    qchar c;
    if (!read_search_char(c)) return e_send_eof(0);
    if (!till) vi_last_char = {c, backward};
    return vi_char_motion(c, backward, till);
}

int e_v_char_fwd(qchar) { return vi_char_command(false, false); }
int e_v_char_back(qchar) { return vi_char_command(true, false); }
int e_v_charto_fwd(qchar) { return vi_char_command(false, true); }
int e_v_charto_back(qchar) { return vi_char_command(true, true); }

int e_v_rchar_fwd(qchar) {
    if (!vi_last_char.key) return EDR_ERROR;
    return vi_char_motion(vi_last_char.key, vi_last_char.backward, false);
}

int e_v_rchar_back(qchar) {
    if (!vi_last_char.key) return EDR_ERROR;
    return vi_char_motion(vi_last_char.key, !vi_last_char.backward, false);
}

int e_v_delprev(qchar) {
    // Erases just what was typed since the insertion began. A count reaching further back is
    // refused as a whole, so the step back below matches the cut.
    if (!vi_insert_start || edline.cursor - vi_insert_start < edline.argument) return EDR_ERROR;
    cut_before_cursor(edline.argument);
    edline.cursor -= edline.argument;
    return EDR_REFRESH;
}

int e_v_cm_complete(qchar) {
    // In command mode the cursor rests on a character, while completion works on the text before
    // it, so the step takes that character in.
    if (edline.cursor < edline.end) ++edline.cursor;
    return EDR_COMPLETE;
}

// Undo of a replacement: the typed characters give way to the replaced ones, and are kept so
// that a second undo types them again.
int undo_replacement() {
    vi_undo_record_t &u = vi_undo_record;
    int typed = std::min<int>(u.count, static_cast<int>(edline.end - u.position));
    int replaced = u.replaced;
    if (edline.end - typed + replaced >= edline.limit) return EDR_ERROR;
    // Copied first, because the buffer must be read into the line before it can take the typed
    // text. Example: in "ab" at 1, typing "xyz" gives "axyz" with 3 typed and 1 replaced; undo
    // restores "ab" and leaves a count of 1 and "xyz" in the buffer.
    std::vector<qchar> typed_text(u.position, u.position + typed);
    // The rest of the line moves before the replaced characters are written, since these can be
    // more than the typed ones and would overwrite it.
    std::memmove(u.position + replaced, u.position + typed,
                 sizeof(qchar) * static_cast<std::size_t>(edline.end - u.position - typed + 1));
    std::memcpy(u.position, u.buffer, sizeof(qchar) * static_cast<std::size_t>(replaced));
    edline.end += replaced - typed;
    std::copy(typed_text.begin(), typed_text.end(), u.buffer);
    u.count = replaced;
    u.replaced = typed;
    edline.cursor = u.position;
    return EDR_REFRESH;
}

int e_v_undo(qchar) {
    vi_undo_record_t &u = vi_undo_record;
    // The line may have become shorter since the record was made; a position past its end no
    // longer names a place in the text.
    if (u.action == UNDO_NONE || !u.position || u.position > edline.end) return EDR_ERROR;
    if (u.action == UNDO_INSERTED || u.action == 3) {
        if (u.count == 0) return EDR_NORMAL;
        int n = std::min<int>(u.count, static_cast<int>(edline.end - u.position));
        std::memcpy(u.buffer, u.position, sizeof(qchar) * static_cast<std::size_t>(n));
        edline.cursor = u.position;
        remove_chars(u.position, n);
        u.count = n;
        // The record turns into its opposite: the removed text is now in the buffer, so the next
        // undo puts it back, and the one after removes it again.
        u.action = UNDO_DELETED;
        return EDR_REFRESH;
    }
    if (u.action == UNDO_DELETED) {
        if (u.count == 0) return EDR_NORMAL;
        // open_space_at_cursor gives no sign when there is no room, and the copy below would then
        // overwrite the text that follows.
        if (u.count >= room_left()) return EDR_ERROR;
        edline.cursor = u.position;
        open_space_at_cursor(u.count);
        std::memcpy(u.position, u.buffer, sizeof(qchar) * static_cast<std::size_t>(u.count));
        u.action = UNDO_INSERTED;
        return EDR_REFRESH;
    }
    if (u.action == UNDO_REPLACED) {
        if (u.count == 0 && u.replaced == 0) return EDR_NORMAL;
        return undo_replacement();
    }
    return EDR_ERROR;
}

}  // namespace

void finish_vi_delete() {
    // A change goes on to typing, so the insertion map is chosen here, before the flags are
    // cleared.
    if (vi_pending & 2) select_key_map(0);
    vi_pending = 0;
    qchar *start = vi_pending_start;
    vi_pending_start = nullptr;
    if (!start) return;
    if (start > edline.end) start = edline.end;
    int n;
    // A motion to the right leaves the text between start and cursor to be cut, and the cursor
    // returns to start. After a motion to the left the same text lies after the cursor, which is
    // already in place. If the cursor did not move, the character under it is cut, if there is
    // one.
    if (edline.cursor > start) {
        n = static_cast<int>(edline.cursor - start);
        cut_before_cursor(n);
        edline.cursor = start;
    } else if (edline.cursor < start) {
        n = static_cast<int>(start - edline.cursor);
        cut_after_cursor(n);
    } else {
        n = std::min<int>(1, static_cast<int>(edline.end - edline.cursor));
        cut_after_cursor(n);
    }
    // Set for all three cases, also when nothing was cut: a count of 0 makes the next undo do
    // nothing instead of repeating an older record.
    vi_undo_record.action = UNDO_DELETED;
    vi_undo_record.position = edline.cursor;
    vi_undo_record.count = n;
}

// ---- the command table, by command index ----

const editor_handler editor_command_table[EDITOR_COMMAND_COUNT] = {
    e_unassigned,        // 0, unnamed
    e_unassigned,        // F_UNASSIGNED
    e_insert,            // F_INSERT
    e_newline,           // F_NEWLINE
    e_delprev,           // F_DELPREV
    e_delnext,           // F_DELNEXT
    e_toend,             // F_TOEND
    e_tobeg,             // F_TOBEG
    e_charback,          // F_CHARBACK
    e_charfwd,           // F_CHARFWD
    e_quote,             // F_QUOTE
    e_line_kill_quit,    // F_LINE_KILL_QUIT
    e_redisp,            // F_REDISP
    e_tty_nothing,       // F_TTY_INT
    e_wordback,          // F_WORDBACK
    e_wordfwd,           // F_WORDFWD
    e_cleardisp,         // F_CLEARDISP
    e_complete,          // F_COMPLETE
    e_correct,           // F_CORRECT
    e_up_hist,           // F_UP_HIST
    e_down_hist,         // F_DOWN_HIST
    e_up_search_hist,    // F_UP_SEARCH_HIST
    e_down_search_hist,  // F_DOWN_SEARCH_HIST
    e_helpme,            // F_HELPME
    e_list_choices,      // F_LIST_CHOICES
    e_delwordprev,       // F_DELWORDPREV
    e_delwordnext,       // F_DELWORDNEXT
    e_digit,             // F_DIGIT
    e_killend,           // F_KILLEND
    e_killbeg,           // F_KILLBEG
    e_metanext,          // F_METANEXT
    e_send_eof,          // F_SEND_EOF
    e_charswitch,        // F_CHARSWITCH
    e_which,             // F_WHICH
    e_yank,              // F_YANK_KILL
    e_tty_nothing,       // F_TTY_DSUSP
    e_tty_nothing,       // F_TTY_FLUSHO
    e_tty_nothing,       // F_TTY_QUIT
    e_tty_nothing,       // F_TTY_TSUSP
    e_tty_nothing,       // F_TTY_STOPO
    e_tty_nothing,       // F_TTY_STARTO
    e_argfour,           // F_ARGFOUR
    e_set_mark,          // F_SET_MARK
    e_exchange_mark,     // F_EXCHANGE_MARK
    e_last_item,         // F_LAST_ITEM
    e_delnext_list_eof,  // F_DELNEXT_LIST_EOF
    e_vi_cmd_mode,       // F_V_CMD_MODE
    e_v_insert,          // F_V_INSERT
    e_argdigit,          // F_ARGDIGIT
    e_killregion,        // F_KILLREGION
    e_copyregion,        // F_COPYREGION
    e_gcharswitch,       // F_GCHARSWITCH
    e_run_fg_editor,     // F_RUN_FG_EDITOR
    e_unassigned,        // F_XKEY
    e_caseupper,         // F_CASEUPPER
    e_caselower,         // F_CASELOWER
    e_casecapital,       // F_CASECAPITAL
    e_v_zero,            // F_V_ZERO
    e_v_add,             // F_V_ADD
    e_v_addend,          // F_V_ADDEND
    e_v_wordbegnext,     // F_V_WORDBEGNEXT
    e_killall,           // F_KILLALL
    e_unassigned,        // 62, unnamed
    e_v_insbeg,          // F_V_INSBEG
    e_v_replmode,        // F_V_REPLMODE
    e_v_replone,         // F_V_REPLONE
    e_v_substline,       // F_V_SUBSTLINE
    e_v_substchar,       // F_V_SUBSTCHAR
    e_v_chgtoend,        // F_V_CHGTOEND
    e_list_eof,          // F_LIST_EOF
    e_list_glob,         // F_LIST_GLOB
    e_expand_history,    // F_EXPAND_HISTORY
    e_magic_space,       // F_MAGIC_SPACE
    e_insovr,            // F_INSOVR
    e_v_cm_complete,     // F_V_CM_COMPLETE
    e_copyprev,          // F_COPYPREV
    e_correct_l,         // F_CORRECT_L
    e_expand_glob,       // F_EXPAND_GLOB
    e_expand_vars,       // F_EXPAND_VARS
    e_toggle_hist,       // F_TOGGLE_HIST
    e_chgcase,           // F_V_CHGCASE
    e_expand,            // F_EXPAND
    e_load_average,      // F_LOAD_AVERAGE
    e_v_delprev,         // F_V_DELPREV
    e_v_delmeta,         // F_V_DELMETA
    e_v_wordfwd,         // F_V_WORDFWD
    e_v_wordback,        // F_V_WORDBACK
    e_v_endword,         // F_V_ENDWORD
    e_v_eword,           // F_V_EWORD
    e_v_undo,            // F_V_UNDO
    e_v_search_back,     // F_V_SEARCH_BACK
    e_v_search_fwd,      // F_V_SEARCH_FWD
    e_v_rsrch_fwd,       // F_V_RSRCH_FWD
    e_v_rsrch_back,      // F_V_RSRCH_BACK
    e_v_char_fwd,        // F_V_CHAR_FWD
    e_v_char_back,       // F_V_CHAR_BACK
    e_v_chgmeta,         // F_V_CHGMETA
    e_i_search_fwd,      // F_I_SEARCH_FWD
    e_i_search_back,     // F_I_SEARCH_BACK
    e_v_rchar_fwd,       // F_V_RCHAR_FWD
    e_v_rchar_back,      // F_V_RCHAR_BACK
    e_v_charto_fwd,      // F_V_CHARTO_FWD
    e_v_charto_back,     // F_V_CHARTO_BACK
    e_path_norm,         // F_PATH_NORM
    e_delnext_eof,       // F_DELNEXT_EOF
    e_stuff_char,        // F_STUFF_CHAR
    e_complete_all,      // F_COMPLETE_ALL
    e_list_all,          // F_LIST_ALL
    e_complete_fwd,      // F_COMPLETE_FWD
    e_complete_back,     // F_COMPLETE_BACK
    e_delnext_list,      // F_DELNEXT_LIST
    e_command_norm,      // F_COMMAND_NORM
    e_dabbrev_expand,    // F_DABBREV_EXPAND
};
// Number of entries in the table above, which is indexed by command number. The order of its
// entries must follow the F_ constants, since an entry added or dropped in the middle would give
// every later command the wrong handler. The unnamed numbers 0 and 62 hold e_unassigned to keep
// the places filled.
const int editor_command_count = EDITOR_COMMAND_COUNT;

}  // namespace vorn
