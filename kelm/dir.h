// The current directory as the shell knows it: chosen at start-up and kept in `cwd` and the
// environment's PWD.
#pragma once

#include "str.h"

namespace kelm {

// Start-up: the current directory's name is home's text when home names the same directory, else
// PWD's when it does, else the system's. When the system cannot say, the shell tries home and then
// "/", and ends with status 1 when neither works.
void dirstack_setup(const qchar *home);

}  // namespace kelm
