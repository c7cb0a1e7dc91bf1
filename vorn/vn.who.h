// Log-in watching: the check before a prompt that reports which watched users logged on or off
// which terminals, and the `log` builtin.
#pragma once

#include "vn.str.h"

namespace vorn {

struct cmd_node;

// Start-up: an empty list whose next read only records what it finds.
void clear_watch_list();
// The watch variable was set: the next check reads the records at once and reports (only
// records when set before the first check after start-up, as by a start-up file).
void watch_check_now();
// The check before a prompt; force reads the records without reporting (the first read).
void poll_watched_logins(bool force);
void bi_log(qchar **words, cmd_node *node);
// The records file the check reads (the system's by default; tests point it elsewhere).
extern const char *watch_records_file;

}  // namespace vorn
