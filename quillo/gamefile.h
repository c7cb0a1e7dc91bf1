// Game files: saving the game to a text file and loading it again, loading a position from a
// one-line diagram, and writing the move listing. Their labels come from the language file, so the
// loaders read numbers and words by position.
#pragma once

#include <string>

namespace quillo {

// The save command: the -s name, or one asked for (message 63). Prints message 70 when saved,
// message 48 when the file cannot be written.
void store_game_file();

// The load command: asks for a name; an existing file replaces the game (every field checked;
// a bad move line ends the move list; only the latest half-moves that fit the board, taken back
// one by one, are kept). Without a file the game goes on.
void restore_game_file();

// The diagram command: asks for a name; an existing file's line replaces the position.
void load_diagram_file();

// The two loaders for a name already known.
void restore_game_named(const std::string& name);
void load_diagram_named(const std::string& name);

// The listing command: writes the move listing under the -l name or the dated default name.
// A file that cannot be created is reported (message 219) and the game goes on.
void write_move_listing();

// The listing's default name for the local time `when` (blanks become "0").
std::string listing_file_name(long when);

}  // namespace quillo
