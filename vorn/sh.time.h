// Resource-usage accounting: the shell's start time and usage, the report line of timed jobs and
// of the time builtin, and the nice builtin that changes the shell's own priority.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>

#include "sh.h"

namespace vorn {

// Records the start time and the usage of the shell plus its children (again in every child).
void times_init();
// The start values times_init recorded.
const struct timeval &shell_start_tv();
const struct rusage &shell_start_usage();
// total += other: times with the microsecond carry, the larger resident size, the counters summed.
void add_rusage(struct rusage &total, const struct rusage &other);
// later - earlier, borrowing a second when the microseconds go negative.
void timeval_diff(struct timeval &result, const struct timeval &later, const struct timeval &earlier);
// Prints one report line and a newline in the format of `time`'s second word or the default.
void format_time_report(const struct rusage &start_usage, const struct rusage &end_usage,
                        const struct timeval &end_time, const struct timeval &start_time);
// The difference as seconds and milliseconds ("%ld.%03ld").
void print_seconds_fraction(const struct timeval &later, const struct timeval &earlier);

void bi_time(qchar **words, cmd_node *node);
void bi_nice(qchar **words, cmd_node *node);

}  // namespace vorn
