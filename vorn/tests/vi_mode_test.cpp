// Vi mode on the edit line: command mode and insert mode, the change and delete prefixes with
// their motions, character searches and their repetition, replacement, and the undo that puts
// back what a change removed (typed replacements included).
#include <gtest/gtest.h>

#include <string>

#include "edit_session.h"

using namespace vorn;

namespace {

class ViTyping : public ::testing::TestWithParam<typing_case> {};

TEST_P(ViTyping, LineAndCursor) {
    edit_session session(true);
    session.expect_typing(GetParam().keys, GetParam().shown, GetParam().bells);
}

// Keys are typed from insert mode; ESC (\x1b) enters command mode.
const typing_case vi_cases[] = {
    {"escape_keeps_cursor_and_r_replaces", "echo helxo\x1bhhrl", "echo hell|o", 0},
    {"r_returns_to_command_mode", "abc\x1b" "0rXl", "Xb|c", 0},
    {"dw_deletes_to_next_word", "abc def\x1b" "0dw", "|def", 0},
    {"d_dollar_deletes_to_end", "abc def\x1b" "0wd$", "abc |", 0},
    {"dd_empties_and_u_restores", "abc\x1b" "ddu", "|abc", 0},
    {"undo_removes_an_insertion", "ab\x1bixyz\x1bu", "ab|", 0},
    {"second_undo_redoes", "ab\x1bixyz\x1buu", "ab|xyz", 0},
    {"cw_changes_to_next_word", "abc def\x1b" "0cwX", "X|def", 0},
    {"f_then_semicolon_and_comma", "axbxcx\x1b" "0fx;,", "a|xbxcx", 0},
    {"t_does_not_change_semicolon", "axbxcx\x1b" "0fxtc;", "axbxc|x", 0},
    {"dfx_deletes_through_x", "abcxdef\x1b" "0dfx", "|def", 0},
    {"dFx_keeps_the_x", "abxcdef\x1b$dFx", "abx|", 0},
    {"count_x_removes_what_there_is", "abc\x1b" "05x", "|", 0},
    {"f_without_match_rings", "abc\x1b" "0fz", "|abc", 1},
    {"semicolon_without_search_rings", "abc\x1b;", "abc|", 1},
    {"A_appends_at_end", "abc\x1b" "0Ad", "abcd|", 0},
    {"I_inserts_at_start", "abc\x1bIx", "x|abc", 0},
    {"a_adds_after_cursor", "abc\x1b" "0ax", "ax|bc", 0},
    {"x_at_end_of_line_steps_back", "abc\x1bx", "ab|", 0},
    {"tilde_changes_case_and_moves", "abc\x1b" "0~~", "AB|c", 0},
    {"C_changes_to_end", "abc def\x1b" "0wCx", "abc x|", 0},
    {"S_substitutes_the_line", "abc\x1bSx", "x|", 0},
    {"s_substitutes_one_char", "abc\x1b" "0sX", "X|bc", 0},
    {"e_moves_to_word_end", "abc def\x1b" "0e", "ab|c def", 0},
    {"E_with_pending_delete_includes_end", "ab.c def\x1b" "0dE", "| def", 0},
    {"b_moves_back_a_word", "abc def\x1b" "b", "abc |def", 0},
    {"W_moves_over_blank_words", "a.b cd\x1b" "0W", "a.b |cd", 0},
    {"zero_in_argument_is_a_digit", "abcdefghijkl\x1b" "10X", "ab|", 0},
    {"undo_without_change_rings", "\x1bu", "|", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ViTyping, ::testing::ValuesIn(vi_cases), typing_case_name);

TEST(ViUndo, ReplaceModeUndoPutsBackTheReplacedCharacters) {
    edit_session session(true);
    session.type("abcdef\x1b" "0RXYZ\x1bu");
    EXPECT_EQ(edit_session::shown(), "|abcdef");
    session.type("abcdef\x1b" "0RXYZ\x1buu");
    EXPECT_EQ(edit_session::shown(), "|XYZdef");
}

TEST(ViUndo, ReplaceTypedPastTheEndIsUndoneWhole) {
    edit_session session(true);
    session.type("ab\x1b" "0RWXYZ\x1bu");
    EXPECT_EQ(edit_session::shown(), "|ab");
}

TEST(ViUndo, ReplaceOneCharacterIsUndone) {
    edit_session session(true);
    session.type("abc\x1b" "0rXu");
    EXPECT_EQ(edit_session::shown(), "|abc");
}

// Typing after a backspace must not stretch the deletion record over characters it never held.
TEST(ViUndo, DeletionInInsertModeUndoesOnlyWhatWasCut) {
    edit_session session(true);
    session.type("abcd\x08xyz\x1bu");
    EXPECT_EQ(edit_session::shown(), "abc|dxyz");
}

TEST(ViMode, NewLineStartsInInsertMode) {
    edit_session session(true);
    session.type("ab\x1b");
    session.type("hx");
    EXPECT_EQ(edit_session::shown(), "hx|");
}

TEST(ViMode, EscapeSequenceInCommandModeReachesArrowBinding) {
    edit_session session(true);
    // [ is a sequence lead-in in command mode; [D is the left arrow's tail.
    session.type("abc\x1b[D[D");
    EXPECT_EQ(edit_session::shown(), "a|bc");
}

}  // namespace
