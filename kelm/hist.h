// The history list: every line read at a terminal (or loaded by source -h) becomes a numbered
// event holding a copy of its words; history substitution in the lexer finds events here, and the
// history builtin prints them (with -h in the form the history file keeps).
#pragma once

#include <ctime>

#include "lex.h"

namespace kelm {

struct cmd_node;

// One event; the list runs from the newest event through `next`.
struct hist_event {
    word_node words;  // head of the event's own word list
    int number;       // event number; HIST_TEMPORARY for events made by history modifiers
    int reference;    // recency: set on use, raised by each listing that walks past it
    std::time_t when;
    hist_event *next;
};

constexpr int HIST_TEMPORARY = -1000;

extern hist_event *hist_list;
extern int current_event_number;  // number of the last event entered, 0 before the first

// Trims the list to the newest events by reference number (the limit is the value of `history`)
// and enters the line as the next event. A line of only the newline word is not entered.
void hist_save_line(word_node *head);
// A new event at the front of the list with this number and reference; with copy its words are
// copies, otherwise the nodes of head move into the event (head is left empty).
hist_event *hist_enter(int number, word_node *head, bool copy);
void hist_free(hist_event *event);
// Prints one event as the history builtin does.
void history_print_event(const hist_event *event, bool no_number, bool no_time);
void bi_history(qchar **words, cmd_node *node);
// Numbers fall strictly from the front of the list (temporary events aside) and every event's
// word list is well linked and ends with the newline word.
bool check_hist_invariants();

}  // namespace kelm
