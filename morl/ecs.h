// Equivalence classes: the characters no pattern tells apart share one class, kept as doubly
// linked lists refined by every single character and character class of the rules.
#pragma once

namespace morl {

// Equivalence classes: links for codes 1 .. char_set_size (NUL is char_set_size); after
// number_ecs, ec_backward holds +n for the first member of class n, -n for the others, and
// ec_backward[0] is NUL's entry.
extern int ec_forward[257];
extern int ec_backward[257];
extern int ecs_count;            // number of equivalence classes
extern int nul_class;            // class of the NUL character

// Equivalence classes (ecs.cpp)
void ecs_initialise(int use_classes, int size);  // links at settling
void ecs_isolate_char(int code, int *forward, int *backward);
void ecs_refine_by_class(const int *members, int count, int *forward, int *backward,
                         int highest, int nul_code);
int number_ecs(int *forward, int *backward, int count);
void renumber_class_members();

}  // namespace morl
