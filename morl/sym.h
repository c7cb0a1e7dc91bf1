// The three symbol tables of the rules file (definitions, start conditions, bracket expressions
// already made into classes) and the start-condition declarations kept in them.
#pragma once

#include <string>

namespace morl {

// Symbol tables (sym.cpp)
struct hash_entry;
struct symbol_table;
struct lookup_result {
    bool found = false;
    std::string text;            // empty when none
    int value = 0;
};
enum symbol_table_id { TABLE_DEFINITIONS, TABLE_CONDITIONS, TABLE_CLASSES };
inline constexpr int HASH_BUCKETS = 101;
int hashed_index(const std::string &name, int size);
int hashed_insert(const std::string &name, const std::string &text, int value,
                  symbol_table_id table);       // 0, or -1 when the name exists
lookup_result hashed_lookup(const std::string &name, symbol_table_id table);
void define_name(const std::string &name, const std::string &definition);
const std::string *name_definition_text(const std::string &name);  // null when undefined
void class_text_add(const std::string &text, int class_number);
int class_text_find(const std::string &text);
void declare_start_condition(const std::string &name, int exclusive);
int find_start_condition(const std::string &name);
void reset_symbol_tables();      // empties all three tables (tests)
bool symbol_table_check_invariants(symbol_table_id table);

// Start-of-run allocation of the start-condition table, INITIAL declared.
void create_start_condition_table();

}  // namespace morl
