// Unit tests of the command reader and the lexer: going back to a saved position in a seekable
// file and in the block store of a pipe, the words lex_line makes of one line, history time
// stamps, and the refusal of a source name too long for its buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sh.err.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.print.h"
#include "vn.str.h"

using namespace vorn;

namespace {

// Makes a descriptor the reader's source for one test; the shell's own source comes back after.
struct reader_on {
    // The member is initialised before the body runs, so the lexer state is cleared with the new
    // source already in place.
    explicit reader_on(int fd) : source(fd) { clear_lexer_state(); }
    input_source_guard source;
};

// Unlinking at once leaves the file alive only through its descriptor, so nothing stays behind
// when a test stops early. The seek back to 0 is needed because the write leaves the offset at the
// end, where a reader would find no input.
int temp_file_with(const std::string &text) {
    char name[] = "/tmp/vorn-reader-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    unlink(name);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Does not stop at the end of input: a -1 would be added as a character, so callers ask for no
// more than the source holds.
std::string read_chars(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(next_input_char(true));
    return s;
}

// The list is circular with head as its sentinel, so the walk ends on coming back to head, and an
// empty list gives an empty vector.
std::vector<std::string> words_of(const word_node &head) {
    std::vector<std::string> out;
    for (const word_node *p = head.next; p != &head; p = p->next) {
        std::string w;
        // A quoted character shows as "^" in place of itself.
        for (const qchar *c = p->word; *c; ++c) w += (*c & CHAR_QUOTED) ? '^' : static_cast<char>(*c);
        out.push_back(w);
    }
    return out;
}

}  // namespace

TEST(Reader, SeekableFileGoesBackToASavedPosition) {
    reader_on reader(temp_file_with("abc\ndef\nghi\n"));
    ASSERT_TRUE(current_source->seekable);
    EXPECT_EQ(read_chars(4), "abc\n");
    input_position at;
    input_tell(at);
    EXPECT_EQ(at.kind, IN_FILE);
    EXPECT_EQ(at.offset, 4);
    EXPECT_EQ(read_chars(8), "def\nghi\n");
    // The end of input is reached on purpose before going back, so input_seek must also work from
    // there.
    EXPECT_EQ(next_input_char(true), -1);
    input_seek(at);
    EXPECT_EQ(read_chars(4), "def\n");
}

TEST(Reader, PipeInputIsKeptInBlocksForGoingBack) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
    text += '\n';
    // A pipe holds this much without a reader.
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // With the write end closed, a read past the text reports end of input instead of waiting for
    // more.
    close(fds[1]);
    reader_on reader(fds[0]);
    ASSERT_FALSE(current_source->seekable);
    EXPECT_EQ(read_chars(10), text.substr(0, 10));
    input_position at;
    input_tell(at);
    // The text is 3001 characters with its newline; after the first 10, these 2991 use it up. A
    // pipe cannot be read twice, so what follows the input_seek can come only from the stored
    // blocks.
    EXPECT_EQ(read_chars(2991), text.substr(10));
    EXPECT_GE(current_source->store.block_count, 3);
    input_seek(at);
    EXPECT_EQ(read_chars(1500), text.substr(10, 1500));
}

TEST(Reader, NulCharactersAreSkipped) {
    // The explicit length keeps the text from ending at its NUL; of the four bytes, three are
    // delivered.
    reader_on reader(temp_file_with(std::string("a\0b\n", 4)));
    EXPECT_EQ(read_chars(3), "ab\n");
}

TEST(Reader, ANestedSourceLeavesTheOuterOneWhereItWasHoweverItEnds) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string outer_text = "outer one\nouter two\n";
    ASSERT_EQ(write(fds[1], outer_text.data(), outer_text.size()), static_cast<ssize_t>(outer_text.size()));
    close(fds[1]);
    reader_on outer(fds[0]);
    input_source *outer_source = current_source;
    EXPECT_EQ(read_chars(6), "outer ");
    int outer_fd = shell_input;
    qchar *eval_text[] = {nullptr};
    current_source->eval_words = eval_text;  // a text layer of the outer source, left alone
    try {
        input_source_guard inner(temp_file_with("inner\n"));
        EXPECT_NE(current_source, outer_source);
        EXPECT_EQ(current_source->eval_words, nullptr);
        EXPECT_EQ(read_chars(6), "inner\n");
        // Leaves the block by unwinding, so the destructor of inner alone has to bring back the
        // outer source, its descriptor and its text layer.
        throw shell_jump{};
    } catch (const shell_jump &) {
    }
    EXPECT_EQ(current_source, outer_source);
    EXPECT_EQ(shell_input, outer_fd);
    EXPECT_EQ(current_source->eval_words, eval_text);
    // The text layer is taken off before reading on, so that the next characters come from the
    // pipe's text. Any that were already buffered must have stayed with the outer source.
    current_source->eval_words = nullptr;
    EXPECT_EQ(read_chars(14), "one\nouter two\n");
}

