// Hashed symbol tables of the scanner generator: name definitions, start conditions and the texts
// of bracket expressions (so a class written twice is built once), each 101 chains of entries,
// and the start-condition table whose declarations also queue the condition's macro.
#include "morl.h"
#include "misc.h"
#include "nfa.h"
#include "scan.h"
#include "sym.h"

#include <array>
#include <memory>
#include <new>

namespace morl {

// Keeps three independent string-keyed tables behind one hash, one insert and one search; the
// define, class-text and start-condition functions are thin layers that pick a table. A name is
// unique within its table, and the first entry wins. Start conditions also have parallel vectors
// indexed by the number stored in the hash entry. Restarting the condition table does not empty
// the hash tables; reset_symbol_tables does that, so a fresh run needs both.
struct hash_entry {
    std::string name;
    std::string text;
    int value = 0;
    // Non-owning back link; ownership runs through next alone.
    hash_entry *prev = nullptr;
    std::unique_ptr<hash_entry> next;
};

struct symbol_table {
    std::array<std::unique_ptr<hash_entry>, HASH_BUCKETS> buckets;
};

static symbol_table tables[3];

std::vector<std::string> sc_name;
std::vector<int> sc_start, sc_bol_start, sc_exclusive, sc_has_eof;
int sc_count = 0;
int sc_table_size = 0;

// For "ab" and size 101: 97, then (194 + 98) % 101 = 90. Reading bytes as unsigned keeps the index
// from going negative, and reducing at each step keeps h small. An empty name gives 0; size must
// be positive.
int hashed_index(const std::string &name, int size)
{
    int h = 0;
    for (unsigned char c : name)
        h = (h * 2 + c) % size;
    return h;
}

static hash_entry *find_entry(const std::string &name, symbol_table_id table)
{
    hash_entry *e = tables[table].buckets[hashed_index(name, HASH_BUCKETS)].get();
    for (; e; e = e->next.get())
        if (e->name == name)
            return e;
    return nullptr;
}

// Returns 0 on success, or -1 for a name already present, whose entry stays unchanged.
int hashed_insert(const std::string &name, const std::string &text, int value,
                  symbol_table_id table)
{
    if (find_entry(name, table))
        return -1;
    try {
        auto entry = std::make_unique<hash_entry>();
        entry->name = name;
        entry->text = text;
        entry->value = value;
        auto &head = tables[table].buckets[hashed_index(name, HASH_BUCKETS)];
        if (head)
            head->prev = entry.get();
        // The old head's back link is set before this move, which leaves head null. The new entry
        // becomes first in its chain, so its own prev stays null.
        entry->next = std::move(head);
        head = std::move(entry);
    } catch (const std::bad_alloc &) {
        internal_fatal("symbol table memory allocation failed");
    }
    return 0;
}

lookup_result hashed_lookup(const std::string &name, symbol_table_id table)
{
    lookup_result r;
    if (hash_entry *e = find_entry(name, table)) {
        r.found = true;
        r.text = e->text;
        r.value = e->value;
    }
    return r;
}

void reset_symbol_tables()
{
    for (auto &t : tables)
        for (auto &b : t.buckets) {
            // Unlink iteratively so a long chain cannot exhaust the stack.
            while (b)
                b = std::move(b->next);
        }
}

// Checks back links, bucket placement and uniqueness. Equal names hash alike, so comparing within
// one chain is enough.
bool symbol_table_check_invariants(symbol_table_id table)
{
    for (int i = 0; i < HASH_BUCKETS; ++i) {
        hash_entry *prev = nullptr;
        for (hash_entry *e = tables[table].buckets[i].get(); e; e = e->next.get()) {
            if (e->prev != prev || hashed_index(e->name, HASH_BUCKETS) != i)
                return false;
            for (hash_entry *f = e->next.get(); f; f = f->next.get())
                if (f->name == e->name)
                    return false;
            prev = e;
        }
    }
    return true;
}

void define_name(const std::string &name, const std::string &definition)
{
    if (hashed_insert(name, definition, 0, TABLE_DEFINITIONS) != 0)
        located_message(MSG_ERROR, here(), "name defined twice");
}

// The pointer refers to text inside the table and dangles after reset_symbol_tables. Null means
// undefined, which differs from an empty definition.
const std::string *name_definition_text(const std::string &name)
{
    hash_entry *e = find_entry(name, TABLE_DEFINITIONS);
    return e ? &e->text : nullptr;
}

void class_text_add(const std::string &text, int class_number)
{
    // The result is ignored: a text already recorded keeps its first class number.
    hashed_insert(text, std::string(), class_number, TABLE_CLASSES);
}

int class_text_find(const std::string &text)
{
    return hashed_lookup(text, TABLE_CLASSES).value;
}

static void grow_start_conditions()
{
    sc_table_size += (sc_table_size == 0) ? SC_INITIAL : SC_STEP;
    // One extra element makes every index from 0 to sc_table_size valid.
    size_t n = static_cast<size_t>(sc_table_size) + 1;
    sc_name.resize(n);
    sc_start.resize(n);
    sc_bol_start.resize(n);
    sc_exclusive.resize(n);
    sc_has_eof.resize(n);
}

void declare_start_condition(const std::string &name, int exclusive)
{
    // Queued before the increment, so the macro's number is one below the table index: the first
    // condition gets 0 and index 1.
    queue_macro_definition(name, sc_count);
    if (++sc_count >= sc_table_size) {
        grow_start_conditions();
        ++reallocation_count;
    }
    sc_name[sc_count] = name;
    // A repeated name still takes a new slot and two states, while lookups keep returning the
    // first number.
    if (hashed_insert(name, std::string(), sc_count, TABLE_CONDITIONS) != 0)
        located_message(MSG_NOTE, here(), "start condition %s declared twice", name.c_str());
    sc_start[sc_count] = new_nfa_state(SYM_EPSILON);
    sc_bol_start[sc_count] = new_nfa_state(SYM_EPSILON);
    sc_exclusive[sc_count] = exclusive;
    sc_has_eof[sc_count] = 0;
}

int find_start_condition(const std::string &name)
{
    return hashed_lookup(name, TABLE_CONDITIONS).value;
}

// Allocation at the start of a run (no reallocation counted).
void create_start_condition_table()
{
    // A zero size makes the growth step use SC_INITIAL. Old vector contents may remain, but
    // declaring a condition overwrites all five fields of its slot.
    sc_table_size = 0;
    sc_count = 0;
    grow_start_conditions();
}

}  // namespace morl
