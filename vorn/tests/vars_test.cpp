// Unit tests of the variable store: the AVL tree keeps its order, parent links
// and balances through insertions and removals in any order; number
// conversions keep 32-bit wrap-around; read-only variables refuse changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sh.err.h"
#include "sh.set.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// The tree tests work on a private head, so they never touch the shell's own variables, and they
// call check_var_tree after changes so that a broken link or balance is caught at the step that
// caused it. Names and values are built from plain text through q and one. The later tests cover
// lookups of unset names and the conversions between numbers and shell strings, including the
// refusals that arrive as a thrown shell_jump.
qchar *q(const std::string &s) { return qstr_from_text(s.c_str()); }

std::string text(const qchar *s) { return narrow_qstr(s); }

// The second slot is for the null that ends the vector. Tests free the name they pass to
// set_var_vec but leave this vector to the tree.
qchar **one(const std::string &s) {
    qchar **v = vec_new(2);
    v[0] = q(s);
    return v;
}

// A fresh private tree head for each test.
struct tree_fixture : ::testing::Test {
    // The head carries no variable itself: the root of the tree hangs from its left link, so a
    // null head.left means an empty tree.
    var_node head{};
    void TearDown() override {
        // Removing a node can rotate another one to the top, so the root is read again each time
        // round.
        while (head.left)
            remove_var_node(head.left);
    }
    std::size_t count() {
        std::size_t n = 0;
        // A lambda without captures converts to the plain function pointer walk_vars takes; the
        // counter therefore travels through the data pointer.
        walk_vars(&head, [](var_node *, void *data) { ++*static_cast<std::size_t *>(data); }, &n);
        return n;
    }
};

// A fixed pseudo-random order, the same in every run.
std::vector<int> shuffled(int n, std::uint32_t seed) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i;
    // Swaps each place, from the last down, with one at or before it, so the result stays a
    // permutation of 0 to n - 1.
    for (int i = n - 1; i > 0; --i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The
        // lowest eight bits are dropped below because they repeat quickly in this kind of
        // generator.
        seed = seed * 1103515245u + 12345u;
        int j = static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(i + 1));
        std::swap(v[i], v[j]);
    }
    return v;
}

// 7919 and 1000 share no factor, so indexes below 1000 get distinct names, scattered in sort
// order: 1 gives v919, 2 gives v838.
std::string name_of(int i) { return "v" + std::to_string(i * 7919 % 1000); }

