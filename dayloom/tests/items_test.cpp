// Items: the item block in both directions with awkward texts, options and alarms, legacy
// properties, the to-do rule, clones, and an item text whose length prefix is far larger than
// the file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

#include "item.h"
#include "test_support.h"
#include "textreader.h"

namespace dayloom {
namespace {

// ---- items ----

std::string item_block(Item& item) {
    // Writing is not a neutral read: it makes the item's uid persistent, so an item that has been
    // through here differs from a fresh one in uid_persistent().
    charArray out;
    item.write(&out);
    return text_of(out);
}

// Item::read stops in front of the bracket that closes the item and leaves it unread, so success
// also means that ']' is the next character. Bodies passed in must therefore end with that extra
// bracket, which is why written blocks are read back as block + "]".
bool read_item(Item& item, const std::string& body) {
    TextReader r(body.data(), body.size());
    return item.read(&r) && r.peek() == ']';
}

TEST(Items, NewAppointmentBlock) {
    Appointment a;
    // Uids differ from item to item, so the expected text takes the one this appointment already
    // has; writing must keep it and not draw a new one.
    std::string want = "Start [30]\nLength [30]\nUid [" + std::string(a.uid()) +
                       "]\nText [0 []]\nRemind [1]\nHilite [always]\nDates [Empty End\n]\n";
    EXPECT_EQ(item_block(a), want);
    EXPECT_EQ(a.uid_persistent(), 1);
    Notice n;
    // A notice has no start time, so its block opens with the length; "Length [30]\n" is exactly
    // 12 characters.
    EXPECT_EQ(item_block(n).substr(0, 12), "Length [30]\n");
}

TEST(Items, BlockRoundTripKeepsAwkwardTexts) {
    Appointment a;
    // The text holds the very characters that end a property. It survives unescaped because it is
    // written behind its length, as in "Text [0 []]", while owner, hilite and options rely on
    // backslashes.
    a.set_text("line one]]\nline [two]\\");
    a.set_owner("bob]\\x");
    a.set_hilite("ex]pire");
    // The to-do flag has to be set before the done flag, since set_done has no effect on an item
    // that is not a to-do.
    a.set_todo(1);
    a.set_done(1);
    a.set_remind(-3);
    a.set_start(600);
    a.set_length(90);
    intArray alarms;
    alarms.append(5);
    alarms.append(15);
    a.set_alarms(alarms);
    a.set_day_based_repeat(7, D(2, 1, 1995));
    a.set_option("Colour", "dark ] red");
    std::string block = item_block(a);
    // Bracket and backslash each gain a backslash, so bob]\x is written as bob\]\\x.
    EXPECT_NE(block.find("Owner [bob\\]\\\\x]\n"), std::string::npos) << block;
    // Each alarm is written with a space in front of it, hence the blank after the opening
    // bracket; an empty list gives plain "[]".
    EXPECT_NE(block.find("Alarms [ 5 15]\n"), std::string::npos) << block;
    EXPECT_NE(block.find("Todo []\nDone []\n"), std::string::npos) << block;
    Appointment b;
    ASSERT_TRUE(read_item(b, block + "]"));
    EXPECT_STREQ(b.text(), a.text());
    EXPECT_STREQ(b.owner(), a.owner());
    EXPECT_STREQ(b.hilite(), a.hilite());
    EXPECT_STREQ(b.uid(), a.uid());
    EXPECT_EQ(b.uid_persistent(), 1);
    EXPECT_EQ(b.remind(), -3);
    EXPECT_EQ(b.start(), 600);
    EXPECT_EQ(b.length(), 90);
    ASSERT_NE(b.alarms(), nullptr);
    EXPECT_EQ(b.alarms()->size(), 2);
    EXPECT_EQ(b.todo(), 1);
    EXPECT_EQ(b.done(), 1);
    EXPECT_STREQ(b.get_option("Colour"), "dark ] red");
    // Writing the copy again must give the same bytes, which also covers what the single checks
    // leave out, such as the weekly repeat from 2 January 1995.
    EXPECT_EQ(item_block(b), block);
}

TEST(Items, EmptyAlarmListIsWrittenAndRead) {
    Appointment a;
    // An empty list is not the same as no list: alarms() is null on an appointment that never had
    // one, and a list of size 0 here. Both writing and reading have to keep the two apart.
    a.set_alarms(intArray());
    EXPECT_NE(item_block(a).find("Alarms []\n"), std::string::npos);
    Appointment b;
    ASSERT_TRUE(read_item(b, "Alarms [] Start [10] ]"));
    ASSERT_NE(b.alarms(), nullptr);
    EXPECT_EQ(b.alarms()->size(), 0);
}

TEST(Items, OptionsNamedLikePropertiesAreNotWritten) {
    Notice n;
    n.set_remind(2);
    // Options called Text or Remind would be read back as the properties themselves and overwrite
    // them, so the writer drops them. Dates is let through, because a date set that can't be read
    // is carried as an option of that name.
    n.set_option("Text", "not a length");
    n.set_option("Remind", "9");
    n.set_option("Dates", "Hourly 3 End");
    n.set_option("Zone", "x");
    std::string block = item_block(n);
    EXPECT_EQ(block.find("Text [not"), std::string::npos) << block;
    EXPECT_EQ(block.find("Remind [9]"), std::string::npos) << block;
    EXPECT_NE(block.find("Dates [Hourly 3 End]\nZone [x]\n"), std::string::npos) << block;
    Notice back;
    ASSERT_TRUE(read_item(back, block + "]"));
    // The value comes from the real property; had the option been written as well, a later "Remind
    // [9]" could have replaced it.
    EXPECT_EQ(back.remind(), 2);
    EXPECT_STREQ(back.get_option("Dates"), "Hourly 3 End");
}

TEST(Items, ToDoAndDoneFlags) {
    Notice n;
    n.set_done(1);
    EXPECT_EQ(n.done(), 0);
    n.set_todo(1);
    n.set_done(1);
    EXPECT_EQ(n.done(), 1);
    n.set_todo(0);
    EXPECT_EQ(n.done(), 0);
    Notice m;
    ASSERT_TRUE(read_item(m, "Done [] ]"));
    EXPECT_EQ(m.done(), 1);
    EXPECT_EQ(m.todo(), 0);
}

TEST(Items, PendingToDoShowsOnToday) {
    Date today = Date::Today();
    Notice n;
    n.set_date(today - 7);
    n.set_todo(1);
    EXPECT_TRUE(n.contains(today));
    // A pending item moves to today rather than showing twice, so the day it was due no longer
    // contains it.
    EXPECT_FALSE(n.contains(today - 7));
    Date f;
    ASSERT_TRUE(n.first(f));
    EXPECT_EQ(f, today);
    Date nx;
    // The search starts 23 days before the due day, yet it passes over that day and answers today.
    ASSERT_TRUE(n.next(today - 30, nx));
    EXPECT_EQ(nx, today);
    n.delete_occurrence(today);
    EXPECT_FALSE(n.contains(today));
    n.set_done(1);  // once done the rule alone counts again
    // A fresh notice is needed here, since n has just had an occurrence deleted and would not show
    // what the done flag alone does.
    Notice done;
    done.set_date(today - 7);
    done.set_todo(1);
    done.set_done(1);
    EXPECT_TRUE(done.contains(today - 7));
    EXPECT_FALSE(done.contains(today));
}

// A pending to-do item shows on today whether it was due before today or is due today, and
// only on its own day when that is still to come; its next occurrence always lies ahead.
struct todo_case {
    int due;  // days from today
    bool shown_today;
    int first;           // days from today
    int next_from_eve;   // next occurrence after yesterday, days from today
    bool next_from_today;
};

const todo_case todo_cases[] = {
    {-7, true, 0, 0, false},
    {0, true, 0, 0, false},
    {3, false, 3, 3, true},
};

TEST(Items, PendingToDoByDueDay) {
    Date today = Date::Today();
    for (const todo_case& c : todo_cases) {
        Notice n;
        n.set_date(today + c.due);
        n.set_todo(1);
        EXPECT_EQ(n.contains(today), c.shown_today) << "due " << c.due;
        // The due day itself contains the item unless it has passed: false for -7, true for 0 and
        // 3.
        EXPECT_EQ(n.contains(today + c.due), c.due >= 0) << "due " << c.due;
        Date d;
        ASSERT_TRUE(n.first(d)) << "due " << c.due;
        EXPECT_EQ(d, today + c.first) << "due " << c.due;
        Date f, l;
        ASSERT_TRUE(n.range(f, l)) << "due " << c.due;
        EXPECT_EQ(f, today + c.first) << "due " << c.due;
        ASSERT_TRUE(n.next(today - 1, d)) << "due " << c.due;
        EXPECT_EQ(d, today + c.next_from_eve) << "due " << c.due;
        EXPECT_EQ(n.next(today, d), c.next_from_today) << "due " << c.due;
        // Deleting today's occurrence takes an overdue or due item off today.
        n.delete_occurrence(today);
        EXPECT_FALSE(n.contains(today)) << "due " << c.due;
        // Only the item due in three days still shows on its own day, because deleting today's
        // occurrence does not touch a later date.
        EXPECT_EQ(n.contains(today + c.due), c.due > 0) << "due " << c.due;
    }
}

TEST(Items, UnreadableDatesTravelAsAnOption) {
    Notice n;
    // The text inside the brackets is kept byte for byte, newline included, and reading goes on
    // with the next property, so Remind still takes effect.
    ASSERT_TRUE(read_item(n, "Dates [Hourly 3 End\n] Remind [4] ]"));
    EXPECT_TRUE(n.empty());
    EXPECT_STREQ(n.get_option("Dates"), "Hourly 3 End\n");
    EXPECT_EQ(n.remind(), 4);
    std::string block = item_block(n);
    // Two Dates entries are written: the item's own empty date set first, then the text that could
    // not be read, so that it is not lost.
    EXPECT_NE(block.find("Dates [Empty End\n]\nDates [Hourly 3 End\n]\n"), std::string::npos)
        << block;
}

TEST(Items, ReadFailures) {
    // In the Text row the length claims 5 characters, so "abc]]" is taken as the text and the
    // closing "]]" is then missing. A missing opening bracket counts as a bad property name, and
    // weekday 40 lies outside 1 to 7.
    struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"Remind [1]", "incomplete item"},
        {"Remind [1] 7x [2] ]", "error reading item property name"},
        {"Remind 1] ]", "error reading item property name"},
        {"Remind [x] ]", "error reading item property"},
        {"Text [5 [abc]] ]", "error reading item property"},
        {"Wdays [1 40] ]", "error reading item property"},
    };
    for (auto& c : cases) {
        Notice n;
        std::string body = c.body;
        TextReader r(body.data(), body.size());
        EXPECT_FALSE(n.read(&r)) << c.body;
        EXPECT_STREQ(last_read_error, c.message) << c.body;
        EXPECT_EQ(r.state(), 2) << c.body;
    }
}

