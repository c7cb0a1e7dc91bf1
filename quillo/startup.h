// Start-up, options and the play loop: the entry point shared by both deliverables, the values
// the options set, the new-game routine, the signal handlers and the tidy exit. Also declares
// the engine functions (search, evaluation, tables) that start-up and the play loop call.
#pragma once

#include <cstdint>
#include <string>

namespace quillo {

// The configured data directory (language file, position file, opening book), and a file in it.
extern const char* const LIBRARY_DIR;
std::string library_path(const char* name);

// Where a fatal message goes: standard output, standard error, or standard error followed by
// ": " and the text of the current errno, as perror writes it.
enum fatal_channel { FATAL_STDOUT, FATAL_STDERR, FATAL_SYSTEM_ERROR };

// Every fatal end of the program: prints `text` on `channel` (standard output flushed first, so
// the message follows what was printed before it) and exits with status 1.
[[noreturn]] void fatal_exit(fatal_channel channel, const std::string& text);

// Values given by options (defaults as documented by each).
struct option_values {
    long aging_base = 8;               // -A
    std::string binary_book = library_path("quillo.data");  // -B
    long eval_cache_entries = 18001;   // -C
    int16_t min_draft = 2;             // -H
    long book_max_line = 100;          // -P
    long book_slots = 250000;          // -S
    unsigned long trans_entries = 150001;  // -T
    int easy_default = 1;              // -a
    std::string text_book = "quillo.book";  // -b
    int trans_default = 1;             // -h
    std::string listing_name;          // -l (at most 127 characters)
    long rehash_count = -1;            // -r
    std::string save_name;             // -s (at most 127 characters)
    int xwndw_given = 0;               // -x
    int xwndw_value = 0;
};
extern option_values options;

extern const char* const VERSION_TEXT;      // "4.0"
extern const char* const PATCH_LEVEL_TEXT;  // "77"
extern int first_game_done;

// Program entry shared by both mains.
int quillo_main(int argc, char** argv);

// Reset everything for a new game (start-up and the new-game command).
void start_new_game();

// The tidy exit: ignore the termination signal, exit 0.
[[noreturn]] void quit_program();
// Close the persistent position file, then quit_program (end of input, quit command).
[[noreturn]] void finish_and_quit();

void on_search_interrupt(int signal);
void on_terminate(int signal);
// True once the termination signal has arrived (quillo): the readers then take the tidy exit.
bool termination_pending();

// Adjust the computer's moves_to_go from the clocks and the move-time rings.
void rebalance_time_budget();

// --- Provided by the search, evaluation and table units ---
void choose_computer_move(int side, int mode);
void eval_new_game();           // remembered game stage of each side: unknown
void search_new_game();         // statistics, contempt, windows, xwndw, depth, previous score
void allocate_engine_tables();  // evaluation caches and transposition tables (first game)
void clear_engine_tables();     // every new game
void draw_eval_noise();
void open_position_file();
void close_position_file();
void create_position_file(long n);  // the -c option's value
void examine_position_file();       // -t
void age_trans_tables();
void ponder_on_hint();
void print_hint();
void print_help_screen();

}  // namespace quillo
