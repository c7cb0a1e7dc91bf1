// Unit tests of the NFA operations: every machine built from the construction operations must
// accept exactly the language of the regular expression it stands for (checked against the
// standard library's regex over all short strings), keep the state table consistent, and fail
// with the messages of its limits.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "nfa.h"
#include "scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace morl;

// Equivalence classes are switched on and the class list is built for codes 1 to 256. The tests
// that inspect ec_forward and ec_backward rely on starting from this unsplit list.
void fresh_run()
{
    reset_run_state();
    char_set_size = 256;
    equiv_classes = 1;
    ecs_initialise(1, 256);
}

// Moves through the NFA: epsilon closure, then one step per character.
bool character_matches(int symbol, int c)
{
    // Symbols 0 to 255 stand for the character itself.
    if (symbol >= 0 && symbol < 256)
        return symbol == c;
    // A negative symbol names a character class: -3 means class 3, whose members are a slice of
    // the shared ccl_members array.
    if (symbol < 0) {
        int cls = -symbol;
        bool member = false;
        for (int k = 0; k < ccl_len[cls]; ++k)
            if (ccl_members[ccl_start[cls] + k] == c)
                member = true;
        // The negation flag flips the result. For [^a] the stored member is 'a' and the flag is
        // set, so 'b' gives false != true, a match, and 'a' gives true != true, no match.
        return member != (ccl_negated[cls] != 0);
    }
    // Symbols of 256 and above consume no character.
    return false;
}

// Returns the given states plus everything reachable from them without reading a character. A
// state is queued only when its insertion is new, so the epsilon loops of star and plus machines
// cannot keep the search running.
std::set<int> closure(std::set<int> states)
{
    std::vector<int> work(states.begin(), states.end());
    while (!work.empty()) {
        int s = work.back();
        work.pop_back();
        // A character or class state belongs to the result, but its transition needs input and is
        // not followed here.
        if (nfa_symbol[s] != SYM_EPSILON)
            continue;
        // Target 0 means that the transition is absent.
        for (int t : {nfa_out1[s], nfa_out2[s]})
            if (t && states.insert(t).second)
                work.push_back(t);
    }
    return states;
}

// The machine is finished as a rule would be; it accepts when an accepting state is reached.
bool machine_accepts(int machine, const std::string &input)
{
    // A machine is named by its start state, so its number seeds the simulation directly.
    std::set<int> current = closure({machine});
    for (unsigned char c : input) {
        std::set<int> next;
        // Epsilon states were already expanded by closure, and a state that consumes a character
        // has its only transition in nfa_out1.
        for (int s : current)
            if (nfa_symbol[s] != SYM_EPSILON && nfa_out1[s] && character_matches(nfa_symbol[s], c))
                next.insert(nfa_out1[s]);
        current = closure(next);
    }
    // Acceptance is tested only after the last character, so the whole input must match. For the
    // empty string this tests the closure of the start state alone.
    for (int s : current)
        if (nfa_accept[s] != 0)
            return true;
    return false;
}

// Lists the strings breadth first by extending the vector while walking it, which is why the loop
// uses an index and reads the size again each time. A limit of 2 gives "", a, b, aa, ab, ba, bb; a
// limit of 6 gives 127 strings.
std::vector<std::string> strings_over_ab(int max_length)
{
    std::vector<std::string> all{""};
    for (size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(all[i].size()) < max_length) {
            all.push_back(all[i] + "a");
            all.push_back(all[i] + "b");
        }
    return all;
}

int ch(int c)
{
    return new_nfa_state(c);
}

// The builder is stored as a function, not as a finished machine, because the states must be made
// after fresh_run has emptied the tables.
struct machine_case {
    const char *regex;                 // the language, as a regular expression over a and b
    std::function<int()> build;        // the same language from the construction operations
};

// Machines are built left to right, as the grammar builds them: a machine's state range
// covers the states made since its first one.
int alt(int (*x)(), int (*y)()) { int a = x(); int b = y(); return alternate_machines(a, b); }
// The two calls stand in separate statements because C++ does not fix the order in which function
// arguments are evaluated, and the state numbers depend on that order.
int cat(int (*x)(), int (*y)()) { int a = x(); int b = y(); return concat_machines(a, b); }
int a_() { return ch('a'); }
int b_() { return ch('b'); }
int ab_() { return cat(a_, b_); }
int a_or_b() { return alt(a_, b_); }

