// Unit tests of the variable tree: order, balance and parent links hold after every insertion
// and removal, also when a node with two children is removed, and stored values lose their
// quoted marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "set.h"

using namespace kelm;

namespace {

// The tests drive the global var_tree through set_var and remove_var, then inspect it with
// var_lookup, check_var_tree and an ordered walk. The walk hands a vector through an untyped
// pointer to a callback that appends each node's name. All tests share the one tree, so each takes
// out the names it put in.
void collect(var_node *node, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(narrow_qstr(node->name));
}

std::vector<std::string> names_in_order() {
    std::vector<std::string> names;
    walk_vars(var_tree, collect, &names);
    return names;
}

void set_text(const std::string &name, const char *value) {
    set_var(q(name.c_str()).c_str(), qstr_from_text(value), VAR_READWRITE);
}

}  // namespace

TEST(VarTree, StaysOrderedAndBalancedThroughInsertionsAndRemovals) {
    std::vector<std::string> names;
    // 7919 shares no factor with 1000, so the 200 names are distinct: i = 1 gives v919 and i = 2
    // gives v838. A repeated name would replace a value instead of adding a node.
    for (int i = 0; i < 200; ++i) names.push_back("v" + std::to_string(i * 7919 % 1000));
    // The fixed seed repeats the same insertion and removal orders, so a failure can be
    // reproduced.
    std::mt19937 random(17);
    std::shuffle(names.begin(), names.end(), random);
    for (const std::string &n : names) {
        set_text(n, "x");
        ASSERT_TRUE(check_var_tree(var_tree)) << "after inserting " << n;
    }
    std::shuffle(names.begin(), names.end(), random);
    for (std::size_t i = 0; i < names.size(); i += 2) {
        remove_var(q(names[i].c_str()).c_str());
        ASSERT_TRUE(check_var_tree(var_tree)) << "after removing " << names[i];
        EXPECT_EQ(var_lookup(q(names[i].c_str()).c_str(), var_tree), nullptr);
    }
    std::vector<std::string> in_order = names_in_order();
    // Names compare character by character, not by number, so v10 stands before v2.
    EXPECT_TRUE(std::is_sorted(in_order.begin(), in_order.end()));
    for (std::size_t i = 1; i < names.size(); i += 2)
        EXPECT_NE(var_lookup(q(names[i].c_str()).c_str(), var_tree), nullptr) << names[i];
    for (std::size_t i = 1; i < names.size(); i += 2) remove_var(q(names[i].c_str()).c_str());
    EXPECT_TRUE(check_var_tree(var_tree));
}

TEST(VarTree, ReplacingAValueKeepsOneNodeAndClearsQuotedMarks) {
    qchar *word = qstr_from_text("ab");
    set_marks(word);
    set_var(q("quoted").c_str(), word, VAR_READWRITE);
    set_text("quoted", "second");
    var_node *node = var_lookup(q("quoted").c_str(), var_tree);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(narrow_qstr(node->value[0]), "second");
    // The node found before this call is read again after it, so the replacement must reuse that
    // node.
    set_var(q("quoted").c_str(), set_marks(qstr_from_text("cd")), VAR_READWRITE);
    EXPECT_EQ(node->value[0][0], 'c');  // the mark is gone
    remove_var(q("quoted").c_str());
    EXPECT_TRUE(check_var_tree(var_tree));
}

TEST(VarTree, RemovingAnUnknownNameIsAnUndefinedVariable) {
    int saved_diag = shell_diag;
    captured_output out;
    // The message goes to the captured descriptor; the saved one is put back at the end because
    // later tests share it.
    shell_diag = out.fds[1];
    bool caught = false;
    try {
        remove_var(q("never-set").c_str());
    } catch (const shell_jump &) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(out.flushed(), "never-set: Undefined variable.\n");
    had_error = 0;
    shell_diag = saved_diag;
}
