// File-name expansion of a command's words after variable substitution: command substitution of
// backquoted text, brace alternatives, ~ and ~user done by the shell, and wildcards handed to the
// C library's glob; the string pattern matcher of switch, =~ / !~ and the pattern arguments of
// unset and unalias; and the order of names in listings.
#pragma once

#include "str.h"

namespace kelm {

// Expansion flags of a vector.
constexpr int G_GLOB = 1;     // unquoted *, ? or [
constexpr int G_SPECIAL = 2;  // unquoted { or backquote, or a leading ~ or =
extern int expansion_flags;

// Sets expansion_flags to the flags of the vector and returns them.
int scan_glob_chars(qchar *const *vec);
// The expansion of the vector by the flags of the last scan_glob_chars: a new vector (the caller
// owns it), or null when a wildcard word matched nothing ("No match" is the caller's to raise).
qchar **glob_words(qchar *const *vec);
// One word to one new word. mode 0: several results raise "Ambiguous"; 1: the first; 2: all,
// joined by blanks. A wildcard matching nothing raises "No match" with the word as the prefix.
qchar *glob_word(const qchar *word, int mode);
// Clears the quoted mark of every character; returns vec.
qchar **strip_quote_marks(qchar **vec);
void for_each_char(qchar **vec, void (*fn)(qchar *c));
// Command substitution of every backquoted part of word: a new vector. In literal mode only
// newlines split the output, blanks stay and empty lines give empty words.
qchar **backquote_expand(const qchar *word, bool literal);
// Whether the whole string matches the pattern (* ? [set]; quoted pattern characters are literal).
bool match_pattern(const qchar *string, const qchar *pattern);
// The listing order of two names (null after everything), by the locale's collation.
int sort_compare(const qchar *a, const qchar *b);

}  // namespace kelm
