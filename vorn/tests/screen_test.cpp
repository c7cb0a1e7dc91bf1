// The terminal-capability table and the screen primitives: which sequences cursor motion chooses,
// the attribute switches, the capability string area (compaction and its limit), and a window
// size change rewriting COLUMNS, LINES and TERMCAP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ed.refresh.h"
#include "ed.screen.h"
#include "output_capture.h"
#include "sh.err.h"
#include "sh.func.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"
#include "terminal_model.h"
#include "vn.str.h"

using namespace vorn;

namespace {

std::string env_text(const char *name) {
    const qchar *v = env_value(widen_str(name));
    return v ? narrow_qstr(v) : "(unset)";
}

struct motion_case {
    int from, to;
    const char *bytes;
};

}  // namespace

// Cursor moves on the insert terminal (which has ch, RI and LE): long ones use the column
// sequence, short ones rewrite what the row shows or back up.
TEST(CursorMotion, ChoosesTheCheapestForm) {
    captured_output out;
    load_test_terminal("vorn-ins", 80);
    const std::vector<motion_case> cases = {
        {0, 3, "abc"},         // short move right: the row's characters again
        {2, 0, "\r"},          // column 0 is a carriage return
        {10, 7, "\b\b\b"},     // short move left: backspaces
        {3, 20, "\x1b[21G"},   // long moves: to the column
        {20, 6, "\x1b[7G"},
    };
    for (const auto &c : cases) {
        mark_display_empty();
        for (int i = 0; i < 40; ++i) current_display[0][i] = static_cast<qchar>('a' + i % 26);
        cursor_column = c.from;
        out.flushed();
        cursor_to_column(c.to);
        EXPECT_EQ(out.flushed(), c.bytes) << c.from << " to " << c.to;
        EXPECT_EQ(cursor_column, c.to);
    }
    // Without ch the parameter forms RI and LE take over.
    set_capability_value("ch", "");
    cursor_column = 3;
    cursor_to_column(20);
    EXPECT_EQ(out.flushed(), "\x1b[17C");
    cursor_to_column(6);
    EXPECT_EQ(out.flushed(), "\x1b[14D");
    // Without LE, backspaces only while they cost no more than starting from column 0.
    set_capability_value("LE", "");
    cursor_to_column(1);
    EXPECT_EQ(out.flushed(), "\ra");
    cursor_column = 30;
    cursor_to_column(28);
    EXPECT_EQ(out.flushed(), "\b\b");
    cursor_column = 30;
    set_capability_value("RI", "");
    cursor_to_column(6);
    EXPECT_EQ(out.flushed(), "\rabcdef");
}

TEST(CursorMotion, RowsUpByUpAndDownByWrappingTheMargin) {
    captured_output out;
    load_test_terminal("vorn-ins", 10);
    terminal_model model(10, 10);
    mark_display_empty();
    const qchar text[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0};
    copy_display_row(current_display[0], text);
    cursor_row = 2;
    cursor_to_row(0);
    EXPECT_EQ(out.flushed(), "\x1b[2A");
    cursor_to_row(1);  // automatic margins: the last column is written again and the terminal wraps
    std::string bytes = out.flushed();
    model.feed(std::string(10, '-'));
    model.row = 0;
    model.column = 0;
    model.feed("\r" + bytes);
    EXPECT_EQ(model.row, 1) << bytes;
    EXPECT_EQ(cursor_row, 1);
}

TEST(Attributes, SwitchingSendsWhatChanged) {
    captured_output out;
    load_test_terminal("vorn-ins", 80);
    switch_text_attributes(0);
    out.flushed();
    switch_text_attributes(ATTR_BOLD);
    EXPECT_EQ(out.flushed(), "\x1b[1m");
    switch_text_attributes(ATTR_BOLD);
    EXPECT_EQ(out.flushed(), "");
    switch_text_attributes(ATTR_BOLD | ATTR_UNDERLINE);
    EXPECT_EQ(out.flushed(), "\x1b[4m");
    switch_text_attributes(ATTR_UNDERLINE);  // bold off ends everything: underline again
    EXPECT_EQ(out.flushed(), "\x1b[0m\x1b[24m\x1b[4m");
    switch_text_attributes(ATTR_STANDOUT);
    EXPECT_EQ(out.flushed(), "\x1b[7m\x1b[24m");
    switch_text_attributes(0);
    EXPECT_EQ(out.flushed(), "\x1b[27m");
}

