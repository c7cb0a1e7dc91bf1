// Prompt expansion: turns the prompt variables into the text shown before a line is read.
#pragma once

#include "str.h"

namespace kelm {

// Expands the prompt text and writes it through the output buffer.
void print_prompt(const qchar *text);
extern qchar prompt_char_user, prompt_char_root;

}  // namespace kelm
