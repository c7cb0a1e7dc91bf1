// The history list and the history builtin. Events are kept newest first; trimming keeps the
// events whose reference number is recent, so that an event used by a history reference or walked
// past by a listing lives longer than its age alone would allow.
#include "hist.h"

#include <cstdlib>

#include "err.h"
#include "kelm.h"
#include "print.h"
#include "set.h"
#include "const.h"

namespace kelm {

// The head of a singly linked list that owns its events. hist_enter pushes at the front,
// hist_save_line unlinks and frees, and both listing orders raise the reference numbers that the
// next trim compares with current_event_number.
hist_event *hist_list = nullptr;
int current_event_number = 0;

namespace {

constexpr int HOURS_HALF_DAY = 12;

// The value of `history` when it is all digits, else 0.
int history_limit() {
    // A leading minus is turned away here because the loop below takes every character for a
    // digit.
    const qchar *value = var_value(STR_history, var_tree);
    if (!is_number(value) || (value[0] & CHAR_MASK) == '-') return 0;
    long n = 0;
    // Digits stop counting once n reaches 214748364, so the result is at most 2147483639 and fits
    // an int.
    for (const qchar *p = value; *p && n < 0x7fffffff / 10; ++p) n = n * 10 + ((*p & CHAR_MASK) - '0');
    return static_cast<int>(n);
}

bool only_newline(const word_node *head) {
    // The list is circular through its head, so an empty list also satisfies the second test; the
    // first keeps the head's own word from being compared.
    return head->next != head && head->next->next == head && qstr_equal_text(head->next->word, "\n");
}

// Prints the chosen events oldest first: the newest `count` of the list from `event` on, walking
// (and counting a visit on) every event.
void print_oldest_first(hist_event *event, int &count, bool no_number, bool no_time) {
    if (!event) return;
    // Decided before the recursion, as count is shared by all levels and keeps falling. With
    // events 7, 6, 5 and a count of 2, 7 and 6 are chosen, and the unwinding prints 6, then 7.
    bool chosen = count-- > 0;
    ++event->reference;
    print_oldest_first(event->next, count, no_number, no_time);
    if (chosen) history_print_event(event, no_number, no_time);
}

}  // namespace

hist_event *hist_enter(int number, word_node *head, bool copy) {
    auto *event = static_cast<hist_event *>(xcalloc(1, sizeof(hist_event)));
    init_word_list(&event->words);
    if (copy) {
        copy_words(&event->words, head);
    } else if (head->next != head) {
        event->words.next = head->next;
        event->words.prev = head->prev;
        // The end nodes still point at the old head, so both must be turned to the event's head to
        // close the circle again.
        head->next->prev = &event->words;
        head->prev->next = &event->words;
        // Without this reset two heads would claim the same nodes, and freeing both lists would
        // free them twice.
        init_word_list(head);
    }
    event->number = event->reference = number;
    event->when = std::time(nullptr);
    event->next = hist_list;
    hist_list = event;
    return event;
}

// Does not unlink the event; the caller must take it off hist_list first, as hist_save_line does.
void hist_free(hist_event *event) {
    free_words(&event->words);
    std::free(event);
}

void hist_save_line(word_node *head) {
    if (head->next == head || only_newline(head)) return;
    int limit = history_limit();
    for (hist_event **link = &hist_list; *link;) {
        hist_event *event = *link;
        // With a limit of 3 and a current number of 10, references 8 and up stay and 7 goes; the
        // new line then becomes event 11. A limit of 0, also the result for a non-numeric value,
        // drops every older event.
        if (limit != 0 && current_event_number - event->reference < limit) {
            link = &event->next;
        } else {
            *link = event->next;
            hist_free(event);
        }
    }
    ++current_event_number;
    hist_enter(current_event_number, head, true);
}

void history_print_event(const hist_event *event, bool no_number, bool no_time) {
    if (!no_number) print_formatted("%6d\t", event->number);
    if (!no_time) {
        std::tm t{};
        localtime_r(&event->when, &t);
        if (var_lookup(STR_ampm, var_tree)) {
            // Hours 0 and 12 both give remainder 0 and show as 12, so 00:05 prints as 12:05a and
            // 13:05 as 1:05p.
            int hour = t.tm_hour % HOURS_HALF_DAY;
            if (hour == 0) hour = HOURS_HALF_DAY;
            print_formatted("%2d:%02d%cm\t", hour, t.tm_min, t.tm_hour < HOURS_HALF_DAY ? 'a' : 'p');
        } else {
            print_formatted("%2d:%02d\t", t.tm_hour, t.tm_min);
        }
    }
    print_words(&event->words);
}

void bi_history(qchar **words, cmd_node *) {
    if (qstr_to_num(var_value(STR_history, var_tree)) == 0) return;
    if (catch_interrupts) unblock_sigint();
    bool no_number = false, no_time = false, newest_first = false;
    ++words;
    for (; *words && ((*words)[0] & CHAR_MASK) == '-'; ++words) {
        for (const qchar *p = *words + 1; *p; ++p) {
            switch (*p & CHAR_MASK) {
            case 'h': no_number = no_time = true; break;
            case 'r': newest_first = true; break;
            case 't': no_time = true; break;
            case '-': break;
            default: raise_error(e_usage_history);
            }
        }
    }
    int count = qstr_to_num(*words ? *words : var_value(STR_history, var_tree));
    if (newest_first) {
        for (hist_event *event = hist_list; event; event = event->next) {
            // Raised even once count has run out, so unprinted events also survive later trims
            // longer.
            ++event->reference;
            if (count-- > 0) history_print_event(event, no_number, no_time);
        }
    } else {
        print_oldest_first(hist_list, count, no_number, no_time);
    }
}

bool check_hist_invariants() {
    int previous = 0;
    bool first = true;
    for (const hist_event *event = hist_list; event; event = event->next) {
        const word_node *head = &event->words;
        if (head->next == head || !qstr_equal_text(head->prev->word, "\n")) return false;
        for (const word_node *p = head->next; p != head; p = p->next)
            if (p->next->prev != p || p->prev->next != p) return false;
        // Skipped before previous is updated, so the events on either side of a temporary one are
        // still compared with each other.
        if (event->number == HIST_TEMPORARY) continue;
        if (!first && event->number >= previous) return false;
        previous = event->number;
        first = false;
    }
    return true;
}

}  // namespace kelm
