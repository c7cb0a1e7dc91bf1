// The text reader and text utilities. The reader holds the whole file and a cursor; a cursor
// beyond the end marks the error state, so that after the first failure every further read
// fails quietly and the outermost reader decides which message stays in last_read_error.
#include "textreader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dayloom {

// Loads a whole text into one NUL-terminated buffer and parses it in place from a cursor, each
// read advancing past what it took. Reads return false on failure; malformed input also sets
// last_read_error and the error state, while a text that merely ends too soon moves the cursor to
// the end and leaves the message alone. String results point into one shared scratch buffer that
// the next string read overwrites, so a caller copies what it wants to keep. The functions after
// the reader build output text, in the escaping the reader undoes, and serve user lookup and file
// copying.
const char* last_read_error = "no error";

namespace {

// Character tests of the C locale, whatever locale the user runs in.
bool c_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool c_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool c_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

TextReader::TextReader(const char* path) : size_(0), pos_(0) {
    // Gives the failure paths below a valid empty string, since make_unique zeroes the byte.
    data_ = std::make_unique<char[]>(1);
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        last_read_error = "could not open file";
        set_error();
        return;
    }
    struct stat st;
    // Sizes and positions are ints, so the size must stay below INT_MAX; that also leaves room for
    // the terminator and a cursor beyond the end.
    if (fstat(fd, &st) < 0 || st.st_size < 0 || st.st_size >= INT_MAX) {
        close(fd);
        last_read_error = "could not get file size";
        set_error();
        return;
    }
    int want = int(st.st_size);
    data_ = std::make_unique<char[]>(size_t(want) + 1);
    int got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, data_.get() + got, size_t(want - got));
        // A read may be interrupted by a signal or return fewer bytes than asked, hence the loop;
        // zero bytes before the expected size means the file shrank.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += int(n);
    }
    close(fd);
    data_[got] = 0;
    size_ = got;
    pos_ = 0;
    if (got < want) {
        last_read_error = "could not read file";
        set_error();
    }
}

TextReader::TextReader(const char* text, size_t n) : size_(0), pos_(0) {
    if (n >= size_t(INT_MAX)) n = size_t(INT_MAX) - 1;
    data_ = std::make_unique<char[]>(n + 1);
    memcpy(data_.get(), text, n);
    data_[n] = 0;
    size_ = int(n);
}

// The terminator is appended before the pointer is taken, because growing the array may move its
// storage.
char* TextReader::scratch_text() {
    scratch_.append('\0');
    return scratch_.as_pointer();
}

// True means a byte is left to read, not that whitespace was found.
bool TextReader::skip_whitespace() {
    if (state() != 0) return false;
    while (pos_ < size_ && c_space((unsigned char)data_[pos_])) pos_++;
    return pos_ < size_;
}

bool TextReader::expect_char(char c) {
    if (state() != 0) return false;
    if (data_[pos_] == c) {
        pos_++;
        return true;
    }
    last_read_error = "unexpected character";
    set_error();
    return false;
}

bool TextReader::expect(const char* s) {
    if (state() != 0) return false;
    size_t n = strlen(s);
    // Too little text counts as a premature end even when the remaining bytes already differ: "ab"
    // left against "xyz" sets no message.
    if (size_t(size_ - pos_) < n) {
        pos_ = size_;
        return false;
    }
    if (memcmp(data_.get() + pos_, s, n) != 0) {
        last_read_error = "unexpected string";
        set_error();
        return false;
    }
    pos_ += int(n);
    return true;
}

bool TextReader::read_id(char*& out) {
    if (state() != 0) return false;
    unsigned char c = (unsigned char)data_[pos_];
    if (!c_alpha(c) && c != '_') {
        last_read_error = "illegal character when expecting id";
        set_error();
        return false;
    }
    scratch_.clear();
    while (pos_ < size_) {
        c = (unsigned char)data_[pos_];
        if (!c_alpha(c) && !c_digit(c) && c != '_') break;
        scratch_.append(char(c));
        pos_++;
    }
    out = scratch_text();
    return true;
}

// The delimiter is not consumed, and if it never occurs the rest of the text is returned as a
// success.
bool TextReader::read_until(char c, char*& out) {
    if (state() != 0) return false;
    scratch_.clear();
    while (pos_ < size_ && data_[pos_] != c) scratch_.append(data_[pos_++]);
    out = scratch_text();
    return true;
}

