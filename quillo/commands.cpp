// The command reader: the user's turn of the play loop. Each input line's first word is looked
// up in the command table (message words from the language file, and a few fixed words) in the
// table's order; a word that is no command is cleaned of "+", "x" and "=" and tried as a move.
#include "commands.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "board.h"
#include "book.h"
#include "clock.h"
#include "display.h"
#include "eco.h"
#include "editor.h"
#include "gamefile.h"
#include "lang.h"
#include "makemove.h"
#include "notation.h"
#include "startup.h"
#include "think.h"

namespace quillo {

namespace {

// Runs the user's turn: read_command prompts, reads a line and hands it to the handlers of
// command_table until a move is accepted, a handler ends the turn or quitting is requested. A
// handler's result steers the loop: CMD_CONTINUE prompts again, CMD_LEAVE ends the turn without a
// move, and CMD_FALL_THROUGH lets later rows, and finally the move check, try the same word. Most
// handlers just change game_flags or the two side variables. After the loop, read_command settles
// the depth the next search starts from and installs the signal handlers.
struct command_row {
    int message;        // command word by message number, or 0
    const char* fixed;  // built-in word, or nullptr
    command_handler handler;
};

// The reference changes the field of game_flags itself, so this only works for fields of type
// int32_t; any nonzero value becomes 0 and 0 becomes 1.
command_result toggle(int32_t& flag)
{
    flag = !flag;
    return CMD_CONTINUE;
}

command_result cmd_redraw(const char*)
{
    blank_screen();
    // The switch is lifted just for this drawing and then put back, so an explicit request draws
    // the board even while board_display_off is set.
    int off = board_display_off;
    board_display_off = 0;
    draw_board(-1, -1, 1, 0);
    board_display_off = off;
    return CMD_CONTINUE;
}

command_result cmd_noop(const char*) { return CMD_CONTINUE; }

command_result cmd_quit(const char*)
{
    // Nothing ends here: the loop in read_command sees the flag when it tests its condition again,
    // and then still runs the steps that follow the loop.
    game_flags.quit_requested = 1;
    return CMD_CONTINUE;
}

command_result cmd_edit(const char*)
{
    board_editor();
    return CMD_CONTINUE;
}

command_result cmd_readboard(const char*)
{
    read_board_diagram();
    return CMD_CONTINUE;
}

command_result cmd_go(const char*)
{
    // Only a plain build fixes the colours and leaves force mode here; otherwise the sides stay as
    // they are and the command merely ends the user's turn.
    if (plain_build()) {
        computer_side = WHITE;
        opponent_side = BLACK;
        game_flags.force_mode = 0;
        iteration_depth = 0;
    }
    return CMD_LEAVE;
}

command_result cmd_switch(const char*)
{
    game_flags.force_mode = 0;
    computer_side = 1 - computer_side;
    // Derived from the new computer_side, so the two sides are opposite afterwards whatever they
    // were before.
    opponent_side = 1 - computer_side;
    return CMD_LEAVE;
}

command_result cmd_material(const char*) { return toggle(game_flags.material_draw); }

command_result cmd_force(const char*)
{
    game_flags.force_mode = !game_flags.force_mode;
    // Cleared whichever way force mode was switched.
    game_flags.both_sides = 0;
    return CMD_CONTINUE;
}

command_result cmd_book(const char*)
{
    // Any remaining allowance, even one already lowered by misses, goes to 0; the next use of the
    // command restores the full 8.
    book_miss_allowance = book_miss_allowance ? 0 : 8;
    return CMD_CONTINUE;
}

command_result cmd_bookmoves(const char*)
{
    list_book_moves(opponent_side);
    return CMD_CONTINUE;
}

// The current position goes into the entry after the last half-move, where the lookup starts.
command_result cmd_eco(const char*)
{
    game_entry& e = game_record[half_moves + 1];
    e.index_key = index_key;
    e.check_key = check_key;
    show_eco_lines(opponent_side, half_moves + 1);
    return CMD_CONTINUE;
}

command_result cmd_new(const char*)
{
    start_new_game();
    draw_board(-1, -1, 1, 0);
    return CMD_CONTINUE;
}

command_result cmd_list(const char*)
{
    write_move_listing();
    return CMD_CONTINUE;
}

command_result cmd_level(const char* line)
{
    // Gets the whole line because the parser looks for the command word itself; the rows for the
    // level word and the clock word both lead here.
    parse_time_control(line);
    return CMD_CONTINUE;
}

command_result cmd_hash(const char*) { return toggle(game_flags.use_trans_table); }
command_result cmd_gameclock(const char*) { return toggle(game_flags.game_in_clock); }
command_result cmd_display(const char*) { return toggle(game_flags.display_switch); }

command_result cmd_mytime(const char* line)
{
    set_own_clock(line);
    return CMD_CONTINUE;
}

command_result cmd_yourtime(const char* line)
{
    set_opponent_clock(line);
    return CMD_CONTINUE;
}

command_result cmd_recapture(const char*) { return toggle(game_flags.recapture_ext); }

command_result cmd_reverse(const char*)
{
    game_flags.board_reversed = !game_flags.board_reversed;
    blank_screen();
    draw_board(-1, -1, 1, 0);
    return CMD_CONTINUE;
}

command_result cmd_swap(const char*)
{
    // Saved first, since computer_side is overwritten before opponent_side takes its old value.
    int old = computer_side;
    computer_side = opponent_side;
    opponent_side = old;
    xwndw = 50;
    game_flags.force_mode = 0;
    iteration_depth = 0;
    return CMD_LEAVE;
}

// Unlike cmd_swap this returns CMD_CONTINUE, so choosing a colour does not end the user's turn and
// the prompt comes back.
command_result set_computer_colour(int colour)
{
    computer_side = colour;
    opponent_side = 1 - colour;
    xwndw = 50;
    game_flags.force_mode = 0;
    iteration_depth = 0;
    return CMD_CONTINUE;
}

command_result cmd_black(const char*) { return set_computer_colour(BLACK); }
command_result cmd_white(const char*) { return set_computer_colour(WHITE); }

command_result cmd_undo(const char*)
{
    // With no half-move to take back the word is not used up: it goes on to the later rows and is
    // then tried as a move.
    if (half_moves < 1)
        return CMD_FALL_THROUGH;
    retract_move();
    return CMD_CONTINUE;
}

command_result cmd_remove(const char*)
{
    // Two half-moves are taken back, one of each side in normal play, so both must exist before
    // the first is retracted.
    if (half_moves < 2)
        return CMD_FALL_THROUGH;
    retract_move();
    retract_move();
    return CMD_CONTINUE;
}

command_result cmd_get(const char*)
{
    restore_game_file();
    return CMD_CONTINUE;
}

command_result cmd_diagram(const char*)
{
    load_diagram_file();
    return CMD_CONTINUE;
}

command_result cmd_save(const char*)
{
    store_game_file();
    return CMD_CONTINUE;
}

command_result cmd_random(const char*)
{
    random_eval_switch = random_eval_switch ? 0 : 5;
    return CMD_CONTINUE;
}

command_result cmd_threat(const char*) { return toggle(game_flags.threat_ext); }
command_result cmd_null(const char*) { return toggle(game_flags.null_switch); }
command_result cmd_noscore(const char*) { return toggle(game_flags.noscore_switch); }
command_result cmd_deepnull(const char*) { return toggle(game_flags.deepnull_switch); }
command_result cmd_verydeep(const char*) { return toggle(game_flags.verydeep_switch); }
command_result cmd_pvs(const char*) { return toggle(game_flags.pvs_switch); }
command_result cmd_eval(const char*) { return toggle(game_flags.eval_switch); }

command_result cmd_hard(const char*)
{
    // Clears the flag, so repeating the command changes nothing, whereas cmd_easy switches it back
    // and forth.
    game_flags.easy_mode = 0;
    return CMD_CONTINUE;
}

command_result cmd_easy(const char*) { return toggle(game_flags.easy_mode); }

command_result redraw_after(int32_t& flag)
{
    flag = !flag;
    draw_board(-1, -1, 1, 0);
    return CMD_CONTINUE;
}

command_result cmd_coords(const char*) { return redraw_after(game_flags.show_coords); }
command_result cmd_shade(const char*) { return redraw_after(game_flags.show_shade); }
command_result cmd_stars(const char*) { return redraw_after(game_flags.show_stars); }

// In the order of comparison: the first row whose word matches runs.
const command_row command_table[] = {
    {MSG_WORD_BD, nullptr, cmd_redraw},
    {MSG_WORD_NOOP, nullptr, cmd_noop},
    {MSG_WORD_QUIT, nullptr, cmd_quit},
    {MSG_WORD_EXIT, nullptr, cmd_quit},
    {MSG_WORD_POST, nullptr, cmd_post},
    {MSG_WORD_NOPOST, nullptr, cmd_nopost},
    {MSG_WORD_EDIT, nullptr, cmd_edit},
    {MSG_WORD_SETUP, nullptr, cmd_edit},
    {MSG_WORD_READBOARD, nullptr, cmd_readboard},
    {MSG_WORD_GO, nullptr, cmd_go},
    {MSG_WORD_SWITCH, nullptr, cmd_switch},
    {MSG_WORD_HELP, nullptr, cmd_help},
    {MSG_WORD_MATERIAL, nullptr, cmd_material},
    {MSG_WORD_FORCE, nullptr, cmd_force},
    {MSG_WORD_BOOK, nullptr, cmd_book},
    {MSG_WORD_NEW, nullptr, cmd_new},
    {MSG_WORD_LIST, nullptr, cmd_list},
    {MSG_WORD_LEVEL, nullptr, cmd_level},
    {MSG_WORD_CLOCK, nullptr, cmd_level},
    {MSG_WORD_HASH, nullptr, cmd_hash},
    {MSG_WORD_GAMECLOCK, nullptr, cmd_gameclock},
    {MSG_WORD_DISPLAY, nullptr, cmd_display},
    {MSG_WORD_MYTIME, nullptr, cmd_mytime},
    {MSG_WORD_YOURTIME, nullptr, cmd_yourtime},
    {MSG_WORD_AWINDOW, nullptr, cmd_awindow},
    {MSG_WORD_BWINDOW, nullptr, cmd_bwindow},
    {MSG_WORD_RECAPTURE, nullptr, cmd_recapture},
    {MSG_WORD_HINT, nullptr, cmd_hint},
    {MSG_WORD_BOOKMOVES, nullptr, cmd_bookmoves},
    {0, "eco", cmd_eco},
    {MSG_WORD_BOTH, nullptr, cmd_both},
    {MSG_WORD_REVERSE, nullptr, cmd_reverse},
    {MSG_WORD_SWAP, nullptr, cmd_swap},
    {MSG_WORD_BLACK, nullptr, cmd_black},
    {MSG_WORD_WHITE, nullptr, cmd_white},
    {MSG_WORD_UNDO, nullptr, cmd_undo},
    {MSG_WORD_REMOVE, nullptr, cmd_remove},
    {MSG_WORD_GET, nullptr, cmd_get},
    {MSG_WORD_DIAGRAM, nullptr, cmd_diagram},
    {MSG_WORD_SAVE, nullptr, cmd_save},
    {MSG_WORD_DEPTH, nullptr, cmd_depth},
    {MSG_WORD_HASHDEPTH, nullptr, cmd_hashdepth},
    {MSG_WORD_RANDOM, nullptr, cmd_random},
    {0, "threat", cmd_threat},
    {0, "null", cmd_null},
    {0, "noscore", cmd_noscore},
    {0, "deepnull", cmd_deepnull},
    {0, "verydeep", cmd_verydeep},
    {0, "pvs", cmd_pvs},
    {0, "eval", cmd_eval},
    {MSG_WORD_HARD, nullptr, cmd_hard},
    {MSG_WORD_EASY, nullptr, cmd_easy},
    {MSG_WORD_CONTEMPT, nullptr, cmd_contempt},
    {MSG_WORD_XWNDW, nullptr, cmd_xwndw},
    {MSG_WORD_COORDS, nullptr, cmd_coords},
    {MSG_WORD_SHADE, nullptr, cmd_shade},
    {MSG_WORD_STARS, nullptr, cmd_stars},
};

// A row with a fixed word never looks at its message number, which is 0 there; a message word
// counts only if msg_present is set for it. The comparison is exact, so case matters and
// abbreviations do not match.
bool row_matches(const command_row& row, const char* word)
{
    if (row.fixed)
        return std::strcmp(row.fixed, word) == 0;
    return msg_present[row.message] && msg(row.message) == word;
}

// The word as a move: "+" and "x" dropped, "=" and the next character become that character in
// lower case (exd5 -> ed5, e8=Q -> e8q).
std::string clean_move_word(const char* word)
{
    std::string out;
    for (const char* p = word; *p; p++) {
        if (*p == '+' || *p == 'x')
            continue;
        if (*p == '=') {
            // A "=" that ends the word is dropped; without this test the step below would move
            // onto the final zero and the loop would then run past it.
            if (p[1] == '\0')
                break;
            p++;
            // The cast is needed because std::tolower is undefined for negative values, which a
            // plain char may hold.
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
            continue;
        }
        out += *p;
    }
    return out;
}

}  // namespace

void read_input_line(char* buf, std::size_t size)
{
    // A prompt without a line end may still sit in the output buffer, and the user has to see it
    // before the program waits.
    std::fflush(stdout);
    // A termination signal that came while a command ran must not wait for the next line.
    if (termination_pending() || !std::fgets(buf, static_cast<int>(size), stdin))
        finish_and_quit();
    // The code from here on relies on finish_and_quit not returning, as buf holds no line after a
    // failed read.
    std::size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        buf[n - 1] = '\0';
        return;
    }
    // Cut a longer line: drop the rest of it.
    int c;
    // Otherwise the rest would be taken as the next command. A last line that ends without a line
    // end stops at EOF and is still handed to the caller.
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
}

