// Unit tests of the text foundations and the output layer: qchar comparison, is_number, the
// character classes, the printf-style engine and the display rules of emit_char.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "capture.h"
#include "char.h"
#include "print.h"
#include "str.h"

using namespace kelm;

namespace {

int sign(int n) { return (n > 0) - (n < 0); }

// Runs kelm's own formatter over a 256-byte buffer; the result is copied into the string before
// the buffer goes away.
std::string formatted(const char *format, ...) {
    char buffer[256];
    va_list ap;
    va_start(ap, format);
    format_to_buffer_va(buffer, sizeof buffer, format, ap);
    va_end(ap);
    return buffer;
}

}  // namespace

TEST(QstrCompare, ShorterPrefixIsSmallerAndQuotedSortsFirst) {
    EXPECT_LT(qstr_compare(q("ab").c_str(), q("abc").c_str()), 0);
    EXPECT_GT(qstr_compare(q("abc").c_str(), q("ab").c_str()), 0);
    EXPECT_EQ(qstr_compare(q("abc").c_str(), q("abc").c_str()), 0);
    // The quote mark is an added bit, yet a quoted a sorts before a plain one.
    EXPECT_LT(sign(qstr_compare(q("a", true).c_str(), q("a").c_str())), 0);
    // The limit of 2 stops the comparison before x and y, where the strings differ.
    EXPECT_EQ(qstr_ncompare(q("abx").c_str(), q("aby").c_str(), 2), 0);
}

struct number_case {
    const char *text;
    bool quoted;
    bool expected;
};

class IsNumber : public ::testing::TestWithParam<number_case> {};

