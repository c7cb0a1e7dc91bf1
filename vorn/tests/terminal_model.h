// Unit-test helper: a model of the two test terminals (tests/terminals.ti). It plays the bytes
// the shell sends onto a grid of cells the way such a terminal would (automatic margins with
// the newline glitch, the ANSI motions, insertion and deletion of characters, clearing), so that
// a test checks what the user would see, and counts what was sent. The shell is loaded with
// one of the descriptions and its output captured into a pipe.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ed.refresh.h"
#include "ed.screen.h"
#include "output_capture.h"

namespace vorn {

struct terminal_model {
    int width, height;
    std::vector<std::string> rows;
    int row = 0, column = 0;
    bool wrap_pending = false;  // the newline glitch: at the margin until the next character
    int printed = 0;            // printable characters written
    int inserts = 0, deletes = 0, clears = 0;

    terminal_model(int w, int h) : width(w), height(h), rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), ' ')) {}

    std::string line(int r) const {
        std::string s = rows[static_cast<std::size_t>(r)];
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    void down() {
        if (row + 1 < height) ++row;
    }

    void put(char c) {
        if (wrap_pending) {
            wrap_pending = false;
            column = 0;
            down();
        }
        rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = c;
        ++printed;
        if (column == width - 1)
            wrap_pending = true;
        else
            ++column;
    }

    void control(const std::string &params, char final) {
        int n = params.empty() ? 1 : std::atoi(params.c_str());
        std::string &r = rows[static_cast<std::size_t>(row)];
        switch (final) {
        case 'A': row = std::max(0, row - n); break;
        case 'B': row = std::min(height - 1, row + n); break;
        case 'C': column = std::min(width - 1, column + n); break;
        case 'D': column = std::max(0, column - n); break;
        case 'G': column = std::min(width - 1, n - 1); break;
        case 'H': {
            std::size_t semi = params.find(';');
            row = params.empty() ? 0 : std::atoi(params.c_str()) - 1;
            column = semi == std::string::npos ? 0 : std::atoi(params.c_str() + semi + 1) - 1;
            break;
        }
        case 'K':
            ++clears;
            r.replace(static_cast<std::size_t>(column), std::string::npos, static_cast<std::size_t>(width - column), ' ');
            break;
        case 'J':
            ++clears;
            r.replace(static_cast<std::size_t>(column), std::string::npos, static_cast<std::size_t>(width - column), ' ');
            for (int i = row + 1; i < height; ++i) rows[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(width), ' ');
            break;
        case 'P':
            ++deletes;
            r.erase(static_cast<std::size_t>(column), static_cast<std::size_t>(std::min(n, width - column)));
            r.resize(static_cast<std::size_t>(width), ' ');
            break;
        case '@':
            ++inserts;
            r.insert(static_cast<std::size_t>(column), static_cast<std::size_t>(std::min(n, width - column)), ' ');
            r.resize(static_cast<std::size_t>(width));
            break;
        default: break;  // attributes
        }
    }

    void feed(const std::string &bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            char c = bytes[i];
            if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t j = i + 2;
                std::string params;
                while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) params += bytes[j++];
                if (j < bytes.size()) control(params, bytes[j]);
                wrap_pending = false;
                i = j;
                continue;
            }
            switch (c) {
            case '\r': column = 0; wrap_pending = false; break;
            case '\n':  // the driver's output processing adds the carriage return
                column = 0;
                wrap_pending = false;
                down();
                break;
            case '\b':
                wrap_pending = false;
                if (column > 0) --column;
                break;
            case '\t': column = std::min(width - 1, (column / 8 + 1) * 8); wrap_pending = false; break;
            case '\a': break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20) put(c);
                break;
            }
        }
    }
};

// Loads the named test terminal at the given width, with the shell's output captured.
inline void load_test_terminal(const char *name, int width) {
    setenv("TERM", name, 1);
    load_terminal_capabilities();
    apply_window_size(24, width);
}

}  // namespace vorn
