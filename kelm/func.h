// The builtins of the core that the dispatcher runs in the shell's own process (echo, exit,
// alias, unalias) and the shell's environment store, which keeps the C library's
// environ rebuilt from the shell's qchar copy after every change.
#pragma once

#include "kelm.h"

namespace kelm {

// The environment as name=value qchar strings (owned vector).
extern qchar **shell_environment;
void init_environment(char **environment);
// Sets or adds name=value (quoted marks removed) and rebuilds environ.
void put_env_var(const qchar *name, const qchar *value);
void drop_env_var(const qchar *name);
// The value of an environment entry, or null.
const qchar *env_value(const qchar *name);
bool is_locale_var(const qchar *name);

void echo_words(int separator, qchar **words);

// Prints every environment entry and a newline (setenv without arguments).
void print_environment();

}  // namespace kelm
