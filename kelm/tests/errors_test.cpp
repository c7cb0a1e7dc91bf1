// Unit tests of the error path: the message table by index, the deferred message of a line, the
// unwinding by exception, and the signal table.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "capture.h"
#include "err.h"
#include "lex.h"

using namespace kelm;

namespace {

// Raises and catches, returning what was printed.
template <class F>
std::string raised(F raise) {
    captured_output out;
    bool caught = false;
    try {
        raise();
    } catch (const shell_jump &) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    // The message went to the diagnostic descriptor; send it to the pipe as well.
    std::string text = out.flushed();
    had_error = 0;
    return text;
}

}  // namespace

TEST(Errors, TableTextsByIndex) {
    EXPECT_STREQ(error_texts[e_syntax_error], "Syntax Error");
    EXPECT_STREQ(error_texts[e_dollar_q_not_allowed_here], "$? not allowed here");
    EXPECT_STREQ(error_texts[e_unknown_variable_modifier], "Unknown variable modifier");
    EXPECT_STREQ(error_texts[e_badly_placed_parens], "Badly placed ()'s");
    EXPECT_STREQ(error_texts[e_alias_loop], "Alias loop");
    EXPECT_STREQ(error_texts[e_invalid_error], "Invalid Error");
}

TEST(Errors, RaisePrintsNameTextAndFullStopAndUnwinds) {
    int saved_diag = shell_diag;
    captured_output out;
    shell_diag = out.fds[1];
    set_command_name("cd");
    bool caught = false;
    try {
        raise_error(e_too_many_arguments | RAISE_WITH_NAME);
    } catch (const shell_jump &) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(out.flushed(), "cd: Too many arguments.\n");
    had_error = 0;
    try {
        raise_error(ERROR_COUNT + 5);
    } catch (const shell_jump &) {
    }
    EXPECT_EQ(out.flushed(), "Invalid Error.\n");
    had_error = 0;
    shell_diag = saved_diag;
}

TEST(Errors, FirstDeferredMessageOfALineWins) {
    int saved_diag = shell_diag;
    captured_output out;
    shell_diag = out.fds[1];
    drop_deferred_error();
    defer_error(e_unmatched_char, '\'');
    defer_error(e_word_too_long);
    ASSERT_TRUE(has_deferred_error());
    EXPECT_STREQ(deferred_error_text(), "Unmatched '");
    try {
        raise_error(RAISE_DEFERRED);
    } catch (const shell_jump &) {
    }
    EXPECT_EQ(out.flushed(), "Unmatched '.\n");
    EXPECT_FALSE(has_deferred_error());
    had_error = 0;
    // Nothing deferred: raising the deferred message does nothing at all.
    raise_deferred_error();
    shell_diag = saved_diag;
}

TEST(Errors, DeferredMessageIsBoundedByItsBuffer) {
    std::string long_name(3000, 'n');
    drop_deferred_error();
    defer_error(e_event_not_found, long_name.c_str());
    ASSERT_TRUE(has_deferred_error());
    EXPECT_EQ(std::strlen(deferred_error_text()), 1023u);
    drop_deferred_error();
}

TEST(Signals, AbbreviationsAndMessagesByPlatformNumber) {
    EXPECT_STREQ(signal_table[SIGHUP].name, "HUP");
    EXPECT_STREQ(signal_table[SIGABRT].name, "IOT");
    EXPECT_STREQ(signal_table[SIGTSTP].text, "Suspended");
    EXPECT_STREQ(signal_table[SIGCONT].text, "Continued");
    EXPECT_STREQ(signal_table[SIGCHLD].text, "Child exited");
    EXPECT_STREQ(signal_message(32), "Signal 32");
    EXPECT_STREQ(signal_table[0].text, "");
    // Platform signals that no row names print as their number.
    EXPECT_STREQ(signal_message(SIGSTKFLT), "Signal 16");
    EXPECT_STREQ(signal_message(40), "Signal 40");
}
