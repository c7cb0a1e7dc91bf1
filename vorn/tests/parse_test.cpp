// Unit tests of the parser: the tree shapes and flags that the executor relies
// on, built from word lists the way the lexer hands them over.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sh.err.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// Splits on blanks into a line of words ending with the newline word.
struct line {
    // The head is a sentinel, not a word: its next is the first word and its prev the newline
    // word.
    word_node head{};
    explicit line(const std::string &s) {
        init_word_list(&head);
        std::istringstream in(s);
        std::string w;
        while (in >> w)
            append_word(&head, qstr_from_text(w.c_str()));
        // Reading by blanks drops any newline, so it is added by hand. Even an empty string
        // therefore gives a list of one word.
        append_word(&head, qstr_from_text("\n"));
    }
    ~line() { free_words(&head); }
};

// The deferred message as the error path would print it (without the final ".").
std::string deferred_text() {
    // A std::string must not be built from a null pointer, so no message becomes an empty string.
    const char *t = deferred_error_text();
    return t ? t : "";
}

// Parses one line and keeps either the tree or the message for the test. The word list is freed
// when the constructor returns while the tree is still read afterwards, so the tree cannot borrow
// its words from the list.
struct parsed {
    cmd_node *tree = nullptr;
    std::string error;
    explicit parsed(const std::string &s) {
        // The deferred error is global; one left by an earlier parse would be taken for this
        // line's.
        drop_deferred_error();
        line l(s);
        // The command loop hands over the whole line; the newline word ends the last command.
        tree = parse_commands(l.head.next, l.head.prev, 0);
        if (has_deferred_error())
            error = deferred_text();
        // The text was copied into error first, so dropping the message here does not touch what
        // the tests compare.
        drop_deferred_error();
    }
    // The tree can be null here, as it is after a line of separators.
    ~parsed() { free_tree(tree); }
};

std::string word(const cmd_node *n, int i) { return narrow_qstr(n->words[i]); }

// The & covers the whole of "a ; b", so the pair goes into one subshell node that carries the
// flags. The outer sequence has no right side because nothing follows the &.
TEST(parser, background_sequence_is_wrapped_in_a_subshell) {
    parsed p("a ; b &");
    ASSERT_EQ(p.error, "");
    ASSERT_NE(p.tree, nullptr);
    EXPECT_EQ(p.tree->kind, CMD_SEQUENCE);
    EXPECT_EQ(p.tree->right, nullptr);
    cmd_node *bg = p.tree->left;
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->kind, CMD_SUBSHELL);
    EXPECT_EQ(bg->flags & (CF_BACKGROUND | CF_NO_INTR), CF_BACKGROUND | CF_NO_INTR);
    ASSERT_NE(bg->subtree, nullptr);
    EXPECT_EQ(bg->subtree->kind, CMD_SEQUENCE);
}

// One simple command needs no subshell around it, and the flag must not spread to the command
// after the &.
TEST(parser, a_background_simple_command_carries_the_flags_itself) {
    parsed p("sleep 1 & echo x");
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.tree->kind, CMD_SEQUENCE);
    EXPECT_EQ(p.tree->left->kind, CMD_SIMPLE);
    EXPECT_TRUE(p.tree->left->flags & CF_BACKGROUND);
    ASSERT_NE(p.tree->right, nullptr);
    EXPECT_FALSE(p.tree->right->flags & CF_BACKGROUND);
}

// Groups as true || (echo a && echo b). Word 0 of each command is echo, so word 1 tells the two
// apart.
TEST(parser, or_groups_to_the_right_and_and_binds_tighter) {
    parsed p("true || echo a && echo b");
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.tree->kind, CMD_OR);
    EXPECT_EQ(p.tree->left->kind, CMD_SIMPLE);
    ASSERT_EQ(p.tree->right->kind, CMD_AND);
    EXPECT_EQ(word(p.tree->right->left, 1), "a");
    EXPECT_EQ(word(p.tree->right->right, 1), "b");
}

// The shape differs from a trailing &, which leaves the command on the left and the right side
// null. Code walking a sequence must allow for either side being missing.
TEST(parser, a_trailing_semicolon_leaves_no_left_side) {
    parsed p("a ;");
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.tree->kind, CMD_SEQUENCE);
    EXPECT_EQ(p.tree->left, nullptr);
    ASSERT_NE(p.tree->right, nullptr);
    EXPECT_EQ(word(p.tree->right, 0), "a");
}

// The | and the & arrive as two words, and the flag is set on the pipe node itself.
TEST(parser, pipe_with_ampersand_sends_error_output_too) {
    parsed p("a | & b");
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.tree->kind, CMD_PIPE);
    EXPECT_TRUE(p.tree->flags & CF_ERR_TOO);
    EXPECT_EQ(word(p.tree->right, 0), "b");
}

