// Start-up, options and the play loop, shared by both deliverables: the language tag, the option
// switches and values, the time-control arguments, the new-game routine and the loop that
// alternates the user's turn with the computer's search, with the time-control bookkeeping
// between them. Signal handlers only set flags; the loop and the search act on them.
#include "startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "board.h"
#include "book.h"
#include "clock.h"
#include "commands.h"
#include "display.h"
#include "lang.h"
#include "makemove.h"
#include "movegen.h"

#ifndef QUILLO_LIBDIR
// This fallback path is used only when the build does not define QUILLO_LIBDIR itself.
#define QUILLO_LIBDIR "/usr/lib/games/quillo"
#endif

namespace quillo {

const char* const LIBRARY_DIR = QUILLO_LIBDIR;

std::string library_path(const char* name)
{
    return std::string(LIBRARY_DIR) + "/" + name;
}

void fatal_exit(fatal_channel channel, const std::string& text)
{
    // Saved before anything else because the flush below may change errno, and the last branch
    // needs the caller's value for strerror.
    const int saved_errno = errno;
    // Output already buffered is pushed out first, so that it appears ahead of the error message.
    std::fflush(stdout);
    if (channel == FATAL_STDOUT) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    } else if (channel == FATAL_STDERR) {
        std::fputs(text.c_str(), stderr);
    } else {
        std::fprintf(stderr, "%s: %s\n", text.c_str(), std::strerror(saved_errno));
    }
    std::fflush(stderr);
    std::exit(1);
}

option_values options;
const char* const VERSION_TEXT = "4.0";
const char* const PATCH_LEVEL_TEXT = "77";
int first_game_done;

