// File-name expansion of a command's words after variable substitution: command substitution of
// backquoted text, brace alternatives, ~ and ~user, =N directory-stack references and pattern
// expansion through the shell's own glob; and the string pattern matcher that switch, the
// expression operators =~ and !~ and the pattern arguments of unset-style builtins use.
#pragma once

#include "vn.str.h"

namespace vorn {

// Expansion flags of a vector.
constexpr int G_GLOB = 1;     // unquoted *, ? or [
constexpr int G_SPECIAL = 2;  // ~, =, a backquote, a brace or (with symlinks expand) ".."
extern int expansion_flags;

// Sets expansion_flags to the flags of the vector and returns them.
int scan_glob_chars(qchar *const *vec);
// The expansion of the vector by the flags of the last scan_glob_chars: a new vector (the caller
// owns it), or null when patterns matched nothing ("No match" is the caller's to raise).
qchar **glob_words(qchar *const *vec);
// One word to one new word. mode 0: several results raise "Ambiguous"; 1: the first; 2: all,
// joined by blanks. Nothing matched raises "No match" with the word as the prefix.
qchar *glob_word(const qchar *word, int mode);
// Clears the quoted mark of every character; returns vec.
qchar **strip_quote_marks(qchar **vec);
void for_each_char(qchar **vec, void (*fn)(qchar *c));
// Command substitution of every backquoted part of word: a new vector. In literal mode only
// newlines split the output, blanks stay and empty lines give empty words.
qchar **backquote_expand(const qchar *word, bool literal);
// Whether the whole text matches the pattern (a leading "^" negates, braces give alternatives).
bool wildcard_match(const qchar *text, const qchar *pattern);
// Whether wildcard_match can take pattern without an error (an unclosed set or brace group, an
// alternative too long) and with alternatives of at most budget characters in all.
bool wildcard_pattern_usable(const qchar *pattern, std::size_t budget);
// With end: whether a leading part matches; *end is the end of the shortest such part.
bool wildcard_match_end(const qchar *text, const qchar *pattern, const qchar **end);

// The name of directory-stack entry n (-1: the last), or null when the stack is not that deep
// (the directory stack's unit, sh.dir.cpp, defines it).
const qchar *dirstack_entry_name(int n);

}  // namespace vorn
