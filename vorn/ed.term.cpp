// The terminal-mode table of the shell: the bits that execute, edit and quote mode force on and
// off in the terminal's own settings, the 72 names `setty` knows them by, the shell's 25
// control-character slots and where Linux keeps them, and `setty` itself, which lists and
// changes the masks. Switching between the modes is in ed.init.
#include "ed.term.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "ed.screen.h"
#include "sh.err.h"
#include "sh.h"
#include "sh.print.h"

namespace vorn {

namespace {

// Keeps the low five bits, so ctrl('C') is 0x43 & 0x1f = 3 and ctrl('\\') is 0x5c & 0x1f = 0x1c.
constexpr unsigned char ctrl(char c) { return static_cast<unsigned char>(c & 0x1f); }
// The index must stay below 32, the width of the unsigned mask; the 25 character slots fit.
constexpr unsigned CHAR_BIT_OF(int index) { return 1u << index; }

// The slots the shell's characters occupy in c_cc; -1 where Linux has no such character.
constexpr int TTY_CC_SLOT[TTY_CHAR_COUNT] = {
    VINTR, VQUIT, VERASE, VKILL, VEOF, VEOL, VEOL2, -1, -1, -1, VSTART, VSTOP, VWERASE,
    VSUSP, -1, VREPRINT, VDISCARD, VLNEXT, -1, -1, -1, -1, -1, VMIN, VTIME,
};

// One bit per slot, numbered as in TTY_CC_SLOT. This is the starting set half of edit mode's
// "chars:" mask, which `setty -d` can change at run time.
constexpr unsigned EDIT_KEPT_CHARS =
    CHAR_BIT_OF(TTY_EOF) | CHAR_BIT_OF(TTY_EOL) | CHAR_BIT_OF(TTY_WERASE) | CHAR_BIT_OF(TTY_SUSP) |
    CHAR_BIT_OF(TTY_REPRINT) | CHAR_BIT_OF(TTY_DISCARD) | CHAR_BIT_OF(TTY_LNEXT) | CHAR_BIT_OF(TTY_MIN) |
    CHAR_BIT_OF(TTY_TIME) | CHAR_BIT_OF(TTY_SLOT7) | CHAR_BIT_OF(TTY_SLOT8) | CHAR_BIT_OF(TTY_DSUSP) |
    CHAR_BIT_OF(TTY_STATUS) | CHAR_BIT_OF(TTY_SLOT19) | CHAR_BIT_OF(TTY_SLOT20) | CHAR_BIT_OF(TTY_SLOT21);

}  // namespace

// Indexed by slot. Entries whose TTY_CC_SLOT is -1 never reach the terminal, because
// write_tty_chars skips them.
unsigned char execute_chars[TTY_CHAR_COUNT] = {
    ctrl('C'), ctrl('\\'), 0x7f, ctrl('U'), ctrl('D'), 0, 0, 0, 0, 0, ctrl('Q'), ctrl('S'), ctrl('W'),
    ctrl('Z'), ctrl('Y'), ctrl('R'), ctrl('O'), ctrl('V'), ctrl('T'), ' ', ctrl('M'), 0, 255, 4, 0,
};
// On Linux a 0 in c_cc disables that character, so with this table the end-of-file, word-erase and
// suspend keys arrive as plain input while interrupt and quit keep their keys. Minimum 1 and time
// 0 make a read return as soon as one byte is there, which matters because edit mode turns ICANON
// off.
unsigned char edit_chars[TTY_CHAR_COUNT] = {
    ctrl('C'), ctrl('\\'), 0x7f, ctrl('U'), 0, 0, 0, 0, 0, 0, ctrl('Q'), ctrl('S'), 0,
    0, 0, 0, ctrl('O'), 0, 0, 0, 0, 0, 0, 1, 0,
};

// One block per mode (execute, edit, quote), one row per field, each holding the label, the bits
// forced on and the bits forced off. A bit in neither mask keeps the terminal's own setting. Quote
// mode clears ISIG and IXON so that the interrupt and flow-control keys can be read as characters;
// it says nothing of ICANON or ECHO, which therefore come from the settings it is applied to.
tty_mask tty_mode_masks[MODE_COUNT][FIELD_COUNT] = {
    {
        {"iflag:", ICRNL, INLCR | IGNCR},
        {"oflag:", OPOST | ONLCR, ONLRET},
        {"cflag:", 0, 0},
        {"lflag:", ISIG | ICANON | ECHO | ECHOE | ECHOCTL | IEXTEN, ECHONL | NOFLSH | FLUSHO},
        {"chars:", 0, 0},
    },
    {
        {"iflag:", INLCR | ICRNL, IGNCR},
        {"oflag:", OPOST | ONLCR, ONLRET},
        {"cflag:", 0, 0},
        {"lflag:", ISIG, ICANON | ECHO | ECHOK | ECHONL | NOFLSH | FLUSHO | IEXTEN},
        {"chars:", EDIT_KEPT_CHARS, 0},
    },
    {
        {"iflag:", 0, IXON | IXOFF},
        {"oflag:", 0, 0},
        {"cflag:", 0, 0},
        {"lflag:", 0, ISIG | IEXTEN},
        {"chars:", 0, 0},
    },
};

// Rows of one field must stay together, since the listing starts a new labelled line whenever the
// field changes. A row with bit 0 is accepted by `setty` but changes nothing, and is listed only
// with -a. Two names may share a bit, as tabdly and xtabs do, and then they are listed and changed
// together.
const tty_mode_row tty_mode_table[] = {
    {"ignbrk", IGNBRK, FIELD_IFLAG}, {"brkint", BRKINT, FIELD_IFLAG}, {"ignpar", IGNPAR, FIELD_IFLAG},
    {"parmrk", PARMRK, FIELD_IFLAG}, {"inpck", INPCK, FIELD_IFLAG},   {"istrip", ISTRIP, FIELD_IFLAG},
    {"inlcr", INLCR, FIELD_IFLAG},   {"igncr", IGNCR, FIELD_IFLAG},   {"icrnl", ICRNL, FIELD_IFLAG},
    {"iuclc", IUCLC, FIELD_IFLAG},   {"ixon", IXON, FIELD_IFLAG},     {"ixany", IXANY, FIELD_IFLAG},
    {"ixoff", IXOFF, FIELD_IFLAG},   {"imaxbel", IMAXBEL, FIELD_IFLAG}, {"idelete", 0, FIELD_IFLAG},

    {"opost", OPOST, FIELD_OFLAG},   {"olcuc", OLCUC, FIELD_OFLAG},   {"onlcr", ONLCR, FIELD_OFLAG},
    {"ocrnl", OCRNL, FIELD_OFLAG},   {"onocr", ONOCR, FIELD_OFLAG},   {"onlret", ONLRET, FIELD_OFLAG},
    {"ofill", OFILL, FIELD_OFLAG},   {"ofdel", OFDEL, FIELD_OFLAG},   {"nldly", NLDLY, FIELD_OFLAG},
    {"crdly", CRDLY, FIELD_OFLAG},   {"tabdly", TABDLY, FIELD_OFLAG}, {"xtabs", TABDLY, FIELD_OFLAG},
    {"bsdly", BSDLY, FIELD_OFLAG},   {"vtdly", VTDLY, FIELD_OFLAG},   {"ffdly", FFDLY, FIELD_OFLAG},

    {"cbaud", CBAUD, FIELD_CFLAG},   {"cstopb", CSTOPB, FIELD_CFLAG}, {"cread", CREAD, FIELD_CFLAG},
    {"parenb", PARENB, FIELD_CFLAG}, {"parodd", PARODD, FIELD_CFLAG}, {"hupcl", HUPCL, FIELD_CFLAG},
    {"clocal", CLOCAL, FIELD_CFLAG}, {"cibaud", CBAUD << 16, FIELD_CFLAG}, {"crtscts", 0x80000000u, FIELD_CFLAG},

    {"isig", ISIG, FIELD_LFLAG},     {"icanon", ICANON, FIELD_LFLAG}, {"xcase", XCASE, FIELD_LFLAG},
    {"echo", ECHO, FIELD_LFLAG},     {"echoe", ECHOE, FIELD_LFLAG},   {"echok", ECHOK, FIELD_LFLAG},
    {"echonl", ECHONL, FIELD_LFLAG}, {"noflsh", NOFLSH, FIELD_LFLAG}, {"tostop", TOSTOP, FIELD_LFLAG},
    {"echoctl", ECHOCTL, FIELD_LFLAG}, {"echoprt", ECHOPRT, FIELD_LFLAG}, {"echoke", ECHOKE, FIELD_LFLAG},
    {"flusho", FLUSHO, FIELD_LFLAG}, {"pendin", PENDIN, FIELD_LFLAG}, {"iexten", IEXTEN, FIELD_LFLAG},
    {"extproc", 0, FIELD_LFLAG},     {"idefault", 0, FIELD_LFLAG},

    {"intr", CHAR_BIT_OF(TTY_INTR), FIELD_CHARS},     {"quit", CHAR_BIT_OF(TTY_QUIT), FIELD_CHARS},
    {"erase", CHAR_BIT_OF(TTY_ERASE), FIELD_CHARS},   {"kill", CHAR_BIT_OF(TTY_KILL), FIELD_CHARS},
    {"eof", CHAR_BIT_OF(TTY_EOF), FIELD_CHARS},       {"eol", CHAR_BIT_OF(TTY_EOL), FIELD_CHARS},
    {"eol2", CHAR_BIT_OF(TTY_EOL2), FIELD_CHARS},     {"start", CHAR_BIT_OF(TTY_START), FIELD_CHARS},
    {"stop", CHAR_BIT_OF(TTY_STOP), FIELD_CHARS},     {"werase", CHAR_BIT_OF(TTY_WERASE), FIELD_CHARS},
    {"susp", CHAR_BIT_OF(TTY_SUSP), FIELD_CHARS},     {"reprint", CHAR_BIT_OF(TTY_REPRINT), FIELD_CHARS},
    {"discard", CHAR_BIT_OF(TTY_DISCARD), FIELD_CHARS}, {"lnext", CHAR_BIT_OF(TTY_LNEXT), FIELD_CHARS},
    {"min", CHAR_BIT_OF(TTY_MIN), FIELD_CHARS},       {"time", CHAR_BIT_OF(TTY_TIME), FIELD_CHARS},
};
const int tty_mode_rows = static_cast<int>(sizeof tty_mode_table / sizeof tty_mode_table[0]);
static_assert(sizeof tty_mode_table / sizeof tty_mode_table[0] == 72);

// Holds -1 until current_terminal_fd first runs.
int terminal_fd = -1;
bool driver_expands_tabs = false;
speed_t tty_speed = B0;

// Chosen anew on each call, because in_source can change between calls; the result is also left in
// terminal_fd.
int current_terminal_fd() {
    terminal_fd = in_source ? old_stdin : shell_input;
    return terminal_fd;
}

// A speed missing from the table gives "0", the same text as B0, so callers cannot tell the two
// apart.
const char *speed_name(speed_t speed) {
    static const struct {
        speed_t speed;
        const char *name;
    } table[] = {
        {B0, "0"},         {B50, "50"},         {B75, "75"},         {B110, "110"},       {B134, "134"},
        {B150, "150"},     {B200, "200"},       {B300, "300"},       {B600, "600"},       {B1200, "1200"},
        {B1800, "1800"},   {B2400, "2400"},     {B4800, "4800"},     {B9600, "9600"},     {B19200, "19200"},
        {B38400, "38400"}, {B57600, "57600"},   {B115200, "115200"}, {B230400, "230400"}, {B460800, "460800"},
    };
    for (const auto &row : table)
        if (row.speed == speed) return row.name;
    return "0";
}

// A signal only restarts the call; any other error gives -1 with errno still set.
int get_tty_attrs(int fd, struct termios *attributes) {
    while (tcgetattr(fd, attributes) < 0)
        if (errno != EINTR) return -1;
    return 0;
}

// TCSADRAIN lets pending output go out under the old settings and keeps typed-ahead input, which
// TCSAFLUSH would discard. Waiting for the drain can be interrupted by a signal, hence the retry.
int set_tty_attrs(int fd, const struct termios *attributes) {
    while (tcsetattr(fd, TCSADRAIN, attributes) < 0)
        if (errno != EINTR) return -1;
    return 0;
}

// The range test comes first, so an out-of-range index never reaches the array.
bool tty_slot_exists(int index) { return index >= 0 && index < TTY_CHAR_COUNT && TTY_CC_SLOT[index] >= 0; }

// Slots that Linux lacks read as 0.
void read_tty_chars(const struct termios &t, unsigned char chars[TTY_CHAR_COUNT]) {
    for (int i = 0; i < TTY_CHAR_COUNT; ++i) chars[i] = TTY_CC_SLOT[i] >= 0 ? t.c_cc[TTY_CC_SLOT[i]] : 0;
}

// Entries of c_cc that no slot maps to keep their values.
void write_tty_chars(struct termios &t, const unsigned char chars[TTY_CHAR_COUNT]) {
    for (int i = 0; i < TTY_CHAR_COUNT; ++i)
        if (TTY_CC_SLOT[i] >= 0) t.c_cc[TTY_CC_SLOT[i]] = chars[i];
}

// Only the four flag words are written; control characters and speeds in t stay as they were. t
// and from may be the same object. Clearing comes before setting, so set would win if a bit were
// in both masks. For example, execute mode turns an input word of INLCR | IXON into ICRNL | IXON.
void apply_flag_masks(struct termios &t, const struct termios &from, int mode) {
    const tty_mask *m = tty_mode_masks[mode];
    t.c_iflag = (from.c_iflag & ~m[FIELD_IFLAG].clear) | m[FIELD_IFLAG].set;
    t.c_oflag = (from.c_oflag & ~m[FIELD_OFLAG].clear) | m[FIELD_OFLAG].set;
    t.c_cflag = (from.c_cflag & ~m[FIELD_CFLAG].clear) | m[FIELD_CFLAG].set;
    t.c_lflag = (from.c_lflag & ~m[FIELD_LFLAG].clear) | m[FIELD_LFLAG].set;
}

namespace {

// The listing of one mode's masks: a line per field, wrapped at the listing width.
void list_mode_masks(int mode, bool all) {
    int field = -1;
    int column = 0;
    for (int i = 0; i < tty_mode_rows; ++i) {
        const tty_mode_row &row = tty_mode_table[i];
        const tty_mask &mask = tty_mode_masks[mode][row.field];
        // The label is printed when the field's first row comes up, before that row is filtered,
        // so a field with nothing to show still gets its line.
        if (row.field != field) {
            print_formatted("%s%s", field < 0 ? "" : "\n", mask.label);
            field = row.field;
            column = static_cast<int>(std::strlen(mask.label));
        }
        int sign = 0;
        if (row.bit & mask.set)
            sign = '+';
        else if (row.bit & mask.clear)
            sign = '-';
        else if (!all)
            continue;
        // Counts the name, the trailing space and the sign if there is one: "+isig " is 6.
        int width = static_cast<int>(std::strlen(row.name)) + (sign ? 2 : 1);
        // Wrapping on equality keeps the last column free: at width 80, a 6-wide entry at column
        // 74 moves to the next line, indented to the end of the label.
        if (column + width >= listing_width) {
            int indent = static_cast<int>(std::strlen(mask.label));
            print_formatted("\n%*s", indent, "");
            column = indent;
        }
        if (sign)
            print_formatted("%c%s ", sign, row.name);
        else
            print_formatted("%s ", row.name);
        column += width;
    }
    print_formatted("\n");
}

// The match is exact and case-sensitive; null means no such name.
const tty_mode_row *find_mode_row(const char *name) {
    for (int i = 0; i < tty_mode_rows; ++i)
        if (std::strcmp(tty_mode_table[i].name, name) == 0) return &tty_mode_table[i];
    return nullptr;
}

}  // namespace

// Changes only the masks in memory; no terminal call is made here.
void bi_setty(qchar **words, cmd_node *) {
    int mode = MODE_EXECUTE;
    bool all = false;
    qchar **w = words + 1;
    // Only a dash followed by exactly one character is an option, so `-echo` ends the loop and is
    // taken as a mode name with a prefix. When several of -d, -q and -x are given, the last one
    // wins.
    for (; *w && ((*w)[0] & CHAR_MASK) == '-' && (*w)[1] && !(*w)[2]; ++w) {
        switch ((*w)[1] & CHAR_MASK) {
        case 'a': all = true; break;
        case 'd': mode = MODE_EDIT; break;
        case 'q': mode = MODE_QUOTE; break;
        case 'x': mode = MODE_EXECUTE; break;
        default: {
            char option[3] = {'-', static_cast<char>((*w)[1] & 0xff), 0};
            raise_error(e_name_system_text | RAISE_WITH_NAME, option, catalog_text(8, 1, "Unknown switch"));
        }
        }
    }
    // Set for a plain listing too, not just for a change.
    setty_changed = true;
    if (!*w) {
        list_mode_masks(mode, all);
        return;
    }
    for (; *w; ++w) {
        const char *text = narrow_qstr(*w);
        int prefix = (text[0] == '+' || text[0] == '-') ? text[0] : 0;
        const tty_mode_row *row = find_mode_row(prefix ? text + 1 : text);
        // The row is dereferenced next, so this relies on raise_error not returning. Words before
        // the bad one have already taken effect.
        if (!row) raise_error(e_name_system_text, prefix ? text + 1 : text, catalog_text(8, 2, "Invalid argument"));
        tty_mask &mask = tty_mode_masks[mode][row->field];
        if (prefix == '+') {
            // Each branch updates both masks so that a bit is never in set and clear at once.
            // `setty -d -isig` moves ISIG from edit mode's set mask to its clear mask.
            mask.set |= row->bit;
            mask.clear &= ~row->bit;
        } else if (prefix == '-') {
            mask.clear |= row->bit;
            mask.set &= ~row->bit;
        } else {
            // Without a prefix the bit leaves both masks, and the mode stops forcing it either
            // way.
            mask.set &= ~row->bit;
            mask.clear &= ~row->bit;
        }
    }
}

}  // namespace vorn
