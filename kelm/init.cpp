// The builtin table: the builtin words the shell runs in its own process, with their handlers and
// argument limits, sorted by name and searched by bisection; the argument-count check and the
// dispatcher that the executor calls.
#include "init.h"

#include <cstring>

#include "err.h"
#include "exec.h"
#include "hist.h"
#include "print.h"
#include "set.h"
#include "const.h"

namespace kelm {

// Sorted by name in byte order; rows join as their builtins are built.
const builtin_row builtin_table[] = {
    {"@", bi_at, 0, ARGS_ANY},
    {"alias", bi_alias, 0, ARGS_ANY},
    {"alloc", bi_alloc, 0, 1},
    {"echo", bi_echo, 0, ARGS_ANY},
    {"exec", bi_exec, 1, ARGS_ANY},
    {"exit", bi_exit, 0, ARGS_ANY},
    {"hashstat", bi_hashstat, 0, 0},
    {"history", bi_history, 0, 2},
    {"linedit", bi_echo, 0, ARGS_ANY},
    {"rehash", bi_rehash, 0, 0},
    {"set", bi_set, 0, ARGS_ANY},
    {"setenv", bi_setenv, 0, 2},
    {"shift", bi_shift, 0, 1},
    {"source", bi_source, 1, 2},
    {"unalias", bi_unalias, 1, ARGS_ANY},
    {"unhash", bi_unhash, 0, 0},
    {"unset", bi_unset, 1, ARGS_ANY},
    {"unsetenv", bi_unsetenv, 1, ARGS_ANY},
};
const std::size_t builtin_count = sizeof builtin_table / sizeof builtin_table[0];

namespace {

// The label row's name is the word it was found for.
char label_name[1024];
builtin_row label_row = {label_name, bi_label, 0, 0};

// qstr_compare of a word against an 8-bit name, without a conversion buffer that the word itself
// might live in.
int compare_with_name(const qchar *word, const char *name) {
    for (;; ++word, ++name) {
        int n = static_cast<unsigned char>(*name);
        if (*word != n) {
            if (*word == 0) return -1;
            if (n == 0) return 1;
            return static_cast<std::int16_t>(*word) - n;
        }
        if (n == 0) return 0;
    }
}

}  // namespace

void bi_label(qchar **, cmd_node *) {}

const builtin_row *find_builtin(const qchar *command, cmd_node *) {
    if (!command || !*command) return nullptr;
    std::size_t len = qstr_len(command);
    if (command[len - 1] == ':') {
        const char *text = narrow_qstr(command);
        std::strncpy(label_name, text, sizeof label_name - 1);
        label_name[sizeof label_name - 1] = 0;
        return &label_row;
    }
    std::size_t low = 0, high = builtin_count;
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        const builtin_row &row = builtin_table[middle];
        int difference = static_cast<std::int16_t>(command[0]) - static_cast<unsigned char>(row.name[0]);
        if (difference == 0) difference = compare_with_name(command, row.name);
        if (difference == 0) return &row;
        if (difference < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

void run_builtin(qchar **command, const builtin_row *row, cmd_node *node) {
    if (var_lookup(STR_echo, var_tree)) echo_on_diag(command);
    set_command_name(row->name);
    std::size_t n = vec_len(command) - 1;
    if (n < static_cast<std::size_t>(row->min_args)) raise_error(e_too_few_arguments | RAISE_WITH_NAME);
    if (n > static_cast<std::size_t>(row->max_args)) raise_error(e_too_many_arguments | RAISE_WITH_NAME);
    row->handler(command, node);
}

}  // namespace kelm
