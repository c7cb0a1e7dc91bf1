// Unit tests of the text foundations: qchar comparison and copying, the digit test, the
// conversions between qchar texts and bytes, word vectors and the character classes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sh.char.h"
#include "sh.h"
#include "sh.misc.h"
#include "sh.print.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// Each byte goes through unsigned char so that one above 0x7f does not sign-extend into the mark
// bits. With quoted set, every character carries CHAR_QUOTED but the closing 0 does not. The
// vector owns the text, so it must outlive any data() pointer taken from it.
std::vector<qchar> q(const char *text, bool quoted = false) {
    std::vector<qchar> v;
    for (const char *p = text; *p; ++p) v.push_back(static_cast<unsigned char>(*p) | (quoted ? CHAR_QUOTED : 0));
    v.push_back(0);
    return v;
}

// Reduces a comparison result to -1, 0 or 1, so the table below checks the order and not the size
// of the difference: for -5 it gives 0 - 1 = -1.
int sign(int n) { return (n > 0) - (n < 0); }

}  // namespace

struct compare_case {
    const char *a;
    bool a_quoted;
    const char *b;
    int expected_sign;
};

class QstrCompare : public ::testing::TestWithParam<compare_case> {};

// Only the left text can be quoted. A quoted 'a' must sort below even "\x01": the mark makes the
// 16-bit value negative, where an unsigned comparison would put it above.
TEST_P(QstrCompare, OrdersBySigned16BitValues) {
    const compare_case &c = GetParam();
    auto a = q(c.a, c.a_quoted);
    auto b = q(c.b);
    EXPECT_EQ(sign(qstr_compare(a.data(), b.data())), c.expected_sign);
}

INSTANTIATE_TEST_SUITE_P(Table, QstrCompare,
                         ::testing::Values(compare_case{"ab", false, "abc", -1}, compare_case{"abc", false, "ab", 1},
                                           compare_case{"abc", false, "abc", 0}, compare_case{"a", true, "a", -1},
                                           compare_case{"a", true, "\x01", -1}, compare_case{"b", false, "a", 1},
                                           compare_case{"", false, "", 0}, compare_case{"", false, "a", -1}));

// Pins the exact results where one text is the start of the other. With a limit of 2 the
// comparison stops before the 'c', so the texts are equal, and a null text equals an empty one.
TEST(QstrCompare, EndsAreMinusOneAndOne) {
    auto ab = q("ab"), abc = q("abc");
    EXPECT_EQ(qstr_compare(ab.data(), abc.data()), -1);
    EXPECT_EQ(qstr_compare(abc.data(), ab.data()), 1);
    EXPECT_EQ(qstr_ncompare(ab.data(), abc.data(), 2), 0);
    EXPECT_EQ(qstr_compare(nullptr, q("").data()), 0);
}

// The 9s show which cells were written. Copying "ab" with a count of 4 fills cells 2 and 3 with 0
// and leaves cell 4 alone; with a count of 1 only 'a' is written, so a caller that needs a
// terminator there must add it.
TEST(QstrNcopy, PadsShortSourcesAndLeavesNoTerminatorOtherwise) {
    auto ab = q("ab");
    qchar dst[5] = {9, 9, 9, 9, 9};
    qstr_ncopy(dst, ab.data(), 4);
    EXPECT_EQ(dst[0], 'a');
    EXPECT_EQ(dst[1], 'b');
    EXPECT_EQ(dst[2], 0);
    EXPECT_EQ(dst[3], 0);
    EXPECT_EQ(dst[4], 9);
    qchar one[3] = {9, 9, 9};
    qstr_ncopy(one, ab.data(), 1);
    EXPECT_EQ(one[0], 'a');
    EXPECT_EQ(one[1], 9);
}

TEST(QstrRoutines, FindHeadsAndCharacters) {
    auto hay = q("hello world"), world = q("world"), empty = q(""), hel = q("hel", true), mars = q("mars");
    EXPECT_EQ(qstr_find(hay.data(), world.data()), hay.data() + 6);
    // An empty needle matches at the very start.
    EXPECT_EQ(qstr_find(hay.data(), empty.data()), hay.data());
    EXPECT_EQ(qstr_find(hay.data(), mars.data()), nullptr);
    EXPECT_TRUE(qstr_heads(hel.data(), hay.data()));  // marks ignored
    EXPECT_FALSE(qstr_heads(world.data(), hay.data()));
    EXPECT_EQ(qstr_chr(hay.data(), 'o'), hay.data() + 4);
    EXPECT_EQ(qstr_rchr(hay.data(), 'o'), hay.data() + 7);
    // Searching for 0 finds the terminator, here at index 11, rather than failing.
    EXPECT_EQ(qstr_chr(hay.data(), 0), hay.data() + 11);
    // Unlike qstr_heads, qstr_chr compares the mark too, so a quoted 'o' does not match a plain
    // one.
    EXPECT_EQ(qstr_chr(hay.data(), 'o' | CHAR_QUOTED), nullptr);
    EXPECT_EQ(qstr_last_char(hay.data()), 'd');
    EXPECT_EQ(qstr_last_char(nullptr), 0);
}

struct digits_case {
    const char *text;
    bool expected;
};

class AllDigits : public ::testing::TestWithParam<digits_case> {};

TEST_P(AllDigits, AcceptsAnOptionalMinusAndDigits) {
    auto s = q(GetParam().text);
    EXPECT_EQ(all_digits(s.data()), GetParam().expected) << GetParam().text;
}

