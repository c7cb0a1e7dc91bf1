// Unit tests of the string pattern matcher of switch, =~ and the unset-style builtins: a table of
// strings and patterns, quoted pattern characters taken literally.
#include <gtest/gtest.h>

#include "capture.h"
#include "err.h"
#include "glob.h"

using namespace kelm;

namespace {

struct match_case {
    const char *string;
    const char *pattern;
    // Puts the quote mark on every character of the pattern, so *, ? and [ lose their special
    // meaning and stand for themselves.
    bool quoted_pattern;
    bool matches;
};

class Pattern : public ::testing::TestWithParam<match_case> {};

TEST_P(Pattern, MatchesTheWholeString) {
    const match_case &c = GetParam();
    EXPECT_EQ(match_pattern(q(c.string).c_str(), q(c.pattern, c.quoted_pattern).c_str()), c.matches)
        << c.string << " / " << c.pattern;
}

// In a set, ! is an ordinary member and not a negation: [!a] matches "!" and "a" but not "b". A -
// that comes first or last is literal too. Stars may have to give characters back: for *b?*a,
// "abba" fits with the second b taken by ?, but in "aba" the ? uses up the final a and nothing is
// left for the last one.
INSTANTIATE_TEST_SUITE_P(
    Table, Pattern,
    ::testing::Values(match_case{"abc", "a*", false, true}, match_case{"abc", "*c", false, true},
                      match_case{"abc", "*b", false, false}, match_case{"", "*", false, true},
                      match_case{"", "?", false, false}, match_case{"bx", "[a-c]x", false, true},
                      match_case{"dx", "[a-c]x", false, false}, match_case{"!", "[!a]", false, true},
                      match_case{"a", "[!a]", false, true}, match_case{"b", "[!a]", false, false},
                      match_case{"-", "[-a]", false, true}, match_case{"-", "[a-]", false, true},
                      match_case{"b", "[a-]", false, false}, match_case{"a*", "a*", true, true},
                      match_case{"ab", "a*", true, false}, match_case{"a", "[a]", true, false},
                      match_case{"abc", "abc", false, true}, match_case{"abcd", "abc", false, false},
                      // Stars apart: each run between them must fit after the one before.
                      match_case{"abcabd", "*ab*d", false, true}, match_case{"abdabc", "*ab*d", false, false},
                      match_case{"aXbXc", "*X*X*", false, true}, match_case{"aXb", "*X*X*", false, false},
                      match_case{"abab", "a*b*b", false, true}, match_case{"abab", "a*a*a", false, false},
                      match_case{"abba", "*b?*a", false, true}, match_case{"aba", "*b?*a", false, false},
                      match_case{"xaby", "*[ab]*y", false, true}, match_case{"xcy", "*[ab]*y", false, false},
                      match_case{"x-b", "*[a-c]", false, true}, match_case{"x-d", "*-[a-c]", false, false},
                      match_case{"", "**", false, true}, match_case{"", "", false, true},
                      match_case{"a", "", false, false}, match_case{"ab", "a*", false, true}));

TEST(Pattern, AQuotedStarAfterAStarIsLiteral) {
    // One pattern with mixed quoting: an active star, a literal star, then b.
    std::basic_string<qchar> pattern = q("*") + q("*", true) + q("b");
    // The active star takes "xy", and the other two characters match as they stand.
    EXPECT_TRUE(match_pattern(q("xy*b").c_str(), pattern.c_str()));
    EXPECT_FALSE(match_pattern(q("xyb").c_str(), pattern.c_str()));
    // The string has a star, but x stands between it and the b, so the literal star has nowhere to
    // fit.
    EXPECT_FALSE(match_pattern(q("*xb").c_str(), pattern.c_str()));
}

TEST(PatternErrors, AnUnclosedSetIsMissingItsBracket) {
    captured_output out;
    int saved_diag = shell_diag;
    // Error messages go to the shell_diag descriptor, so it is pointed at the pipe for out to see
    // them.
    shell_diag = out.fds[1];
    set_command_name("switch");
    bool raised = false;
    try {
        // The a already matches the set's first member, yet the missing bracket must raise an
        // error instead of giving a result.
        match_pattern(q("a").c_str(), q("[ab").c_str());
    } catch (const shell_jump &) {
        raised = true;
    }
    // Put back before the checks, so a failure is reported with the shell's state already
    // restored.
    shell_diag = saved_diag;
    had_error = 0;
    EXPECT_TRUE(raised);
    EXPECT_EQ(out.flushed(), "switch: Missing ].\n");
}

}  // namespace