TEST(Items, LegacyWeekendIn1995) {
    Notice n;
    // Weekdays count from Sunday as 1, so 1 and 7 are the weekend; Deleted gives day, month and
    // year. A day must satisfy weekday, month and year range together.
    ASSERT_TRUE(read_item(
        n, "Wdays [1 7] Months [1 2 3 4 5 6 7 8 9 10 11 12] Years [1995 1995] "
           "Deleted [7 1 1995] ]"));
    EXPECT_TRUE(n.contains(D(1, 1, 1995)));   // a Sunday
    EXPECT_FALSE(n.contains(D(7, 1, 1995)));  // deleted Saturday
    EXPECT_TRUE(n.contains(D(8, 1, 1995)));
    EXPECT_FALSE(n.contains(D(2, 1, 1995)));
    // This is a Saturday too, but the year range ends with 1995.
    EXPECT_FALSE(n.contains(D(6, 1, 1996)));
    Notice none;
    // Without a Months list no month is selected, so the rule matches no day at all.
    ASSERT_TRUE(read_item(none, "Wdays [1 7] Years [1995 1995] ]"));
    EXPECT_TRUE(none.empty());
    Notice yearly;
    ASSERT_TRUE(read_item(yearly, "Mdays [25] Months [12] EveryYear [] ]"));
    EXPECT_EQ(yearly.type(), 11);
}

