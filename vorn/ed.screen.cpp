// The terminal as the line editor sees it. The description named by TERM is read through the
// termcap functions into a table of 36 string capabilities and 6 values, which `settc` can
// change and `telltc` and `echotc` report; window-size changes reallocate the displays; and the
// screen primitives here (cursor motion, writing cells, inserting and deleting characters,
// clearing, attributes, the bell) are what the display refresh is built from. Every byte goes
// out through the core's output buffer, so that a redraw leaves in one write.
#include "ed.screen.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <termcap.h>
#include <unistd.h>

#include "ed.h"
#include "ed.refresh.h"
#include "ed.term.h"
#include "sh.err.h"
#include "sh.func.h"
#include "sh.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.func.h"

namespace vorn {

// Rows are indexed by the CAP_ constants, so the order here has to match them. A value is either
// null or a pointer into capability_area; it is set through store_capability_string and moved by
// compact_capability_area.
term_cap_row term_strings[CAP_STRING_COUNT] = {
    {"al", "add new blank line", nullptr},     {"bl", "audible bell", nullptr},
    {"cd", "clear to bottom", nullptr},        {"ce", "clear to end of line", nullptr},
    {"ch", "cursor to horiz pos", nullptr},    {"cl", "clear screen", nullptr},
    {"dc", "delete a character", nullptr},     {"dl", "delete a line", nullptr},
    {"dm", "start delete mode", nullptr},      {"ed", "end delete mode", nullptr},
    {"ei", "end insert mode", nullptr},        {"fs", "cursor from status line", nullptr},
    {"ho", "home cursor", nullptr},            {"ic", "insert character", nullptr},
    {"im", "start insert mode", nullptr},      {"ip", "insert padding", nullptr},
    {"kd", "sends cursor down", nullptr},      {"kl", "sends cursor left", nullptr},
    {"kr", "sends cursor right", nullptr},     {"ku", "sends cursor up", nullptr},
    {"md", "begin bold", nullptr},             {"me", "end attributes", nullptr},
    {"nd", "non destructive space", nullptr},  {"se", "end standout", nullptr},
    {"so", "begin standout", nullptr},         {"ts", "cursor to status line", nullptr},
    {"up", "cursor up one", nullptr},          {"us", "begin underline", nullptr},
    {"ue", "end underline", nullptr},          {"vb", "visible bell", nullptr},
    {"DC", "delete multiple chars", nullptr},  {"DO", "cursor down multiple", nullptr},
    {"IC", "insert multiple chars", nullptr},  {"LE", "cursor left multiple", nullptr},
    {"RI", "cursor right multiple", nullptr},  {"UP", "cursor up multiple", nullptr},
};

// Indexed by the VAL_ constants. The 24 and 80 stand until a description is read or settc changes
// them; load_terminal_capabilities and apply_window_size replace sizes that are too small with the
// same defaults.
term_val_row term_values[VAL_COUNT] = {
    {"am", "Has automatic margins", 0}, {"pt", "Can use physical tabs", 0},
    {"li", "Number of lines", 24},      {"co", "Number of columns", 80},
    {"km", "Has meta key", 0},          {"xn", "Newline ignored at right margin", 0},
};

bool capabilities_loaded = false;
bool tabs_usable = false;
bool meta_key = false;
// The MARGIN_ bits made from am and xn by update_value_flags. They decide how write_display_chars
// tracks the cursor after the last column has been written.
int margin_flags = 0;
bool can_clear_eol = false, can_delete_chars = false, can_insert_chars = false, can_move_up = false;
// True when the terminal ends underline or standout with the same string as me, so that ending one
// of them ends all. switch_text_attributes then resets with me and turns the wanted attributes on
// again.
bool attributes_reset_by_me = false;
int listing_width = 80, listing_height = 24;

namespace {

constexpr std::size_t CAP_AREA_SIZE = 2048;
constexpr std::size_t CAP_AREA_SLACK = 4;  // compact before the area gets this full
constexpr std::size_t TERMCAP_TEXT_LIMIT = 1024;
constexpr int DEFAULT_COLUMNS = 80, DEFAULT_LINES = 24;
constexpr int SHORT_MOVE = 4;  // moves up to this many columns never use the parameter forms
constexpr int TAB_WIDTH = 8;

// Backing store for the values in term_strings. Strings are appended at capability_fill; a value
// that is cleared or outgrown leaves its bytes behind until the next compaction.
char capability_area[CAP_AREA_SIZE];
std::size_t capability_fill = 0;
// The attributes believed to be on in the terminal now. Code that sends attribute strings has to
// keep this in step, or switch_text_attributes will skip a change that is needed.
int current_attributes = 0;

// An empty string counts as absent, the same as null, so callers need a single test.
bool present(int row) { return term_strings[row].value && term_strings[row].value[0]; }
const char *cap(int row) { return present(row) ? term_strings[row].value : nullptr; }

// The callback tputs calls for each byte, which sends capability text and its padding through the
// same output buffer as ordinary characters and so keeps them in order.
int put_output_byte(int c) { return emit_byte(c & 0xff); }

// The count fills both arguments of tgoto, so it does not matter which of the two a one-parameter
// string reads. An absent capability sends nothing.
void send_param(int row, int count) {
    if (const char *s = cap(row)) send_capability(tgoto(s, count, count));
}

int find_string_row(const char *name) {
    for (int i = 0; i < CAP_STRING_COUNT; ++i)
        if (std::strcmp(term_strings[i].name, name) == 0) return i;
    return -1;
}

int find_value_row(const char *name) {
    for (int i = 0; i < VAL_COUNT; ++i)
        if (std::strcmp(term_values[i].name, name) == 0) return i;
    return -1;
}

// Must run after a change to term_strings, since the refresh chooses between inserting, deleting
// and overwriting by these flags and does not look at the strings.
void update_derived_flags() {
    can_clear_eol = present(CAP_ce);
    can_delete_chars = present(CAP_dc) || present(CAP_DC);
    can_insert_chars = present(CAP_im) || present(CAP_ic) || present(CAP_IC);
    can_move_up = present(CAP_up) || present(CAP_UP);
    const char *me = cap(CAP_me);
    attributes_reset_by_me = me && ((cap(CAP_ue) && std::strcmp(me, cap(CAP_ue)) == 0) ||
                                    (cap(CAP_se) && std::strcmp(me, cap(CAP_se)) == 0));
}

void update_value_flags() {
    // Tabs serve as cursor motion only if the terminal has them and the driver passes them through
    // unexpanded.
    tabs_usable = term_values[VAL_pt].value && !driver_expands_tabs;
    meta_key = term_values[VAL_km].value != 0;
    margin_flags = (term_values[VAL_am].value ? MARGIN_AUTO : 0) |
                   (term_values[VAL_xn].value ? MARGIN_NEWLINE_GLITCH : 0);
}

// Copies every value but skip out and back to the front of the area, one after the other.
void compact_capability_area(int skip) {
    // The strings are gathered in a second buffer because table order is not area order: packing
    // in place could overwrite a string that a later row still has to copy. The area itself stays
    // untouched until the loop is done, so the pointers of later rows remain readable.
    char copy[CAP_AREA_SIZE];
    std::size_t fill = 0;
    for (int i = 0; i < CAP_STRING_COUNT; ++i) {
        if (i == skip || !term_strings[i].value) continue;
        std::size_t n = std::strlen(term_strings[i].value) + 1;
        std::memcpy(copy + fill, term_strings[i].value, n);
        term_strings[i].value = capability_area + fill;
        fill += n;
    }
    // The skipped row's bytes are given up, so its pointer has to go too; it would otherwise point
    // into the middle of other strings.
    if (skip >= 0) term_strings[skip].value = nullptr;
    std::memcpy(capability_area, copy, fill);
    capability_fill = fill;
}

// The driver's idea of the window, for query_window_size.
void driver_window_size(int &lines, int &columns) {
    struct winsize size {};
    // On failure, or for a dimension the driver reports as 0, the caller's number stays as it was.
    if (ioctl(current_terminal_fd(), TIOCGWINSZ, &size) < 0) return;
    if (size.ws_row) lines = size.ws_row;
    if (size.ws_col) columns = size.ws_col;
}

// Replaces the digits after the first "<name>#" field of text by value.
void replace_termcap_number(char *text, std::size_t room, const char *name, int value) {
    char field[4] = {name[0], name[1], '#', 0};
    char *at = std::strstr(text, field);
    if (!at) return;
    char *digits = at + 3;
    char *rest = digits;
    while (*rest >= '0' && *rest <= '9') ++rest;
    char number[16];
    int n = std::snprintf(number, sizeof number, "%d", value);
    std::size_t tail = std::strlen(rest);
    // The new text must fit with its terminator; if it does not, the text is left unchanged.
    if (static_cast<std::size_t>(digits - text) + n + tail + 1 > room) return;
    // The tail moves before the digits are written, because a longer number would overwrite its
    // start. Turning co#80 into co#132 shifts everything after the 80 one place right, terminator
    // included.
    std::memmove(digits + n, rest, tail + 1);
    std::memcpy(digits, number, static_cast<std::size_t>(n));
}

// Tells child programs about the new size, but changes just those variables that are already set;
// none is created here.
void rewrite_size_environment(int lines, int columns) {
    qchar number[24];
    if (env_value(STR_COLUMNS)) put_env_var(STR_COLUMNS, int_to_qstr(columns, number));
    if (env_value(STR_LINES)) put_env_var(STR_LINES, int_to_qstr(lines, number));
    if (const qchar *termcap = env_value(STR_TERMCAP)) {
        char text[TERMCAP_TEXT_LIMIT + 1];
        std::size_t n = 0;
        for (; termcap[n] && n < TERMCAP_TEXT_LIMIT; ++n) text[n] = static_cast<char>(termcap[n] & 0xff);
        text[n] = 0;
        replace_termcap_number(text, sizeof text, "co", columns);
        replace_termcap_number(text, sizeof text, "li", lines);
        put_env_var(STR_TERMCAP, widen_str(text));
    }
}

// The dumb settings, after a message saying why.
void use_dumb_settings(int found, const char *type) {
    // tgetent returns a negative number when the database cannot be opened and 0 when it has no
    // entry for the type.
    if (found < 0)
        print_formatted("%s", catalog_text(7, 20, "vorn: Cannot open /etc/termcap.\n"));
    else
        print_formatted(catalog_text(7, 21, "vorn: No entry for terminal type \"%s\"\n"), type);
    print_formatted("%s", catalog_text(7, 22, "vorn: using dumb terminal settings.\n"));
    term_values[VAL_co].value = DEFAULT_COLUMNS;
    // The 0 does not last: load_terminal_capabilities raises a line count below 1 to
    // DEFAULT_LINES.
    term_values[VAL_li].value = 0;
    term_values[VAL_km].value = 0;
    term_values[VAL_pt].value = 0;
    for (int i = 0; i < CAP_STRING_COUNT; ++i) store_capability_string(i, nullptr);
}

void read_description(const char *type) {
    // Static because termcap libraries may keep a pointer to this buffer, and echo_capability
    // calls tgetstr and tgetflag long after this function has returned.
    static char entry[CAP_AREA_SIZE];
    std::memset(entry, 0, sizeof entry);
    int found = tgetent(entry, type);
    if (found <= 0) {
        use_dumb_settings(found, type);
        return;
    }
    // The xt flag marks terminals whose tabs wipe out the text they pass over, which makes them
    // useless as plain cursor motion.
    term_values[VAL_pt].value = tgetflag("pt") && !tgetflag("xt");
    term_values[VAL_km].value = tgetflag("km") || tgetflag("MT");
    term_values[VAL_am].value = tgetflag("am");
    term_values[VAL_xn].value = tgetflag("xn");
    // tgetnum gives -1 for a number the entry lacks; the caller replaces that with a default.
    term_values[VAL_co].value = tgetnum("co");
    term_values[VAL_li].value = tgetnum("li");
    for (int i = 0; i < CAP_STRING_COUNT; ++i) {
        char buffer[CAP_AREA_SIZE];
        // tgetstr advances the pointer it is given, so each name starts again at the front of a
        // fresh buffer. The result lives only for this pass, and store_capability_string copies
        // it; a null result clears the row.
        char *area = buffer;
        store_capability_string(i, tgetstr(term_strings[i].name, &area));
    }
}

}  // namespace

// Null and empty text are accepted, so callers can pass the result of cap() without testing it.
// affected_lines scales the padding that tputs adds for capabilities whose delay depends on the
// number of lines.
void send_capability(const char *text, int affected_lines) {
    if (text && *text) tputs(text, affected_lines, put_output_byte);
}

const char *capability_string(const char *name) {
    int row = name ? find_string_row(name) : -1;
    return row >= 0 ? cap(row) : nullptr;
}

// Message set 4 numbers the strings first and the values after them: with 36 strings, al is
// message 1 and am is message 37. The built-in text is the fallback.
void init_capability_names() {
    for (int i = 0; i < CAP_STRING_COUNT; ++i)
        term_strings[i].description = catalog_text(4, i + 1, term_strings[i].description);
    for (int i = 0; i < VAL_COUNT; ++i)
        term_values[i].description = catalog_text(4, CAP_STRING_COUNT + i + 1, term_values[i].description);
}

// The steps depend on each other: the description fills the tables, the defaults repair the sizes,
// the flags are derived from the result, and the window size then allocates the displays. SIGWINCH
// stays blocked throughout, so a size change cannot be handled while the tables are half filled.
void load_terminal_capabilities() {
    sigset_t winch, old;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    change_signal_mask(SIG_BLOCK, &winch, &old);
    capabilities_loaded = true;
    const char *type = std::getenv("TERM");
    // An unset or empty TERM, and the types wm and dmx, are looked up as dumb.
    if (!type || !*type || std::strcmp(type, "wm") == 0 || std::strcmp(type, "dmx") == 0) type = "dumb";
    read_description(type);
    if (term_values[VAL_co].value <= 1) term_values[VAL_co].value = DEFAULT_COLUMNS;
    if (term_values[VAL_li].value < 1) term_values[VAL_li].value = DEFAULT_LINES;
    listing_width = term_values[VAL_co].value;
    listing_height = term_values[VAL_li].value;
    update_value_flags();
    update_derived_flags();
    current_attributes = 0;
    int lines, columns;
    // The driver's size takes precedence over the description's. It is applied even when nothing
    // differs, because apply_window_size is what allocates the displays.
    query_window_size(lines, columns);
    apply_window_size(lines, columns);
    change_signal_mask(SIG_SETMASK, &old, nullptr);
    bind_terminal_arrows();
}

// Gives a row a private copy of text: null or empty text clears it, a string no longer than the
// present one is written over it, and a longer one is appended to the area.
void store_capability_string(int row, const char *text) {
    if (row < 0 || row >= CAP_STRING_COUNT) return;
    term_cap_row &r = term_strings[row];
    if (!text || !*text) {
        r.value = nullptr;
        return;
    }
    std::size_t n = std::strlen(text) + 1;
    // Replacing a string of 5 characters (6 bytes) by one of 3 needs 4 bytes and reuses the old
    // place. memmove is used because text may lie inside the very string being replaced.
    if (r.value && std::strlen(r.value) + 1 >= n) {
        std::memmove(r.value, text, n);
        return;
    }
    // text may point into the area itself (a settc copying one value to another).
    char copy[CAP_AREA_SIZE];
    if (n > sizeof copy) {
        set_command_name("settc");
        raise_error(e_out_of_termcap_space | RAISE_WITH_NAME);
    }
    std::memcpy(copy, text, n);
    // The copy above has to come first, since compaction moves the bytes text may point to. This
    // row's old string is left out because it is about to be replaced, which frees its space as
    // well.
    if (CAP_AREA_SIZE - capability_fill < n + CAP_AREA_SLACK) compact_capability_area(row);
    // Still too little room after compaction. The memcpy below relies on raise_error not
    // returning.
    if (CAP_AREA_SIZE - capability_fill < n) {
        set_command_name("settc");
        raise_error(e_out_of_termcap_space | RAISE_WITH_NAME);
    }
    std::memcpy(capability_area + capability_fill, copy, n);
    r.value = capability_area + capability_fill;
    capability_fill += n;
}

// Reports the size and whether it differs from the table, without changing the table;
// apply_window_size does that.
int query_window_size(int &lines, int &columns) {
    lines = term_values[VAL_li].value;
    columns = term_values[VAL_co].value;
    driver_window_size(lines, columns);
    return lines != term_values[VAL_li].value || columns != term_values[VAL_co].value;
}

// Stores the size, passes it on to the listing dimensions and the environment, and rebuilds both
// displays. Since the rebuilt displays are empty and the tracked cursor is back at 0,0, the next
// refresh draws the whole line.
void apply_window_size(int lines, int columns) {
    term_values[VAL_co].value = columns < 2 ? DEFAULT_COLUMNS : columns;
    term_values[VAL_li].value = lines <= 0 ? DEFAULT_LINES : lines;
    listing_width = term_values[VAL_co].value;
    listing_height = term_values[VAL_li].value;
    // The environment gets real sizes only, not defaults put in for unusable numbers.
    if (columns >= 2 && lines > 0) rewrite_size_environment(lines, columns);
    alloc_display_rows();
}

void alloc_display_rows() { resize_displays(term_values[VAL_co].value); }

// Moves from the tracked row to row and updates cursor_row. Going down may change the column as
// well, so callers that need both set the row first and the column after it.
void cursor_to_row(int row) {
    if (!current_display || row == cursor_row || row < 0 || row >= display_row_count) return;
    int n = row - cursor_row;
    if (n < 0) {
        n = -n;
        // The parameter form is used for several rows, or for one row when the single-step string
        // is missing. Moving up leaves the column alone.
        if (!present(CAP_UP) || (n == 1 && present(CAP_up))) {
            while (n-- > 0) send_capability(cap(CAP_up));
        } else {
            send_param(CAP_UP, n);
        }
        cursor_row = row;
        return;
    }
    while (cursor_row < row) {
        int width = display_width;
        const qchar *here = current_display[cursor_row];
        // Only for a row that shows something. From column 12 of an 80-column row the cursor goes
        // to column 79 and one cell is written; write_display_chars then advances cursor_row,
        // which is what moves this loop on. The column ends at 0, or at 1 on a terminal with the
        // newline glitch.
        if ((margin_flags & MARGIN_AUTO) && here[0]) {
            // Rewriting the last column makes the terminal wrap to the next row itself.
            cursor_to_column(width - 1);
            // A 0 cell means the remembered row ends before the margin, so a blank is what the
            // screen shows there.
            qchar cell = here[width - 1] ? here[width - 1] : static_cast<qchar>(' ');
            write_display_chars(&cell, 1);
        } else if (row - cursor_row > 1 && present(CAP_DO)) {
            send_param(CAP_DO, row - cursor_row);
            cursor_row = row;
        } else {
            // The newline is counted as returning to column 0 as well as going down a row.
            emit_byte('\n');
            ++cursor_row;
            cursor_column = 0;
        }
    }
}

// Picks a cheap way to the column, trying in turn a carriage return, the absolute ch, LE or
// backspaces to the left, and RI, tabs or rewritten text to the right. A column outside the row is
// ignored.
void cursor_to_column(int column) {
    if (!current_display || column == cursor_column || column < 0 || column >= display_width) return;
    if (column == 0) {
        emit_byte('\r');
        cursor_column = 0;
        return;
    }
    int distance = column - cursor_column;
    int far = distance > SHORT_MOVE || distance < -SHORT_MOVE;
    if (far && present(CAP_ch)) {
        send_capability(tgoto(cap(CAP_ch), column, column));
        cursor_column = column;
        return;
    }
    if (distance < 0) {
        if (far && present(CAP_LE)) {
            send_param(CAP_LE, -distance);
            cursor_column = column;
            return;
        }
        // The cost of reaching the column from the left margin, by tabs and then single cells.
        // Going from 30 to 17 takes 13 backspaces, but with tabs only 17 / 8 + 17 % 8 = 3 steps
        // after a carriage return, so the return wins; without tabs the cost is 17 and the
        // backspaces win.
        int from_start = tabs_usable ? column / TAB_WIDTH + column % TAB_WIDTH : column;
        if (-distance <= from_start) {
            for (int i = 0; i < -distance; ++i) emit_byte('\b');
            cursor_column = column;
            return;
        }
        emit_byte('\r');
        cursor_column = 0;
        // From here on this is a move to the right starting at column 0, so the distance is
        // measured again and RI may become worthwhile.
        distance = column;
        far = distance > SHORT_MOVE;
    }
    if (far && present(CAP_RI)) {
        send_param(CAP_RI, column - cursor_column);
        cursor_column = column;
        return;
    }
    if (tabs_usable) {
        // The last tab stop not beyond the target. From column 3 to 21 the stop is 16: two tabs
        // reach 8 and 16, and the loop below writes the remaining 5 cells. A cursor already past
        // the stop sends no tab.
        int stop = column - column % TAB_WIDTH;
        while (cursor_column < stop) {
            emit_byte('\t');
            cursor_column = cursor_column - cursor_column % TAB_WIDTH + TAB_WIDTH;
        }
    }
    // What the row shows between here and the target, written again.
    const qchar *row = current_display[cursor_row];
    // Rewriting a cell with its own content and attributes moves the cursor without changing the
    // picture. This depends on current_display matching the screen.
    while (cursor_column < column) {
        qchar cell = row[cursor_column] ? row[cursor_column] : static_cast<qchar>(' ');
        int before = cursor_column;
        write_display_chars(&cell, 1);
        // Keeps the loop from running forever should a write not advance the cursor.
        if (cursor_column <= before) break;
    }
}

namespace {

void write_one_cell(qchar cell) {
    // A literal cell has exactly ATTR_LITERAL in its high byte and the run's index in the low
    // byte, as put_prompt builds it.
    if ((cell & ATTR_LITERAL) && (cell & 0xff00) == ATTR_LITERAL) {
        // A literal run: its characters as they are, then the prompt character after it.
        const qchar *p = literal_run_table[cell & 0xff];
        if (!p) return;
        // These bytes take no column in the tracking: the whole cell, run and following character
        // together, counts as one.
        for (; *p & ATTR_LITERAL; ++p) emit_byte(*p & 0xff);
        if (*p) {
            switch_text_attributes(*p);
            emit_byte(*p & 0xff);
        }
        return;
    }
    switch_text_attributes(cell);
    emit_byte(cell ? cell & 0xff : ' ');
}

}  // namespace

// Sends cells and advances the tracked cursor, with each cell counted as one column. It does not
// store anything in current_display; the caller keeps the remembered row in step. Callers must
// also not assume the cursor is still on the same row afterwards, since reaching the margin may
// move it to the next.
void write_display_chars(const qchar *cells, int count) {
    if (!current_display || count <= 0 || count > display_width) return;
    for (int i = 0; i < count; ++i) {
        write_one_cell(cells[i]);
        ++cursor_column;
    }
    if (cursor_column < display_width) return;
    // Without automatic margins the terminal stays on the last column after writing it.
    if (!(margin_flags & MARGIN_AUTO)) {
        cursor_column = display_width - 1;
        return;
    }
    cursor_column = 0;
    // On the last row of the display the tracked row stays where it is.
    if (cursor_row + 1 < display_row_count) ++cursor_row;
    if (margin_flags & MARGIN_NEWLINE_GLITCH) {
        // The terminal waits at the margin: writing the next row's first cell moves it for real.
        qchar first = current_display[cursor_row][0];
        write_one_cell(first ? first : static_cast<qchar>(' '));
        // One cell of the new row has been written, so the cursor stands after it. The tracked
        // position is therefore column 1, not 0.
        cursor_column = 1;
    }
}

// Deletes count characters at the cursor, the rest of the row moving left. The terminal alone is
// changed here; delete_cells updates the remembered row alongside.
void erase_display_chars(int count) {
    if (!can_delete_chars) {
        flush_output();
        return;
    }
    if (count <= 0 || count > display_width) return;
    // DC does it in one string when there are several to delete or when dc is missing. Otherwise
    // dc is repeated between dm and ed, which send nothing on terminals that lack them.
    if (present(CAP_DC) && (count > 1 || !present(CAP_dc))) {
        send_param(CAP_DC, count);
        return;
    }
    send_capability(cap(CAP_dm));
    for (int i = 0; i < count; ++i) send_capability(cap(CAP_dc));
    send_capability(cap(CAP_ed));
}

void insert_display_chars(const qchar *cells, int count) {
    if (!can_insert_chars) {
        flush_output();
        return;
    }
    if (count <= 0 || count > display_width) return;
    // IC opens count blank places at the cursor, and the cells are then written into them.
    if (present(CAP_IC) && (count > 1 || !present(CAP_ic))) {
        send_param(CAP_IC, count);
        write_display_chars(cells, count);
        return;
    }
    // Insert mode is entered only if ei can end it again; a terminal left in that mode would push
    // text along on later writes.
    if (present(CAP_im) && present(CAP_ei)) {
        send_capability(cap(CAP_im));
        write_display_chars(cells, count);
        send_capability(cap(CAP_ip));
        send_capability(cap(CAP_ei));
        return;
    }
    // Without insert mode, ic opens one place at a time and the cell fills it before the next is
    // opened.
    for (int i = 0; i < count; ++i) {
        send_capability(cap(CAP_ic));
        write_display_chars(cells + i, 1);
        send_capability(cap(CAP_ip));
    }
}

// With ce the cursor stays put and count is not used. Without it, count blanks cover the old text
// and the cursor moves along with them, so count must reach to the end of what is shown.
void erase_to_line_end(int count) {
    if (present(CAP_ce)) {
        send_capability(cap(CAP_ce));
        return;
    }
    for (int i = 0; i < count; ++i) emit_byte(' ');
    cursor_column += count;
}

// The tracked cursor and the remembered rows are not touched here. Lacking both cl and the pair ho
// and cd, the terminal just gets a fresh line.
void erase_screen() {
    if (present(CAP_cl)) {
        send_capability(cap(CAP_cl), term_values[VAL_li].value);
    } else if (present(CAP_ho) && present(CAP_cd)) {
        send_capability(cap(CAP_ho));
        send_capability(cap(CAP_cd));
    } else {
        emit_byte('\r');
        emit_byte('\n');
    }
}

// Without cd, ce clears the rest of the current row and the rows below keep their text.
void clear_below() {
    if (present(CAP_cd))
        send_capability(cap(CAP_cd));
    else
        send_capability(cap(CAP_ce));
}

namespace {

// Standout and underline: on only where the terminal can also turn it off again.
void switch_one_attribute(int bit, int wanted, int on, int off) {
    if ((wanted & bit) == (current_attributes & bit)) return;
    if (wanted & bit) {
        // The bit stays clear in current_attributes, so the record still matches the terminal.
        if (!present(off)) return;
        send_capability(cap(on));
        current_attributes |= bit;
    } else {
        send_capability(cap(off));
        current_attributes &= ~bit;
    }
}

}  // namespace

// Brings the terminal from current_attributes to the display bits of attributes, sending nothing
// when they already agree. Other bits, such as the character itself, are masked off, so a whole
// cell can be passed.
void switch_text_attributes(int attributes) {
    constexpr int SHOWN = ATTR_UNDERLINE | ATTR_BOLD | ATTR_STANDOUT;
    int wanted = attributes & SHOWN;
    if (wanted == current_attributes) return;
    // Something has to be turned off and its end string would end everything. With bold and
    // underline on and only bold wanted, me is sent, the record becomes 0, and the code below
    // turns bold on again.
    if (attributes_reset_by_me && (current_attributes & ~wanted)) {
        send_capability(cap(CAP_me));
        current_attributes = 0;
    }
    if ((wanted & ATTR_BOLD) != (current_attributes & ATTR_BOLD)) {
        if (wanted & ATTR_BOLD) {
            if (present(CAP_md) && present(CAP_me)) {
                send_capability(cap(CAP_md));
                current_attributes |= ATTR_BOLD;
            }
        } else {
            if (present(CAP_md) && present(CAP_me)) {
                send_capability(cap(CAP_me));
                // me ends every attribute: standout and underline are off now too.
                if (current_attributes & ATTR_STANDOUT) send_capability(cap(CAP_se));
                if (current_attributes & ATTR_UNDERLINE) send_capability(cap(CAP_ue));
                // Clearing the whole record makes the two calls below turn standout and underline
                // on again if they are still wanted. They have to come after the bold step for
                // that reason.
                current_attributes = 0;
            } else {
                current_attributes &= ~ATTR_BOLD;
            }
        }
    }
    switch_one_attribute(ATTR_STANDOUT, wanted, CAP_so, CAP_se);
    switch_one_attribute(ATTR_UNDERLINE, wanted, CAP_us, CAP_ue);
}

// The beepcmd alias is run even when nobeep is set; nobeep silences only the bell itself. A
// visible bell needs both the variable and vb, and falls back to the audible one.
void ring_bell() {
    run_beepcmd_alias();
    if (var_lookup(STR_nobeep, var_tree)) return;
    if (var_lookup(STR_visiblebell, var_tree) && present(CAP_vb))
        send_capability(cap(CAP_vb));
    else if (present(CAP_bl))
        send_capability(cap(CAP_bl));
    else
        emit_byte('\a');
    flush_output();
}

void print_terminal_info() {
    const char *yes = catalog_text(7, 10, "has"), *no = catalog_text(7, 11, "does not have");
    print_formatted("%s", catalog_text(7, 1, "\n\tVorn thinks your terminal has the\n"));
    print_formatted("%s", catalog_text(7, 2, "\tfollowing characteristics:\n\n"));
    print_formatted(catalog_text(7, 3, "\tIt has %d columns and %d lines\n"), term_values[VAL_co].value,
                    term_values[VAL_li].value);
    print_formatted(catalog_text(7, 4, "\tIt has %s meta key\n"),
                    meta_key ? catalog_text(7, 5, "a") : catalog_text(7, 6, "no"));
    print_formatted(catalog_text(7, 7, "\tIt can%s use tabs\n"), tabs_usable ? "" : catalog_text(7, 8, " not"));
    print_formatted(catalog_text(7, 9, "\tIt %s automatic margins\n"), (margin_flags & MARGIN_AUTO) ? yes : no);
    if (margin_flags & MARGIN_AUTO)
        print_formatted(catalog_text(7, 12, "\tIt %s magic margins\n"),
                        (margin_flags & MARGIN_NEWLINE_GLITCH) ? yes : no);
    for (int i = 0; i < CAP_STRING_COUNT; ++i)
        print_formatted("\t%36s (%s) == %s\n", term_strings[i].description, term_strings[i].name,
                        present(i) ? term_strings[i].value : catalog_text(7, 13, "(empty)"));
    print_formatted("\n");
}

void set_capability_value(const char *name, const char *value) {
    set_command_name("settc");
    // String capabilities are looked up first, then values; the flags that depend on the changed
    // table are recomputed before returning.
    int row = find_string_row(name);
    if (row >= 0) {
        store_capability_string(row, value);
        update_derived_flags();
        return;
    }
    int v = find_value_row(name);
    if (v == VAL_am || v == VAL_pt || v == VAL_km || v == VAL_xn) {
        int flag;
        if (std::strcmp(value, "yes") == 0)
            flag = 1;
        else if (std::strcmp(value, "no") == 0)
            flag = 0;
        else
            raise_error(e_usage_settc, name);
        term_values[v].value = flag;
        update_value_flags();
        // Passing the same size again empties both displays, because the wrapping at the margin
        // has changed and the next refresh should start from an empty row record.
        if (v == VAL_am || v == VAL_xn) apply_window_size(term_values[VAL_li].value, term_values[VAL_co].value);
        return;
    }
    if (v == VAL_li || v == VAL_co) {
        // atoi turns text that is no number into 0, and apply_window_size replaces sizes that are
        // too small: co set to 1 becomes 80, li set to 0 becomes 24.
        term_values[v].value = std::atoi(value);
        apply_window_size(term_values[VAL_li].value, term_values[VAL_co].value);
        return;
    }
    raise_error(e_unknown_capability | RAISE_WITH_NAME, name);
}

namespace {

// The parameters a capability string takes: its highest %pN when it has one (terminfo form),
// else the termcap rule of one per %d-like conversion. -1 after a conversion not known, when
// verbose (raised).
int count_parameters(const char *s, bool verbose) {
    int highest = 0;
    // The highest index counts, not the number of uses: a string with %p1 twice and %p2 once takes
    // 2 parameters.
    for (const char *p = s; *p; ++p)
        if (p[0] == '%' && p[1] == 'p' && p[2] >= '1' && p[2] <= '9') highest = std::max(highest, p[2] - '0');
    if (highest) return highest;
    // In the termcap form %i%d;%d gives 2, since %i consumes nothing and each %d takes one
    // parameter.
    int count = 0;
    for (const char *p = s; *p; ++p) {
        if (*p != '%') continue;
        char c = *++p;
        // A lone % at the end has to stop the loop: strchr would match the terminator, and the
        // loop would then step past the end of the string.
        if (!c) break;
        if (std::strchr("+.23d", c))
            ++count;
        else if (!std::strchr("%>BDinr", c) && verbose)
            raise_error(e_unknown_termcap_parameter | RAISE_WITH_NAME, c);
    }
    return count;
}

bool numeric_word(const qchar *w) {
    if (!w) return false;
    // A minus sign is allowed, but the test below rejects one with no digits after it.
    if ((*w & CHAR_MASK) == '-') ++w;
    return *w && all_digits(w);
}

void print_yes_no(bool yes) {
    print_formatted("%s\n", yes ? catalog_text(7, 14, "yes") : catalog_text(7, 15, "no"));
}

// The names echotc answers itself rather than from the description; false for any other name.
bool echo_builtin_value(const char *name) {
    // The answers come from the tables and flags in use, so changes made by settc and the current
    // window size show up here.
    auto is = [name](const char *n) { return std::strcmp(name, n) == 0; };
    if (is("tabs")) {
        print_yes_no(tabs_usable);
    } else if (is("meta")) {
        print_yes_no(term_values[VAL_km].value);
    } else if (is("xn")) {
        print_yes_no(margin_flags & MARGIN_NEWLINE_GLITCH);
    } else if (is("am")) {
        print_yes_no(margin_flags & MARGIN_AUTO);
    } else if (is("baud")) {
        print_formatted("%s\n", speed_name(tty_speed));
    } else if (is("rows") || is("lines")) {
        print_formatted("%d\n", term_values[VAL_li].value);
    } else if (is("cols")) {
        print_formatted("%d\n", term_values[VAL_co].value);
    } else {
        return false;
    }
    return true;
}

// Frees the expanded words on the early returns of echo_capability as well as at its end. v keeps
// the start of the vector while w walks along it.
struct owned_words {
    qchar **v;
    ~owned_words() { free_vec(v); }
};

}  // namespace

void echo_capability(qchar **words) {
    set_command_name("echotc");
    owned_words owned{expanded_words(words)};
    qchar **w = owned.v;
    bool silent = false, verbose = false;
    for (; *w && ((*w)[0] & CHAR_MASK) == '-'; ++w) {
        if (qstr_equal_text(*w, "-s"))
            silent = true;
        else if (qstr_equal_text(*w, "-v"))
            verbose = true;
        else
            raise_error(e_usage_echotc);
    }
    if (!*w) return;
    char name[64];
    std::snprintf(name, sizeof name, "%s", narrow_qstr(*w++));
    if (echo_builtin_value(name)) return;
    // The table comes first, so a value changed by settc is the one sent; names outside the table
    // are then looked up in the terminal's description.
    const char *s = capability_string(name);
    char fetched[CAP_AREA_SIZE];
    if (!s) {
        char *area = fetched;
        s = tgetstr(name, &area);
    }
    if (!s || !*s) {
        // No string by that name, but it may be a flag that is set. A flag that is off cannot be
        // told from an unknown name and is treated as one.
        if (tgetflag(name) > 0) {
            print_formatted("%s\n", catalog_text(7, 14, "yes"));
            return;
        }
        if (silent) return;
        raise_error(e_unknown_capability | RAISE_WITH_NAME, name);
    }
    int needed = count_parameters(s, verbose);
    std::size_t given = vec_len(w);
    if (needed == 0) {
        send_capability(s);
    } else if (needed == 1) {
        if (!numeric_word(w[0])) raise_error(e_requires_arguments | RAISE_WITH_NAME, name, 1);
        // A single parameter goes in the line argument, which tgoto hands to the first conversion
        // of the string.
        send_capability(tgoto(s, 0, std::atoi(narrow_qstr(w[0]))));
    } else {
        if (needed > 2 && verbose) raise_error(e_too_many_arguments_for | RAISE_WITH_NAME, name, needed);
        if (!numeric_word(w[0]) || !numeric_word(w[1])) raise_error(e_requires_arguments | RAISE_WITH_NAME, name, 2);
        int column = std::atoi(narrow_qstr(w[0]));
        int line = std::atoi(narrow_qstr(w[1]));
        send_capability(tgoto(s, column, line));
        // Two parameters are sent however many the string asks for, so the check for surplus words
        // below counts against 2.
        needed = 2;
    }
    // The capability is sent and flushed before surplus words are reported, so it takes effect
    // even when the command ends in an error.
    flush_output();
    if (given > static_cast<std::size_t>(needed) && !silent)
        raise_error(e_too_many_arguments_for | RAISE_WITH_NAME, name, needed);
}

void bi_settc(qchar **words, cmd_node *) {
    // The description has to be read before the change is made, because a later load would
    // overwrite it.
    if (!capabilities_loaded) load_terminal_capabilities();
    char name[1024], value[1024];
    std::snprintf(name, sizeof name, "%s", narrow_qstr(words[1]));
    std::snprintf(value, sizeof value, "%s", narrow_qstr(words[2]));
    set_capability_value(name, value);
}

void bi_telltc(qchar **, cmd_node *) {
    if (!capabilities_loaded) load_terminal_capabilities();
    print_terminal_info();
}

void bi_echotc(qchar **words, cmd_node *) {
    if (!capabilities_loaded) load_terminal_capabilities();
    echo_capability(words + 1);
}

}  // namespace vorn
