// The builtin table: every builtin word of the shell with its handler and argument limits, sorted
// by name for bisection, and the lookup the executor uses for a command's first word; the control
// keywords that the read-ahead of control flow looks words up in.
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

// Control keywords, for the read-ahead search of control flow.
enum keyword_code : int {
    KW_BREAK = 0, KW_BREAKSW = 1, KW_CASE = 2, KW_DEFAULT = 3, KW_ELSE = 4, KW_END = 5, KW_ENDIF = 6,
    KW_ENDSW = 7, KW_EXIT = 8, KW_FOREACH = 9, KW_GOTO = 10, KW_IF = 11, KW_LABEL = 12, KW_AT = 13,
    KW_SET = 14, KW_SWITCH = 15, KW_WHILE = 18
};
struct keyword_row {
    const char *name;
    int code;
};
// The keyword code of word, or -1 (always -1 while a here document is read).
int keyword_lookup(const qchar *word);

}  // namespace kelm
