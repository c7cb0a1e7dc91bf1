// The line editor's display refresh. It never redraws the whole line when a few characters
// change: it keeps what the terminal shows (current_display), builds what it should show
// (virtual_display) from the expanded prompt and the edit line, and for each screen row sends
// the shortest run of moves, insertions, deletions and overwrites that turns the old row into the
// new one. The terminal operations come from ed.screen.
#include "ed.refresh.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ed.screen.h"
#include "sh.char.h"
#include "sh.print.h"
#include "vn.prompt.h"

namespace vorn {

refresh_source display_source;
qchar **current_display = nullptr, **virtual_display = nullptr;
int display_width = 0, display_row_count = 0;
int cursor_row = 0, cursor_column = 0;
int display_rows_used = 0;
const qchar *literal_run_table[LITERAL_RUNS];

namespace {

constexpr int TAB_WIDTH = 8;
constexpr int MIN_MATCH = 4;  // shorter runs and suffixes are not worth a move

// The storage behind the two row-pointer arrays.
std::vector<qchar> current_cells, virtual_cells;
std::vector<qchar *> current_rows, virtual_rows;

// The virtual cursor while the virtual display is built, and whether the last cell put filled
// its row (so that a newline right after does not add a row of its own).
int vrow = 0, vcol = 0;
bool vwrapped = false;

void layout_rows(std::vector<qchar> &cells, std::vector<qchar *> &rows, int width, int count) {
    cells.assign(static_cast<std::size_t>(count) * (width + 1), 0);
    rows.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) rows[i] = cells.data() + static_cast<std::size_t>(i) * (width + 1);
}

void put_display_cell(qchar c) {
    vwrapped = false;
    if (vrow >= display_row_count) return;
    virtual_display[vrow][vcol] = c;
    if (c == 0) return;
    if (++vcol >= display_width) {
        virtual_display[vrow][display_width] = 0;
        vcol = 0;
        ++vrow;
        vwrapped = true;
    }
}

// One character of the prompt or the line into the virtual display, in its visible form.
void vdisplay_put(qchar c) {
    int b = c & 0xff;
    qchar attributes = c & ATTR_MASK;
    if (b == '\n') {
        bool wrapped = vwrapped;
        put_display_cell(0);
        if (!wrapped) {
            vcol = 0;
            ++vrow;
        }
        return;
    }
    if (b == '\t') {
        do put_display_cell(' ' | attributes);
        while (vcol % TAB_WIDTH != 0);
        return;
    }
    if (b >= 0x80 && ascii_only_display) {
        put_display_cell('\\' | attributes);
        put_display_cell(('0' + ((b >> 6) & 7)) | attributes);
        put_display_cell(('0' + ((b >> 3) & 7)) | attributes);
        put_display_cell(('0' + (b & 7)) | attributes);
        return;
    }
    if (char_is(b, CC_CONTROL)) {
        put_display_cell('^');
        put_display_cell((b == 0x7f ? '?' : ((b | 0x40) & 0xff)) | attributes);
        return;
    }
    put_display_cell(c);
}

// The prompt into the virtual display; a literal run becomes one cell that stands for the run and
// the prompt character after it.
void put_prompt() {
    int runs = 0;
    for (const qchar *p = prompt_buffer; *p; ++p) {
        if (!(*p & ATTR_LITERAL)) {
            vdisplay_put(*p);
            continue;
        }
        const qchar *start = p;
        while (*p & ATTR_LITERAL) ++p;
        if (!*p) break;  // a run at the very end is not drawn
        if (runs < LITERAL_RUNS) {
            literal_run_table[runs] = start;
            put_display_cell(static_cast<qchar>(ATTR_LITERAL | runs));
            ++runs;
        } else {
            vdisplay_put(*p);  // past the table: the run is dropped, its character shown plainly
        }
    }
}

int row_length(const qchar *row) {
    int n = 0;
    while (n < display_width && row[n]) ++n;
    return n;
}

int trimmed_length(const qchar *row) {
    int n = row_length(row);
    while (n > 0 && row[n - 1] == ' ') --n;
    return n;
}

// Writes count cells of the new row at the terminal cursor, keeping the remembered row in step.
void write_cells(qchar *old, const qchar *cells, int count) {
    if (count <= 0) return;
    count = std::min(count, display_width - cursor_column);
    if (count <= 0) return;
    display_copy_cells(old + cursor_column, cells, count);
    write_display_chars(cells, count);
}

void insert_cells(qchar *old, const qchar *cells, int count) {
    if (count <= 0) return;
    display_insert_cells(old, cursor_column, cells, count);
    insert_display_chars(cells, count);
}

void delete_cells(qchar *old, int count) {
    if (count <= 0) return;
    display_delete_cells(old, cursor_column, count);
    erase_display_chars(count);
}

// The shape of one row's difference, as offsets into the rows.
struct row_diff {
    int first;             // first difference (same in both rows)
    int old_end, new_end;  // lengths without trailing blanks
    int old_suffix, new_suffix;  // start of the common suffix (the ends when none is used)
    int old_run, new_run, run;   // the matched run inside the middle; run 0: none
};

void find_suffix(const qchar *old, const qchar *new_row, row_diff &d) {
    int o = d.old_end, n = d.new_end;
    while (o > d.first && n > d.first && old[o - 1] == new_row[n - 1]) --o, --n;
    if (d.old_end - o < MIN_MATCH) {
        o = d.old_end;
        n = d.new_end;
    }
    d.old_suffix = o;
    d.new_suffix = n;
}

int agreement(const qchar *a, int a_end, const qchar *b, int b_end) {
    int k = 0;
    while (k < a_end && k < b_end && a[k] == b[k]) ++k;
    return k;
}

// The longest run of fixed (from first on) found again in searched between first and its end,
// near enough to first to be worth a shift; at is where it starts in searched.
struct run_match {
    int at = 0, length = 0;
};
run_match find_again(const qchar *searched, int searched_end, const qchar *fixed, int fixed_end, int first) {
    run_match best;
    for (int p = first; p < searched_end; ++p) {
        if (searched[p] != fixed[first]) continue;
        int k = agreement(searched + p, searched_end - p, fixed + first, fixed_end - first);
        if (k > best.length && p - first < 2 * k) best = {p, k};
    }
    return best;
}

// The longest run of old text found again in the new middle (an insertion before it) or of new
// text found again in the old middle (a deletion before it), the longer one winning.
void find_run(const qchar *old, const qchar *new_row, row_diff &d) {
    d.run = 0;
    d.old_run = d.old_suffix;
    d.new_run = d.new_suffix;
    if (d.first >= d.old_suffix || d.first >= d.new_suffix) return;
    run_match insertion = find_again(new_row, d.new_suffix, old, d.old_suffix, d.first);
    if (insertion.length > 0) {
        d.run = insertion.length;
        d.new_run = insertion.at;
        d.old_run = d.first;
    }
    run_match deletion = find_again(old, d.old_suffix, new_row, d.new_suffix, d.first);
    if (deletion.length > d.run) {
        d.run = deletion.length;
        d.old_run = deletion.at;
        d.new_run = d.first;
    }
}

void drop_run(row_diff &d) {
    d.run = 0;
    d.old_run = d.old_suffix;
    d.new_run = d.new_suffix;
}

void drop_suffix(row_diff &d) {
    bool no_run = d.run == 0;
    d.old_suffix = d.old_end;
    d.new_suffix = d.new_end;
    if (no_run) drop_run(d);
}

int front_shift(const row_diff &d) { return (d.new_run - d.first) - (d.old_run - d.first); }
int back_shift(const row_diff &d) {
    return (d.new_suffix - (d.new_run + d.run)) - (d.old_suffix - (d.old_run + d.run));
}

// What a terminal without insertion or deletion cannot use.
void fit_to_terminal(row_diff &d) {
    if (!can_insert_chars) {
        if (front_shift(d) > 0) drop_run(d);
        if (back_shift(d) > 0) drop_suffix(d);
        if (d.old_suffix < d.new_suffix) drop_suffix(d);
    }
    if (!can_delete_chars) {
        if (front_shift(d) < 0) drop_run(d);
        if (back_shift(d) < 0) drop_suffix(d);
        if (d.new_suffix < d.old_suffix) drop_suffix(d);
    }
    if (d.run > 0 && d.run < MIN_MATCH) drop_run(d);
}

// Writing up to the margin leaves the terminal cursor on the next row: every move inside a row
// goes back to the row first.
void move_in_row(int row, int column) {
    cursor_to_row(row);
    cursor_to_column(column);
}

// Writes count cells at the cursor, the first `inserted` of them inserted before what follows.
void insert_and_write(qchar *old, const qchar *cells, int count, int inserted) {
    if (inserted > 0) {
        insert_cells(old, cells, inserted);
    } else {
        inserted = 0;
    }
    write_cells(old, cells + inserted, count - inserted);
}

// One row being turned from old into new_row.
struct row_sync {
    qchar *old;
    const qchar *new_row;
    int row;
    row_diff d;
    bool suffix_used;
};

// The text before the run, when it grew and fits or when it shrank. Returns the shift applied,
// with done set; a growth that does not fit is left to the back step.
int sync_front(row_sync &s, bool &done) {
    const row_diff &d = s.d;
    int fx = front_shift(d);
    int old_text_end = s.suffix_used ? d.old_end : d.old_run + d.run;
    done = false;
    if (fx > 0 && d.new_run > d.first && old_text_end + fx < display_width) {
        move_in_row(s.row, d.first);
        // With nothing after the run there is nothing to push along: plain writing does.
        insert_and_write(s.old, s.new_row + d.first, d.new_run - d.first, d.new_run == d.new_end ? 0 : fx);
        done = true;
        return fx;
    }
    if (fx < 0) {
        move_in_row(s.row, d.first);
        if (d.old_run == d.old_end) {
            write_cells(s.old, s.new_row + d.first, d.new_run - d.first);
            if (cursor_row == s.row) erase_to_line_end(d.old_end - d.new_end);
            for (int i = d.new_end; i < d.old_end && i < display_width; ++i) s.old[i] = ' ';
        } else {
            delete_cells(s.old, -fx);
            write_cells(s.old, s.new_row + d.first, d.new_run - d.first);
        }
        done = true;
        return fx;
    }
    return 0;
}

// The text between the run and the suffix, and a front growth the front step left.
void sync_back(row_sync &s, int applied, bool front_done) {
    const row_diff &d = s.d;
    int sx = back_shift(d);
    int run_end_new = d.new_run + d.run;
    int new_gap = d.new_suffix - run_end_new;
    if (sx < 0) {
        move_in_row(s.row, d.old_run + d.run + applied);
        if (s.suffix_used) {
            delete_cells(s.old, -sx);
            write_cells(s.old, s.new_row + run_end_new, new_gap);
        } else {
            write_cells(s.old, s.new_row + run_end_new, new_gap);
            int shown = d.old_end + applied;
            int now = cursor_column;
            // Writing up to the margin has taken the cursor to the next row: nothing is left.
            if (cursor_row == s.row && shown > now) {
                erase_to_line_end(std::min(shown, display_width) - now);
                for (int i = now; i < shown && i < display_width; ++i) s.old[i] = ' ';
            }
        }
    }
    int new_front = d.new_run - d.first, old_front = d.old_run - d.first;
    if (!front_done && new_front > 0 && new_front >= old_front) {
        move_in_row(s.row, d.first);
        bool row_continues = d.new_run < d.new_end;
        insert_and_write(s.old, s.new_row + d.first, new_front, row_continues ? new_front - old_front : 0);
    }
    if (sx >= 0 && new_gap > 0) {
        move_in_row(s.row, run_end_new);
        insert_and_write(s.old, s.new_row + run_end_new, new_gap, s.suffix_used ? sx : 0);
    }
}

// Turns row `row` of the terminal from old into new_row.
void sync_display_row(qchar *old, const qchar *new_row, int row) {
    row_sync s{old, new_row, row, {}, false};
    row_diff &d = s.d;
    d.old_end = trimmed_length(old);
    d.new_end = trimmed_length(new_row);
    while (d.first < d.old_end && d.first < d.new_end && old[d.first] == new_row[d.first]) ++d.first;
    if (d.first >= d.old_end && d.first >= d.new_end) return;
    find_suffix(old, new_row, d);
    find_run(old, new_row, d);
    fit_to_terminal(d);
    s.suffix_used = d.old_suffix < d.old_end;
    cursor_to_row(row);
    bool front_done;
    int applied = sync_front(s, front_done);
    sync_back(s, applied, front_done);
}

const qchar *line_start() { return display_source.start; }
const qchar *line_end() { return display_source.end ? *display_source.end : nullptr; }
const qchar *line_cursor() { return display_source.cursor ? *display_source.cursor : nullptr; }

}  // namespace

