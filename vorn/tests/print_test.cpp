// Unit tests of the output layer: the printf-style engine, the visibility rules and buffering of
// the output buffer, the time printers, and the descriptor moves that keep the standard numbers
// free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ed.screen.h"
#include "ed.term.h"
#include "output_capture.h"
#include "sh.h"
#include "sh.misc.h"
#include "sh.print.h"
#include "vn.str.h"

using namespace vorn;

// The result is kept as a string of its own because the rows are all formatted into the same
// buffer; with bare pointers into it each row would show the last result.
struct format_case {
    const char *expected;
    std::string actual;
};

TEST(FormatToBuffer, WidthsFillsAndConversions) {
    char b[128];
    qchar quoted[] = {'x' | CHAR_QUOTED, 'y' | CHAR_QUOTED, 0};
    // The fill goes in front of the sign, so -5 in three columns of zeros is "0-5". A precision
    // counts only after a width digit: "%1.2s" cuts to two characters, while "%.2s" sets a width
    // of 2 and cuts nothing. The lowest long is written as a subtraction because its digits alone
    // do not fit a long. "%S" drops the quoted marks.
    std::vector<format_case> cases = {
        {"   ab|cd   |", format_to_buffer(b, sizeof b, "%5s|%-5s|", "ab", "cd")},
        {"0-5", format_to_buffer(b, sizeof b, "%03d", -5)},
        {"0xff", format_to_buffer(b, sizeof b, "%#x", 255)},
        {"017", format_to_buffer(b, sizeof b, "%#o", 15)},
        {"42", format_to_buffer(b, sizeof b, "%D", 42)},
        {"07", format_to_buffer(b, sizeof b, "%.2d", 7)},
        {"xy", format_to_buffer(b, sizeof b, "%S", quoted)},
        {"(nil)", format_to_buffer(b, sizeof b, "%s", static_cast<char *>(nullptr))},
        {"ab", format_to_buffer(b, sizeof b, "%1.2s", "abcdef")},
        {"abcdef", format_to_buffer(b, sizeof b, "%.2s", "abcdef")},  // "." is the zero fill here
        {"  -3", format_to_buffer(b, sizeof b, "%*d", 4, -3)},
        {"4294967295", format_to_buffer(b, sizeof b, "%u", 0xffffffffu)},
        {"9000000000", format_to_buffer(b, sizeof b, "%ld", 9000000000L)},
        {"-9223372036854775808", format_to_buffer(b, sizeof b, "%ld", static_cast<long>(-9223372036854775807L - 1))},
        {"100%", format_to_buffer(b, sizeof b, "100%%")},
        {"ab", format_to_buffer(b, sizeof b, "a%ab", 0)},
        {"z", format_to_buffer(b, sizeof b, "%qz")},
        {"c!", format_to_buffer(b, sizeof b, "%c!", 'c')},
    };
    for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(FormatToBuffer, StopsAtTheBufferSize) {
    // Four bytes hold three characters and the terminator.
    char b[4];
    format_to_buffer(b, sizeof b, "%s", "abcdef");
    EXPECT_STREQ(b, "abc");
}

TEST(EmitChar, ControlCharactersAndEightBitBytes) {
    captured_output out;
    ascii_only_display = 1;
    // Plain control characters get a caret and 0xe9 its octal form, but a tab passes, and the
    // quoted mark lets 0x01 through unchanged.
    for (int c : {0x01, 0x7f, 0xe9, static_cast<int>('\t'), static_cast<int>('a'), 0x01 | CHAR_QUOTED}) emit_char(c);
    EXPECT_EQ(out.flushed(), "^A^?\\351\ta\x01");
    ascii_only_display = 0;
    // With 8-bit display 0xe9 passes whole. 0x85 is a control character of the upper half: it gets
    // a caret and the byte with 0x40 added, 0xc5.
    emit_char(0xe9);
    emit_char(0x85);
    EXPECT_EQ(out.flushed(), "\xe9^\xc5");
    ascii_only_display = 1;
}

// The flags act when a character is emitted, not when the buffer is flushed, so they can be put
// back before the bytes are read.
TEST(EmitChar, CarriageReturnsPassUnlessShown) {
    captured_output out;
    emit_char('\r');
    show_cr = 1;
    emit_char('\r');
    show_cr = 0;
    raw_output = 1;
    emit_char(0x01);
    raw_output = 0;
    EXPECT_EQ(out.flushed(), "\r^M\x01");
}

TEST(EmitRaw, RedirectedBuiltinOutputIsNotTreatedAsTheTerminal) {
    // The shell's own output is a 7-bit terminal, but a builtin writes to descriptor 1, a pipe:
    // its 8-bit byte must arrive whole and without terminal attribute sequences.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // This process still holds the write end, so a blocking read would hang if nothing had been
    // written.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    int saved_stdout = dup(1);
    ASSERT_GE(saved_stdout, 0);
    dup2(fds[1], 1);
    bool saved_loaded = capabilities_loaded;
    int saved_8bit = tty_8bit, saved_tty = output_is_tty;
    capabilities_loaded = true;
    tty_8bit = 0;
    output_is_tty = 1;
    had_error = 0;
    fds_on_std = 1;
    std1_is_tty = 0;
    emit_char(0xe9 | CHAR_QUOTED);
    // The newline makes the line-buffered output go out while descriptor 1 is still the pipe;
    // without it the byte would stay in the buffer past the switch back.
    emit_char('\n');
    fds_on_std = 0;
    // The real standard output comes back before the checks, so that a failure message is not
    // written to the pipe.
    dup2(saved_stdout, 1);
    close(saved_stdout);
    capabilities_loaded = saved_loaded;
    tty_8bit = saved_8bit;
    output_is_tty = saved_tty;
    char buffer[64] = {};
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "\xe9\n");
}

