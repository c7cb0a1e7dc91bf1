// The core builtins that run in the shell's own process (echo, exit, alias, unalias)
// and the environment store: the shell keeps the environment as qchar strings and rebuilds the C
// library's environ from them after every change, so that children and getenv see it.
#include "func.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "char.h"
#include "dol.h"
#include "exp.h"
#include "glob.h"
#include "lex.h"
#include "print.h"
#include "proc.h"
#include "set.h"
#include "const.h"

extern char **environ;

namespace kelm {

qchar **shell_environment = nullptr;

namespace {

char **built_environ = nullptr;  // the 8-bit copy we gave to the C library

void rebuild_environ() {
    char **fresh = narrow_vec(shell_environment);
    char **old = built_environ;
    built_environ = fresh;
    environ = fresh;
    free_text_vec(old);
}

// The entry of the environment whose name is name, or null.
qchar **find_env_entry(const qchar *name) {
    std::size_t n = qstr_len(name);
    for (qchar **p = shell_environment; p && *p; ++p)
        if (qstr_ncompare(*p, name, n) == 0 && (*p)[n] == '=') return p;
    return nullptr;
}

// Words for echo and glob: expanded when they hold expansion characters, else copied unmarked.
qchar **expanded_words(qchar **words) {
    qchar **v;
    if (scan_glob_chars(words)) {
        v = glob_words(words);
        if (!v) raise_error(e_no_match | RAISE_WITH_NAME);
    } else {
        v = vec_dup(words);
        strip_quote_marks(v);
    }
    return v;
}

void emit_quoted(int c) { emit_char((c & 0xff) | CHAR_QUOTED); }

}  // namespace

void init_environment(char **environment) {
    free_vec(shell_environment);
    shell_environment = widen_vec(environment);
    rebuild_environ();
}

void put_env_var(const qchar *name, const qchar *value) {
    // Built by hand: value may be the conversion buffer that widen_str would reuse.
    std::size_t n = qstr_len(name), m = qstr_len(value);
    qchar *entry = static_cast<qchar *>(xmalloc((n + m + 2) * sizeof(qchar)));
    qstr_copy(entry, name);
    entry[n] = '=';
    qstr_copy(entry + n + 1, value);
    strip_marks(entry);
    if (qchar **slot = find_env_entry(name)) {
        std::free(*slot);
        *slot = entry;
    } else {
        std::size_t n = vec_len(shell_environment);
        qchar **v = vec_new(n + 2);
        vec_copy_ptrs(v, shell_environment);
        v[n] = entry;
        v[n + 1] = nullptr;
        std::free(shell_environment);
        shell_environment = v;
    }
    rebuild_environ();
}

void drop_env_var(const qchar *name) {
    qchar **slot = find_env_entry(name);
    if (!slot) return;
    std::free(*slot);
    for (; *slot; ++slot) slot[0] = slot[1];
    rebuild_environ();
}

const qchar *env_value(const qchar *name) {
    qchar **slot = find_env_entry(name);
    return slot ? *slot + qstr_len(name) + 1 : nullptr;
}

bool is_locale_var(const qchar *name) {
    const qchar *const names[] = {STR_LANG, STR_LC_CTYPE};
    for (const qchar *n : names)
        if (qstr_compare(name, n) == 0) return true;
    return false;
}

void print_environment() {
    show_cr = 1;
    for (qchar **p = shell_environment; p && *p; ++p) {
        emit_qstr(*p);
        emit_char('\n');
    }
    show_cr = 0;
    flush_output();
}


void echo_words(int separator, qchar **words) {
    ++words;
    if (catch_interrupts) unblock_sigint();
    qchar **v = *words ? expanded_words(words) : vec_new(1);
    qchar **w = v;
    bool newline = separator == ' ';
    if (newline && *w && qstr_equal_text(*w, "-n")) {
        newline = false;
        ++w;
    }
    // Every character is written as it stands: echo shows no caret or octal forms.
    for (; *w; ++w) {
        for (const qchar *p = *w; *p; ++p) emit_quoted(*p);
        if (w[1]) emit_quoted(separator);
    }
    if (newline)
        emit_quoted('\n');
    else
        flush_output();
    free_vec(v);
    if (catch_interrupts) block_sigint();
}

void bi_echo(qchar **words, cmd_node *) { echo_words(' ', words); }

void bi_alias(qchar **words, cmd_node *) {
    if (!words[1]) {
        list_vars(alias_tree, VAR_ALL);
        return;
    }
    qchar *name = strip_marks(qstr_dup(words[1]));
    if (!words[2]) {
        var_node *node = var_lookup(name, alias_tree);
        std::free(name);
        if (node) {
            print_vec(node->value);
            print_formatted("\n");
        }
        return;
    }
    if (qstr_compare(name, STR_alias) == 0 || qstr_compare(name, STR_unalias) == 0) {
        set_command_name(narrow_qstr(name));
        std::free(name);
        raise_error(e_too_dangerous_alias | RAISE_WITH_NAME);
    }
    malloc_ptr<qchar> owned(name);
    set_var_globbed(name, vec_dup(words + 2), alias_tree, VAR_READWRITE);
}

void bi_unalias(qchar **words, cmd_node *) { unset_matching(words, alias_tree); }

// The exit value: a whole expression, nothing left over.
static std::int32_t exit_value(qchar **words) {
    qchar **position = words;
    std::int32_t value = eval_expr(position);
    if (*position) raise_error(e_expression_syntax | RAISE_WITH_NAME);
    return value;
}

void bi_exit(qchar **words, cmd_node *) {
    if ((interactive || isatty(shell_input)) && !eval_words && stop_warning_count == 0) check_stopped_jobs(0);
    if (words[1]) set_var(STR_status, num_to_str(exit_value(words + 1)), VAR_READWRITE);
    skip_rest_of_input();
    command_text_pos = nullptr;  // a -c text ends here too
    ::close(shell_input);
    // The loop ends at its next turn, before a prompt for input that can no longer come.
    input_done = 1;
}

}  // namespace kelm
