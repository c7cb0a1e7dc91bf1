// Run-help: the editor's help on the command being typed.
#pragma once

#include "vn.str.h"

namespace vorn {

// Shows help for the command that starts the text: through the alias helpcommand when there is
// one (its errors stay inside), else the first help file found along HPATH, shown through the
// shell's output rules. Never raises.
void show_command_help(const qchar *text);

}  // namespace vorn
