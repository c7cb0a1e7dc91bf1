// A rules file of one test program's own, removed when the program ends: two runs of the suite at
// once must not write into each other's rules.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace morl_test {

struct scratch_rules_file {
    std::string path;

    explicit scratch_rules_file(const std::string &stem)
    {
        static const std::string suffix = ".l";
        path = ::testing::TempDir() + stem + "-XXXXXX" + suffix;
        const int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
        EXPECT_GE(fd, 0) << path;
        if (fd >= 0)
            close(fd);
    }
    ~scratch_rules_file() { unlink(path.c_str()); }
    scratch_rules_file(const scratch_rules_file &) = delete;
    scratch_rules_file &operator=(const scratch_rules_file &) = delete;
};

}  // namespace morl_test
