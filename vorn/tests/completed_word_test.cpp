// The completed word put in the edit buffer in place of the typed one: the typed quoting kept
// while the texts agree, the new characters written for the quote they land in, and the quote
// closed or left open as it was at the cursor.
#include <gtest/gtest.h>

#include <string>

#include "ed.h"
#include "sh.lex.h"
#include "tw.parse.h"
#include "vn.str.h"

using namespace vorn;

namespace {

using qstring = std::basic_string<qchar>;

qstring q(const std::string &s) {
    qstring out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

// "@c" is c with the quoted mark (meant literally), as the completion hands its names over.
qstring marked(const std::string &s) {
    qstring out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '@' && i + 1 < s.size())
            out.push_back(static_cast<unsigned char>(s[++i]) | CHAR_QUOTED);
        else
            out.push_back(static_cast<unsigned char>(s[i]));
    }
    return out;
}

// The line before and after the cursor.
void set_line(const std::string &before, const std::string &after) {
    std::string all = before + after;
    for (std::size_t i = 0; i < all.size(); ++i) edline.buffer[i] = static_cast<unsigned char>(all[i]);
    edline.cursor = edline.buffer + before.size();
    edline.end = edline.buffer + all.size();
    *edline.end = 0;
    edline.limit = edline.buffer + INPUT_LIMIT_OFFSET;
    edline.mark = edline.buffer;
}

// The line with "|" at the cursor.
std::string shown() {
    std::string s;
    for (const qchar *p = edline.buffer; p <= edline.end; ++p) {
        if (p == edline.cursor) s += '|';
        if (p < edline.end) s += static_cast<char>(*p & 0xff);
    }
    return s;
}

struct word_case {
    const char *name;
    const char *typed;     // from the word start to the cursor, as in the line
    const char *new_text;  // "@" marks the next character quoted
    bool close_quote;
    const char *line;      // afterwards, "|" at the cursor
};

class completed_word : public ::testing::TestWithParam<word_case> {};

TEST_P(completed_word, replaces_the_typed_word) {
    const word_case &c = GetParam();
    set_line(std::string("ls ") + c.typed, " >out");
    ASSERT_TRUE(insert_completed_word(q(c.typed), marked(c.new_text), c.close_quote));
    EXPECT_EQ(shown(), c.line);
}

const word_case cases[] = {
    // The typed quoting stays while the texts agree.
    {"rest_appended_after_typed_quotes", "f\"o\"o", "foobar", true, "ls f\"o\"obar| >out"},
    {"typed_backslash_kept", "a\\ b", "a@ bc", true, "ls a\\ bc| >out"},
    {"closed_quote_then_rest_outside", "'a'", "ab", true, "ls 'a'b| >out"},
    // Where they part, the rest of the typed word goes and the new text follows in its quote.
    {"disagreeing_word_replaced", "FO", "foo ", true, "ls foo | >out"},
    {"disagreeing_inside_open_quote", "'FO", "foo ", false, "ls 'foo' | >out"},
    {"quote_reopened_in_typed_word_is_closed", "\"fa\"b", "fox", true, "ls \"fox\"| >out"},
    {"shorter_correction_closes_quote", "\"fooo\"", "foo", true, "ls \"foo\"| >out"},
    // The current quote's own character: quote, backslash, character, quote; doubled ones share it.
    {"single_quote_in_single_quotes", "'it", "it@'s@ a@ file ", false, "ls 'it'\\''s a file' | >out"},
    {"doubled_single_quote", "'a", "a@'@'b", false, "ls 'a'\\'\\''b| >out"},
    {"double_quote_in_double_quotes", "\"a", "a@\"b", false, "ls \"a\"\\\"\"b| >out"},
    {"other_quote_stays_inside", "\"a", "a@'b", false, "ls \"a'b| >out"},
    // Inside double quotes a literal dollar or backquote likewise; an unmarked dollar expands.
    {"dollar_and_backquote_in_double_quotes", "\"x", "x@$y@`z ", false, "ls \"x\"\\$\"y\"\\`\"z\" | >out"},
    {"unmarked_dollar_stays_in_double_quotes", "\"$HO", "$HOME/", false, "ls \"$HOME/| >out"},
    {"literal_dollar_in_single_quotes", "'x", "x@$y", false, "ls 'x$y| >out"},
    // A character meant to keep its special sense ends the quote and is written bare.
    {"unmarked_pattern_ends_single_quote", "'a", "a*b", false, "ls 'a'*'b| >out"},
    {"unmarked_pattern_reopened_then_closed", "'a", "a*b", true, "ls 'a'*'b'| >out"},
    // Outside quotes the literal special characters get a backslash.
    {"specials_outside_quotes", "fo", "fo@ o@*@$@~ ", true, "ls fo\\ o\\*\\$\\~ | >out"},
    {"caret_first_gets_backslash", "", "@^a", true, "ls \\^a| >out"},
    {"caret_later_stays_bare", "a", "a@^b", true, "ls a^b| >out"},
    // The history character everywhere but under a backslash.
    {"history_outside_quotes", "x", "x@!y", true, "ls x\\!y| >out"},
    {"history_in_single_quotes", "'x", "x@!y", false, "ls 'x\\!y| >out"},
    {"history_under_backslash", "a\\", "a@!", true, "ls a\\!| >out"},
    // Under a typed backslash a literal character stays quoted by it, an unmarked special replaces it.
    {"literal_under_backslash", "a\\", "a@*b", true, "ls a\\*b| >out"},
    // Inside double quotes a backslash is a character of the word, except before "!".
    {"backslash_in_double_quotes", "\"x\\y z", "x@\\y@ z1 ", false, "ls \"x\\y z1\" | >out"},
    {"history_under_backslash_in_double_quotes", "\"a\\!", "a@!b", false, "ls \"a\\!b| >out"},
    {"special_replaces_backslash", "a\\", "a*b", true, "ls a*b| >out"},
};

INSTANTIATE_TEST_SUITE_P(cases, completed_word, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<word_case> &info) { return std::string(info.param.name); });

TEST(completed_word_room, full_line_is_left_untouched) {
    std::string before(INPUT_LIMIT_OFFSET - 4, 'x');
    set_line(before + " fo", "");
    EXPECT_FALSE(insert_completed_word(q("fo"), marked("foobar"), true));
    EXPECT_EQ(shown(), before + " fo|");
}

TEST(completed_word_history, no_history_character_no_backslash) {
    qchar saved = history_char;
    history_char = 0;
    set_line("ls x", "");
    EXPECT_TRUE(insert_completed_word(q("x"), marked("x@!y"), true));
    history_char = saved;
    EXPECT_EQ(shown(), "ls x!y|");
}

}  // namespace