// The empty string counts as a number, but a lone minus does not, and only one minus is accepted.
// Quoted digits are refused although they look the same.
TEST_P(IsNumber, OptionalMinusThenUnquotedDigits) {
    const number_case &c = GetParam();
    EXPECT_EQ(is_number(q(c.text, c.quoted).c_str()), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, IsNumber,
                         ::testing::Values(number_case{"12", false, true}, number_case{"-12", false, true},
                                           number_case{"", false, true}, number_case{"-", false, false},
                                           number_case{"1a", false, false}, number_case{"12", true, false},
                                           number_case{"--1", false, false}));

TEST(CharClass, KelmsOwnTable) {
    EXPECT_TRUE(char_is(0xa0, CC_SPACE));
    EXPECT_TRUE(char_is('`', CC_CMDSEP | CC_BACKQUOTE | CC_WORDBREAK | CC_PATTERN));
    EXPECT_TRUE(char_is(0xc0, CC_LETTER | CC_UPPER));
    // 0xd7 and 0xf7 are the multiplication and division signs of Latin-1, which sit among the
    // accented letters and must not be classed with them.
    EXPECT_FALSE(char_is(0xd7, CC_LETTER));
    EXPECT_TRUE(char_is(0xdf, CC_LOWER));
    EXPECT_FALSE(char_is(0xf7, CC_LETTER));
    EXPECT_TRUE(char_is(0x9f, CC_CONTROL));
    EXPECT_FALSE(char_is(0xa0, CC_CONTROL));
    // A quoted character has its unquoted class; unquoted_is tests the mark first.
    EXPECT_TRUE(char_is(';' | CHAR_QUOTED, CC_WORDBREAK));
    EXPECT_FALSE(unquoted_is(';' | CHAR_QUOTED, CC_WORDBREAK));
}

struct format_case {
    const char *format;
    int number;
    const char *text;
    const char *expected;
};

class Format : public ::testing::TestWithParam<format_case> {};

// A null text selects the integer argument, since a variadic call must pass the type that the
// conversion reads. That is why a null string can't be a row of the table and has a test of its
// own.
TEST_P(Format, Conversions) {
    const format_case &c = GetParam();
    std::string got = c.text ? formatted(c.format, c.text) : formatted(c.format, c.number);
    EXPECT_EQ(got, c.expected) << c.format;
}

// Several results differ from C's printf. %X gives lower-case digits, %05d puts the zeros before
// the sign (000-5, not -0005), and a string precision longer than the text fills with zeros
// (00ab). In %-8.2s the padding is counted from the full length: 8 - 6 = 2 blanks after "ab", not
// 6.
INSTANTIATE_TEST_SUITE_P(
    Table, Format,
    ::testing::Values(format_case{"[%5s]", 0, "ab", "[   ab]"}, format_case{"[%-5s]", 0, "ab", "[ab   ]"},
                      format_case{"[%1.2s]", 0, "abcdef", "[ab]"}, format_case{"[%.4s]", 0, "ab", "[00ab]"}, format_case{"[%-8.2s]", 0, "abcdef", "[ab  ]"},
                      format_case{"%#x", 255, nullptr, "0xff"}, format_case{"%#o", 8, nullptr, "010"},
                      format_case{"%X", 255, nullptr, "ff"}, format_case{"%05d", -5, nullptr, "000-5"},
                      format_case{"%d", -42, nullptr, "-42"}, format_case{"%u", 7, nullptr, "7"},
                      format_case{"%c", 'z', nullptr, "z"}, format_case{"100%%", 0, nullptr, "100%"}));

TEST(Format, NullStringIsNil) { EXPECT_EQ(formatted("%s", static_cast<const char *>(nullptr)), "(nil)"); }

struct display_case {
    int c;
    const char *expected;
};

class EmitChar : public ::testing::TestWithParam<display_case> {};

TEST_P(EmitChar, ShowsControlAndUnprintableBytes) {
    // Whether 0xff is printable depends on the locale; the C locale makes it unprintable, so the
    // octal form is expected.
    std::setlocale(LC_ALL, "C");
    captured_output out;
    emit_char(GetParam().c);
    EXPECT_EQ(out.flushed(), GetParam().expected);
}

// A control character shows as ^ and the character whose code differs in bit 0x40: 0x01 gives A
// and 0x7f gives ?. With the quote mark the byte goes out raw, and a tab is left as it is.
INSTANTIATE_TEST_SUITE_P(Table, EmitChar,
                         ::testing::Values(display_case{0x01, "^A"}, display_case{0x7f, "^?"},
                                           display_case{0x01 | CHAR_QUOTED, "\x01"}, display_case{0xff, "\\377"},
                                           display_case{'\t', "\t"}, display_case{'a', "a"}));

TEST(Output, BufferIsWrittenWhenItHolds2038Bytes) {
    captured_output out;
    // One byte short of the limit, so these wait in the buffer until flushed() sends them and the
    // second loop starts from an empty one.
    for (int i = 0; i < 2037; ++i) emit_raw('x');
    EXPECT_EQ(out.flushed().size(), 2037u);
    for (int i = 0; i < 2038; ++i) emit_byte('y');
    // The buffer went out by itself at 2038 bytes; nothing is left to flush.
    char buffer[4096];
    // Reads the pipe directly, because flushed() would push the buffer out itself and hide whether
    // it had gone on its own.
    ssize_t n = read(out.fds[0], buffer, sizeof buffer);
    // Has to pass before the cast below, which would turn a failed read's -1 into a huge size.
    ASSERT_GT(n, 0);
    EXPECT_EQ(static_cast<std::size_t>(n), 2038u);
}

// 3725 is 1 * 3600 + 2 * 60 + 5, and the hours are left out when there are none, as for 65. 6512
// hundredths are 65.12 seconds, hence 1:05.12.
TEST(Output, TimesInHoursMinutesSecondsAndHundredths) {
    captured_output out;
    print_seconds(3725);
    print_formatted(" ");
    print_seconds(65);
    print_formatted(" ");
    print_centiseconds(6512);
    print_formatted(" ");
    print_two_digits(7);
    EXPECT_EQ(out.flushed(), "1:02:05 1:05 1:05.12 07");
}
