// The typed message formatter: conversions take only the arguments passed, and widths are bounded.
#include <gtest/gtest.h>

#include "lang.h"

#include "board_setup.h"

using namespace quillo;

namespace {

TEST(Formatter, ConversionsTakeOnlyTheArgumentsPassed)
{
    EXPECT_EQ(format_text("plain text", {}), "plain text");
    EXPECT_EQ(format_text("%d%%", {7}), "7%");
    EXPECT_EQ(format_text("[%5s]", {"abc"}), "[  abc]");
    EXPECT_EQ(format_text("[%-4d]", {7}), "[7   ]");
    EXPECT_EQ(format_text("%ld of %ld", {3L, 40L}), "3 of 40");
    EXPECT_EQ(format_text("%c%c", {'x', 'y'}), "xy");
    EXPECT_EQ(format_text("%#08lx", {255L}), "0x0000ff");
    // A conversion without an argument, or of the wrong kind, expands to nothing.
    EXPECT_EQ(format_text("a%sb%dc", {}), "abc");
    EXPECT_EQ(format_text("%d|%d", {"text", 5}), "|5");
    EXPECT_EQ(format_text("%s", {12}), "12");
    // Conversions that would read memory never passed are not conversions at all.
    EXPECT_EQ(format_text("%n%p%f", {1, 2, 3}), "%n%p%f");
    EXPECT_EQ(format_text("%*d", {4, 5}), "%*d");
    EXPECT_EQ(format_text("100%", {}), "100%");
    // Widths are bounded: a huge width cannot exhaust memory.
    EXPECT_LE(format_text("%999999999d", {1}).size(), 1000u);
}

}  // namespace
