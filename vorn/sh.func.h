// The builtins of the core that the dispatcher runs in the shell's own process (echo, exit,
// alias, unalias, printenv) and the shell's environment store, which keeps the C library's
// environ rebuilt from the shell's qchar copy after every change.
#pragma once

#include "sh.h"

namespace vorn {

// The environment as name=value qchar strings (owned vector).
extern qchar **shell_environment;
void init_environment(char **environment);
// A new vector of the words, file-name expanded when they hold expansion characters ("No match"
// with the command-name prefix when nothing matched), else copied without quoting marks.
qchar **expanded_words(qchar **words);
// Sets or adds name=value (quoted marks removed) and rebuilds environ.
void put_env_var(const qchar *name, const qchar *value);
void drop_env_var(const qchar *name);
// The value of an environment entry, or null.
const qchar *env_value(const qchar *name);
bool is_locale_var(const qchar *name);

// echo_style dialect bits.
constexpr int ECHO_STYLE_BSD = 1;
constexpr int ECHO_STYLE_SYSV = 2;
int echo_style_bits();
void echo_words(int separator, qchar **words);

// Prints the whole environment as printenv does without arguments.
void print_environment();

}  // namespace vorn
