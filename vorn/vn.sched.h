// Scheduled commands: the `sched` list, the run of due entries before a prompt, and the small
// expander of "%" escapes that the sched listing and the log-in watch reports share.
#pragma once

#include <ctime>
#include <vector>

#include "vn.str.h"

namespace vorn {

struct cmd_node;

void bi_sched(qchar **words, cmd_node *node);
// Runs every entry whose due time has passed, oldest first; each entry is gone before its command
// runs, so a failing command does not come back.
void run_due_sched_events();
// The first entry's due time, or -1 when nothing is scheduled.
std::time_t next_sched_time();

// Expands an event format: the time escapes show `when` in local time, %h and %! show `number`,
// %R `text`; every other letter goes to `letter_value` (which appends and returns true) when given,
// else "%" and the letter are copied. The result holds at most `size` characters.
using qtext = std::vector<qchar>;
using escape_hook = bool (*)(qchar letter, qtext &out, const void *record);
qtext expand_event_format(const qchar *format, std::size_t size, std::time_t when, long number,
                                   const qchar *text, escape_hook letter_value, const void *record);
// Writes an expanded text through the output buffer.
void emit_expanded(const qtext &text);

}  // namespace vorn
