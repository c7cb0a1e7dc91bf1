// Unit tests of the rules-file scanner and grammar together: a rules text is parsed and the
// tables it leaves are inspected (classes, start-condition machines, rule types and lines, the
// REJECT and yymore notes, definitions and the action text).
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "nfa.h"
#include "parse.h"
#include "scan.h"
#include "sym.h"
#include "scratch_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace morl;

// Opened by the first parse and shared by the later ones.
FILE *scratch_output = nullptr;

// Parses `text` as the only rules file; the scanner's output goes to a scratch file.
int parse_text(const std::string &text, bool caseless_run = false)
{
    // The options and the output are set after the reset, so it cannot undo them.
    reset_run_state();
    caseless = caseless_run ? 1 : 0;
    to_stdout = 1;
    if (!scratch_output)
        scratch_output = std::tmpfile();
    output_file = scratch_output;
    // Static, so one file serves all the parses of this process and is removed when the program
    // ends.
    static const morl_test::scratch_rules_file rules_file("morl_parse_test");
    const std::string &path = rules_file.path;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the scanner opens it. Each parse replaces the previous text.
    std::ofstream(path) << text;
    open_rules_input(path.c_str());
    // Set after the file is opened, so that messages and #line directives carry a fixed name
    // instead of the scratch path.
    input_file_name = "r.l";
    int result = parse_rules();
    // Checked whatever the result, so a failed parse must leave a consistent state table too.
    EXPECT_TRUE(nfa_check_invariants());
    return result;
}

// Copies one class out of ccl_members, where the members of all classes lie one after another.
std::vector<int> class_members(int cls)
{
    return std::vector<int>(ccl_members.begin() + ccl_start[cls],
                            ccl_members.begin() + ccl_start[cls] + ccl_len[cls]);
}

// The rules whose accepting states can be reached from a start machine by any path.
std::set<int> rules_reachable(int start)
{
    // Follows both transitions of every state whatever its symbol, so unlike an epsilon closure it
    // finds each rule that some input could reach.
    std::set<int> seen{start}, rules;
    std::vector<int> work{start};
    while (!work.empty()) {
        int s = work.back();
        work.pop_back();
        // A number carrying TRAIL_HEAD_MARK marks the end of a rule's head before its trailing
        // context, not a complete match.
        if (nfa_accept[s] && !(nfa_accept[s] & TRAIL_HEAD_MARK))
            rules.insert(nfa_accept[s]);
        for (int t : {nfa_out1[s], nfa_out2[s]})
            if (t && seen.insert(t).second)
                work.push_back(t);
    }
    return rules;
}

TEST(Grammar, CaselessRangesAndTheUpperClassHoldLowerCaseLetters)
{
    ASSERT_EQ(parse_text("%%\n[A-C]\tx;\n[[:upper:]]\ty;\n", true), 0);
    // Classes are numbered in the order they are written, so [A-C] is 1 and [[:upper:]] is 2.
    EXPECT_EQ(class_members(1), (std::vector<int>{'a', 'b', 'c'}));
    std::vector<int> upper = class_members(2);
    ASSERT_EQ(upper.size(), 26u);
    for (int c : upper)
        EXPECT_TRUE(c >= 'a' && c <= 'z') << c;
    EXPECT_EQ(syntax_error_seen, 0);
}

TEST(Grammar, ScopesNestAndExclusiveConditionsTakeOnlyTheirRules)
{
    // Nested scopes add up, so x is active in both A and B, while y, after the inner scope closes,
    // is active in A only. z has no scope and goes to INITIAL and to A, declared with %s, but not
    // to B, declared with %x.
    ASSERT_EQ(parse_text("%s A\n%x B\n%%\n<A>{\n<B>{\nx\tone;\n}\ny\ttwo;\n}\nz\tthree;\n"), 0);
    EXPECT_EQ(syntax_error_seen, 0);
    int initial = find_start_condition("INITIAL"), a = find_start_condition("A"),
        b = find_start_condition("B");
    EXPECT_EQ(rules_reachable(sc_start[a]), (std::set<int>{1, 2, 3, default_rule}));
    EXPECT_EQ(rules_reachable(sc_start[b]), (std::set<int>{1, default_rule}));
    EXPECT_EQ(rules_reachable(sc_start[initial]), (std::set<int>{3, default_rule}));
    EXPECT_EQ(default_rule, 4);
    // The default rule is counted too: three written rules and one added at the end.
    EXPECT_EQ(rule_count, 4);
}