// After > the & and the ! are modifiers, and the next word is the file name. The arguments close
// up around the redirections, leaving cmd, x, y and a null. The append flag is in the mask to show
// that it stays off.
TEST(parser, redirections_leave_the_argument_vector) {
    parsed p("cmd x > & ! out < in y");
    ASSERT_EQ(p.error, "");
    cmd_node *n = p.tree;
    ASSERT_EQ(n->kind, CMD_SIMPLE);
    EXPECT_EQ(word(n, 0), "cmd");
    EXPECT_EQ(word(n, 1), "x");
    EXPECT_EQ(word(n, 2), "y");
    EXPECT_EQ(n->words[3], nullptr);
    EXPECT_EQ(std::string(narrow_qstr(n->out_word)), "out");
    EXPECT_EQ(std::string(narrow_qstr(n->in_word)), "in");
    EXPECT_EQ(n->flags & (CF_ERR_TOO | CF_CLOBBER | CF_OUT_APPEND), CF_ERR_TOO | CF_CLOBBER);
}

// For << the input word is the end marker, not a file name; CF_HEREDOC is what tells the two uses
// of in_word apart.
TEST(parser, here_document_and_append_flags) {
    parsed p("cat << EOF >> log");
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.tree->flags & CF_HEREDOC);
    EXPECT_TRUE(p.tree->flags & CF_OUT_APPEND);
    EXPECT_EQ(std::string(narrow_qstr(p.tree->in_word)), "EOF");
}

// The subshell has nothing left to do after b, so b may take over its process, whereas a has to
// return for b to run. The redirection stays on the subshell node and so covers both.
TEST(parser, subshell_last_command_runs_in_place) {
    parsed p("( a ; b ) > f");
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.tree->kind, CMD_SUBSHELL);
    EXPECT_EQ(std::string(narrow_qstr(p.tree->out_word)), "f");
    cmd_node *seq = p.tree->subtree;
    ASSERT_EQ(seq->kind, CMD_SEQUENCE);
    EXPECT_FALSE(seq->left->flags & CF_IN_PLACE);
    EXPECT_TRUE(seq->right->flags & CF_IN_PLACE);
}

// Elsewhere a parenthesis opens a subshell. After if the words stay in one simple command: if ( a
// == b ) echo yes, numbered 0 to 7.
TEST(parser, expression_keywords_keep_parentheses_as_words) {
    parsed p("if ( a == b ) echo yes");
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.tree->kind, CMD_SIMPLE);
    EXPECT_EQ(word(p.tree, 1), "(");
    EXPECT_EQ(word(p.tree, 5), ")");
    EXPECT_EQ(word(p.tree, 7), "yes");
}

// A null tree without a message is a valid result, so a null tree alone does not mean that the
// parse failed.
TEST(parser, only_separators_give_no_tree) {
    parsed p("; ; &");
    EXPECT_EQ(p.tree, nullptr);
    EXPECT_EQ(p.error, "");
}

struct error_case {
    const char *line;
    const char *message;
};

class parser_errors : public ::testing::TestWithParam<error_case> {};

// A line that parses without complaint leaves error empty and so fails here as well.
TEST_P(parser_errors, are_deferred_with_the_first_message) {
    parsed p(GetParam().line);
    EXPECT_EQ(p.error, GetParam().message) << GetParam().line;
}

// The ambiguous cases give one stream two places: "a > f | b" sends the output to both a file and
// a pipe, and "a | b < f" feeds b from both. In "a < > f" the second operator stands where a name
// is needed, so it is not taken as one.
INSTANTIATE_TEST_SUITE_P(
    table, parser_errors,
    ::testing::Values(error_case{"|", "Invalid null command"}, error_case{"a | | b", "Invalid null command"},
                      error_case{"( a ) b", "Badly placed ()'s"}, error_case{"( a ) ( b )", "Badly placed ("},
                      error_case{"a > f | b", "Ambiguous output redirect"},
                      error_case{"a > f > g", "Ambiguous output redirect"},
                      error_case{"a | b < f", "Ambiguous input redirect"},
                      error_case{"a < f < g", "Ambiguous input redirect"},
                      error_case{"a >", "Missing name for redirect"}, error_case{"a < > f", "Missing name for redirect"},
                      error_case{"a > & f | & b", "Ambiguous output redirect"},
                      error_case{"( cat << x )", "Can't << within ()'s"}, error_case{"( a", "Too many ('s"},
                      error_case{"a )", "Too many )'s"}));

// The table above refuses both "a > f | b" and "a > & f | & b". With a plain > only the standard
// output goes to the file, which leaves the error output for the pipe.
TEST(parser, output_redirect_before_pipe_with_error_output_is_accepted) {
    parsed p("a > f | & b");
    EXPECT_EQ(p.error, "");
    ASSERT_NE(p.tree, nullptr);
    EXPECT_EQ(p.tree->kind, CMD_PIPE);
}

}  // namespace
