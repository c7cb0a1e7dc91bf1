// Line-mode file-name completion: with `filec` set at a terminal the reader takes its lines from
// here. ESC completes the last word to a file or user name, the end-of-file key lists the choices.
#pragma once

#include "str.h"

namespace kelm {

// Reads one line from the shell input into buffer (at most size characters, no quote bits):
// returns its length (the newline included), 0 at end of input, -1 on a read error.
int completion_read_line(qchar *buffer, int size);
// recognize 1: extends word in place (at most max characters) and returns the number of
// matches; 0: lists the matches and returns 0.
int completion_search(qchar *word, int recognize, int max);

}  // namespace kelm
