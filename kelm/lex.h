// The command reader and the word lexer. The reader takes characters from an alias text being
// re-read, an eval text, the -c text, or the shell input, whose text it keeps in a block store so
// that loops and goto can go back. The lexer splits one line into the word list the parser reads,
// gathering whole $ references into one word and putting history substitutions in as it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "str.h"

namespace kelm {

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

extern int input_kind;
// Texts read before the input: an alias value being re-lexed, an eval text (its vector also has an
// end slot), the -c text.
extern qchar **alias_words;
extern qchar *alias_pos;
extern qchar **eval_words;
extern qchar *eval_pos;
extern qchar *command_text;
extern qchar *command_text_pos;

// Block store of the shell input.
constexpr int INPUT_BLOCK = 1024;
struct input_store {
    long current;    // offset of the next character
    long start;      // offset where the store (seekable: window) starts
    long end;        // end offset of what has been read
    int block_count;
    qchar **blocks;  // owned
};
extern input_store input_blocks;
extern int input_seekable;

extern qchar history_char;        // "!" by default; 0 turns history substitution off
extern qchar quick_subst_char;    // "^"
extern int hist_substituted;      // the current line had a history substitution
extern int line_from_alias;       // the line came from an alias text
extern bool alias_context;        // an alias text is being lexed: "!-n" counts from the command
extern int eof_count;
extern int reading_loop_body;     // a loop body is being read ahead (no history, no echo)

// The current line of the command loop, and the input position where it began.
extern word_node lex_list;
extern input_position line_start;

// Reads one line into head (emptied first); returns hist_substituted.
int lex_line(word_node *head);
qchar *lex_word();
int lex_getc(int flags);
// One history reference, the history character just read (first 0) or the quick-substitution
// character at the start of a line (first that character): the selected, modified words go in
// front of the input. False when the history character is to be taken literally.
bool hist_substitute(int first);
// The sides of the last ":s", shared by typed lines and alias texts; false when there was none.
// On the right side "&" stands for the left side and a quoted "&" is a plain one.
bool last_substitute(std::vector<qchar> &left, std::vector<qchar> &right);
void remember_substitute(const std::vector<qchar> &left, const std::vector<qchar> &right);
extern int print_only_line;  // the p modifier: the line is entered and echoed, not run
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

}  // namespace kelm
