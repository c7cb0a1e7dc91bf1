// The output buffer of the shell: all of its own output goes through one 2048-byte buffer and is
// written to the shell's output descriptor, or to its diagnostic descriptor once an error has
// been raised. Characters are made visible on the way (caret forms for control characters, octal
// for bytes the C library does not call printable). Formatted output and small time printers
// sit on top.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "str.h"

namespace kelm {

extern int line_buffered;  // flush after each newline (starts set)
extern int raw_output;     // no visibility rules (printenv NAME)

void emit_char(int c);  // one qchar with the visibility rules
void emit_raw(int c);   // the low byte, no visibility rules
int emit_byte(int b);   // append one byte; returns 1
void emit_text(const char *text);    // each byte through emit_char
void emit_qstr(const qchar *s);      // each character through emit_char
void flush_output();
void discard_output();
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


}  // namespace kelm
