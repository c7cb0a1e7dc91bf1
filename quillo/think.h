// What the search shows the user: the search-start and thinking lines, the move announcement
// with its statistics, the hint and the help screen; pondering on the hint while the user thinks;
// and the commands that set the search's parameters through prompts.
#pragma once

#include <cstdint>

#include "commands.h"

namespace quillo {

void report_search_start(int side);
void report_iteration(int score, const uint16_t* variation, char mark);
void announce_move(int score);
void print_line_moves(const uint16_t* variation);

// Text of the computer's last move (spelling A), empty when it made none.
extern char computer_move_text[8];

// Command handlers (see the command table of the reader).
command_result cmd_post(const char* line);
command_result cmd_nopost(const char* line);
command_result cmd_both(const char* line);
command_result cmd_awindow(const char* line);
command_result cmd_bwindow(const char* line);
command_result cmd_depth(const char* line);
command_result cmd_hashdepth(const char* line);
command_result cmd_contempt(const char* line);
command_result cmd_xwndw(const char* line);
command_result cmd_hint(const char* line);
command_result cmd_help(const char* line);

// True when the line reader holds input it has taken from standard input but not handed out
// yet: lines that arrived together through a pipe or a file. The descriptor's pending count
// (FIONREAD) does not see them.
bool input_buffered();

// True when standard input has ended (a closed pipe with nothing left in it, or a file read to
// its end, and the reader holds nothing either); pondering stops then, since no line will ever
// come to stop it.
bool input_at_end();

// Prompt with `prompt`, read a line and return its leading number (0 when none).
long prompt_number(const char* prompt);

}  // namespace quillo
