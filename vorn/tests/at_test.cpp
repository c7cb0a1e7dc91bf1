// Unit tests of the `@` builtin: assignments with every operator form, the
// precedence and right grouping of its arithmetic, 32-bit wrap-around, and
// the messages of its errors. The builtin is called the way the dispatcher
// calls it, with the words split as the lexer splits them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "sh.err.h"
#include "sh.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// Runs "@ words..." and returns the error message it printed ("" when none).
std::string run_at(const std::string &line) {
    // The builtin finds its own name in the first word, as in any argument list.
    std::vector<std::string> parts{"@"};
    std::istringstream in(line);
    // Only blanks separate words here, so a case decides the split by its spacing: "i++" is one
    // word, "3 < = 3" is four.
    for (std::string w; in >> w;)
        parts.push_back(w);
    // One entry more than there are words, for the null pointer that ends the list.
    qchar **words = vec_new(parts.size() + 1);
    for (std::size_t i = 0; i < parts.size(); ++i)
        words[i] = qstr_from_text(parts[i].c_str());

    // The shell writes through descriptors, so the output goes to a temporary file and is read
    // back afterwards.
    std::FILE *capture = std::tmpfile();
    int saved_out = shell_output, saved_diag = shell_diag;
    shell_output = shell_diag = fileno(capture);
    set_command_name("@");
    // An error leaves the builtin by throwing shell_jump. It is caught here so that the
    // descriptors are restored and the message can be compared like any other result.
    try {
        bi_at(words, nullptr);
    } catch (const shell_jump &) {
    }
    // Must come before the descriptors are put back, or text still buffered would miss the file.
    flush_output();
    // A case that fails on purpose must not leave its error flag to the next one.
    had_error = 0;
    shell_output = saved_out;
    shell_diag = saved_diag;
    free_vec(words);

    std::string text;
    // The stream shares its file position with the descriptor written to, which now stands at the
    // end.
    std::rewind(capture);
    // c is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

// Gives the words of a variable joined by single blanks, so a list of 1, 7 and 9 reads "1 7 9". An
// unset variable gives "<unset>", which keeps it apart from one with an empty value.
std::string value_of(const char *name) {
    qchar *n = qstr_from_text(name);
    var_node *v = var_lookup(n, var_tree);
    free(n);
    if (!v)
        return "<unset>";
    std::string out;
    for (qchar **w = v->value; w && *w; ++w)
        out += (out.empty() ? "" : " ") + std::string(narrow_qstr(*w));
    return out;
}

struct at_fixture : ::testing::Test {
    void TearDown() override {
        // The variable tree is shared by the whole program, so a test that sets another name must
        // add it here, or its value reaches later tests.
        for (const char *name : {"i", "j", "x", "y"}) {
            qchar *n = qstr_from_text(name);
            if (var_node *v = var_lookup(n, var_tree))
                remove_var_node(v);
            free(n);
        }
    }
};

// The value carries over from call to call: 5, then 6, then 8, and 7 after the decrement in the
// last command.
TEST_F(at_fixture, assignment_increment_and_compound_assignment_accumulate) {
    EXPECT_EQ(run_at("i = 5"), "");
    EXPECT_EQ(run_at("i++"), "");
    EXPECT_EQ(run_at("i += 2"), "");
    EXPECT_EQ(value_of("i"), "8");
    // Several assignments in one command; the expression stops at the next name.
    EXPECT_EQ(run_at("i-- j=3 y = 4 * 2 x=1"), "");
    EXPECT_EQ(value_of("i"), "7");
    EXPECT_EQ(value_of("j"), "3");
    EXPECT_EQ(value_of("y"), "8");
    EXPECT_EQ(value_of("x"), "1");
}

TEST_F(at_fixture, an_increment_of_an_unset_variable_starts_from_zero) {
    EXPECT_EQ(run_at("j++"), "");
    EXPECT_EQ(value_of("j"), "1");
}

// Subscripts count from 1, so x[2] is v[1]: 2 + 5 gives 7 and its neighbours stay. x[4] is one
// past the three elements, and an assignment does not lengthen the list.
TEST_F(at_fixture, a_subscripted_element_is_changed_alone) {
    qchar **v = vec_new(4);
    v[0] = qstr_from_text("1");
    v[1] = qstr_from_text("2");
    v[2] = qstr_from_text("3");
    // The vector is handed to the variable and not freed here.
    set_var_vec(widen_str("x"), v, var_tree, VAR_READWRITE);
    EXPECT_EQ(run_at("x[2] += 5"), "");
    EXPECT_EQ(run_at("x[3] = 9"), "");
    EXPECT_EQ(value_of("x"), "1 7 9");
    EXPECT_EQ(run_at("x[4] = 1"), "@: Subscript out of range.\n");
}

// The expression's words must be separated by blanks, because run_at splits nowhere else.
struct expression_case {
    const char *expression;
    const char *value;
};

struct expression_values : ::testing::TestWithParam<expression_case> {
    void TearDown() override {
        qchar *n = qstr_from_text("x");
        if (var_node *v = var_lookup(n, var_tree))
            remove_var_node(v);
        free(n);
    }
};

// The empty message is checked first, so a case that fails to evaluate shows its error and not
// just a wrong value.
TEST_P(expression_values, evaluate_with_precedence_and_right_grouping) {
    EXPECT_EQ(run_at(std::string("x = ") + GetParam().expression), "");
    EXPECT_EQ(value_of("x"), GetParam().value);
}

// Equal operators group from the right: 10 - (3 - 2) is 9, and 7 % (4 * 2) is 7. == compares
// texts, so 1 differs from 01. A shift count is taken modulo 32: 33 shifts by 1 and gives 2. The
// skipped side of || and && is not evaluated, so its division by zero raises nothing. 6 & 3 is 2,
// 8 ^ 1 is 9, and 2 | 9 is 11. An empty pair of parentheses counts as 0.
INSTANTIATE_TEST_SUITE_P(at, expression_values,
                         ::testing::Values(expression_case{"10 - 3 - 2", "9"}, expression_case{"2 + 3 * 4", "14"},
                                           expression_case{"2 * 3 + 4", "10"}, expression_case{"1 + 0 == 01", "0"},
                                           expression_case{"1 + 0 == 1", "1"}, expression_case{"( )", "0"},
                                           expression_case{"1 << 33", "2"}, expression_case{"7 % 4 * 2", "7"},
                                           expression_case{"( 7 % 4 ) * 2", "6"},
                                           expression_case{"-2147483648 / -1", "-2147483648"},
                                           expression_case{"2147483647 + 1", "-2147483648"},
                                           expression_case{"1 || 1 / 0", "1"}, expression_case{"0 && 1 / 0", "0"},
                                           expression_case{"3 > 2 == 1", "1"}, expression_case{"3 < = 3", "1"},
                                           expression_case{"! 0 + ~ 0", "0"}, expression_case{"6 & 3 | 8 ^ 1", "11"},
                                           expression_case{"abc.c =~ *.c", "1"}, expression_case{"a !~ *", "0"}));

// The message is compared whole, with its prefix and newline.
struct error_case {
    const char *words;
    const char *message;
};

struct at_errors : ::testing::TestWithParam<error_case> {};

TEST_P(at_errors, are_reported_with_their_prefix) { EXPECT_EQ(run_at(GetParam().words), GetParam().message); }

// The prefix is part of each expectation: most messages carry "@: ", an undefined variable is
// named instead, and the arithmetic errors have none. "<=" is no assignment operator, so it is
// unknown, whereas "<<" and "=" as separate words are a syntax error.
INSTANTIATE_TEST_SUITE_P(
    at, at_errors,
    ::testing::Values(error_case{"i", "@: Assignment missing expression.\n"},
                      error_case{"i =", "@: Assignment missing expression.\n"},
                      error_case{"i << = 1", "@: Syntax Error.\n"}, error_case{"i <= 1", "@: Unknown operator.\n"},
                      error_case{"i +- 1", "@: Unknown operator.\n"}, error_case{"i *+ 1", "@: Unknown operator.\n"},
                      error_case{"1i = 2", "@: Variable name must begin with a letter.\n"},
                      error_case{"i[x] = 2", "@: Subscript error.\n"},
                      error_case{"nosuch[1] = 2", "nosuch: Undefined variable.\n"},
                      error_case{"i = !", "@: Expression Syntax.\n"},
                      error_case{"i = ( 1", "@: Expression Syntax.\n"},
                      error_case{"i = abc", "@: Expression Syntax.\n"},
                      error_case{"i = 1 / 0", "Division by 0.\n"}, error_case{"i = 1 % 0", "Mod by 0.\n"},
                      error_case{"i = 1 + 2x", "Badly formed number.\n"}));

}  // namespace