void resize_displays(int width) {
    if (width < 1) width = 1;
    display_width = width;
    display_row_count = DISPLAY_CELLS / width + 1;
    layout_rows(current_cells, current_rows, width, display_row_count);
    layout_rows(virtual_cells, virtual_rows, width, display_row_count);
    current_display = current_rows.data();
    virtual_display = virtual_rows.data();
    mark_display_empty();
}

void display_insert_cells(qchar *row, int at, const qchar *cells, int count) {
    if (at < 0 || at >= display_width || count <= 0) return;
    count = std::min(count, display_width - at);
    for (int i = display_width - 1; i >= at + count; --i) row[i] = row[i - count];
    for (int i = 0; i < count; ++i) row[at + i] = cells[i];
    row[display_width] = 0;
}

void display_delete_cells(qchar *row, int at, int count) {
    if (at < 0 || at >= display_width || count <= 0) return;
    count = std::min(count, display_width - at);
    for (int i = at; i + count < display_width; ++i) row[i] = row[i + count];
    for (int i = display_width - count; i < display_width; ++i) row[i] = ' ';
    row[display_width] = 0;
}

void display_copy_cells(qchar *to, const qchar *from, int count) {
    for (int i = 0; i < count; ++i) to[i] = from[i];
}

void copy_display_row(qchar *to, const qchar *from) {
    int i = 0;
    for (; i < display_width && from[i]; ++i) to[i] = from[i];
    for (; i < display_width; ++i) to[i] = ' ';
    to[display_width] = 0;
}

