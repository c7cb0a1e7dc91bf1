// The terminal as the line editor sees it: the terminal description read through the termcap
// library, the table of the 36 string capabilities and 6 values the editor uses (which `settc`
// can change), the window size, and the screen primitives on which the display refresh is
// built: cursor motion by row and column, writing cells, inserting and deleting characters,
// clearing, text attributes and the bell. Everything goes out through the core's output buffer.
#pragma once

#include "vn.str.h"

namespace vorn {

struct cmd_node;

// String capabilities, in table order; the enumerator after CAP_ is the capability's own name.
enum term_string_cap : int {
    CAP_al, CAP_bl, CAP_cd, CAP_ce, CAP_ch, CAP_cl, CAP_dc, CAP_dl, CAP_dm, CAP_ed, CAP_ei, CAP_fs,
    CAP_ho, CAP_ic, CAP_im, CAP_ip, CAP_kd, CAP_kl, CAP_kr, CAP_ku, CAP_md, CAP_me, CAP_nd, CAP_se,
    CAP_so, CAP_ts, CAP_up, CAP_us, CAP_ue, CAP_vb, CAP_DC, CAP_DO, CAP_IC, CAP_LE, CAP_RI, CAP_UP,
    CAP_STRING_COUNT
};
// Boolean and numeric values, in table order.
enum term_value_cap : int { VAL_am, VAL_pt, VAL_li, VAL_co, VAL_km, VAL_xn, VAL_COUNT };

struct term_cap_row {
    const char *name;         // two letters
    const char *description;  // from the catalog (set 4) once init_capability_names ran
    char *value;              // in the capability string area, or null
};
struct term_val_row {
    const char *name;
    const char *description;
    int value;
};
extern term_cap_row term_strings[CAP_STRING_COUNT];
extern term_val_row term_values[VAL_COUNT];

constexpr int MARGIN_AUTO = 1;        // am: the terminal wraps at the right margin
constexpr int MARGIN_NEWLINE_GLITCH = 2;  // xn: ... and ignores a newline right after the wrap

extern bool capabilities_loaded;
extern bool tabs_usable;  // pt, and only while the driver does not expand tabs
extern bool meta_key;     // km
extern int margin_flags;
extern bool can_clear_eol, can_delete_chars, can_insert_chars, can_move_up;
extern bool attributes_reset_by_me;
// The width and height the core's listings wrap to; kept equal to co and li.
extern int listing_width, listing_height;

inline int term_columns() { return term_values[VAL_co].value; }
inline int term_lines() { return term_values[VAL_li].value; }
// The stored value of a string capability, or null when it is absent or empty (the editor's
// arrow keys read kl, kr, ku and kd through this). Unknown names give null.
const char *capability_string(const char *name);

// Start-up: fills the descriptions from the catalog.
void init_capability_names();
// Reads the description named by TERM (dumb when unset, empty, "wm" or "dmx"), falls back to
// dumb settings with a message when there is none, applies the window size and binds the
// terminal's arrow keys. Sets capabilities_loaded.
void load_terminal_capabilities();
// Stores text (null or empty clears) as the value of row; raises "Out of termcap string space"
// when the 2048-byte area is full even after compacting it.
void store_capability_string(int row, const char *text);

// Fills lines and columns from li and co and the driver's window size; nonzero when either
// differs from li and co.
int query_window_size(int &lines, int &columns);
// Sets co and li (80 and 24 for invalid values), updates COLUMNS, LINES and TERMCAP when they
// are in the environment and both values were valid, and reallocates the displays.
void apply_window_size(int lines, int columns);
void alloc_display_rows();

// Screen primitives on the terminal cursor of the refresh (ed.refresh.h).
void cursor_to_row(int row);
void cursor_to_column(int column);
void write_display_chars(const qchar *cells, int count);
void erase_display_chars(int count);
void insert_display_chars(const qchar *cells, int count);
void erase_to_line_end(int count);
void erase_screen();
void clear_below();
// Switches the terminal to the ATTR_UNDERLINE, ATTR_BOLD and ATTR_STANDOUT bits of attributes.
void switch_text_attributes(int attributes);
// Runs the beepcmd hook, then (unless nobeep) the visible or audible bell.
void ring_bell();
// Sends one capability string (with its padding) through the raw output.
void send_capability(const char *text, int affected_lines = 1);

// The workers of telltc, settc and echotc; settc and echotc raise the shell's errors.
void print_terminal_info();
void set_capability_value(const char *name, const char *value);
void echo_capability(qchar **words);

// The builtins settc, telltc and echotc: they load the capabilities first when needed.
void bi_settc(qchar **words, cmd_node *node);
void bi_telltc(qchar **words, cmd_node *node);
void bi_echotc(qchar **words, cmd_node *node);

}  // namespace vorn
