// What the search shows and what the user sets for it: the search-start line, one thinking line
// per iteration (and per new best root move from depth 3 on), the move announcement with its
// statistics and the mate and draw texts, the hint and the help screen; pondering on the hint
// while the user thinks; and the commands that read the search parameters through prompts.
#include "think.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>

#include "board.h"
#include "book.h"
#include "clock.h"
#include "commands.h"
#include "display.h"
#include "eval.h"
#include "lang.h"
#include "movegen.h"
#include "notation.h"
#include "search.h"
#include "startup.h"
#include "ttable.h"

namespace quillo {

// Prints the state the search leaves in shared variables and writes typed numbers back into the
// variables that steer it. Nothing is returned to the search: each report reads the counters,
// clocks and flags at the moment of the call. Moves become text through spell_move, which leaves
// its result in the shared spelled_move buffer, so that text must be used or copied before the
// next spelling. Pondering runs the ordinary search on the hinted reply and puts back the turn
// state it saved beforehand.
char computer_move_text[8];

namespace {

bool thinking_shown() { return game_flags.show_thinking && !plain_build(); }

// Tree entries in use: the first entry with from and to 0, found by bisection.
int tree_entries_used()
{
    // Entries below lo are known to be in use and those from hi on to be free, which holds only
    // while the used entries form one unbroken run from 0. With entries 0 to 2 used in a tree of
    // 8, mid goes 4, 2, 3 and the result is 3; a full tree gives TREE_SIZE.
    int lo = 0, hi = TREE_SIZE;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (tree[mid].from == 0 && tree[mid].to == 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

const std::string& on_off(bool on) { return msg(on ? MSG_ON : MSG_OFF); }

}  // namespace

void report_search_start(int side)
{
    install_interrupt_handlers(false);
    // Two half moves make one move number: half_moves 0 and 1 both print 1, and 2 prints 2.
    if (thinking_shown())
        print_msg(MSG_SEARCH_START, {half_moves / 2 + 1, static_cast<long long>(response_time),
                                     static_cast<long long>(side_clock[side])});
}

void report_iteration(int score, const uint16_t* variation, char mark)
{
    if (!thinking_shown())
        return;
    // The poll comes before the line is formatted, so whatever it changes in elapsed_time is
    // already in the figures. The division drops the fraction: 250 prints as 2.
    poll_clock_and_input(0);
    std::printf("%2d%c %6d %4ld %8ld  ", iteration_depth, mark, score, static_cast<long>(elapsed_time / 100),
                node_count);
    print_line_moves(variation);
    std::fflush(stdout);  // shown while the search goes on, also through a pipe
}

void print_line_moves(const uint16_t* variation)
{
    // A zero move ends the line early; a full variation has no terminator, so the size is tested
    // before the element is read.
    for (int k = 0; k < VARIATION_SIZE && variation[k] != 0; k++) {
        // Eight moves go on a row. The indent of 26 equals the width of the columns
        // report_iteration prints first (2+1+1+6+1+4+1+8+2), so later rows line up under the first
        // move.
        if (k > 0 && k % 8 == 0)
            std::printf("\n%26s", "");
        spell_move(packed_from(variation[k]), packed_to(variation[k]), 0);
        std::printf("%5s ", spelled_move[SPELL_A]);
    }
    std::printf("\n");
}

void announce_move(int score)
{
    // A captured king leaves no move to announce, so the move text, the counter and the statistics
    // are all passed over.
    if (game_flags.king_captured) {
        std::printf("%s\n", msg(MSG_KING_CAPTURED).c_str());
        return;
    }
    // An empty text means no move was made, and the counter then stays where it is.
    if (computer_move_text[0] != '\0') {
        echo_counter++;
        if (plain_build() && computer_side == WHITE)
            std::printf("%d. %s\n", echo_counter, computer_move_text);
        else
            std::printf("%d. ... %s\n", echo_counter, computer_move_text);
    }
    // Statistics and the move message belong to a game that goes on; a draw or a finished game
    // gets its own text below.
    if (!(root_move_flags & MF_DRAW) && !game_flags.game_over) {
        if (thinking_shown()) {
            // Above 100 the divisor is at least 1, so the division cannot fail: 50000 nodes at
            // elapsed_time 250 give 50000 / 2 = 25000. Shorter searches show 0.
            long long nps = elapsed_time > 100 ? node_count / (elapsed_time / 100) : 0;
            print_msg(MSG_SEARCH_STATISTICS,
                      {static_cast<long long>(moves_generated), static_cast<long long>(node_count),
                       tree_entries_used(), static_cast<long long>(eval_count), nps,
                       static_cast<long long>(ecache_stores), static_cast<long long>(ecache_hits),
                       static_cast<long long>(fail_low_count), static_cast<long long>(fail_high_count)});
            print_msg(MSG_TABLE_STATISTICS,
                      {static_cast<long long>(tt_stores), static_cast<long long>(tt_hits),
                       static_cast<long long>(tt_replacements), 0, static_cast<long long>(file_hits),
                       static_cast<long long>(file_stores)});
        }
        print_msg(MSG_MY_MOVE, {computer_move_text});
    }
    if (root_move_flags & MF_DRAW) {
        print_msg(MSG_DRAWN_GAME);
    } else if (game_flags.game_over) {
        // The score is seen from the side that searched. At -MATE_SCORE that side is itself mated,
        // so the other one (colour ^ 1) is named; at 9998 its own move gives mate. Other scores
        // print nothing here.
        int mover = search_side;
        if (score == -MATE_SCORE)
            std::printf("%s mates!\n", msg(MSG_SIDE_NAME + (mover ^ 1)).c_str());
        else if (score == 9998)
            std::printf("%s mates!\n", msg(MSG_SIDE_NAME + mover).c_str());
    }
    // A program reading the output through a pipe sees the move before the next search starts.
    std::fflush(stdout);
}

void print_hint()
{
    if (hint_move != 0) {
        spell_move(packed_from(hint_move), packed_to(hint_move), 0);
        print_msg(MSG_HINT, {spelled_move[SPELL_A]});
    } else {
        print_msg(MSG_NO_HINT);
    }
}

void print_help_screen()
{
    blank_screen();
    print_msg(MSG_HELP_TITLE);
    std::printf("%s\n", std::string(64, '-').c_str());
    print_msg(MSG_HELP_GAME_COMMANDS);
    print_msg(MSG_HELP_MATERIAL, {on_off(game_flags.material_draw)});
    print_msg(MSG_HELP_EASY, {on_off(game_flags.easy_mode)});
    print_msg(MSG_HELP_HASH, {on_off(game_flags.use_trans_table)});
    print_msg(MSG_HELP_BOARD_COMMANDS);
    print_msg(MSG_HELP_BOOK, {on_off(book_miss_allowance != 0), book_records, book_slots});
    for (int n : {MSG_HELP_TIME_COMMANDS, MSG_HELP_SEARCH_COMMANDS, MSG_HELP_WINDOW_COMMANDS,
                  MSG_HELP_DISPLAY_COMMANDS, MSG_HELP_MOVES})
        print_msg(n);
    print_msg(MSG_HELP_POST, {on_off(!game_flags.show_thinking)});
    print_msg(MSG_HELP_LEVEL);
    print_msg(MSG_HELP_CLOCK_COMMANDS);
    std::printf("%s\n", std::string(64, '-').c_str());
    print_msg(MSG_HELP_SIDES, {msg(MSG_SIDE_NAME + computer_side), msg(MSG_SIDE_NAME + opponent_side)});
    print_msg(MSG_HELP_DEPTH, {max_search_depth, static_cast<long long>(per_move_time / 100)});
    print_msg(MSG_HELP_EVAL, {on_off(!random_eval_switch), on_off(!game_flags.easy_mode)});
    print_msg(MSG_HELP_DISPLAY, {on_off(!game_flags.display_switch), on_off(!game_flags.use_trans_table)});
    // A game clock has no move quota, so its line leaves out the moves to go that the other form
    // shows.
    if (game_flags.game_in_clock)
        print_msg(MSG_HELP_GAME_CLOCK,
                  {on_off(!time_control_in_force), static_cast<long long>(side_clock[WHITE] / 100),
                   current_period.increment / 100, max_search_depth});
    else
        print_msg(MSG_HELP_CLOCK,
                  {on_off(!time_control_in_force), moves_to_go[WHITE],
                   static_cast<long long>(side_clock[WHITE] / 100), current_period.increment / 100,
                   max_search_depth});
    install_interrupt_handlers(plain_build());
}

bool input_buffered()
{
#ifdef __GLIBC__
    // The two pointers bound the part of glibc's stdin buffer that is still unread; they are equal
    // when it is used up.
    return stdin->_IO_read_ptr < stdin->_IO_read_end;
#else
    return false;
#endif
}

bool input_at_end()
{
    // The buffer is asked first because the descriptor can be at its end while complete lines
    // still wait in memory.
    if (input_buffered())
        return false;
    // A timeout of 0 makes this a pure check that cannot hold up the caller. A failed poll also
    // counts as not ended.
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;  // nothing yet: the writer is still there
    // Descriptor 0 is not open at all, so no input can come from it.
    if (p.revents & POLLNVAL)
        return true;
    // A pipe whose writer has gone still holds the lines written before: only an empty one
    // has ended.
    int waiting = 0;
    // Where the pending count is not available, a hang-up or an error on the descriptor decides
    // instead.
    if (::ioctl(0, FIONREAD, &waiting) != 0)
        return (p.revents & (POLLHUP | POLLERR)) != 0;
    return waiting == 0;
}

void ponder_on_hint()
{
    // Pondering ends only when input arrives, so there is nothing to ponder for once the input
    // has ended.
    if (hint_move == 0 || game_flags.easy_mode || game_flags.force_mode || input_at_end())
        return;
    int from = packed_from(hint_move), to = packed_to(hint_move);
    // A hinted pawn move to either last rank is a promotion and is not pondered.
    if (square_piece[from] == PAWN && (rank_of(to) == 0 || rank_of(to) == 7))
        return;
    int64_t saved_turn_start = turn_start;
    int saved_ep = en_passant_square;
    std::fflush(stdout);
    // The spelling is copied to a local buffer because print_hint below spells again into the
    // shared one, and the same text is needed for both calls of check_user_move.
    spell_move(from, to, 0);
    char text[8];
    std::snprintf(text, sizeof text, "%s", spelled_move[SPELL_A]);
    if (thinking_shown())
        print_hint();
    uint16_t packed = 0;
    // The call with 2 is the counterpart of the call with 1 and is made only if that one accepted
    // the move. The search must stay between the two.
    if (check_user_move(text, 1, &packed)) {
        choose_computer_move(computer_side, 2);
        check_user_move(text, 2, &packed);
    }
    // Restored on both paths, also when the hint was rejected, so the user's turn goes on from the
    // values it had before.
    turn_start = saved_turn_start;
    en_passant_square = saved_ep;
}

long prompt_number(const char* prompt)
{
    std::fputs(prompt, stdout);
    char line[LINE_BUFFER];
    read_input_line(line, sizeof line);
    long value = 0;
    // Only a leading number counts: "12 plies" gives 12, while an empty line or plain text gives
    // 0.
    if (std::sscanf(line, "%ld", &value) != 1)
        value = 0;
    return value;
}

command_result cmd_post(const char*)
{
    game_flags.show_thinking = 1;
    return CMD_CONTINUE;
}

command_result cmd_nopost(const char*)
{
    game_flags.show_thinking = 0;
    return CMD_CONTINUE;
}

// Flips the setting and at once searches a move for the opponent's side, so it returns CMD_LEAVE
// where the other commands here return CMD_CONTINUE.
command_result cmd_both(const char*)
{
    game_flags.both_sides = !game_flags.both_sides;
    game_flags.force_mode = 0;
    iteration_depth = 0;
    poll_clock_and_input(1);
    choose_computer_move(opponent_side, 1);
    return CMD_LEAVE;
}

command_result cmd_awindow(const char*)
{
    // Both answers are narrowed to 16 bits, so only -32768 to 32767 arrive unchanged. An answer
    // without a number sets the window to 0.
    WAwindow = static_cast<int16_t>(prompt_number("WAwindow: "));
    BAwindow = static_cast<int16_t>(prompt_number("BAwindow: "));
    return CMD_CONTINUE;
}

command_result cmd_bwindow(const char*)
{
    WBwindow = static_cast<int16_t>(prompt_number("WBwindow: "));
    BBwindow = static_cast<int16_t>(prompt_number("BBwindow: "));
    return CMD_CONTINUE;
}

command_result cmd_depth(const char*)
{
    max_search_depth = static_cast<int>(prompt_number("depth= "));
    // A positive depth switches the time control off; 0, a negative number or an answer without a
    // number switches it on again.
    time_control_in_force = max_search_depth <= 0;
    return CMD_CONTINUE;
}

command_result cmd_hashdepth(const char*)
{
    hash_min_draft = static_cast<int16_t>(prompt_number("hashdepth= "));
    hash_move_limit = static_cast<int16_t>(prompt_number("MoveLimit= "));
    return CMD_CONTINUE;
}

command_result cmd_contempt(const char*)
{
    contempt = static_cast<int16_t>(prompt_number("contempt= "));
    return CMD_CONTINUE;
}

command_result cmd_xwndw(const char*)
{
    xwndw = static_cast<int16_t>(prompt_number("xwndw= "));
    return CMD_CONTINUE;
}

command_result cmd_hint(const char*)
{
    print_hint();
    return CMD_CONTINUE;
}

command_result cmd_help(const char*)
{
    print_help_screen();
    return CMD_CONTINUE;
}

void allocate_engine_tables()
{
    // The cache size is handed over as an argument, while alloc_trans_tables reads its own sizes
    // from options.
    alloc_eval_caches(options.eval_cache_entries);
    alloc_trans_tables();
}

void clear_engine_tables()
{
    // Mode 0 wipes every entry rather than just ageing the tables, and it starts the age from the
    // base that alloc_trans_tables took from the options.
    trans_reset(0);
    clear_eval_caches();
}

}  // namespace quillo