// An upper bound of -1 in repeat_range_machine means no limit. A zero lower bound is expressed by
// wrapping: a{0,2} is an optional a{1,2}. A fixed count joins the machine to its copies, so a{3}
// is one a followed by repeat_machine(m, 2).
const machine_case machine_cases[] = {
    {"a", [] { return a_(); }},
    {"ab", [] { return ab_(); }},
    {"a|b", [] { return a_or_b(); }},
    {"a|ab", [] { return alt(a_, ab_); }},
    {"a*", [] { return star_machine(a_()); }},
    {"a+", [] { return plus_machine(a_()); }},
    {"a?", [] { return optional_machine(a_()); }},
    {"(ab)*b", [] { int m = star_machine(ab_()); return concat_machines(m, b_()); }},
    {"(a|b)*a", [] { int m = star_machine(a_or_b()); return concat_machines(m, a_()); }},
    {"a?|b+", [] { int m = optional_machine(a_()); return alternate_machines(m, plus_machine(b_())); }},
    {"a{3}", [] { int m = a_(); return concat_machines(m, repeat_machine(m, 2)); }},
    {"a{2,4}", [] { return repeat_range_machine(a_(), 2, 4); }},
    {"a{2,}", [] { return repeat_range_machine(a_(), 2, -1); }},
    {"a{1,1}", [] { return repeat_range_machine(a_(), 1, 1); }},
    {"a{0,2}", [] { return optional_machine(repeat_range_machine(a_(), 1, 2)); }},
    {"(a|b){1,3}", [] { return repeat_range_machine(a_or_b(), 1, 3); }},
    {"(ab?){2}", [] { int a = a_(); int m = concat_machines(a, optional_machine(b_()));
                     // m already holds one ab?, so a single further copy makes the two that {2}
                     // asks for.
                     return concat_machines(m, repeat_machine(m, 1)); }},
    {"(a*b){2,3}", [] { int m = star_machine(a_()); m = concat_machines(m, b_());
                       return repeat_range_machine(m, 2, 3); }},
    {"(a|b|ab)+", [] { int m = a_or_b(); m = alternate_machines(m, ab_()); return plus_machine(m); }},
    {"[^a]b", [] { int c = charclass_open(); charclass_put(c, 'a'); charclass_invert(c);
                  // The class number is negated to become a symbol, the form that
                  // character_matches decodes.
                  int m = new_nfa_state(-c); return concat_machines(m, b_()); }},
};

class MachineLanguage : public ::testing::TestWithParam<machine_case> {};

// Each case is built, finished with an accepting number and compared with std::regex on all 127
// strings of up to six characters. That length also reaches past the upper bounds of a{2,4} and
// (a|b){1,3}, so a machine that accepts too much is noticed too.
TEST_P(MachineLanguage, AcceptsExactlyTheRegexLanguage)
{
    fresh_run();
    const machine_case &c = GetParam();
    int m = c.build();
    // The simulation looks for a nonzero accepting number, so without this step no string would be
    // accepted.
    set_accepting_rule(m, 1);
    std::string why;
    ASSERT_TRUE(nfa_check_invariants(&why)) << why;
    std::regex oracle(c.regex);
    // regex_match requires the whole string to match, as machine_accepts does; regex_search would
    // accept substrings.
    for (const std::string &s : strings_over_ab(6))
        EXPECT_EQ(machine_accepts(m, s), std::regex_match(s, oracle))
            << "pattern " << c.regex << " on \"" << s << "\"";
}

INSTANTIATE_TEST_SUITE_P(Operations, MachineLanguage, ::testing::ValuesIn(machine_cases));

TEST(NfaState, NewStateRecordsRuleTypeAndIsolatesItsCharacter)
{
    fresh_run();
    // new_nfa_state copies these two globals into the state it makes, so they are set before the
    // call.
    rule_count = 7;
    current_state_type = STATE_TRAILING;
    int before = epsilon_states;
    int s = new_nfa_state('x');
    EXPECT_EQ(nfa_first_state[s], s);
    EXPECT_EQ(nfa_last_state[s], s);
    EXPECT_EQ(nfa_final_state[s], s);
    EXPECT_EQ(nfa_assoc_rule[s], 7);
    EXPECT_EQ(nfa_state_type[s], STATE_TRAILING);
    EXPECT_EQ(epsilon_states, before);
    // 'x' is now alone in its equivalence list.
    EXPECT_EQ(ec_forward['x'], 0);
    EXPECT_EQ(ec_backward['x'], 0);
    // Taking 'x' out joins its neighbours: 'w' now links straight to 'y'.
    EXPECT_EQ(ec_forward['w'], 'y');
    new_nfa_state(SYM_EPSILON);
    EXPECT_EQ(epsilon_states, before + 1);
}

