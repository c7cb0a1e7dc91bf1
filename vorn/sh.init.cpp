// The builtin table: the builtin words the shell runs in its own process, with their handlers and
// argument limits, sorted by name and searched by bisection; the argument-count check and the
// dispatcher that the executor calls; and the table of control keywords that the read-ahead of
// control flow and the parser look words up in.
#include "sh.init.h"

#include <cstring>
#include <utility>

#include "ed.h"
#include "ed.screen.h"
#include "ed.term.h"
#include "sh.dol.h"
#include "sh.err.h"
#include "sh.dir.h"
#include "sh.exec.h"
#include "sh.hist.h"
#include "sh.parse.h"
#include "sh.print.h"
#include "sh.proc.h"
#include "sh.set.h"
#include "sh.time.h"
#include "vn.const.h"
#include "tw.comp.h"
#include "vn.func.h"
#include "vn.sched.h"
#include "vn.who.h"

namespace vorn {

// Sorted by name in byte order, one row a line; the rows of builtins that other units provide
// join as those units are built.
const builtin_row builtin_table[] = {
    {":", bi_colon, 0, ARGS_ANY},
    {"@", bi_at, 0, ARGS_ANY},
    {"alias", bi_alias, 0, ARGS_ANY},
    {"alloc", bi_alloc, 0, 1},
    {"bg", bi_bg, 0, ARGS_ANY},
    {"bindkey", bi_bindkey, 0, 8},
    {"break", bi_break, 0, 0},
    {"breaksw", bi_breaksw, 0, 0},
    {"builtins", bi_builtins, 0, 0},
    {"case", bi_colon, 0, 1},
    {"cd", bi_cd, 0, ARGS_ANY},
    {"chdir", bi_cd, 0, ARGS_ANY},
    {"complete", bi_complete, 0, ARGS_ANY},
    {"continue", bi_continue, 0, 0},
    {"default", bi_colon, 0, 0},
    {"dirs", bi_dirs, 0, ARGS_ANY},
    {"echo", bi_echo, 0, ARGS_ANY},
    {"echotc", bi_echotc, 0, ARGS_ANY},
    {"else", bi_else, 0, ARGS_ANY},
    {"end", bi_end, 0, 0},
    {"endif", bi_colon, 0, 0},
    {"endsw", bi_colon, 0, 0},
    {"eval", bi_eval, 0, ARGS_ANY},
    {"exec", bi_exec, 1, ARGS_ANY},
    {"exit", bi_exit, 0, ARGS_ANY},
    {"fg", bi_fg, 0, ARGS_ANY},
    {"filetest", bi_filetest, 2, ARGS_ANY},
    {"foreach", bi_foreach, 3, ARGS_ANY},
    {"glob", bi_glob, 0, ARGS_ANY},
    {"goto", bi_goto, 1, 1},
    {"hashstat", bi_hashstat, 0, 0},
    {"history", bi_history, 0, 2},
    {"hup", bi_hup, 0, ARGS_ANY},
    {"if", bi_if, 1, ARGS_ANY},
    {"jobs", bi_jobs, 0, 1},
    {"kill", bi_kill, 1, ARGS_ANY},
    {"limit", bi_limit, 0, 3},
    {"log", bi_log, 0, 0},
    {"login", bi_login, 0, 1},
    {"logout", bi_logout, 0, 0},
    {"ls-F", bi_ls_F, 0, ARGS_ANY},
    {"nice", bi_nice, 0, ARGS_ANY},
    {"nohup", bi_nohup, 0, ARGS_ANY},
    {"notify", bi_notify, 0, ARGS_ANY},
    {"onintr", bi_onintr, 0, 2},
    {"popd", bi_popd, 0, ARGS_ANY},
    {"printenv", bi_printenv, 0, 1},
    {"pushd", bi_pushd, 0, ARGS_ANY},
    {"rehash", bi_rehash, 0, 3},
    {"repeat", bi_repeat, 2, ARGS_ANY},
    {"sched", bi_sched, 0, ARGS_ANY},
    {"set", bi_set, 0, ARGS_ANY},
    {"setenv", bi_setenv, 0, 2},
    {"settc", bi_settc, 2, 2},
    {"setty", bi_setty, 0, ARGS_ANY},
    {"shift", bi_shift, 0, 1},
    {"source", bi_source, 1, ARGS_ANY},
    {"stop", bi_stop, 1, ARGS_ANY},
    {"suspend", bi_suspend, 0, 0},
    {"switch", bi_switch, 1, ARGS_ANY},
    {"telltc", bi_telltc, 0, ARGS_ANY},
    {"time", bi_time, 0, ARGS_ANY},
    {"umask", bi_umask, 0, 1},
    {"unalias", bi_unalias, 1, ARGS_ANY},
    {"uncomplete", bi_uncomplete, 1, ARGS_ANY},
    {"unhash", bi_unhash, 0, 0},
    {"unlimit", bi_unlimit, 0, ARGS_ANY},
    {"unset", bi_unset, 1, ARGS_ANY},
    {"unsetenv", bi_unsetenv, 1, ARGS_ANY},
    {"wait", bi_wait, 0, 0},
    {"where", bi_where, 1, ARGS_ANY},
    {"which", bi_which, 1, ARGS_ANY},
    {"while", bi_while, 1, ARGS_ANY},
};
const std::size_t builtin_count = sizeof builtin_table / sizeof builtin_table[0];

namespace {

// The label row's name is the word it was found for; so is a job row's.
char label_name[1024];
builtin_row label_row = {label_name, bi_label, 0, 0};
char job_name[1024];
builtin_row job_fg_row = {job_name, bi_job_fg, 0, 0};
builtin_row job_bg_row = {job_name, bi_job_bg, 0, 0};

void copy_row_name(char *into, const qchar *word) {
    std::strncpy(into, narrow_qstr(word), 1023);
    into[1023] = 0;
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

// Sorted by name in byte order, for the same bisection as the builtin table.
const keyword_row keyword_table[] = {
    {"@", KW_AT},         {"break", KW_BREAK},   {"breaksw", KW_BREAKSW}, {"case", KW_CASE},
    {"default", KW_DEFAULT}, {"else", KW_ELSE},  {"end", KW_END},         {"endif", KW_ENDIF},
    {"endsw", KW_ENDSW},  {"exit", KW_EXIT},     {"foreach", KW_FOREACH}, {"goto", KW_GOTO},
    {"if", KW_IF},        {"label", KW_LABEL},   {"set", KW_SET},         {"switch", KW_SWITCH},
    {"while", KW_WHILE},
};
const std::size_t keyword_count = sizeof keyword_table / sizeof keyword_table[0];

void bi_colon(qchar **, cmd_node *) {}
void bi_label(qchar **, cmd_node *) {}

const builtin_row *find_builtin(const qchar *command, cmd_node *node) {
    if (!command || !*command) return nullptr;
    std::size_t len = qstr_len(command);
    if (command[len - 1] == ':' && command[0] != ':') {
        copy_row_name(label_name, command);
        return &label_row;
    }
    if (command[0] == '%') {
        // "%job" brings the job to the foreground; "%job &" continues it in the background.
        copy_row_name(job_name, command);
        if (node && (node->flags & CF_BACKGROUND)) {
            node->flags &= ~CF_BACKGROUND;
            return &job_bg_row;
        }
        return &job_fg_row;
    }
    return bisect(builtin_table, builtin_count, command);
}

int keyword_lookup(const qchar *word) {
    if (reading_heredoc || !word) return -1;
    const keyword_row *row = bisect(keyword_table, keyword_count, word);
    return row ? row->code : -1;
}

const char *keyword_name(int code) {
    for (const keyword_row &row : keyword_table)
        if (row.code == code) return row.name;
    return "";
}

void run_builtin(qchar **command, const builtin_row *row, cmd_node *node) {
    if (var_lookup(STR_echo, var_tree)) echo_on_diag(command);
    set_command_name(row->name);
    std::int64_t n = static_cast<std::int64_t>(vec_len(command)) - 1;
    if (n < row->min_args) raise_error(e_too_few_arguments | RAISE_WITH_NAME);
    if (n > row->max_args) raise_error(e_too_many_arguments | RAISE_WITH_NAME);
    // Output still buffered from before is the shell's, not the builtin's.
    flush_output();
    int earlier_failure = std::exchange(output_write_error, 0);
    row->handler(command, node);
    flush_output();
    if (int failure = std::exchange(output_write_error, earlier_failure))
        raise_error(e_text | RAISE_WITH_NAME, std::strerror(failure));
}

}  // namespace vorn
