// Switching the terminal between the shell's modes: the execute and edit attribute sets are
// derived once from the terminal's own settings and rebuilt whenever the terminal is found in
// canonical mode again (another program may have changed it); edit mode is entered around each
// edited line and quote mode for one quoted key. Window-size changes are recorded by the signal
// handler and applied, with a redraw of an active line, from the main flow.
#include <csignal>
#include <cstring>

#include "ed.h"
#include "ed.refresh.h"
#include "ed.screen.h"
#include "ed.term.h"
#include "sh.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

struct termios execute_attrs, edit_attrs, current_attrs;
bool in_edit_mode = false, in_quote_mode = false, setty_changed = false;
int tty_8bit = -1;

namespace {

bool modes_derived = false;
volatile sig_atomic_t pending_sigwinch = 0;

speed_t attrs_speed(const struct termios &t) {
    speed_t s = cfgetispeed(&t);
    return s != B0 ? s : cfgetospeed(&t);
}

// What the attributes say about the terminal: speed, tab expansion and character size.
void note_terminal_facts(const struct termios &t) {
    tty_speed = attrs_speed(t);
    driver_expands_tabs = (t.c_oflag & TABDLY) == TAB3;
    tty_8bit = (t.c_cflag & CSIZE) == CS8;
}

// The terminal's own characters adopted into the edit and execute sets, as far as the masks
// leave them to the terminal.
void adopt_terminal_chars(const unsigned char terminal[TTY_CHAR_COUNT]) {
    unsigned edit_keep = tty_mode_masks[MODE_EDIT][FIELD_CHARS].set;
    unsigned edit_off = tty_mode_masks[MODE_EDIT][FIELD_CHARS].clear;
    unsigned exec_keep = tty_mode_masks[MODE_EXECUTE][FIELD_CHARS].set;
    unsigned exec_off = tty_mode_masks[MODE_EXECUTE][FIELD_CHARS].clear;
    for (int i = 0; i < TTY_CHAR_COUNT; ++i) {
        unsigned bit = 1u << i;
        if (!tty_slot_exists(i)) continue;
        if (!(edit_keep & bit) && terminal[i] != execute_chars[i]) edit_chars[i] = terminal[i];
        if (edit_off & bit) edit_chars[i] = 0;
    }
    for (int i = 0; i < TTY_CHAR_COUNT; ++i) {
        unsigned bit = 1u << i;
        if (!tty_slot_exists(i)) continue;
        if (!(exec_keep & bit) && terminal[i] != execute_chars[i]) execute_chars[i] = terminal[i];
        if (exec_off & bit) execute_chars[i] = 0;
    }
    write_tty_chars(edit_attrs, edit_chars);
    write_tty_chars(execute_attrs, execute_chars);
}

}  // namespace

int derive_tty_modes(bool take) {
    if (modes_derived) return 0;
    const qchar *mode = var_lookup(STR_inputmode, var_tree) ? var_value(STR_inputmode, var_tree) : nullptr;
    if (!mode || qstr_equal_text(mode, "insert"))
        edline.input_mode = INPUT_INSERT;
    else if (qstr_equal_text(mode, "overwrite"))
        edline.input_mode = INPUT_OVERWRITE;
    ensure_key_bindings();
    edline.history_position = 0;
    expand_line_pending = 0;
    int fd = current_terminal_fd();
    if (get_tty_attrs(fd, &execute_attrs) < 0) return -1;
    struct termios terminal = execute_attrs;
    edit_attrs = current_attrs = execute_attrs;
    note_terminal_facts(terminal);
    apply_flag_masks(execute_attrs, terminal, MODE_EXECUTE);
    if (take && (terminal.c_lflag & ICANON)) {
        unsigned char chars[TTY_CHAR_COUNT];
        read_tty_chars(terminal, chars);
        for (int i = 0; i <= TTY_SLOT22; ++i)
            if (chars[i] && edit_chars[i]) edit_chars[i] = chars[i];
        for (int i = 0; i < TTY_CHAR_COUNT; ++i)
            if (chars[i] && execute_chars[i]) execute_chars[i] = chars[i];
        write_tty_chars(execute_attrs, execute_chars);
        if (set_tty_attrs(fd, &execute_attrs) < 0) return -1;
    } else {
        write_tty_chars(execute_attrs, execute_chars);
    }
    install_handler(SIGWINCH, on_sigwinch);
    modes_derived = true;
    return 0;
}

