// The text reader and text utilities of the calendar library. TextReader is the cursor over a
// whole calendar file held in memory; the hand-written readers of items, rules, options and
// calendars are built on its token readers. Writers build text in a charArray with the append
// helpers here; append_escaped is the inverse of read_bracketed.
#ifndef DAYLOOM_CALENDAR_TEXTREADER_H
#define DAYLOOM_CALENDAR_TEXTREADER_H

#include <cstddef>
#include <memory>

#include "arrays.h"

namespace dayloom {

// Message of the most recent reading failure; points to a fixed text. Set by readers, never
// cleared.
extern const char* last_read_error;

class TextReader {
public:
    // Reads the whole file; on failure the reader is in its error state with last_read_error
    // set ("could not open file", "could not get file size", "could not read file").
    explicit TextReader(const char* path);
    // A reader over a copy of n bytes of text (used for texts not read from a file).
    TextReader(const char* text, size_t n);
    ~TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // 0 reading, 1 at end, 2 error.
    int state() const { return pos_ < size_ ? 0 : pos_ == size_ ? 1 : 2; }
    void set_error() { pos_ = size_ + 1; }
    char peek() const { return data_[pos_]; }
    int position() const { return pos_; }
    // Moves the cursor back to an earlier position (also out of the error state).
    void seek(int pos) { pos_ = pos; }
    int length() const { return size_; }
    const char* text() const { return data_.get(); }

    bool skip_whitespace();
    bool expect_char(char c);
    bool expect(const char* s);
    // Texts given through out live in the reader's scratch buffer until the next such read.
    bool read_id(char*& out);
    bool read_until(char c, char*& out);
    bool read_int(int& out);
    bool read_bytes(char* dst, int n);
    bool read_bracketed(char*& out);
    // Whitespace-separated numbers up to the first byte that is not a decimal digit (not
    // consumed), each handed to take, which may refuse it; false at the end of the text, on a
    // number read_int refuses or when take refuses.
    template <class Take>
    bool read_numbers(Take take) {
        for (;;) {
            if (!skip_whitespace()) return false;
            if (peek() < '0' || peek() > '9') return true;
            int n;
            if (!read_int(n) || !take(n)) return false;
        }
    }

private:
    char* scratch_text();
    std::unique_ptr<char[]> data_;
    int size_;
    int pos_;
    charArray scratch_;
};

// Appends s with a backslash before every backslash and every "]".
void append_escaped(charArray* out, const char* s);
// Appends s without its terminating 0.
void append_string(charArray* out, const char* s);
// Appends the printf-style formatted text, whatever its length.
void append_format(charArray* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Drops a terminating 0 byte that a text builder appended, so that more text can follow.
void strip_terminator(charArray* out);
// Appends a terminating 0 byte so that the array reads as a C string.
void terminate(charArray* out);

// A new copy of s that the caller owns.
std::unique_ptr<char[]> duplicate_string(const char* s);
// Login name of the real user, looked up once; null when the password database has none.
const char* user_name();
// Copies a file in blocks of 1024 bytes; true only when both streams stayed error-free and the
// copy was closed successfully.
bool copy_file(const char* from, const char* to);

}  // namespace dayloom

#endif
