// The printf-style engine shared by the output buffer and by formatting into memory. It is small
// on purpose: only the conversions the shell's messages use, with the shell's own quirks ("%.2d"
// is width 2 with zero fill; upper-case letters act as lower-case ones) and %S for qchar strings.
#include "printf.h"

#include <cstdint>

#include "char.h"
#include "print.h"
#include "str.h"

namespace kelm {

namespace {

// Walks a format string once and hands each produced character to the caller's sink with its
// context, so one engine can serve any destination and needs no buffer for the whole result. Plain
// characters go straight through; a conversion is read in a fixed order (minus, zero fill, width,
// precision, "#", "l", letter), and its argument is then fetched and written with padding computed
// from the width.
constexpr int DEFAULT_PRECISION = 32766;

// A count of zero or less writes nothing, so callers can pass width minus length without checking
// whether the text already fills the field.
void put_padding(format_sink sink, void *context, int fill, int count) {
    for (; count > 0; --count) sink(fill, context);
}

}  // namespace

void format_output(format_sink sink, void *context, const char *format, va_list arguments) {
    va_list ap;
    // Arguments are taken from a copy, so the caller's list is not advanced here and remains the
    // caller's to end.
    va_copy(ap, arguments);
    for (const char *f = format; *f; ++f) {
        if (*f != '%') {
            sink(static_cast<unsigned char>(*f), context);
            continue;
        }
        ++f;
        bool left = false, alternate = false, is_long = false;
        int fill = ' ';
        int width = 0, precision = DEFAULT_PRECISION;
        if (*f == '-') {
            left = true;
            ++f;
        }
        // A dot in this place means zero fill, not precision: "%.2d" with 5 gives "05". A
        // precision needs a dot after the width, as in "%5.3s".
        if (*f == '0' || *f == '.') {
            fill = '0';
            ++f;
        }
        if (*f == '*') {
            width = va_arg(ap, int);
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                precision = va_arg(ap, int);
                ++f;
            } else {
                precision = 0;
                while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
            }
        }
        if (*f == '#') {
            alternate = true;
            ++f;
        }
        if (*f == 'l') {
            is_long = true;
            ++f;
        }
        // A format that ends inside a conversion stops here; otherwise the loop's increment would
        // step past the terminating 0.
        if (!*f) break;
        int letter = static_cast<unsigned char>(*f);
        // Capital S is kept apart because it selects qchar strings, while D is treated as d.
        if (letter != 'S' && letter < 0x80 && char_is(letter, CC_UPPER))
            letter = char_to_lower(letter);
        switch (letter) {
        case 'd':
        case 'u':
        case 'o':
        case 'x': {
            char digits[32];
            int n = 0;
            const char *prefix = "";
            std::uint64_t value;
            if (letter == 'd') {
                std::int64_t v = is_long ? va_arg(ap, long) : va_arg(ap, int);
                if (v < 0) {
                    prefix = "-";
                    // Negated as an unsigned value because the most negative long has no positive
                    // counterpart.
                    value = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v);
                } else {
                    value = static_cast<std::uint64_t>(v);
                }
            } else {
                value = is_long ? va_arg(ap, unsigned long) : va_arg(ap, unsigned int);
            }
            unsigned base = letter == 'o' ? 8 : letter == 'x' ? 16 : 10;
            // Digits come out lowest first and are written backwards: 26 in base 16 stores "a",
            // "1" and prints "1a". Testing after the division makes zero print one digit.
            do {
                digits[n++] = "0123456789abcdef"[value % base];
                value /= base;
            } while (value);
            if (alternate && letter == 'o') prefix = "0";
            if (alternate && letter == 'x') prefix = "0x";
            int plen = 0;
            while (prefix[plen]) ++plen;
            int pad = width - n - plen;
            if (!left) put_padding(sink, context, fill, pad);
            for (const char *p = prefix; *p; ++p) sink(*p, context);
            while (n > 0) sink(digits[--n], context);
            // Padding on the right is spaces even with zero fill, since trailing zeros would
            // change the number.
            if (left) put_padding(sink, context, ' ', pad);
            break;
        }
        case 'c':
            sink(va_arg(ap, int), context);
            break;
        case 's':
        case 'S': {
            const char *text = nullptr;
            const qchar *qtext = nullptr;
            static const char nil[] = "(nil)";
            int len = 0;
            if (letter == 's') {
                text = va_arg(ap, const char *);
                if (!text) text = nil;
                while (text[len] && len < precision) ++len;
            } else {
                qtext = va_arg(ap, const qchar *);
                // A null string prints as "(nil)" and obeys width and precision like other text.
                if (!qtext) text = nil;
                if (qtext)
                    while (qtext[len] && len < precision) ++len;
                else
                    while (text[len] && len < precision) ++len;
            }
            // The padding counts the whole string, even where the precision writes less of it.
            int full = len;
            if (qtext)
                while (qtext[full]) ++full;
            else
                while (text[full]) ++full;
            int pad = width - full;
            if (!left) put_padding(sink, context, fill, pad);
            for (int i = 0; i < len; ++i)
                sink((qtext ? (qtext[i] & 0xff) : static_cast<unsigned char>(text[i])), context);
            if (left) put_padding(sink, context, ' ', pad);
            break;
        }
        case '%':
            sink('%', context);
            break;
        // An unknown letter prints nothing and takes no argument.
        default:
            break;
        }
    }
    va_end(ap);
}

}  // namespace kelm
