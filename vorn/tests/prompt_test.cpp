// Prompt expansion by table: every escape with a fixed time and fixed variables, the directory
// forms with and without home abbreviation, the room rules near the end of the buffer, the
// attribute bits, and the DING! of the full hour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "sh.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.prompt.h"
#include "vn.str.h"

using namespace vorn;

namespace {

constexpr std::time_t AT_14_05_09 = 1118844309;  // Wed 15 Jun 2005, UTC
// The same day at half past midnight, where a 12-hour clock has to show 12 and not 0.
constexpr std::time_t AT_00_30_00 = 1118795400;
// The same day again, 3291 seconds after the first time, exactly on the hour.
constexpr std::time_t AT_15_00_00 = 1118847600;

void set_text(const qchar *name, const char *value) { set_var(name, qstr_from_text(value), VAR_READWRITE); }

// Expands a format and returns the plain characters. The default mode is history, so cases that
// are not about prompts cannot meet the DING!.
std::string expand(const char *format, std::time_t when = AT_14_05_09, std::size_t size = PROMPT_SIZE,
                   int mode = PROMPT_MODE_HISTORY, const void *record = nullptr) {
    // One element more than PROMPT_SIZE, because the terminator may stand behind size characters.
    static qchar buffer[PROMPT_SIZE + 1];
    qchar *f = qstr_from_text(format);
    qchar *text = qstr_from_text("said");
    expand_prompt_escapes(mode, buffer, f, size, text, when, record);
    std::free(f);
    std::free(text);
    std::string out;
    // The mask drops the attribute bits held above the low byte, which is why "%B%n%b" reads as
    // "ann" here.
    for (qchar *p = buffer; *p; ++p) out += static_cast<char>(*p & 0xff);
    return out;
}

struct prompt_case {
    const char *format;
    const char *expected;
};

class PromptExpansion : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected times are UTC, so the zone is set and taken up before anything is
        // formatted. The variables are set again for each test because the tests share them.
        setenv("TZ", "UTC", 1);
        tzset();
        init_date_names();
        set_text(STR_home, "/home/ann");
        set_text(STR_user, "ann");
        set_text(STR_tty, "pts/3");
        set_text(STR_status, "2");
    }
};

}  // namespace