void mark_display_empty() {
    cursor_row = cursor_column = 0;
    for (int i = 0; current_display && i < display_row_count; ++i) current_display[i][0] = 0;
    display_rows_used = 0;
}

void refresh_display() {
    if (!current_display) alloc_display_rows();
    int was_active = editor_active;
    editor_active = 0;
    vrow = vcol = 0;
    vwrapped = false;
    put_prompt();
    int want_row = vrow, want_column = vcol;
    const qchar *start = line_start(), *end = line_end(), *cursor = line_cursor();
    if (start && end) {
        for (const qchar *p = start; p < end; ++p) {
            if (p == cursor) want_row = vrow, want_column = vcol;
            vdisplay_put(*p & 0xff);
        }
        if (cursor == end) want_row = vrow, want_column = vcol;
    }
    put_display_cell(0);
    int last = std::min(vrow, display_row_count - 1);
    static std::vector<qchar> blank;
    blank.assign(static_cast<std::size_t>(display_width) + 1, 0);
    for (int r = 0; r <= last; ++r) {
        sync_display_row(current_display[r], virtual_display[r], r);
        copy_display_row(current_display[r], virtual_display[r]);
    }
    for (int r = last + 1; r <= display_rows_used && r < display_row_count; ++r) {
        sync_display_row(current_display[r], blank.data(), r);
        current_display[r][0] = 0;
    }
    display_rows_used = last;
    cursor_to_row(std::min(want_row, display_row_count - 1));
    cursor_to_column(want_column);
    switch_text_attributes(0);
    flush_output();
    editor_active = was_active;
}

