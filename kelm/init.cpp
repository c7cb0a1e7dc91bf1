// The builtin table: the builtin words the shell runs in its own process, with their handlers and
// argument limits, sorted by name and searched by bisection; the argument-count check and the
// dispatcher that the executor calls; the control keywords with their codes.
#include "init.h"

#include <cstring>

#include "dir.h"
#include "dol.h"
#include "err.h"
#include "exec.h"
#include "hist.h"
#include "parse.h"
#include "proc.h"
#include "print.h"
#include "set.h"
#include "const.h"

namespace kelm {

// Sorted by name in byte order; rows join as their builtins are built.
const builtin_row builtin_table[] = {
    {"@", bi_at, 0, ARGS_ANY},
    {"alias", bi_alias, 0, ARGS_ANY},
    {"alloc", bi_alloc, 0, 1},
    {"bg", bi_bg, 0, ARGS_ANY},
    {"break", bi_break, 0, 0},
    {"breaksw", bi_breaksw, 0, 0},
    {"case", bi_label, 0, 1},
    {"cd", bi_cd, 0, ARGS_ANY},
    {"chdir", bi_cd, 0, ARGS_ANY},
    {"continue", bi_continue, 0, 0},
    {"default", bi_label, 0, 0},
    {"dirs", bi_dirs, 0, ARGS_ANY},
    {"echo", bi_echo, 0, ARGS_ANY},
    {"else", bi_else, 0, ARGS_ANY},
    {"end", bi_end, 0, 0},
    {"endif", bi_label, 0, 0},
    {"endsw", bi_label, 0, 0},
    {"eval", bi_eval, 0, ARGS_ANY},
    {"exec", bi_exec, 1, ARGS_ANY},
    {"exit", bi_exit, 0, ARGS_ANY},
    {"fg", bi_fg, 0, ARGS_ANY},
    {"foreach", bi_foreach, 3, ARGS_ANY},
    {"glob", bi_glob, 0, ARGS_ANY},
    {"goto", bi_goto, 1, 1},
    {"hashstat", bi_hashstat, 0, 0},
    {"history", bi_history, 0, 2},
    {"if", bi_if, 1, ARGS_ANY},
    {"jobs", bi_jobs, 0, 1},
    {"kill", bi_kill, 1, ARGS_ANY},
    {"limit", bi_limit, 0, 3},
    {"linedit", bi_echo, 0, ARGS_ANY},
    {"login", bi_login, 0, 1},
    {"logout", bi_logout, 0, 0},
    {"nice", bi_nice, 0, ARGS_ANY},
    {"nohup", bi_nohup, 0, ARGS_ANY},
    {"notify", bi_notify, 0, ARGS_ANY},
    {"onintr", bi_onintr, 0, 2},
    {"popd", bi_popd, 0, ARGS_ANY},
    {"pushd", bi_pushd, 0, ARGS_ANY},
    {"rehash", bi_rehash, 0, 0},
    {"repeat", bi_repeat, 2, ARGS_ANY},
    {"set", bi_set, 0, ARGS_ANY},
    {"setenv", bi_setenv, 0, 2},
    {"shift", bi_shift, 0, 1},
    {"source", bi_source, 1, 2},
    {"stop", bi_stop, 1, ARGS_ANY},
    {"suspend", bi_suspend, 0, 0},
    {"switch", bi_switch, 1, ARGS_ANY},
    {"time", bi_time, 0, ARGS_ANY},
    {"umask", bi_umask, 0, 1},
    {"unalias", bi_unalias, 1, ARGS_ANY},
    {"unhash", bi_unhash, 0, 0},
    {"unlimit", bi_unlimit, 0, ARGS_ANY},
    {"unset", bi_unset, 1, ARGS_ANY},
    {"unsetenv", bi_unsetenv, 1, ARGS_ANY},
    {"wait", bi_wait, 0, 0},
    {"while", bi_while, 1, ARGS_ANY},
};
const std::size_t builtin_count = sizeof builtin_table / sizeof builtin_table[0];

namespace {

// The label row's and the job rows' name is the word they were found for.
char label_name[1024];
builtin_row label_row = {label_name, bi_label, 0, 0};
builtin_row job_fg_row = {label_name, bi_job_fg, 0, 0};
builtin_row job_bg_row = {label_name, bi_job_bg, 0, 0};

void name_rows_after(const qchar *command) {
    const char *text = narrow_qstr(command);
    std::strncpy(label_name, text, sizeof label_name - 1);
    label_name[sizeof label_name - 1] = 0;
}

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

// Bisection over a table sorted by name: the first characters first (the word's as a signed
// 16-bit value, so that a quoted first character finds nothing), the whole word only on equality.
template <class Row>
const Row *bisect(const Row *table, std::size_t count, const qchar *word) {
    if (!*word) return nullptr;
    std::size_t low = 0, high = count;
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        const Row &row = table[middle];
        int difference = static_cast<std::int16_t>(word[0]) - static_cast<unsigned char>(row.name[0]);
        if (difference == 0) difference = compare_with_name(word, row.name);
        if (difference == 0) return &row;
        if (difference < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

}  // namespace

void bi_label(qchar **, cmd_node *) {}

// Sorted by name in byte order, for the same bisection as the builtin table.
const keyword_row keyword_table[] = {
    {"@", KW_AT},         {"break", KW_BREAK},   {"breaksw", KW_BREAKSW}, {"case", KW_CASE},
    {"default", KW_DEFAULT}, {"else", KW_ELSE},  {"end", KW_END},         {"endif", KW_ENDIF},
    {"endsw", KW_ENDSW},  {"exit", KW_EXIT},     {"foreach", KW_FOREACH}, {"goto", KW_GOTO},
    {"if", KW_IF},        {"label", KW_LABEL},   {"set", KW_SET},         {"switch", KW_SWITCH},
    {"while", KW_WHILE},
};
const std::size_t keyword_count = sizeof keyword_table / sizeof keyword_table[0];

int keyword_lookup(const qchar *word) {
    if (reading_heredoc || !word) return -1;
    const keyword_row *row = bisect(keyword_table, keyword_count, word);
    return row ? row->code : -1;
}

const builtin_row *find_builtin(const qchar *command, cmd_node *node) {
    if (!command || !*command) return nullptr;
    std::size_t len = qstr_len(command);
    if (command[len - 1] == ':') {
        name_rows_after(command);
        return &label_row;
    }
    if (command[0] == '%') {
        name_rows_after(command);
        if (node && (node->flags & CF_BACKGROUND)) {
            node->flags &= ~CF_BACKGROUND;
            return &job_bg_row;
        }
        return &job_fg_row;
    }
    return bisect(builtin_table, builtin_count, command);
}

void run_builtin(qchar **command, const builtin_row *row, cmd_node *node) {
    if (var_lookup_fixed(STR_echo)) echo_on_diag(command);
    set_command_name(row->name);
    std::size_t n = vec_len(command) - 1;
    if (n < static_cast<std::size_t>(row->min_args)) raise_error(e_too_few_arguments | RAISE_WITH_NAME);
    if (n > static_cast<std::size_t>(row->max_args)) raise_error(e_too_many_arguments | RAISE_WITH_NAME);
    row->handler(command, node);
}

}  // namespace kelm
