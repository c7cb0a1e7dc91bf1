// Unit tests of the string pattern matcher (whole and leading matches, quoted characters,
// sets, negation, brace alternatives) and of the expression operator table, driven by tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sh.exp.h"
#include "sh.glob.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// A qchar string; characters after a backslash carry the quoted mark.
std::vector<qchar> q(const char *text) {
    std::vector<qchar> v;
    for (const char *p = text; *p; ++p) {
        if (*p == '\\' && p[1]) {
            v.push_back(static_cast<qchar>(static_cast<unsigned char>(*++p) | CHAR_QUOTED));
            continue;
        }
        v.push_back(static_cast<unsigned char>(*p));
    }
    v.push_back(0);
    return v;
}

struct match_case {
    const char *text;
    const char *pattern;
    bool whole;
};

const match_case match_cases[] = {
    {"abc", "a*", true},
    {"abc", "*c", true},
    {"abc", "a?c", true},
    {"ac", "a?c", false},
    {"bx", "[a-c]x", true},
    {"dx", "[a-c]x", false},
    {"-x", "[-a]x", true},
    {"-x", "[a-]x", true},
    {"bx", "[^a]x", true},
    {"ax", "[^a]x", false},
    // "!" is an ordinary member of a set for this matcher.
    {"!x", "[!a]x", true},
    {"abc", "^a*", false},
    {"xbc", "^a*", true},
    {"b.c", "{a,b}.c", true},
    {"c.c", "{a,b}.c", false},
    {"abe", "a{b,{c,d}}e", true},
    {"ade", "a{b,{c,d}}e", true},
    // A quoted character is literal.
    {"*", "\\*", true},
    {"ab", "\\*", false},
    {"a*", "a\\*", true},
    {"", "*", true},
    {"", "?", false},
    {"abc", "", false},
    {"", "", true},
    {"aXbXc", "*X*X*", true},
    // Stars apart: each run between them must fit after the one before.
    {"aXb", "*X*X*", false},
    {"abcabd", "*ab*d", true},
    {"abdabc", "*ab*d", false},
    {"abab", "a*b*b", true},
    {"abab", "a*a*a", false},
    {"abba", "*b?*a", true},
    {"aba", "*b?*a", false},
    {"xaby", "*[ab]*y", true},
    {"xcy", "*[ab]*y", false},
    {"xdy", "*[^a-c]*y", true},
    {"aby", "*[^a-c]*y", false},
    {"x-d", "*-[a-c]", false},
    {"", "**", true},
    {"ab", "a*", true},
    {"x*b", "*\\**b", true},
    {"xy*b", "*\\*b", true},
    {"xyb", "*\\*b", false},
    {"abcab", "^*ab*c", true},
    {"abxabc", "^*ab*c", false},
    {"xbyc", "*{a,b}*c", true},
    {"xcyc", "*{a,b}*c", false},
};

TEST(WildcardMatch, Table) {
    for (const match_case &c : match_cases) {
        auto text = q(c.text), pattern = q(c.pattern);
        EXPECT_EQ(wildcard_match(text.data(), pattern.data()), c.whole) << c.text << " ~ " << c.pattern;
    }
}

TEST(WildcardMatch, QuotedTextMatchesItsCharacters) {
    auto text = q("\\a\\b"), pattern = q("ab");
    EXPECT_TRUE(wildcard_match(text.data(), pattern.data()));
}

struct leading_case {
    const char *text;
    const char *pattern;
    bool matched;
    int end;  // offset of the end of the shortest leading match
};

const leading_case leading_cases[] = {
    {"abcdef", "abc", true, 3},
    {"abcdef", "a*c", true, 3},
    {"abcdef", "a*f", true, 6},  // a whole match wins over leading ones
    {"abcabc", "{abca,ab}", true, 2},
    {"abc", "x", false, 0},
    // The longest leading part that a pattern matches, not the first.
    {"abcabcx", "a*c", true, 6},
    {"abxabyab", "*ab*a", true, 7},
    {"abcabcx", "{a*c,ab}", true, 2},
    {"abcabcx", "*ab*d", false, 0},
};

TEST(WildcardMatchEnd, ShortestLeadingPart) {
    for (const leading_case &c : leading_cases) {
        auto text = q(c.text), pattern = q(c.pattern);
        const qchar *end = text.data();
        EXPECT_EQ(wildcard_match_end(text.data(), pattern.data(), &end), c.matched) << c.pattern;
        if (c.matched) {
            EXPECT_EQ(end - text.data(), c.end) << c.pattern;
        }
    }
}

struct operator_case {
    const char *word;
    int kinds;
    int code;
};

const operator_case operator_cases[] = {
    {"+", OPK_ADDITIVE, 1},   {"-", OPK_ADDITIVE, 1},  {"*", OPK_MULTIPLICATIVE, 1}, {"%", OPK_MULTIPLICATIVE, 1},
    {"==", OPK_EQUALITY, 1},  {"!=", OPK_EQUALITY, 6}, {"=~", OPK_EQUALITY, 7},     {"!~", OPK_EQUALITY, 8},
    {"<", OPK_RELATIONAL, 4}, {">", OPK_RELATIONAL, 2}, {"<=", OPK_RELATIONAL, 4},  {"(", OPK_OTHER, 1},
    {"|&", OPK_OTHER, 1},     {"<<", OPK_OTHER, 1},    {"~", OPK_OTHER, 1},         {"\"", OPK_OTHER, 1},
    // Not of the kinds asked for, or no operator at all.
    {"+", OPK_MULTIPLICATIVE, 0}, {"==", OPK_RELATIONAL, 0}, {"++", ~0, 0}, {"a", ~0, 0}, {"||", ~0, 0},
};

TEST(OperatorKind, Table) {
    for (const operator_case &c : operator_cases) {
        auto word = q(c.word);
        EXPECT_EQ(operator_kind(word.data(), c.kinds), c.code) << c.word;
    }
    EXPECT_NE(operator_kind(nullptr, OPK_OTHER), 0);
    EXPECT_EQ(operator_kind(nullptr, OPK_ADDITIVE), 0);
}

}  // namespace