void put_char_tracking(int c) {
    emit_byte(c & 0xff);
    if (cursor_row < display_row_count && cursor_column < display_width)
        current_display[cursor_row][cursor_column] = static_cast<qchar>(c & 0xff);
    if (++cursor_column < display_width) return;
    cursor_column = 0;
    if (cursor_row + 1 < display_row_count) {
        ++cursor_row;
        ++display_rows_used;
    }
    if ((margin_flags & MARGIN_AUTO) && (margin_flags & MARGIN_NEWLINE_GLITCH)) {
        emit_byte(' ');
        emit_byte('\b');
    } else if (!(margin_flags & MARGIN_AUTO)) {
        emit_byte('\r');
        emit_byte('\n');
    }
}

void refresh_after_insert() {
    const qchar *start = line_start(), *end = line_end(), *cursor = line_cursor();
    if (!current_display || !start || !cursor || cursor <= start || cursor != end ||
        (cursor[-1] & 0xff) == '\t') {
        refresh_display();
        return;
    }
    int b = cursor[-1] & 0xff;
    if (b >= 0x80 && ascii_only_display) {
        put_char_tracking('\\');
        put_char_tracking('0' + ((b >> 6) & 7));
        put_char_tracking('0' + ((b >> 3) & 7));
        put_char_tracking('0' + (b & 7));
    } else if (char_is(b, CC_CONTROL)) {
        put_char_tracking('^');
        put_char_tracking(b == 0x7f ? '?' : ((b | 0x40) & 0xff));
    } else {
        put_char_tracking(b);
    }
    flush_output();
}

