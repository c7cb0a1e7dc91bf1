// The command reader: the user's turn of the play loop. Reads lines, dispatches the first word
// through the command table and passes every other word to the move checker.
#pragma once

#include <cstddef>

namespace quillo {

// Result of a command handler.
enum command_result {
    CMD_CONTINUE,      // go on reading commands
    CMD_LEAVE,         // the turn ends; the computer moves
    CMD_FALL_THROUGH   // not done here: try the later table rows, in the end as a move
};
using command_handler = command_result (*)(const char* line);

constexpr int LINE_BUFFER = 80;

// Read one input line into buf (at most size - 1 bytes, the newline dropped, the rest of a longer
// line discarded). Output is flushed first. End of input is the quit command: the tidy exit.
void read_input_line(char* buf, std::size_t size);

// The user's turn.
void read_command();

// Install the interrupt and quit handlers (quit_only: the quit handler alone).
void install_interrupt_handlers(bool quit_only = false);

}  // namespace quillo
