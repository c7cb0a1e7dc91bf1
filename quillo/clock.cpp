// Clocks and time control. The clock reading doubles as the check for pending input: the search
// reads the clock every few thousand nodes, so a line typed during a search stops it there.
#include "clock.h"

#include <sys/ioctl.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board.h"
#include "commands.h"
#include "lang.h"
#include "startup.h"

namespace quillo {

// Keeps game time in centiseconds and tells a running search when to stop. parse_time_control
// turns a command line, or typed answers, into entries of period_table; start_time_period then
// takes the next entry and credits its time and moves to both sides. poll_clock_and_input measures
// the turn from turn_start and raises the stop flags in game_flags, while the two clock-setting
// functions correct the clocks afterwards. The clocks are added to and not set when a period
// starts, so a new time control has to zero them first.
time_period period_table[4];
int period_count;
int next_period;
time_period current_period;
int time_control_in_force;
int64_t per_move_time;
int64_t operator_time;
int64_t side_clock[2];
int moves_to_go[2];
int64_t turn_start;
int64_t elapsed_time;
int64_t move_time_ring[2][4];
int ring_index[2];
int64_t response_time;
int64_t extra_time_total;
long next_poll_nodes;

namespace {

// Moves to play in a whole-game control, by its estimated length in minutes (longer games use
// the last entry).
constexpr int GAME_LENGTH_MINUTES_MAX = 20;
const int game_length_moves[GAME_LENGTH_MINUTES_MAX + 1] = {75, 75, 60, 55, 55, 55, 55, 58, 55, 56, 60,
                                                            64, 68, 72, 76, 80, 84, 88, 90, 94, 98};

// A cursor over a level specification or a clock-setting line.
struct text_cursor {
    // Must point into zero-terminated text that outlives the cursor; the final zero is neither a
    // blank nor a digit, so it stops both loops.
    const char* p;

    void skip_blanks()
    {
        while (*p == ' ' || *p == '\t')
            p++;
    }
    bool at_digit() const { return *p >= '0' && *p <= '9'; }
    // Reads a decimal number after blanks, at most TIME_FIELD_MAX; 0 and no movement when there
    // is none.
    long number()
    {
        skip_blanks();
        long n = 0;
        while (at_digit()) {
            // Limiting at each digit keeps the product small (at most 9999999 * 10 + 9) however
            // long the number is, and the remaining digits are still consumed, so the next field
            // starts in the right place.
            n = std::min(n * 10 + (*p - '0'), TIME_FIELD_MAX);
            p++;
        }
        return n;
    }
};

// Reads "m:s" (centiseconds of minutes and seconds) or a plain number (centiseconds).
int64_t read_clock_value(text_cursor& c)
{
    long first = c.number();
    if (*c.p == ':') {
        c.p++;
        // number() would skip blanks, so the digit test ties the seconds to the colon: "5:30"
        // gives 5 * 6000 + 30 * 100 = 33000, while "5: 30" gives 30000 and leaves the 30 for the
        // next field.
        long seconds = c.at_digit() ? c.number() : 0;
        return static_cast<int64_t>(first) * 6000 + static_cast<int64_t>(seconds) * 100;
    }
    return first;
}

// Text after the first blank-separated word of the line.
const char* after_first_word(const char* line)
{
    const char* p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    while (*p && *p != ' ' && *p != '\t')
        p++;
    return p;
}

}  // namespace

long time_field_value(const char* text)
{
    text_cursor c{text};
    c.skip_blanks();
    bool negative = *c.p == '-';
    if (*c.p == '-' || *c.p == '+')
        c.p++;
    // Tested before number(), which skips blanks: "- 5" has to read as 0, as atol would read it.
    if (!c.at_digit())
        return 0;
    long n = c.number();
    return negative ? -n : n;
}

int64_t time_of_day_cs()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 100 + tv.tv_usec / 10000;
}

