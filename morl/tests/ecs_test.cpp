// Unit tests of the equivalence classes: after isolating characters and refining by classes,
// two characters share a class exactly when no isolation and no class tells them apart (checked
// against that definition on fixed and on seeded random class sets), NUL stands at the
// character-set-size code, and class members are rewritten as one representative per class.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace morl;

constexpr int SIZE = 64;  // a small character set keeps the oracle quick

struct refinement {
    std::vector<int> isolated;
    std::vector<std::vector<int>> classes;  // members in ascending order, NUL as 0 last
};

// The class number of every code 1..size after refinement and numbering.
std::vector<int> refine_and_number(const refinement &r, int size)
{
    ecs_initialise(1, size);
    for (int c : r.isolated)
        ecs_isolate_char(c ? c : size, ec_forward, ec_backward);
    for (const auto &cls : r.classes)
        ecs_refine_by_class(cls.data(), static_cast<int>(cls.size()), ec_forward, ec_backward,
                            size, size);
    number_ecs(ec_forward, ec_backward, size);
    std::vector<int> group(size + 1, 0);
    for (int c = 1; c <= size; ++c)
        group[c] = std::abs(ec_backward[c]);
    return group;
}

// Two codes are equivalent when both are not isolated and every class holds both or neither.
std::vector<int> oracle_groups(const refinement &r, int size)
{
    std::map<std::vector<int>, int> signature_group;
    std::vector<int> group(size + 1, 0);
    int next = 0;
    for (int c = 1; c <= size; ++c) {
        std::vector<int> sig;
        int code = c == size ? 0 : c;
        bool alone = std::find(r.isolated.begin(), r.isolated.end(), code) != r.isolated.end();
        sig.push_back(alone ? -c : 0);
        for (const auto &cls : r.classes)
            sig.push_back(std::find(cls.begin(), cls.end(), code) != cls.end());
        auto it = signature_group.find(sig);
        if (it == signature_group.end())
            it = signature_group.emplace(sig, ++next).first;
        group[c] = it->second;
    }
    return group;
}

void expect_same_partition(const std::vector<int> &a, const std::vector<int> &b)
{
    for (size_t i = 1; i < a.size(); ++i)
        for (size_t j = i + 1; j < a.size(); ++j)
            EXPECT_EQ(a[i] == a[j], b[i] == b[j]) << "codes " << i << " and " << j;
}

TEST(Ecs, OneListAtTheStartAndEveryCodeAloneWithoutClasses)
{
    ecs_initialise(1, SIZE);
    EXPECT_EQ(number_ecs(ec_forward, ec_backward, SIZE), 1);
    EXPECT_EQ(ec_backward[1], 1);
    EXPECT_EQ(ec_backward[SIZE], -1);

    ecs_initialise(0, SIZE);
    for (int c = 1; c <= SIZE; ++c) {
        EXPECT_EQ(ec_backward[c], c);
        EXPECT_EQ(ec_forward[c], NO_TRANSITION_MARK);
    }
}

TEST(Ecs, AlternativesApartBracketTogether)
{
    // a|b isolates both characters; [ab] keeps them in one class apart from the rest.
    refinement alternatives{{1, 2}, {}};
    auto g = refine_and_number(alternatives, SIZE);
    EXPECT_NE(g[1], g[2]);
    EXPECT_NE(g[1], g[3]);

    refinement bracket{{}, {{1, 2}}};
    g = refine_and_number(bracket, SIZE);
    EXPECT_EQ(g[1], g[2]);
    EXPECT_NE(g[1], g[3]);
    EXPECT_EQ(number_ecs(ec_forward, ec_backward, 0), 0);
}

TEST(Ecs, NulStandsAtTheCharacterSetSizeCode)
{
    refinement r{{}, {{5, 0}}};  // a class of code 5 and NUL
    auto g = refine_and_number(r, SIZE);
    EXPECT_EQ(g[5], g[SIZE]);
    EXPECT_NE(g[5], g[6]);
    refinement isolated_nul{{0}, {}};
    g = refine_and_number(isolated_nul, SIZE);
    for (int c = 1; c < SIZE; ++c)
        EXPECT_NE(g[c], g[SIZE]);
}

TEST(Ecs, OverlappingClassesSplitIntoTheirIntersections)
{
    refinement r{{10}, {{1, 2, 3, 4}, {3, 4, 5, 6}, {2, 4, 6, 8, 10}}};
    expect_same_partition(refine_and_number(r, SIZE), oracle_groups(r, SIZE));
}

TEST(Ecs, RandomClassSetsMatchTheDefinition)
{
    std::mt19937 random(20261221);
    for (int round = 0; round < 200; ++round) {
        refinement r;
        int isolated = random() % 4;
        for (int i = 0; i < isolated; ++i)
            r.isolated.push_back(random() % SIZE);
        int classes = 1 + random() % 5;
        for (int k = 0; k < classes; ++k) {
            std::set<int> members;
            int n = 1 + random() % 12;
            for (int i = 0; i < n; ++i)
                members.insert(random() % SIZE);  // 0 is NUL
            std::vector<int> cls(members.begin(), members.end());
            if (!cls.empty() && cls.front() == 0)
                std::rotate(cls.begin(), cls.begin() + 1, cls.end());  // NUL sorts last
            r.classes.push_back(cls);
        }
        SCOPED_TRACE(round);
        expect_same_partition(refine_and_number(r, SIZE), oracle_groups(r, SIZE));
    }
}

TEST(Ecs, ClassMembersBecomeOneRepresentativePerClass)
{
    reset_run_state();
    char_set_size = 256;
    ecs_initialise(1, 256);
    int cls = charclass_open();
    for (int c : {'a', 'b', 'c', 'x'})
        charclass_put(cls, c);
    ecs_refine_by_class(&ccl_members[ccl_start[cls]], ccl_len[cls], ec_forward, ec_backward, 256,
                        256);
    ecs_isolate_char('x', ec_forward, ec_backward);
    int other = charclass_open();
    charclass_put(other, 0);
    charclass_put(other, 'a');
    int count = number_ecs(ec_forward, ec_backward, 256);
    EXPECT_EQ(count, 3);  // {a,b,c}, {x}, everything else
    renumber_class_members();
    ASSERT_EQ(ccl_len[cls], 2);
    EXPECT_EQ(ccl_members[ccl_start[cls]], std::abs(ec_backward['a']));
    EXPECT_EQ(ccl_members[ccl_start[cls] + 1], std::abs(ec_backward['x']));
    // NUL's class is the one of code 256, which is the representative of "everything else"
    // only when it comes first; here code 1 does, so NUL adds no member of its own.
    ASSERT_EQ(ccl_len[other], 1);
    EXPECT_EQ(ccl_members[ccl_start[other]], std::abs(ec_backward['a']));
}

TEST(Ecs, SortCharArrayPutsNulLast)
{
    int chars[] = {'c', 0, 'a', 'b', 0x7f};
    sort_char_array(chars, 5, true);
    EXPECT_EQ(std::vector<int>(chars, chars + 5), (std::vector<int>{'a', 'b', 'c', 0x7f, 0}));
    sort_char_array(chars, 5, false);
    EXPECT_EQ(chars[0], 0);
}

}  // namespace
