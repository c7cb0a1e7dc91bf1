// Unit tests of the command loop's hold on the interrupt while a line runs: the hold is only noted
// while the shell's handler is the action, an interrupt that comes meanwhile is kept, and it
// reaches the shell exactly as it would have had the signal been blocked all along: delivered
// when the hold ends, or pending in the kernel once the hold is made real.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "kelm.h"

using namespace kelm;

namespace {

bool sigint_blocked() {
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, SIGINT) != 0;
}

bool sigint_pending_in_kernel() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGINT) != 0;
}

// The interrupt goes to the shell's recording handler and is let through, as at the top of a turn.
class InterruptHold : public ::testing::Test {
protected:
    void SetUp() override {
        sigset_t none;
        sigemptyset(&none);
        restore_mask(none);
        install_sigint_handler();
        pending_sigint = 0;
    }
    void TearDown() override {
        unblock_sigint();
        sigset_t none;
        sigemptyset(&none);
        restore_mask(none);
        set_sigint_action(SIG_DFL);
        pending_sigint = 0;
    }
};

TEST_F(InterruptHold, AnInterruptDuringANotedHoldIsDeliveredWhenTheHoldEnds) {
    hold_sigint();
    EXPECT_FALSE(sigint_blocked());  // noted only: no change of the kernel's mask
    kill(getpid(), SIGINT);
    EXPECT_EQ(pending_sigint, 0);  // held while the line runs
    unblock_sigint();
    EXPECT_EQ(pending_sigint, 1);
    EXPECT_FALSE(sigint_blocked());
}

TEST_F(InterruptHold, AHoldMadeRealLeavesAKeptInterruptPendingInTheKernel) {
    hold_sigint();
    kill(getpid(), SIGINT);
    apply_sigint_hold();  // what a read, write, fork or wait does first
    EXPECT_TRUE(sigint_blocked());
    EXPECT_TRUE(sigint_pending_in_kernel());
    EXPECT_EQ(pending_sigint, 0);
    unblock_sigint();
    EXPECT_EQ(pending_sigint, 1);
    EXPECT_FALSE(sigint_blocked());
}

TEST_F(InterruptHold, AnyOtherChangeOfTheMaskMakesTheHoldRealFirst) {
    hold_sigint();
    sigset_t old = block_signal(SIGCHLD);
    EXPECT_TRUE(sigint_blocked());
    EXPECT_TRUE(sigismember(&old, SIGINT));  // the mask as a real hold would have left it
    kill(getpid(), SIGINT);
    EXPECT_EQ(pending_sigint, 0);
    EXPECT_TRUE(sigint_pending_in_kernel());
    restore_mask(old);
    EXPECT_EQ(pending_sigint, 0);
    unblock_sigint();  // the top of the next turn
    EXPECT_EQ(pending_sigint, 1);
}

TEST_F(InterruptHold, WithoutTheShellsHandlerTheHoldIsARealBlock) {
    set_sigint_action(SIG_IGN);
    hold_sigint();
    EXPECT_TRUE(sigint_blocked());
    unblock_sigint();
    EXPECT_FALSE(sigint_blocked());
}

TEST_F(InterruptHold, AHoldWithNothingKeptEndsWithoutDelivering) {
    hold_sigint();
    unblock_sigint();
    EXPECT_EQ(pending_sigint, 0);
    EXPECT_FALSE(sigint_blocked());
    EXPECT_FALSE(sigint_pending_in_kernel());
}

}  // namespace