namespace {

// Written from a signal handler, hence volatile sig_atomic_t. Nothing here resets it, so once set
// it ends play_loop for good.
volatile std::sig_atomic_t terminate_requested;

// Beyond these the tables would not fit any machine the program runs on.
constexpr unsigned long TRANS_ENTRIES_CAP = 1ul << 24;

[[noreturn]] void usage_exit()
{
    fatal_exit(FATAL_STDERR, format_text(msg(MSG_USAGE), {}));
}

[[noreturn]] void bad_time_control()
{
    fatal_exit(FATAL_STDOUT, format_text(msg(MSG_BAD_TIME_CONTROL), {}) + "\n");
}

// "m:s" or "m" into minutes and seconds.
void split_time(const char* text, long& minutes, long& seconds)
{
    minutes = time_field_value(text);
    seconds = 0;
    if (const char* colon = std::strchr(text, ':'))
        seconds = time_field_value(colon + 1);
}

// No arguments keep the defaults, one argument sets a fixed time per move, and two to eight are
// read as pairs of moves and time. For example "40 5 20 2:30" fills period_table[0] with {40, 5,
// 0, 0} and period_table[1] with {20, 2, 30, 0}.
void read_time_control_arguments(int count, char** args)
{
    period_count = 0;
    next_period = 0;
    for (auto& p : period_table)
        p = time_period{0, 0, 0, 0};
    if (plain_build()) {
        // No restart: a read waiting at the prompt returns, and end of input is the tidy exit.
        struct sigaction action;
        // Zeroing the structure leaves sa_flags at 0, so SA_RESTART stays off.
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_terminate;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        // The plain build starts from 40 moves in 5 minutes; pairs given as arguments replace this
        // entry below.
        period_table[0] = time_period{40, 5, 0, 0};
        period_count = 1;
        time_control_in_force = 1;
    }
    if (count == 0)
        return;
    if (count == 1) {
        long minutes, seconds;
        const char* text = args[0];
        if (std::strchr(text, ':')) {
            split_time(text, minutes, seconds);
            // The value is kept in hundredths of a second: "1:30" becomes (1 * 60 + 30) * 100 =
            // 9000. Without a colon a single argument counts seconds, so "15" gives 1500, whereas
            // in a pair a bare number means minutes.
            per_move_time = (static_cast<int64_t>(minutes) * 60 + seconds) * 100;
        } else {
            per_move_time = static_cast<int64_t>(time_field_value(text)) * 100;
        }
        period_table[0] = time_period{0, 0, 0, 0};
        return;
    }
    if (count > 8 || count % 2 != 0)
        bad_time_control();
    period_count = 0;
    for (int i = 0; i < count; i += 2) {
        long moves = time_field_value(args[i]);
        long minutes, seconds;
        split_time(args[i + 1], minutes, seconds);
        // Only the pairs after the first must have both a move count and a time other than zero.
        if (i > 0 && (moves == 0 || (minutes == 0 && seconds == 0)))
            bad_time_control();
        period_table[period_count++] =
            time_period{static_cast<int>(moves), static_cast<int>(minutes), static_cast<int>(seconds), 0};
    }
    time_control_in_force = 1;
}

void set_switch(char letter, int value)
{
    switch (letter) {
    case 'D': game_flags.deepnull_switch = value; break;
    case 'E': game_flags.threat_ext = value; break;
    case 'F': game_flags.noscore_switch = value; break;
    case 'V': game_flags.verydeep_switch = value; break;
    case 'e': game_flags.eval_switch = value; break;
    case 'p': game_flags.pvs_switch = value; break;
    case 'N': game_flags.null_switch = value; break;
    // This and the next switch go into options rather than game_flags; quillo_main copies them
    // over after start_new_game, which sets easy_mode itself.
    case 'a': options.easy_default = value; break;
    case 'h': options.trans_default = value; break;
    default: break;
    }
}

// Parses the option arguments from args[first]; returns the index of the first argument that
// is not an option.
int read_options(int argc, char** argv, int first)
{
    int i = first;
    while (i < argc && (argv[i][0] == '-' || argv[i][0] == '+')) {
        const char* arg = argv[i];
        char letter = arg[1];
        int value = arg[0] == '+' ? 1 : 0;
        i++;
        // strchr also finds the terminating zero, so a bare "-" or "+" would match without the
        // second test.
        if (std::strchr("DEFVepNah", letter) && letter != '\0') {
            set_switch(letter, value);
            continue;
        }
        if (letter == 'x') {
            // The number is attached to the letter, as in "-x75"; a bare "-x" gives 0. It is only
            // stored here, because start_new_game sets xwndw to 50 and quillo_main must apply it
            // afterwards.
            options.xwndw_given = 1;
            options.xwndw_value = std::atoi(arg + 2);
            continue;
        }
        if (letter == 't') {
            examine_position_file();
            std::fflush(stdout);
            std::exit(0);
        }
        if (letter == 'v') {
            fatal_exit(FATAL_STDERR, format_text(msg(MSG_VERSION), {VERSION_TEXT, PATCH_LEVEL_TEXT}));
        }
        if (letter == 'c') {
            long n = i < argc ? std::atol(argv[i]) : 0;
            if (n < 0)
                n = 0;
            // Values up to 23 are exponents and larger ones are plain sizes: 16 asks for 65536,
            // while 50000 is passed on unchanged. A missing or negative number becomes 0 and so
            // asks for 1.
            create_position_file(n <= 23 ? 1L << n : n);
            std::fflush(stdout);
            std::exit(0);
        }
        if (letter == '\0' || !std::strchr("ABCHPSTblrs", letter))
            usage_exit();
        if (i >= argc)
            return i;  // a value option without its value ends the scan
        const char* v = argv[i++];
        switch (letter) {
        case 'A': options.aging_base = std::atol(v); break;
        case 'B': options.binary_book = v; break;
        case 'C':
            options.eval_cache_entries = std::atol(v);
            if (options.eval_cache_entries <= 0)
                usage_exit();
            break;
        case 'H': options.min_draft = static_cast<int16_t>(std::atol(v)); break;
        case 'P': options.book_max_line = std::atol(v); break;
        case 'S':
            options.book_slots = std::atol(v);
            if (options.book_slots <= 0)
                usage_exit();
            break;
        case 'T': {
            unsigned long n = std::strtoul(v, nullptr, 10);
            // strtoul accepts a minus sign and wraps, so "-5" arrives as a huge number; the cast
            // to long makes it negative again and rejects it.
            if (static_cast<long>(n) < 0 || n > TRANS_ENTRIES_CAP)
                usage_exit();
            // Small sizes are raised to 8001, which includes text that is no number, since strtoul
            // returns 0 for it.
            options.trans_entries = n <= 8000 ? 8001 : n;
            break;
        }
        case 'b': options.text_book = v; break;
        case 'l': options.listing_name = std::string(v).substr(0, 127); break;
        case 'r':
            options.rehash_count = std::atol(v);
            if (options.rehash_count < 1)
                usage_exit();
            // Too large a count is lowered instead of refused: 9 becomes 7, while 0 ends in the
            // usage text.
            if (options.rehash_count > 7)
                options.rehash_count = 7;
            break;
        case 's': options.save_name = std::string(v).substr(0, 127); break;
        default: break;
        }
    }
    return i;
}

void advance_ring(int ring)
{
    ring_index[ring] = (ring_index[ring] + 1) % 4;
}

void period_bookkeeping(bool count_increment)
{
    // Rebalancing waits for the eighth half move, by which time each side has had four turns, as
    // many as the ring slots being averaged. Until then a rebalance request falls through to the
    // period check.
    bool rebalance = game_flags.game_in_clock || (count_increment && current_period.increment != 0);
    if (rebalance && half_moves > 7)
        rebalance_time_budget();
    else if (moves_to_go[BLACK] == 0 && time_control_in_force)
        start_time_period();
}

// Each pass is one user turn and one computer reply. The bookkeeping runs after whichever of the
// two played Black, so once per full move.
void play_loop()
{
    while (!game_flags.quit_requested && !terminate_requested) {
        advance_ring(USER_RING);
        // With both_sides set the computer also plays the user's side and no command is read; the
        // signal handlers clear the flag to bring control back to read_command.
        if (game_flags.both_sides && !game_flags.game_over)
            choose_computer_move(opponent_side, 1);
        else
            read_command();
        if (opponent_side == BLACK)
            period_bookkeeping(true);
        advance_ring(COMPUTER_RING);
        // Tested again between the two turns, so that a quit during the user's turn does not start
        // another search.
        if (game_flags.quit_requested || terminate_requested)
            break;
        if (game_flags.game_over || game_flags.force_mode)
            continue;
        choose_computer_move(computer_side, 1);
        if (computer_side == BLACK)
            period_bookkeeping(false);
    }
}

}  // namespace

