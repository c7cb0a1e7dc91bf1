// Unit tests of the pattern expander: a small directory tree in a temporary directory, the
// patterns run against it from inside, and the collected paths compared with the expected list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "glob.h"

namespace {

// Expands patterns against a small tree of files and compares the paths, in order, with a list.
// SetUp makes the tree in a new temporary directory and moves into it, so patterns and results are
// relative names; TearDown moves back and deletes it. Most checks go through expand, which calls
// glob, copies the paths out and frees the result. Tests that append, reserve slots or provoke
// errors keep their own glob_result and free it themselves.
class GlobTree : public ::testing::Test {
protected:
    std::string dir;
    std::string old_cwd;

    void SetUp() override {
        char name[] = "/tmp/vorn-glob-XXXXXX";
        // mkdtemp writes the final name over the X's, so the argument must be a writable array.
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        old_cwd = here;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // "*" and "[q" are real file names here, so a pattern character taken literally has
        // something to match.
        for (const char *f : {"a.c", "b.c", "bx", "ax", "cx", "*", ".hidden", "d1/file", "d2/other", "d3/file", "[q", "abab", "abba"})
            touch(f);
        mkdir("empty", 0755);
    }
    void TearDown() override {
        // Leaves the tree before deleting it; if this fails, the assertion returns before the rm.
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void touch(const std::string &path) {
        std::size_t slash = path.find('/');
        // Handles one directory level. The result of mkdir is ignored because the directory may
        // exist already, as "locked" does below.
        if (slash != std::string::npos) mkdir(path.substr(0, slash).c_str(), 0755);
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    static std::vector<std::string> paths(const glob_result &r) {
        std::vector<std::string> out;
        // path_count leaves out the reserved slots, so the first path is at index offset_slots.
        for (int i = 0; i < r.path_count; ++i) out.emplace_back(r.paths[r.offset_slots + i]);
        return out;
    }
    static std::vector<std::string> expand(const char *pattern, int flags) {
        glob_result r{};
        EXPECT_EQ(glob(pattern, flags, nullptr, &r), 0) << pattern;
        std::vector<std::string> out = paths(r);
        // The array may be absent when nothing matched; if there is one, a null pointer must
        // follow the last path.
        if (r.paths) {
            EXPECT_EQ(r.paths[r.offset_slots + r.path_count], nullptr);
        }
        globfree(&r);
        EXPECT_EQ(r.paths, nullptr);
        return out;
    }
};

using list = std::vector<std::string>;
// Backslash protects the next character, a pattern without meta characters yields itself even if
// no such file exists, and "^" negates in place of "!".
constexpr int SHELL = GLOB_QUOTE | GLOB_NOMAGIC | GLOB_ALTNOT;

struct pattern_case {
    const char *pattern;
    int flags;
    list expected;
};

TEST_F(GlobTree, PatternTable) {
    // The lists also fix the order, which is by byte value: "*", then "[q", then the letters. In
    // the star cases, "*b*b" takes "abab" but not "abba", whose last letter is no b. "?*?*?" needs
    // at least three characters, which drops "ax" and "[q", and the leading dot keeps ".hidden"
    // out.
    const pattern_case cases[] = {
        {"*.c", SHELL, {"a.c", "b.c"}},
        // A leading dot is matched only by a plain dot in the pattern.
        {"*", SHELL, {"*", "[q", "a.c", "abab", "abba", "ax", "b.c", "bx", "cx", "d1", "d2", "d3", "empty"}},
        {".h*", SHELL, {".hidden"}},
        {"[a-b]x", SHELL, {"ax", "bx"}},
        {"[^a]x", SHELL, {"bx", "cx"}},
        // Without the alternative negation "^" is a member and "!" negates.
        {"[^a]x", GLOB_QUOTE, {"ax"}},
        {"[!a]x", GLOB_QUOTE, {"bx", "cx"}},
        {"[!a]x", SHELL, {"ax"}},
        // "[" with no "]" after a member is a plain character.
        {"[q", SHELL, {"[q"}},
        {"[]", SHELL, {"[]"}},
        {"?x", SHELL, {"ax", "bx", "cx"}},
        {"*/file", SHELL, {"d1/file", "d3/file"}},
        {"d?/*", SHELL, {"d1/file", "d2/other", "d3/file"}},
        // A protected asterisk is the one-character name.
        {"\\*", SHELL, {"*"}},
        {"^*.c", SHELL, {"*", "[q", "abab", "abba", "ax", "bx", "cx", "d1", "d2", "d3", "empty"}},
        {"*.z", SHELL, {}},
        // No meta characters: the name itself under GLOB_NOMAGIC, else only when it exists.
        {"nosuch", SHELL, {"nosuch"}},
        {"nosuch", GLOB_QUOTE, {}},
        {"a.c", GLOB_QUOTE, {"a.c"}},
        {"no\\*such", SHELL, {"no*such"}},
        {"*.z", SHELL | GLOB_NOCHECK, {"*.z"}},
        {"d1", SHELL | GLOB_MARK, {"d1/"}},
        {"empty/*", SHELL, {}},
        // Stars apart: each run between them must fit after the one before.
        {"*b*b", SHELL, {"abab"}},
        {"*b?*a", SHELL, {"abba"}},
        {"a*[^a]*", SHELL, {"a.c", "abab", "abba", "ax"}},
        {"a*[!b]*b", GLOB_QUOTE, {"abab"}},
        {"?*?*?", SHELL, {"a.c", "abab", "abba", "b.c", "empty"}},
        {"*\\**", SHELL, {"*"}},
        {"*b*b*b", SHELL, {}},
    };
    for (const pattern_case &c : cases) EXPECT_EQ(expand(c.pattern, c.flags), c.expected) << c.pattern;
}

TEST_F(GlobTree, AppendKeepsEachCallsPathsSortedAmongThemselves) {
    glob_result r{};
    ASSERT_EQ(glob("?x", SHELL, nullptr, &r), 0);
    EXPECT_TRUE(r.flags & GLOB_MAGCHAR);
    EXPECT_EQ(r.match_count, 3);
    ASSERT_EQ(glob("*.c", SHELL | GLOB_APPEND, nullptr, &r), 0);
    EXPECT_EQ(paths(r), (list{"ax", "bx", "cx", "a.c", "b.c"}));
    // "zz" is no file but has no meta characters, so it is added as itself and makes 6 paths. The
    // match count and GLOB_MAGCHAR describe the latest call alone, while path_count covers all
    // three.
    ASSERT_EQ(glob("zz", SHELL | GLOB_APPEND, nullptr, &r), 0);
    EXPECT_FALSE(r.flags & GLOB_MAGCHAR);
    EXPECT_EQ(r.match_count, 0);
    EXPECT_EQ(r.path_count, 6);
    globfree(&r);
}

TEST_F(GlobTree, OffsetSlotsStayEmptyInFront) {
    glob_result r{};
    // Set before the call, because GLOB_DOOFFS makes glob read it as input.
    r.offset_slots = 2;
    ASSERT_EQ(glob("*.c", SHELL | GLOB_DOOFFS, nullptr, &r), 0);
    ASSERT_NE(r.paths, nullptr);
    EXPECT_EQ(r.paths[0], nullptr);
    EXPECT_EQ(r.paths[1], nullptr);
    EXPECT_EQ(paths(r), (list{"a.c", "b.c"}));
    globfree(&r);
}

// A nonzero return from the callback stops the expansion with GLOB_ABEND; zero, as from note,
// skips the directory and goes on.
int refuse(const char *, int) { return 1; }
int seen_errors = 0;
int note(const char *, int) {
    ++seen_errors;
    return 0;
}

TEST_F(GlobTree, UnreadableDirectoryAsksTheCallback) {
    if (geteuid() == 0) GTEST_SKIP() << "the super-user reads every directory";
    mkdir("locked", 0755);
    touch("locked/f");
    // Comes after touch, which could not create the file in a directory without permissions.
    chmod("locked", 0);
    glob_result r{};
    EXPECT_EQ(glob("locked/*", SHELL, note, &r), 0);
    EXPECT_EQ(seen_errors, 1);
    EXPECT_EQ(r.path_count, 0);
    EXPECT_EQ(glob("locked/*", SHELL, refuse, &r), GLOB_ABEND);
    EXPECT_EQ(glob("locked/*", SHELL | GLOB_ERR, nullptr, &r), GLOB_ABEND);
    globfree(&r);
    // Gives the permissions back so that the rm in TearDown can enter the directory.
    chmod("locked", 0755);
}

TEST_F(GlobTree, OverlongPathsAreSkippedNotCut) {
    std::string pattern(2000, 'a');
    pattern += "*";
    // expand also expects a return of 0, so a pattern of 2001 characters counts as no match and
    // not as an error.
    EXPECT_EQ(expand(pattern.c_str(), GLOB_QUOTE), list{});
}

}  // namespace
