// Terminal modes: the three attribute sets the shell switches between (execute mode while
// commands run, edit mode while the editor reads keys, quote mode for one quoted key), each
// derived from the terminal's own settings through a table of bits to force on and off that
// `setty` lists and changes; window-size changes; and the editor's set-up around them.
#pragma once

#include <termios.h>

#include "vn.str.h"

namespace vorn {

struct cmd_node;

// The shell's own order of the 25 control characters.
enum tty_char_index : int {
    TTY_INTR, TTY_QUIT, TTY_ERASE, TTY_KILL, TTY_EOF, TTY_EOL, TTY_EOL2, TTY_SLOT7, TTY_SLOT8,
    TTY_SLOT9, TTY_START, TTY_STOP, TTY_WERASE, TTY_SUSP, TTY_DSUSP, TTY_REPRINT, TTY_DISCARD,
    TTY_LNEXT, TTY_STATUS, TTY_SLOT19, TTY_SLOT20, TTY_SLOT21, TTY_SLOT22, TTY_MIN, TTY_TIME,
    TTY_CHAR_COUNT
};
enum tty_mode : int { MODE_EXECUTE, MODE_EDIT, MODE_QUOTE, MODE_COUNT };
enum tty_field : int { FIELD_IFLAG, FIELD_OFLAG, FIELD_CFLAG, FIELD_LFLAG, FIELD_CHARS, FIELD_COUNT };

struct tty_mask {
    const char *label;  // "iflag:" ...
    unsigned set;
    unsigned clear;
};
extern tty_mask tty_mode_masks[MODE_COUNT][FIELD_COUNT];

struct tty_mode_row {
    const char *name;
    unsigned bit;  // 0: not available on this system
    int field;
};
extern const tty_mode_row tty_mode_table[];
extern const int tty_mode_rows;

// The characters of each set, in tty_char_index order; 0 disables a character.
extern unsigned char execute_chars[TTY_CHAR_COUNT], edit_chars[TTY_CHAR_COUNT];
extern struct termios execute_attrs, edit_attrs, current_attrs;
extern bool in_edit_mode, in_quote_mode, setty_changed;
extern int tty_8bit;  // -1 until probed, then whether characters are 8 bits
extern int terminal_fd;  // the descriptor whose modes are switched
extern bool driver_expands_tabs;  // the driver turns tabs into blanks
extern speed_t tty_speed;         // the terminal's speed as last read

// The descriptor of the terminal: the shell's input, or while a file is sourced the copy of the
// input taken at start-up. Also stored in terminal_fd.
int current_terminal_fd();
// The speed's number as text ("9600"), "0" for a speed not in the table.
const char *speed_name(speed_t speed);

// Both repeat an interrupted call; setting waits for output to drain. 0 or -1.
int get_tty_attrs(int fd, struct termios *attributes);
int set_tty_attrs(int fd, const struct termios *attributes);

// The shell's characters from and into a set of attributes (slots Linux lacks read as 0 and
// are never written); the four flag fields of from through mode's masks into t.
bool tty_slot_exists(int index);  // Linux keeps this character
void read_tty_chars(const struct termios &t, unsigned char chars[TTY_CHAR_COUNT]);
void write_tty_chars(struct termios &t, const unsigned char chars[TTY_CHAR_COUNT]);
void apply_flag_masks(struct termios &t, const struct termios &from, int mode);

// Reads the terminal's attributes once into the execute and edit sets (take: adopt the
// terminal's own characters and put it into execute mode). 0, or -1 when the attributes
// cannot be read or set.
int derive_tty_modes(bool take_terminal_chars);
// The editor's set-up (after the start-up files, and whenever the terminal type, size or locale
// changes): modes, capabilities, the edit set. 0 or -1.
int init_line_editor();
int enter_edit_mode();   // 0, or -1 when the terminal cannot be switched
int leave_edit_mode();   // 0 or -1
void enter_quote_mode();
void leave_quote_mode();
int probe_tty_8bit();
// Reads the window size (force: apply it even when unchanged); redraws an active edit line.
void poll_window_size(bool force);
void on_sigwinch(int signal);
// Acts on a window-size signal recorded by the handler; the editor calls it while it waits.
void handle_pending_sigwinch();

void bi_setty(qchar **words, cmd_node *node);

int ldisc_enter();
int ldisc_restore();

}  // namespace vorn