void poll_clock_and_input(int mode)
{
    int waiting = 0;
    // The request only counts the waiting bytes of standard input and leaves them there, so the
    // line that stops a search can still be read by the command reader.
    int result = ioctl(0, FIONREAD, &waiting);
    if (result < 0) {
        int err = errno;
        char text[160];
        std::snprintf(text, sizeof text,
                      "FIONREAD: %s\nYou probably have a non-ANSI <ioctl.h>; see README. %d %d %lx\n",
                      std::strerror(err), result, err, static_cast<unsigned long>(FIONREAD));
        fatal_exit(FATAL_STDERR, text);
    }
    if (waiting > 0) {
        // A search that has already run out of time keeps timed_out as its only reason to stop;
        // both_sides is cleared by typed input in either case.
        if (!game_flags.timed_out)
            game_flags.stop_search = 1;
        game_flags.both_sides = 0;
    }
    int64_t now = time_of_day_cs();
    elapsed_time = now - turn_start;
    // The time of day can be set back during a turn, which would make the difference negative.
    if (elapsed_time < 0)
        elapsed_time = 0;
    next_poll_nodes = node_count + 4000;
    if (mode == 1) {
        // Without a clock to keep, a depth-limited search reaches its depth.
        bool timed = time_control_in_force || per_move_time > 0;
        // The first two iterations are exempt from the time limit, so a very small budget cannot
        // stop the search before it has gone deeper than that.
        if (timed && elapsed_time > response_time + extra_time_total && iteration_depth > 2)
            game_flags.timed_out = 1;
        turn_start = time_of_day_cs();
    }
}

void start_time_period()
{
    time_control_in_force = 0;
    game_flags.game_in_clock = 0;
    moves_to_go[WHITE] = moves_to_go[BLACK] = 0;
    // Once the table is used up, current_period stays as it was, so the last period repeats each
    // time a new one is due.
    if (period_count > 0 && next_period < period_count)
        current_period = period_table[next_period++];
    int moves = current_period.moves;
    if (current_period.minutes != 0 || current_period.seconds != 0) {
        time_control_in_force = 1;
        if (moves == 0) {
            const int64_t minutes = current_period.minutes, seconds = current_period.seconds;
            // The estimate in minutes counts the increment forty times: 5 minutes with 10 seconds
            // a move gives (300 + 400) / 60 = 11, and entry 11 of the table is 64 moves. The clamp
            // keeps the index inside the table.
            int64_t length = (seconds + 60 * minutes + 40 * static_cast<int64_t>(current_period.increment / 100)) / 60;
            length = std::clamp<int64_t>(length, 0, GAME_LENGTH_MINUTES_MAX);
            moves = game_length_moves[length];
            game_flags.game_in_clock = 1;
        }
        moves_to_go[WHITE] = moves_to_go[BLACK] = moves;
        int64_t gain = static_cast<int64_t>(current_period.minutes) * 6000
                       + static_cast<int64_t>(current_period.seconds) * 100;
        // Added to the clock, so time left over from the previous period is carried into this one.
        side_clock[WHITE] += gain;
        side_clock[BLACK] += gain;
    }
    game_flags.single_period_move = moves == 1;
    elapsed_time = 0;
    poll_clock_and_input(1);
}

