// The closeness classes of spelling correction over a table of typed names and candidates, and
// the reading of a typed character as "/".
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tw.init.h"
#include "vn.str.h"

namespace vorn {
// Two functions of the spelling corrector are declared here by hand and tested directly. The first
// is pure and is checked against a table of word pairs; the second needs real directories, so its
// test builds a small tree under /tmp and removes it again.
int name_closeness(const qchar *typed, const qchar *candidate);
int try_slash_for_char(qstring &result, const qstring &directory, const qstring &candidate, const qstring &typed);
}  // namespace vorn

using namespace vorn;

namespace {

// Going through unsigned char keeps bytes above 127 from being sign-extended into negative
// characters.
qstring q(const std::string &s) {
    qstring out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

struct closeness_case {
    const char *typed;
    const char *candidate;
    int expected;
};

class closeness : public ::testing::TestWithParam<closeness_case> {};

TEST_P(closeness, Class) {
    EXPECT_EQ(name_closeness(q(GetParam().typed).c_str(), q(GetParam().candidate).c_str()), GetParam().expected)
        << GetParam().typed << " / " << GetParam().candidate;
}

// Class 1 covers a swapped pair (sl for ls) or one character left out (l), 2 one character too
// many (lss), 3 one wrong character (lx). Anything further apart gets 4, such as abc for a, which
// has two extra characters.
INSTANTIATE_TEST_SUITE_P(Table, closeness,
                         ::testing::Values(closeness_case{"ls", "ls", 0}, closeness_case{"sl", "ls", 1},
                                           closeness_case{"ehco", "echo", 1}, closeness_case{"lss", "ls", 2},
                                           closeness_case{"l", "ls", 1}, closeness_case{"lx", "ls", 3},
                                           closeness_case{"abcd", "abdc", 1}, closeness_case{"ab", "xyz", 4},
                                           closeness_case{"", "", 0}, closeness_case{"abc", "a", 4}));

TEST(SlashForChar, ATypedCharacterReadAsSlashMustNameAPath) {
    char name[] = "/tmp/vorn-spell-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string root = name;
    mkdir((root + "/usr").c_str(), 0755);
    mkdir((root + "/usr/bin").c_str(), 0755);
    qstring result;
    // With candidate usr, the X after it is read as the slash, giving usr/bin, which exists under
    // root; usrXlib fails because there is no usr/lib.
    EXPECT_EQ(try_slash_for_char(result, q(root), q("usr"), q("usrXbin")), 1);
    EXPECT_EQ(result, q("usr/bin"));
    EXPECT_EQ(try_slash_for_char(result, q(root), q("usr"), q("usrXlib")), 0);
    EXPECT_EQ(try_slash_for_char(result, q(root), q("usr"), q("usrX")), 0) << "needs two typed characters after it";
    EXPECT_EQ(try_slash_for_char(result, q(root), q(".."), q("..Xusr")), 0);
    // rmdir removes only empty directories, so the innermost goes first.
    rmdir((root + "/usr/bin").c_str());
    rmdir((root + "/usr").c_str());
    rmdir(root.c_str());
}

}  // namespace
