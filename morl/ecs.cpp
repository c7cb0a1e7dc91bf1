// Equivalence classes: characters that every transition treats alike share one class.  Classes
// are doubly linked lists over character codes (NUL represented by the code equal to the
// character-set size), split while the NFA is built and numbered before subset construction.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "nfa.h"

#include <cstdlib>
#include <vector>

namespace morl {

// While the lists are linked, 0 ends a list in either direction, so index 0 can be no member and
// NUL takes the highest code.
int ec_forward[257];
int ec_backward[257];
int ecs_count = 0;
int nul_class = 0;

void ecs_initialise(int use_classes, int size)
{
    for (int i = 0; i < 257; ++i)
        ec_forward[i] = ec_backward[i] = 0;
    if (use_classes > 0) {
        ec_backward[1] = 0;
        for (int i = 2; i <= size; ++i) {
            ec_backward[i] = i - 1;
            ec_forward[i - 1] = i;
        }
        ec_forward[size] = 0;
    } else {
        // Without classes every code becomes the positive number of its own class, the form
        // number_ecs leaves for a first member, so renumber_class_members keeps such codes.
        for (int i = 1; i <= size; ++i) {
            ec_backward[i] = i;
            ec_forward[i] = NO_TRANSITION_MARK;
        }
    }
}

void ecs_isolate_char(int code, int *forward, int *backward)
{
    if (forward[code] != 0)
        backward[forward[code]] = backward[code];
    if (backward[code] != 0)
        forward[backward[code]] = forward[code];
    forward[code] = 0;
    backward[code] = 0;
}

// Splits each list into members and non-members of the given class. Members and lists must both
// ascend, since j never moves back. With one list 1 to 6 and members 2 and 4, head 2 collects 4
// while 1, 3, 5 and 6 are relinked as the remainder.
void ecs_refine_by_class(const int *members, int count, int *forward, int *backward, int highest,
                         int nul_code)
{
    auto member = [&](int k) { return (nul_code && members[k] == 0) ? nul_code : members[k]; };
    std::vector<char> flagged(static_cast<size_t>(count) + 1, 0);
    int cursor = 0;
    while (cursor < count) {
        int head = member(cursor);
        int old_tail = backward[head];
        int new_tail = head;
        int j = cursor + 1;
        for (int i = forward[head]; i != 0 && i <= highest; i = forward[i]) {
            bool moved = false;
            for (; j < count; ++j) {
                int m = member(j);
                if (m > i)
                    break;
                if (m == i && !flagged[j]) {
                    // A later member of the class: it joins head's new list.
                    backward[i] = new_tail;
                    forward[new_tail] = i;
                    new_tail = i;
                    flagged[j] = 1;
                    moved = true;
                    break;
                }
            }
            if (!moved) {
                backward[i] = old_tail;
                if (old_tail != 0)
                    forward[old_tail] = i;
                old_tail = i;
            }
        }
        if (backward[head] != 0 || old_tail != backward[head]) {
            backward[head] = 0;
            if (old_tail != 0)
                forward[old_tail] = 0;
        }
        forward[new_tail] = 0;
        // Members already moved into head's list are skipped; treating one as a new head would
        // split that list again.
        for (++cursor; cursor < count && flagged[cursor]; ++cursor)
            flagged[cursor] = 0;
    }
}

// Overwrites the backward links, so it must follow the last refinement. Lists 1-3-5-6 and 2-4 give
// 1 and 2 to codes 1 and 2, -1 and -2 to the rest.
int number_ecs(int *forward, int *backward, int count)
{
    int classes = 0;
    for (int i = 1; i <= count; ++i)
        if (backward[i] == 0) {
            backward[i] = ++classes;
            for (int j = forward[i]; j != 0; j = forward[j])
                backward[j] = -classes;
        }
    return classes;
}

void renumber_class_members()
{
    for (int c = 1; c <= ccl_count; ++c) {
        int start = ccl_start[c];
        int kept = 0;
        for (int k = 0; k < ccl_len[c]; ++k) {
            int ch = ccl_members[start + k];
            int entry = ec_backward[ch == 0 ? char_set_size : ch];
            // One representative per class is enough, provided the lists were refined by this
            // class, so that it holds a list whole or not at all. Writing in place works because
            // kept never passes k.
            if (entry > 0)
                ccl_members[start + kept++] = entry;
        }
        ccl_len[c] = kept;
    }
}

}  // namespace morl