// Zero marks the end of an equivalence list and cannot be an entry in it, so NUL is entered under
// the code char_set_size, here 128.
TEST(NfaState, NulIsIsolatedAsTheCharacterSetSizeCode)
{
    fresh_run();
    char_set_size = 128;
    // fresh_run built the list for 256 codes, so it is built again for the smaller set.
    ecs_initialise(1, 128);
    new_nfa_state(0);
    EXPECT_EQ(ec_forward[128], 0);
    EXPECT_EQ(ec_backward[128], 0);
    EXPECT_EQ(ec_forward[127], 0);  // the list now ends at 127
}

TEST(NfaState, TableGrowsByStepsAndCountsReallocations)
{
    fresh_run();
    EXPECT_EQ(nfa_table_size, 2000);
    int before = reallocation_count;
    // 2500 states pass the initial 2000 once, and one step of 1000 is enough to hold them.
    for (int i = 0; i < 2500; ++i)
        new_nfa_state(SYM_EPSILON);
    EXPECT_EQ(nfa_table_size, 3000);
    EXPECT_EQ(reallocation_count, before + 1);
    std::string why;
    EXPECT_TRUE(nfa_check_invariants(&why)) << why;
}

TEST(NfaStateDeathTest, TooManyStatesIsAUserError)
{
    fresh_run();
    // State 30999 is the last that can be made; the next request ends the program with status 1.
    for (int i = 0; i < 30999; ++i)
        new_nfa_state(SYM_EPSILON);
    EXPECT_EQ(last_nfa_state, 30999);
    EXPECT_EXIT(new_nfa_state(SYM_EPSILON), ::testing::ExitedWithCode(1),
                "input rules are too complicated \\(>= 32000 NFA states\\)");
}

TEST(NfaStateDeathTest, ThirdTransitionIsAnInternalError)
{
    fresh_run();
    int e = new_nfa_state(SYM_EPSILON);
    int a = new_nfa_state('a');
    mkxtion(e, a);
    mkxtion(e, a);
    // An epsilon state has room for two transitions, and filling the second one is what this
    // counter records. Two transitions to the same target still count as two.
    EXPECT_EQ(double_epsilon_states, 1);
    // The failing call runs in a child process, so the tables of this process stay usable for the
    // checks that follow.
    EXPECT_EXIT(mkxtion(e, a), ::testing::ExitedWithCode(1),
                "fatal internal error, found too many transitions in mkxtion\\(\\)");
    // A character state has room for one transition only, so its second call already fails.
    mkxtion(a, e);
    EXPECT_EXIT(mkxtion(a, e), ::testing::ExitedWithCode(1), "too many transitions");
}

TEST(NfaMachines, AlternationReusesAFreeEpsilonEnd)
{
    fresh_run();
    int left = optional_machine(ch('a'));  // ends in a free epsilon state
    int end = nfa_final_state[left];
    // Counted before 'b' is made, so that state is part of the expected growth of two.
    int before = last_nfa_state;
    int right = ch('b');
    int m = alternate_machines(left, right);
    EXPECT_EQ(nfa_final_state[m], end);
    EXPECT_EQ(last_nfa_state, before + 2);  // 'b' and the new start, no new end
}

TEST(NfaMachines, DupmachineShiftsTransitionsAndCopiesAcceptingNumbers)
{
    fresh_run();
    int a = ch('a');
    int m = concat_machines(a, star_machine(ch('b')));
    set_accepting_rule(m, 5);
    // Measured after set_accepting_rule, which may itself append a state to the machine.
    int size = nfa_last_state[m] - nfa_first_state[m] + 1;
    int copy = dupmachine(m);
    int shift = copy - m;
    // The copy directly follows the original, so each copied state lies one machine size further
    // on. A machine in states 1 to 5 would be copied to 6 to 10 with a shift of 5.
    EXPECT_EQ(shift, size);
    for (int s = nfa_first_state[m]; s <= nfa_last_state[m]; ++s) {
        EXPECT_EQ(nfa_symbol[s + shift], nfa_symbol[s]);
        // An absent transition stays 0; shifting it would invent a target.
        EXPECT_EQ(nfa_out1[s + shift], nfa_out1[s] ? nfa_out1[s] + shift : 0);
        EXPECT_EQ(nfa_out2[s + shift], nfa_out2[s] ? nfa_out2[s] + shift : 0);
        EXPECT_EQ(nfa_accept[s + shift], nfa_accept[s]);
    }
    EXPECT_EQ(nfa_final_state[copy], nfa_final_state[m] + shift);
}

