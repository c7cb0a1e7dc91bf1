// Resource-usage reports: the shell's start record, usage arithmetic, the report formatter that
// the job code and the time builtin share, and the nice builtin.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>

namespace kelm {

// Records the time of day and the usage of the shell and its waited-for children (start-up and
// every new child).
void times_init();
// a + b into a: times with carry, the larger resident size, the counters summed.
void usage_add(struct rusage &a, const struct rusage &b);
struct timeval timeval_add(const struct timeval &a, const struct timeval &b);
// a - b with borrow.
struct timeval timeval_sub(const struct timeval &a, const struct timeval &b);
// One report line (with its newline) in the format of `time`'s second word or the default.
void format_time_report(const struct rusage &start, const struct rusage &end, const struct timeval &end_time,
                        const struct timeval &start_time);

}  // namespace kelm
