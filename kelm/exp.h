// The expression evaluator of if, while, exit and @: a recursive descent over the command's words
// (each operator and operand a word of its own), values passed between levels as decimal strings,
// equality on strings, the rest on 32-bit integers; file inquiries (-e file ...) and { command }
// operands run for their exit status.
#pragma once

#include <cstdint>

#include "str.h"

namespace kelm {

constexpr int EXPR_IGNORE = 1;  // parse only: compute nothing, run nothing, stat nothing
constexpr int EXPR_NOGLOB = 2;  // operands are not file-name expanded

// Operator kinds for operator_kind.
constexpr int OPK_ADDITIVE = 1;
constexpr int OPK_MULTIPLICATIVE = 2;
constexpr int OPK_EQUALITY = 4;
constexpr int OPK_RELATIONAL = 8;
constexpr int OPK_OTHER = 16;

// Evaluates the words at position as a whole expression; position is left after the last word
// used (the caller decides whether leftover words are an error). Raises on syntax errors.
std::int32_t eval_expr(qchar **&position);
// The "||" level with flags: a new string (the caller frees it).
qchar *expr_or(qchar **&position, int flags);
// Nonzero when word (null counts as an operator of the kind other) is an operator of one of the
// kinds: the equality codes 1 "==", 6 "!=", 7 "=~", 8 "!~", the relational codes 4 "<", 2 ">".
int operator_kind(const qchar *word, int kinds);
// A value as a number: the empty string is 0; text not starting with "-" or a digit is an
// "Expression Syntax".
std::int32_t expr_number(const qchar *value);
// The child's work for { command }: runs the words as a command line; never returns.
[[noreturn]] void expr_command_status(qchar *const *words);

}  // namespace kelm