void install_interrupt_handlers(bool quit_only)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_search_interrupt;
    sigemptyset(&action.sa_mask);
    // An interrupt at the prompt must not look like the end of input.
    action.sa_flags = SA_RESTART;
    // With quit_only set, the handling of SIGINT is left exactly as it was and only SIGQUIT is
    // redirected.
    if (!quit_only)
        sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
}

void read_command()
{
    // Cleared on entry, so the caller has to look at the flag after this function returns and
    // before calling it again.
    game_flags.quit_requested = 0;
    side_to_move = opponent_side;
    age_trans_tables();
    ponder_on_hint();

    bool accepted = false;
    uint16_t played = 0;
    while (!accepted && !game_flags.quit_requested) {
        emit_prompt();
        char line[LINE_BUFFER];
        char word[LINE_BUFFER];
        // Blank lines are skipped here without printing the prompt again.
        for (;;) {
            read_input_line(line, sizeof line);
            // The width limits the word to 79 characters and a final zero, so LINE_BUFFER must not
            // be made smaller than 80.
            if (std::sscanf(line, "%79s", word) == 1)
                break;
        }
        // The whole line goes out as a message before any lookup, so no command word can begin
        // with "!".
        if (word[0] == '!') {
            print_message_line(line);
            continue;
        }
        command_result result = CMD_FALL_THROUGH;
        for (const command_row& row : command_table) {
            if (!row_matches(row, word))
                continue;
            // The handler receives the full line and finds its own arguments. On CMD_FALL_THROUGH
            // the search goes on, so a later row with the same word still gets its chance.
            result = row.handler(line);
            if (result != CMD_FALL_THROUGH)
                break;
        }
        // Leaves with accepted still false, so the depth is reset below as it is when the user
        // plays an unexpected move.
        if (result == CMD_LEAVE)
            break;
        if (result == CMD_CONTINUE)
            continue;
        // The cleaned copy serves the check only; the echo below prints the word as it was typed.
        // A word that is refused brings the prompt back.
        std::string move = clean_move_word(word);
        if (check_user_move(move.c_str(), 0, &played)) {
            accepted = true;
            if (plain_build()) {
                ++echo_counter;
                // The user has White when the computer has Black, so the third move is echoed as
                // "3. e4" in that case and as "3. ... e5" in the other.
                if (computer_side == BLACK)
                    std::printf("%d. %s\n", echo_counter, word);
                else
                    std::printf("%d. ... %s\n", echo_counter, word);
            }
        }
    }

    // If the user played the hinted move, the depth reached is kept less one, so 6 becomes 5, and
    // it never drops below 0. The test against 0 keeps an unset hint from matching.
    if (accepted && played == hint_move && hint_move != 0)
        iteration_depth = iteration_depth > 0 ? iteration_depth - 1 : 0;
    else
        iteration_depth = 0;
    // Overrides the step above: with such a score the next search starts from the beginning even
    // after the hinted move.
    if (tree[0].score > 9000)
        iteration_depth = 0;
    // The side that was just entered becomes the computer's and the other becomes the user's, so
    // the next call reads a move for the other colour and one user can enter both sides.
    if (game_flags.force_mode) {
        int old_user = opponent_side;
        computer_side = old_user;
        opponent_side = 1 - old_user;
    }
    install_interrupt_handlers(plain_build());
}

}  // namespace quillo
