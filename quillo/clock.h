// Clocks and time control: the per-side clocks in centiseconds, the periods of the time control,
// the clock reading that also checks for pending input (and so stops a search), the level-command
// parser and the two clock-setting commands.
#pragma once

#include <cstdint>

namespace quillo {

struct time_period {
    int moves;
    int minutes;
    int seconds;
    int increment;  // centiseconds
};

extern time_period period_table[4];
extern int period_count;
extern int next_period;
extern time_period current_period;
extern int time_control_in_force;
extern int64_t per_move_time;   // centiseconds, 0 when none
extern int64_t operator_time;   // centiseconds added to every computer move's elapsed time
extern int64_t side_clock[2];   // centiseconds
extern int moves_to_go[2];
extern int64_t turn_start;      // centiseconds of the time of day
extern int64_t elapsed_time;    // of the current turn, never negative
extern int64_t move_time_ring[2][4];  // [0] the user's ring, [1] the computer's ring
extern int ring_index[2];
extern int64_t response_time;   // budget of the current search (set by the search)
extern int64_t extra_time_total;
extern long next_poll_nodes;    // node count at which the search reads the clock again

constexpr int USER_RING = 0;
constexpr int COMPUTER_RING = 1;

// The largest value of one time-control field (moves, minutes, seconds, increment seconds): a
// longer number reads as this, so that no product the clocks form from the fields can overflow.
constexpr long TIME_FIELD_MAX = 9999999;

// The leading number of `text` as atol reads it (blanks, a sign, digits), its magnitude at most
// TIME_FIELD_MAX.
long time_field_value(const char* text);

// Centiseconds of the time of day.
int64_t time_of_day_cs();

// Read the clock and check for pending input (stops a search); mode 1 also starts a new turn.
// A failing pending-input request prints the system error and exits with status 1.
void poll_clock_and_input(int mode);
void start_time_period();
// The level command (or the first game's prompt when the line holds only the command word).
void parse_time_control(const char* line);
void set_own_clock(const char* line);
void set_opponent_clock(const char* line);

}  // namespace quillo