TEST(Grammar, LineStartRulesGoToTheLineStartMachines)
{
    ASSERT_EQ(parse_text("%x X\n%%\n^a\tone;\n<X>^b\ttwo;\nc\tthree;\n"), 0);
    EXPECT_EQ(line_start_rules, 1);
    // Condition 1 is INITIAL and 2 is X. The line-start machines hold just the ^ rules, without
    // the default rule.
    EXPECT_EQ(rules_reachable(sc_bol_start[1]), (std::set<int>{1}));
    EXPECT_EQ(rules_reachable(sc_bol_start[2]), (std::set<int>{2}));
    // ^b is kept in X's other machine, and c has no scope and so stays out of an exclusive
    // condition.
    EXPECT_EQ(rules_reachable(sc_start[2]), (std::set<int>{default_rule}));
}

TEST(Grammar, ABarActionKeepsItsOwnLineAndFallsThrough)
{
    ASSERT_EQ(parse_text("%%\na\t|\nb\tx;\n"), 0);
    EXPECT_EQ(rule_line[1], 2);
    EXPECT_EQ(rule_line[2], 3);
    // All generated code shares one buffer, and the rule actions begin at actions_offset.
    std::string actions(action_text.c_str() + actions_offset);
    // The first case has neither YY_RULE_SETUP nor YY_BREAK, so control runs on into case 2.
    EXPECT_NE(actions.find("case 1:\n#line 3 \"r.l\"\ncase 2:\nYY_RULE_SETUP\n#line 3 \"r.l\"\nx;\n\tYY_BREAK\n"),
              std::string::npos)
        << actions;
}

TEST(Grammar, TrailingContextKinds)
{
    ASSERT_EQ(parse_text("%%\nab/cd\tone;\na*/b\ttwo;\na*/b*\tthree;\nx$\tfour;\n"), 0);
    EXPECT_EQ(rule_type[1], RULE_NORMAL);
    EXPECT_EQ(rule_type[2], RULE_NORMAL);
    EXPECT_EQ(rule_type[3], RULE_VARIABLE);
    EXPECT_EQ(rule_type[4], RULE_NORMAL);
    EXPECT_EQ(variable_trail_seen, 1);
    bool head_mark = false;
    // The variable rule needs its head marked in the machine, because no fixed length tells where
    // it ends.
    for (int s = 1; s <= last_nfa_state; ++s)
        if (nfa_accept[s] == (3 | TRAIL_HEAD_MARK))
            head_mark = true;
    EXPECT_TRUE(head_mark);
    std::string actions(action_text.c_str() + actions_offset);
    EXPECT_NE(actions.find("yy_c_buf_p = yy_cp = yy_bp + 2;"), std::string::npos);  // ab/cd
    EXPECT_NE(actions.find("yy_c_buf_p = yy_cp -= 1;"), std::string::npos);        // a*/b, x$
}

TEST(Grammar, RejectAndYymoreCountOnlyInTheirExactSpelling)
{
    // These words differ in case or merely contain the keyword, as REJECTED does.
    ASSERT_EQ(parse_text("%%\na\tx_reject(); Reject; yyMore(); REJECTED;\n"), 0);
    EXPECT_EQ(reject_seen, 0);
    EXPECT_EQ(yymore_seen, 0);
    // Both ways of enclosing an action are covered, plain braces and %{ with %}.
    ASSERT_EQ(parse_text("%%\na\t{ if (x) REJECT; }\nb\t%{ yymore(); %}\n"), 0);
    EXPECT_EQ(reject_seen, 1);
    EXPECT_EQ(yymore_seen, 1);
}

TEST(Grammar, DefinitionsAreTrimmedAndACaretDefinitionIsNotParenthesized)
{
    // In parentheses the ^ would no longer stand at the start of the rule and would lose its
    // line-start meaning, so {BOL} must expand to a bare ^x.
    ASSERT_EQ(parse_text("DIGIT  [0-9]  \t \nBOL ^x\n%%\n{BOL}\tone;\n{DIGIT}+\ttwo;\n"), 0);
    ASSERT_NE(name_definition_text("DIGIT"), nullptr);
    EXPECT_EQ(*name_definition_text("DIGIT"), "[0-9]");
    EXPECT_EQ(line_start_rules, 1);
    EXPECT_EQ(rules_reachable(sc_bol_start[1]), (std::set<int>{1}));
    EXPECT_EQ(syntax_error_seen, 0);
}

