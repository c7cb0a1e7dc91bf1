// The line editor's shared state: the edit line (`edline`: one fixed buffer of qchars with its
// cursor, end, limit and mark), the editor command indices and result codes, the key maps, the
// multi-key sequence tree and the loop state kept between keys. Every editor unit works on these; the
// screen half (ed.refresh.h, ed.screen.h, ed.term.h) only reads the line through display_source.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sh.hist.h"
#include "sh.lex.h"
#include "vn.str.h"

namespace vorn {

struct cmd_node;

// ---- the edit line ----

constexpr int INPUT_BUFFER_SIZE = 2048;
// The end may never reach start + INPUT_LIMIT_OFFSET: a line holds at most 2045 characters
// before its newline, and there is always room for the newline and the terminator.
constexpr int INPUT_LIMIT_OFFSET = 2046;

enum input_mode_value : int { INPUT_INSERT = 0, INPUT_OVERWRITE = 1, INPUT_REPLACE_ONE = 2 };

using key_map = std::array<std::uint8_t, 256>;

constexpr int KEY_ESC = 27;
constexpr int KEY_DEL = 127;
constexpr int META = 0x80;  // the bit a meta key adds to a character

struct edit_line {
    qchar buffer[INPUT_BUFFER_SIZE];
    qchar *cursor;
    qchar *end;    // a 0 is stored here
    qchar *limit;  // buffer + INPUT_LIMIT_OFFSET
    qchar *mark;
    std::int32_t argument;  // 1 by default
    bool argument_pending;  // a numeric argument is being typed
    int last_command;       // index of the command that ran last
    int input_mode;         // input_mode_value
    int history_position;   // 0: the line being typed; n: the n-th event from the newest
    bool meta_next;         // the next key read gets bit 0x80
    key_map *current_map;
    bool vi_command_mode;   // the alternative map stays current
};
extern edit_line edline;

inline int line_length() { return static_cast<int>(edline.end - edline.buffer); }
inline int cursor_offset() { return static_cast<int>(edline.cursor - edline.buffer); }

// ---- editor result codes and completion codes ----

enum editor_result : int {
    EDR_NORMAL = 0, EDR_NEWLINE = 1, EDR_EOF = 2, EDR_COMPLETE = 3, EDR_LIST_CHOICES = 4,
    EDR_LIST_GLOB = 5, EDR_EXPAND_GLOB = 6, EDR_HELP = 9, EDR_CORRECT = 10, EDR_WHICH = 11,
    EDR_ARGUMENT = 12, EDR_CORRECT_LINE = 13, EDR_REFRESH = 14, EDR_EXPAND_VARS = 15,
    EDR_NORMALIZE_PATH = 16, EDR_LIST_RAW = 17, EDR_COMPLETE_RAW = 18, EDR_COMPLETE_FWD = 19,
    EDR_COMPLETE_BACK = 20, EDR_NORMALIZE_COMMAND = 21, EDR_ERROR = 100
};
constexpr int FETCH_FOUND = 4096;  // fetch_editor_command found a command

enum completion_code : int {
    CC_LIST = 0, CC_LIST_ALL = 1, CC_RECOGNIZE = 2, CC_RECOGNIZE_ALL = 3, CC_RECOGNIZE_CYCLE = 4,
    CC_HELP = 5, CC_SPELL = 6, CC_LIST_GLOB = 7, CC_EXPAND_GLOB = 8, CC_EXPAND_VARS = 9,
    CC_NORMALIZE_PATH = 10, CC_NORMALIZE_COMMAND = 11
};

// ---- editor commands ----

// Command indices; 0 and 62 are unnamed and act as undefined-key.
enum editor_command : int {
    F_UNNAMED0 = 0, F_UNASSIGNED = 1, F_INSERT = 2, F_NEWLINE = 3, F_DELPREV = 4, F_DELNEXT = 5,
    F_TOEND = 6, F_TOBEG = 7, F_CHARBACK = 8, F_CHARFWD = 9, F_QUOTE = 10, F_LINE_KILL_QUIT = 11,
    F_REDISP = 12, F_TTY_INT = 13, F_WORDBACK = 14, F_WORDFWD = 15, F_CLEARDISP = 16,
    F_COMPLETE = 17, F_CORRECT = 18, F_UP_HIST = 19, F_DOWN_HIST = 20, F_UP_SEARCH_HIST = 21,
    F_DOWN_SEARCH_HIST = 22, F_HELPME = 23, F_LIST_CHOICES = 24, F_DELWORDPREV = 25,
    F_DELWORDNEXT = 26, F_DIGIT = 27, F_KILLEND = 28, F_KILLBEG = 29, F_METANEXT = 30,
    F_SEND_EOF = 31, F_CHARSWITCH = 32, F_WHICH = 33, F_YANK_KILL = 34, F_TTY_DSUSP = 35,
    F_TTY_FLUSHO = 36, F_TTY_QUIT = 37, F_TTY_TSUSP = 38, F_TTY_STOPO = 39, F_TTY_STARTO = 40,
    F_ARGFOUR = 41, F_SET_MARK = 42, F_EXCHANGE_MARK = 43, F_LAST_ITEM = 44,
    F_DELNEXT_LIST_EOF = 45, F_V_CMD_MODE = 46, F_V_INSERT = 47, F_ARGDIGIT = 48, F_KILLREGION = 49,
    F_COPYREGION = 50, F_GCHARSWITCH = 51, F_RUN_FG_EDITOR = 52, F_XKEY = 53, F_CASEUPPER = 54,
    F_CASELOWER = 55, F_CASECAPITAL = 56, F_V_ZERO = 57, F_V_ADD = 58, F_V_ADDEND = 59,
    F_V_WORDBEGNEXT = 60, F_KILLALL = 61, F_UNNAMED62 = 62, F_V_INSBEG = 63, F_V_REPLMODE = 64,
    F_V_REPLONE = 65, F_V_SUBSTLINE = 66, F_V_SUBSTCHAR = 67, F_V_CHGTOEND = 68, F_LIST_EOF = 69,
    F_LIST_GLOB = 70, F_EXPAND_HISTORY = 71, F_MAGIC_SPACE = 72, F_INSOVR = 73,
    F_V_CM_COMPLETE = 74, F_COPYPREV = 75, F_CORRECT_L = 76, F_EXPAND_GLOB = 77, F_EXPAND_VARS = 78,
    F_TOGGLE_HIST = 79, F_V_CHGCASE = 80, F_EXPAND = 81, F_LOAD_AVERAGE = 82, F_V_DELPREV = 83,
    F_V_DELMETA = 84, F_V_WORDFWD = 85, F_V_WORDBACK = 86, F_V_ENDWORD = 87, F_V_EWORD = 88,
    F_V_UNDO = 89, F_V_SEARCH_BACK = 90, F_V_SEARCH_FWD = 91, F_V_RSRCH_FWD = 92,
    F_V_RSRCH_BACK = 93, F_V_CHAR_FWD = 94, F_V_CHAR_BACK = 95, F_V_CHGMETA = 96,
    F_I_SEARCH_FWD = 97, F_I_SEARCH_BACK = 98, F_V_RCHAR_FWD = 99, F_V_RCHAR_BACK = 100,
    F_V_CHARTO_FWD = 101, F_V_CHARTO_BACK = 102, F_PATH_NORM = 103, F_DELNEXT_EOF = 104,
    F_STUFF_CHAR = 105, F_COMPLETE_ALL = 106, F_LIST_ALL = 107, F_COMPLETE_FWD = 108,
    F_COMPLETE_BACK = 109, F_DELNEXT_LIST = 110, F_COMMAND_NORM = 111, F_DABBREV_EXPAND = 112,
    EDITOR_COMMAND_COUNT = 113
};

using editor_handler = int (*)(qchar key);
extern const editor_handler editor_command_table[EDITOR_COMMAND_COUNT];
extern const int editor_command_count;

struct editor_command_row {
    const char *name;  // null ends the table
    int index;
    const char *description;
};
constexpr int EDITOR_NAME_ROWS = 114;
extern editor_command_row editor_command_names[EDITOR_NAME_ROWS + 1];

// ---- key maps and bindings ----

extern key_map main_key_map, alternative_key_map;
extern const key_map emacs_default_map, vi_insert_default_map, vi_command_default_map;

extern bool vi_bindings;         // the vi maps are installed
extern bool bindings_made;       // set by the first set-up, never cleared
extern bool eight_bit_keys_bound;

// Binding kinds of the sequence tree and the arrow table.
enum binding_kind : std::int32_t { XK_NONE = -1, XK_COMMAND = 0, XK_STRING = 1, XK_EXEC = 2 };

struct binding_value {
    int command = 0;                // kind XK_COMMAND
    const qchar *string = nullptr;  // kinds XK_STRING and XK_EXEC; not owned here
};

// A key string: count qchars (not terminated).
struct key_text {
    const qchar *keys = nullptr;
    int count = 0;
};

struct arrow_key_row {
    const char *name;        // "down", "up", "left", "right"
    const char *capability;  // "kd", "ku", "kl", "kr"
    int kind;                // binding_kind
    int command;
    std::vector<qchar> string;  // kinds XK_STRING and XK_EXEC
};
constexpr int ARROW_ROWS = 4;
extern arrow_key_row arrow_keys[ARROW_ROWS];

// Start-up: the name table from the catalog (set 3), rebuilt when the catalog changes.
void init_editor_command_names();
// Installs the emacs bindings when no binding has been made yet.
void ensure_key_bindings();
void bind_emacs_keys();
void bind_vi_keys();
void map_meta_to_escape_sequences();
void bind_8bit_self_insert();
void reset_arrow_bindings();
void bind_default_arrow_sequences();
void bind_terminal_arrows();

// ---- the multi-key sequence tree ----

struct key_seq_node {
    qchar key = 0;
    std::int32_t kind = XK_NONE;
    binding_value value;
    int length = 0;
    std::vector<qchar> text;  // owns value.string for kinds 1 and 2
    std::vector<key_seq_node> children;  // the alternatives for the next key, in tree order
};

// Adds (or replaces) a sequence; messages for an empty key string and a lead-in command.
void add_key_sequence(key_text keys, const binding_value &value, int kind);
// 0, or -1 with a message for an empty key string; an absent sequence is no error.
int delete_key_sequence(key_text keys);
// Removes keys' sequence only when its first key is a lead-in in map and not in the other map.
void delete_lead_in_sequence(const key_map &map, key_text keys);
// Reads further keys through read_key_char; returns the kind and stores the value. An unbound
// sequence is kind XK_STRING with a null string; a failed read gives end-of-file.
int lookup_key_sequence(qchar &key, binding_value &result);
// Prints one binding, every binding below a prefix, or (null keys) all of them.
void show_key_sequences(const key_text *keys);
// Frees the tree and re-adds the default arrow sequences.
void reset_key_sequences();
binding_value command_binding_value(int index);
binding_value string_binding_value(const qchar *string, int length);
// position points at "\" or "^"; returns the key (position left on its last character), or -1
// after printing a message (0 for an octal value that does not fit).
int decode_key_escape(const qchar *&position);
// delimiters: two characters (0 for none); the buffer must hold at least 4 * length + 3.
char *format_key_string(key_text value, char *buffer, std::size_t size, const char *delimiters);
// The printable form of one sequence, as the listings show it, quoted.
const char *key_text_display(key_text keys);
// The key names of index, for listings: every name of the table with that index.
void print_command_names(int index, const char *format);

// ---- the line-input loop ----

constexpr int MACRO_STACK_SIZE = 10;
constexpr int TYPEAHEAD_MAX = 1023;

struct saved_line_record {
    qchar buffer[INPUT_BUFFER_SIZE];
    int end;
    int cursor;
    int history_position;
    bool pending;
};
extern saved_line_record saved_edit_line;
// Copies the line, its end, cursor and history position into saved_edit_line, marked pending.
void save_edit_line();
extern int expand_line_pending;
extern int cycle_index;
extern bool cycling;
extern bool listing_printed;
extern bool exact_found;

// The editor's one entry: the number of qchars of the finished line in line.buffer (the last
// being the newline), 0 at end of input, -1 when reading the terminal failed for good.
int read_edited_line();
void stack_input_macro(const qchar *string);
void empty_macro_stack();
// Whether a stacked input string still holds unread keys (they are read before the terminal).
bool macro_input_pending();
// FETCH_FOUND with command and key stored, else read_key_char's result (0 or -1).
int fetch_editor_command(int &command, qchar &key);
// 1 with a key, 0 at end of input, -1 on a failed read.
int read_key_char(qchar &key);
int redraw_edit_line();
void reset_edit_line(int flush_macros);
// 0: the main map current, vi command mode off; 1: the alternative map current and on.
void select_key_map(int which);
void exec_bound_command(const qchar *text);
void eval_command_text(qchar **words);
// Rings the bell and flushes the output.
void editor_bell();

// The completion engine's entry and the line-wide spelling correction (the completion units):
// complete_or_list takes the buffer, the cursor offset and a CC_ code and returns a negative
// number on failure, 0 for no match, 1 for one and more for several.
int complete_or_list(qchar *buffer, int cursor, int code);
int spell_correct_line(int command_words_only);
int correct_command_names();

// ---- the editing commands' shared primitives ----

extern qchar cut_buffer[INPUT_BUFFER_SIZE];
extern qchar *cut_buffer_end;

void open_space_at_cursor(int n);
void cut_after_cursor(int n);
void cut_before_cursor(int n);
void delete_before_cursor(int n);
int insert_qstr_at_cursor(const qchar *string);
// Expands the history references of the word before the cursor (autoexpand before completion).
void autoexpand_history();

qchar *blank_word_start_back(qchar *p, qchar *bound, int n);
qchar *blank_word_next(qchar *p, qchar *bound, int n);
qchar *blank_word_end(qchar *p, qchar *bound, int n);
qchar *vi_word_end(qchar *p, qchar *bound, int n);
qchar *word_start_back(qchar *p, qchar *bound, int n);
qchar *word_end_forward(qchar *p, qchar *bound, int n);

// ---- vi state ----

enum vi_undo_action : int { UNDO_NONE = 0, UNDO_INSERTED = 1, UNDO_DELETED = 2, UNDO_REPLACED = 4 };
struct vi_undo_record_t {
    int action;
    qchar *position;
    int count;     // characters concerned in the line
    int replaced;  // action UNDO_REPLACED: characters of buffer that the count replaced
    qchar buffer[INPUT_BUFFER_SIZE];
};
extern vi_undo_record_t vi_undo_record;
extern int vi_pending;            // 0, 1 delete, 3 change
extern qchar *vi_pending_start;
extern qchar *vi_insert_start;
void finish_vi_delete();
// The count-th c after (before) the cursor, one place short of it with till; null when absent.
qchar *char_search_fwd(qchar c, int count, bool till);
qchar *char_search_back(qchar c, int count, bool till);
void clear_vi_undo();
// Keeps a run of characters about to be replaced for vi-undo (dropped beyond the buffer).
void record_replaced_chars(const qchar *from, int count);

// ---- history searches ----

extern qchar saved_typed_line[INPUT_BUFFER_SIZE];
extern qchar *saved_typed_end;
extern qchar search_pattern[INPUT_BUFFER_SIZE];
extern int search_pattern_length;
extern int vi_search_direction;
int fetch_history_line();
bool history_pattern_matches(const qchar *text);

// ---- bindkey ----

void bi_bindkey(qchar **words, cmd_node *node);

}  // namespace vorn
