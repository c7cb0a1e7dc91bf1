// Character classes: the members of every bracket expression and of ".", one class after the
// other.  Classes are numbered from 1.
#pragma once

#include <vector>

namespace morl {

// Character classes; index 1 .. ccl_count
extern std::vector<int> ccl_start, ccl_len, ccl_negated;
extern std::vector<int> ccl_members;  // members of all classes, one after the other (NUL is 0)
extern int ccl_count;
extern int ccl_table_size;
extern int ccl_members_size;
extern int ccl_reused;           // bracket expressions found again
extern int dot_class;            // the "." class, 0 until made

// Character classes (ccl.cpp)
int charclass_open();
void charclass_put(int cls, int ch);
void charclass_invert(int cls);

// Start-of-run allocation of the class tables.
void create_class_tables();

}  // namespace morl