void on_search_interrupt(int)
{
    // After a timeout has been flagged, the interrupt leaves stop_search alone.
    if (!game_flags.timed_out)
        game_flags.stop_search = 1;
    game_flags.both_sides = 0;
}

// Unlike the interrupt handler this sets stop_search unconditionally, so a running search and the
// play loop both get the request.
void on_terminate(int)
{
    terminate_requested = 1;
    game_flags.stop_search = 1;
    game_flags.both_sides = 0;
}

bool termination_pending()
{
    return terminate_requested != 0;
}

[[noreturn]] void quit_program()
{
    // From here on a further SIGTERM is ignored, so it cannot cut short the final flush and exit.
    std::signal(SIGTERM, SIG_IGN);
    std::fflush(stdout);
    std::exit(0);
}

[[noreturn]] void finish_and_quit()
{
    close_position_file();
    quit_program();
}

// Adjusts the computer's moves_to_go from the clocks and the average time of the last four moves,
// all in seconds. With c = 100, u = 200, a = 10 and b = 8 the steps add 2, 1 and 2, so 20 moves to
// go become 25.
void rebalance_time_budget()
{
    long c = static_cast<long>(side_clock[computer_side] / 100);
    long u = static_cast<long>(side_clock[opponent_side] / 100);
    int64_t a = 0, b = 0;
    for (int i = 0; i < 4; i++) {
        a += move_time_ring[COMPUTER_RING][i];
        b += move_time_ring[USER_RING][i];
    }
    // Each sum covers four moves in hundredths, so dividing by 400 gives the average in seconds.
    a /= 400;
    b /= 400;
    int adj = 0;
    if (c < u)
        adj += 2;
    if (u - c > 60 || (u > c && c <= 119))
        adj += 1;
    if (c - u > 60 && a < b)
        adj -= 1;
    if (a > b)
        adj += 2;
    else if (u < c && a < b)
        adj = -1;
    // This assigns instead of adding, so a computer clock more than 60 seconds ahead overrides
    // everything above: a = 12 against b = 9 first gives 2, then ends at -1.
    if (c > u + 60)
        adj = -1;
    moves_to_go[computer_side] += adj;
    // The computer's count never leaves here below 15.
    if (moves_to_go[computer_side] <= 14)
        moves_to_go[computer_side] = 15;
}

