// The core builtins that run in the shell's own process (echo, exit, alias, unalias, printenv)
// and the environment store: the shell keeps the environment as qchar strings and rebuilds the C
// library's environ from them after every change, so that children and getenv see it.
#include "sh.func.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "sh.char.h"
#include "sh.dol.h"
#include "sh.lex.h"
#include "sh.print.h"
#include "sh.proc.h"
#include "sh.set.h"
#include "vn.const.h"

extern char **environ;

namespace vorn {

qchar **shell_environment = nullptr;

namespace {

// The 8-bit copy given to the C library, entry for entry in the order of shell_environment. It
// is built whole once and then changed one entry at a time, as the shell's copy is.
char **built_environ = nullptr;

void rebuild_environ() {
    char **fresh = narrow_vec(shell_environment);
    char **old = built_environ;
    built_environ = fresh;
    environ = fresh;
    free_text_vec(old);
}

// Entry i of the shell's environment was replaced.
void replace_environ_entry(std::size_t i) {
    std::free(built_environ[i]);
    built_environ[i] = text_dup(narrow_qstr(shell_environment[i]));
}

// Entry i was added at the end of the shell's environment.
void append_environ_entry(std::size_t i) {
    built_environ = static_cast<char **>(xrealloc(built_environ, (i + 2) * sizeof(char *)));
    built_environ[i] = text_dup(narrow_qstr(shell_environment[i]));
    built_environ[i + 1] = nullptr;
    environ = built_environ;
}

// The entry of the environment whose name is name, or null.
qchar **find_env_entry(const qchar *name) {
    std::size_t n = qstr_len(name);
    for (qchar **p = shell_environment; p && *p; ++p)
        if (qstr_ncompare(*p, name, n) == 0 && (*p)[n] == '=') return p;
    return nullptr;
}

void emit_quoted(int c) { emit_char((c & 0xff) | CHAR_QUOTED); }

}  // namespace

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
        replace_environ_entry(static_cast<std::size_t>(slot - shell_environment));
    } else {
        std::size_t n = vec_len(shell_environment);
        qchar **v = vec_new(n + 2);
        vec_copy_ptrs(v, shell_environment);
        v[n] = entry;
        v[n + 1] = nullptr;
        std::free(shell_environment);
        shell_environment = v;
        append_environ_entry(n);
    }
}

void drop_env_var(const qchar *name) {
    qchar **slot = find_env_entry(name);
    if (!slot) return;
    std::size_t index = static_cast<std::size_t>(slot - shell_environment);
    std::free(*slot);
    for (; *slot; ++slot) slot[0] = slot[1];
    std::free(built_environ[index]);
    for (char **p = built_environ + index; *p; ++p) p[0] = p[1];
}

const qchar *env_value(const qchar *name) {
    qchar **slot = find_env_entry(name);
    return slot ? *slot + qstr_len(name) + 1 : nullptr;
}

bool is_locale_var(const qchar *name) {
    const qchar *const names[] = {STR_LANG, STR_LC_CTYPE, STR_LC_NUMERIC, STR_LC_TIME,
                                  STR_LC_COLLATE, STR_LC_MESSAGES, STR_LC_MONETARY};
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

void bi_printenv(qchar **words, cmd_node *) {
    if (catch_interrupts) unblock_sigint();
    if (words[1]) {
        // The name is looked up without its quote marks, so that a quoted name finds its entry.
        qchar *name = strip_marks(qstr_dup(words[1]));
        const qchar *value = env_value(name);
        std::free(name);
        if (value) {
            raw_output = 1;
            emit_qstr(value);
            emit_char('\n');
            raw_output = 0;
            flush_output();
        } else {
            set_var(STR_status, qstr_dup(STR_one), VAR_READWRITE);
        }
    } else {
        print_environment();
    }
    if (catch_interrupts) block_sigint();
}

int echo_style_bits() {
    const qchar *style = var_value(STR_echo_style, var_tree);
    if (qstr_compare(style, STR_bsd) == 0) return ECHO_STYLE_BSD;
    if (qstr_compare(style, STR_sysv) == 0) return ECHO_STYLE_SYSV;
    if (qstr_compare(style, STR_none) == 0) return 0;
    return ECHO_STYLE_BSD | ECHO_STYLE_SYSV;
}

void echo_words(int separator, qchar **words) {
    int style = echo_style_bits();
    ++words;
    if (!*words) return;
    if (catch_interrupts) unblock_sigint();
    qchar **v = expanded_words(words);
    qchar **w = v;
    bool newline = true;
    if ((style & ECHO_STYLE_BSD) && separator == ' ' && *w && qstr_equal_text(*w, "-n")) {
        newline = false;
        ++w;
    }
    bool stop = false;
    for (; *w && !stop; ++w) {
        for (const qchar *p = *w; *p && !stop; ++p) {
            int c = *p & 0xff;
            if ((style & ECHO_STYLE_SYSV) && c == '\\' && p[1]) {
                int e = *++p & 0xff;
                switch (e) {
                case 'b': c = '\b'; break;
                case 'c': stop = true; newline = false; continue;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'v': c = '\v'; break;
                case '\\': c = '\\'; break;
                case '0': {
                    int value = 0;
                    for (int k = 0; k < 3 && p[1] >= '0' && p[1] <= '7'; ++k) value = value * 8 + (*++p - '0');
                    c = value & 0xff;
                    break;
                }
                default:
                    emit_quoted('\\');
                    c = e;
                    break;
                }
            }
            emit_quoted(c);
        }
        if (w[1] && !stop) emit_quoted(separator);
    }
    if (separator == 0 || !newline)
        flush_output();
    else
        emit_quoted('\n');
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

// Reads the stand-in exit value: one number, optionally in parentheses (the expression evaluator
// is not part of the shell yet).
static std::int32_t exit_value(qchar **words) {
    std::size_t n = vec_len(words);
    if (n >= 3 && qstr_equal_text(words[0], "(") && qstr_equal_text(words[n - 1], ")")) {
        ++words;
        n -= 2;
    }
    if (n != 1) raise_error(e_expression_syntax | RAISE_WITH_NAME);
    malloc_ptr<qchar> w(strip_marks(qstr_dup(words[0])));
    return qstr_to_num(w.get());
}

void bi_exit(qchar **words, cmd_node *) {
    if ((interactive || isatty(shell_input)) && !current_source->eval_words && stop_warning_count == 0)
        check_stopped_jobs(0);
    if (words[1]) set_var(STR_status, num_to_str(exit_value(words + 1)), VAR_READWRITE);
    skip_rest_of_input();
    current_source->command_text_pos = nullptr;  // a -c text ends here too
    ::close(shell_input);
    // The loop ends at its next turn, before a prompt for input that can no longer come.
    input_done = 1;
}

}  // namespace vorn
