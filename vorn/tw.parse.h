// The completion and listing engine: the listing of choices in columns with file-type marks,
// shared by completion, `ls-F` and pattern listing.
#pragma once

#include <string>
#include <vector>

#include "vn.str.h"

namespace vorn {

// The file-type mark of a directory entry: "/", "*", "@", "|", "%", "#", "=", (">" and "&" with
// listlinks) or a blank; a blank also when the directory is missing or named in nostat.
qchar listing_mark_char(const qchar *directory, const qchar *name);
// Prints the entries down the columns (across with "x" in listflags) to the terminal's width;
// with add_marks each entry is followed by its mark in the directory.
void list_in_columns(const qchar *directory, const std::vector<std::basic_string<qchar>> &entries,
                     bool add_marks);
// Lists a directory's entries as completion lists an empty name in it: dot files as listflags
// says, sorted, with marks, in columns. False when the directory cannot be read.
bool list_directory(const qchar *directory);
// Byte order of the 8-bit forms, the order of every listing.
int compare_names_bytes(const qchar *a, const qchar *b);
void sort_names(std::vector<std::basic_string<qchar>> &names);  // in that order

// While set (correct=complete), only a unique or exact match counts.
extern bool unique_only;
// Searches the items of a kind that the word's last component begins with. For the recognize
// codes the word is rebuilt around the common prefix (and a suffix when unique) and the number of
// matches returned; for listing the choices are printed; for spelling the word gets the closest
// item and the closeness class (0 to 4) is returned. -1 on a search error, -2 for an unreadable
// directory part while spelling.
int search_completions(std::basic_string<qchar> &word, int kind, int code, bool listing,
                       const std::basic_string<qchar> &pattern, int suffix);
// Prints the choices sorted, in columns (jobs one a line), asking first when listmax or
// listmaxrows is exceeded.
void print_match_list(int kind, std::vector<std::basic_string<qchar>> &entries);
// Puts the new text (quoted marks on the characters meant literally) in the edit buffer in place
// of the typed text, the word's characters from its start to the cursor as they stand in the
// line, keeping the typed quoting while the two agree. close_quote (no quote was open at the
// cursor) closes a quote the text leaves open. False, with the line untouched, when it has no room.
bool insert_completed_word(const std::basic_string<qchar> &typed, const std::basic_string<qchar> &new_text,
                           bool close_quote);

}  // namespace vorn
