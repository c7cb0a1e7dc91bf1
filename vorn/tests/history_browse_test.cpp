// The editor's history commands over a small history list: stepping up and down with the
// typed line kept, prefix and wildcard searches, incremental search with backspace and abort,
// vi searches, the last word of the previous event, dynamic abbreviation across events and
// history references expanded inside the line.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "edit_session.h"
#include "sh.set.h"

using namespace vorn;

namespace {

// A history list of whole lines, newest first, for the length of a test.
struct history_fixture {
    // A deque does not move its elements when it grows at the end, so pointers to events and to
    // the word list heads inside them stay valid.
    std::deque<hist_event> events;
    hist_event *saved_list;
    int saved_current;

    // Numbers fall from newest to oldest: three lines get 3, 2 and 1, and current_event becomes 3.
    // The globals are put back by the destructor, so the fixture has to outlive the session that
    // reads the list.
    explicit history_fixture(const std::vector<std::string> &newest_first) {
        saved_list = history_list;
        saved_current = current_event;
        int number = static_cast<int>(newest_first.size());
        for (const std::string &line : newest_first) {
            hist_event &e = events.emplace_back();
            init_word_list(&e.words);
            std::size_t at = 0;
            while (at < line.size()) {
                // Each blank ends a word, so two blanks in a row would make an empty word.
                std::size_t end = line.find(' ', at);
                if (end == std::string::npos) end = line.size();
                append_word(&e.words, qstr_from_text(line.substr(at, end - at).c_str()));
                at = end + 1;
            }
            append_word(&e.words, qstr_from_text("\n"));
            e.number = e.use = number--;
            e.time = 0;
            e.raw = nullptr;
            e.older = nullptr;
        }
        // Written as i + 1 < size because size() - 1 would wrap round for an empty list. The
        // oldest event keeps its null link.
        for (std::size_t i = 0; i + 1 < events.size(); ++i) events[i].older = &events[i + 1];
        history_list = events.empty() ? nullptr : &events.front();
        current_event = static_cast<int>(newest_first.size());
    }
    ~history_fixture() {
        for (hist_event &e : events) {
            free_words(&e.words);
            // raw is null unless a test sets it, and free accepts null. A test that sets it hands
            // the string over to the fixture.
            std::free(e.raw);
        }
        history_list = saved_list;
        current_event = saved_current;
    }
};

const std::vector<std::string> three_lines = {"make all", "echo apple", "cd /tmp/x"};

class HistoryTyping : public ::testing::TestWithParam<typing_case> {};

TEST_P(HistoryTyping, LineAndCursor) {
    history_fixture history(three_lines);
    edit_session session;
    main_key_map[18] = F_I_SEARCH_BACK;  // ^R
    main_key_map[19] = F_I_SEARCH_FWD;   // ^S
    // Example: after "ec", two ^P show "make all" and "echo apple"; the first ^N returns to "make
    // all" and the second to the typed "ec". In "!-2:1" the event is the second newest, "echo
    // apple", and words count from 0, so the result is "apple".
    session.expect_typing(GetParam().keys, GetParam().shown, GetParam().bells);
}

// ^P 10, ^N 0e, ^R 12, ^G 07, ^H 08, ESC 1b; M-p history-search-backward, M-n forward.
const typing_case history_cases[] = {
    {"up_shows_newest", "\x10", "make all|", 0},
    {"up_twice", "\x10\x10", "echo apple|", 0},
    {"up_past_oldest_shows_oldest_and_rings", "\x10\x10\x10\x10", "cd /tmp/x|", 1},
    {"down_below_typed_line_rings", "abc\x0e", "abc|", 1},
    {"typed_line_comes_back", "ec\x10\x10\x0e\x0e", "ec|", 0},
    {"prefix_search", "ec\x1bp", "echo apple|", 0},
    {"prefix_search_without_match_rings", "zz\x1bp", "zz|", 1},
    {"prefix_search_forward_back_to_typed", "c\x1bp\x1bn", "c|", 0},
    {"wildcard_prefix_matches_whole_lines", "*pl*\x1bp", "echo apple|", 0},
    {"isearch_finds_inside_an_event", "\x12" "app\x1b", "echo |apple", 0},
    {"isearch_backspace_returns_to_the_last_state", "\x12" "mak" "\x08" "\x08" "\x1b", "|make all", 0},
    {"isearch_abort_restores_the_line", "xy\x12" "app\x07", "xy|", 1},
    {"isearch_failure_rings_and_keeps_last_match", "\x12" "appz\x1b", "echo |apple", 1},
    {"isearch_other_key_ends_and_runs", "\x12" "app\x01", "|echo apple", 0},
    {"insert_last_word", "ls \x1b_", "ls all|", 0},
    {"insert_last_two_words", "ls \x1b" "2\x1b_", "ls make all|", 0},
    {"history_reference_expanded", "ls !-2:1\x1b ", "ls apple|", 0},
    {"last_word_reference_with_modifier", "ls !cd:$:h\x1b ", "ls /tmp|", 0},
    {"bang_bang_is_the_newest_event", "x !!\x1b ", "x make all|", 0},
    {"reference_to_missing_event_rings", "ls !zz\x1b ", "ls !zz|", 1},
    {"dabbrev_takes_line_then_events", "apricot ap\x1b/\x1b/", "apricot apple|", 0},
    {"dabbrev_rings_when_nothing_older_matches", "apricot ap\x1b/\x1b/\x1b/", "apricot apple|", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, HistoryTyping, ::testing::ValuesIn(history_cases), typing_case_name);

TEST(HistoryBrowse, WithoutHistoryUpRings) {
    history_fixture history({});
    edit_session session;
    // The empty fixture leaves history_list null, so ^P has nowhere to go and must keep the typed
    // text.
    session.type("ab\x10");
    EXPECT_EQ(edit_session::shown(), "ab|");
    EXPECT_EQ(session.bells(), 1);
}

TEST(HistoryBrowse, RepeatedPrefixSearchKeepsThePrefixAndSkipsTheShownLine) {
    history_fixture history({"cat b", "cat b", "cat a", "ls"});
    edit_session session;
    session.type("ca\x1bp");
    EXPECT_EQ(edit_session::shown(), "cat b|");
    // The second search passes over the other "cat b", which equals the line shown, and stops at
    // "cat a". It still looks for "ca": with the shown "cat b" as prefix it would not find "cat
    // a".
    session.type("ca\x1bp\x1bp");
    EXPECT_EQ(edit_session::shown(), "cat a|");
    // Only "ls" is left and it does not start with "ca", so the third search rings and the line
    // stays.
    session.type("ca\x1bp\x1bp\x1bp");
    EXPECT_EQ(edit_session::shown(), "cat a|");
    EXPECT_EQ(session.bells(), 1);
}

TEST(HistoryBrowse, IncrementalSearchShowsItsPrompt) {
    history_fixture history(three_lines);
    edit_session session;
    main_key_map[18] = F_I_SEARCH_BACK;
    // The keys run out while the search is still open, so its prompt with the pattern so far is in
    // the output.
    session.type("\x12" "ap");
    std::string out = session.out.flushed();
    EXPECT_NE(out.find("bck:ap"), std::string::npos) << out;
}

TEST(HistoryBrowse, LiteralHistoryShowsTheRawLine) {
    history_fixture history(three_lines);
    // Three blanks tell the raw line from the one rebuilt from words, which has single blanks.
    history.events[0].raw = qstr_from_text("make   all\n");
    edit_session session;
    histlit_flag = 1;
    session.type("\x10");
    EXPECT_EQ(edit_session::shown(), "make   all|");
    // ESC r switches the recalled line from its raw text to the form built from its words.
    session.type("\x10\x1br");
    EXPECT_EQ(edit_session::shown(), "make all|");
    // edit_session does not reset this global, so it would carry over into later tests.
    histlit_flag = 0;
}

// A typed pattern that the wildcard matcher cannot take (an unclosed set or brace group, or one
// whose alternatives would be too many) matches only as plain text: the search goes on, rings
// when nothing matches, and no shell error leaves the editor with the line.
struct unusable_pattern_case {
    const char *name;
    bool vi;
    // A std::string and not a plain pointer, because one case builds its keys at run time.
    std::string keys;
    std::string shown;
    int bells;
};

class UnusablePattern : public ::testing::TestWithParam<unusable_pattern_case> {};

TEST_P(UnusablePattern, SearchesAsPlainText) {
    const unusable_pattern_case &c = GetParam();
    // The middle event contains an unclosed brace itself, and starts with "[x", so a plain text
    // comparison has something to find.
    history_fixture history({"echo one", "[x] y{z", "ls"});
    edit_session session(c.vi);
    main_key_map[18] = F_I_SEARCH_BACK;  // ^R
    // Shell errors travel as exceptions; one thrown by the matcher would end the editing of the
    // line.
    EXPECT_NO_THROW(session.type(c.keys));
    EXPECT_EQ(edit_session::shown(), c.shown);
    EXPECT_EQ(session.bells(), c.bells);
}

// Thirty groups of two alternatives stand for 2^30, over a thousand million, words, though the
// text is only 150 characters and fits the line.
std::string many_brace_groups() {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "{a,b}";
    return s;
}

// In the incremental case "o" finds "echo one" and puts the cursor before "one"; adding "{"
// matches nothing, so it rings and keeps that position.
const unusable_pattern_case unusable_pattern_cases[] = {
    {"unclosed_set_still_matches_as_a_prefix", false, "[x\x1bp", "[x] y{z|", 0},
    {"unclosed_brace_finds_nothing", false, "e{o\x1bp", "e{o|", 1},
    {"too_many_alternatives_find_nothing", false, many_brace_groups() + "\x1bp", many_brace_groups() + "|", 1},
    {"incremental_search_with_an_unclosed_brace", false, "\x12o{\x1b", "echo |one", 1},
    {"vi_search_with_an_unclosed_set", true, "\x1b?[a\r", "|", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnusablePattern, ::testing::ValuesIn(unusable_pattern_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ViSearch, ReturnLeavesTheFoundLineToEdit) {
    history_fixture history(three_lines);
    edit_session session(true);
    // ESC enters command mode, "?" opens the search and Return accepts it. The 0 comes from the
    // input running out afterwards, which shows that the line was not submitted.
    EXPECT_EQ(session.type("\x1b?app\r"), 0);
    EXPECT_EQ(edit_session::shown(), "echo apple|");
}

TEST(ViSearch, EscapeRunsTheFoundLine) {
    history_fixture history(three_lines);
    edit_session session(true);
    int n = session.type("\x1b?app\x1b");
    // "echo apple" has 10 characters and the newline makes 11. A wrong count stops the test here,
    // before it is used as a range into the buffer.
    ASSERT_EQ(n, 11);
    EXPECT_EQ(std::string(edline.buffer, edline.buffer + n), "echo apple\n");
}

TEST(ViSearch, RepeatGoesOnInTheSameDirection) {
    history_fixture history({"echo one", "ls", "echo two"});
    edit_session session(true);
    // The search stops at the newest match, "echo one"; "n" goes on to older events, past "ls", to
    // "echo two".
    session.type("\x1b?echo\rn");
    EXPECT_EQ(edit_session::shown(), "echo two|");
}

TEST(ViSearch, CommandModeArrowTailFetchesThePreviousLine) {
    history_fixture history(three_lines);
    edit_session session(true);
    // An up arrow sends ESC [ A. The ESC alone already switches to command mode, so "[A" has to be
    // understood there.
    session.type("\x1b[A");
    EXPECT_EQ(edit_session::shown(), "make all|");
}

}  // namespace

namespace {

TEST(ViSearch, PatternLongerThanTheLineIsShownOnlyAsFarAsItFits) {
    history_fixture history(three_lines);
    edit_session session(true);
    session.type("\x1b?" + std::string(2100, 'q') + "\r");
    // The 2100 typed characters exceed both bounds: the line stops at its own limit, while the
    // stored pattern is cut to one less than the buffer size.
    EXPECT_LE(line_length(), INPUT_LIMIT_OFFSET);
    EXPECT_EQ(search_pattern_length, INPUT_BUFFER_SIZE - 1);
}

}  // namespace
