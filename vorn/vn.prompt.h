// Prompt expansion: turns the prompt variables into the text shown before a line is read.
#pragma once

#include "vn.str.h"

namespace vorn {

// Expands the prompt text and writes it through the output buffer.
void print_prompt(const qchar *text);
extern qchar prompt_char_user, prompt_char_root;
// What "%R" shows: the keyword of the continuation prompt, or null.
extern const qchar *prompt_r_text;

}  // namespace vorn