// The empty text passes although a lone "-" does not, so a true result does not promise that there
// is a digit to convert.
INSTANTIATE_TEST_SUITE_P(Table, AllDigits,
                         ::testing::Values(digits_case{"-12", true}, digits_case{"-", false}, digits_case{"", true},
                                           digits_case{"1a", false}, digits_case{"007", true},
                                           digits_case{"--1", false}));

// The mark takes a quoted digit out of the '0' to '9' range. Null is refused even though the empty
// text is accepted.
TEST(AllDigits, QuotedDigitsAndNullAreNotDigits) {
    auto quoted = q("12", true);
    EXPECT_FALSE(all_digits(quoted.data()));
    EXPECT_FALSE(all_digits(nullptr));
}

TEST(Conversions, NarrowDropsMarksAndEscapedMarksThem) {
    qchar word[] = {'a', '*' | CHAR_QUOTED, 'b', 0};
    EXPECT_STREQ(narrow_qstr(word), "a*b");
    // The marked '*' comes out behind a backslash, four characters in all: a, \, *, b.
    EXPECT_STREQ(narrow_qstr_escaped(word), "a\\*b");
    EXPECT_EQ(widen_str(nullptr), nullptr);
    EXPECT_EQ(narrow_qstr(nullptr), nullptr);
}

// Sends 1000 characters there and back. The length is checked on the wide text first, so a cut
// made while widening can be told from one made while narrowing.
TEST(Conversions, BuffersGrowForLongTexts) {
    std::string long_text(1000, 'x');
    qchar *wide = widen_str(long_text.c_str());
    EXPECT_EQ(qstr_len(wide), 1000u);
    EXPECT_EQ(std::string(narrow_qstr(wide)), long_text);
}

TEST(WordVectors, DupConcatAndDropFront) {
    // Room for three words and the closing null. v[3] is never set here, so vec_len depends on
    // vec_new returning cleared slots.
    qchar **v = vec_new(4);
    v[0] = qstr_from_text("a");
    v[1] = qstr_from_text("b");
    v[2] = qstr_from_text("c");
    qchar **copy = vec_dup(v);
    EXPECT_EQ(vec_len(copy), 3u);
    EXPECT_NE(copy[0], v[0]);
    qchar **both = vec_concat(v, copy);
    EXPECT_EQ(vec_len(both), 6u);
    EXPECT_EQ(both[3], copy[0]);  // words are shared
    // vec_concat copies only the pointers, so only the array is freed; free_vec would also free
    // words that v and copy still own.
    std::free(both);
    vec_drop_front(v, 2);
    EXPECT_EQ(vec_len(v), 1u);
    EXPECT_TRUE(qstr_equal_text(v[0], "c"));
    // A count beyond the length empties the vector instead of running past its null.
    vec_drop_front(copy, 10);
    EXPECT_EQ(vec_len(copy), 0u);
    qchar line[16];
    qchar **words = vec_new(3);
    words[0] = qstr_from_text("x");
    words[1] = qstr_from_text("yz");
    EXPECT_TRUE(qstr_equal_text(vec_to_line(words, line), "x yz"));
    free_vec(words);
    free_vec(v);
    free_vec(copy);
    free_vec(nullptr);
}

// A character may belong to several classes at once, as the backquote does. 0xd7 lies between the
// letters 0xc9 and 0xe9 yet is punctuation, so a plain range test over the upper values would be
// wrong.
TEST(CharClass, MembersOfTheClasses) {
    EXPECT_TRUE(char_is(' ', CC_SPACE) && char_is(' ', CC_WORDBREAK));
    EXPECT_TRUE(char_is('`', CC_BACKQUOTE) && char_is('`', CC_WORDBREAK) && char_is('`', CC_PATTERN) &&
                char_is('`', CC_PUNCT));
    EXPECT_TRUE(char_is('\t', CC_CONTROL) && char_is('\n', CC_CONTROL) && char_is('\n', CC_NEWLINE));
    EXPECT_EQ(char_class[0], CC_CONTROL);
    EXPECT_TRUE(char_is(0xe9, CC_LETTER | CC_LOWER));
    EXPECT_TRUE(char_is(0xc9, CC_UPPER));
    EXPECT_FALSE(char_is(0xd7, CC_LETTER));
    EXPECT_TRUE(char_is(0xd7, CC_PUNCT) && char_is(0xf7, CC_PUNCT) && char_is(0xa0, CC_PUNCT));
    EXPECT_TRUE(char_is(0x85, CC_CONTROL));
    EXPECT_FALSE(char_is(0xa0, CC_CONTROL));
    EXPECT_TRUE(char_is('f', CC_HEXDIGIT) && !char_is('g', CC_HEXDIGIT));
    EXPECT_TRUE(char_is('|', CC_CMDSEP) && char_is('(', CC_CMDSEP) && !char_is(')', CC_CMDSEP));
    // The mark counts here: a quoted space no longer acts as a space.
    EXPECT_FALSE(unquoted_is(' ' | CHAR_QUOTED, CC_SPACE));
    EXPECT_EQ(char_to_lower('Q'), 'q');
    EXPECT_EQ(char_to_lower(0xc9), 0xe9);
    // 0xdf has no capital in this set and must come back unchanged; taking off 0x20, the distance
    // between 0xe9 and 0xc9, would turn it into 0xbf.
    EXPECT_EQ(char_to_upper(0xdf), 0xdf);
}
