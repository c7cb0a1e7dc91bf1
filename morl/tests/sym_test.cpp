// Unit tests of the hashed symbol tables and what is built on them: the hash function, chains
// holding colliding names, duplicate names refused without change, name definitions and start
// conditions declared twice, and the texts of bracket expressions.
#include "morl.h"
#include "misc.h"
#include "nfa.h"
#include "sym.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace morl;

TEST(SymbolHash, DoublesAndAddsModulo101)
{
    EXPECT_EQ(hashed_index("", HASH_BUCKETS), 0);
    EXPECT_EQ(hashed_index("a", HASH_BUCKETS), 97);
    // The hash doubles the running value and adds the next byte: 2 * 97 + 98 = 292, which leaves
    // 90 modulo 101.
    EXPECT_EQ(hashed_index("ab", HASH_BUCKETS), (2 * 97 + 98) % 101);
    // Bytes are taken unsigned.
    EXPECT_EQ(hashed_index("\xff", HASH_BUCKETS), 255 % 101);
}

TEST(SymbolTable, CollidingNamesShareAChainAndStayApart)
{
    reset_run_state();
    // Collect names that fall into one bucket.
    std::map<int, std::vector<std::string>> buckets;
    // 2000 names over 101 buckets average almost 20 in each, so a shared bucket is easy to find.
    for (int i = 0; i < 2000; ++i)
        buckets[hashed_index("n" + std::to_string(i), HASH_BUCKETS)].push_back(
            "n" + std::to_string(i));
    // The map is ordered, so this is the lowest bucket in use.
    const auto &same = buckets.begin()->second;
    ASSERT_GE(same.size(), 3u);
    for (size_t i = 0; i < same.size(); ++i)
        ASSERT_EQ(hashed_insert(same[i], "t" + same[i], static_cast<int>(i), TABLE_DEFINITIONS), 0);
    EXPECT_TRUE(symbol_table_check_invariants(TABLE_DEFINITIONS));
    for (size_t i = 0; i < same.size(); ++i) {
        // Each name must give back its own text and value, not those of another entry in the
        // chain.
        lookup_result r = hashed_lookup(same[i], TABLE_DEFINITIONS);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.text, "t" + same[i]);
        EXPECT_EQ(r.value, static_cast<int>(i));
    }
    lookup_result none = hashed_lookup("absent", TABLE_DEFINITIONS);
    // The value 0 alone does not mean absent, since the first name above was stored with 0; the
    // found flag tells the two apart.
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.value, 0);
    EXPECT_TRUE(none.text.empty());
}

TEST(SymbolTable, ADuplicateNameIsRefusedAndChangesNothing)
{
    reset_run_state();
    EXPECT_EQ(hashed_insert("x", "first", 1, TABLE_CONDITIONS), 0);
    // A refused insertion returns -1 and leaves the stored text and value as they were.
    EXPECT_EQ(hashed_insert("x", "second", 2, TABLE_CONDITIONS), -1);
    EXPECT_EQ(hashed_lookup("x", TABLE_CONDITIONS).text, "first");
    EXPECT_EQ(hashed_lookup("x", TABLE_CONDITIONS).value, 1);
    // The three tables are separate.
    EXPECT_FALSE(hashed_lookup("x", TABLE_DEFINITIONS).found);
    EXPECT_TRUE(symbol_table_check_invariants(TABLE_CONDITIONS));
}

TEST(SymbolTable, ADefinitionGivenTwiceKeepsTheFirstAndIsASyntaxError)
{
    reset_run_state();
    define_name("DIGIT", "[0-9]");
    EXPECT_EQ(syntax_error_seen, 0);
    testing::internal::CaptureStderr();
    define_name("DIGIT", "[a-z]");
    std::string err = testing::internal::GetCapturedStderr();
    // No input file name has been set since the reset, so the message shows an empty one.
    EXPECT_EQ(err, "\"\", line 1: name defined twice\n");
    EXPECT_EQ(syntax_error_seen, 1);
    // Asserted first because the next line dereferences the pointer, which is null for an unknown
    // name.
    ASSERT_NE(name_definition_text("DIGIT"), nullptr);
    EXPECT_EQ(*name_definition_text("DIGIT"), "[0-9]");
    EXPECT_EQ(name_definition_text("LETTER"), nullptr);
}

TEST(StartConditions, ADuplicateIsAddedUnderANewNumberButLookupsFindTheFirst)
{
    reset_run_state();
    input_file_name = "r.l";
    declare_start_condition("INITIAL", 0);
    declare_start_condition("A", 0);
    testing::internal::CaptureStderr();
    declare_start_condition("A", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\"r.l\", line 1: start condition A declared twice\n");
    // Unlike a repeated definition, a repeated condition is reported but is not counted as a
    // syntax error.
    EXPECT_EQ(syntax_error_seen, 0);
    EXPECT_EQ(sc_count, 3);
    // Condition numbers start at 1, which leaves 0 to mean not found.
    EXPECT_EQ(find_start_condition("A"), 2);
    EXPECT_EQ(sc_exclusive[3], 1);
    EXPECT_EQ(find_start_condition("B"), 0);
    // The generated constants are one less than the condition numbers: INITIAL is condition 1 and
    // is written as 0. The duplicate still gets its own line.
    EXPECT_EQ(action_text, "#define INITIAL 0\n#define A 1\n#define A 2\n");
    // Each condition owns two fresh epsilon states.
    EXPECT_EQ(nfa_symbol[sc_start[3]], SYM_EPSILON);
    EXPECT_EQ(sc_bol_start[3], sc_start[3] + 1);
}

TEST(StartConditions, TheTableGrowsByForty)
{
    reset_run_state();
    int before = reallocation_count;
    for (int i = 0; i < 45; ++i)
        declare_start_condition("S" + std::to_string(i), 0);
    EXPECT_EQ(sc_table_size, 80);
    // Only the condition table may grow here. The 45 conditions also make 90 NFA states, two each,
    // which is far below the first size of the state table.
    EXPECT_EQ(reallocation_count, before + 1);
    // S0 is condition 1, so S44 is 45, past the original 40 entries.
    EXPECT_EQ(find_start_condition("S44"), 45);
    EXPECT_EQ(sc_name[45], "S44");
}

TEST(ClassTexts, ABracketTextFindsItsClassNumber)
{
    reset_run_state();
    // Zero means that the text has not been seen, so class numbers must start above it.
    EXPECT_EQ(class_text_find("abc"), 0);
    class_text_add("abc", 4);
    // The leading ^ is part of the text, so a class and its negation are separate entries.
    class_text_add("^abc", 5);
    EXPECT_EQ(class_text_find("abc"), 4);
    EXPECT_EQ(class_text_find("^abc"), 5);
    EXPECT_TRUE(symbol_table_check_invariants(TABLE_CLASSES));
}

}  // namespace