// The guard puts the words in front of the file, each followed by a space, and is destroyed with
// "b" still unread. The rest of the layer must vanish and the file start at its first character.
// The words are freed only after the guard is gone, since it reads from them.
TEST(Reader, ATextLayerIsReadFirstAndGivenBackAfterwards) {
    reader_on reader(temp_file_with("file\n"));
    qchar *words[] = {qstr_from_text("a"), qstr_from_text("b"), nullptr};
    {
        input_text_guard alias_text(current_source->alias_words, current_source->alias_pos, words);
        EXPECT_EQ(read_chars(2), "a ");  // left before the text ends
    }
    EXPECT_EQ(current_source->alias_words, nullptr);
    EXPECT_EQ(read_chars(5), "file\n");
    std::free(words[0]);
    std::free(words[1]);
}

// Quotes stay in the word and do not split it; "|&" becomes two words; the comment goes but the
// newline remains as the last word. The escaped ';' and the space inside the :s modifier carry the
// mark, so words_of shows them as '^'.
TEST(Lexer, SplitsOneLineIntoWords) {
    reader_on reader(temp_file_with("echo a&&b 'c d'x \"$y\" $x[1] ${z}w >>f |& ; \\; $q:s/a b/c/ #tail\nnext\n"));
    interactive = 0;
    word_node head;
    init_word_list(&head);
    lex_line(&head);
    std::vector<std::string> expected = {"echo", "a", "&&", "b", "'c d'x", "\"$y\"", "$x[1]", "${z}w", ">>", "f",
                                         "|", "&", ";", "\\^", "$q:s/a^b/c/", "\n"};
    EXPECT_EQ(words_of(head), expected);
    // The same head is used again: the words of the second line replace those of the first instead
    // of joining them.
    lex_line(&head);
    EXPECT_EQ(words_of(head), (std::vector<std::string>{"next", "\n"}));
    free_words(&head);
}

TEST(Lexer, AtAnInteractiveShellTheHashIsOrdinary) {
    reader_on reader(temp_file_with("echo a #b\n"));
    interactive = 1;
    word_node head;
    init_word_list(&head);
    lex_line(&head);
    // interactive is global, so it is put back at once; a later test would otherwise read '#' as
    // an ordinary character.
    interactive = 0;
    EXPECT_EQ(words_of(head), (std::vector<std::string>{"echo", "a", "#b", "\n"}));
    free_words(&head);
}

TEST(Lexer, DefersTheFirstErrorOfALine) {
    // The line has two mistakes, the unknown modifier z and the unclosed quote. Only the first may
    // be reported, and lex_line returns normally with the error held back.
    reader_on reader(temp_file_with("echo $x:z 'open\n"));
    word_node head;
    init_word_list(&head);
    // Drops anything an earlier test left, which would otherwise count as the first error.
    drop_deferred_error();
    lex_line(&head);
    ASSERT_TRUE(has_deferred_error());
    EXPECT_STREQ(deferred_error_text(), "Bad : modifier in $ (z)");
    drop_deferred_error();
    free_words(&head);
}

// 0 stands for "no stamp". "+12345x7890" has the right length, so the digits themselves must be
// checked as well.
TEST(Lexer, HistoryStampsAreAPlusAndExactlyTenDigits) {
    EXPECT_EQ(parse_history_stamp("+1234567890"), 1234567890L);
    EXPECT_EQ(parse_history_stamp("+123456789"), 0);
    EXPECT_EQ(parse_history_stamp("+12345x7890"), 0);
    EXPECT_EQ(parse_history_stamp("-1234567890"), 0);
    EXPECT_EQ(parse_history_stamp(nullptr), 0);
}

TEST(Source, ANameTooLongForTheBufferIsRefusedNotCut) {
    int diag[2];
    ASSERT_EQ(pipe(diag), 0);
    int saved = shell_diag;
    // Diagnostics go into a pipe so that the message can be read back; shell_diag is restored
    // before the checks.
    shell_diag = diag[1];
    std::string name(1100, 'd');
    qchar **words = vec_new(3);
    words[0] = qstr_from_text("source");
    words[1] = qstr_from_text(name.c_str());
    bool raised = false;
    try {
        bi_source(words, nullptr);
    } catch (const shell_jump &) {
        raised = true;
    }
    had_error = 0;
    shell_diag = saved;
    free_vec(words);
    EXPECT_TRUE(raised);
    // Zero-filled, with one byte kept out of the read, so the text is always terminated.
    char buffer[2048] = {};
    ssize_t n = read(diag[0], buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    // The name is refused as a whole, but the message shows only its first 1023 characters of
    // 1100.
    EXPECT_EQ(std::string(buffer), std::string(1023, 'd') + ": File name too long.\n");
    close(diag[0]);
    close(diag[1]);
}