// strtol accepts leading whitespace and a sign, and relies on the buffer's terminator to stop.
// Out-of-range values are clamped, not rejected: "99999999999" gives 2147483647 and all eleven
// digits are consumed.
bool TextReader::read_int(int& out) {
    if (state() != 0) return false;
    const char* start = data_.get() + pos_;
    char* end = nullptr;
    errno = 0;
    long v = strtol(start, &end, 10);
    if (end == start) {
        last_read_error = "error while reading number";
        set_error();
        return false;
    }
    // The readers above assume 32-bit numbers.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    out = int(v);
    pos_ += int(end - start);
    if (pos_ > size_) pos_ = size_;
    return true;
}

bool TextReader::read_bytes(char* dst, int n) {
    // The order of these tests lets a zero-length read succeed at the end of the text but not
    // after an error.
    if (state() == 2) return false;
    if (n == 0) return true;
    if (state() != 0) return false;
    if (size_ - pos_ < n) {
        pos_ = size_;
        return false;
    }
    memcpy(dst, data_.get() + pos_, size_t(n));
    pos_ += n;
    return true;
}

// Undoes append_escaped: from "a\]b]" it returns "a]b" and leaves the cursor on the closing
// bracket. Reaching the end without a bracket still succeeds, so the caller must check for it;
// only a lone backslash at the end fails.
bool TextReader::read_bracketed(char*& out) {
    if (state() != 0) return false;
    scratch_.clear();
    while (pos_ < size_) {
        char c = data_[pos_];
        if (c == ']') break;
        if (c == '\\') {
            if (pos_ + 1 >= size_) {
                pos_ = size_;
                return false;
            }
            c = data_[pos_ + 1];
            pos_++;
        }
        scratch_.append(c);
        pos_++;
    }
    out = scratch_text();
    return true;
}

void append_escaped(charArray* out, const char* s) {
    for (; *s; s++) {
        if (*s == '\\' || *s == ']') out->append('\\');
        out->append(*s);
    }
}

void append_string(charArray* out, const char* s) { out->append(s, int(strlen(s))); }

void append_format(charArray* out, const char* format, ...) {
    char small[256];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length without the terminator, so 255 characters fit and 256 do not.
    if (size_t(n) < sizeof small) {
        out->append(small, n);
        return;
    }
    auto big = std::make_unique<char[]>(size_t(n) + 1);
    // The first vsnprintf used up the argument list, so it is started afresh for the second pass.
    va_start(ap, format);
    vsnprintf(big.get(), size_t(n) + 1, format, ap);
    va_end(ap);
    out->append(big.get(), n);
}

// Removes at most one terminator, so text can be appended after terminate has counted one into the
// size.
void strip_terminator(charArray* out) {
    if (out->size() > 0 && (*out)[out->size() - 1] == '\0') out->remove(1);
}

void terminate(charArray* out) { out->append('\0'); }

std::unique_ptr<char[]> duplicate_string(const char* s) {
    size_t n = strlen(s);
    auto copy = std::make_unique<char[]>(n + 1);
    memcpy(copy.get(), s, n + 1);
    return copy;
}

// The lookup runs once and a failure is remembered too, giving null from then on. The name is
// copied because later password lookups may overwrite getpwuid's storage.
const char* user_name() {
    static bool looked_up = false;
    static std::string name;
    static bool known = false;
    if (!looked_up) {
        looked_up = true;
        struct passwd* pw = getpwuid(getuid());
        if (pw != nullptr && pw->pw_name != nullptr) {
            name = pw->pw_name;
            known = true;
        }
    }
    return known ? name.c_str() : nullptr;
}

bool copy_file(const char* from, const char* to) {
    FILE* in = fopen(from, "r");
    if (in == nullptr) return false;
    FILE* out = fopen(to, "w");
    if (out == nullptr) {
        fclose(in);
        return false;
    }
    char buf[1024];
    for (;;) {
        size_t n = fread(buf, 1, sizeof buf, in);
        if (n == 0) break;
        size_t w = fwrite(buf, 1, n, out);
        // A short fread means end of file or an error; ferror below tells them apart.
        if (w < n || n < sizeof buf) break;
    }
    bool ok = !ferror(in) && !ferror(out);
    fclose(in);
    // Closing flushes buffered output, so a full disk may show up only here. On failure the partly
    // written target stays in place.
    if (fclose(out) != 0) ok = false;
    return ok;
}

}  // namespace dayloom