namespace {

// Advances a (row, column) position over one character as the virtual display lays it out;
// wrapped tells that the last character filled its row (a newline then adds no row).
void advance_position(int c, int &row, int &column, bool &wrapped) {
    int b = c & 0xff;
    auto wrap = [&] {
        wrapped = column >= display_width && column - display_width == 0;
        if (column >= display_width) {
            column -= display_width;
            ++row;
        }
    };
    if (b == '\n') {
        if (!wrapped) ++row;
        column = 0;
        wrapped = false;
    } else if (b == '\t') {
        column = (column / TAB_WIDTH + 1) * TAB_WIDTH;
        wrap();
    } else if (b >= 0x80 && ascii_only_display) {
        column += 4;
        wrap();
    } else if (char_is(b, CC_CONTROL)) {
        if (column + 2 > display_width) {
            ++row;
            column = 1;
            wrapped = false;
        } else {
            column += 2;
            wrap();
        }
    } else {
        ++column;
        wrap();
    }
}

}  // namespace

void place_cursor() {
    if (!current_display) return;
    int row = 0, column = 0;
    bool wrapped = false;
    for (const qchar *p = prompt_buffer; *p; ++p)
        if (!(*p & ATTR_LITERAL)) advance_position(*p, row, column, wrapped);
    const qchar *start = line_start(), *cursor = line_cursor();
    if (start && cursor)
        for (const qchar *p = start; p < cursor; ++p) advance_position(*p, row, column, wrapped);
    cursor_to_row(std::min(row, display_row_count - 1));
    cursor_to_column(column);
    flush_output();
}

void move_below_line() {
    if (current_display) cursor_to_row(display_rows_used);
    emit_byte('\r');
    emit_byte('\n');
    if (current_display) mark_display_empty();
    flush_output();
}

void erase_edit_rows() {
    if (!current_display) return;
    if (can_clear_eol) {
        for (int r = display_rows_used; r >= 0; --r) {
            cursor_to_row(r);
            cursor_to_column(0);
            erase_to_line_end(display_width);
        }
    } else {
        cursor_to_row(display_rows_used);
        emit_byte('\r');
        emit_byte('\n');
    }
}

}  // namespace vorn
