// The builtins of the core that the dispatcher runs in the shell's own process (echo, exit,
// alias, unalias, printenv) and the shell's environment store, which keeps the C library's
// environ rebuilt from the shell's qchar copy after every change.
#pragma once

#include "sh.h"
#include "sh.lex.h"

namespace vorn {

// The environment as name=value qchar strings (owned vector).
extern qchar **shell_environment;
void init_environment(char **environment);
// Words for echo, glob, foreach, filetest, eval and echotc: a new vector of the words, file-name
// expanded when they hold expansion characters, else copied without quoting marks. Nothing
// matched raises "No match", with the command name unless without_name.
qchar **expanded_words(qchar **words, bool without_name = false);
// The name of the resource limit at index (the order limit lists them), null past the last.
const char *resource_limit_name(std::size_t index);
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

// One active while or foreach; the loops form a stack, innermost first.
struct loop_block {
    input_position start;
    input_position end;   // kind file and offset 0: not known yet; kind -1: body being read ahead
    qchar **current;      // foreach: the current place in values
    qchar **values;       // owned; foreach only
    qchar *variable;      // owned; null for while
    loop_block *next;
};
extern loop_block *loop_stack;
// The keyword code of the last loop keyword read (foreach, while or goto), for the prompt.
extern int last_loop_keyword;
// Set by exit, so that an eval running it ends the shell's input too.
extern int exit_called;

// Reads input ahead without running it until the keyword that ends a search of type (a keyword
// code) at level; goal is the label or the switch value. Raises "%s not found" at the end.
void search_keyword(int type, int level, const qchar *goal);
// Moves the input to label (goto, onintr).
void jump_to_label(const qchar *label);
// Frees the loops whose range the input position has left.
void free_loop_blocks();
void free_all_loop_blocks();
// Runs the node again in the shell (if, repeat): keeps only its prefix flags.
void rerun_command(cmd_node *node);

}  // namespace vorn