int init_line_editor() {
    reset_edit_line(1);
    editor_active = 0;
    cut_buffer_end = cut_buffer;
    if (derive_tty_modes(false) < 0) return -1;
    if (!capabilities_loaded) load_terminal_capabilities();
    struct termios from = edit_attrs;
    apply_flag_masks(edit_attrs, from, MODE_EDIT);
    write_tty_chars(edit_attrs, edit_chars);
    return 0;
}

int enter_edit_mode() {
    if (in_edit_mode) return 0;
    int fd = current_terminal_fd();
    if (get_tty_attrs(fd, &current_attrs) < 0) return -1;
    tty_8bit = (current_attrs.c_cflag & CSIZE) == CS8;
    tty_speed = attrs_speed(current_attrs);
    for (struct termios *set : {&execute_attrs, &edit_attrs}) {
        if (attrs_speed(*set) != tty_speed) {
            cfsetispeed(set, tty_speed);
            cfsetospeed(set, tty_speed);
        }
    }
    if (current_attrs.c_lflag & ICANON) {
        // Cooked again: whoever ran last may have changed the settings, so both sets follow them.
        driver_expands_tabs = (current_attrs.c_oflag & TABDLY) == TAB3;
        tabs_usable = term_values[VAL_pt].value && !driver_expands_tabs;
        apply_flag_masks(execute_attrs, current_attrs, MODE_EXECUTE);
        apply_flag_masks(edit_attrs, current_attrs, MODE_EDIT);
        unsigned char chars[TTY_CHAR_COUNT];
        read_tty_chars(current_attrs, chars);
        bool differs = false;
        for (int i = 0; i < TTY_CHAR_COUNT; ++i)
            if (tty_slot_exists(i) && chars[i] != execute_chars[i]) differs = true;
        if (differs || setty_changed) {
            setty_changed = false;
            adopt_terminal_chars(chars);
        }
    }
    if (set_tty_attrs(fd, &edit_attrs) < 0) return -1;
    in_edit_mode = true;
    editor_in_edit_mode = 1;
    flush_output();
    return 0;
}

int leave_edit_mode() {
    if (!in_edit_mode) return 0;
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    apply_sigint_hold();
    sigaction(SIGINT, &ignore, &old);
    int result = set_tty_attrs(current_terminal_fd(), &execute_attrs);
    if (result == 0) {
        in_edit_mode = false;
        editor_in_edit_mode = 0;
    }
    sigaction(SIGINT, &old, nullptr);
    return result;
}

void enter_quote_mode() {
    // A key that comes from a stacked string never passes the terminal driver.
    if (macro_input_pending()) return;
    struct termios quote = edit_attrs;
    apply_flag_masks(quote, edit_attrs, MODE_QUOTE);
    current_attrs = quote;
    if (set_tty_attrs(current_terminal_fd(), &quote) == 0) in_quote_mode = true;
}

void leave_quote_mode() {
    if (!in_quote_mode) return;
    in_quote_mode = false;
    set_tty_attrs(current_terminal_fd(), &edit_attrs);
}

int probe_tty_8bit() {
    struct termios t;
    if (get_tty_attrs(current_terminal_fd(), &t) == 0) tty_8bit = (t.c_cflag & CSIZE) == CS8;
    return tty_8bit;
}

void poll_window_size(bool force) {
    sigset_t old = block_signal(SIGWINCH);
    int lines, columns;
    if (query_window_size(lines, columns) || force) {
        if (editor_active) {
            erase_edit_rows();
            mark_display_empty();
            apply_window_size(lines, columns);
            refresh_display();
        } else {
            apply_window_size(lines, columns);
        }
    }
    sigdelset(&old, SIGWINCH);
    restore_mask(old);
}

void on_sigwinch(int) { pending_sigwinch = 1; }

void handle_pending_sigwinch() {
    if (!pending_sigwinch) return;
    pending_sigwinch = 0;
    if (capabilities_loaded) poll_window_size(false);
}

int ldisc_enter() { return 0; }

int ldisc_restore() { return 0; }

}  // namespace vorn
