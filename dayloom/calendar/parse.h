// The free-text date parser: splits a typed text into tokens and finds, at the first position
// where one starts, a date, a time of day or a time range, with where the match lies so the
// caller can split the text around it.
#ifndef DAYLOOM_CALENDAR_PARSE_H
#define DAYLOOM_CALENDAR_PARSE_H

#include "dates.h"

namespace dayloom {

// True when a date is found: its value, the bytes before the match and the match's length (which
// includes the separators that follow it).
bool scan_for_date(const char* text, Date& date, int& before, int& length);
// Likewise for a time of day, in seconds after midnight.
bool scan_for_time(const char* text, int& seconds, int& before, int& length);
// Likewise for a time range, start <= finish.
bool scan_for_time_range(const char* text, int& start, int& finish, int& before, int& length);

// The parser takes "today" from here; tests may pin it (a day number), -1 restores the clock.
void parse_set_today(long day);

}  // namespace dayloom

#endif
