// The completion rules against typed lines: which rule word applies by its type letter, what kind,
// select pattern and suffix it gives, how "c" moves the word start, the word references, and
// the errors of malformed rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sh.err.h"
#include "sh.print.h"
#include "sh.set.h"
#include "tw.comp.h"
#include "vn.str.h"

using namespace vorn;

namespace {

using qstring = std::basic_string<qchar>;

// Going through unsigned char keeps bytes above 127 from being sign-extended; the test with the
// 0xa7 separator depends on it.
qstring q(const std::string &s) {
    qstring out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

// Only the low byte is kept, so a quoted mark on a character does not show in the compared text.
std::string text(const qstring &s) {
    std::string out;
    for (qchar c : s) out.push_back(static_cast<char>(c & 0xff));
    return out;
}

// Stores the rule words as the value of a variable named after the command, in the tree kept for
// completion rules. A second call for the same command replaces the first.
void rule(const std::string &command, const std::vector<std::string> &words) {
    qchar **v = vec_new(words.size() + 1);
    for (std::size_t i = 0; i < words.size(); ++i) v[i] = qstr_from_text(words[i].c_str());
    set_var_vec(q(command).c_str(), v, completion_rule_tree, VAR_READWRITE);
}

// word_start is the start after the rules ran, which a "c" rule may have moved.
struct outcome {
    int kind;
    std::string pattern;
    int suffix;
    std::size_t word_start;
};

outcome apply(const std::string &line, int kind = ITEM_FILE) {
    qstring typed = q(line);
    // The current word begins after the last blank. With no blank it is the whole line, in command
    // position; with a blank at the end it is empty and starts at the end of the line.
    std::size_t start = typed.find_last_of(' ');
    start = start == qstring::npos ? 0 : start + 1;
    qstring pattern;
    // 99 is a suffix no case expects, so a call that left it unset would be noticed.
    int suffix = 99;
    int result = apply_completion_rules(typed.c_str(), start, pattern, kind, suffix);
    return {result, text(pattern), suffix, start};
}

class rules : public ::testing::Test {
protected:
    // Rules are patterns, so a leftover "c*" would also apply to the "cmd" of later tests. The
    // entries hang from the left link of the tree's head, which is read again after each removal
    // until it is null.
    void TearDown() override {
        while (completion_rule_tree->left) remove_var_node(completion_rule_tree->left);
    }
};

// The kind, pattern and suffix are what the rules must give for the word at the end of the line.
struct rule_case {
    const char *name;
    std::vector<std::string> words;
    const char *line;
    int kind;
    const char *pattern;
    int suffix;
};

class rule_table : public rules, public ::testing::WithParamInterface<rule_case> {};

TEST_P(rule_table, GivesKindPatternAndSuffix) {
    const rule_case &c = GetParam();
    rule("cmd", c.words);
    outcome o = apply(c.line);
    EXPECT_EQ(o.kind, c.kind) << c.name;
    EXPECT_EQ(o.pattern, c.pattern) << c.name;
    EXPECT_EQ(o.suffix, c.suffix) << c.name;
}

// Positions count from the command as 0, so in "cmd a b" the current word is 2: "p/1/" does not
// fit and "p/2-/" does. When no rule fits, the kind becomes ITEM_UNSET, not the one passed in.
// "$:-2" in "cmd a b c" counts back from word 3 to word 1, "a". Any separator will do, and a comma
// lets a path contain slashes. After the last separator nothing means suffix 0, a second separator
// means -1, and a character stands for itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, rule_table,
    ::testing::Values(
        rule_case{"position 1 exactly", {"p/1/d/"}, "cmd su", ITEM_DIRECTORY, "", 0},
        rule_case{"position outside the range falls through", {"p/1/d/", "p/2-/u/"}, "cmd a b", ITEM_USER, "", 0},
        rule_case{"open range from n", {"p/3-/u/"}, "cmd a b c", ITEM_USER, "", 0},
        rule_case{"range up to m", {"p/-1/x:nothing/"}, "cmd a b", ITEM_UNSET, "", 0},
        rule_case{"star is any position", {"p/*/s/"}, "cmd a b c ", ITEM_SHELLVAR, "", 0},
        rule_case{"previous word", {"n/-f/f:*.c/"}, "cmd -f x", ITEM_FILE, "*.c", 0},
        rule_case{"word before the previous", {"N/-f/a/"}, "cmd -f x y", ITEM_ALIAS, "", 0},
        rule_case{"N before the command matches nothing", {"N/*/a/"}, "cmd x", ITEM_UNSET, "", 0},
        rule_case{"an empty current word after a blank", {"n/-f/t/"}, "cmd -f ", ITEM_TEXT, "", 0},
        rule_case{"listed words", {"c/-/(a b)/"}, "cmd -x", ITEM_WORDLIST, "a b", 0},
        rule_case{"words of a variable", {"p/1/$list/"}, "cmd w", ITEM_VARLIST, "list", 0},
        rule_case{"path kind", {"p,1,F:/usr/lib,"}, "cmd w", ITEM_FILE | ITEM_PATH, "/usr/lib", 0},
        rule_case{"explanation", {"p/1/x:give a mode/"}, "cmd w", ITEM_EXPLAIN, "give a mode", 0},
        rule_case{"two separators: no suffix", {"p/1/d//"}, "cmd w", ITEM_DIRECTORY, "", -1},
        rule_case{"a suffix character", {"p/1/d/x/"}, "cmd w", ITEM_DIRECTORY, "", 'x'},
        rule_case{"another separator", {"p,1,c:a*,"}, "cmd w", ITEM_COMMAND, "a*", 0},
        rule_case{"a word reference in the completion", {"p/2/($:1)/"}, "cmd one t", ITEM_WORDLIST, "one", 0},
        rule_case{"a reference counted back from the last word", {"p/3/($:-2)/"}, "cmd a b c", ITEM_WORDLIST, "a", 0},
        rule_case{"a reference past the words is empty", {"p/1/($:9)/"}, "cmd w", ITEM_WORDLIST, "", 0},
        rule_case{"empty rule words are skipped", {"", "p/1/d/"}, "cmd w", ITEM_DIRECTORY, "", 0}));

// The word "--al" starts at 4. "c" moves the start past the two characters its pattern matched, to
// 6, so only "al" is completed; "C" leaves it at 4.
TEST_F(rules, CRemovesItsPatternFromTheWordAndCKeepsIt) {
    rule("cmd", {"c/--/(all none)/"});
    outcome o = apply("cmd --al");
    EXPECT_EQ(o.kind, ITEM_WORDLIST);
    EXPECT_EQ(o.word_start, 6u);
    rule("cmd", {"C/--/(all none)/"});
    EXPECT_EQ(apply("cmd --al").word_start, 4u);
}

// With cmd as word 0, "twelve" is word 12 and the x being completed is word 13. Reading a single
// digit would pick word 1 instead.
TEST_F(rules, AReferenceWithTwoDigitsIsOneWordNumber) {
    rule("cmd", {"p/13/($:12)/"});
    outcome o = apply("cmd 1 2 3 4 5 6 7 8 9 10 11 twelve x");
    EXPECT_EQ(o.pattern, "twelve");
}

// A rule exists, but for another command. This differs from a command whose rules all fail to fit,
// which gives ITEM_UNSET.
TEST_F(rules, WithoutARuleTheKindPassedInStays) {
    rule("other", {"p/*/d/"});
    EXPECT_EQ(apply("cmd x", ITEM_FILE).kind, ITEM_FILE);
}

// Both names match "cmd", and "c*" wins; it comes first in the order of definition and in
// character order alike.
TEST_F(rules, NamesArePatternsTriedInOrderAndCommandPositionUsesDashRules) {
    rule("c*", {"p/*/u/"});
    rule("cm?", {"p/*/a/"});
    EXPECT_EQ(apply("cmd x").kind, ITEM_USER);
    rule("-g*", {"p/0/c:g*/"});
    EXPECT_EQ(apply("gre", ITEM_COMMAND).kind, ITEM_COMMAND);
    // The kind equals the one passed in, so the pattern is what shows that the dash rule applied.
    EXPECT_EQ(apply("gre", ITEM_COMMAND).pattern, "g*");
    EXPECT_EQ(apply("xy", ITEM_COMMAND).kind, ITEM_COMMAND) << "no dash rule: unchanged";
}

// The rule would fit any position, so ITEM_UNSET can only come from the bare ">" in an earlier
// word.
TEST_F(rules, AnUnquotedMetacharacterTurnsRulesOff) {
    rule("cmd", {"p/*/d/"});
    EXPECT_EQ(apply("cmd a>b x").kind, ITEM_UNSET);
}

TEST_F(rules, AnEightBitSeparatorIsRefusedOnAnAsciiOnlyDisplay) {
    // The literal is split because a hex escape takes every hex digit that follows: the 1 and the
    // d would otherwise become part of it.
    rule("cmd", {"p\xa7" "1\xa7" "d\xa7"});
    // The setting is global, so it is put back for later tests; the EXPECT checks do not return
    // early, so the last line is reached.
    int kept = ascii_only_display;
    ascii_only_display = 0;
    EXPECT_EQ(apply("cmd w").kind, ITEM_DIRECTORY);
    ascii_only_display = 1;
    EXPECT_THROW(apply("cmd w"), shell_jump);
    ascii_only_display = kept;
}

struct error_case {
    const char *rule;
    int error;
};

class rule_errors : public rules, public ::testing::WithParamInterface<error_case> {};

// A malformed rule makes apply leave by exception, so no outcome exists to compare.
TEST_P(rule_errors, RaiseTheRuleError) {
    rule("cmd", {GetParam().rule});
    EXPECT_THROW(apply("cmd w"), shell_jump) << GetParam().rule;
}

// In order: an unknown rule letter, a letter used as separator, a rule that ends before its second
// separator, one that ends before its third, an empty pattern, an unknown completion letter, and a
// stray character after a valid one.
INSTANTIATE_TEST_SUITE_P(Cases, rule_errors,
                         ::testing::Values(error_case{"q/1/d/", e_invalid_completion_char},
                                           error_case{"pa1ad", e_invalid_completion_char},
                                           error_case{"p/1", e_missing_separator},
                                           error_case{"p/1/d", e_missing_separator},
                                           error_case{"p//d/", e_incomplete_completion},
                                           error_case{"p/1/z/", e_invalid_completion},
                                           error_case{"p/1/dx/", e_invalid_completion}));

}  // namespace
