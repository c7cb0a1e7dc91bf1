// The command reader and the word lexer. The reader takes characters from an alias text being
// re-read, an eval text, the -c text, or the shell input, whose text it keeps in a block store so
// that loops and goto can go back. The lexer splits one line into the word list the parser reads,
// gathering whole $ references into one word and handing "!" references to history substitution.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vn.str.h"

namespace vorn {

// One word of a lexed line. A line is a circular doubly linked list with a head node whose word is
// empty; the "\n" word ends it.
struct word_node {
    word_node *prev;
    word_node *next;
    qchar *word;  // owned
};

// Reader positions.
constexpr int IN_ALIAS = 0;
constexpr int IN_FILE = 1;
constexpr int IN_EVAL = 2;

struct input_position {
    int kind;           // IN_ALIAS, IN_FILE or IN_EVAL (-1: a loop whose body is read ahead)
    long offset;        // IN_FILE: qchar offset in the shell input
    qchar *char_ptr;    // other kinds: current character
    qchar **word_ptr;   // other kinds: current word of the text's vector
};

// Block store of the shell input.
constexpr int INPUT_BLOCK = 1024;
struct input_store {
    long current;    // offset of the next character
    long start;      // offset where the store (seekable: window) starts
    long end;        // end offset of what has been read
    int block_count;
    qchar **blocks;  // owned
};

// Everything the reader keeps about one source of lines: the block store of what it has read
// from shell_input, the texts read before that descriptor, and the modes it is read in. The
// reader reads *current_source; a nested source (source, a start-up file) pushes a fresh record
// with input_source_guard, and the outer one comes back untouched when the guard ends.
struct input_source {
    int kind = IN_FILE;  // position kind of the last character read
    input_store store = {0, 0, 0, 0, nullptr};
    int seekable = 0;    // store is a window over a seekable file
    // Texts read before the descriptor: an alias value being re-lexed, an eval text (its vector
    // also has an end slot), the -c text (after its last character the position is null).
    qchar **alias_words = nullptr;
    qchar *alias_pos = nullptr;
    qchar **eval_words = nullptr;
    qchar *eval_pos = nullptr;
    qchar *command_text = nullptr;
    qchar *command_text_pos = nullptr;
    int one_line_mode = 0;      // -t: 2 while its one line is read, 1 once that line has ended
    int history_load_mode = 0;  // 1 while source -h loads history, 2 with -m
    input_source *outer = nullptr;
};
extern input_source *current_source;

// Makes a fresh source reading descriptor fd (taken over) current for the guard's lifetime. At
// the end the descriptor is closed, its blocks freed, and shell_input and the outer source are
// back as they were, however the guard's scope is left.
class input_source_guard {
public:
    explicit input_source_guard(int fd);
    ~input_source_guard();
    input_source_guard(const input_source_guard &) = delete;
    input_source_guard &operator=(const input_source_guard &) = delete;

private:
    input_source source_;
    int outer_fd_;
};

// Has the reader take the words of text (an alias value, an eval text; not owned) before the
// rest of the current source, through the given layer of it, until the guard ends; the layer's
// previous text and position come back then.
class input_text_guard {
public:
    input_text_guard(qchar **&words, qchar *&pos, qchar **text)
        : words_(words), pos_(pos), saved_words_(words), saved_pos_(pos) {
        words = text;
        pos = text ? text[0] : nullptr;
    }
    ~input_text_guard() {
        words_ = saved_words_;
        pos_ = saved_pos_;
    }
    input_text_guard(const input_text_guard &) = delete;
    input_text_guard &operator=(const input_text_guard &) = delete;

private:
    qchar **&words_;
    qchar *&pos_;
    qchar **saved_words_;
    qchar *saved_pos_;
};

extern qchar history_char;        // "!" by default; 0 turns history substitution off
extern qchar quick_subst_char;    // "^"
extern int hist_substituted;      // the current line had a history substitution
extern int line_from_alias;       // the line came from an alias text
extern long history_stamp;        // time stamp read from a "#+" comment, 0 if none
extern qchar raw_line[1024];
extern int raw_line_ok;
extern int eof_count;
extern int backslash_quote;       // backslash_quote variable is set
extern int reading_loop_body;     // a loop body is being read ahead (no history, no echo)

// The current line of the command loop, and the input position where it began.
extern word_node lex_list;
extern input_position line_start;
// The line lex_line is filling (what "!#" refers to), or null.
extern word_node *lexing_line;

// Reads one line into head (emptied first); returns hist_substituted.
int lex_line(word_node *head);
qchar *lex_word();
int lex_getc(int flags);
// Next raw character; at end of input -1 when eof_ok, else ends the input (may throw shell_jump).
int next_input_char(bool eof_ok);
int input_block_char();
void input_tell(input_position &position);
void input_seek(const input_position &position);
void skip_rest_of_input();
void input_init_seekable();
void ensure_block(int k);
void input_store_reset();     // empties the block store (frees the blocks) for a new descriptor
void input_store_free();      // frees every block and the vector
void unread_input_char(int c);
// Puts text in front of the lookahead; over 1021 characters in all defers "Expansion buffer overflow".
void push_lookahead(const qchar *text);
// True when the reader holds no unread input (the prompt is due).
bool reader_at_end_of_buffer();
void clear_lexer_state();
void print_words(const word_node *head);
void free_words(word_node *head);
void copy_words(word_node *into, const word_node *head);
void init_word_list(word_node *head);
// Appends a new node holding word (taken over) before head (at the end of the list).
word_node *append_word(word_node *head, qchar *word);
long parse_history_stamp(const char *text);

}  // namespace vorn