TEST(Items, CloneHasAFreshUidAndTheSameContents) {
    Appointment a;
    a.set_text("dentist");
    a.set_start(540);
    a.set_option("Where", "town");
    a.set_month_based_repeat(1, D(3, 2, 1995));
    charArray scratch;
    a.write(&scratch);  // makes the uid persistent
    auto c = a.clone();
    ASSERT_NE(c->as_appointment(), nullptr);
    EXPECT_STRNE(c->uid(), a.uid());
    // The original's uid became persistent when it was written, but the clone's new uid has not
    // been in a file yet, so that flag is not copied.
    EXPECT_EQ(c->uid_persistent(), 0);
    EXPECT_STREQ(c->text(), "dentist");
    EXPECT_EQ(c->as_appointment()->start(), 540);
    EXPECT_EQ(c->as_appointment()->alarms(), nullptr);
    EXPECT_STREQ(c->get_option("Where"), "town");
    EXPECT_TRUE(c->contains(D(3, 3, 1995)));
}


// ---- item texts with a length beyond the file ----

// Run in a child with its address space limited, so that reserving room for the claimed length
// instead of checking it first fails the test rather than passing slowly.
void read_text_longer_than_the_file() {
#if !defined(SUITE_SANITIZE)
    // One gibibyte is less than the 2000000000 bytes the text claims, so a buffer of that size
    // can't be had. Sanitizer builds skip the limit because they reserve far more address space
    // than this for themselves.
    struct rlimit limit = {size_t(1) << 30, size_t(1) << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
    const char body[] = "Text [2000000000 [short]]\n]";
    TextReader r(body, strlen(body));
    Notice n;
    // Text set beforehand shows what a failed read leaves behind: the old text is gone and the
    // item's text is empty.
    n.set_text("before");
    bool ok = !n.read(&r) && strcmp(last_read_error, "error reading item property") == 0 &&
              strcmp(n.text(), "") == 0 && r.state() == 2;
    exit(ok ? 0 : 1);
}

TEST(ItemText, LengthLargerThanTheFileFailsWithoutReading) {
    // The limit on address space holds for the whole process, so the check runs in a child and
    // reports through its exit code; the other tests keep their memory.
    EXPECT_EXIT(read_text_longer_than_the_file(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dayloom
