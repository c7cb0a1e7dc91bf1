// The output buffer of the shell: all of its own output goes through one 2048-byte buffer and is
// written to the shell's output descriptor, or to its diagnostic descriptor once an error has
// been raised. Characters are made visible on the way (caret forms for control characters, octal
// for 8-bit bytes on an ASCII-only display). Formatted output and small time printers sit on top.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "vn.str.h"

namespace vorn {

extern int line_buffered;  // flush after each newline (starts set)
extern int raw_output;     // no visibility rules (printenv NAME)
extern int show_cr;        // show carriage returns in caret form (printenv listing)
extern int ascii_only_display;  // show bytes 0x80 and above as octal escapes
// Whether the shell's own output and diagnostic descriptors, and 1 and 2 of a builtin, are
// terminals (attribute bits reach only terminals).
extern int output_is_tty, diag_is_tty, std1_is_tty, std2_is_tty;

void emit_char(int c);  // one qchar with the visibility rules
void emit_raw(int c);   // the low byte, no visibility rules
int emit_byte(int b);   // append one byte; returns 1
void emit_text(const char *text);    // each byte through emit_char
void emit_qstr(const qchar *s);      // each character through emit_char
void flush_output();
// The errno of a write to the output destination (not the diagnostic one) that failed, 0 if none
// since it was last taken: a builtin's lost output is reported as its error (run_builtin).
extern int output_write_error;
void discard_output();
// True when nothing waits in the buffer (a new line starts there).
bool output_buffer_empty();
// Writes all of buffer to fd, retrying after interruptions and short writes; false on a real error.
bool write_all(int fd, const void *buffer, std::size_t count);

void print_formatted(const char *format, ...);
void print_formatted_va(const char *format, va_list arguments);
// At most size - 1 bytes and a terminating 0; returns buffer.
char *format_to_buffer(char *buffer, std::size_t size, const char *format, ...);
char *format_to_buffer_va(char *buffer, std::size_t size, const char *format, va_list arguments);

// Prints the words and a newline on the diagnostic output, flushed, without leaving the
// shell in its error state: the trace of the `echo` and `verbose` variables.
void echo_on_diag(qchar **words);

void print_seconds(long n);
void print_centiseconds(long n);
void print_two_digits(int n);

// Subsystem-2 hooks of the emitters; stand-ins until the editor exists.
extern int editor_active;      // the line editor is reading a line
extern int editor_in_edit_mode;  // the terminal is in the editor's mode

}  // namespace vorn
