// Alias expansion and the parser: rewrites a lexed line's command words by
// alias substitution, then splits the word range at its loosest operator into
// a tree of command nodes that the executor walks.
#pragma once
#include <cstdint>
#include "vn.str.h"

namespace vorn {

struct word_node;

enum : std::uint8_t {
    CMD_SIMPLE = 1, CMD_SUBSHELL = 2, CMD_PIPE = 3, CMD_SEQUENCE = 4, CMD_OR = 5, CMD_AND = 6
};

enum : std::uint32_t {
    CF_BACKGROUND = 0x0001, CF_OUT_APPEND = 0x0002, CF_FROM_PIPE = 0x0004, CF_TO_PIPE = 0x0008,
    CF_IN_PLACE = 0x0010, CF_NO_INTR = 0x0020, CF_ERR_TOO = 0x0080, CF_CLOBBER = 0x0100,
    CF_HEREDOC = 0x0200, CF_RERUN = 0x0400, CF_WITH_NICE = 0x0800, CF_WITH_NOHUP = 0x1000,
    CF_WITH_TIME = 0x2000, CF_IN_BACKQUOTE = 0x4000, CF_WITH_HUP = 0x8000
};

enum : int { P_HERE = 1, P_IN = 2, P_OUT = 4, P_DIAG = 8 };

// A command-tree node. Simple commands and subshells use in_word, out_word,
// words and subtree; the other kinds use left and right.
struct cmd_node {
    std::uint8_t kind;
    std::int8_t nice;
    std::uint32_t flags;
    qchar *in_word;
    cmd_node *left;
    qchar *out_word;
    cmd_node *right;
    qchar **words;
    cmd_node *subtree;
};

// Rewrites the line in place by alias substitution; may raise.
void expand_aliases(word_node *head);
// The tree for the words from first up to (not including) end, or null.
// Errors are deferred, so the caller raises them after the parse.
cmd_node *parse_commands(word_node *first, word_node *end, int flags);
// The same for a line whose word list is only freed afterwards: the commands take the words
// they keep out of the list (leaving null in their place) instead of copying them.
cmd_node *parse_commands_taking_words(word_node *first, word_node *end, int flags);
// Frees a tree with all its words; null is ignored.
void free_tree(cmd_node *node);

} // namespace vorn
