// The display refresh against a model terminal: after every redraw the model must show the
// prompt and the line wrapped at the width with the cursor in its place, on a terminal that can
// insert and delete characters and on one that cannot; and the bytes of a redraw must be what
// the change needs (an insertion sequence rather than a rewritten row, one byte for a character
// typed at the end of the line).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <climits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ed.h"
#include "ed.refresh.h"
#include "ed.screen.h"
#include "ed.term.h"
#include "output_capture.h"
#include "sh.print.h"
#include "terminal_model.h"
#include "vn.prompt.h"

using namespace vorn;

namespace {

struct refresh_fixture {
    captured_output out;
    terminal_model model;
    qchar buffer[2048];
    qchar *end = buffer;
    qchar *cursor = buffer;
    std::string prompt, text;

    refresh_fixture(const char *terminal, int width, const std::string &prompt_text = "> ", int height = 60)
        : model(width, height), prompt(prompt_text) {
        load_test_terminal(terminal, width);
        out.flushed();
        display_source = {buffer, &end, &cursor};
        set_prompt(prompt_text);
        mark_display_empty();
    }
    ~refresh_fixture() { display_source = {}; }

    void set_prompt(const std::string &p) {
        std::size_t i = 0;
        for (; i < p.size(); ++i) prompt_buffer[i] = static_cast<unsigned char>(p[i]);
        prompt_buffer[i] = 0;
    }

    void set_line(const std::string &t, std::size_t at) {
        text = t;
        for (std::size_t i = 0; i < t.size(); ++i) buffer[i] = static_cast<unsigned char>(t[i]);
        end = buffer + t.size();
        *end = 0;
        cursor = buffer + at;
    }

    std::string redraw() {
        refresh_display();
        std::string bytes = out.written();
        model.feed(bytes);
        return bytes;
    }

    // The model shows prompt and text wrapped at the width, nothing below, the cursor in place.
    void expect_screen(const char *where) {
        std::string all = prompt + text;
        int w = model.width;
        int rows = static_cast<int>(all.size()) / w + 1;
        for (int r = 0; r < model.height; ++r) {
            std::string want = r < rows ? all.substr(static_cast<std::size_t>(r * w), static_cast<std::size_t>(w)) : "";
            while (!want.empty() && want.back() == ' ') want.pop_back();
            ASSERT_EQ(model.line(r), want) << where << ": row " << r;
        }
        int position = static_cast<int>(prompt.size() + (cursor - buffer));
        EXPECT_EQ(model.row, position / w) << where << ": cursor row";
        EXPECT_EQ(model.column, position % w) << where << ": cursor column";
    }
};

struct terminal_case {
    const char *terminal;
    int width;
};

class RefreshOnTerminal : public ::testing::TestWithParam<terminal_case> {};

}  // namespace