TEST(CapabilityArea, ReplacingValuesReusesTheArea) {
    captured_output out;
    load_test_terminal("vorn-ins", 80);
    // Far more bytes than the area holds pass through one capability: growing values are
    // appended, and the area is compacted when it fills.
    for (int i = 1; i <= 400; ++i) {
        std::string value(static_cast<std::size_t>(i % 200 + 1), 'x');
        set_capability_value("so", value.c_str());
        ASSERT_STREQ(capability_string("so"), value.c_str());
    }
    EXPECT_STREQ(capability_string("ce"), "\x1b[K");
    EXPECT_STREQ(capability_string("cd"), "\x1b[J");
}

TEST(CapabilityArea, AValueTooLargeRaisesAndLeavesTheOthers) {
    captured_output out;
    load_test_terminal("vorn-ins", 80);
    std::string huge(1500, 'y');
    set_capability_value("so", huge.c_str());
    std::string second(1500, 'z');
    EXPECT_THROW(set_capability_value("se", second.c_str()), shell_jump);
    had_error = 0;
    EXPECT_STREQ(capability_string("so"), huge.c_str());
    EXPECT_STREQ(capability_string("ce"), "\x1b[K");
    std::string too_long(3000, 'w');
    EXPECT_THROW(set_capability_value("us", too_long.c_str()), shell_jump);
    had_error = 0;
}

TEST(CapabilityValues, SettcChecksItsValues) {
    captured_output out;
    load_test_terminal("vorn-ins", 80);
    EXPECT_THROW(set_capability_value("am", "maybe"), shell_jump);
    EXPECT_THROW(set_capability_value("zz", "1"), shell_jump);
    had_error = 0;
    set_capability_value("am", "no");
    EXPECT_EQ(margin_flags & MARGIN_AUTO, 0);
    set_capability_value("co", "132");
    EXPECT_EQ(term_columns(), 132);
    EXPECT_EQ(display_width, 132);
    EXPECT_EQ(listing_width, 132);
    set_capability_value("ic", "\x1b[@");
    set_capability_value("IC", "");
    EXPECT_TRUE(can_insert_chars);
    set_capability_value("ic", "");
    EXPECT_FALSE(can_insert_chars);
}

TEST(WindowSize, ApplyingRewritesTheSizeVariablesThatExist) {
    captured_output out;
    load_test_terminal("vorn-ins", 80);
    char columns[] = "COLUMNS=80", termcap[] = "TERMCAP=xx|test:am:co#80:li#24:bs:co#99:";
    char *environment[] = {columns, termcap, nullptr};
    init_environment(environment);
    apply_window_size(50, 132);
    EXPECT_EQ(env_text("COLUMNS"), "132");
    EXPECT_EQ(env_text("LINES"), "(unset)");
    EXPECT_EQ(env_text("TERMCAP"), "xx|test:am:co#132:li#50:bs:co#99:");
    EXPECT_EQ(display_width, 132);
    EXPECT_EQ(display_row_count, 8192 / 132 + 1);
    // Invalid sizes take the defaults and leave the environment alone.
    apply_window_size(0, 1);
    EXPECT_EQ(term_columns(), 80);
    EXPECT_EQ(term_lines(), 24);
    EXPECT_EQ(env_text("COLUMNS"), "132");
    char *none[] = {nullptr};
    init_environment(none);
}

TEST(Bell, VisibleBellOnlyWhereTheTerminalHasOne) {
    captured_output out;
    load_test_terminal("vorn-ins", 80);
    set_capability_value("bl", "");
    set_var_empty(STR_visiblebell);
    out.flushed();
    ring_bell();
    EXPECT_EQ(out.flushed(), "\a");
    set_capability_value("vb", "\x1b[?5h\x1b[?5l");
    ring_bell();
    EXPECT_EQ(out.flushed(), "\x1b[?5h\x1b[?5l");
    set_var_empty(STR_nobeep);
    ring_bell();
    EXPECT_EQ(out.flushed(), "");
    remove_var(STR_nobeep);
    remove_var(STR_visiblebell);
}
