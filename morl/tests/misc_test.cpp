// Unit tests of the shared utilities: escape decoding, printable forms, the layout of table data
// and transition pairs written through the counted output, #line directives and their file-name
// escaping, the action text's parts, and check_char's two errors.
#include "morl.h"
#include "ecs.h"
#include "misc.h"
#include "scan.h"
#include "sym.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace morl;

// Runs `write` with the output going to a temporary file and returns what was written.
template <class F>
std::string captured_output(F write)
{
    // The output helpers write to the global output_file, so it is swapped here and put back
    // before returning, leaving later tests as they were.
    FILE *saved = output_file;
    FILE *f = std::tmpfile();
    output_file = f;
    write();
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    output_file = saved;
    return out;
}

struct escape_case {
    const char *text;  // after the backslash
    int value;
};

class DecodeEscape : public ::testing::TestWithParam<escape_case> {};

TEST_P(DecodeEscape, GivesTheCharacterCode)
{
    EXPECT_EQ(decode_escape(GetParam().text), GetParam().value) << GetParam().text;
}

// Digits without an x are octal: 101 is 64 + 1 = 65, and 777 is 511, which wraps to 255. 8 is no
// octal digit, so it stands for itself, as q does.
INSTANTIATE_TEST_SUITE_P(Escapes, DecodeEscape,
                         ::testing::Values(escape_case{"x41", 65}, escape_case{"101", 65},
                                           escape_case{"a", 7}, escape_case{"b", 8},
                                           escape_case{"f", 12}, escape_case{"n", 10},
                                           escape_case{"r", 13}, escape_case{"t", 9},
                                           escape_case{"v", 11}, escape_case{"0", 0},
                                           escape_case{"777", 511 % 256}, escape_case{"xff", 255},
                                           escape_case{"xFF", 255}, escape_case{"q", 'q'},
                                           escape_case{"\\", '\\'}, escape_case{"8", '8'}));

// Codes without a letter escape come out as three octal digits: 127 is 1 * 64 + 7 * 8 + 7, hence
// 177.
TEST(PrintableChar, NamesBlanksControlsAndOtherBytes)
{
    EXPECT_STREQ(printable_char('a'), "a");
    EXPECT_STREQ(printable_char(' '), "' '");
    EXPECT_STREQ(printable_char('\n'), "\\n");
    EXPECT_STREQ(printable_char(7), "\\a");
    EXPECT_STREQ(printable_char(13), "\\r");
    EXPECT_STREQ(printable_char(0), "\\000");
    EXPECT_STREQ(printable_char(0x80), "\\200");
    EXPECT_STREQ(printable_char(127), "\\177");
}

TEST(TableLayout, TwentyFiveEntriesMakeLinesOfTenTenAndFive)
{
    reset_run_state();
    std::string out = captured_output([] {
        for (int i = 1; i <= 25; ++i)
            emit_table_entry(i);
        close_table_init();
    });
    EXPECT_EQ(out,
              "        1,    2,    3,    4,    5,    6,    7,    8,    9,   10,\n"
              "       11,   12,   13,   14,   15,   16,   17,   18,   19,   20,\n"
              "       21,   22,   23,   24,   25\n"
              "    } ;\n");
    // The count starts at 1 after the reset, then three data lines and the closing line add 4.
    EXPECT_EQ(output_line_count, 1 + 4);
}

TEST(TableLayout, ABlankLineFollowsEveryTenthLine)
{
    reset_run_state();
    std::string out = captured_output([] {
        for (int i = 0; i < 101; ++i)
            emit_table_entry(0);
        close_table_init();
    });
    // Ten full lines, a blank line, then the 101st entry on a line of its own.
    size_t blank = out.find("\n\n");
    ASSERT_NE(blank, std::string::npos);
    // blank is the newline ending the tenth line, so the range includes it but not the second
    // newline, and the count is 10 rather than 11.
    EXPECT_EQ(std::count(out.begin(), out.begin() + blank + 1, '\n'), 10);
    EXPECT_EQ(out.substr(blank + 2), "        0\n    } ;\n");
}

// A pair takes 14 columns: four reach 56 and five reach 70, so the sixth starts a new line. No
// newline follows the last pair.
TEST(TableLayout, TransitionPairsWrapPastColumn64)
{
    reset_run_state();
    std::string out = captured_output([] {
        for (int i = 0; i < 6; ++i)
            emit_transition_pair(i, 10 * i);
    });
    EXPECT_EQ(out, " {   0,   0 }, {   1,  10 }, {   2,  20 }, {   3,  30 }, {   4,  40 },\n"
                   " {   5,  50 },");
}

