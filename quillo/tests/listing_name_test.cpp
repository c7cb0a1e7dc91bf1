// The move listing's default name: patch level, month, day, hour, minute and second as two
// characters each with blanks turned into "0", and the computer's colour letter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "board.h"
#include "gamefile.h"
#include "lang.h"

using namespace quillo;

namespace {

struct name_case {
    const char* name;
    long when;  // seconds since the epoch, read as UTC
    int computer;
    const char* expected;
};

class ListingName : public ::testing::TestWithParam<name_case> {};

TEST_P(ListingName, IsBuiltFromTheLocalTime)
{
    setenv("TZ", "UTC", 1);
    tzset();
    msg_table[118] = "White";
    msg_table[119] = "Black";
    computer_side = GetParam().computer;
    EXPECT_EQ(listing_file_name(GetParam().when), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListingName,
    ::testing::Values(name_case{"single_digits_padded", 1796789106, BLACK, "CLp77.Dec09-040506B"},
                      name_case{"two_digits", 1769903999, WHITE, "CLp77.Jan31-235959W"}),
    [](const ::testing::TestParamInfo<name_case>& info) { return std::string(info.param.name); });

}  // namespace
