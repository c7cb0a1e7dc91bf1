// The builtin table: every builtin word of the shell with its handler and argument limits, sorted
// by name for bisection, and the lookup the executor uses for a command's first word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelm.h"

namespace kelm {

constexpr std::int16_t ARGS_ANY = 1000;  // the largest maximum of any row

struct builtin_row {
    const char *name;
    builtin_handler handler;
    std::int16_t min_args;
    std::int16_t max_args;
};

extern const builtin_row builtin_table[];
extern const std::size_t builtin_count;

// The row for a command's first word, or null. A word ending in ":" gives
// the label row; the node may be null.
const builtin_row *find_builtin(const qchar *command, cmd_node *node);
// Prints the words under `echo`, sets the command name, checks the argument count, runs the handler.
void run_builtin(qchar **command, const builtin_row *row, cmd_node *node);

}  // namespace kelm
