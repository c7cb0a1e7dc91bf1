// The character-class table: one 16-bit mask of class bits for each 8-bit character, consulted by
// the lexer and the expanders. The quoted mark of a qchar is not part of the lookup:
// callers that must treat quoted characters as ordinary test CHAR_QUOTED first (or use
// unquoted_is).
#pragma once

#include <cstdint>

#include "str.h"

namespace kelm {

constexpr std::uint16_t CC_QUOTE = 0x0001;
constexpr std::uint16_t CC_BACKQUOTE = 0x0002;
constexpr std::uint16_t CC_SPACE = 0x0004;
constexpr std::uint16_t CC_NEWLINE = 0x0008;
constexpr std::uint16_t CC_WORDBREAK = 0x0010;
constexpr std::uint16_t CC_PATTERN = 0x0020;
constexpr std::uint16_t CC_ESCAPE = 0x0040;
constexpr std::uint16_t CC_DOLLAR = 0x0080;
constexpr std::uint16_t CC_DIGIT = 0x0100;
constexpr std::uint16_t CC_LETTER = 0x0200;
constexpr std::uint16_t CC_UPPER = 0x0400;
constexpr std::uint16_t CC_LOWER = 0x0800;
constexpr std::uint16_t CC_HEXDIGIT = 0x1000;
constexpr std::uint16_t CC_CMDSEP = 0x2000;
constexpr std::uint16_t CC_CONTROL = 0x4000;

extern const std::uint16_t char_class[256];

// True when the low byte of c is in one of the classes (the quoted mark is ignored).
inline bool char_is(int c, std::uint16_t classes) { return (char_class[c & 0xff] & classes) != 0; }
// The same, but a quoted character is in no class.
inline bool unquoted_is(int c, std::uint16_t classes) {
    return (c & CHAR_QUOTED) == 0 && char_is(c, classes);
}
// Case mapping of the table's letters (ASCII and Latin-1); other characters come back unchanged.
int char_to_lower(int c);
int char_to_upper(int c);

}  // namespace kelm
