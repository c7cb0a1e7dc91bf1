// The calendar's containers: the growable arrays (growth, shrink, checks, appending their own
// elements), the option map and uid set hash tables (growth, shrink, order of writing,
// invariants after every operation), the string hash, unique ids and small integer sets.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "arrays.h"
#include "dateset.h"
#include "options.h"
#include "test_support.h"
#include "textreader.h"
#include "uid.h"

namespace dayloom {
namespace {

// ---- growable arrays ----

TEST(Arrays, AppendingOneAtATimeDoubles) {
    intArray a(0);
    EXPECT_EQ(a.allocated(), 0);
    EXPECT_EQ(a.as_pointer(), nullptr);
    std::vector<int> seen;
    for (int i = 0; i < 9; i++) {
        a.append(i);
        seen.push_back(a.allocated());
    }
    // A full array doubles: the third append finds 2 slots used and goes to 4, the fifth goes to 8
    // and the ninth to 16. The first step from 0 to 1 is a case of its own, because doubling zero
    // would never grow.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (int i = 0; i < 9; i++) EXPECT_EQ(a[i], i);
}

TEST(Arrays, LargeRequestGetsExactlyWhatItAsks) {
    intArray a(2);
    // The arguments are the value and then the count. Doubling 2 gives only 4, which is less than
    // the 11 needed, so exactly 11 are allocated; the next append finds the array full and doubles
    // to 22.
    a.append(7, 11);
    EXPECT_EQ(a.allocated(), 11);
    EXPECT_EQ(a.size(), 11);
    a.append(1);
    EXPECT_EQ(a.allocated(), 22);
}

TEST(Arrays, SetSizeKeepsStorageAndReclaimShrinks) {
    intArray a(8);
    a.append(1, 6);
    // Shrinking the size only moves the end, so the 8 slots stay. It takes reclaim to cut the
    // storage to the 2 elements in use, and for an empty array reclaim gives up the storage
    // altogether, leaving a null pointer.
    a.set_size(2);
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(a.allocated(), 8);
    a.reclaim();
    EXPECT_EQ(a.allocated(), 2);
    EXPECT_EQ(a[1], 1);
    a.clear();
    a.reclaim();
    EXPECT_EQ(a.allocated(), 0);
    EXPECT_EQ(a.as_pointer(), nullptr);
}

TEST(Arrays, CopyHasExactlyTheElementsInUse) {
    intArray a(8);
    a.append(5);
    a.append(6);
    a.append(7);
    intArray b(a);
    EXPECT_EQ(b.size(), 3);
    EXPECT_EQ(b.allocated(), 3);
    EXPECT_EQ(b[2], 7);
    intArray c(20);
    // The target holds 15 elements in 20 slots before the assignment, so both its longer contents
    // and its larger storage are put to the test.
    c.append(0, 15);
    c = a;
    EXPECT_EQ(c.size(), 3);
    EXPECT_EQ(c.allocated(), 20);  // assignment never shrinks
    EXPECT_EQ(c[0], 5);
}

TEST(Arrays, FillRemoveAndBufferAppends) {
    const int src[] = {1, 2, 3, 4};
    intArray a(src, 4);
    // The arguments are value, start and count, so only indexes 1 and 2 change.
    a.fill(9, 1, 2);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 9);
    EXPECT_EQ(a[2], 9);
    EXPECT_EQ(a[3], 4);
    intArray b(src, 2);
    a.append(b);
    a.append(src + 2, 2);
    EXPECT_EQ(a.size(), 8);
    EXPECT_EQ(a[7], 4);
    // The argument is a number of elements, not an index, and the whole size is the largest one
    // allowed.
    a.remove(a.size());
    EXPECT_EQ(a.size(), 0);
    intArray filled(3, 4);  // value first, count second
    EXPECT_EQ(filled.size(), 4);
    EXPECT_EQ(filled[3], 3);
}

TEST(Arrays, NewDateSlotsHoldDayZero) {
    DateList list;
    // Growing through set_size exposes slots that no append ever wrote. For dates they must read
    // as day 0 and not as whatever the memory held.
    list.set_size(5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(list[i].day_number(), 0);
}

TEST(ArraysDeathTest, ChecksNameTheClass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit is the size, not the storage: index 1 lies within the 4 allocated slots but only
    // one element is in use. The check for remove has <= instead, as taking out all elements is
    // legal.
    EXPECT_DEATH({ intArray b(4); b.append(1); (void)b[1]; },
                 "intArray::bound_check\\(int\\) const.*val < size_");
    EXPECT_DEATH({ charArray c; c.append('x'); c.remove(2); },
                 "charArray::size_check\\(int\\) const.*val <= size_");
    EXPECT_DEATH({ intArray d(-1); }, "intArray::range_check\\(int\\) const.*val >= 0");
    EXPECT_DEATH({ DateList e; (void)e[0]; }, "DateList::bound_check");
}

// ---- the string hash and the option map ----

TEST(Hash, KnownValues) {
    EXPECT_EQ(key_hash(""), 0u);
    EXPECT_EQ(key_hash("a"), 97u);
    // Each character multiplies the hash so far by 16 and adds its own code, here 97 * 16 + 98 =
    // 1650.
    EXPECT_EQ(key_hash("ab"), 97u * 16 + 98);
    // Bytes above 0x7f count as negative.
    EXPECT_EQ(key_hash("\xff"), 0x0fffff0fu);  // -1, then the top nibble folded away
    // Long keys fold the top nibble back in and stay below 2^28.
    const char* keys[] = {"DefaultAlarms", "DayviewTimeStart", "a_rather_long_option_name_1",
                          "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8"};
    for (const char* k : keys) EXPECT_LT(key_hash(k), 1u << 28) << k;
}

std::string written(const OptionMap& m) {
    charArray out;
    m.write(&out);
    return text_of(out);
}

// A table is rebuilt before three quarters of its slots are used, to one at most half full.
TEST(OptionMap, GrowsBeforeThreeQuartersAreFull) {
    OptionMap m;
    EXPECT_EQ(m.table_size(), 2);
    // The sixth entry shows the limit: 4 * 5 = 20 is below 3 * 8 = 24, but 4 * 6 = 24 is not, so
    // the table goes to 16. In the same way the twelfth entry, with 48 against 48, takes it to 32.
    const int sizes[] = {2, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 32, 32};
    for (int i = 0; i < int(std::size(sizes)); i++) {
        std::string name = "opt" + std::to_string(i);
        m.set(name.c_str(), name.c_str());
        m.check();
        EXPECT_EQ(m.table_size(), sizes[i]) << "after " << i + 1 << " entries";
        // Being strictly below three quarters guarantees an empty slot, which a probe for an
        // absent key needs in order to end.
        EXPECT_LT(4 * m.size(), 3 * m.table_size());
    }
    // The first entry has been through three rebuilds by now, from 2 to 8, 16 and 32 slots.
    EXPECT_STREQ(m.get("opt0"), "opt0");
    EXPECT_STREQ(m.get("opt12"), "opt12");
    EXPECT_EQ(m.get("opt13"), nullptr);
}

TEST(OptionMap, ShrinksWhenLessThanAnEighthIsFull) {
    OptionMap m;
    std::vector<std::string> names;
    for (int i = 0; i < 8; i++) names.push_back("opt" + std::to_string(i));
    for (const auto& n : names) m.set(n.c_str(), "v");
    EXPECT_EQ(m.table_size(), 16);
    // Six removals leave 2 entries, and 8 * 2 = 16 is not less than 16, so the table keeps its
    // size up to exactly this point.
    for (int i = 0; i < 6; i++) {
        m.remove(names[size_t(i)].c_str());
        m.check();
        EXPECT_EQ(m.table_size(), 16) << "with " << m.size() << " entries";
    }
    m.remove(names[6].c_str());  // leaves 1: 8 * 1 < 16
    m.check();
    EXPECT_EQ(m.table_size(), 4);
    EXPECT_EQ(m.size(), 1);
    EXPECT_TRUE(m.contains(names[7].c_str()));
    m.remove("absent");
    EXPECT_EQ(m.size(), 1);
}

TEST(OptionMap, SettingAgainReplacesTheValue) {
    OptionMap m;
    m.set("Colour", "red");
    m.set("Colour", "blue");
    m.check();
    EXPECT_EQ(m.size(), 1);
    EXPECT_STREQ(m.get("Colour"), "blue");
}

TEST(OptionMap, WriteSortsByBytesAndEscapesValues) {
    OptionMap m;
    m.set("b", "x]y");
    m.set("a", "back\\slash");
    m.set("C", "");
    // Upper case sorts first because "C" is byte 67 and "a" is 97. An empty value is still
    // written, as a pair of brackets.
    EXPECT_EQ(written(m), "C []\na [back\\\\slash]\nb [x\\]y]\n");
}

// A space inside the name or a leading digit keeps an option out of the written text only; it
// stays in the map and can still be looked up.
TEST(OptionMap, NamesTheReaderCannotTakeBackAreNotWritten) {
    OptionMap m;
    m.set("good_1", "x");
    m.set("has space", "y");
    m.set("9lives", "z");
    EXPECT_EQ(written(m), "good_1 [x]\n");
    EXPECT_STREQ(m.get("has space"), "y");
}

TEST(OptionMap, ManyInsertionsAndRemovalsKeepTheInvariants) {
    OptionMap m;
    unsigned seed = 12345;
    std::vector<std::string> present;
    for (int step = 0; step < 3000; step++) {
        // A fixed seed and unsigned wrap-around make each run the same. The low bits of such a
        // generator repeat after short periods, so the key comes from bit 16 upwards and the
        // choice between set and remove from bit 8.
        seed = seed * 1103515245u + 12345u;
        std::string key = "k" + std::to_string((seed >> 16) % 97);
        if ((seed >> 8) & 1) {
            m.set(key.c_str(), key.c_str());
        } else {
            m.remove(key.c_str());
        }
        m.check();
    }
    int n = 0;
    for (OptionMap::Iter it(m); it.valid(); it.next()) {
        // Each key was stored as its own value, so a rebuild that paired a key with the wrong
        // value would show here. The count afterwards catches entries that are skipped or visited
        // twice.
        EXPECT_STREQ(it.key(), it.value());
        EXPECT_STREQ(m.get(it.key()), it.value());
        n++;
    }
    EXPECT_EQ(n, m.size());
}

// ---- the uid set ----

TEST(UidSet, StoresPointersAndResizesLikeTheMap) {
    std::vector<std::string> ids;
    // All strings are made before the first insert. The set keeps the pointers it is given, and a
    // vector that grew later could move its strings and leave the set pointing at freed memory.
    for (int i = 0; i < 8; i++) ids.push_back(next_uid());
    UidSet s;
    EXPECT_EQ(s.table_size(), 2);
    for (const auto& id : ids) {
        s.insert(id.c_str());
        s.check();
    }
    EXPECT_EQ(s.table_size(), 16);
    s.insert(ids[0].c_str());
    EXPECT_EQ(s.size(), 8);
    // The copy has the same characters at another address, so it is found only if lookup compares
    // text.
    std::string copy = ids[3];
    EXPECT_TRUE(s.contains(copy.c_str()));
    for (int i = 0; i < 3; i++) {
        s.remove(ids[size_t(i)].c_str());
        s.check();
    }
    // Five entries are left, and 8 * 5 = 40 is not below 16, so nothing shrinks yet.
    EXPECT_EQ(s.table_size(), 16);
    EXPECT_FALSE(s.contains(ids[0].c_str()));
    int n = 0;
    for (UidSet::Iter it(s); it.valid(); it.next()) {
        bool found = false;
        for (const auto& id : ids)
            if (it.value() == id.c_str()) found = true;
        EXPECT_TRUE(found);  // the very pointers that were inserted
        n++;
    }
    EXPECT_EQ(n, 5);
}

TEST(Uid, SuccessiveIdsDifferOnlyInTheCounter) {
    // Declarators are evaluated from left to right, so a is the older id.
    std::string a = next_uid(), b = next_uid();
    // The search runs from the end because the host name may itself contain an underscore; the
    // counter is whatever follows the last one.
    size_t pa = a.rfind('_'), pb = b.rfind('_');
    ASSERT_NE(pa, std::string::npos);
    EXPECT_EQ(a.substr(0, pa), b.substr(0, pb));
    unsigned long ca = std::stoul(a.substr(pa + 1), nullptr, 16);
    unsigned long cb = std::stoul(b.substr(pb + 1), nullptr, 16);
    EXPECT_EQ(cb, ca + 1);
    // host _ hostid _ pid _ counter, numbers in lower-case hex
    char pid[32];
    // With an underscore on both sides, a process id that is merely part of a longer number cannot
    // match.
    snprintf(pid, sizeof pid, "_%x_", unsigned(getpid()));
    EXPECT_NE(a.find(pid), std::string::npos) << a;
}

// ---- the checks of both tables ----

void check_map_with_wrong_count() {
    OptionMapRep m;
    m.set("a", "1");
    // Only one slot is in use, so the recount done by check disagrees with this figure.
    m.count = 2;
    m.check();
}

void check_set_with_wrong_deletecount() {
    UidSet s;
    s.insert("a");
    s.deletecount = 1;
    s.check();
}

void check_set_holding_equal_uids() {
    static const char same[] = "same";
    // An insert would refuse a second equal uid, so the duplicate is made by overwriting two slots
    // by hand. They stay marked as full, which lets the search for y still get past the slot that
    // held x.
    UidSet s(3);
    s.insert("x");
    s.insert("y");
    s.elt[s.find_index("x")] = same;
    s.elt[s.find_index("y")] = same;
    s.check();
}

// Every slot full of another key: a probe for "other" has nowhere to end.
void probe_full_set() {
    static const char held[] = "held";
    // Writing the slots directly bypasses insert, so the table neither grows nor counts the
    // entries. That is why the expected report has a size of 2 and a count of 0.
    UidSet s;
    for (int i = 0; i < s.tsize; i++) {
        s.typ[i] = HT_FULL;
        s.elt[i] = held;
    }
    (void)s.find_index("other");
}

// One entry goes in through set and is counted, while the second is placed by hand and is not,
// hence the count of 1 in the expected report. Both slots of the table are then full.
void probe_full_map() {
    OptionMapRep m;
    m.set("held", "v");
    int e = m.find_index("zzz");  // the one empty slot left
    m.typ[e] = HT_FULL;
    m.key[e] = duplicate_string("zzz");
    m.val[e] = duplicate_string("w");
    (void)m.get("other");
}

// The reports name the table whose check failed, so a broken calendar points at its own table.
TEST(HashTableDeathTest, ChecksNameTheTable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(check_map_with_wrong_count(), "void OptionMapRep::check\\(\\): .*count == j");
    EXPECT_DEATH(check_set_with_wrong_deletecount(),
                 "void UidSet::check\\(\\): .*deletecount == j");
    EXPECT_DEATH(check_set_holding_equal_uids(),
                 "UidSet::check.*strcmp\\(\\(elt\\[i\\]\\),\\( elt\\[j\\]\\)\\) == 0");
}

// An endless probe has to end the process with a report, not hang. The two hash values depend on
// the key and are matched as plain digits, whereas size and count are fixed by the set-up.
TEST(HashTableDeathTest, ProbeWithoutEndIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(probe_full_set(),
                 "hash loop\n   h1 = [0-9]+\n   h2 = [0-9]+\n   sz = 2\n   ct = 0\n"
                 ".*int UidSet::find_index\\(const char \\*\\) const.*0");
    EXPECT_DEATH(probe_full_map(),
                 "hash loop.*sz = 2\n   ct = 1\n"
                 ".*int OptionMapRep::find_index\\(const char \\*\\) const");
}

// ---- small integer sets ----

TEST(SmallIntSet, WriteAndReadBack) {
    SmallIntSet s;
    charArray out;
    // Each member is written with a space before it, so an empty set writes nothing. Members come
    // out in ascending order, whatever order they were inserted in.
    s.write(&out);
    EXPECT_EQ(out.size(), 0);
    s.insert(7);
    s.insert(1);
    s.insert(31);
    s.write(&out);
    EXPECT_EQ(text_of(out), " 1 7 31");
    EXPECT_EQ(s.size(), 3);
    EXPECT_EQ(s.runs(), 3);
    s.insert(2);
    // A run is a stretch of consecutive members. The 2 joins the 1, so 1-2, 7 and 31 are still
    // three runs.
    EXPECT_EQ(s.runs(), 3);
}

TEST(SmallIntSet, ReadStopsBeforeTheFirstNonDigit) {
    const char text[] = " 1 2 x";
    TextReader r(text, strlen(text));
    SmallIntSet s;
    ASSERT_TRUE(s.read(&r));
    EXPECT_TRUE(s.contains(1));
    EXPECT_TRUE(s.contains(2));
    EXPECT_EQ(s.size(), 2);
    // The blank before the x is skipped, but the x itself stays in the reader for whoever reads
    // next.
    EXPECT_EQ(r.peek(), 'x');
}

TEST(SmallIntSet, ReadFailures) {
    // The 3 is a legal member and the 40 is too large, so one bad number after a good one fails
    // the whole read.
    const char big[] = "3 40 ]";
    TextReader r(big, strlen(big));
    SmallIntSet s;
    EXPECT_FALSE(s.read(&r));
    EXPECT_STREQ(last_read_error, "illegal smallintset member");
    EXPECT_EQ(r.state(), 2);
    const char open_ended[] = " 4 5 ";
    TextReader r2(open_ended, strlen(open_ended));
    EXPECT_FALSE(s.read(&r2));  // the text ends before the set does
}

// ---- arrays that append from themselves ----

TEST(ArraysSelfAppend, OwnElementSurvivesTheGrowth) {
    intArray a;
    for (int i = 1; i <= 4; i++) a.append(i * 11);
    ASSERT_EQ(a.size(), a.allocated());  // full: the next append must grow
    a.append(a[0]);
    ASSERT_EQ(a.allocated(), 8);
    // Five elements plus four make 9, one more than the 8 slots. The argument may refer into the
    // storage being replaced, so its value 22 has to be secured before the old storage goes.
    a.append(a[1], 4);  // 9 elements: grows again
    ASSERT_EQ(a.size(), 9);
    const int want[] = {11, 22, 33, 44, 11, 22, 22, 22, 22};
    for (int i = 0; i < 9; i++) EXPECT_EQ(a[i], want[i]) << "index " << i;
}

TEST(ArraysSelfAppend, OwnBufferSurvivesTheGrowth) {
    charArray a;
    append_string(&a, "abcd");
    // Trimming to exactly 4 slots forces the next append to grow. That append fills all 8 slots,
    // so the one after it has to grow as well, with a source that starts in the middle of the old
    // storage.
    a.reclaim();
    ASSERT_EQ(a.allocated(), 4);
    a.append(a.as_pointer(), a.size());
    EXPECT_EQ(text_of(a), "abcdabcd");
    a.append(a.as_pointer() + 2, 2);  // full again: grows from inside its own storage
    EXPECT_EQ(text_of(a), "abcdabcdcd");
}

}  // namespace
}  // namespace dayloom
