// The editor's command set and its default key maps: the table of the 114 command names with
// their descriptions (from the message catalog), the handler table indexed by command, the
// emacs, vi-insert and vi-command defaults, and the routines that install a full set of
// bindings: meta keys turned into escape sequences, printable 8-bit keys made self-inserting,
// and the arrow keys in both their built-in forms and the terminal's own strings.
#include <cstring>
#include <string>

#include "ed.h"
#include "ed.screen.h"
#include "sh.h"
#include "sh.print.h"

namespace vorn {

// Holds the editor's two live key maps and installs a whole set of bindings into them, emacs or
// vi. Constant default maps are built once at start-up, and an installer copies them over the live
// maps, so the defaults stay intact for later comparison. The installer then turns meta entries
// into sequences in the key tree, gives high bytes to self-insertion and binds the arrow keys. The
// steps share vi_bindings, the live maps and arrow_keys, and their order matters because later
// steps overwrite or read what earlier ones left.
key_map main_key_map{}, alternative_key_map{};
// Set by the installers before they call anything else that depends on it: the meta and arrow
// routines read it to decide which live map they work on.
bool vi_bindings = false;
bool bindings_made = false;
// Becomes true only when bind_8bit_self_insert really fills the range; its early return leaves the
// earlier value alone.
bool eight_bit_keys_bound = false;

namespace {

// The set number in the message catalog; within it, messages are numbered by table row, starting
// at 1.
constexpr int CATALOG_COMMAND_SET = 3;
// Bytes 128 to 159 lie below this bound and are control codes in the Latin-1 layout, so they are
// not made self-inserting and keep what the map gave them.
constexpr int FIRST_8BIT_PRINTABLE = 160;

// Keeps the low five bits, so 'A' (0x41) gives 1, '@' gives 0 and '_' (0x5f) gives 31. '?' needs
// its own case because masking it would give 31 rather than 127.
constexpr int ctrl(char c) { return c == '?' ? KEY_DEL : (c & 0x1f); }
// Sets the high bit on a key, so 'B' (0x42) becomes 0xC2; meta and ctrl can be nested, and
// meta(ctrl('D')) is 0x84.
constexpr int meta(int c) { return c | META; }

// The built-in descriptions; the catalog may replace each.
const editor_command_row builtin_command_names[EDITOR_NAME_ROWS] = {
    {"backward-char", F_CHARBACK, "Move back a character"},
    {"backward-delete-char", F_DELPREV, "Delete the character behind cursor"},
    {"backward-delete-word", F_DELWORDPREV, "Cut from beginning of current word to cursor - saved in cut buffer"},
    {"backward-kill-line", F_KILLBEG, "Cut from beginning of line to cursor - save in cut buffer"},
    {"backward-word", F_WORDBACK, "Move to beginning of current word"},
    {"beginning-of-line", F_TOBEG, "Move to beginning of line"},
    {"capitalize-word", F_CASECAPITAL, "Capitalize the characters from cursor to end of current word"},
    {"change-case", F_V_CHGCASE, "Vi change case of character under cursor and advance one character"},
    {"change-till-end-of-line", F_V_CHGTOEND, "Vi change to end of line"},
    {"clear-screen", F_CLEARDISP, "Clear screen leaving current line on top"},
    {"complete-word", F_COMPLETE, "Complete current word"},
    {"complete-word-fwd", F_COMPLETE_FWD, "Tab forward through files"},
    {"complete-word-back", F_COMPLETE_BACK, "Tab backward through files"},
    {"complete-word-raw", F_COMPLETE_ALL, "Complete current word ignoring programmable completions"},
    {"copy-prev-word", F_COPYPREV, "Copy current word to cursor"},
    {"copy-region-as-kill", F_COPYREGION, "Copy area between mark and cursor to cut buffer"},
    {"dabbrev-expand", F_DABBREV_EXPAND, "Expand to preceding word for which this is a prefix"},
    {"delete-char", F_DELNEXT, "Delete character under cursor"},
    {"delete-char-or-eof", F_DELNEXT_EOF, "Delete character under cursor or signal end of file on an empty line"},
    {"delete-char-or-list", F_DELNEXT_LIST, "Delete character under cursor or list completions if at end of line"},
    {"delete-char-or-list-or-eof", F_DELNEXT_LIST_EOF, "Delete character under cursor, list completions or signal end of file"},
    {"delete-word", F_DELWORDNEXT, "Cut from cursor to end of current word - save in cut buffer"},
    {"digit", F_DIGIT, "Adds to argument if started or enters digit"},
    {"digit-argument", F_ARGDIGIT, "Digit that starts argument"},
    {"down-history", F_DOWN_HIST, "Move to next history line"},
    {"downcase-word", F_CASELOWER, "Lowercase the characters from cursor to end of current word"},
    {"end-of-file", F_SEND_EOF, "Indicate end of file"},
    {"end-of-line", F_TOEND, "Move cursor to end of line"},
    {"exchange-point-and-mark", F_EXCHANGE_MARK, "Exchange the cursor and mark"},
    {"expand-glob", F_EXPAND_GLOB, "Expand file name wildcards"},
    {"expand-history", F_EXPAND_HISTORY, "Expand history escapes"},
    {"expand-line", F_EXPAND, "Expand the history escapes in a line"},
    {"expand-variables", F_EXPAND_VARS, "Expand variables"},
    {"forward-char", F_CHARFWD, "Move forward one character"},
    {"forward-word", F_WORDFWD, "Move forward to end of current word"},
    {"gosmacs-transpose-chars", F_GCHARSWITCH, "Exchange the two characters before the cursor"},
    {"history-search-backward", F_UP_SEARCH_HIST, "Search in history backward for line beginning as current"},
    {"history-search-forward", F_DOWN_SEARCH_HIST, "Search in history forward for line beginning as current"},
    {"insert-last-word", F_LAST_ITEM, "Insert last item of previous command"},
    {"i-search-fwd", F_I_SEARCH_FWD, "Incremental search forward"},
    {"i-search-back", F_I_SEARCH_BACK, "Incremental search backward"},
    {"keyboard-quit", F_LINE_KILL_QUIT, "Clear line"},
    {"kill-line", F_KILLEND, "Cut to end of line and save in cut buffer"},
    {"kill-region", F_KILLREGION, "Cut area between mark and cursor and save in cut buffer"},
    {"kill-whole-line", F_KILLALL, "Cut the entire line and save in cut buffer"},
    {"list-choices", F_LIST_CHOICES, "List choices for completion"},
    {"list-choices-raw", F_LIST_ALL, "List choices for completion overriding programmable completion"},
    {"list-glob", F_LIST_GLOB, "List file name wildcard matches"},
    {"list-or-eof", F_LIST_EOF, "List choices for completion or indicate end of file if empty line"},
    {"load-average", F_LOAD_AVERAGE, "Display load average and current process status"},
    {"magic-space", F_MAGIC_SPACE, "Expand history escapes and insert a space"},
    {"newline", F_NEWLINE, "Execute command"},
    {"normalize-path", F_PATH_NORM, "Expand pathnames, eliminating leading .'s and ..'s"},
    {"normalize-command", F_COMMAND_NORM, "Expand commands to the resulting pathname or alias"},
    {"overwrite-mode", F_INSOVR, "Switch from insert to overwrite mode or vice versa"},
    {"prefix-meta", F_METANEXT, "Add 8th bit to next character typed"},
    {"quoted-insert", F_QUOTE, "Add the next character typed to the line verbatim"},
    {"redisplay", F_REDISP, "Redisplay everything"},
    {"run-fg-editor", F_RUN_FG_EDITOR, "Restart stopped editor"},
    {"run-help", F_HELPME, "Look for help on current command"},
    {"self-insert-command", F_INSERT, "This character is added to the line"},
    {"sequence-lead-in", F_XKEY, "This character is the first in a character sequence"},
    {"set-mark-command", F_SET_MARK, "Set the mark at cursor"},
    {"spell-word", F_CORRECT, "Correct the spelling of current word"},
    {"spell-line", F_CORRECT_L, "Correct the spelling of entire line"},
    {"stuff-char", F_STUFF_CHAR, "Send character to tty in cooked mode"},
    {"toggle-literal-history", F_TOGGLE_HIST, "Toggle between literal and lexical current history line"},
    {"transpose-chars", F_CHARSWITCH, "Exchange the character to the left of the cursor with the one under"},
    {"transpose-gosling", F_GCHARSWITCH, "Exchange the two characters before the cursor"},
    {"tty-dsusp", F_TTY_DSUSP, "Tty delayed suspend character"},
    {"tty-flush-output", F_TTY_FLUSHO, "Tty flush output character"},
    {"tty-sigintr", F_TTY_INT, "Tty interrupt character"},
    {"tty-sigquit", F_TTY_QUIT, "Tty quit character"},
    {"tty-sigtsusp", F_TTY_TSUSP, "Tty suspend character"},
    {"tty-start-output", F_TTY_STARTO, "Tty allow output character"},
    {"tty-stop-output", F_TTY_STOPO, "Tty disallow output character"},
    {"undefined-key", F_UNASSIGNED, "Indicates unbound character"},
    {"universal-argument", F_ARGFOUR, "Emacs universal argument (argument times 4)"},
    {"up-history", F_UP_HIST, "Move to previous history line"},
    {"upcase-word", F_CASEUPPER, "Uppercase the characters from cursor to end of current word"},
    {"vi-beginning-of-next-word", F_V_WORDBEGNEXT, "Vi goto the beginning of next word"},
    {"vi-add", F_V_ADD, "Vi enter insert mode after the cursor"},
    {"vi-add-at-eol", F_V_ADDEND, "Vi enter insert mode at end of line"},
    {"vi-chg-case", F_V_CHGCASE, "Vi change case of character under cursor and advance one character"},
    {"vi-chg-meta", F_V_CHGMETA, "Vi change prefix command"},
    {"vi-chg-to-eol", F_V_CHGTOEND, "Vi change to end of line"},
    {"vi-cmd-mode", F_V_CMD_MODE, "Enter vi command mode (use alternative key bindings)"},
    {"vi-cmd-mode-complete", F_V_CM_COMPLETE, "Vi command mode complete current word"},
    {"vi-delprev", F_V_DELPREV, "Vi move to previous character (backspace)"},
    {"vi-delmeta", F_V_DELMETA, "Vi delete prefix command"},
    {"vi-endword", F_V_ENDWORD, "Vi move to the end of the current space delimited word"},
    {"vi-eword", F_V_EWORD, "Vi move to the end of the current word"},
    {"vi-char-back", F_V_CHAR_BACK, "Vi move to the character specified backward"},
    {"vi-char-fwd", F_V_CHAR_FWD, "Vi move to the character specified forward"},
    {"vi-charto-back", F_V_CHARTO_BACK, "Vi move up to the character specified backward"},
    {"vi-charto-fwd", F_V_CHARTO_FWD, "Vi move up to the character specified forward"},
    {"vi-insert", F_V_INSERT, "Enter vi insert mode"},
    {"vi-insert-at-bol", F_V_INSBEG, "Enter vi insert mode at beginning of line"},
    {"vi-repeat-char-fwd", F_V_RCHAR_FWD, "Vi repeat current character search in the same search direction"},
    {"vi-repeat-char-back", F_V_RCHAR_BACK, "Vi repeat current character search in the opposite search direction"},
    {"vi-repeat-search-fwd", F_V_RSRCH_FWD, "Vi repeat current search in the same search direction"},
    {"vi-repeat-search-back", F_V_RSRCH_BACK, "Vi repeat current search in the opposite search direction"},
    {"vi-replace-char", F_V_REPLONE, "Vi replace character under the cursor with the next character typed"},
    {"vi-replace-mode", F_V_REPLMODE, "Vi replace mode"},
    {"vi-search-back", F_V_SEARCH_BACK, "Vi search history backward"},
    {"vi-search-fwd", F_V_SEARCH_FWD, "Vi search history forward"},
    {"vi-substitute-char", F_V_SUBSTCHAR, "Vi replace character under the cursor and enter insert mode"},
    {"vi-substitute-line", F_V_SUBSTLINE, "Vi replace entire line"},
    {"vi-word-back", F_V_WORDBACK, "Vi move to the previous word"},
    {"vi-word-fwd", F_V_WORDFWD, "Vi move to the next word"},
    {"vi-undo", F_V_UNDO, "Vi undo last change"},
    {"vi-zero", F_V_ZERO, "Vi goto the beginning of line"},
    {"which-command", F_WHICH, "Perform which of current command"},
    {"yank", F_YANK_KILL, "Paste cut buffer at cursor position"},
};

// Copies of the catalog's texts, kept as long as the table points at them.
std::string description_store[EDITOR_NAME_ROWS];

// Both ends are included, and nothing happens when first is above last. Neither this nor set
// checks bounds, so keys must lie in 0 to 255.
void fill(key_map &map, int first, int last, int command) {
    for (int k = first; k <= last; ++k) map[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(command);
}
// The narrowing to one byte loses nothing as long as command indices stay below
// EDITOR_COMMAND_COUNT, which is 113. A later call for the same key replaces the earlier one,
// which the map builders use to override shared defaults.
void set(key_map &map, int key, int command) { map[static_cast<std::size_t>(key)] = static_cast<std::uint8_t>(command); }

// The control keys shared by the emacs map and the vi insert map (which then differs in a few).
void fill_emacs_low(key_map &m) {
    set(m, ctrl('@'), F_SET_MARK);
    set(m, ctrl('A'), F_TOBEG);
    set(m, ctrl('B'), F_CHARBACK);
    set(m, ctrl('C'), F_TTY_INT);
    set(m, ctrl('D'), F_DELNEXT_LIST_EOF);
    set(m, ctrl('E'), F_TOEND);
    set(m, ctrl('F'), F_CHARFWD);
    set(m, ctrl('G'), F_UNASSIGNED);
    set(m, ctrl('H'), F_DELPREV);
    set(m, ctrl('I'), F_COMPLETE);
    set(m, ctrl('J'), F_NEWLINE);
    set(m, ctrl('K'), F_KILLEND);
    set(m, ctrl('L'), F_CLEARDISP);
    set(m, ctrl('M'), F_NEWLINE);
    set(m, ctrl('N'), F_DOWN_HIST);
    set(m, ctrl('O'), F_TTY_FLUSHO);
    set(m, ctrl('P'), F_UP_HIST);
    set(m, ctrl('Q'), F_TTY_STARTO);
    set(m, ctrl('R'), F_REDISP);
    set(m, ctrl('S'), F_TTY_STOPO);
    set(m, ctrl('T'), F_CHARSWITCH);
    set(m, ctrl('U'), F_KILLALL);
    set(m, ctrl('V'), F_QUOTE);
    set(m, ctrl('W'), F_KILLREGION);
    set(m, ctrl('X'), F_XKEY);
    set(m, ctrl('Y'), F_YANK_KILL);
    set(m, ctrl('Z'), F_TTY_TSUSP);
    set(m, KEY_ESC, F_METANEXT);
    set(m, ctrl('\\'), F_TTY_QUIT);
    set(m, ctrl(']'), F_TTY_DSUSP);
    set(m, ctrl('^'), F_UNASSIGNED);
    set(m, ctrl('_'), F_UNASSIGNED);
    // The three fills together cover printable ASCII from 32 to 126 without a gap; digits are kept
    // apart because F_DIGIT may extend a numeric argument instead of inserting.
    fill(m, ' ', '/', F_INSERT);
    fill(m, '0', '9', F_DIGIT);
    fill(m, ':', '~', F_INSERT);
    set(m, KEY_DEL, F_DELPREV);
}

// Binds both cases of a letter key with the meta bit.
void set_meta_letter(key_map &m, char upper, int command) {
    set(m, meta(upper), command);
    set(m, meta(upper | 0x20), command);
}

// Describes meta commands as entries in the upper half of the map, 128 to 255.
// map_meta_to_escape_sequences later reads that half to create the equivalent two-key sequences.
key_map make_emacs_map() {
    key_map m{};
    // A value-initialised map holds 0, which is F_UNNAMED0, so each entry is set to F_UNASSIGNED
    // explicitly; other code compares against that value to find free keys.
    fill(m, 0, 255, F_UNASSIGNED);
    fill_emacs_low(m);
    set(m, meta(ctrl('D')), F_LIST_CHOICES);
    set(m, meta(ctrl('H')), F_DELWORDPREV);
    set(m, meta(KEY_DEL), F_DELWORDPREV);
    set(m, meta(ctrl('I')), F_COMPLETE);
    set(m, meta(KEY_ESC), F_COMPLETE);
    set(m, meta(ctrl('L')), F_CLEARDISP);
    set(m, meta(ctrl('Z')), F_RUN_FG_EDITOR);
    set(m, meta(ctrl('_')), F_COPYPREV);
    set(m, meta(' '), F_EXPAND_HISTORY);
    set(m, meta('!'), F_EXPAND_HISTORY);
    set(m, meta('$'), F_CORRECT_L);
    set(m, meta('/'), F_DABBREV_EXPAND);
    // Covers bytes 0xB0 to 0xB9, so a meta digit starts a numeric argument while a plain digit
    // keeps F_DIGIT.
    fill(m, meta('0'), meta('9'), F_ARGDIGIT);
    set(m, meta('?'), F_WHICH);
    // Each letter fills two entries: 'B' sets 0xC2 and, with bit 0x20 added, 0xE2 for 'b'. The
    // case of the letter therefore makes no difference after the escape prefix either.
    set_meta_letter(m, 'B', F_WORDBACK);
    set_meta_letter(m, 'C', F_CASECAPITAL);
    set_meta_letter(m, 'D', F_DELWORDNEXT);
    set_meta_letter(m, 'F', F_WORDFWD);
    set_meta_letter(m, 'H', F_HELPME);
    set_meta_letter(m, 'L', F_CASELOWER);
    set_meta_letter(m, 'N', F_DOWN_SEARCH_HIST);
    set_meta_letter(m, 'P', F_UP_SEARCH_HIST);
    set_meta_letter(m, 'R', F_TOGGLE_HIST);
    set_meta_letter(m, 'S', F_CORRECT);
    set_meta_letter(m, 'U', F_CASEUPPER);
    set_meta_letter(m, 'W', F_COPYREGION);
    set(m, meta('_'), F_LAST_ITEM);
    set(m, meta('O'), F_XKEY);
    set(m, meta('['), F_XKEY);
    return m;
}

// Starts from the shared control keys and then overrides some, so the overrides must follow
// fill_emacs_low. Escape becomes F_V_CMD_MODE here, which leaves no F_METANEXT in this map; the
// search for a meta prefix therefore moves on to the vi command map.
key_map make_vi_insert_map() {
    key_map m{};
    fill(m, 0, 255, F_UNASSIGNED);
    fill_emacs_low(m);
    set(m, ctrl('@'), F_UNASSIGNED);
    set(m, ctrl(']'), F_UNASSIGNED);
    set(m, ctrl('D'), F_LIST_EOF);
    set(m, ctrl('G'), F_LIST_GLOB);
    set(m, ctrl('U'), F_KILLBEG);
    set(m, ctrl('W'), F_DELWORDPREV);
    set(m, ctrl('X'), F_EXPAND);
    set(m, ctrl('Y'), F_TTY_DSUSP);
    set(m, KEY_ESC, F_V_CMD_MODE);
    // Replaces the F_DIGIT entries from fill_emacs_low, so digits in insert mode are plain text
    // and do not extend an argument.
    fill(m, '0', '9', F_INSERT);
    return m;
}

// One key and the value that goes with it; used both for single map entries and for the second key
// of the ctrl-X sequences.
struct key_command {
    int key;
    int command;
};
// Keys not listed stay unassigned, apart from 1 to 9, which the builder fills itself. '[' and 'O'
// are lead-ins because escape in insert mode switches to this map: the rest of an arrow key's
// string, such as "[A", is then read here as a sequence of its own.
constexpr key_command vi_command_keys[] = {
    {ctrl('A'), F_TOBEG}, {'^', F_TOBEG}, {ctrl('C'), F_TTY_INT}, {ctrl('D'), F_LIST_CHOICES},
    {ctrl('E'), F_TOEND}, {'$', F_TOEND}, {ctrl('G'), F_LIST_GLOB}, {ctrl('H'), F_CHARBACK},
    {'h', F_CHARBACK}, {ctrl('I'), F_V_CM_COMPLETE}, {ctrl('J'), F_NEWLINE}, {ctrl('M'), F_NEWLINE},
    {ctrl('K'), F_KILLEND}, {'D', F_KILLEND}, {ctrl('L'), F_CLEARDISP}, {ctrl('N'), F_DOWN_HIST},
    {'+', F_DOWN_HIST}, {'j', F_DOWN_HIST}, {ctrl('O'), F_TTY_FLUSHO}, {ctrl('P'), F_UP_HIST},
    {'-', F_UP_HIST}, {'k', F_UP_HIST}, {ctrl('Q'), F_TTY_STARTO}, {ctrl('R'), F_REDISP},
    {ctrl('S'), F_TTY_STOPO}, {ctrl('U'), F_KILLBEG}, {ctrl('W'), F_DELWORDPREV},
    {ctrl('X'), F_EXPAND}, {KEY_ESC, F_METANEXT}, {ctrl('\\'), F_TTY_QUIT}, {' ', F_CHARFWD},
    {'l', F_CHARFWD}, {'!', F_EXPAND_HISTORY}, {'*', F_EXPAND_GLOB}, {',', F_V_RCHAR_BACK},
    {'/', F_V_SEARCH_FWD}, {'0', F_V_ZERO}, {';', F_V_RCHAR_FWD}, {'?', F_V_SEARCH_BACK},
    {'A', F_V_ADDEND}, {'B', F_V_WORDBACK}, {'C', F_V_CHGTOEND}, {'E', F_V_ENDWORD},
    {'F', F_V_CHAR_BACK}, {'I', F_V_INSBEG}, {'J', F_DOWN_SEARCH_HIST}, {'K', F_UP_SEARCH_HIST},
    {'N', F_V_RSRCH_BACK}, {'O', F_XKEY}, {'[', F_XKEY}, {'R', F_V_REPLMODE}, {'S', F_V_SUBSTLINE},
    {'T', F_V_CHARTO_BACK}, {'V', F_EXPAND_VARS}, {'v', F_EXPAND_VARS}, {'W', F_V_WORDFWD},
    {'X', F_DELPREV}, {KEY_DEL, F_DELPREV}, {'a', F_V_ADD}, {'b', F_WORDBACK}, {'c', F_V_CHGMETA},
    {'d', F_V_DELMETA}, {'e', F_V_EWORD}, {'f', F_V_CHAR_FWD}, {'i', F_V_INSERT},
    {'n', F_V_RSRCH_FWD}, {'r', F_V_REPLONE}, {'s', F_V_SUBSTCHAR}, {'t', F_V_CHARTO_FWD},
    {'u', F_V_UNDO}, {'w', F_V_WORDBEGNEXT}, {'x', F_DELNEXT_EOF}, {'~', F_V_CHGCASE},
    {meta('?'), F_HELPME}, {meta('O'), F_XKEY}, {meta('['), F_XKEY},
};

key_map make_vi_command_map() {
    key_map m{};
    fill(m, 0, 255, F_UNASSIGNED);
    // Zero is left out because it goes to the beginning of the line in this map, through its row
    // in the table.
    fill(m, '1', '9', F_ARGDIGIT);
    for (const key_command &row : vi_command_keys) set(m, row.key, row.command);
    return m;
}

// Two-key sequences of the emacs set-up, all bound to commands.
constexpr key_command emacs_ctrl_x_sequences[] = {
    {ctrl('X'), F_EXCHANGE_MARK}, {'*', F_EXPAND_GLOB}, {'$', F_EXPAND_VARS}, {'G', F_LIST_GLOB},
    {'g', F_LIST_GLOB}, {'n', F_PATH_NORM}, {'N', F_PATH_NORM}, {'?', F_COMMAND_NORM},
    {ctrl('I'), F_COMPLETE_ALL}, {ctrl('D'), F_LIST_ALL},
};

// Builds the key string from single keys. key_text only points at the keys, so the local vector
// must stay alive until add_key_sequence returns.
void add_command_sequence(std::initializer_list<qchar> keys, int command) {
    std::vector<qchar> k(keys);
    add_key_sequence({k.data(), static_cast<int>(k.size())}, command_binding_value(command), XK_COMMAND);
}

// The binding of an arrow row as a sequence value.
binding_value arrow_value(const arrow_key_row &row) {
    // Only the field that matches the kind is meaningful: a command row yields its index, while
    // the other kinds hand over the row's string with its length. Rows of kind XK_NONE have no
    // binding, and callers sort them out before coming here.
    if (row.kind == XK_COMMAND) return command_binding_value(row.command);
    return string_binding_value(row.string.data(), static_cast<int>(row.string.size()));
}

}  // namespace

// Built once during static initialisation and constant afterwards. bind_terminal_arrows compares a
// live map with its default to tell whether a key has been changed since installation.
const key_map emacs_default_map = make_emacs_map();
const key_map vi_insert_default_map = make_vi_insert_map();
const key_map vi_command_default_map = make_vi_command_map();

// The extra row is the null-named terminator that loops over the table stop at. Until
// init_editor_command_names runs, row 0 has a null name too, which the installers use as the sign
// that the table is not built yet.
editor_command_row editor_command_names[EDITOR_NAME_ROWS + 1] = {};

// The row order down, up, left, right is shared with the defaults in reset_arrow_bindings and the
// final letters in bind_default_arrow_sequences; all three must change together.
arrow_key_row arrow_keys[ARROW_ROWS] = {
    {"down", "kd", XK_COMMAND, F_DOWN_HIST, {}},
    {"up", "ku", XK_COMMAND, F_UP_HIST, {}},
    {"left", "kl", XK_COMMAND, F_CHARBACK, {}},
    {"right", "kr", XK_COMMAND, F_CHARFWD, {}},
};

// Can run again to rebuild the table after a catalog change; description pointers taken from it
// earlier may then no longer be valid.
void init_editor_command_names() {
    for (int i = 0; i < EDITOR_NAME_ROWS; ++i) {
        const editor_command_row &row = builtin_command_names[i];
        // The message number is the row number plus one, so "backward-char" in row 0 is message 1.
        // Inserting or reordering rows shifts the numbers and would pair names with the wrong
        // catalog texts.
        description_store[i] = catalog_text(CATALOG_COMMAND_SET, i + 1, row.description);
        // The pointer is taken only after the string has been stored, since assigning to the
        // string can move its characters.
        editor_command_names[i] = {row.name, row.index, description_store[i].c_str()};
    }
    editor_command_names[EDITOR_NAME_ROWS] = {nullptr, 0, nullptr};
}

// Does nothing once either installer has run, so a vi set-up or changes made since are not
// overwritten.
void ensure_key_bindings() {
    if (!bindings_made) bind_emacs_keys();
}

// Discards the current bindings and installs the emacs set. The flags are set first because the
// routines called further down read vi_bindings.
void bind_emacs_keys() {
    if (!editor_command_names[0].name) init_editor_command_names();
    bindings_made = true;
    vi_bindings = false;
    // Comes before any sequence is added, since it empties the tree and would otherwise throw away
    // the new entries.
    reset_key_sequences();
    main_key_map = emacs_default_map;
    // Emacs mode has no second map; clearing it also removes a F_METANEXT left from vi mode, which
    // the prefix search could otherwise meet.
    alternative_key_map.fill(F_UNASSIGNED);
    // Must precede bind_8bit_self_insert, which overwrites bytes 160 to 255 with F_INSERT. In the
    // opposite order meta-b at 0xE2 would already be an insert key, be skipped here, and escape b
    // would get no binding.
    map_meta_to_escape_sequences();
    bind_8bit_self_insert();
    // These work because the emacs map makes ctrl-X a lead-in, F_XKEY. Both vi maps bind ctrl-X to
    // F_EXPAND instead, so bind_vi_keys has no such loop.
    for (const key_command &row : emacs_ctrl_x_sequences)
        add_command_sequence({static_cast<qchar>(ctrl('X')), static_cast<qchar>(row.key)}, row.command);
    // Rows are put back to their defaults before the terminal's strings are bound, because
    // bind_terminal_arrows copies whatever the rows hold.
    reset_arrow_bindings();
    bind_terminal_arrows();
}

// Follows the same order as bind_emacs_keys, but the main map is the insert map and the
// alternative map holds the commands. The meta step then works on the alternative map, where
// escape is F_METANEXT, and 8-bit insertion affects the main map only.
void bind_vi_keys() {
    if (!editor_command_names[0].name) init_editor_command_names();
    bindings_made = true;
    vi_bindings = true;
    reset_key_sequences();
    main_key_map = vi_insert_default_map;
    alternative_key_map = vi_command_default_map;
    map_meta_to_escape_sequences();
    bind_8bit_self_insert();
    reset_arrow_bindings();
    bind_terminal_arrows();
}

// Finds the key bound to F_METANEXT, gives each command in the upper half of that map a two-key
// sequence behind it, and finally turns the key itself into a lead-in. The prefix must stay
// F_METANEXT until the search is over, as that is how it is recognised.
void map_meta_to_escape_sequences() {
    key_map *working = nullptr;
    int prefix = -1;
    for (key_map *map : {&main_key_map, &alternative_key_map}) {
        // The main map is searched first and the lowest matching key wins; the test on prefix ends
        // the scan at that key.
        for (int k = 0; k < 256 && prefix < 0; ++k)
            if ((*map)[static_cast<std::size_t>(k)] == F_METANEXT) {
                prefix = k;
                working = map;
            }
        if (prefix >= 0) break;
    }
    // Reached when neither map has a meta key, for example on a second call after the prefix
    // became F_XKEY. Escape is then assumed, in the map that holds the commands for the current
    // mode.
    if (prefix < 0) {
        prefix = KEY_ESC;
        working = vi_bindings ? &alternative_key_map : &main_key_map;
    }
    for (int k = META; k < 256; ++k) {
        int command = (*working)[static_cast<std::size_t>(k)];
        // Unassigned and self-inserting bytes have no command worth a sequence, and a lead-in such
        // as meta-[ only begins longer strings; binding it as a command would clash with arrow
        // keys that start with escape [.
        if (command == F_UNASSIGNED || command == F_INSERT || command == F_XKEY) continue;
        // Clearing the high bit gives the second key: in the emacs map 0xE2 becomes 0x62, so
        // escape b runs F_WORDBACK. The entry for the 8-bit byte itself is left in the map.
        add_command_sequence({static_cast<qchar>(prefix), static_cast<qchar>(k & ~META)}, command);
    }
    set(*working, prefix, F_XKEY);
}

// Changes the main map only, so in vi mode high bytes insert text in insert mode but not in
// command mode. Nothing is changed when the display is ASCII only or rebinding is switched off.
void bind_8bit_self_insert() {
    if (ascii_only_display || norebind_flag) return;
    fill(main_key_map, FIRST_8BIT_PRINTABLE, 255, F_INSERT);
    eight_bit_keys_bound = true;
}

// Restores the table rows only; the sequence tree and the maps are untouched, so the arrows must
// be bound again afterwards for this to take effect.
void reset_arrow_bindings() {
    static const int defaults[ARROW_ROWS] = {F_DOWN_HIST, F_UP_HIST, F_CHARBACK, F_CHARFWD};
    for (int i = 0; i < ARROW_ROWS; ++i) {
        arrow_keys[i].kind = XK_COMMAND;
        arrow_keys[i].command = defaults[i];
        arrow_keys[i].string.clear();
    }
}

// Adds the two common forms of each arrow, escape [ and escape O plus a letter. Row 0, down, gives
// escape [ B and escape O B.
void bind_default_arrow_sequences() {
    static const char final_letters[ARROW_ROWS] = {'B', 'A', 'D', 'C'};
    for (int i = 0; i < ARROW_ROWS; ++i) {
        const arrow_key_row &row = arrow_keys[i];
        // An arrow without a binding is only passed over; a sequence already in the tree is not
        // removed here.
        if (row.kind == XK_NONE) continue;
        qchar last = static_cast<qchar>(final_letters[i]);
        for (qchar second : {qchar('['), qchar('O')}) {
            qchar keys[3] = {KEY_ESC, second, last};
            add_key_sequence({keys, 3}, arrow_value(row), row.kind);
            // In vi mode the same string is also added without its escape, by starting one key
            // later. Escape in insert mode has already switched to the command map, so only "[B"
            // or "OB" is left to match.
            if (vi_bindings) add_key_sequence({keys + 1, 2}, arrow_value(row), row.kind);
        }
    }
}

// Binds the strings that the terminal description gives for the arrows, besides the built-in
// forms. Without loaded capabilities it returns before adding either.
void bind_terminal_arrows() {
    if (!capabilities_loaded) return;
    // In vi mode the command map is used, because escape in the insert map is a command that
    // leaves insert mode and must not become a lead-in.
    key_map &working = vi_bindings ? alternative_key_map : main_key_map;
    const key_map &reference = vi_bindings ? vi_command_default_map : emacs_default_map;
    bind_default_arrow_sequences();
    for (const arrow_key_row &row : arrow_keys) {
        const char *text = capability_string(row.capability);
        // A missing or empty capability is skipped, which also guarantees that keys[0] exists
        // below.
        if (!text || !*text) continue;
        std::vector<qchar> keys;
        // Going through unsigned char keeps bytes from 0x80 up positive, so they do not turn into
        // large or negative key values.
        for (const char *p = text; *p; ++p) keys.push_back(static_cast<unsigned char>(*p));
        key_text k{keys.data(), static_cast<int>(keys.size())};
        std::size_t first = keys[0] & 0xff;
        if (row.kind == XK_NONE) {
            delete_lead_in_sequence(working, k);
        } else if (keys.size() >= 2 && (working[first] == reference[first] || working[first] == F_XKEY)) {
            // A longer string is bound only if its first key still has its default or is already a
            // lead-in, so a key the user has rebound is left alone. For escape [ B in emacs mode,
            // the default is F_METANEXT but the live entry is already F_XKEY, and the second test
            // lets it through.
            add_key_sequence(k, arrow_value(row), row.kind);
            // The tree is consulted only for keys marked F_XKEY; without this the first key would
            // run its own command and the sequence would never be matched.
            working[first] = F_XKEY;
        } else if (working[first] == F_UNASSIGNED) {
            // A single-key arrow string is bound directly in the map when that key is free; a key
            // that already has a command keeps it.
            if (row.kind == XK_COMMAND)
                working[first] = static_cast<std::uint8_t>(row.command);
            else
                add_key_sequence(k, arrow_value(row), row.kind);
        }
    }
}

// Several names can share an index, so each match is printed: F_GCHARSWITCH gives both
// "gosmacs-transpose-chars" and "transpose-gosling". The format must take exactly one string
// argument.
void print_command_names(int index, const char *format) {
    bool any = false;
    for (const editor_command_row *row = editor_command_names; row->name; ++row)
        if (row->index == index) {
            print_formatted(format, row->name);
            any = true;
        }
    // Covers the indices without a name, 0 and 62, as well as a table that has not been built yet,
    // so something is printed in each case.
    if (!any) print_formatted(format, "undefined-key");
}

}  // namespace vorn