TEST(NfaMachines, SetAcceptingRuleUsesOrAppendsAnEpsilonState)
{
    fresh_run();
    int m = optional_machine(ch('a'));
    int before = last_nfa_state;
    set_accepting_rule(m, 3);
    // The optional machine already ends in an epsilon state, which can carry the accepting number
    // itself.
    EXPECT_EQ(last_nfa_state, before);
    EXPECT_EQ(nfa_accept[nfa_final_state[m]], 3);

    int n = ch('b');
    set_accepting_rule(n, 4 | TRAIL_HEAD_MARK);
    // The growth of two is the 'b' state and the epsilon state appended after it, since a
    // character state cannot be the accepting one.
    EXPECT_EQ(last_nfa_state, before + 2);
    EXPECT_EQ(nfa_accept[last_nfa_state], 4 | TRAIL_HEAD_MARK);
    EXPECT_EQ(nfa_out1[n], last_nfa_state);
}

TEST(NfaMachines, MarkBeginningAsNormalTurnsOnlyTheLeadingClosure)
{
    fresh_run();
    // Set before any state is made, so every state starts out as trailing and a change to normal
    // is visible.
    current_state_type = STATE_TRAILING;
    int a = star_machine(ch('a'));
    int b = ch('b');
    int m = alternate_machines(a, b);
    // The machine is (a*|b)c. Because a* can match nothing, the state for 'c' is also reachable
    // without input and must be turned as well.
    m = concat_machines(m, ch('c'));
    mark_beginning_as_normal(m);
    // Leading states: reachable from the start through epsilon transitions only.
    std::set<int> leading = closure({m});
    for (int s = 1; s <= last_nfa_state; ++s)
        EXPECT_EQ(nfa_state_type[s], leading.count(s) ? STATE_NORMAL : STATE_TRAILING)
            << "state " << s;
}

TEST(NfaMachinesDeathTest, AnUnknownStateTypeIsAUserError)
{
    fresh_run();
    int s = ch('a');
    // The value is written straight into the table to reach the branch for unknown types.
    nfa_state_type[s] = 3;
    EXPECT_EXIT(mark_beginning_as_normal(s), ::testing::ExitedWithCode(1),
                "bad state type in mark_beginning_as_normal\\(\\)");
}

TEST(NfaRules, FixedTrailingContextWritesTheYytextAdjustment)
{
    fresh_run();
    line_number = 12;
    open_rule_record();
    // The arguments after the machine are the variable flag, the head length and the trail length.
    // A head of 2 makes the action end the token at yy_bp + 2.
    complete_rule(ch('a'), 0, 2, 0);
    EXPECT_NE(action_text.find("case 1:\n*yy_cp = yy_hold_char; /* undo effects of setting up "
                               "yytext */\nyy_c_buf_p = yy_cp = yy_bp + 2;\nYY_DO_BEFORE_ACTION; "
                               "/* set up yytext again */\nYY_RULE_SETUP\n"),
              std::string::npos)
        << action_text;
    open_rule_record();
    // With no fixed head but a trail of 1, the action steps back from the end of the match
    // instead.
    complete_rule(ch('b'), 0, 0, 1);
    EXPECT_NE(action_text.find("yy_c_buf_p = yy_cp -= 1;\n"), std::string::npos);
    EXPECT_EQ(rule_line[2], 12);
    EXPECT_EQ(rule_type[2], RULE_NORMAL);
}

TEST(NfaRules, ContinuedActionKeepsTheRuleOnItsOwnLine)
{
    fresh_run();
    line_number = 8;  // the "|" action's newline has been read
    continued_action = 1;
    open_rule_record();
    complete_rule(ch('a'), 1, 0, 0);
    // The newline has already raised line_number to 8, so the rule is recorded one line earlier.
    EXPECT_EQ(rule_line[1], 7);
    EXPECT_EQ(rule_type[1], RULE_VARIABLE);
    EXPECT_EQ(variable_trail_seen, 1);
    // A continued action falls into the next rule's case, so no setup code is written for it.
    EXPECT_EQ(action_text.find("YY_RULE_SETUP"), std::string::npos);
}

TEST(NfaRulesDeathTest, The8192ndRuleIsTooMany)
{
    fresh_run();
    // Rule 8191 is still accepted; the next one must end the program.
    for (int i = 0; i < 8191; ++i)
        open_rule_record();
    EXPECT_EQ(rule_count, 8191);
    EXPECT_EXIT(open_rule_record(), ::testing::ExitedWithCode(1), "too many rules \\(> 8191\\)!");
}

}  // namespace
