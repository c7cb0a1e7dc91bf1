// The NFA: the state table the grammar's actions build machines in, the operations that join
// machines, the rules' records, and the -T dump.  States are numbered from 1.
#pragma once

#include <string>
#include <vector>

namespace morl {

// NFA state table; index 1 .. last_nfa_state
extern std::vector<int> nfa_first_state, nfa_last_state, nfa_final_state;
extern std::vector<int> nfa_symbol, nfa_out1, nfa_out2;
extern std::vector<int> nfa_accept, nfa_assoc_rule, nfa_state_type;
extern int last_nfa_state;
extern int nfa_table_size;
extern int current_state_type;   // STATE_NORMAL or STATE_TRAILING, set by the grammar
extern int epsilon_states;       // statistics
extern int double_epsilon_states;

// NFA construction (nfa.cpp)
int new_nfa_state(int symbol);
void mkxtion(int from, int to);
int concat_machines(int first, int last);
int branch_machines(int first, int second);
int alternate_machines(int first, int second);
int optional_machine(int m);
int plus_machine(int m);
int star_machine(int m);
int dupmachine(int m);
int repeat_machine(int m, int n);
int repeat_range_machine(int m, int low, int high);  // high -1: unbounded
void set_accepting_rule(int m, int number);
void mark_beginning_as_normal(int state);
void open_rule_record();
void complete_rule(int machine, int variable_trail, int head_length, int trail_length);
void print_nfa_states(int start);
bool nfa_check_invariants(std::string *why = nullptr);  // table consistency, for tests

// Start-of-run allocation of the state and rule tables.
void create_nfa_tables();

}  // namespace morl