void start_new_game()
{
    ring_index[USER_RING] = ring_index[COMPUTER_RING] = 0;
    eval_new_game();
    game_flags.extra_time = 0;
    game_flags.stop_search = 0;
    game_flags.force_mode = 0;
    game_flags.single_period_move = 0;
    game_flags.both_sides = 0;
    game_flags.quit_requested = 0;
    game_flags.game_over = 0;
    game_flags.king_captured = 0;
    game_flags.easy_mode = 1;
    game_flags.deepnull_switch = 1;
    game_flags.threat_ext = 1;
    game_flags.eval_switch = 1;
    game_flags.verydeep_switch = 1;
    game_flags.pvs_switch = 0;
    game_flags.game_in_clock = 0;

    echo_counter = 0;
    random_eval_switch = 0;
    node_count = 0;
    xwndw = 50;
    // A depth that is already set survives into the next game; only zero is replaced.
    if (max_search_depth == 0)
        max_search_depth = 34;
    search_new_game();

    half_moves = 0;
    irreversible_index = 1;
    hint_move = packed_move(12, 20);
    clear_repeat_counts();
    game_flags.castled[WHITE] = game_flags.castled[BLACK] = 0;
    opponent_side = WHITE;
    computer_side = BLACK;
    side_to_move = WHITE;
    iteration_depth = 0;
    for (auto& m : tree) {
        m.from = 0;
        m.to = 0;
    }

    // The keys are made once, before the first position is set up, and later games keep them.
    if (!first_game_done)
        init_zobrist_keys(1);

    setup_start_position();
    std::fputs("\n", stdout);
    recount_position();

    turn_start = time_of_day_cs();
    poll_clock_and_input(0);
    game_flags.use_book = 1;
    book_miss_allowance = 8;
    side_clock[WHITE] = side_clock[BLACK] = 0;
    next_period = 0;
    start_time_period();

    if (!first_game_done) {
        // Used only when neither the arguments nor the plain build's default has set a time
        // control.
        if (!time_control_in_force && per_move_time == 0)
            parse_time_control(msg(MSG_WORD_LEVEL).c_str());
        draw_board(-1, -1, 1, 0);
        build_binary_book();
        allocate_engine_tables();
        first_game_done = 1;
    }
    // Clearing happens for every game and must follow the allocation, which happens only in the
    // first.
    clear_engine_tables();
    draw_eval_noise();
}

int quillo_main(int argc, char** argv)
{
    lcg_seed(static_cast<uint32_t>(std::time(nullptr)));
    options = option_values{};

    int first = 1;
    const char* tag = nullptr;
    // The language tag is recognised only as the first argument and only when another follows;
    // both are then skipped by starting the option scan at index 3.
    if (argc > 2 && std::strncmp(argv[1], "-L", 2) == 0) {
        tag = argv[2];
        first = 3;
    }
    // Loaded before the options are read, because the usage and version texts come from msg.
    load_language_file(tag);
    int next = read_options(argc, argv, first);
    read_time_control_arguments(argc - next, argv + next);

    init_interface();
    init_square_distances();
    build_move_tables();
    start_new_game();

    // These settings must come after start_new_game, which would otherwise overwrite easy_mode and
    // xwndw.
    game_flags.easy_mode = options.easy_default;
    game_flags.use_trans_table = options.trans_default;
    if (options.xwndw_given)
        xwndw = static_cast<int16_t>(options.xwndw_value);

    open_position_file();
    play_loop();
    finish_and_quit();
}

}  // namespace quillo
