// The history list: how lines enter it (histdup, merging by time) and how it is trimmed, with the
// list's invariants checked after every operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sh.hist.h"
#include "sh.lex.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {
namespace {

// One line of words ending in the "\n" word, owned for the length of a test.
struct line {
    word_node head;
    explicit line(const std::string &text) {
        init_word_list(&head);
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find(' ', at);
            if (end == std::string::npos) end = text.size();
            append_word(&head, qstr_from_text(text.substr(at, end - at).c_str()));
            at = end + 1;
        }
        append_word(&head, qstr_from_text("\n"));
    }
    ~line() { free_words(&head); }
};

std::string first_word(const hist_event *e) { return narrow_qstr(e->words.next->word); }

// The list from newest to oldest as "number:first word" items.
std::vector<std::string> listing() {
    std::vector<std::string> out;
    for (hist_event *e = history_list; e; e = e->older)
        out.push_back(std::to_string(e->number) + ":" + first_word(e));
    return out;
}

class HistoryList : public ::testing::Test {
protected:
    void SetUp() override {
        set_var(STR_history, qstr_from_text("100"), VAR_READWRITE);
        if (var_lookup(STR_histdup, var_tree)) remove_var(STR_histdup);
        set_var(STR_history, qstr_from_text("0"), VAR_READWRITE);
        hist_save_line(nullptr, false);  // a size of 0 empties the list
        set_var(STR_history, qstr_from_text("100"), VAR_READWRITE);
        current_event = 0;
        raw_line_ok = 0;
    }
    void enter(const std::string &text, long stamp = 0, bool merge = false) {
        line l(text);
        history_stamp = stamp;
        hist_save_line(&l.head, merge);
        ASSERT_TRUE(hist_check_invariants()) << "after entering " << text;
    }
    void set_histdup(const char *mode) { set_var(STR_histdup, qstr_from_text(mode), VAR_READWRITE); }
};

TEST_F(HistoryList, NewestFirstAndTrimmedToTheSize) {
    set_var(STR_history, qstr_from_text("3"), VAR_READWRITE);
    for (const char *t : {"a", "b", "c", "d", "e", "f"}) enter(t);
    EXPECT_EQ(listing(), (std::vector<std::string>{"6:f", "5:e", "4:d", "3:c"}));
}

TEST_F(HistoryList, AnEmptyLineIsNotEntered) {
    enter("a");
    line empty("");
    hist_save_line(&empty.head, false);
    EXPECT_EQ(current_event, 1);
    EXPECT_TRUE(hist_check_invariants());
}

TEST_F(HistoryList, HistdupModes) {
    struct mode_case {
        const char *mode;
        std::vector<std::string> expected;
    };
    for (const mode_case &c : {mode_case{"prev", {"4:x", "3:y", "1:x"}},
                               mode_case{"all", {"3:y", "1:x"}},
                               mode_case{"erase", {"4:x", "3:y"}}}) {
        SetUp();
        set_histdup(c.mode);
        enter("x");
        enter("x");
        enter("y");
        enter("x");
        EXPECT_EQ(listing(), c.expected) << c.mode;
    }
}

TEST_F(HistoryList, MergingPlacesByTimeAndKeepsNumbersFalling) {
    enter("late", 300);
    enter("later", 400);
    enter("early", 100, true);
    enter("middle", 350, true);
    EXPECT_EQ(listing(), (std::vector<std::string>{"4:later", "3:middle", "2:late", "1:early"}));
    // The same line at the same time from another shell is kept once.
    enter("middle", 350, true);
    EXPECT_EQ(listing().size(), 4u);
    EXPECT_EQ(current_event, 4);
}

}  // namespace
}  // namespace vorn
