// Prompt expansion: turns a format with "%" escapes into display text for the shell's prompts,
// the log-in watch reports, the history listing and the sched listing. The result is a qchar
// string whose characters may carry display attributes and the literal mark.
#pragma once

#include <cstddef>
#include <ctime>

#include "vn.str.h"

namespace vorn {

enum prompt_mode : int {
    PROMPT_MODE_PROMPT = 0,
    PROMPT_MODE_WATCH = 1,    // record: the log-in record (prompt_watch_record)
    PROMPT_MODE_HISTORY = 2,  // record: the history event
    PROMPT_MODE_SCHED = 3,    // record: a pointer to the entry's number (int)
};

// What the watch mode escapes show; the watcher fills one per report.
struct prompt_watch_record {
    const qchar *user;
    const qchar *line;
    const qchar *host;       // as %m shows it
    const qchar *full_host;  // as %M shows it
    const qchar *action;
};

// What the history mode escapes show: %h and %! the number, %R the text, as the listing gives them.
struct prompt_history_record {
    int number;
    const qchar *text;
};

constexpr std::size_t PROMPT_SIZE = 4094;
// The expanded prompt the editor draws: PROMPT_SIZE characters and the terminating 0.
extern qchar prompt_buffer[PROMPT_SIZE + 1];

// Writes at most size characters of the expansion of format into buffer, then a 0. text is
// what %R shows (prompt and sched modes); when is the moment the time and date escapes show.
void expand_prompt_escapes(int mode, qchar *buffer, const qchar *format, std::size_t size, const qchar *text,
                           std::time_t when, const void *record);
// Expands prompt (kind 0), prompt2 (1), prompt3 (2) or the last one shown (3) into
// prompt_buffer; writes it out unless the editor is to draw it.
void show_prompt(int kind, const qchar *text);

extern const char *month_names[12];
extern const char *day_names[7];
void init_date_names();

extern qchar prompt_char_user, prompt_char_root;

}  // namespace vorn
