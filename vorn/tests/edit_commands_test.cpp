// The emacs editing commands on the edit line: each case types its keys into a fresh line and
// checks the line, the cursor and how often the bell rang.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "ed.term.h"
#include "edit_session.h"

using namespace vorn;

namespace {

// Runs key strings through read_edited_line and compares the resulting line, cursor and bell count
// with expected values. The first table uses the default emacs keys, while the second puts one
// command on ^G. The single tests after them cover return values, length limits, stacked input and
// the terminal's quote mode. The line, key map and cut buffer are globals, so a test builds its
// edit_session first: the constructor binds the default keys and would undo an earlier change to
// main_key_map.
class EmacsTyping : public ::testing::TestWithParam<typing_case> {};

TEST_P(EmacsTyping, LineAndCursor) {
    edit_session session;
    // Example: "abc" and two ^B give "a|bc", ^K cuts "bc", ^A goes to the start and ^Y gives
    // "bc|a". Some key strings are split in two because a hex escape takes in every hex digit
    // after it: "\x01e" would be one character.
    session.expect_typing(GetParam().keys, GetParam().shown, GetParam().bells);
}

// ^A 01, ^B 02, ^D 04, ^F 06, ^H 08, ^K 0b, ^T 14, ^U 15, ^V 16, ^W 17, ^X 18, ^Y 19, ESC 1b.
const typing_case typing_cases[] = {
    {"insert_at_start", "cho hi\x01" "e", "e|cho hi", 0},
    {"backward_char_at_start_rings", "\x02", "|", 1},
    {"forward_char_at_end_rings", "ab\x06", "ab|", 1},
    {"count_moves_back_several", "abcdef\x1b" "3\x02", "abc|def", 0},
    {"kill_line_then_yank_elsewhere", "abc\x02\x02\x0b\x01\x19", "bc|a", 0},
    {"kill_at_end_empties_cut_buffer", "xy\x01\x0b" "ab\x0b\x19", "ab|", 1},
    {"yank_with_count_inserts_once_cursor_before", "ab\x01\x0b\x1b" "3\x19", "|ab", 0},
    {"kill_whole_line", "abc\x02\x15", "|", 0},
    {"kill_region_from_mark", "abc\x18\x18\x06\x17", "a|", 0},
    {"exchange_point_and_mark", "abc\x18\x18", "|abc", 0},
    {"transpose_at_end_of_two", "ab\x14", "ba|", 0},
    {"transpose_in_middle_moves_right", "abc\x02\x14", "acb|", 0},
    {"transpose_on_one_char_rings", "a\x02\x14", "|a", 1},
    {"backward_delete_char", "abc\x08", "ab|", 0},
    {"backward_delete_at_start_rings", "\x08", "|", 1},
    {"delete_char_under_cursor", "abc\x02\x04", "ab|", 0},
    {"digit_without_argument_inserts", "12", "12|", 0},
    {"meta_digit_then_digit_makes_twelve", "\x1b" "12x", "xxxxxxxxxxxx|", 0},
    {"capitalize_leaves_only_first_upper", "hELLO\x01\x1b" "c", "Hello|", 0},
    {"upcase_word_stops_after_word", "ab cd\x01\x1bu", "AB| cd", 0},
    {"downcase_two_words", "AB CD\x01\x1b" "2\x1bl", "ab cd|", 0},
    {"backward_delete_word_then_yank", "echo foo\x1b\x08\x19\x19", "echo foofoo|", 0},
    {"delete_word_forward", "echo foo\x01\x1b" "d", "| foo", 0},
    {"forward_word", "ab cd\x01\x1b" "f", "ab| cd", 0},
    {"backward_word", "ab cd\x1b" "b", "ab |cd", 0},
    {"copy_prev_word", "echo foo\x1b\x1f", "echo foofoo|", 0},
    {"copy_prev_word_at_start_rings", "\x1b\x1f", "|", 1},
    {"quoted_insert_takes_a_control_key", "a\x16\x01", "a\x01|", 0},
    {"dabbrev_takes_longer_word_of_line", "foobar fo\x1b/", "foobar foobar|", 0},
    {"dabbrev_without_candidate_rings", "xyz fo\x1b/", "xyz fo|", 1},
    {"unbound_key_rings", "a\x07", "a|", 1},
    {"sequence_prefix_then_unbound_key_rings", "a\x18z", "a|", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, EmacsTyping, ::testing::ValuesIn(typing_cases), typing_case_name);

// Commands without a default key, bound to ^G for the case.
struct bound_case {
    const char *name;
    // Must fit in 8 bits, since the key map entry is a std::uint8_t.
    int command;
    const char *keys;  // \x07 runs the command
    const char *shown;
    int bells;
};

class BoundCommand : public ::testing::TestWithParam<bound_case> {};

TEST_P(BoundCommand, LineAndCursor) {
    const bound_case &c = GetParam();
    edit_session session;
    // Index 7 is the code of ^G, which only rings under the default keys. The session's destructor
    // binds those keys again after the case.
    main_key_map[7] = static_cast<std::uint8_t>(c.command);
    session.expect_typing(c.keys, c.shown, c.bells);
}

// Overwriting past the end: "ab" and ^B give "a|b", then x replaces b while y and z are appended,
// giving "axyz|". A digit after the universal argument replaces the four, so 3 gives three x's and
// not 43 or 12.
const bound_case bound_cases[] = {
    {"overwrite_mode_replaces", F_INSOVR, "abcd\x01\x07xy", "xy|cd", 0},
    {"overwrite_past_the_end_appends", F_INSOVR, "ab\x02\x07xyz", "axyz|", 0},
    {"keyboard_quit_empties_the_line", F_LINE_KILL_QUIT, "abc\x07x", "x|", 0},
    {"universal_argument_times_four", F_ARGFOUR, "\x07x", "xxxx|", 0},
    {"universal_argument_then_digit", F_ARGFOUR, "\x07" "3x", "xxx|", 0},
    {"gosmacs_transpose_before_cursor", F_GCHARSWITCH, "abc\x07", "acb|", 0},
    {"gosmacs_transpose_needs_two", F_GCHARSWITCH, "a\x07", "a|", 1},
    {"change_case_advances", F_V_CHGCASE, "aB\x01\x07\x07", "Ab|", 0},
    {"change_case_at_end_rings", F_V_CHGCASE, "a\x07", "a|", 1},
    {"kill_beginning_of_line", F_KILLBEG, "abcd\x02\x02\x07", "|cd", 0},
    {"magic_space_without_reference_inserts_blank", F_MAGIC_SPACE, "ab\x07", "ab |", 0},
    {"copy_region_keeps_the_line", F_COPYREGION, "abc\x07\x01\x19", "abc|abc", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, BoundCommand, ::testing::ValuesIn(bound_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EditLine, LoadAverageSaysItIsUnavailable) {
    edit_session session;
    main_key_map[7] = F_LOAD_AVERAGE;
    session.type("\x07");
    EXPECT_NE(session.out.flushed().find("Load average unavailable\n"), std::string::npos);
}

TEST(EditLine, NewlineFinishesTheLineWithItsLength) {
    edit_session session;
    // Return is typed with the cursor after the "e", yet the whole line is taken: 7 characters
    // plus the newline make 8.
    EXPECT_EQ(session.type("cho hi\x01" "e\r"), 8);
    EXPECT_EQ(std::string(edline.buffer, edline.buffer + 8), "echo hi\n");
}

TEST(EditLine, EndOfFileOnEmptyLineShowsCaretD) {
    edit_session session;
    EXPECT_EQ(session.type("\x04"), 0);
    // The two backspaces put the cursor back over the "^D". Comparing the whole output also proves
    // that no bell rang.
    EXPECT_EQ(session.out.flushed(), "^D\b\b");
}

TEST(EditLine, ControlDAtEndOfNonEmptyLineLists) {
    edit_session session;
    // The same key deletes under the cursor and means end of file on an empty line; here it must
    // leave text and cursor alone.
    session.type("ab\x04");
    EXPECT_EQ(edit_session::shown(), "ab|");
}

TEST(EditLine, FullBufferRefusesFurtherCharacters) {
    edit_session session;
    session.type(std::string(2046, 'a'));
    // The line holds at most 2045 characters, so the last of the 2046 is refused with one bell.
    EXPECT_EQ(line_length(), 2045);
    EXPECT_EQ(session.bells(), 1);
}

TEST(EditLine, FullBufferRefusesCopyPrevWordInsteadOfOverwriting) {
    edit_session session;
    std::string text = std::string(2030, 'a') + " bbbbbbbbbb";  // 2041 characters, a 10-letter word
    session.type(text + "\x01\x06\x06\x06\x1b\x1f");  // cursor after "aaa": copies "aaa"
    ASSERT_EQ(line_length(), 2044);
    EXPECT_EQ(session.bells(), 0);
    // 2041 + 10 = 2051 is over the limit of 2045, while the 3 letters copied before gave 2044. The
    // word is refused whole, and the text at offset 2031, after 2030 a's and the blank, must be
    // unchanged.
    session.type(text + "\x1b\x1f");  // copying "bbbbbbbbbb" would pass the limit
    EXPECT_EQ(line_length(), 2041);
    EXPECT_EQ(std::string(edline.buffer + 2031, edline.end), "bbbbbbbbbb");
    EXPECT_EQ(session.bells(), 1);
}

TEST(EditLine, YankThatWouldPassTheLimitRings) {
    edit_session session;
    // ^U cuts the ten x's, and yanking them back would make 2040 + 10 = 2050 characters. Nothing
    // is inserted, not even the five that would fit.
    session.type(std::string(10, 'x') + "\x15" + std::string(2040, 'a') + "\x19");
    EXPECT_EQ(line_length(), 2040);
    EXPECT_EQ(session.bells(), 1);
}

TEST(EditLine, ElevenStackedStringsDropTheEleventh) {
    edit_session session;
    const qchar one[] = {'x', 0};
    for (int i = 0; i < MACRO_STACK_SIZE; ++i) stack_input_macro(one);
    EXPECT_EQ(session.bells(), 0);
    stack_input_macro(one);
    EXPECT_EQ(session.bells(), 1);
    // Called directly because type() would stack one more string on the full stack.
    read_edited_line();
    EXPECT_EQ(edit_session::shown(), "xxxxxxxxxx|");
}

TEST(EditLine, BoundStringIsTypedAsInput) {
    edit_session session;
    const qchar keys[] = {7};
    const qchar text[] = {'h', 'i', 0};
    add_key_sequence({keys, 1}, string_binding_value(text, 2), XK_STRING);
    // F_XKEY makes ^G look up the bound sequences, where XK_STRING marks the value as text to
    // type. That text is read before the keys still waiting, so "hi" lands between "a" and "b".
    main_key_map[7] = F_XKEY;
    session.type("a\x07" "b");
    EXPECT_EQ(edit_session::shown(), "ahib|");
}

TEST(EditLine, EndOfInputInsideASequenceEndsTheLine) {
    edit_session session;
    // ^X waits for a second key, but the input ends there. The result is 0 and the text typed so
    // far stays in the buffer.
    EXPECT_EQ(session.type("ab\x18"), 0);
    EXPECT_EQ(edit_session::shown(), "ab|");
}

// A quoted key that comes from a stacked string never passes the terminal driver, so the
// terminal is switched into quote mode only when nothing is stacked.
TEST(EditLine, QuoteModeOnlyWhenNoStackedInputIsPending) {
    int master = -1, slave = -1;
    // A pseudo-terminal is needed because the pipe of edit_session has no terminal settings to
    // read back.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int saved_input = shell_input;
    shell_input = slave;
    ASSERT_EQ(init_line_editor(), 0);
    ASSERT_EQ(enter_edit_mode(), 0);
    struct termios before {}, during {};
    tcgetattr(slave, &before);
    // ISIG has to be on at this point, or finding it off in quote mode would prove nothing.
    ASSERT_TRUE(before.c_lflag & ISIG);
    const qchar stacked[] = {'x', 0};
    stack_input_macro(stacked);
    enter_quote_mode();
    tcgetattr(slave, &during);
    EXPECT_FALSE(in_quote_mode);
    EXPECT_TRUE(during.c_lflag & ISIG);
    // With the stack empty the next key must come from the terminal, where ISIG would turn keys
    // such as ^C into signals.
    empty_macro_stack();
    enter_quote_mode();
    tcgetattr(slave, &during);
    EXPECT_TRUE(in_quote_mode);
    EXPECT_FALSE(during.c_lflag & ISIG);
    leave_quote_mode();
    tcgetattr(slave, &during);
    EXPECT_FALSE(in_quote_mode);
    EXPECT_TRUE(during.c_lflag & ISIG);
    // Done while shell_input still names the pseudo-terminal, and before its descriptors are
    // closed.
    leave_edit_mode();
    shell_input = saved_input;
    close(master);
    close(slave);
}

}  // namespace