// The first check reads without flushing, so an empty result shows that the text was held back.
TEST(OutputBuffer, LineBufferedWritesAtNewlines) {
    captured_output out;
    emit_text("partial");
    EXPECT_EQ(out.written(), "");
    emit_text(" line\n");
    EXPECT_EQ(out.written(), "partial line\n");
}

// The buffer holds 2037 characters without writing; the next one sends the whole run at once.
TEST(OutputBuffer, A2038ByteRunIsWrittenInOnePiece) {
    captured_output out;
    for (int i = 0; i < 2037; ++i) emit_char('a');
    EXPECT_EQ(out.written().size(), 0u);
    emit_char('a');
    EXPECT_EQ(out.written().size(), 2038u);
}

TEST(OutputBuffer, ErrorsGoToTheDiagnosticDescriptor) {
    captured_output out;
    int diag[2];
    ASSERT_EQ(pipe(diag), 0);
    int saved = shell_diag;
    shell_diag = diag[1];
    // The error flag is what picks the descriptor, so it and shell_diag are put back before the
    // checks.
    had_error = 1;
    emit_text("to diag\n");
    had_error = 0;
    shell_diag = saved;
    char buffer[32] = {};
    // The read returns 8 bytes, newline included, and the zeroed buffer supplies the terminator
    // for the comparison.
    ASSERT_EQ(read(diag[0], buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "to diag\n");
    EXPECT_EQ(out.written(), "");
    close(diag[0]);
    close(diag[1]);
}

// 3725 is 3600 + 2 * 60 + 5, and minutes get two digits only behind an hour. 6543 hundredths are
// 65.43 seconds, that is 1:05.43.
TEST(TimePrinters, HoursMinutesAndHundredths) {
    captured_output out;
    print_seconds(3725);
    emit_char(' ');
    print_seconds(65);
    emit_char(' ');
    print_centiseconds(6543);
    EXPECT_EQ(out.flushed(), "1:02:05 1:05 1:05.43");
}

TEST(Descriptors, MoveFdKeepsHighDescriptorsAndMovesLowOnes) {
    int fd = open("/dev/null", O_RDONLY);
    // The test counts on 0, 1 and 2 being open, so that the new descriptor lands above them.
    ASSERT_GE(fd, 3);
    EXPECT_EQ(move_fd(fd, -1), fd);
    // The move closes descriptor 0, so a copy is kept to restore it from.
    int saved0 = dup(0);
    int moved = move_fd(0, -1);
    EXPECT_GT(moved, 2);
    EXPECT_EQ(fcntl(0, F_GETFD), -1);  // 0 was closed
    dup2(saved0, 0);
    close(saved0);
    close(moved);
    close(fd);
}

// A duplicate takes the lowest free number, so with 1 and 2 closed the first tries land there and
// have to be passed over. Those stepping stones must be closed again, or the standard numbers
// would stay taken.
TEST(Descriptors, DupAboveSkipsTheStandardNumbers) {
    int saved1 = dup(1), saved2 = dup(2);
    close(1);
    close(2);
    int copy = dup_above(0, -1);
    EXPECT_GT(copy, 2);
    EXPECT_EQ(fcntl(1, F_GETFD), -1);  // the intermediate copies were closed
    EXPECT_EQ(fcntl(2, F_GETFD), -1);
    // The test framework prints to descriptor 1, so both are put back before the test ends.
    dup2(saved1, 1);
    dup2(saved2, 2);
    close(saved1);
    close(saved2);
    close(copy);
}
