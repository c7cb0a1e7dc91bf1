// The output buffer and its front ends. All of the shell's own output passes through emit_char,
// which makes control characters and (on an ASCII-only display) 8-bit bytes visible, and through
// flush_output, which writes to the output descriptor, or to the diagnostic one after an error.
#include "sh.print.h"

#include <cerrno>
#include <unistd.h>

#include "ed.screen.h"
#include "ed.term.h"
#include "sh.char.h"
#include "sh.err.h"
#include "sh.h"
#include "vn.printf.h"

namespace vorn {

int line_buffered = 1;
int raw_output = 0;
int show_cr = 0;
int ascii_only_display = 1;
int output_is_tty = 0, diag_is_tty = 0, std1_is_tty = 0, std2_is_tty = 0;
int editor_active = 0;
int editor_in_edit_mode = 0;
int output_write_error = 0;

namespace {

constexpr std::size_t OUTPUT_SIZE = 2048;
constexpr std::size_t OUTPUT_FLUSH_AT = 2038;
unsigned char output_buffer[OUTPUT_SIZE];
std::size_t output_fill = 0;
int flush_busy = 0;
int last_byte = 0;

int destination_fd() {
    if (had_error) return fds_on_std ? 2 : shell_diag;
    return fds_on_std ? 1 : shell_output;
}

// Whether the descriptor destination_fd() names is a terminal; a builtin's redirected output is
// not, even when the shell's own output is.
bool destination_is_tty() {
    if (had_error) return fds_on_std ? std2_is_tty : diag_is_tty;
    return fds_on_std ? std1_is_tty : output_is_tty;
}

}  // namespace

bool write_all(int fd, const void *buffer, std::size_t count) {
    const unsigned char *p = static_cast<const unsigned char *>(buffer);
    apply_sigint_hold();  // a write to a pipe or terminal may block
    while (count > 0) {
        ssize_t n = ::write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

int emit_byte(int b) {
    output_buffer[output_fill++] = static_cast<unsigned char>(b);
    last_byte = b & 0xff;
    if (output_fill >= OUTPUT_FLUSH_AT) flush_output();
    return 1;
}

void emit_raw(int c) {
    // Attributes and the 8-bit check only mean something to a terminal whose description is read.
    if (!capabilities_loaded || !destination_is_tty()) {
        emit_byte(c & 0xff);
        return;
    }
    int b = c & 0xff;
    int attributes = c & ATTR_MASK;
    if (b >= 0x80) {
        if (tty_8bit < 0) probe_tty_8bit();
        if (tty_8bit == 0) {
            b &= 0x7f;
            attributes |= ATTR_STANDOUT;
        }
    }
    switch_text_attributes(attributes);
    emit_byte(b);
}

void emit_char(int c) {
    int attributes = c & ATTR_MASK;
    int b = c & 0xff;
    if (raw_output || (c & CHAR_QUOTED)) {
        emit_raw(b | attributes);
    } else if (char_is(b, CC_CONTROL) && (b < 0x80 || !ascii_only_display)) {
        if (b == '\t' || b == '\n' || (b == '\r' && !show_cr)) {
            emit_raw(b | attributes);
        } else {
            emit_char('^' | attributes);
            emit_raw((b == 0x7f ? '?' : (b | 0x40)) | attributes);
        }
    } else if (b >= 0x80 && ascii_only_display) {
        emit_raw('\\' | attributes);
        emit_raw(('0' + ((b >> 6) & 7)) | attributes);
        emit_raw(('0' + ((b >> 3) & 7)) | attributes);
        emit_raw(('0' + (b & 7)) | attributes);
    } else {
        emit_raw(b | attributes);
    }
    if (line_buffered && last_byte == '\n') flush_output();
}

void emit_text(const char *text) {
    if (text)
        for (; *text; ++text) emit_char(static_cast<unsigned char>(*text));
}

void emit_qstr(const qchar *s) {
    if (s)
        for (; *s; ++s) emit_char(*s);
}

void flush_output() {
    if (output_fill == 0) return;
    if (editor_active && !editor_in_edit_mode && output_fill < OUTPUT_FLUSH_AT) return;
    if (flush_busy) {
        // The write was interrupted by an error and re-entered: drop it rather than write twice.
        flush_busy = 0;
        output_fill = 0;
        raise_error(RAISE_SILENT);
    }
    flush_busy = 1;
    errno = 0;
    if (!write_all(destination_fd(), output_buffer, output_fill) && !had_error)
        output_write_error = errno ? errno : EIO;
    output_fill = 0;
    flush_busy = 0;
}

void discard_output() { output_fill = 0; }

bool output_buffer_empty() { return output_fill == 0; }

namespace {

void sink_emit(int c, void *) { emit_char(c); }

struct memory_sink {
    char *at;
    std::size_t room;
};

void sink_memory(int c, void *context) {
    auto *m = static_cast<memory_sink *>(context);
    if (m->room > 0) {
        *m->at++ = static_cast<char>(c & 0xff);
        --m->room;
    }
}

}  // namespace

void print_formatted_va(const char *format, va_list arguments) {
    format_output(sink_emit, nullptr, format, arguments);
}

void print_formatted(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    print_formatted_va(format, ap);
    va_end(ap);
}

char *format_to_buffer_va(char *buffer, std::size_t size, const char *format, va_list arguments) {
    if (size == 0) return buffer;
    memory_sink m{buffer, size - 1};
    format_output(sink_memory, &m, format, arguments);
    *m.at = 0;
    return buffer;
}

char *format_to_buffer(char *buffer, std::size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    format_to_buffer_va(buffer, size, format, ap);
    va_end(ap);
    return buffer;
}

void print_two_digits(int n) {
    emit_char('0' + (n / 10) % 10);
    emit_char('0' + n % 10);
}

void echo_on_diag(qchar **words) {
    flush_output();
    int saved = had_error;
    had_error = 1;
    print_vec(words);
    print_formatted("\n");
    flush_output();
    had_error = saved;
}

void print_seconds(long n) {
    if (n >= 3600) {
        print_formatted("%ld:", n / 3600);
        print_two_digits(static_cast<int>((n % 3600) / 60));
    } else {
        print_formatted("%ld", n / 60);
    }
    emit_char(':');
    print_two_digits(static_cast<int>(n % 60));
}

void print_centiseconds(long n) {
    print_seconds(n / 100);
    emit_char('.');
    print_two_digits(static_cast<int>(n % 100));
}

}  // namespace vorn