// With a null file the directive goes to action_text, where each backslash and quote of the raw
// name gains one backslash.
TEST(HashLine, BackslashesAndQuotesInTheFileNameAreEscaped)
{
    reset_run_state();
    input_file_name = "dir\\sub\\\"q\".l";
    line_number = 7;
    emit_hash_line(nullptr, true);
    EXPECT_EQ(action_text, "#line 7 \"dir\\\\sub\\\\\\\"q\\\".l\"\n");
}

TEST(HashLine, TheOutputDirectiveNamesTheLineAfterItself)
{
    reset_run_state();
    output_name = "out.c";
    std::string out = captured_output([] {
        write_counted("one\ntwo\n");
        emit_hash_line(output_file, false);
    });
    EXPECT_EQ(out, "one\ntwo\n#line 4 \"out.c\"\n");
    EXPECT_EQ(output_line_count, 4);
}

// Each call lacks one condition while the other holds, so either lack alone must suppress the
// directive.
TEST(HashLine, NothingWithoutDirectivesOrWithoutAName)
{
    reset_run_state();
    line_directives = 0;
    input_file_name = "r.l";
    emit_hash_line(nullptr, true);
    line_directives = 1;
    input_file_name.clear();
    emit_hash_line(nullptr, true);
    EXPECT_EQ(action_text, "");
}

TEST(ActionText, ThreePartsSeparatedByNul)
{
    reset_run_state();
    append_action_text("defs");
    close_definitions_part();
    append_action_text("prolog");
    close_prolog_part();
    append_action_text("case 1:\n");
    // Comparison as C strings stops at the NUL closing each part, so a missing separator would
    // show up as text running into the next part.
    EXPECT_STREQ(action_text.c_str(), "defs");
    EXPECT_STREQ(action_text.c_str() + prolog_offset, "prolog");
    EXPECT_STREQ(action_text.c_str() + actions_offset, "case 1:\n");
}

TEST(ActionText, MacrosAreQueuedUnlessTheNameIsRidiculouslyLong)
{
    reset_run_state();
    input_file_name = "r.l";
    queue_macro_definition("YY_STACK_USED", 1);
    EXPECT_EQ(action_text, "#define YY_STACK_USED 1\n");
    testing::internal::CaptureStderr();
    queue_macro_definition(std::string(1025, 'n'), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix, leaving the rest of the message open.
    EXPECT_EQ(err.rfind("\"r.l\", line 1: name \"nnn", 0), 0u) << err;
    EXPECT_EQ(action_text, "#define YY_STACK_USED 1\n");
}

TEST(CaseTests, OnlyLowercaseAndUppercaseAcceptTheEmptyText)
{
    EXPECT_TRUE(only_lowercase(""));
    EXPECT_TRUE(only_uppercase(""));
    EXPECT_TRUE(only_uppercase("REJECT"));
    EXPECT_FALSE(only_uppercase("Reject"));
    EXPECT_TRUE(only_lowercase("yymore"));
    EXPECT_FALSE(only_lowercase("yyMore"));
    EXPECT_EQ(fold_letter('Q'), 'q');
    // In ASCII, [ comes right after Z, so this pins the upper end of the range that is folded.
    EXPECT_EQ(fold_letter('['), '[');
}

// The count 4 leaves out index 0; had the sort included it, 99 would have moved to the end.
TEST(SortIntList, SortsFromIndexOne)
{
    int a[] = {99, 5, 3, 4, 1};
    sort_int_list(a, 4);
    EXPECT_EQ(a[0], 99);
    EXPECT_EQ(a[1], 1);
    EXPECT_EQ(a[4], 5);
}

// EXPECT_EXIT runs the call in a child process, since check_char ends the program; 127, the
// highest seven-bit code, must return normally here.
TEST(CheckCharDeathTest, SevenBitScannersRefuseHighCharacters)
{
    reset_run_state();
    char_set_size = 128;
    check_char(127);
    EXPECT_EXIT(check_char(128), ::testing::ExitedWithCode(1),
                "scanner requires -8 flag to use the character \\\\200");
    // 300 is 4 * 64 + 5 * 8 + 4, octal 454, and does not fit in eight bits, so it gets the other
    // error.
    EXPECT_EXIT(check_char(300), ::testing::ExitedWithCode(1),
                "bad character '\\\\454' detected in check_char\\(\\)");
}

}  // namespace
