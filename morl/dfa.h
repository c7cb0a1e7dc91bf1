// The back end's shared data: the deterministic automaton built by subset construction (dfa.cpp),
// the compressed and fast table representations it is stored in (tblcmp.cpp), and the counters
// the code generator (gen.cpp) and the statistics (stats.cpp) read.  Every table is indexed from 1
// and lives until the run ends.
#pragma once

#include <string>
#include <vector>

namespace morl {

inline constexpr int DFA_INITIAL = 1000, DFA_STEP = 1000;
inline constexpr int SET_SCRATCH_INITIAL = 750, SET_SCRATCH_STEP = 750;
inline constexpr int PACKED_INITIAL = 2000, PACKED_STEP = 2000;
inline constexpr int TEMPLATE_CELLS_INITIAL = 2500, TEMPLATE_CELLS_STEP = 2500;
inline constexpr int JAM_MARK = -32766;          // jam default or jam base
inline constexpr int SAME_AS_DEFAULT = -1;       // row entry equal to the default's
inline constexpr int MAX_PROTOS = 50;
inline constexpr int PROTO_SAVE_CELLS = 2000;
inline constexpr int SINGLE_STACK_SIZE = 500;
inline constexpr int TRAILING_MARK = 0x2000;     // accepting number inside a variable trail

// ---------------------------------------------------------------------------------------------
// DFA state table (index = state number from 1; entry 0 unused except as the fast zero row)
extern std::vector<int> dfa_base, dfa_def;       // also hold the jam state and the templates
extern std::vector<std::vector<int>> dfa_set;    // ascending NFA state numbers
extern std::vector<int> dfa_hash;
extern std::vector<std::vector<int>> dfa_accept_set;  // with REJECT: ascending rule numbers
extern std::vector<int> dfa_accept_num;          // without REJECT: lowest rule, or 0
extern std::vector<int> nul_transition;          // NUL targets, when the NUL table is used
extern bool use_nul_table;
extern int dfa_count;                            // states made
extern int dfa_table_size;
extern int start_state_count;                    // start states (plus the end-of-buffer state)
extern int end_of_buffer_state;
extern int class_count;                          // equivalence classes (or the character-set size)
extern int nul_ec;                               // class of NUL in the DFA's alphabet
extern int set_scratch_size;
extern bool reject_in_effect;                    // REJECT (real or from variable trailing context)

// Raises a table's reported capacity by steps until it holds `needed` entries; each step is one
// reallocation in the statistics.
void grow_capacity(int &capacity, int needed, int step);

// Statistics of the construction.
extern int dfa_words;                            // total size of all state sets
extern int accepting_entries;                    // accepting numbers stored
extern int unique_transitions, duplicate_transitions;
extern int state_pairs;                          // state/next-state pairs created
extern int hash_collisions, hash_saves, dfas_equal;
extern int backing_up_states;

// Full-table rows, kept until the table is written at the end of the construction.
extern std::vector<std::vector<int>> full_rows;
extern int full_row_width;

// ---------------------------------------------------------------------------------------------
// Packed next/check arrays and templates (tblcmp.cpp)
extern std::vector<int> packed_next, packed_check;
extern int packed_size;
extern int packed_end;
extern int next_free_slot;
extern int packed_peak;
extern int template_count;                       // after make_jam_row: templates plus the jam row
extern std::vector<int> template_cells;          // class_count cells per template
extern int template_cells_size;
extern std::vector<int> meta_of_class;           // after place_templates: +n representative, -n other
extern int meta_class_count;
extern int jam_state, jam_base;
extern int protos_created;
extern int template_use_count;                   // template references written (gen.cpp)
extern int empty_entries;                        // free slots of the packed arrays (gen.cpp)

// Backing-up states without REJECT need the last-accepting bookkeeping in the generated code;
// compressed tables always scan to the jam state and back up, so they need it as well.
bool need_last_accepting();

// The class of character code c (0 = NUL) in the DFA's alphabet.
int char_class(int c);

// Compression (tblcmp.cpp).  Rows are indexed by class from 1 (entry 0 unused); a target of 0 is
// no transition, SAME_AS_DEFAULT an entry the default state supplies.
void init_compression();                         // empty packed arrays, no protos or templates
// Stores one compressed row as a base and default, choosing direct storage, a prototype
// difference or a template; common is the most frequent target and frequency its count.
void compress_state(std::vector<int> &row, int state, int transitions, int common, int frequency);
// Comb placement of a row; a row of one entry is deferred onto the single-transition stack.
void place_row(const std::vector<int> &row, int classes, int state, int deflt, int transitions);
void place_single_transition(int state, int cls, int target, int deflt);
void push_single_transition(int state, int cls, int target, int deflt);
void place_deferred_singles();                   // empties the stack, top first
void place_templates();                          // numbers meta classes, places template rows
void make_jam_row();                             // the jam state's row, after everything else
// Fast form: a base whose two marker slots and every transition slot are free; the row placed.
int find_free_base(const std::vector<int> &row, int transitions);
void place_full_row(const std::vector<int> &row, int state, int transitions);
bool packed_check_invariants(std::string *why = nullptr);

// DFA construction pieces (dfa.cpp)
// The epsilon closure of a set of NFA states (each kept once); fills the accepting numbers met
// and the hash (the sum of the states of the result).
std::vector<int> epsclosure(const std::vector<int> &set, std::vector<int> &accepting, int &hash);
// The NFA states reached from the set on class cls; returns their count.
int symfollowset(const std::vector<int> &set, int cls, std::vector<int> &out);
// Which classes have transitions from the set, and for each the earlier class with the very
// same targets (0 when none).
void sympartition(const std::vector<int> &set, std::vector<char> &has_transition,
                  std::vector<int> &duplicate_of);
// Sorts the set and finds an equal state or makes a new one; returns 1 when new.
int find_or_add_dfa_state(std::vector<int> &set, std::vector<int> &accepting, int hash,
                          int &state);
void note_backing_up_state(int state, const std::vector<int> &row);
// The state table's consistency after the construction: sets ascending and in range, each set made
// once, hashes the sums of their sets, the accepting numbers those of the sets' NFA states.
bool dfa_check_invariants(std::string *why = nullptr);
void warn_dangerous_trailing(const std::vector<int> &set, const std::vector<int> &accepting);

}  // namespace morl
