// Scheduled commands: the `sched` list and the run of due entries before a prompt.
#pragma once

#include <ctime>

#include "vn.str.h"

namespace vorn {

struct cmd_node;

void bi_sched(qchar **words, cmd_node *node);
// Runs every entry whose due time has passed, oldest first; each entry is gone before its command
// runs, so a failing command does not come back.
void run_due_sched_events();
// The first entry's due time, or -1 when nothing is scheduled.
std::time_t next_sched_time();

}  // namespace vorn
