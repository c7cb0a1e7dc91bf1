// Run-help against help files of its own: which directory and ending wins, that the current
// directory comes last, that a file's control characters are made visible, and the message when
// nothing is found.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "output_capture.h"
#include "sh.func.h"
#include "sh.set.h"
#include "tw.help.h"
#include "vn.const.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// Each test gets a fresh temporary tree holding the directories one, two and here, and runs from
// inside here, so a lookup in the current directory lands on files the test planted itself. A test
// sets the search list through hpath, plants files by root-relative path, and compares the exact
// bytes that show_command_help writes for a typed line. TearDown goes back to the saved directory
// before the tree is deleted.
class run_help : public ::testing::Test {
protected:
    std::string root, saved_cwd;
    void SetUp() override {
        char name[] = "/tmp/vorn-help-XXXXXX";
        // mkdtemp fills in the X characters in place, so name has to be a writable array and root
        // is copied only afterwards.
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
        mkdir((root + "/one").c_str(), 0755);
        mkdir((root + "/two").c_str(), 0755);
        mkdir((root + "/here").c_str(), 0755);
        ASSERT_EQ(chdir((root + "/here").c_str()), 0);
    }
    void TearDown() override {
        chdir(saved_cwd.c_str());
        std::system(("rm -rf " + root).c_str());
    }
    void file(const std::string &path, const std::string &text) { std::ofstream(root + "/" + path) << text; }
    void hpath(const std::string &value) {
        malloc_ptr<qchar> text(qstr_from_text(value.c_str()));
        put_env_var(STR_HPATH, text.get());
    }
    std::string help(const char *line) {
        captured_output out;
        malloc_ptr<qchar> text(qstr_from_text(line));
        show_command_help(text.get());
        return out.flushed();
    }
};

TEST_F(run_help, TheFirstDirectoryAndEndingInOrderWins) {
    hpath(root + "/one:" + root + "/two");
    // Directory order outranks ending order: one/ls.8 beats two/ls.help. Within one directory the
    // ending still counts, since one/ls.8 also beats the bare one/ls.
    file("one/ls.8", "one eight\n");
    file("two/ls.help", "two help\n");
    file("one/ls", "one bare\n");
    EXPECT_EQ(help("  ls -l foo"), "one eight\n");
}

TEST_F(run_help, TheCurrentDirectoryIsSearchedLast) {
    // The empty entry is written first in the list, yet one/ls.1 still beats here/ls.help.
    hpath(":" + root + "/one");
    file("here/ls.help", "planted\n");
    file("one/ls.1", "system\n");
    EXPECT_EQ(help("ls"), "system\n");
    hpath(":" + root + "/two");
    EXPECT_EQ(help("ls"), "planted\n") << "still found when nothing else has it";
}

TEST_F(run_help, ControlCharactersOfTheFileAreShownVisibly) {
    hpath(root + "/one");
    file("one/ls.help", "a\033[2Jb\tc\n");
    EXPECT_EQ(help("ls"), "a^[[2Jb\tc\n");
}

TEST_F(run_help, AMissingFileIsReportedAndAnEmptyNameDoesNothing) {
    hpath(root + "/one");
    EXPECT_EQ(help("nosuch x"), "No help file for nosuch\n");
    EXPECT_EQ(help("   "), "");
}

TEST_F(run_help, HelpcommandGetsTheNameAsOneQuotedWord) {
    qchar **words = vec_new(4);
    words[0] = qstr_from_text("echo");
    words[1] = qstr_from_text("help");
    words[2] = qstr_from_text("for");
    set_var_vec(STR_helpcommand, words, alias_tree, VAR_READWRITE);
    EXPECT_EQ(help("ls -l"), "help for ls\n");
    // The name runs up to the next blank, so >out; is a name and its shell characters must reach
    // echo as plain text.
    EXPECT_EQ(help(">out;"), "help for >out;\n");
    EXPECT_NE(access("out", F_OK), 0) << "the name acted as a redirection";
    // Without this removal, help lookups in later tests would still find helpcommand set.
    remove_var_node(var_lookup(STR_helpcommand, alias_tree));
}

}  // namespace