TEST_F(tree_fixture, insertions_and_removals_keep_the_tree_balanced) {
    const int n = 300;
    for (int i : shuffled(n, 1)) {
        qchar *name = q(name_of(i));
        set_var_vec(name, one(std::to_string(i)), &head, VAR_READWRITE);
        free(name);
        ASSERT_TRUE(check_var_tree(&head)) << "after inserting " << name_of(i);
    }
    EXPECT_EQ(count(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        qchar *name = q(name_of(i));
        var_node *node = var_lookup(name, &head);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(text(node->value[0]), std::to_string(i));
        free(name);
    }
    int removed = 0;
    // Another seed makes the removal order differ from the insertion order.
    for (int i : shuffled(n, 7)) {
        qchar *name = q(name_of(i));
        var_node *node = var_lookup(name, &head);
        ASSERT_NE(node, nullptr);
        remove_var_node(node);
        ++removed;
        ASSERT_TRUE(check_var_tree(&head)) << "after removing " << name_of(i);
        EXPECT_EQ(var_lookup(name, &head), nullptr);
        free(name);
        EXPECT_EQ(count(), static_cast<std::size_t>(n - removed));
    }
    EXPECT_EQ(head.left, nullptr);
}

TEST_F(tree_fixture, ascending_and_descending_runs_stay_balanced) {
    // Sorted input is the classic worst case of an unbalanced tree.
    for (int i = 0; i < 128; ++i) {
        char buf[8];
        // Zero padding makes text order equal number order, a009 before a010, so this really is
        // sorted input.
        std::snprintf(buf, sizeof buf, "a%03d", i);
        qchar *name = q(buf);
        set_var_vec(name, one("x"), &head, VAR_READWRITE);
        free(name);
        ASSERT_TRUE(check_var_tree(&head));
    }
    // Removing from the front over and over exercises the rotations after removal.
    for (int i = 0; i < 128; ++i) {
        // The leftmost node has the smallest name, so the tree keeps shrinking from one side.
        var_node *n = head.left;
        while (n->left)
            n = n->left;
        remove_var_node(n);
        ASSERT_TRUE(check_var_tree(&head));
    }
}

TEST_F(tree_fixture, names_order_as_signed_sixteen_bit_characters) {
    // A quoted character (high bit) sorts before every unquoted one; a prefix sorts first.
    qchar quoted_a[] = {static_cast<qchar>('a' | CHAR_QUOTED), 0};
    for (const char *s : {"ab", "a", "abc", "b"}) {
        qchar *name = q(s);
        set_var_vec(name, one(s), &head, VAR_READWRITE);
        free(name);
    }
    set_var_vec(quoted_a, one("quoted"), &head, VAR_READWRITE);
    std::vector<std::string> order;
    walk_vars(&head, [](var_node *n, void *data) {
        // The walk records values, not names, which lets the entry with the quoted name show up as
        // the readable word quoted.
        static_cast<std::vector<std::string> *>(data)->push_back(n->value[0] ? narrow_qstr(n->value[0]) : "");
    }, &order);
    EXPECT_EQ(order, (std::vector<std::string>{"quoted", "a", "ab", "abc", "b"}));
    EXPECT_TRUE(check_var_tree(&head));
}

TEST_F(tree_fixture, stored_values_lose_their_quoted_marks) {
    qchar **v = vec_new(2);
    v[0] = q("ab");
    set_marks(v[0]);
    qchar *name = q("x");
    set_var_vec(name, v, &head, VAR_READWRITE);
    var_node *n = var_lookup(name, &head);
    ASSERT_NE(n, nullptr);
    // Raw characters are compared, so a mark left on either one would make the test fail.
    EXPECT_EQ(n->value[0][0], 'a');
    EXPECT_EQ(n->value[0][1], 'b');
    free(name);
}

TEST_F(tree_fixture, a_read_only_variable_refuses_a_new_value) {
    qchar *name = q("r");
    set_var_vec(name, one("1"), &head, VAR_READONLY);
    // The refusal comes as an exception, and the old value must still be in place after it.
    EXPECT_THROW(set_var_vec(name, one("2"), &head, VAR_READWRITE), shell_jump);
    EXPECT_EQ(text(var_lookup(name, &head)->value[0]), "1");
    free(name);
}

TEST(var_value, is_never_null) {
    qchar *name = q("surely_not_set_anywhere");
    const qchar *v = var_value(name, var_tree);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 0);
    // A null name must also yield a usable pointer.
    EXPECT_NE(var_value(nullptr, var_tree), nullptr);
    free(name);
}

struct number_case {
    std::int32_t n;
    const char *text;
};

class num_to_str_cases : public ::testing::TestWithParam<number_case> {};

TEST_P(num_to_str_cases, writes_every_digit) {
    qchar *s = num_to_str(GetParam().n);
    EXPECT_EQ(text(s), GetParam().text);
    free(s);
}

// INT32_MIN is the hard case: its positive counterpart, 2147483648, does not fit in 32 bits, so
// simply negating it first would overflow.
INSTANTIATE_TEST_SUITE_P(table, num_to_str_cases,
                         ::testing::Values(number_case{0, "0"}, number_case{7, "7"}, number_case{-5, "-5"},
                                           number_case{2147483647, "2147483647"},
                                           number_case{INT32_MIN, "-2147483648"}));

struct parse_case {
    const char *text;
    bool ok;
    std::int32_t n;
};

class qstr_to_num_cases : public ::testing::TestWithParam<parse_case> {};

TEST_P(qstr_to_num_cases, reads_or_refuses) {
    qchar *s = q(GetParam().text);
    // When ok is false the number in the case is not looked at.
    if (GetParam().ok)
        EXPECT_EQ(qstr_to_num(s), GetParam().n);
    else
        EXPECT_THROW(qstr_to_num(s), shell_jump);
    free(s);
}

// An empty string reads as 0, but a sign with no digits is refused. Values wrap modulo 2^32:
// 4294967297 is 2^32 + 1 and reads as 1, while 2147483648 lands on INT32_MIN.
INSTANTIATE_TEST_SUITE_P(table, qstr_to_num_cases,
                         ::testing::Values(parse_case{"", true, 0}, parse_case{"+7", true, 7},
                                           parse_case{"-12", true, -12}, parse_case{"+", false, 0},
                                           parse_case{"-", false, 0}, parse_case{"12a", false, 0},
                                           parse_case{"-x", false, 0},
                                           // No overflow test: 32-bit wrap-around.
                                           parse_case{"2147483648", true, INT32_MIN},
                                           parse_case{"4294967297", true, 1}));

}  // namespace
