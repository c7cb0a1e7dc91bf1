// Unit-test helper: drives the line editor without a terminal. Keys are stacked as one input
// macro and read_edited_line runs over them; when they are used up the empty key source ends
// the call, leaving the line and cursor to be checked. Bells are counted in the output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ed.h"
#include "output_capture.h"
#include "sh.h"

namespace vorn {

struct edit_session {
    int fds[2];
    int saved_input;
    captured_output out;

    explicit edit_session(bool vi = false) {
        EXPECT_EQ(pipe(fds), 0);
        close(fds[1]);
        saved_input = shell_input;
        shell_input = fds[0];
        editor_active = 0;
        if (vi)
            bind_vi_keys();
        else
            bind_emacs_keys();
        clear_vi_undo();
        cut_buffer_end = cut_buffer;
        edline.input_mode = INPUT_INSERT;  // the mode outlives a line; each test starts inserting
    }
    ~edit_session() {
        empty_macro_stack();
        shell_input = saved_input;
        close(fds[0]);
        bind_emacs_keys();
    }

    // Types keys (bytes) into a fresh line; returns read_edited_line's result.
    int type(const std::string &keys) {
        std::vector<qchar> q;
        for (unsigned char c : keys) q.push_back(c);
        q.push_back(0);
        stack_input_macro(q.data());
        return read_edited_line();
    }

    // The line with "|" at the cursor.
    static std::string shown() {
        std::string s;
        for (const qchar *p = edline.buffer; p <= edline.end; ++p) {
            if (p == edline.cursor) s += '|';
            if (p < edline.end) s += static_cast<char>(*p & 0xff);
        }
        return s;
    }

    int bells() {
        int n = 0;
        for (char c : out.flushed())
            if (c == '\a') ++n;
        return n;
    }

    // Types the keys of a case and checks the line, the cursor and the bells.
    void expect_typing(const char *keys, const char *shown, int bells_rung) {
        type(keys);
        EXPECT_EQ(edit_session::shown(), shown);
        EXPECT_EQ(bells(), bells_rung);
    }
};

// A row of a typing table: keys typed into a fresh line, the line shown with "|" at the cursor
// afterwards, and the number of bells.
struct typing_case {
    const char *name;
    const char *keys;
    const char *shown;
    int bells;
};

inline std::string typing_case_name(const ::testing::TestParamInfo<typing_case> &info) { return info.param.name; }

}  // namespace vorn
