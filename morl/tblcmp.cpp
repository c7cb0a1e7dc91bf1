// Table compression: stores each DFA row as a base into two packed arrays (next and check) plus a
// default state, using recently stored rows as prototypes, templates shared by many states (indexed
// by meta-equivalence classes) and comb-vector placement; rows with a single transition wait to
// fill holes at the end.  The fast representation places each row whole with two marker slots.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "dfa.h"

#include <algorithm>
#include <string>
#include <vector>

namespace morl {

// Packs DFA rows so that class c of a state lies at base + c in packed_next, with packed_check
// saying which state owns the slot. init_compression clears the shared tables; compress_state then
// compares a row with the prototype queue and gives the row or its difference to place_row.
// place_templates must run before make_jam_row, which raises template_count past the stored cells,
// and place_deferred_singles after place_templates, which can defer more singles. place_full_row
// is a separate path that stores class numbers in packed_check.
std::vector<int> packed_next, packed_check;
int packed_size = PACKED_INITIAL;
int packed_end = 0;
// Where searches for a hole begin; the slot itself may already be taken, so packed_check is tested
// before it is filled.
int next_free_slot = 1;
int packed_peak = 0;
int template_count = 0;
std::vector<int> template_cells;
int template_cells_size = TEMPLATE_CELLS_INITIAL;
// Positive for the first member of a meta class, negative for its other members.
std::vector<int> meta_of_class;
int meta_class_count = 0;
int jam_state = 0, jam_base = 0;
int protos_created = 0;

namespace {

// Prototype queue: most recently used first; slots are numbered from 1.
struct proto_entry {
    // Slot numbers of the neighbours, next towards the less recently used; 0 ends the list.
    int next = 0, prev = 0;
    int state = 0;               // a state, or -t for template t
    int common = 0;
    std::vector<int> saved;      // the row, classes 1..n
};
std::vector<proto_entry> protos(MAX_PROTOS + 1);
int proto_used = 0;
int proto_first = 0, proto_last = 0;

struct single_entry {
    int state, cls, target, deflt;
};
std::vector<single_entry> singles;

std::vector<int> meta_partition;  // partition id per class while templates refine it
int meta_partition_ids = 0;

void ensure_packed(int index)
{
    grow_capacity(packed_size, index + 1, PACKED_STEP);
    if (static_cast<int>(packed_next.size()) <= index) {
        packed_next.resize(static_cast<size_t>(packed_size) + 1, 0);
        packed_check.resize(static_cast<size_t>(packed_size) + 1, 0);
    }
}

void ensure_state(int state)
{
    if (static_cast<int>(dfa_base.size()) <= state) {
        dfa_base.resize(static_cast<size_t>(state) + 1, 0);
        dfa_def.resize(static_cast<size_t>(state) + 1, 0);
    }
}

// Writes to out what a state must store itself if the entry is its default, and returns how many
// such cells there are. A cell that is 0 in the row but not in the prototype counts too, and stays
// 0 in out.
int row_difference_with(const std::vector<int> &row, int entry, std::vector<int> &out)
{
    out.assign(static_cast<size_t>(class_count) + 1, 0);
    int differences = 0;
    for (int c = 1; c <= class_count; ++c) {
        if (row[c] == protos[entry].saved[c]) {
            out[c] = SAME_AS_DEFAULT;
        } else {
            out[c] = row[c];
            ++differences;
        }
    }
    return differences;
}

// Refines the meta classes by the set of classes a template has transitions on.
void refine_meta(const std::vector<int> &members)
{
    // Members that shared an old group move together to a fresh id, and the rest keep theirs. From
    // ids 1 1 1 1, members 2 and 3 give 1 2 2 1. The members must be distinct, since new_id covers
    // the old ids alone.
    std::vector<int> new_id(static_cast<size_t>(meta_partition_ids) + 1, 0);
    for (int c : members) {
        int old = meta_partition[c];
        if (new_id[old] == 0)
            new_id[old] = ++meta_partition_ids;
        meta_partition[c] = new_id[old];
    }
}

}  // namespace

// Needs class_count set first, as meta_partition is sized from it; all classes begin in one group.
void init_compression()
{
    packed_size = std::max(packed_size, PACKED_INITIAL);
    packed_next.assign(static_cast<size_t>(packed_size) + 1, 0);
    packed_check.assign(static_cast<size_t>(packed_size) + 1, 0);
    packed_end = 0;
    next_free_slot = 1;
    packed_peak = 0;
    template_count = 0;
    template_cells.clear();
    protos.assign(MAX_PROTOS + 1, proto_entry());
    proto_used = proto_first = proto_last = 0;
    singles.clear();
    protos_created = 0;
    meta_partition.assign(static_cast<size_t>(std::max(class_count, 0)) + 1, 1);
    meta_partition_ids = 1;
    meta_of_class.clear();
    meta_class_count = 0;
    jam_state = jam_base = 0;
}

// Moves an entry to the front, away from the end where entries are dropped; the early return keeps
// the front entry from being linked to itself.
void promote_proto(int entry)
{
    if (proto_first == entry)
        return;
    // Unlink, then put in front.
    if (proto_last == entry)
        proto_last = protos[entry].prev;
    if (protos[entry].next != 0)
        protos[protos[entry].next].prev = protos[entry].prev;
    if (protos[entry].prev != 0)
        protos[protos[entry].prev].next = protos[entry].next;
    protos[entry].next = proto_first;
    protos[entry].prev = 0;
    protos[proto_first].prev = entry;
    proto_first = entry;
}

// Puts a row in front of the prototype queue; returns the slot it took.
int remember_proto(const std::vector<int> &row, int state, int common)
{
    int slot;
    int wanted = proto_used + 1;
    // Two limits apply, the number of entries and the total of saved cells, so with many classes
    // the queue can stay shorter than MAX_PROTOS.
    if (wanted > MAX_PROTOS || wanted * class_count >= PROTO_SAVE_CELLS) {
        // Drop the least recently used entry and reuse its slot.
        slot = proto_last;
        proto_last = protos[slot].prev;
        if (proto_last != 0)
            protos[proto_last].next = 0;
        else
            proto_first = 0;
    } else {
        slot = proto_used = wanted;
    }
    protos[slot].next = proto_first;
    protos[slot].prev = 0;
    if (proto_first != 0)
        protos[proto_first].prev = slot;
    proto_first = slot;
    if (proto_last == 0)
        proto_last = slot;
    protos[slot].state = state;
    protos[slot].common = common;
    protos[slot].saved.assign(row.begin(), row.begin() + class_count + 1);
    ++protos_created;
    return slot;
}

int row_difference(const std::vector<int> &row, int entry, std::vector<int> &out)
{
    return row_difference_with(row, entry, out);
}

// Makes a template that goes to common wherever the row has a transition, then stores the row as
// its difference from it. With row 0 7 7 3 and common 7 the template is 0 7 7 7, and the state
// keeps one entry, class 4 to 3.
void template_from_row(const std::vector<int> &row, int state, int common)
{
    ++template_count;
    size_t needed = static_cast<size_t>(template_count) * class_count;
    grow_capacity(template_cells_size, static_cast<int>(needed), TEMPLATE_CELLS_STEP);
    std::vector<int> tmpl(static_cast<size_t>(class_count) + 1, 0);
    std::vector<int> members;
    for (int c = 1; c <= class_count; ++c) {
        if (row[c] != 0) {
            tmpl[c] = common;
            members.push_back(c);
        }
    }
    template_cells.insert(template_cells.end(), tmpl.begin() + 1, tmpl.end());
    if (meta_classes > 0)
        refine_meta(members);
    int slot = remember_proto(tmpl, -template_count, common);
    std::vector<int> diff;
    int differences = row_difference_with(row, slot, diff);
    place_row(diff, class_count, state, -template_count, differences);
}

// Chooses a form by percentages of transitions. With 20 transitions, a first prototype differing
// in 2 or fewer is taken without a wider search, a best one differing in more than 10 is rejected,
// and a row differing in 4 or more also becomes a prototype itself.
void compress_state(std::vector<int> &row, int state, int transitions, int common, int frequency)
{
    const int n = class_count;
    if (transitions * 100 < n * 15) {
        place_row(row, n, state, JAM_MARK, transitions);
        return;
    }

    std::vector<int> diff_a, diff_b;
    std::vector<int> *best_diff = &diff_a, *other_diff = &diff_b;
    int candidate = proto_first;
    // Equals the cost of storing the row directly, so without a first guess a prototype must beat
    // that to be chosen in the search below.
    int best = transitions;
    bool check_common = frequency * 100 > transitions * 50;
    if (check_common) {
        for (int e = proto_first; e != 0; e = protos[e].next)
            if (protos[e].common == common) {
                // The most recent prototype with the same common target is the first guess; the
                // search below starts from it, not from the front.
                candidate = e;
                best = row_difference_with(row, candidate, *best_diff);
                break;
            }
    } else {
        common = 0;
        if (proto_first != 0)
            best = row_difference_with(row, candidate, *best_diff);
    }

    if (best * 100 > transitions * 10) {
        for (int e = candidate; e != 0; e = protos[e].next) {
            int d = row_difference_with(row, e, *other_diff);
            if (d < best) {
                std::swap(best_diff, other_diff);
                best = d;
                candidate = e;
            }
        }
    }

    // Without any prototype the difference row is empty: fall through to the direct forms.
    if (candidate == 0 || best * 100 > transitions * 50) {
        if (frequency * 100 >= transitions * 60) {
            template_from_row(row, state, common);
        } else {
            remember_proto(row, state, common);
            place_row(row, n, state, JAM_MARK, transitions);
        }
        return;
    }

    int proto_state = protos[candidate].state;
    place_row(*best_diff, n, state, proto_state, best);
    int reused = -1;
    if (best * 100 >= transitions * 20)
        reused = remember_proto(row, state, common);
    // remember_proto may have dropped the candidate and reused its slot, which then holds the new
    // row; otherwise the candidate goes in front of that row.
    if (reused != candidate)
        promote_proto(candidate);
}

void place_row(const std::vector<int> &row, int classes, int state, int deflt, int transitions)
{
    ensure_state(state);
    // A 0 must be stored when there is a default, or the lookup would fall through to the
    // default's transition; with JAM_MARK it can be left out.
    auto needed = [&](int c) { return row[c] != SAME_AS_DEFAULT && (row[c] != 0 || deflt != JAM_MARK); };
    int first = 0, last = 0, count = 0;
    for (int c = 1; c <= classes; ++c)
        if (needed(c)) {
            if (first == 0)
                first = c;
            last = c;
            ++count;
        }
    (void) transitions;  // the entries themselves say which slots are needed
    if (count == 0) {
        dfa_base[state] = deflt == JAM_MARK ? JAM_MARK : 0;
        dfa_def[state] = deflt;
        return;
    }
    if (count == 1) {
        push_single_transition(state, first, row[first], deflt);
        return;
    }

    int position;
    if (count * 100 <= classes * 15) {
        position = next_free_slot;
        // The base must not be negative, so the slot for the first needed class has to be at least
        // that class number.
        while (position < first) {
            for (++position; position < static_cast<int>(packed_check.size()) &&
                             packed_check[position] != 0; ++position)
                ;
        }
        for (;;) {
            ensure_packed(position + last - first + 1);
            bool fits = true;
            // Unneeded classes inside the span may overlap slots of other rows, which is what lets
            // rows interleave.
            for (int c = first; c <= last; ++c)
                if (needed(c) && packed_check[position + c - first] != 0) {
                    fits = false;
                    break;
                }
            if (fits)
                break;
            for (++position; position < static_cast<int>(packed_check.size()) &&
                             packed_check[position] != 0; ++position)
                ;
        }
    } else {
        // With packed_end 10 and first 3, position is 11 and base 8.
        position = std::max(packed_end + 1, first);
    }

    int base = position - first;
    ensure_packed(base + last + 1);
    dfa_base[state] = base;
    dfa_def[state] = deflt;
    for (int c = first; c <= last; ++c)
        if (needed(c)) {
            packed_next[base + c] = row[c];
            packed_check[base + c] = state;
        }
    if (position == next_free_slot) {
        for (++next_free_slot; next_free_slot < static_cast<int>(packed_check.size()) &&
                               packed_check[next_free_slot] != 0; ++next_free_slot)
            ;
        ensure_packed(next_free_slot);
    }
    packed_end = std::max(packed_end, base + last);
}

// Puts one entry in the first hole at or after cls, which keeps the base from being negative.
void place_single_transition(int state, int cls, int target, int deflt)
{
    ensure_state(state);
    if (next_free_slot < cls)
        next_free_slot = cls;
    ensure_packed(next_free_slot);
    while (packed_check[next_free_slot] != 0) {
        ++next_free_slot;
        ensure_packed(next_free_slot);
    }
    int slot = next_free_slot;
    dfa_base[state] = slot - cls;
    dfa_def[state] = deflt;
    packed_check[slot] = state;
    packed_next[slot] = target;
    // A slot inside the packed area leaves next_free_slot on the filled slot, and the loop above
    // steps over it on the next call.
    if (slot > packed_end) {
        packed_end = slot;
        ++next_free_slot;
        ensure_packed(next_free_slot);
    }
}

void push_single_transition(int state, int cls, int target, int deflt)
{
    if (static_cast<int>(singles.size()) >= SINGLE_STACK_SIZE - 1)
        place_single_transition(state, cls, target, deflt);
    else
        singles.push_back({state, cls, target, deflt});
}

void place_deferred_singles()
{
    while (!singles.empty()) {
        single_entry e = singles.back();
        singles.pop_back();
        place_single_transition(e.state, e.cls, e.target, e.deflt);
    }
}

void place_templates()
{
    // Taken before the templates are packed, so it counts their cells at full width.
    packed_peak = template_count * class_count + packed_end;
    meta_of_class.assign(static_cast<size_t>(class_count) + 1, 0);
    if (meta_classes > 0) {
        // Numbered in the order of each meta class's first member, as equivalence classes are.
        std::vector<int> number(static_cast<size_t>(meta_partition_ids) + 1, 0);
        meta_class_count = 0;
        for (int c = 1; c <= class_count; ++c) {
            int id = meta_partition[c];
            if (number[id] == 0) {
                number[id] = ++meta_class_count;
                meta_of_class[c] = number[id];
            } else {
                meta_of_class[c] = -number[id];
            }
        }
    } else {
        meta_class_count = class_count;
        for (int c = 1; c <= class_count; ++c)
            meta_of_class[c] = c;
    }

    std::vector<int> row;
    for (int t = 1; t <= template_count; ++t) {
        row.assign(static_cast<size_t>(meta_class_count) + 1, 0);
        int transitions = 0;
        for (int c = 1; c <= class_count; ++c) {
            int cell = template_cells[static_cast<size_t>(t - 1) * class_count + (c - 1)];
            // One cell per meta class is enough: its members were in or out of each template
            // together, and a template has a single target.
            if (meta_of_class[c] > 0) {
                row[meta_of_class[c]] = cell;
                if (cell != 0)
                    ++transitions;
            }
        }
        // State dfa_count + 1 is left for the jam state.
        place_row(row, meta_class_count, dfa_count + t + 1, JAM_MARK, transitions);
    }
}

// Builds a row that owns the slot of every class with target 0, so a lookup that reaches this
// state matches without a further default. The slot at the base itself leads to
// end_of_buffer_state.
void make_jam_row()
{
    jam_state = dfa_count + 1;
    ensure_state(jam_state);
    ++packed_end;
    ensure_packed(packed_end + class_count + 1);
    packed_next[packed_end] = end_of_buffer_state;
    packed_check[packed_end] = jam_state;
    for (int c = 1; c <= class_count; ++c) {
        packed_next[packed_end + c] = 0;
        packed_check[packed_end + c] = jam_state;
    }
    jam_base = packed_end;
    dfa_base[jam_state] = jam_base;
    dfa_def[jam_state] = 0;
    packed_end += class_count;
    ++template_count;
}

// Returns a base without reserving it; place_full_row marks the slots. Rows of up to 4 transitions
// search from next_free_slot, fuller ones from class_count slots before packed_end.
int find_free_base(const std::vector<int> &row, int transitions)
{
    int position;
    bool from_start = transitions <= 4;
    if (from_start)
        position = next_free_slot;
    else
        position = packed_end < 2 ? 1 : packed_end - class_count;
    if (position < 1)
        position = 1;
    for (;; ++position) {
        ensure_packed(position + class_count + 1);
        // The action slot before the row and the end-of-buffer slot must be free as well.
        if (packed_check[position - 1] != 0 || packed_check[position] != 0)
            continue;
        bool fits = true;
        for (int c = 1; c <= class_count; ++c)
            if (row[c] != 0 && packed_check[position + c] != 0) {
                fits = false;
                break;
            }
        if (fits)
            break;
    }
    if (from_start)
        next_free_slot = position + 1;
    return position;
}

// Sets packed_check to the class number, not the state. Classes without a transition stay unmarked
// and open to other rows.
void place_full_row(const std::vector<int> &row, int state, int transitions)
{
    int base = find_free_base(row, transitions);
    ensure_state(state);
    dfa_base[state] = base;
    packed_check[base - 1] = 1;
    packed_check[base] = 1;
    for (int c = 1; c <= class_count; ++c)
        if (row[c] != 0) {
            packed_check[base + c] = c;
            packed_next[base + c] = row[c];
        }
    packed_end = std::max(packed_end, base + class_count);
}

// Stops at the first broken rule; why may be null, and is written only on failure.
bool packed_check_invariants(std::string *why)
{
    auto fail = [&](const std::string &m) {
        if (why)
            *why = m;
        return false;
    };
    if (packed_end >= static_cast<int>(packed_check.size()))
        return fail("packed end beyond the arrays");
    if (next_free_slot < 1)
        return fail("first free slot below 1");
    if (packed_size < static_cast<int>(packed_check.size()) - 1)
        return fail("arrays larger than their counted size");
    // place_row appends dense rows after packed_end without testing the slots, so they must be
    // free.
    for (size_t i = static_cast<size_t>(packed_end) + 1; i < packed_check.size(); ++i)
        if (packed_check[i] != 0)
            return fail("a slot beyond the packed end is in use");
    return true;
}

}  // namespace morl