// Random edits of every kind, on both terminals and at a narrow and a normal width: whatever the
// diff chooses to send, the terminal must end up showing the line.
TEST_P(RefreshOnTerminal, EveryEditLeavesTheLineOnTheScreen) {
    refresh_fixture f(GetParam().terminal, GetParam().width);
    std::mt19937 random(20261227);
    const std::string alphabet = "abcdefghij klmnopq";
    std::string line = "echo the quick brown fox";
    f.set_line(line, line.size());
    f.redraw();
    f.expect_screen("first draw");
    for (int step = 0; step < 600; ++step) {
        // One to three edits per redraw: a single change, or changes apart (as when a history
        // line replaces a similar one), so that both sides of a matched run move.
        std::size_t at = 0;
        for (unsigned edits = random() % 3 + 1; edits > 0; --edits) {
            at = line.empty() ? 0 : random() % (line.size() + 1);
            switch (random() % 4) {
            case 0: {  // insert a few characters
                std::string piece;
                for (unsigned n = random() % 6 + 1; n > 0; --n) piece += alphabet[random() % alphabet.size()];
                if (line.size() + piece.size() < 300) line.insert(at, piece);
                at += piece.size();
                break;
            }
            case 1:  // delete a few
                if (at < line.size()) line.erase(at, random() % 8 + 1);
                break;
            case 2:  // overwrite a few
                for (std::size_t i = at; i < line.size() && i < at + random() % 5 + 1; ++i)
                    line[i] = alphabet[random() % alphabet.size()];
                break;
            default:  // move the cursor only
                break;
            }
            at = std::min(at, line.size());
        }
        std::string before = f.text;
        f.set_line(line, at);
        std::string bytes = f.redraw();
        f.expect_screen(("step " + std::to_string(step) + ": from \"" + before + "\" to \"" + line + "\" by " +
                         ::testing::PrintToString(bytes)).c_str());
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RefreshOnTerminal,
                         ::testing::Values(terminal_case{"vorn-ins", 80}, terminal_case{"vorn-ins", 20},
                                           terminal_case{"vorn-plain", 80}, terminal_case{"vorn-plain", 20}),
                         [](const auto &info) {
                             return std::string(info.param.terminal[5] == 'i' ? "Insert" : "Plain") +
                                    std::to_string(info.param.width);
                         });

// One change each, and what the redraw may cost: the characters printed and the insertions and
// deletions the model saw.
struct change_case {
    const char *name, *terminal;
    const char *before, *after;
    std::size_t cursor_after;
    int printed_min, printed_max;  // characters written by the second redraw
    int inserts, deletes;
};

TEST(RefreshBytes, EachChangeCostsWhatItNeeds) {
    const std::vector<change_case> cases = {
        {"insertion at the start, inserted", "vorn-ins", "hello world, this is a line",
         "xhello world, this is a line", 1, 1, 1, 1, 0},
        {"insertion at the start, no insertion: the row again", "vorn-plain", "hello world, this is a line",
         "xhello world, this is a line", 1, 28, 28, 0, 0},
        {"deletion at the start, deleted", "vorn-ins", "hello world, this is a line",
         "ello world, this is a line", 0, 0, 0, 0, 1},
        {"deletion at the start, no deletion: the row again", "vorn-plain", "hello world, this is a line",
         "ello world, this is a line", 0, 26, 26, 0, 0},
        {"three characters changed in the middle are overwritten", "vorn-ins",
         "echo abcdefghijklmnop qrstuvwxyz", "echo abcdeXYZijklmnop qrstuvwxyz", 13, 3, 3, 0, 0},
        {"a word inserted before a kept tail", "vorn-ins", "echo one three four five",
         "echo one two three four five", 12, 4, 4, 1, 0},
    };
    for (const auto &c : cases) {
        refresh_fixture f(c.terminal, 80);
        f.set_line(c.before, 0);
        f.redraw();
        f.set_line(c.after, c.cursor_after);
        int printed = f.model.printed, inserts = f.model.inserts, deletes = f.model.deletes;
        std::string bytes = f.redraw();
        f.expect_screen(c.name);
        EXPECT_GE(f.model.printed - printed, c.printed_min) << c.name << ": " << ::testing::PrintToString(bytes);
        EXPECT_LE(f.model.printed - printed, c.printed_max) << c.name << ": " << ::testing::PrintToString(bytes);
        EXPECT_EQ(f.model.inserts - inserts, c.inserts) << c.name << ": " << ::testing::PrintToString(bytes);
        EXPECT_EQ(f.model.deletes - deletes, c.deletes) << c.name << ": " << ::testing::PrintToString(bytes);
    }
}

TEST(RefreshBytes, DeletingTheTailOfATwoRowLineClearsTheSecondRow) {
    refresh_fixture f("vorn-ins", 20);
    f.set_line("0123456789abcdefghijklmnop", 26);
    f.redraw();
    ASSERT_EQ(f.model.line(1), "ijklmnop");
    f.set_line("0123456789", 10);
    f.redraw();
    f.expect_screen("after the deletion");
    EXPECT_EQ(f.model.line(1), "");
}

TEST(RefreshBytes, TypingAtTheEndWritesOnlyTheCharacter) {
    refresh_fixture f("vorn-ins", 20);
    f.set_line("", 0);
    f.redraw();
    std::string line;
    for (char c : std::string("echo a line longer than one row")) {
        line += c;
        f.set_line(line, line.size());
        refresh_after_insert();
        std::string bytes = f.out.written();
        f.model.feed(bytes);
        EXPECT_EQ(bytes.substr(0, 1), std::string(1, c));
        EXPECT_LE(bytes.size(), 3u) << "for " << c;  // the character, and at the margin the wrap
    }
    f.expect_screen("after typing");
    // A control character shows as a caret and a letter.
    line += '\x01';
    f.set_line(line, line.size());
    refresh_after_insert();
    EXPECT_EQ(f.out.written(), "^A");
}

TEST(RefreshBytes, EditingTheMiddleOfALongLineSendsLittle) {
    refresh_fixture f("vorn-ins", 80);
    std::string line;
    for (int i = 0; i < 500; ++i) line += static_cast<char>('a' + i % 26);
    f.set_line(line, 250);
    f.redraw();
    line.insert(250, "Z");
    f.set_line(line, 251);
    std::string bytes = f.redraw();
    f.expect_screen("after the insertion");
    // The inserted character, and on each later row the character pushed in from the row above.
    EXPECT_LT(bytes.size(), 120u) << bytes;
    line.erase(250, 1);
    f.set_line(line, 250);
    bytes = f.redraw();
    f.expect_screen("after the deletion");
    EXPECT_LT(bytes.size(), 120u) << bytes;
}

TEST(RefreshPrompt, ALiteralRunGoesOutWithTheCharacterAfterItInOneColumn) {
    refresh_fixture f("vorn-ins", 80);
    const std::string run = "\x1b[1m";
    std::size_t i = 0;
    for (char c : run) prompt_buffer[i++] = static_cast<qchar>(static_cast<unsigned char>(c) | ATTR_LITERAL);
    prompt_buffer[i++] = '$';
    prompt_buffer[i++] = ' ';
    prompt_buffer[i] = 0;
    f.prompt = "$ ";
    f.set_line("ab", 2);
    std::string bytes = f.redraw();
    EXPECT_NE(bytes.find(run + "$"), std::string::npos) << bytes;
    f.expect_screen("prompt with a literal run");
}

TEST(RefreshPrompt, ALiteralRunAtTheVeryEndIsNotDrawn) {
    refresh_fixture f("vorn-ins", 80);
    const std::string run = "\x1b]0;title\a";
    std::size_t i = 0;
    prompt_buffer[i++] = '%';
    prompt_buffer[i++] = ' ';
    for (char c : run) prompt_buffer[i++] = static_cast<qchar>(static_cast<unsigned char>(c) | ATTR_LITERAL);
    prompt_buffer[i] = 0;
    f.prompt = "% ";
    f.set_line("ls", 2);
    std::string bytes = f.redraw();
    EXPECT_EQ(bytes.find("title"), std::string::npos) << bytes;
    f.expect_screen("prompt ending in a literal run");
}

// place_cursor lays the line out as the redraw does: right after a redraw it has nothing to move.
TEST(RefreshRows, PlaceCursorAgreesWithTheRedraw) {
    const std::vector<std::string> lines = {
        "echo a\tb\x01c and more",  // a tab and a control character
        std::string(18, 'x') + "\nab",  // a newline right after a full row
        std::string(17, 'y') + "\x02z",  // a control character that does not fit the row
        "one\ntwo\n\nfour",
    };
    for (const std::string &line : lines) {
        for (std::size_t at : {line.size(), line.size() / 2, std::size_t{0}}) {
            refresh_fixture f("vorn-ins", 20);
            f.set_line(line, at);
            f.redraw();
            place_cursor();
            EXPECT_EQ(f.out.flushed(), "") << ::testing::PrintToString(line) << " at " << at;
        }
    }
}

TEST(RefreshRows, MoveBelowLineLeavesTheCursorUnderTheLastRow) {
    refresh_fixture f("vorn-ins", 20);
    f.set_line("0123456789abcdefghijklmnop", 3);
    f.redraw();
    move_below_line();
    f.model.feed(f.out.written());
    EXPECT_EQ(f.model.row, 2);
    EXPECT_EQ(f.model.column, 0);
    EXPECT_EQ(display_rows_used, 0);
}

TEST(RefreshRows, EraseEditRowsClearsEveryRowOfTheLine) {
    refresh_fixture f("vorn-ins", 20);
    f.set_line("0123456789abcdefghijklmnopqrstuvwxyz0123", 40);
    f.redraw();
    erase_edit_rows();
    f.model.feed(f.out.flushed());
    for (int r = 0; r < 4; ++r) EXPECT_EQ(f.model.line(r), "") << r;
}

TEST(RefreshRows, RowPrimitivesStayInsideTheRow) {
    refresh_fixture f("vorn-ins", 10);
    std::vector<qchar> row(11, 0);
    qchar cells[20];
    for (int i = 0; i < 20; ++i) cells[i] = static_cast<qchar>('a' + i);
    const qchar blank[] = {0};
    copy_display_row(row.data(), blank);
    EXPECT_EQ(row[9], ' ');
    EXPECT_EQ(row[10], 0);
    display_insert_cells(row.data(), 7, cells, 20);  // only 3 fit
    EXPECT_EQ(row[7], 'a');
    EXPECT_EQ(row[9], 'c');
    EXPECT_EQ(row[10], 0);
    display_delete_cells(row.data(), 8, 50);
    EXPECT_EQ(row[7], 'a');
    EXPECT_EQ(row[8], ' ');
    EXPECT_EQ(row[10], 0);
}

// Tabs expand to more cells than the virtual display holds: what does not fit is not drawn, and
// nothing is written past the display's last row.
TEST(RefreshRows, ALineWiderThanTheDisplayIsDrawnAsFarAsItGoes) {
    refresh_fixture f("vorn-ins", 80, "> ", 8192 / 80 + 1);  // as tall as the display
    std::string line(1500, '\t');
    line += "end";
    f.set_line(line, line.size());
    std::string bytes = f.redraw();
    EXPECT_LE(f.model.printed, 8192 + 80) << "cells drawn";
    EXPECT_EQ(bytes.find("end"), std::string::npos);
    place_cursor();
    f.out.flushed();
    // 100 tabs from column 2 end at column 800: "end" starts row 10.
    line.erase(0, 1400);
    f.set_line(line, line.size());
    f.redraw();
    EXPECT_EQ(f.model.line(0), ">");
    EXPECT_EQ(f.model.line(10), "end");
    EXPECT_EQ(f.model.row, 10);
    EXPECT_EQ(f.model.column, 3);
}

// One write per key, seen through a packet-mode pipe (each write arrives as one read) while the
// editor reads its keys from a pseudo-terminal in edit mode. The typist sends one key, takes one
// write and only then sends the next: a redraw split into two writes would leave the model short
// of the edited line after the first of them.
TEST(RefreshWrites, EachKeyOnALongLineIsRedrawnInOneWrite) {
    for (const char *terminal : {"vorn-ins", "vorn-plain"}) {
        SCOPED_TRACE(terminal);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        int packets[2];
        ASSERT_EQ(pipe2(packets, O_DIRECT), 0);
        int saved_input = shell_input, saved_output = shell_output;
        shell_input = slave;
        shell_output = packets[1];
        ASSERT_EQ(init_line_editor(), 0);
        load_test_terminal(terminal, 80);
        discard_output();
        prompt_buffer[0] = '>';
        prompt_buffer[1] = ' ';
        prompt_buffer[2] = 0;
        std::string line;
        for (int i = 0; i < 500; ++i) line += static_cast<char>('a' + i % 26);
        for (std::size_t i = 0; i <= line.size(); ++i)
            saved_edit_line.buffer[i] = i < line.size() ? static_cast<unsigned char>(line[i]) : 0;
        saved_edit_line.end = static_cast<int>(line.size());
        saved_edit_line.cursor = 250;
        saved_edit_line.history_position = 0;
        saved_edit_line.pending = true;

        terminal_model model(80, 60);
        auto take_write = [&]() {
            char packet[PIPE_BUF];
            ssize_t n = read(packets[0], packet, sizeof packet);
            std::string bytes = n > 0 ? std::string(packet, static_cast<std::size_t>(n)) : "";
            model.feed(bytes);
            return bytes;
        };
        auto shows = [&](const std::string &text, std::size_t cursor) {
            std::string all = "> " + text;
            for (int r = 0; r * 80 < static_cast<int>(all.size()); ++r) {
                std::string want = all.substr(static_cast<std::size_t>(r) * 80, 80);
                while (!want.empty() && want.back() == ' ') want.pop_back();
                if (model.line(r) != want) return false;
            }
            for (int r = static_cast<int>(all.size()) / 80 + 1; r < 10; ++r)
                if (!model.line(r).empty()) return false;
            return model.row == static_cast<int>((cursor + 2) / 80) && model.column == static_cast<int>((cursor + 2) % 80);
        };
        std::vector<std::string> failures;
        std::thread typist([&]() {
            take_write();  // the line drawn at the start
            if (!shows(line, 250)) failures.push_back("first draw");
            std::string edited = line;
            struct step {
                const char *key, *name;
            };
            for (step s : {step{"Z", "insertion"}, step{"\x08", "deletion"}, step{"\x06", "move right"},
                           step{"\x15", "kill-whole-line"}}) {
                EXPECT_EQ(write(master, s.key, 1), 1);
                std::size_t cursor = 0;
                if (s.key[0] == 'Z') edited.insert(250, "Z"), cursor = 251;
                if (s.key[0] == '\x08') edited.erase(250, 1), cursor = 250;
                if (s.key[0] == '\x06') cursor = 251;
                if (s.key[0] == '\x15') edited.clear(), cursor = 0;
                std::string bytes = take_write();
                if (!shows(edited, cursor)) failures.push_back(std::string(s.name) + ": " + bytes);
            }
            // End of input on the empty line; whatever else was written comes before its "^D".
            EXPECT_EQ(write(master, "\x04", 1), 1);
            while (take_write().find("^D") == std::string::npos) {
            }
        });
        int result = read_edited_line();
        typist.join();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
        shell_input = saved_input;
        shell_output = saved_output;
        close(packets[0]);
        close(packets[1]);
        close(master);
        close(slave);
    }
}
