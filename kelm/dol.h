// Variable substitution: replaces $ references in a command's words, turns
// quotes into quoted marks and splits at unquoted blanks; also reads here
// documents into their temporary file.
#pragma once
#include "str.h"

namespace kelm {

struct cmd_node;

// Substitutes the command's words in place (the old vector is freed).
void expand_dollars(cmd_node *node);
// One word in, exactly one word out (new string), else "Ambiguous".
qchar *expand_dollar_word(const qchar *word);
// A new vector: the substituted words.
qchar **expand_dollar_vector(qchar **vec);
// Reads the here document up to terminator into a temporary file on descriptor 0.
void read_here_doc(const qchar *terminator);
// The h t r e l u q x modifiers on one word: a new word, or null when it does not apply.
qchar *apply_modifier(const qchar *word, int letter);
// Frees the shared result vectors and clears the here-document flag (error unwinding).
void release_expansion_results();
extern int reading_heredoc;

} // namespace kelm
