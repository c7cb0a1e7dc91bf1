// Unit tests of the interrupt signal around the reading of a line: an interrupt that arrives while
// a line runs is held until the top of the next turn and taken there, whether or not the next line
// is already in the reader's window; a skipped unblock is made up for before the reader waits.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "kelm.h"
#include "lex.h"

using namespace kelm;

namespace {

bool sigint_blocked() {
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, SIGINT) != 0;
}

// A script of two lines as the shell's input, its first character read, so that the rest of the
// text waits in the reader's window; the interrupt goes to the shell's recording handler.
class InterruptWindow : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kelm-interrupt-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        unlink(name);
        const std::string text = "echo a\necho b\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        lseek(fd, 0, SEEK_SET);
        saved_input = shell_input;
        shell_input = fd;
        input_init_seekable();
        sigset_t none;
        sigemptyset(&none);
        restore_mask(none);
        install_sigint_handler();
        pending_sigint = 0;
        ASSERT_EQ(next_input_char(false), 'e');
        ASSERT_TRUE(line_waiting_in_input());
    }
    void TearDown() override {
        sigset_t none;
        sigemptyset(&none);
        restore_mask(none);
        signal(SIGINT, SIG_DFL);
        pending_sigint = 0;
        input_store_reset();
        ::close(shell_input);
        shell_input = saved_input;
    }
    int saved_input = -1;
};

TEST_F(InterruptWindow, AnInterruptHeldWhileALineRanIsTakenAtTheTopOfTheNextTurn) {
    close_interrupt_window();
    EXPECT_TRUE(sigint_blocked());
    kill(getpid(), SIGINT);
    EXPECT_EQ(pending_sigint, 0);  // held while the line runs
    open_interrupt_window();
    EXPECT_EQ(pending_sigint, 1);
    EXPECT_FALSE(sigint_blocked());
}

TEST_F(InterruptWindow, WithNothingPendingTheMaskStaysUntilTheReaderMustWait) {
    close_interrupt_window();
    open_interrupt_window();
    EXPECT_TRUE(sigint_blocked());
    close_interrupt_window();
    EXPECT_TRUE(sigint_blocked());
    open_interrupt_window();
    kill(getpid(), SIGINT);
    EXPECT_EQ(pending_sigint, 0);
    take_interrupt_window();  // what a read of more input does first
    EXPECT_EQ(pending_sigint, 1);
    EXPECT_FALSE(sigint_blocked());
    close_interrupt_window();
    EXPECT_TRUE(sigint_blocked());
}

TEST_F(InterruptWindow, AfterAnyOtherChangeOfTheMaskTheTopOfATurnUnblocks) {
    close_interrupt_window();
    sigset_t only_chld;
    sigemptyset(&only_chld);
    sigaddset(&only_chld, SIGCHLD);
    sigaddset(&only_chld, SIGINT);
    restore_mask(only_chld);  // the same mask, but set by someone else
    open_interrupt_window();
    EXPECT_FALSE(sigint_blocked());
}

TEST_F(InterruptWindow, ALineNotYetReadIsWaitedForUnblocked) {
    while (line_waiting_in_input()) next_input_char(false);
    close_interrupt_window();
    open_interrupt_window();
    EXPECT_FALSE(sigint_blocked());
}

}  // namespace
