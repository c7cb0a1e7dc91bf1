// The completion engine's entry refuses what it cannot serve before it touches the line: a
// cursor beyond the line's room, and a code it does not know (a failure, so the editor rings
// the bell, with the internal message).
#include <gtest/gtest.h>

#include <vector>

#include "ed.h"
#include "output_capture.h"

using namespace vorn;

namespace {

constexpr int LINE_ROOM = 2048;

std::vector<qchar> line_of(const char *text) {
    std::vector<qchar> line(LINE_ROOM + 2, 0);
    for (std::size_t i = 0; text[i]; ++i) line[i] = static_cast<unsigned char>(text[i]);
    return line;
}

TEST(completion_codes, AnUnknownCodeFailsWithTheInternalMessage) {
    captured_output out;
    std::vector<qchar> line = line_of("ls fo");
    EXPECT_EQ(complete_or_list(line.data(), 5, CC_NORMALIZE_COMMAND + 1), -1);
    EXPECT_EQ(out.flushed(), "vorn: Internal match error.\n");
}

TEST(completion_codes, ACursorBeyondTheRoomFailsAtOnce) {
    captured_output out;
    std::vector<qchar> line = line_of("");
    EXPECT_EQ(complete_or_list(line.data(), LINE_ROOM + 1, CC_LIST), -1);
    EXPECT_EQ(out.flushed(), "");
}

}  // namespace
