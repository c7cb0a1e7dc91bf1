// The data files the program opens by default (language file, position file, binary opening
// book) all lie in the data directory the build was configured with.
#include <gtest/gtest.h>

#include <string>

#include "startup.h"
#include "ttable.h"

using namespace quillo;

namespace {

TEST(DataPaths, DefaultsFollowTheConfiguredDirectory)
{
    const std::string configured = CONFIGURED_LIBDIR;
    EXPECT_STREQ(LIBRARY_DIR, CONFIGURED_LIBDIR);
    EXPECT_EQ(library_path("quillo.lang"), configured + "/quillo.lang");
    EXPECT_EQ(position_file_path, configured + "/quillo.hash");
    EXPECT_EQ(options.binary_book, configured + "/quillo.data");
}

}  // namespace
