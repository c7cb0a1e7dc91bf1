// History: the numbered events of the lines the shell has read, how lines enter the list (histdup,
// merging by time), trimming to `history`, the history builtin and the history file, and history
// substitution, which the lexer calls for "!" references and the "^old^new" quick form.
#pragma once

#include <vector>

#include "sh.h"
#include "sh.lex.h"

namespace vorn {

struct hist_event {
    word_node words;  // the line's words, the last being "\n"
    int number;
    int use;          // raised when referred to or listed; trimming goes by it
    long time;
    qchar *raw;       // the line as typed, or null
    hist_event *older;
};

extern hist_event *history_list;  // newest first
extern int current_event;
extern int history_loop_count;    // uses of "!#" left for this line
extern int hist_print_only;       // a ":p" modifier: enter the line, do not run it
extern bool alias_context;        // an alias text is being lexed: "!-n" counts from the command

// Trims the list to `history` and enters head (unless null or an empty line) as the next event;
// with merge it is placed by its time.
void hist_save_line(word_node *head, bool merge);
void bi_history(qchar **words, cmd_node *node);
// Writes the history file (nothing when neither a name nor force is given).
void hist_save_file(const qchar *name, bool force);
// Sources the history file in history-load mode, merging by time when asked.
void hist_load_file(const qchar *name, bool merge);
// Checks that numbers fall toward older events and use numbers are not below event numbers.
bool hist_check_invariants();

// ---- substitution ----

// Called by the lexer after the history character (first 0) or with the quick-substitution
// character at the start of a line. Returns false when no reference starts here (the
// character stays literal). Errors are deferred.
bool hist_substitute(int first);
// The next character of a substituted event being fed to the lexer, or 0 when none is left.
int hist_feed_char();
// Whether hist_feed_char may still have characters (the lexer asks for every character).
extern bool hist_feeding;
// A new line starts: the bare-selector event goes back to the newest one.
void hist_line_start();

// One ":" modifier applied to selected words: "s" with lhs and rhs, or a letter of
// apply_modifier; false when no word changed. Without global only the first changing word
// changes; with repeat a word is changed again while it changes.
using hist_text = std::vector<qchar>;
bool apply_history_modifier(std::vector<hist_text> &words, qchar letter, bool global, bool repeat,
                            const hist_text &lhs, const hist_text &rhs);
// The sides of the last ":s", shared by typed lines and alias texts; false when there was none.
bool last_substitute(hist_text &lhs, hist_text &rhs);
void remember_substitute(const hist_text &lhs, const hist_text &rhs);

}  // namespace vorn
