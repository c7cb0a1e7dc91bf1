// The text reader under every calendar file read: files and byte buffers, bracketed texts and
// their escaping, numbers, ids and expected words; and the text utilities beside it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "test_support.h"
#include "textreader.h"

namespace dayloom {
namespace {

// ---- the text reader ----

TEST(TextReader, MissingFileIsAReaderInErrorState) {
    // A failed open shows only in the state and in last_read_error. State 0 means there is text to
    // read, 1 the end of the input and 2 an error.
    TextReader r("/nonexistent/dir/file");
    EXPECT_EQ(r.state(), 2);
    EXPECT_STREQ(last_read_error, "could not open file");
}

TEST(TextReader, ReadsAWholeFile) {
    // mkstemp() fills in the X characters in place, so the path must be a writable array.
    char path[] = "/tmp/dayloom-a-readerXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "Calendar [v1.7]\n", 16), 16);
    close(fd);
    TextReader r(path);
    EXPECT_EQ(r.state(), 0);
    EXPECT_EQ(r.length(), 16);
    EXPECT_TRUE(r.expect("Calendar [v"));
    unlink(path);
    char empty[] = "/tmp/dayloom-a-emptyXXXXXX";
    fd = mkstemp(empty);
    close(fd);
    TextReader e(empty);
    // An empty file is at its end from the beginning, which is not an error.
    EXPECT_EQ(e.state(), 1);
    unlink(empty);
}

TEST(TextReader, BracketedTextAndEscapingAreInverse) {
    const char* samples[] = {"plain", "a]b", "back\\slash", "new\nline ]] \\]", ""};
    for (const char* s : samples) {
        charArray out;
        append_escaped(&out, s);
        // The unescaped bracket ends the text, while those inside the samples are escaped and must
        // not. It is left unread, as the peek() below shows.
        append_string(&out, "]rest");
        TextReader r(out.as_pointer(), size_t(out.size()));
        char* got;
        ASSERT_TRUE(r.read_bracketed(got));
        EXPECT_STREQ(got, s);
        EXPECT_EQ(r.peek(), ']');
    }
    const char open[] = "no bracket at all";
    TextReader r(open, strlen(open));
    char* got;
    // Without a closing bracket the rest of the input is returned and counts as success, with the
    // reader at its end.
    EXPECT_TRUE(r.read_bracketed(got));
    EXPECT_STREQ(got, open);
    EXPECT_EQ(r.state(), 1);
    const char trailing[] = "ends in \\";
    TextReader t(trailing, strlen(trailing));
    // A backslash as the last character has nothing to escape, so the read fails.
    EXPECT_FALSE(t.read_bracketed(got));
}

TEST(TextReader, NumbersIdsAndExpect) {
    const char text[] = "-12x";
    TextReader r(text, strlen(text));
    int n = 0;
    ASSERT_TRUE(r.read_int(n));
    EXPECT_EQ(n, -12);
    EXPECT_EQ(r.peek(), 'x');
    // The failed read puts the reader into the error state for good.
    EXPECT_FALSE(r.read_int(n));
    EXPECT_STREQ(last_read_error, "error while reading number");
    EXPECT_EQ(r.state(), 2);
    EXPECT_FALSE(r.skip_whitespace());  // nothing works in the error state

    const char cal[] = "Cal";
    TextReader c(cal, strlen(cal));
    // The message is shared by all readers and still holds the one from above, so it is
    // overwritten to show that the next call leaves it alone.
    last_read_error = "untouched";
    // The input runs out while still matching: that is an end of input, not a mismatch, so no
    // message is set.
    EXPECT_FALSE(c.expect("Calendar"));
    EXPECT_EQ(c.state(), 1);
    EXPECT_STREQ(last_read_error, "untouched");

    const char other[] = "Calorie";
    TextReader o(other, strlen(other));
    // Here the fourth character differs, which is an error with a message.
    EXPECT_FALSE(o.expect("Calend"));
    EXPECT_STREQ(last_read_error, "unexpected string");

    const char ids[] = "_a1b c 9";
    TextReader i(ids, strlen(ids));
    char* id;
    ASSERT_TRUE(i.read_id(id));
    EXPECT_STREQ(id, "_a1b");
    i.skip_whitespace();
    ASSERT_TRUE(i.read_id(id));
    EXPECT_STREQ(id, "c");
    i.skip_whitespace();
    // Digits may appear within an id but not begin one.
    EXPECT_FALSE(i.read_id(id));
    EXPECT_STREQ(last_read_error, "illegal character when expecting id");

    const char bytes[] = "ab";
    TextReader b(bytes, 2);
    char buf[4];
    EXPECT_TRUE(b.read_bytes(buf, 0));
    // Only two bytes are left, so asking for three fails and moves the reader to its end.
    EXPECT_FALSE(b.read_bytes(buf, 3));
    EXPECT_EQ(b.state(), 1);
}

TEST(TextUtilities, FormatAndCopy) {
    charArray out;
    // Long enough that the formatted result would not fit a small fixed buffer.
    std::string longer(1000, 'x');
    append_format(&out, "%s-%d", longer.c_str(), 42);
    EXPECT_EQ(text_of(out), longer + "-42");
    char from[] = "/tmp/dayloom-a-fromXXXXXX";
    int fd = mkstemp(from);
    std::string content(3000, 'q');
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    std::string to = std::string(from) + ".copy";
    EXPECT_TRUE(copy_file(from, to.c_str()));
    TextReader r(to.c_str());
    EXPECT_EQ(r.length(), 3000);
    EXPECT_FALSE(copy_file("/nonexistent/x", to.c_str()));
    EXPECT_FALSE(copy_file(from, "/nonexistent/dir/y"));
    unlink(from);
    unlink(to.c_str());
}

}  // namespace
}  // namespace dayloom
