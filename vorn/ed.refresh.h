// The display refresh of the line editor: it keeps what the terminal shows (current_display),
// builds what it should show (virtual_display) from the expanded prompt and the edit line, and
// sends for each screen row the shortest run of moves, insertions, deletions and overwrites that
// turns the old row into the new one. The terminal operations are in ed.screen.h.
#pragma once

#include "vn.str.h"

namespace vorn {

// What the refresh draws after the prompt: the editor points these once at its edit line (the
// buffer, and the places where it keeps its end and cursor), so that every redraw sees the line
// as it stands. An unset source draws the prompt alone.
struct refresh_source {
    const qchar *start = nullptr;
    qchar *const *end = nullptr;
    qchar *const *cursor = nullptr;
};
extern refresh_source display_source;

constexpr int DISPLAY_CELLS = 8192;  // cells of a display, whatever the width
constexpr int LITERAL_RUNS = 256;    // literal runs of a prompt that are remembered

// The two displays: display_row_count rows of width+1 cells, 0 ending a row.
extern qchar **current_display, **virtual_display;
extern int display_width, display_row_count;
// The terminal cursor within current_display, and the last row the prompt and line occupy.
extern int cursor_row, cursor_column;
extern int display_rows_used;
// The literal runs of the prompt being drawn: cell 0x0800 + n stands for the run at entry n.
extern const qchar *literal_run_table[LITERAL_RUNS];

// Allocates both displays for the given width (empty) and marks the display empty.
void resize_displays(int width);

// Redraws the line by difference against what the terminal shows.
void refresh_display();
// After a character was typed at the end of the line: writes just that character.
void refresh_after_insert();
// Moves the terminal cursor to the edit cursor without drawing.
void place_cursor();
// Leaves the cursor on a fresh row below the line, display empty, output flushed.
void move_below_line();
// The terminal's content is no longer known: cursor at 0,0 and every row empty.
void mark_display_empty();
// Clears the rows of the line (last to first) or, without ce, moves below them.
void erase_edit_rows();

// Row primitives on remembered rows (width+1 cells each).
void display_insert_cells(qchar *row, int at, const qchar *cells, int count);
void display_delete_cells(qchar *row, int at, int count);
void display_copy_cells(qchar *to, const qchar *from, int count);
void copy_display_row(qchar *to, const qchar *from);  // pads with blanks to the width

// Writes c at the terminal cursor, keeping current_display and the wrap in step.
void put_char_tracking(int c);

}  // namespace vorn
