// Test helper: runs the time-control parser with the lines the user would type at its prompts,
// for the clock and user-move tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "clock.h"

namespace quillo {

// Runs parse_time_control with `answers` as the lines typed at its prompts.
inline void parse_level(const char* line, const char* answers = "")
{
    char path[] = "/tmp/quillo-level-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, answers, std::strlen(answers)), static_cast<ssize_t>(std::strlen(answers)));
    close(fd);
    ASSERT_NE(std::freopen(path, "r", stdin), nullptr);
    unlink(path);
    per_move_time = 0;
    parse_time_control(line);
}

}  // namespace quillo
