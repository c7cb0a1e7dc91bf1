// Character classes built by the grammar from bracket expressions and ".": each class is a run of
// members in one shared member table, so only the newest class can grow.
#include "morl.h"
#include "ccl.h"
#include "ecs.h"
#include "misc.h"
#include "scan.h"

namespace morl {

// Stores each class as a start, a length and a negation flag over one shared member array.
// charclass_open begins a class where the previous one ends, charclass_put appends to it, and
// charclass_invert only sets the flag. A class must therefore be complete before the next is
// opened, and create_class_tables must run first.
std::vector<int> ccl_start, ccl_len, ccl_negated;
std::vector<int> ccl_members;
int ccl_count = 0;
int ccl_table_size = 0;
int ccl_members_size = 0;
int ccl_reused = 0;
int dot_class = 0;

void create_class_tables()
{
    ccl_count = 0;
    ccl_table_size = CCL_INITIAL;
    ccl_members_size = CCL_MEMBERS_INITIAL;
    ccl_start.assign(ccl_table_size + 1, 0);
    ccl_len.assign(ccl_table_size + 1, 0);
    ccl_negated.assign(ccl_table_size + 1, 0);
    ccl_members.assign(ccl_members_size, 0);
    ccl_reused = 0;
    dot_class = 0;
}

int charclass_open()
{
    if (++ccl_count >= ccl_table_size) {
        ccl_table_size += CCL_STEP;
        ccl_start.resize(ccl_table_size + 1);
        ccl_len.resize(ccl_table_size + 1);
        ccl_negated.resize(ccl_table_size + 1);
        ++reallocation_count;
    }
    // The start is fixed here: if class 1 holds 3 members, class 2 starts at 3, and a later
    // addition to class 1 would overwrite it.
    ccl_start[ccl_count] = (ccl_count == 1) ? 0 : ccl_start[ccl_count - 1] + ccl_len[ccl_count - 1];
    ccl_len[ccl_count] = 0;
    ccl_negated[ccl_count] = 0;
    return ccl_count;
}

void charclass_put(int cls, int ch)
{
    check_char(ch);
    int start = ccl_start[cls];
    int len = ccl_len[cls];
    // A member already present is skipped, so the length counts distinct members.
    for (int i = 0; i < len; ++i)
        if (ccl_members[start + i] == ch)
            return;
    if (start + len >= ccl_members_size) {
        ccl_members_size += CCL_MEMBERS_STEP;
        ccl_members.resize(ccl_members_size);
        ++reallocation_count;
    }
    ccl_members[start + len] = ch;
    ccl_len[cls] = len + 1;
}

void charclass_invert(int cls)
{
    ccl_negated[cls] = 1;
}

}  // namespace morl
