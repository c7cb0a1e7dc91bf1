// Unit tests of the builtin table: it must stay sorted for the bisection, every row must be found
// by its own name, and the lookup's special cases (labels, quoted words, near misses) hold.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sh.init.h"
#include "vn.str.h"

using namespace vorn;

namespace {
std::vector<qchar> q(const char *text) {
    std::vector<qchar> v;
    for (const char *p = text; *p; ++p) v.push_back(static_cast<unsigned char>(*p));
    v.push_back(0);
    return v;
}
}  // namespace

TEST(BuiltinTable, IsSortedByName) {
    for (std::size_t i = 1; i < builtin_count; ++i)
        EXPECT_LT(std::strcmp(builtin_table[i - 1].name, builtin_table[i].name), 0)
            << builtin_table[i - 1].name << " before " << builtin_table[i].name;
}

TEST(BuiltinTable, EveryRowIsFoundByItsName) {
    for (std::size_t i = 0; i < builtin_count; ++i) {
        auto word = q(builtin_table[i].name);
        EXPECT_EQ(find_builtin(word.data(), nullptr), &builtin_table[i]) << builtin_table[i].name;
        EXPECT_LE(builtin_table[i].min_args, builtin_table[i].max_args);
    }
}

TEST(BuiltinTable, PrefixesExtensionsAndQuotedWordsAreNotBuiltins) {
    for (const char *miss : {"ech", "echoo", "sourc", "a", "zzz", ""}) {
        auto word = q(miss);
        EXPECT_EQ(find_builtin(word.data(), nullptr), nullptr) << miss;
    }
    auto quoted = q("echo");
    quoted[0] |= CHAR_QUOTED;
    EXPECT_EQ(find_builtin(quoted.data(), nullptr), nullptr);
}

TEST(BuiltinTable, AWordEndingInAColonIsALabel) {
    auto label = q("again:");
    const builtin_row *row = find_builtin(label.data(), nullptr);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "again:");
    EXPECT_EQ(row->max_args, 0);
    auto colon = q(":");
    EXPECT_STREQ(find_builtin(colon.data(), nullptr)->name, ":");
    auto colons = q("::");
    EXPECT_EQ(find_builtin(colons.data(), nullptr), nullptr);  // begins with a colon: no label
}