TEST_F(PromptExpansion, TimeDateAndTextEscapes) {
    set_text(STR_cwd, "/usr/local/bin");
    // An unknown escape keeps its percent sign, as does a percent at the end of the format. "%a"
    // belongs to the watch mode and so stays as typed here. "%S" sets an attribute and adds no
    // character.
    const std::vector<prompt_case> cases = {
        {"%t", "2:05pm"},  {"%@", "2:05pm"}, {"%T", "14:05"},  {"%p", "2:05:09pm"}, {"%P", "14:05:09"},
        {"%D", "15"},      {"%W", "06"},     {"%w", "Jun"},    {"%d", "Wed"},       {"%y", "05"},
        {"%Y", "2005"},    {"%n", "ann"},    {"%l", "pts/3"},  {"%?", "2"},         {"%%", "%"},
        {"%x", "%x"},      {"ab%", "ab%"},   {"%a", "%a"},     {"%/", "/usr/local/bin"},
        {"%B%n%b", "ann"}, {"\\e[%S", "\x1b[" }, {"^G", "\a"},   {"\\101\\n", "A\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(expand(c.format), c.expected) << c.format;
    EXPECT_EQ(expand("%t", AT_00_30_00), "12:30am");
    // With this variable set, the 24-hour escapes switch to the 12-hour form. It is removed
    // afterwards because the other tests expect it unset.
    set_var_empty(STR_ampm);
    EXPECT_EQ(expand("%T"), "2:05pm");
    EXPECT_EQ(expand("%P"), "2:05:09pm");
    remove_var(STR_ampm);
}

// Root is shown the second character of the variable and other users the first. With "a" there is
// no second one, so root gets nothing, not a leftover or a default.
TEST_F(PromptExpansion, PromptCharsWithoutASecondCharacterGiveRootNothing) {
    set_text(STR_promptchars, "a");
    var_side_effects(STR_promptchars);
    const uid_t uid = effective_uid;
    effective_uid = 0;
    EXPECT_EQ(expand("[%#]"), "[]");
    effective_uid = 1000;
    EXPECT_EQ(expand("[%#]"), "[a]");
    effective_uid = uid;
    // The usual pair is put back and taken up before the variable is removed, so later expansions
    // do not see the one-character setting.
    set_text(STR_promptchars, ">#");
    var_side_effects(STR_promptchars);
    remove_var(STR_promptchars);
}

TEST_F(PromptExpansion, DirectoryForms) {
    struct dir_case {
        const char *cwd, *format, *expected;
    };
    // A number keeps that many last components, and a leading 0 also shows how many were dropped:
    // "%c02" on /usr/local/bin drops usr and gives "/<1>local/bin". Eleven dropped components show
    // as "<9+>". The ~ is not counted as a component, so "%c2" gives "~/a/b" where "%C2", which
    // does not abbreviate, gives "a/b". /home/anna only begins like the home directory, so it
    // stays whole.
    const std::vector<dir_case> cases = {
        {"/usr/local/bin", "%c", "bin"},
        {"/usr/local/bin", "%.", "bin"},
        {"/usr/local/bin", "%c2", "local/bin"},
        {"/usr/local/bin", "%c02", "/<1>local/bin"},
        {"/usr/local/bin", "%c3", "/usr/local/bin"},
        {"/usr/local/bin", "%C", "bin"},
        {"/a/b/c/d/e/f/g/h/i/j/k/l", "%c01", "/<9+>l"},
        {"/home/ann/src", "%~", "~/src"},
        {"/home/ann/src", "%c", "~/src"},
        {"/home/ann/a/b", "%c", "b"},
        {"/home/ann/a/b", "%c2", "~/a/b"},
        {"/home/ann/a/b", "%c01", "~/<1>b"},
        {"/home/ann/a/b", "%C2", "a/b"},
        {"/home/ann", "%c", "~"},
        {"/home/anna", "%~", "/home/anna"},
        {"/", "%c", "/"},
    };
    for (const auto &c : cases) {
        set_text(STR_cwd, c.cwd);
        EXPECT_EQ(expand(c.format), c.expected) << c.format << " in " << c.cwd;
    }
    // With this variable set, "..." takes the place of the slash and the count.
    set_var_empty(STR_ellipsis);
    set_text(STR_cwd, "/usr/local/bin");
    EXPECT_EQ(expand("%c02"), "...local/bin");
    remove_var(STR_ellipsis);
}

TEST_F(PromptExpansion, RoomNearTheEndOfTheBuffer) {
    set_text(STR_cwd, "/usr/local/bin");
    // The time needs more than 10 characters left, the year more than 5, the day more than 3;
    // plain text stops at the end; the terminator always fits behind size characters.
    EXPECT_EQ(expand("abc%t", AT_14_05_09, 13), "abc");
    // Two of the 13 characters are used and 11 are left, just enough. With three used, 10 are left
    // and the time is dropped whole, not cut short.
    EXPECT_EQ(expand("ab%t", AT_14_05_09, 13), "ab2:05pm");
    EXPECT_EQ(expand("abcdefg%Y", AT_14_05_09, 12), "abcdefg");
    // Six used of 12 leave 6, so the year fits; the seven letters above leave 5 and it is skipped.
    EXPECT_EQ(expand("abcdef%Y", AT_14_05_09, 12), "abcdef2005");
    EXPECT_EQ(expand("abcdefgh%D", AT_14_05_09, 11), "abcdefgh");
    EXPECT_EQ(expand("abcdefghijkl", AT_14_05_09, 5), "abcde");
    EXPECT_EQ(expand("%/", AT_14_05_09, 4), "/usr");
}

TEST_F(PromptExpansion, AttributesAndTheLiteralMark) {
    // Called directly, since expand() would mask away the bits under test. The size of 60 leaves
    // room for the terminator in 64.
    qchar buffer[64];
    qchar *f = qstr_from_text("a%Bb%Uc%bd%u%Se%s%{x%}y");
    expand_prompt_escapes(PROMPT_MODE_PROMPT, buffer, f, 60, nullptr, AT_14_05_09, nullptr);
    std::free(f);
    // Each attribute lasts until its own end mark: the c has both bold and underline, and %b takes
    // only the bold away, so the d is still underlined.
    const std::vector<qchar> want = {'a', 'b' | ATTR_BOLD, 'c' | ATTR_BOLD | ATTR_UNDERLINE, 'd' | ATTR_UNDERLINE,
                                     'e' | ATTR_STANDOUT, 'x' | ATTR_LITERAL, 'y', 0};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(buffer[i], want[i]) << i;
}

// The calls depend on their order, because the expansion remembers that it has rung. The second
// call in the same hour shows the time, and the prompt at 14:05 arms the bell again for the
// fourth.
TEST_F(PromptExpansion, DingAtTheFullHourOncePerHour) {
    EXPECT_EQ(expand("%t", AT_15_00_00, PROMPT_SIZE, PROMPT_MODE_PROMPT), "DING!");
    EXPECT_EQ(expand("%t", AT_15_00_00, PROMPT_SIZE, PROMPT_MODE_PROMPT), "3:00pm");
    EXPECT_EQ(expand("%t", AT_14_05_09, PROMPT_SIZE, PROMPT_MODE_PROMPT), "2:05pm");
    EXPECT_EQ(expand("%t", AT_15_00_00, PROMPT_SIZE, PROMPT_MODE_PROMPT), "DING!");
    // Only prompts ding.
    EXPECT_EQ(expand("%t", AT_15_00_00, PROMPT_SIZE, PROMPT_MODE_HISTORY), "3:00pm");
}

// The record is an untyped pointer, so the mode decides how it is read: a history record, an int
// or a watch record. Passing one that does not fit the mode would misread memory.
TEST_F(PromptExpansion, ModesChooseWhatNumbersAndTextShow) {
    auto text = [](const char *t) { return malloc_ptr<qchar>(qstr_from_text(t)); };
    auto ls = text("ls -l");
    // The record holds bare pointers, so the owning strings must outlive the expansion.
    prompt_history_record event{42, ls.get()};
    // History numbers are set right in six columns, while the scheduler mode below prints its
    // number without padding and takes %R from the text argument.
    EXPECT_EQ(expand("%h|%R", AT_14_05_09, PROMPT_SIZE, PROMPT_MODE_HISTORY, &event), "    42|ls -l");
    int entry = 3;
    EXPECT_EQ(expand("%h %R", AT_14_05_09, PROMPT_SIZE, PROMPT_MODE_SCHED, &entry), "3 said");
    auto bob = text("bob"), line = text("pts/9"), host = text("box"), full = text("box.example"),
         action = text("logged on");
    prompt_watch_record login{bob.get(), line.get(), host.get(), full.get(), action.get()};
    // The name and the line come from the record here, not from the user and tty variables, which
    // still hold ann and pts/3.
    EXPECT_EQ(expand("%n %a %l from %m (%M)", AT_14_05_09, PROMPT_SIZE, PROMPT_MODE_WATCH, &login),
              "bob logged on pts/9 from box (box.example)");
}
