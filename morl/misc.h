// Shared utilities, output primitives and messages: the action text's three parts, the counted
// output and the layout of table data, escapes and printable forms, sorting, and the one error
// path for fatal errors and located messages.
#pragma once

#include <cstdio>
#include <string>

namespace morl {

// Action text: three NUL-separated parts (definitions, prolog, actions)
extern std::string action_text;
extern size_t prolog_offset;     // start of the prolog part
extern size_t actions_offset;    // start of the actions part

// Shared utilities, output primitives and messages (misc.cpp)
void append_action_text(const std::string &text);
void close_definitions_part();
void close_prolog_part();
void queue_macro_definition(const std::string &name, int value);
void emit_hash_line(FILE *stream, bool for_input);  // null stream: into the action text
void write_counted(const std::string &text);
void write_counted_line(const std::string &text);
void write_counted_char(int c);
void write_counted_fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
void emit_table_entry(int value);
void emit_full_table_entry(int value);
void finish_table_row();
void close_table_init();
void emit_transition_pair(int verify, int next);
int decode_escape(const char *text);   // text after the backslash
const char *printable_char(int code);  // reused buffer
void check_char(int code);
bool only_lowercase(const std::string &text);
bool only_uppercase(const std::string &text);
int fold_letter(int code);
void sort_int_list(int *array, int count);  // array[1..count]
void sort_char_array(int *chars, int count, bool nul_last);  // chars[0..count-1]
// Fatal errors of the run: "<program>: <text>", then the run ends with status 1 (the output begun
// removed).  internal_fatal is for states that cannot happen.
[[noreturn]] void report_error_and_exit(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
[[noreturn]] void internal_fatal(const std::string &message);

// Located messages: "\"<file>\", line <n>: <text>".  An error also fails the run at its end; a
// warning reads "warning, <text>" and -w silences it; a note is printed and nothing more.
enum message_kind { MSG_NOTE, MSG_ERROR, MSG_WARNING };
struct message_place {
    std::string file;
    int line;
};
message_place here();            // the current rules file and line
message_place at_rule(int rule); // where a rule was written
void located_message(message_kind kind, const message_place &where, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
std::string format_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace morl
