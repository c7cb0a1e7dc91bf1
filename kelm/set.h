// Shell variables: the balanced name tree that holds variables and aliases,
// the setters and lookups every other unit uses, the
// builtins set, unset, shift, @, setenv and unsetenv, and the internal state
// kept in step with the special variables.
#pragma once
#include <cstdint>
#include <string>
#include "str.h"
#include "lex.h"

namespace kelm {

struct cmd_node;

// One node of a name tree; the value vector and the name are owned.
struct var_node {
    qchar **value;
    qchar *name;
    int flags;
    var_node *left;
    var_node *right;
    var_node *parent;
    int balance;
};

enum : int { VAR_READONLY = 1, VAR_READWRITE = 2, VAR_ALL = 3 };

// Tree heads: the root hangs from head->left.
extern var_node *const var_tree;
extern var_node *const alias_tree;

// Internal state kept in step with special variables (defaults restored by unset).
// history_char and quick_subst_char live with the lexer (lex.h).
extern int filec_flag;  // set filec: the reader would complete file names
extern const qchar *word_chars;   // "*?_-.[]~="

// The node of that name, or null.
var_node *var_lookup(const qchar *name, var_node *head);
// var_lookup in var_tree for a name that lives and never changes (one of the STR_ constants),
// asked on every command: the answer is remembered until a variable is added or removed.
var_node *var_lookup_fixed(const qchar *fixed_name);
// First word of the variable; the empty string when missing. Never null.
const qchar *var_value(const qchar *name, var_node *head = nullptr);
// Sets a shell variable to one word; takes over `word`.
void set_var(const qchar *name, qchar *word, int flags);
// Expands pattern words of the vector (taken over), then set_var_vec.
void set_var_globbed(const qchar *name, qchar **vec, var_node *head, int flags);
// Stores the vector (taken over) under name; raises for a read-only node.
void set_var_vec(const qchar *name, qchar **vec, var_node *head, int flags);
void set_var_empty(const qchar *name);
// Removes a shell variable; an unknown name raises "Undefined variable".
void remove_var(const qchar *name);
void remove_var_node(var_node *node);
var_node *find_var_matching(const qchar *pattern, var_node *head);
// Removes every node matching each argument after words[0].
void unset_matching(qchar **words, var_node *head);
void list_vars(var_node *head, int mask);
void list_all_vars();
qchar *num_to_str(std::int32_t n);
// n in decimal, written at the end of buffer; returns where the text starts (it ends in a NUL).
constexpr std::size_t DECIMAL_ROOM = 16;
char *decimal_text(std::int32_t n, char (&buffer)[DECIMAL_ROOM]);
// n in decimal as a string, built without a copy on the heap.
std::basic_string<qchar> decimal_qtext(std::int32_t n);
std::int32_t qstr_to_num(const qchar *text);
void var_side_effects(const qchar *name);
void path_to_env(qchar **vec);
var_node *get_var_element(const qchar *name, int n);
void set_var_element(const qchar *name, int n, const qchar *word);
// Checks order, parent links, heights and balances; returns false on a fault.
bool check_var_tree(var_node *head);
// Calls fn for each node in name order.
void walk_vars(var_node *head, void (*fn)(var_node *, void *), void *data);

void bi_set(qchar **words, cmd_node *node);
void bi_at(qchar **words, cmd_node *node);  // "@"
void bi_unset(qchar **words, cmd_node *node);
void bi_shift(qchar **words, cmd_node *node);
void bi_setenv(qchar **words, cmd_node *node);
void bi_unsetenv(qchar **words, cmd_node *node);

} // namespace kelm
