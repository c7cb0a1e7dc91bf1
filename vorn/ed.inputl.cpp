// The line editor's input loop: read_edited_line puts the terminal into edit mode, reads keys
// (from stacked input macros, typeahead, then the terminal), turns each into a command through
// the current key map and the multi-key tree, runs it and acts on its result code: redraw,
// bell, completion, spelling correction, or the end of the line. Bound strings and bound shell
// command lines are dispatched here too.
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ed.h"
#include "ed.refresh.h"
#include "ed.screen.h"
#include "ed.term.h"
#include "sh.dol.h"
#include "sh.glob.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.func.h"
#include "vn.prompt.h"

namespace vorn {

edit_line edline{};
saved_line_record saved_edit_line{};
int expand_line_pending = 0;
int cycle_index = -1;
bool cycling = false;
bool listing_printed = false;
bool exact_found = false;

namespace {

constexpr std::int32_t DEFAULT_ARGUMENT = 1;
constexpr int CATALOG_CORRECT_SET = 6;

// The input macros: owned copies, read from the top; an exhausted string is popped.
struct input_macro {
    std::vector<qchar> text;
    std::size_t next = 0;
};
std::vector<input_macro> macro_stack;

// A key read after an interrupt had come: the terminal drops what was typed before the interrupt
// character, so this key was typed after it and begins the next line.
constexpr int NO_KEY_HELD = -1;
int key_after_interrupt = NO_KEY_HELD;

// The line-wide settings read once at the entry of read_edited_line.
struct line_settings {
    const qchar *correct = nullptr;
    bool autolist = false;
    const qchar *autolist_value = nullptr;
    const qchar *matchbeep = nullptr;  // null: unset
};
line_settings settings;

const qchar *variable_or_null(const qchar *name) {
    var_node *v = var_lookup(name, var_tree);
    return v ? var_value(name, var_tree) : nullptr;
}

bool value_is(const qchar *value, const char *text) { return value && qstr_equal_text(value, text); }

void reset_argument() {
    edline.argument = DEFAULT_ARGUMENT;
    edline.argument_pending = false;
}

int pending_input_bytes() {
    int waiting = 0;
    if (ioctl(current_terminal_fd(), FIONREAD, &waiting) < 0) return 0;
    return waiting;
}

// Reads what is waiting at the terminal (at most TYPEAHEAD_MAX bytes) as one input string.
bool load_typeahead() {
    if (in_edit_mode) return false;
    int waiting = pending_input_bytes();
    if (waiting <= 0) return false;
    unsigned char bytes[TYPEAHEAD_MAX];
    ssize_t n = ::read(current_terminal_fd(), bytes, static_cast<std::size_t>(waiting < TYPEAHEAD_MAX ? waiting : TYPEAHEAD_MAX));
    if (n <= 0) return false;
    input_macro m;
    m.text.assign(bytes, bytes + n);
    macro_stack.push_back(std::move(m));
    return true;
}

// One character from the macro stack, popping used-up strings; false when it is empty.
bool next_macro_char(qchar &key) {
    while (!macro_stack.empty()) {
        input_macro &top = macro_stack.back();
        if (top.next < top.text.size()) {
            key = top.text[top.next++] & 0xff;
            return true;
        }
        macro_stack.pop_back();
    }
    return false;
}

// Removes what the previous cycling step inserted: the line ends at previous_length again.
void remove_cycled_text(int previous_length) {
    int extra = line_length() - previous_length;
    if (!cycling || extra <= 0) return;
    qchar *from = edline.cursor;
    if (from - edline.buffer < extra) return;
    std::memmove(from - extra, from, sizeof(qchar) * static_cast<std::size_t>(edline.end - from + 1));
    edline.cursor -= extra;
    edline.end -= extra;
}

// The matchbeep rule: unset counts as matching every listed value.
bool matchbeep_in(std::initializer_list<const char *> values) {
    if (!settings.matchbeep) return true;
    for (const char *v : values)
        if (value_is(settings.matchbeep, v)) return true;
    return false;
}

void erase_below_after_listing() {
    if (!listing_printed) return;
    move_below_line();
    erase_edit_rows();
    mark_display_empty();
    listing_printed = false;
}

// After output that a command printed below the line it had left: the line is drawn anew under
// that output, so nothing of it is left to erase when the next command redraws.
void redraw_below_output() {
    refresh_display();
    listing_printed = false;
}

int run_completion(int result_code, int &previous_length) {
    int code;
    if (result_code == EDR_COMPLETE || result_code == EDR_COMPLETE_RAW) {
        code = result_code == EDR_COMPLETE ? CC_RECOGNIZE : CC_RECOGNIZE_ALL;
        cycle_index = -1;
        cycling = false;
    } else {
        code = CC_RECOGNIZE_CYCLE;
        cycle_index += result_code == EDR_COMPLETE_FWD ? 1 : -1;
        cycling = true;
    }
    remove_cycled_text(previous_length);
    previous_length = line_length();
    if (var_lookup(STR_autoexpand, var_tree)) autoexpand_history();
    qchar *cursor_before = edline.cursor;
    int found = complete_or_list(edline.buffer, cursor_offset(), code);
    if (found == 0) {
        if (matchbeep_in({"nomatch", "ambiguous", "notunique"})) editor_bell();
    } else if (found == 1) {
        if (exact_found && value_is(settings.matchbeep, "notunique")) editor_bell();
    } else if (found > 1) {
        if (matchbeep_in({"ambiguous", "notunique"})) editor_bell();
        if (settings.autolist &&
            (!value_is(settings.autolist_value, "ambiguous") || edline.cursor == cursor_before)) {
            move_below_line();
            complete_or_list(edline.buffer, cursor_offset(), result_code == EDR_COMPLETE_RAW ? CC_LIST_ALL : CC_LIST);
            // The choices went below the line the editor had left; the redraw follows them directly.
            listing_printed = false;
        }
    } else {
        cycle_index = -1;
        editor_bell();
    }
    erase_below_after_listing();
    refresh_display();
    reset_argument();
    return FETCH_FOUND;
}

void run_listing(int result_code, int &previous_length) {
    remove_cycled_text(previous_length);
    previous_length = line_length();
    if (cycle_index >= 0) --cycle_index;
    if (complete_or_list(edline.buffer, cursor_offset(), result_code == EDR_LIST_RAW ? CC_LIST_ALL : CC_LIST) < 0)
        editor_bell();
    redraw_below_output();
    reset_argument();
}

int completion_code_of(int result_code) {
    switch (result_code) {
    case EDR_LIST_GLOB: return CC_LIST_GLOB;
    case EDR_EXPAND_GLOB: return CC_EXPAND_GLOB;
    case EDR_CORRECT: return CC_SPELL;
    case EDR_EXPAND_VARS: return CC_EXPAND_VARS;
    case EDR_NORMALIZE_PATH: return CC_NORMALIZE_PATH;
    default: return CC_NORMALIZE_COMMAND;
    }
}

// Saves the line for which-command and hands it to the command loop; returns its length.
int finish_for_which() {
    save_edit_line();
    *edline.end++ = '\n';
    *edline.end = 0;
    edline.history_position = 0;
    return line_length();
}

// The spelling question of correct=cmd and correct=all; true when the line is finished.
bool ask_about_correction() {
    move_below_line();
    std::vector<qchar> original(edline.buffer, edline.end + 1);
    int original_end = line_length();
    int corrected = spell_correct_line(value_is(settings.correct, "cmd"));
    if (corrected != 1) return true;
    move_below_line();
    std::vector<qchar> shown(edline.buffer, edline.end);
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    shown.push_back(0);
    show_prompt(2, shown.data());
    std::vector<qchar> corrected_text(edline.buffer, edline.end + 1);
    edline.cursor = edline.end = edline.buffer;
    *edline.end = 0;
    refresh_display();
    std::copy(corrected_text.begin(), corrected_text.end(), edline.buffer);
    edline.end = edline.buffer + corrected_text.size() - 1;
    edline.cursor = edline.end;
    unsigned char answer = 0;
    if (::read(current_terminal_fd(), &answer, 1) != 1) answer = 0;
    auto restore = [&](bool keep_newline) {
        std::memcpy(edline.buffer, original.data(), sizeof(qchar) * original.size());
        edline.end = edline.buffer + original_end;
        if (!keep_newline && edline.end > edline.buffer && edline.end[-1] == '\n') *--edline.end = 0;
        edline.cursor = edline.end;
    };
    if (answer == 'y' || answer == ' ') {
        print_formatted("%s", catalog_text(CATALOG_CORRECT_SET, 2, "yes\n"));
        return true;
    }
    if (answer == 'e') {
        restore(false);
        print_formatted("%s", catalog_text(CATALOG_CORRECT_SET, 3, "edit\n"));
        show_prompt(3, nullptr);
        erase_edit_rows();
        refresh_display();
        return false;
    }
    if (answer == 'a') {
        print_formatted("%s", catalog_text(CATALOG_CORRECT_SET, 4, "abort\n"));
        reset_edit_line(0);
        show_prompt(0, nullptr);
        refresh_display();
        return false;
    }
    restore(true);
    print_formatted("%s", catalog_text(CATALOG_CORRECT_SET, 5, "no\n"));
    flush_output();
    return true;
}

// correct=complete: command names must be known; true when the line is finished.
bool check_command_names() {
    if (edline.end > edline.buffer && edline.end[-1] == '\n') *--edline.end = 0;
    int found = correct_command_names();
    if (found != 1) {
        move_below_line();
        if (found == 0) print_formatted("%s", catalog_text(CATALOG_CORRECT_SET, 6, "No matching command\n"));
        if (found == 2) print_formatted("%s", catalog_text(CATALOG_CORRECT_SET, 7, "Ambiguous command\n"));
    }
    redraw_edit_line();
    if (found != 1) return false;
    // The accepted line is finished below itself, as every other finished line is.
    move_below_line();
    *edline.end++ = '\n';
    *edline.end = 0;
    return true;
}

// EDR_NEWLINE: the handler has appended the newline. Returns the result, or FETCH_FOUND to
// go on editing.
int finish_line() {
    cycle_index = -1;
    if (value_is(settings.correct, "cmd") || value_is(settings.correct, "all")) {
        if (!ask_about_correction()) return FETCH_FOUND;
    } else if (value_is(settings.correct, "complete")) {
        if (!check_command_names()) return FETCH_FOUND;
    } else {
        move_below_line();
    }
    saved_edit_line.pending = false;
    edline.history_position = 0;
    show_prompt(1, nullptr);
    return line_length();
}

// Acts on one command's result code; returns FETCH_FOUND to go on, else the call's result.
int act_on_result(int result, int &previous_length) {
    bool completion = result == EDR_COMPLETE || result == EDR_LIST_CHOICES || result == EDR_LIST_RAW ||
                      result == EDR_COMPLETE_RAW || result == EDR_COMPLETE_FWD || result == EDR_COMPLETE_BACK;
    if (!completion && result != EDR_WHICH) cycle_index = -1;
    switch (result) {
    case EDR_REFRESH:
        refresh_display();
        [[fallthrough]];
    case EDR_NORMAL:
        reset_argument();
        break;
    case EDR_ARGUMENT:
        break;
    case EDR_NEWLINE:
        return finish_line();
    case EDR_EOF:
        return 0;
    case EDR_COMPLETE:
    case EDR_COMPLETE_RAW:
    case EDR_COMPLETE_FWD:
    case EDR_COMPLETE_BACK:
        return run_completion(result, previous_length);
    case EDR_LIST_CHOICES:
    case EDR_LIST_RAW:
        run_listing(result, previous_length);
        return FETCH_FOUND;
    case EDR_LIST_GLOB:
    case EDR_EXPAND_GLOB:
    case EDR_CORRECT:
    case EDR_EXPAND_VARS:
    case EDR_NORMALIZE_PATH:
    case EDR_NORMALIZE_COMMAND: {
        int found = complete_or_list(edline.buffer, cursor_offset(), completion_code_of(result));
        bool negative_only = result == EDR_LIST_GLOB || result == EDR_CORRECT;
        if (negative_only ? found < 0 : found < 1) editor_bell();
        redraw_edit_line();
        break;
    }
    case EDR_CORRECT_LINE:
        if (spell_correct_line(0) < 0) editor_bell();
        redraw_edit_line();
        break;
    case EDR_HELP:
        emit_raw('\n');
        flush_output();  // before a help program writes
        complete_or_list(edline.buffer, line_length(), CC_HELP);
        redraw_below_output();
        reset_argument();
        break;
    case EDR_WHICH:
        return finish_for_which();
    default:
        reset_argument();
        editor_bell();
        break;
    }
    previous_length = line_length();
    return FETCH_FOUND;
}

// Steps of the entry of read_edited_line, before the first key.
bool begin_line() {
    settings.correct = reading_heredoc ? nullptr : variable_or_null(STR_correct);
    settings.autolist_value = variable_or_null(STR_autolist);
    settings.autolist = settings.autolist_value != nullptr;
    settings.matchbeep = variable_or_null(STR_matchbeep);
    const qchar *mode = variable_or_null(STR_inputmode);
    ensure_key_bindings();
    display_source = {edline.buffer, &edline.end, &edline.cursor};
    mark_display_empty();
    reset_edit_line(0);
    if (editor_active) empty_macro_stack();
    if (value_is(mode, "insert")) edline.input_mode = INPUT_INSERT;
    if (value_is(mode, "overwrite")) edline.input_mode = INPUT_OVERWRITE;
    if (!in_edit_mode && macro_stack.empty() && pending_input_bytes() <= 0 && enter_edit_mode() < 0)
        return false;
    editor_active = 1;
    listing_printed = false;
    if (saved_edit_line.pending) {
        std::memcpy(edline.buffer, saved_edit_line.buffer, sizeof(qchar) * static_cast<std::size_t>(saved_edit_line.end + 1));
        edline.end = edline.buffer + saved_edit_line.end;
        edline.cursor = edline.buffer + saved_edit_line.cursor;
        saved_edit_line.pending = false;
        edline.history_position = saved_edit_line.history_position;
    }
    if (expand_line_pending) {
        edline.argument = DEFAULT_ARGUMENT;
        editor_command_table[F_UP_HIST](0);
        expand_line_pending = 0;
    }
    refresh_display();
    return true;
}

}  // namespace

namespace {
int edit_until_done();
}  // namespace

void save_edit_line() {
    saved_edit_line.end = line_length();
    saved_edit_line.cursor = cursor_offset();
    std::memcpy(saved_edit_line.buffer, edline.buffer, sizeof(qchar) * static_cast<std::size_t>(saved_edit_line.end + 1));
    saved_edit_line.history_position = edline.history_position;
    saved_edit_line.pending = true;
}

void editor_bell() {
    ring_bell();
    flush_output();
}

void empty_macro_stack() { macro_stack.clear(); }

bool macro_input_pending() {
    for (const input_macro &m : macro_stack)
        if (m.next < m.text.size()) return true;
    return false;
}

void stack_input_macro(const qchar *string) {
    if (!string || macro_stack.size() >= MACRO_STACK_SIZE) {
        editor_bell();
        return;
    }
    input_macro m;
    m.text.assign(string, string + qstr_len(string));
    macro_stack.push_back(std::move(m));
}

int read_key_char(qchar &key) {
    if (key_after_interrupt != NO_KEY_HELD) {
        // Edit mode first, as for a key read now; typeahead, typed after this key, waits.
        if (!in_edit_mode && enter_edit_mode() < 0) return 0;
        key = static_cast<qchar>(key_after_interrupt);
        key_after_interrupt = NO_KEY_HELD;
        return 1;
    }
    if (next_macro_char(key)) return 1;
    if (load_typeahead() && next_macro_char(key)) return 1;
    if (!in_edit_mode && enter_edit_mode() < 0) return 0;
    bool repaired = false;
    for (;;) {
        // An interrupt that came while the editor was busy, not waiting here, interrupts no read:
        // it is acted on before the next key, and a key that came with it is kept for the next line.
        if (pending_sigint) check_signals();
        unsigned char byte;
        ssize_t n = ::read(current_terminal_fd(), &byte, 1);
        if (n == 1) {
            if (pending_sigint) {
                key_after_interrupt = byte;
                check_signals();
                key_after_interrupt = NO_KEY_HELD;
            }
            key = byte;
            return 1;
        }
        if (n == 0) return 0;
        if (errno == EINTR) {
            // An interrupt unwinds from here; a window-size change redraws and reading goes on.
            handle_pending_sigwinch();
            check_signals();
            continue;
        }
        if (repaired || repair_tty_fd(current_terminal_fd(), errno) < 0) {
            key = 0;
            return -1;
        }
        repaired = true;
    }
}

int fetch_editor_command(int &command, qchar &key) {
    do {
        int got = read_key_char(key);
        if (got != 1) return got;
        if (edline.meta_next) {
            edline.meta_next = false;
            key |= META;
        }
        command = (*edline.current_map)[key & 0xff];
        if (command == F_XKEY) {
            binding_value value;
            int kind = lookup_key_sequence(key, value);
            if (kind == XK_COMMAND)
                command = value.command;
            else if (kind == XK_STRING)
                stack_input_macro(value.string);
            else if (kind == XK_EXEC)
                exec_bound_command(value.string);
        }
        if (!edline.vi_command_mode) edline.current_map = &main_key_map;
    } while (command == F_XKEY);
    return FETCH_FOUND;
}

int read_edited_line() {
    int result = 0;
    try {
        result = edit_until_done();
    } catch (const shell_jump &) {
        // An interrupt or a bound command's error leaves the editor: the terminal goes back to
        // execute mode, while editor_active stays set so that the next line drops the macros.
        leave_edit_mode();
        flush_output();
        throw;
    }
    leave_edit_mode();
    editor_active = 0;
    flush_output();
    return result;
}

namespace {

int edit_until_done() {
    int result = 0;
    if (begin_line()) {
        int previous_length = line_length();
        result = FETCH_FOUND;
        while (result == FETCH_FOUND) {
            int command = F_UNASSIGNED;
            qchar key = 0;
            int fetched = fetch_editor_command(command, key);
            if (fetched != FETCH_FOUND) {
                result = fetched;
                break;
            }
            int code = editor_command_table[command](key);
            edline.last_command = command;
            result = act_on_result(code, previous_length);
        }
    }
    return result;
}

}  // namespace

int redraw_edit_line() {
    if (listing_printed) {
        erase_edit_rows();
        mark_display_empty();
        listing_printed = false;
    }
    refresh_display();
    reset_argument();
    cycle_index = -1;
    return line_length();
}

void reset_edit_line(int flush_macros) {
    edline.cursor = edline.end = edline.mark = edline.buffer;
    *edline.end = 0;
    edline.limit = edline.buffer + INPUT_LIMIT_OFFSET;
    edline.meta_next = false;
    edline.current_map = &main_key_map;
    edline.vi_command_mode = false;
    edline.history_position = 0;
    reset_argument();
    edline.last_command = F_UNASSIGNED;
    if (flush_macros) empty_macro_stack();
}

void select_key_map(int which) {
    if (which == 0) {
        edline.current_map = &main_key_map;
        edline.vi_command_mode = false;
    } else if (which == 1) {
        edline.current_map = &alternative_key_map;
        edline.vi_command_mode = true;
    }
}

void exec_bound_command(const qchar *text) {
    // Below the whole line, written out before the command runs: its output starts on a row of
    // its own, and the erase that follows the command finds an empty display instead of taking
    // the command's last rows for the line's.
    move_below_line();
    leave_edit_mode();
    editor_active = 0;
    qchar *words[2] = {qstr_dup(text), nullptr};
    malloc_ptr<qchar> owned(words[0]);
    eval_command_text(words);
    enter_edit_mode();
    editor_active = 1;
    erase_edit_rows();
    mark_display_empty();
    listing_printed = false;
    refresh_display();
}

void eval_command_text(qchar **words) {
    malloc_ptr<qchar *> expanded;
    qchar **vector = words;
    if (scan_glob_chars(words)) {
        expanded.reset(glob_words(words));
        vector = expanded.get();
        if (!vector || !vector[0]) raise_error(e_no_match);
    }
    strip_quote_marks(vector);
    bool failed = false;
    {
        input_source &src = *current_source;
        input_text_guard guard(src.eval_words, src.eval_pos, vector);
        try {
            command_loop(false);
        } catch (const shell_jump &) {
            failed = true;
        }
    }
    input_done = 0;
    if (expanded) {
        for (qchar **w = expanded.get(); *w; ++w) std::free(*w);
    }
    if (failed) raise_silent();
}

}  // namespace vorn