TEST(Grammar, CodeGoesToTheDefinitionsPrologAndActionParts)
{
    ASSERT_EQ(parse_text("%{\nint d;\n%}\n  int e;\n%%\n  int p;\n%{\nint q;\n%}\na\tx;\n"), 0);
    std::string defs(action_text.c_str());
    // The prolog and the actions are read from their own offsets in the shared buffer.
    std::string prolog(action_text.c_str() + prolog_offset);
    std::string actions(action_text.c_str() + actions_offset);
    EXPECT_NE(defs.find("#define INITIAL 0\n"), std::string::npos);
    EXPECT_NE(defs.find("#line 2 \"r.l\"\nint d;\n"), std::string::npos) << defs;
    EXPECT_NE(defs.find("int e;\n"), std::string::npos);
    EXPECT_NE(prolog.find("  int p;\n"), std::string::npos) << prolog;
    EXPECT_NE(prolog.find("int q;\n"), std::string::npos);
    // The block delimiters are consumed and must not reach the generated code.
    EXPECT_EQ(prolog.find("%{"), std::string::npos);
    EXPECT_NE(actions.find("case 1:\nYY_RULE_SETUP\n#line 10 \"r.l\"\nx;\n\tYY_BREAK\n"),
              std::string::npos)
        << actions;
}

TEST(Grammar, TheDefaultRuleMatchesEveryCharacterInEveryCondition)
{
    ASSERT_EQ(parse_text("%x X\n%%\n"), 0);
    EXPECT_EQ(default_rule, 1);
    // The default rule's class is stored as the negation of an empty class, which matches every
    // character.
    int negated_empty = 0;
    for (int c = 1; c <= ccl_count; ++c)
        if (ccl_negated[c] && ccl_len[c] == 0)
            negated_empty = c;
    ASSERT_NE(negated_empty, 0);
    for (int sc = 1; sc <= sc_count; ++sc)
        EXPECT_EQ(rules_reachable(sc_start[sc]), (std::set<int>{1}));
    std::string actions(action_text.c_str() + actions_offset);
    EXPECT_NE(actions.find("ECHO;\n\tYY_BREAK\n"), std::string::npos);
}

TEST(Grammar, ABracketWrittenTwiceIsOneClass)
{
    ASSERT_EQ(parse_text("%%\n[abc]\tx;\n[abc]+\ty;\n[^abc]\tz;\n"), 0);
    // The second [abc] takes the number of the first; [^abc] is a different text and gets its own
    // class.
    EXPECT_EQ(ccl_reused, 1);
    EXPECT_EQ(ccl_count, 3);  // [abc], [^abc] and the default rule's class
}

TEST(Grammar, ARecoveryFailureAtTheEndIsResultOne)
{
    testing::internal::CaptureStderr();
    // The message comes when the error is taken and again for the ")" skipped after it.
    const std::string twice =
        "\"r.l\", line 2: unrecognized rule\n\"r.l\", line 2: unrecognized rule\n";
    EXPECT_EQ(parse_text("%%\na)"), 1);  // no newline follows to end the broken rule
    EXPECT_EQ(testing::internal::GetCapturedStderr(), twice);
    testing::internal::CaptureStderr();
    // The result is 0 although an error was reported, so a caller must also look at
    // syntax_error_seen.
    EXPECT_EQ(parse_text("%%\na)\nb\tx;\n"), 0);  // the newline ends the recovery
    EXPECT_EQ(testing::internal::GetCapturedStderr(), twice);
    EXPECT_EQ(syntax_error_seen, 1);
}

TEST(Grammar, DeepNestingOverflowsTheStackAsResultTwo)
{
    std::string deep =
        "%%\n" + std::string(12000, '(') + "a" + std::string(12000, ')') + "\tx;\n";
    // 12000 open parentheses overflow the parser stack, while 2000 still fit.
    EXPECT_EQ(parse_text(deep), 2);
    std::string fine = "%%\n" + std::string(2000, '(') + "a" + std::string(2000, ')') + "\tx;\n";
    EXPECT_EQ(parse_text(fine), 0);
}

}  // namespace
