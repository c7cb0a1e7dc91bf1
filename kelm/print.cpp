// The output buffer and its front ends. All of the shell's own output passes through emit_char,
// which makes control characters and unprintable bytes visible, and through
// flush_output, which writes to the output descriptor, or to the diagnostic one after an error.
#include "print.h"

#include <cctype>
#include <cerrno>
#include <unistd.h>

#include "char.h"
#include "err.h"
#include "kelm.h"
#include "printf.h"

namespace kelm {

int line_buffered = 1;
int raw_output = 0;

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

void emit_raw(int c) { emit_byte(c & 0xff); }

void emit_char(int c) {
    int b = c & 0xff;
    // Which bytes print follows the C library's classification in the locale set at start-up.
    if (raw_output || (c & CHAR_QUOTED)) {
        emit_raw(b);
    } else if (std::iscntrl(b) && b != '\t' && b != '\n' && b != '\r') {
        emit_raw('^');
        emit_raw(b == 0x7f ? '?' : (b | 0x40));
    } else if (!std::isprint(b) && !std::iscntrl(b)) {
        emit_raw('\\');
        emit_raw('0' + ((b >> 6) & 7));
        emit_raw('0' + ((b >> 3) & 7));
        emit_raw('0' + (b & 7));
    } else {
        emit_raw(b);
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
    if (flush_busy) {
        // The write was interrupted by an error and re-entered: drop it rather than write twice.
        flush_busy = 0;
        output_fill = 0;
        raise_error(RAISE_SILENT);
    }
    flush_busy = 1;
    write_all(destination_fd(), output_buffer, output_fill);
    output_fill = 0;
    flush_busy = 0;
}

void discard_output() { output_fill = 0; }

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

}  // namespace kelm
