// Unit-test helper: sends the shell's output to a pipe for the length of a test and reads back
// what was written, so output routines are checked by their bytes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sh.h"
#include "sh.print.h"

namespace vorn {

struct captured_output {
    int fds[2];
    int saved_output;
    captured_output() {
        EXPECT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        saved_output = shell_output;
        shell_output = fds[1];
        had_error = 0;
        fds_on_std = 0;
    }
    ~captured_output() {
        discard_output();
        shell_output = saved_output;
        close(fds[0]);
        close(fds[1]);
    }
    // What has reached the pipe so far (without flushing the buffer).
    std::string written() {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    std::string flushed() {
        flush_output();
        return written();
    }
};

}  // namespace vorn
