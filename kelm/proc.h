// Child processes: the record of every child, jobs as rings of the records of
// one pipeline, the fork path with its signal and process-group set-up, the
// collection of changed children and the foreground wait.
#pragma once
#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include "str.h"

namespace kelm {

struct cmd_node;
struct dir_node;

enum : std::uint32_t {
    PF_RUNNING = 0x1, PF_STOPPED = 0x2, PF_EXITED = 0x4, PF_ABNORMAL = 0x8, PF_SIGNALED = 0x10,
    PF_NOTIFY = 0x20, PF_TIME_REPORT = 0x40, PF_FOREGROUND = 0x100, PF_DUMPED = 0x200,
    PF_ERR_PIPE = 0x400, PF_PIPE_OUT = 0x800, PF_REPORTED = 0x1000, PF_INTERRUPTED = 0x2000,
    PF_TIMED = 0x4000, PF_NEEDNOTE = 0x8000, PF_BACKQUOTE = 0x10000, PF_HUP = 0x20000
};

struct proc_rec {
    proc_rec *next;        // global list, newest first
    proc_rec *next_in_job; // ring of the job
    dir_node *dir;
    std::uint32_t flags;
    std::uint8_t reason;
    int job;
    pid_t pid;
    pid_t leader;
    struct timeval start, end;
    struct rusage usage;
    qchar *command;
};

extern proc_rec *proc_list;
extern proc_rec *current_job;
extern proc_rec *previous_job;
extern proc_rec *building_job;
extern proc_rec *stashed_job;
extern int highest_job;
extern int need_report;
// stop_warning_count is declared in kelm.h and defined in proc.cpp.
extern volatile std::sig_atomic_t sigchld_flag;

// In the shell: the child's id; in the child: 0. Raises on fork nesting.
pid_t fork_child(cmd_node *node, int want_tty);
proc_rec *new_proc(pid_t pid, cmd_node *node);
void flush_job(proc_rec *rec);
void fix_current_job(proc_rec *job);
proc_rec *find_other_job(proc_rec *exclude);
void wait_job(proc_rec *job);
void wait_foreground();
void announce_job();
void check_stopped_jobs(int newline_first);
void need_job_control();
void stash_building_job();
void unstash_building_job();
void flush_all_jobs();
void give_terminal(pid_t group);
void child_set_pgrp(int want_tty, pid_t group);
// The signal handler: records the signal only.
void on_sigchld_signal(int);
// Collects changed children and updates their records (the handler's work).
void collect_children();
// Collects what the handler has noted but nobody has looked at yet: a command that shows or looks
// up jobs calls it first, so that a job that stopped or ended before the command is seen as it is.
void take_child_changes();
// Blocks / unblocks the child-status signal.
void block_sigchld(sigset_t *old);
void restore_sigmask(const sigset_t *old);

// print_job's bits: what a job line shows.
enum : int {
    JR_NUMBER = 0x01, JR_TEXT = 0x02, JR_REASON = 0x04, JR_AMPERSAND = 0x08, JR_PIDS = 0x10,
    JR_CWD_CHANGE = 0x20, JR_JOBDIR = 0x40, JR_SIGNAL_REASON = 0x80
};
// Prints the job's lines; returns the flags of all its processes ORed together.
std::uint32_t print_job(proc_rec *job, int what);
// One time report for the whole job: usage summed, the longest elapsed time.
void print_job_times(proc_rec *job);
// Prints the jobs marked for a report and flushes those that have ended.
void report_jobs();
// The jobs builtin's listing (also shown when an interrupt ends wait).
void list_jobs(bool long_form);
// After a foreground wait: the reason and directory change of a job that stopped, was signalled,
// was timed, or started elsewhere.
void report_wait_end(proc_rec *job, std::uint32_t all);
// The job a reference (%n, %+, %-, %text, %?text; null for the current job) names, or raises.
proc_rec *find_job(const qchar *text);
// Continues a job in the foreground or the background.
void restart_job(proc_rec *job, bool foreground);
// Sends sig to each job or process id of words; raises silently when any sending failed.
void signal_args(qchar **words, int sig);

// The job table's invariants: each live record's ring closes through one job and leader, job
// numbers stay within highest_job (which is the largest in use), the marks name live leaders.
bool check_job_invariants();

#define KELM_BUILTIN(name) void bi_##name(qchar **words, cmd_node *node);
KELM_BUILTIN(jobs)
KELM_BUILTIN(fg)
KELM_BUILTIN(job_fg)
KELM_BUILTIN(bg)
KELM_BUILTIN(job_bg)
KELM_BUILTIN(stop)
KELM_BUILTIN(kill)
KELM_BUILTIN(wait)
KELM_BUILTIN(notify)
KELM_BUILTIN(time)
KELM_BUILTIN(nice)
#undef KELM_BUILTIN
} // namespace kelm
