// Unit tests of the command search seen by the editor's which-command query:
// builtins, programs found through path, and names found nowhere.
#include <gtest/gtest.h>

#include <string>

#include "sh.exec.h"
#include "sh.lex.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// Each query is built as the editor would see it, a word list ending in a newline word, and
// describe folds the return value and the text written by describe_command into one string such as
// 1:/bin/sh. The fixture gives path a missing directory followed by /bin, so the search has to
// step over an entry that cannot match.
std::string describe(const char *word) {
    word_node head{};
    init_word_list(&head);
    append_word(&head, qstr_from_text(word));
    append_word(&head, qstr_from_text("\n"));
    qchar result[1024] = {0};
    int found = describe_command(&head, result);
    free_words(&head);
    return std::to_string(found) + ":" + narrow_qstr(result);
}

struct search_fixture : ::testing::Test {
    void SetUp() override {
        // Three slots hold two directories and the null that ends the vector.
        qchar **dirs = vec_new(3);
        dirs[0] = qstr_from_text("/nonexistent-dir");
        dirs[1] = qstr_from_text("/bin");
        set_var_vec(STR_path, dirs, var_tree, VAR_READWRITE);
    }
    void TearDown() override {
        if (var_node *n = var_lookup(STR_path, var_tree))
            remove_var_node(n);
    }
};

TEST_F(search_fixture, a_builtin_is_reported_by_name) { EXPECT_EQ(describe("set"), "1:set"); }

TEST_F(search_fixture, a_program_is_reported_with_its_directory) {
    // The result is a position counted from 1: /bin is the second entry, so 2, which leaves 0 to
    // mean not found.
    EXPECT_EQ(find_in_path(widen_str("sh")), 2);
    EXPECT_EQ(describe("sh"), "1:/bin/sh");
}

TEST_F(search_fixture, a_quoted_word_is_unquoted_by_hand) { EXPECT_EQ(describe("'sh'"), "1:/bin/sh"); }

TEST_F(search_fixture, a_name_found_nowhere_is_copied_back) {
    EXPECT_EQ(find_in_path(widen_str("no-such-program-here")), 0);
    EXPECT_EQ(describe("no-such-program-here"), "0:no-such-program-here");
}

TEST(command_hash, of_an_empty_name_is_zero) {
    static const qchar empty[] = {0};
    EXPECT_EQ(command_hash(empty), 0u);
}

}  // namespace
