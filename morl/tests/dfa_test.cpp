// Unit tests of the subset construction: rules files of every kind (trailing context, REJECT,
// start conditions, line starts, NULs, caseless) are read and turned into a DFA under each table
// form, and the state table must keep its invariants; a damaged table must be caught.
#include "morl.h"
#include "misc.h"
#include "nfa.h"
#include "scan.h"
#include "dfa.h"
#include "scratch_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace morl;

// Reads `rules` as morl would with `options` and builds its DFA; the scanner is never written.
void build_from(const std::string &rules, const std::string &options)
{
    reset_run_state();
    static const morl_test::scratch_rules_file rules_file("morl_dfa_test");
    const std::string &path = rules_file.path;
    std::ofstream(path) << rules;
    std::vector<std::string> words{"morl", "-t", "-w"};
    if (!options.empty())
        words.push_back(options);
    words.push_back(path);
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    parse_command_line(static_cast<int>(words.size()), argv.data());
    static FILE *scratch = std::tmpfile();
    output_file = scratch;
    read_rules();
    build_dfa();
}

const char *const rule_sets[] = {
    "%%\nab\tECHO;\na|b\tECHO;\n(ab)+c\tECHO;\n",
    "%%\nfoo/bar\tECHO;\nfo+/o\tECHO;\n[a-z]+/[0-9]*x\tECHO;\n",
    "%%\nab\tREJECT;\na\tECHO;\nb+\tREJECT;\n",
    "%x S\n%s T\n%%\n<S>a+\tECHO;\n<T,INITIAL>^b\tECHO;\n<*>c$\tECHO;\n<<EOF>>\tyyterminate();\n",
    "%%\na\\0b\tECHO;\n\\0+\tECHO;\n[^\\n]\tECHO;\n",
    "%option caseless\n%%\nif|then|else\tECHO;\n[a-z_][a-z0-9_]*\tECHO;\n\"/*\"([^*]|\\*+[^*/])*\\*+\"/\"\t;\n",
};

const char *const table_forms[] = {"", "-Cem", "-Cf", "-CF", "-8", "-Ca"};

class DfaInvariants : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(DfaInvariants, HoldAfterTheConstruction)
{
    auto [rules, form] = GetParam();
    std::string options = table_forms[form];
    // REJECT cannot be used with full or fast tables.
    if (rules == 2 && (options == "-Cf" || options == "-CF"))
        GTEST_SKIP();
    if (rules == 1 && (options == "-Cf" || options == "-CF"))
        GTEST_SKIP();  // variable trailing context
    build_from(rule_sets[rules], options);
    std::string why;
    EXPECT_TRUE(dfa_check_invariants(&why)) << why;
    EXPECT_GT(dfa_count, start_state_count);
}

INSTANTIATE_TEST_SUITE_P(RuleSetsByForm, DfaInvariants,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Range(0, 6)));

// Each kind of damage the check must see, done to the last state of two or more NFA states.
TEST(DfaInvariants, CatchADamagedTable)
{
    struct damage {
        const char *what;
        void (*apply)(int state);
    };
    const damage cases[] = {
        {"a set out of order", [](int s) { std::swap(dfa_set[s][0], dfa_set[s][1]); }},
        {"an NFA state out of range", [](int s) { dfa_set[s].back() = last_nfa_state + 1; }},
        {"a wrong hash", [](int s) { ++dfa_hash[s]; }},
        {"a repeated set", [](int s) {
             dfa_set[s - 1] = dfa_set[s];
             dfa_hash[s - 1] = dfa_hash[s];
         }},
        {"an accepting number not the lowest", [](int s) { dfa_accept_num[s] += 1; }},
    };
    for (const damage &d : cases) {
        build_from("%%\nabc\tECHO;\nab|b\tECHO;\n", "");
        ASSERT_TRUE(dfa_check_invariants());
        int state = dfa_count;
        while (state > start_state_count + 1 && dfa_set[state].size() < 2)
            --state;
        ASSERT_GT(state, start_state_count + 1);
        d.apply(state);
        EXPECT_FALSE(dfa_check_invariants()) << d.what;
    }
}

}  // namespace
