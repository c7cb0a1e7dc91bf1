// Unit tests of the history list: numbering, trimming by reference number, and the list's
// invariants after every change.
#include <gtest/gtest.h>

#include "capture.h"
#include "hist.h"
#include "lex.h"
#include "set.h"
#include "const.h"

using namespace kelm;

namespace {

// A line of words ending with the newline word.
void make_line(word_node *head, std::initializer_list<const char *> words) {
    // Makes the head an empty ring without freeing what it held, so callers run free_words on a
    // line before they build the next one in it.
    init_word_list(head);
    for (const char *w : words) append_word(head, qstr_from_text(w));
    append_word(head, qstr_from_text("\n"));
}

void clear_history() {
    while (hist_list) {
        hist_event *e = hist_list;
        // The head moves on before the event is freed, because its next pointer can't be read
        // afterwards.
        hist_list = e->next;
        hist_free(e);
    }
    // Numbering restarts too, so the first line saved in each test is event 1.
    current_event_number = 0;
}

int list_length() {
    int n = 0;
    for (hist_event *e = hist_list; e; e = e->next) ++n;
    return n;
}

void set_history(const char *value) { set_var(STR_history, qstr_from_text(value), VAR_READWRITE); }

}  // namespace

TEST(History, LinesAreNumberedAndOnlyTheNewlineWordIsNotEntered) {
    clear_history();
    set_history("10");
    word_node line;
    make_line(&line, {});
    hist_save_line(&line);
    // A line of nothing but the newline word uses up no number, so the three real lines below
    // become 1 to 3.
    EXPECT_EQ(current_event_number, 0);
    free_words(&line);
    for (const char *w : {"a", "b", "c"}) {
        make_line(&line, {"echo", w});
        hist_save_line(&line);
        free_words(&line);
        ASSERT_TRUE(check_hist_invariants());
    }
    EXPECT_EQ(current_event_number, 3);
    ASSERT_NE(hist_list, nullptr);
    EXPECT_EQ(hist_list->number, 3);
    // The list is newest first, and words is a head node: next is "echo" and next->next is the
    // argument.
    EXPECT_TRUE(qstr_equal_text(hist_list->words.next->next->word, "c"));
}

TEST(History, TrimKeepsRecentReferencesAndDropsTheRest) {
    clear_history();
    set_history("3");
    word_node line;
    for (int i = 0; i < 10; ++i) {
        make_line(&line, {"x"});
        hist_save_line(&line);
        free_words(&line);
        ASSERT_TRUE(check_hist_invariants());
        ASSERT_LE(list_length(), 4);
    }
    // The oldest event kept is newer than 10 - 3; using one renews it.
    hist_event *oldest = hist_list;
    while (oldest->next) oldest = oldest->next;
    EXPECT_GE(oldest->number, 7);
    // Trimming goes by reference, not by number. After two more lines the counter is 12 and the
    // limit of 3 reaches back to 9; an event numbered 7 would go, but its reference of 10 keeps
    // it.
    oldest->reference = current_event_number;
    for (int i = 0; i < 2; ++i) {
        make_line(&line, {"y"});
        hist_save_line(&line);
        free_words(&line);
    }
    bool still_there = false;
    // Only addresses are compared, so the check doesn't read oldest, which may have been freed if
    // trimming dropped it.
    for (hist_event *e = hist_list; e; e = e->next) still_there |= e == oldest;
    EXPECT_TRUE(still_there);
    ASSERT_TRUE(check_hist_invariants());
}

// Text that is no number and a negative value both act as 0. The newest event survives all the
// same, and the count still reaches 4, as dropping events doesn't give their numbers back.
TEST(History, ZeroOrNonNumericLimitKeepsOnlyTheNewest) {
    for (const char *limit : {"0", "abc", "-3"}) {
        clear_history();
        set_history(limit);
        word_node line;
        for (int i = 0; i < 4; ++i) {
            make_line(&line, {"x"});
            hist_save_line(&line);
            free_words(&line);
        }
        EXPECT_EQ(list_length(), 1) << limit;
        EXPECT_EQ(current_event_number, 4) << limit;
    }
}

TEST(History, EnterWithoutCopyTakesTheNodes) {
    clear_history();
    word_node line;
    make_line(&line, {"moved"});
    hist_event *e = hist_enter(5, &line, false);
    // The nodes now belong to the event and the caller's head is an empty ring, so there is no
    // free_words here; clear_history releases them.
    EXPECT_EQ(line.next, &line);
    EXPECT_TRUE(qstr_equal_text(e->words.next->word, "moved"));
    EXPECT_TRUE(check_hist_invariants());
    clear_history();
}

TEST(History, PrintedWithoutNumberAndTimeIsTheWords) {
    clear_history();
    word_node line;
    make_line(&line, {"echo", "a\x01"});
    hist_event *e = hist_enter(1, &line, true);
    // The event was entered as a copy, so it must still print in full after the original words are
    // gone.
    free_words(&line);
    captured_output out;
    history_print_event(e, true, true);
    EXPECT_EQ(out.flushed(), "echo a^A\n");
    history_print_event(e, false, true);
    EXPECT_EQ(out.flushed(), "     1\techo a^A\n");
    clear_history();
}
