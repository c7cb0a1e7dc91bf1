// Unit tests of the calendar container, the calendar file's names, and the occurrence order:
// the Calendar operations keep their invariants and order, CalFile derives its backup,
// temporary and directory names from the file name, and the O(n log n) occurrence sort gives
// the same sequence of keys as the plain selection sort it replaces.
#include <gtest/gtest.h>

#include <tcl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cal_tcl.h"
#include "calendar.h"
#include "calfile.h"
#include "collect.h"
#include "item.h"
#include "item_tcl.h"
#include "textreader.h"

namespace dayloom {
namespace {

// Each calendar looks in its own option map first and then in the shared defaults. A set therefore
// hides the default, a delete brings it back, and a name found in neither map gives a null
// pointer.
TEST(Calendar, OptionsFallBackToTheSharedDefaults) {
    Calendar cal;
    EXPECT_STREQ(cal.get_option("MondayFirst"), "0");
    EXPECT_STREQ(cal.get_option("DefaultAlarms"), "0 5 10 15");
    cal.set_option("MondayFirst", "1");
    EXPECT_STREQ(cal.get_option("MondayFirst"), "1");
    // This reads the shared map directly. If set_option wrote through to it, the value would be
    // "1" here and would show up in each other calendar without a setting of its own.
    EXPECT_STREQ(Calendar::defaults().get("MondayFirst"), "0");
    cal.delete_option("MondayFirst");
    EXPECT_STREQ(cal.get_option("MondayFirst"), "0");
    EXPECT_EQ(cal.get_option("NoSuchOption"), nullptr);
    cal.check_invariants();
}

// The calendar holds the very pointers it was given, which is why items are compared by address.
// Items a and c are left to it at the end, while b is taken back by the test.
TEST(Calendar, RemoveTakesOutOnlyThatItemAndKeepsTheOrder) {
    Calendar cal;
    Notice* a = new Notice;
    Notice* b = new Notice;
    Notice* c = new Notice;
    cal.add(a);
    cal.add(b);
    cal.add(c);
    // This notice lives on the stack and is never added, so removing it has to change nothing. A
    // remove that dropped some item regardless would give a count of 2 on the next check.
    Notice stranger;
    cal.remove(&stranger);
    ASSERT_EQ(cal.item_count(), 3);
    cal.remove(b);
    ASSERT_EQ(cal.item_count(), 2);
    EXPECT_EQ(cal.item(0), a);
    EXPECT_EQ(cal.item(1), c);
    std::unique_ptr<Item> back(b);  // the caller owns a removed item again
    cal.check_invariants();
}

// Starting from x, y, x, the result y, x shows that the first x went. Removing the last one would
// leave x, y, and removing both would leave a count of 1.
TEST(Calendar, ExcludeRemovesTheFirstOfEqualNames) {
    Calendar cal;
    cal.include("x");
    cal.include("y");
    cal.include("x");
    cal.exclude("x");
    ASSERT_EQ(cal.include_count(), 2);
    EXPECT_STREQ(cal.included(0), "y");
    EXPECT_STREQ(cal.included(1), "x");
    cal.exclude("absent");
    EXPECT_EQ(cal.include_count(), 2);
    cal.check_invariants();
}

TEST(Calendar, HiddenUidsAreCopiedOnceAndRestricted) {
    Calendar cal;
    std::string uid = "u1";
    cal.hide(uid.c_str());
    uid[1] = '9';  // the calendar keeps a copy of its own
    // With a copy stored, this call meets an equal uid and adds nothing, so the size is 2 after
    // u2. Had the pointer been kept, the stored text would now read "u9" and the size would be 3.
    cal.hide("u1");
    cal.hide("u2");
    EXPECT_EQ(cal.hidden().size(), 2);
    EXPECT_TRUE(cal.is_hidden("u1"));
    UidSet keep;
    keep.insert("u2");
    keep.insert("other");
    // The result is the intersection: {u1, u2} restricted to {u2, other} leaves {u2}. The uid
    // "other" was never hidden and must not become so.
    cal.restrict_hidden(keep);
    EXPECT_FALSE(cal.is_hidden("u1"));
    EXPECT_TRUE(cal.is_hidden("u2"));
    EXPECT_EQ(cal.hidden().size(), 1);
    cal.check_invariants();
}

TEST(Calendar, ReadReplacesTheContentsAndWriteGivesThemBack) {
    // The string a]b appears in two encodings. An option value escapes the bracket with a
    // backslash, whereas Include states the length 3 up front and so carries the bracket as it is.
    const char text[] =
        "Calendar [v1.7]\n"
        "Zeta [z]\n"
        "Alpha [a\\]b]\n"
        "Include [3 [a]b]]\n"
        "Hide [h1]\n"
        "Note [\n"
        "Length [30]\n"
        "Uid [n1]\n"
        "Text [2 [hi]]\n"
        "Remind [1]\n"
        "Hilite [always]\n"
        "Dates [Empty End\n"
        "]\n"
        "]\n";
    Calendar cal;
    // These two entries are absent from the text, so a read that merged into the old contents
    // would be caught by the include count and by the lookup of Stale below.
    cal.include("stale");
    cal.set_option("Stale", "1");
    // The terminating null is not part of the input, hence the minus one.
    TextReader reader(text, sizeof text - 1);
    ASSERT_TRUE(cal.read(&reader)) << last_read_error;
    EXPECT_EQ(cal.include_count(), 1);
    EXPECT_STREQ(cal.included(0), "a]b");
    EXPECT_EQ(cal.get_option("Stale"), nullptr);
    EXPECT_STREQ(cal.get_option("Alpha"), "a]b");
    ASSERT_EQ(cal.item_count(), 1);
    EXPECT_NE(cal.item(0)->as_notice(), nullptr);
    charArray out;
    cal.write(&out);
    std::string written(out.as_pointer(), size_t(out.size()));
    // The two option lines are 9 and 13 bytes long, which makes the 22 bytes replaced below. The
    // rest has to come back byte for byte.
    std::string expected(text);
    // Options come out sorted by name.
    expected.replace(expected.find("Zeta [z]\nAlpha [a\\]b]\n"), 22, "Alpha [a\\]b]\nZeta [z]\n");
    EXPECT_EQ(written, expected);
    cal.check_invariants();
}

TEST(Calendar, AReaderInItsErrorStateFailsWithItsOwnMessage) {
    Calendar cal;
    TextReader reader("/nonexistent/calendar/file");
    EXPECT_FALSE(cal.read(&reader));
    EXPECT_STREQ(last_read_error, "could not open file");
}

// The expected directory keeps its trailing slash, and a bare name gives "./", so a file name can
// be appended to it directly.
struct NameCase {
    const char* file;
    const char* dir;
    const char* backup;
};

class CalFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(CalFileNames, DeriveFromTheFileName) {
    const NameCase& c = GetParam();
    CalFile f(0, c.file);
    EXPECT_STREQ(f.name(), c.file);
    EXPECT_STREQ(f.dir(), c.dir);
    EXPECT_STREQ(f.backup_name(), c.backup);
    // The process id is in decimal: for "/a/b/cal" in process 42 the temporary name is
    // "/a/b/dayloom42~". The calendar's own file name plays no part in it.
    std::string temp = std::string(c.dir) + "dayloom" + std::to_string(getpid()) + "~";
    EXPECT_EQ(std::string(f.temp_name()), temp);
    EXPECT_EQ(f.calendar()->item_count(), 0);
    EXPECT_EQ(f.modified(), 0);
}

// The cases are a name without a slash, a nested path, a file directly under the root, and a path
// ending in a slash, where the part after the last slash is empty and the backup is just "~" in
// that directory.
INSTANTIATE_TEST_SUITE_P(
    Names, CalFileNames,
    ::testing::Values(NameCase{"cal", "./", "cal~"}, NameCase{"/a/b/cal", "/a/b/", "/a/b/cal~"},
                      NameCase{"/cal", "/", "/cal~"}, NameCase{"d/", "d/", "d/~"}));

TEST(CalFile, AForcedReadOnlyFileIsReadOnlyFromTheStart) {
    CalFile f(1, "/nonexistent/x");
    EXPECT_EQ(f.calendar()->readonly(), 1);
    EXPECT_FALSE(f.save());
    EXPECT_STREQ(last_file_error, "permission denied");
}

// The order of the Part as a plain selection sort: the oracle for order_occurrences.
void selection_sort(std::vector<Occurrence>& v) {
    for (size_t i = 0; i < v.size(); i++) {
        size_t best = i;
        for (size_t j = i + 1; j < v.size(); j++) {
            if (occurrence_before(v[j], v[best])) best = j;
        }
        // This swap can carry an occurrence past others equal to it, so ties may end up in another
        // order than order_occurrences gives. That is why the results are compared by key and not
        // by item.
        std::swap(v[i], v[best]);
    }
}

std::string key_of(const Occurrence& o) {
    Item* it = o.item->item();
    Appointment* a = it->as_appointment();
    return std::to_string(o.date.day_number()) + "/" + std::to_string(a ? a->start() : -1) + "/" +
           std::to_string(it->done()) + std::to_string(it->todo()) + "/" + it->text();
}

// Teardown order matters: the wrappers refer to both the items and the interpreter, so they are
// destroyed first, then the interpreter, and the items go last, when owned_ is destroyed with the
// fixture.
class Ordering : public ::testing::Test {
protected:
    void SetUp() override { interp_ = Tcl_CreateInterp(); }
    void TearDown() override {
        for (Item_Tcl* o : objects_) Object::destroy(o);
        Tcl_DeleteInterp(interp_);
    }
    // The start is ignored for a notice. Both the item and its wrapper are recorded here, so a
    // test must not free what it gets back.
    Item_Tcl* make(bool appointment, int start, int todo, int done, const char* text) {
        Item* it;
        if (appointment) {
            auto* a = new Appointment;
            a->set_start(start);
            it = a;
        } else {
            it = new Notice;
        }
        it->set_text(text);
        it->set_todo(todo);
        it->set_done(done);
        owned_.emplace_back(it);
        Item_Tcl* o = Item_Tcl::create(interp_, it, nullptr);
        objects_.push_back(o);
        return o;
    }
    Tcl_Interp* interp_ = nullptr;
    std::vector<std::unique_ptr<Item>> owned_;
    std::vector<Item_Tcl*> objects_;
};

TEST_F(Ordering, OneDayPutsDoneThenTodoThenTextThenAppointmentsByTime) {
    Occurrences occ;
    const char* expected[] = {"done", "todo-a", "todo-b", "apple", "zebra", "early", "late"};
    Item_Tcl* items[] = {make(true, 900, 0, 0, "late"),  make(false, 0, 0, 0, "zebra"),
                         make(false, 0, 1, 0, "todo-b"), make(true, 480, 0, 0, "early"),
                         make(false, 0, 0, 0, "apple"),  make(false, 0, 1, 1, "done"),
                         make(false, 0, 1, 0, "todo-a")};
    for (Item_Tcl* it : items) {
        Occurrence o;
        o.item = it;
        o.date = Date(500);
        occ.append(o);
    }
    order_occurrences(occ);
    ASSERT_EQ(occ.size(), 7);
    for (int i = 0; i < 7; i++) EXPECT_STREQ(occ[i].item->item()->text(), expected[i]);
    reverse_occurrences(occ);
    EXPECT_STREQ(occ[0].item->item()->text(), "late");
    EXPECT_STREQ(occ[6].item->item()->text(), "done");
}

TEST_F(Ordering, TheFastSortAgreesWithTheSelectionSort) {
    std::mt19937 rng(7);
    const char* texts[] = {"a", "b", "c", "ab", ""};
    std::vector<Item_Tcl*> pool;
    for (int i = 0; i < 40; i++) {
        int todo = int(rng() % 2);
        pool.push_back(make(rng() % 2 == 0, int(rng() % 4) * 30, todo, todo ? int(rng() % 2) : 0,
                            texts[rng() % 5]));
    }
    Occurrences occ;
    std::vector<Occurrence> oracle;
    // Forty items on five days allow 200 different pairs at most, so 300 draws are certain to
    // contain duplicates, and ties are exercised.
    for (int i = 0; i < 300; i++) {
        Occurrence o;
        o.item = pool[rng() % pool.size()];
        o.date = Date(int32_t(rng() % 5));
        occ.append(o);
        oracle.push_back(o);
    }
    order_occurrences(occ);
    selection_sort(oracle);
    for (int i = 0; i < occ.size(); i++) {
        EXPECT_EQ(key_of(occ[i]), key_of(oracle[size_t(i)])) << "at " << i;
        if (i > 0) {
            // Equal neighbours are allowed, so the check is that no occurrence comes strictly
            // before its predecessor.
            EXPECT_FALSE(occurrence_before(occ[i], occ[i - 1]));
        }
    }
}

}  // namespace
}  // namespace dayloom
