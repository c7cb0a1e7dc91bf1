// Programmable completion: the `complete` and `uncomplete` builtins and the rules they keep,
// which tell the completion engine what the words of a command are.
#pragma once

#include <cstddef>
#include <string>

#include "vn.str.h"

namespace vorn {

struct cmd_node;

// The kinds of item a word completes to.
enum : int {
    ITEM_NONE = 0, ITEM_COMMAND = 1, ITEM_VARIABLE = 2, ITEM_LOGIN = 3, ITEM_FILE = 4, ITEM_DIRECTORY = 5,
    ITEM_VARLIST = 6, ITEM_USER = 7, ITEM_COMPLETION = 8, ITEM_ALIAS = 9, ITEM_SHELLVAR = 10,
    ITEM_ENVVAR = 11, ITEM_BINDING = 12, ITEM_WORDLIST = 13, ITEM_LIMIT = 14, ITEM_SIGNAL = 15,
    ITEM_JOB = 16, ITEM_EXPLAIN = 17, ITEM_TEXT = 18, ITEM_GROUP = 19,
    ITEM_PATH = 0x1000,   // search in the directory the rule names
    ITEM_UNSET = 0x0fff,  // no kind decided yet
};

void bi_complete(qchar **words, cmd_node *node);
void bi_uncomplete(qchar **words, cmd_node *node);

// What the rules of a command say about the word being completed. `line` is the text from the
// command's start to the cursor (quoted characters marked); `word_start` is the offset of the
// word in it, moved past a "c" rule's pattern. Returns the kind (`kind` unchanged when no rule
// list is found, ITEM_UNSET when none applies); `pattern` gets the select pattern, directory,
// variable name, list or explanation, `suffix` 0 (automatic), -1 (none) or the character.
// Raises the rule errors through raise_error.
int apply_completion_rules(const qchar *line, std::size_t &word_start, std::basic_string<qchar> &pattern, int kind,
                           int &suffix);

}  // namespace vorn