void parse_time_control(const char* line)
{
    next_period = 0;
    period_count = 0;
    std::string text(line);
    // The added X guarantees that the search for the end of the specification finds one, even when
    // the line is empty after the command word.
    text += "XX";
    std::size_t at = std::string::npos;
    std::size_t word_length = 0;
    for (int n : {MSG_WORD_LEVEL, MSG_WORD_CLOCK}) {
        const std::string& word = msg(n);
        if (!word.empty() && (at = text.find(word)) != std::string::npos) {
            word_length = word.size();
            break;
        }
    }
    std::string spec;
    std::size_t from = at == std::string::npos ? 0 : at + word_length;
    std::size_t end = text.find('X', from);
    spec = text.substr(from, std::min<std::size_t>(end - from, 63));

    for (;;) {
        bool empty = true;
        for (char ch : spec)
            if (ch != ' ' && ch != '\t')
                empty = false;
        if (empty) {
            print_msg(MSG_TIME_CONTROL_PROMPT);
            char answer[64];
            read_input_line(answer, sizeof answer);
            const char* stop = std::strchr(answer, 'X');
            spec = stop ? std::string(answer, static_cast<std::size_t>(stop - answer)) : std::string(answer);
        }
        // The X marks the end for the tests below: a lone number followed by X or "+" is minutes,
        // whereas a number followed by anything else but a colon is a move count.
        spec += "XX";
        text_cursor c{spec.c_str()};
        time_period period{0, 0, 0, 0};
        long n = c.number();
        if (*c.p == ':') {
            c.p++;
            period.minutes = static_cast<int>(n);
            period.seconds = c.at_digit() ? static_cast<int>(c.number()) : 0;
            // The increment is typed in seconds; its largest value, 9999999 * 100, still fits an
            // int.
            period.increment = static_cast<int>(c.number() * 100);
        } else {
            c.skip_blanks();
            if (*c.p == 'X' || *c.p == '+') {
                period.minutes = static_cast<int>(n);
            } else {
                period.moves = static_cast<int>(n);
                period.minutes = static_cast<int>(c.number());
                if (*c.p == ':') {
                    c.p++;
                    period.seconds = c.at_digit() ? static_cast<int>(c.number()) : 0;
                }
                period.increment = static_cast<int>(c.number() * 100);
            }
        }
        period_table[period_count++] = period;
        c.skip_blanks();
        // Clearing the specification makes the next pass prompt for the following period; text
        // after the "+" is not read. The count test limits the table to three periods.
        if (*c.p == '+' && period_count < 3) {
            spec.clear();
            continue;
        }
        break;
    }
    // Has to come before start_time_period, which adds the first period's time to these values.
    side_clock[WHITE] = side_clock[BLACK] = 0;
    start_time_period();
    // One move per period means a fixed time for each move: "1 0:30" sets per_move_time to 3000,
    // and the running clocks are switched off in its favour.
    if (period_table[0].moves == 1) {
        per_move_time = static_cast<int64_t>(period_table[0].minutes) * 6000
                        + static_cast<int64_t>(period_table[0].seconds) * 100;
        time_control_in_force = 0;
    }
}

void set_own_clock(const char* line)
{
    text_cursor c{after_first_word(line)};
    int64_t t = read_clock_value(c);
    long moves = c.number();
    if (moves != 0)
        moves_to_go[computer_side] = static_cast<int>(moves);
    int64_t old = side_clock[computer_side];
    side_clock[computer_side] = t;
    // The correction is booked as time used in the current ring entry: lowering the clock from
    // 30000 to 29000 adds 1000, and raising it subtracts.
    move_time_ring[COMPUTER_RING][ring_index[COMPUTER_RING]] += old - t;
}

void set_opponent_clock(const char* line)
{
    text_cursor c{after_first_word(line)};
    int64_t t = read_clock_value(c);
    long moves = c.number();
    poll_clock_and_input(0);
    // Move the turn start so that the user's clock less the time of this turn reads t. The
    // time of a turn is never negative, so a clock set above its reading is set itself and the
    // turn starts now.
    const int64_t now = time_of_day_cs();
    if (t > side_clock[opponent_side]) {
        side_clock[opponent_side] = t;
        turn_start = now;
    } else {
        // With the clock at 30000 and t at 29000, the turn is made to have started 1000
        // centiseconds ago.
        turn_start = now - (side_clock[opponent_side] - t);
    }
    if (moves != 0)
        moves_to_go[opponent_side] = static_cast<int>(moves);
}

}  // namespace quillo
