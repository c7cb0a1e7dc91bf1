// The shell's own words as qchar string constants: the names of its special variables, the
// environment names it keeps in step, option words, file names, default prompts
// and the fragments used to print a command back as text. Every unit compares and sets these
// words through the constants rather than converting an 8-bit literal each time.
#pragma once

#include "str.h"

namespace kelm {

// Declares one constant: STR_name points at the zero-terminated qchar form of its text.
#define KELM_QSTR(name, text) extern const qchar *const STR_##name;
#include "const.list"
#undef KELM_QSTR

// The continuation prompt, whose "?" carries the quoted mark.
extern const qchar *const STR_default_prompt2;
// A single quoted blank.
extern const qchar *const STR_quoted_space;
// The quoted NUL character that marks a command word an alias must not expand again.
extern const qchar *const STR_quoted_nul;

}  // namespace kelm
