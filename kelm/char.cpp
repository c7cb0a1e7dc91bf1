// The character-class table, computed at compile time from the class definitions so that the
// members of each class are written once, as sets, rather than as 256 hand-made masks.
#include "char.h"

#include <array>

namespace kelm {
namespace {

constexpr bool in_text(const char *set, int c) {
    for (; *set; ++set)
        if (static_cast<unsigned char>(*set) == c) return true;
    return false;
}

constexpr std::array<std::uint16_t, 256> build_classes() {
    std::array<std::uint16_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint16_t m = 0;
        if (c == '"' || c == '\'') m |= CC_QUOTE;
        if (c == '`') m |= CC_BACKQUOTE;
        if (c == '\t' || c == ' ' || c == 0xa0) m |= CC_SPACE;
        if (c == '\n') m |= CC_NEWLINE;
        if (in_text("\t\n #&();<>`|", c)) m |= CC_WORDBREAK;
        if (in_text("*?[`{", c)) m |= CC_PATTERN;
        if (c == '\\') m |= CC_ESCAPE;
        if (c == '$') m |= CC_DOLLAR;
        if (c >= '0' && c <= '9') m |= CC_DIGIT;
        bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7);
        bool lower = (c >= 'a' && c <= 'z') || (c >= 0xdf && c <= 0xff && c != 0xf7);
        if (upper || lower) m |= CC_LETTER;
        if (upper) m |= CC_UPPER;
        if (lower) m |= CC_LOWER;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) m |= CC_HEXDIGIT;
        if (in_text("&(;`|", c)) m |= CC_CMDSEP;
        if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) m |= CC_CONTROL;
        t[c] = m;
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> classes = build_classes();

}  // namespace

// A plain array (not std::array) so that other units can declare it extern without the template.
extern const std::uint16_t char_class[256];
const std::uint16_t char_class[256] = {
#define ROW(i) classes[i], classes[i + 1], classes[i + 2], classes[i + 3], classes[i + 4], classes[i + 5], \
               classes[i + 6], classes[i + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

int char_to_lower(int c) {
    int b = c & 0xff;
    if (char_class[b] & CC_UPPER) return (c & ~0xff) | (b + 0x20);
    return c;
}

int char_to_upper(int c) {
    int b = c & 0xff;
    // 0xdf (sharp s) and 0xff have no upper-case form in the 8-bit set.
    if ((char_class[b] & CC_LOWER) && b != 0xdf && b != 0xff) return (c & ~0xff) | (b - 0x20);
    return c;
}

}  // namespace kelm
