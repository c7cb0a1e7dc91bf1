// Child processes: the record of every child, jobs as rings of the records of
// one pipeline, the fork path with its signal and process-group set-up, the
// collection of changed children and the foreground wait; job reports, job
// words and the job builtins.
#pragma once
#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include "vn.str.h"

namespace vorn {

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
// stop_warning_count is declared in sh.h and defined in sh.proc.cpp.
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
// The job table's invariants: every ring closes on its leader and shares its number and group,
// current and previous are distinct live leaders, no live job is numbered above highest_job.
bool jobs_check_invariants();
// Blocks / unblocks the child-status signal.
void block_sigchld(sigset_t *old);
void restore_sigmask(const sigset_t *old);

// Holds the child-status signal blocked for its lifetime (and the interrupt too when asked), so
// that an error raised meanwhile cannot leave it blocked.
struct sigchld_block {
    sigset_t old;
    explicit sigchld_block(bool with_interrupt = false);
    ~sigchld_block();
    sigchld_block(const sigchld_block &) = delete;
    sigchld_block &operator=(const sigchld_block &) = delete;
};

// ---- job reports and job builtins ----

enum : int {
    JR_NUMBER = 0x1, JR_NAME = 0x2, JR_REASON = 0x4, JR_AMPERSAND = 0x8, JR_PIDS = 0x10,
    JR_JOBDIR = 0x20, JR_SHELLDIR = 0x40, JR_AREASON = 0x80
};

// Writes the job's report as the options ask; returns the or of its records' flags.
std::uint32_t print_job(proc_rec *job, int options);
// The summed usage and the longest elapsed time of the job's records, as a time report.
void print_job_times(proc_rec *job);
// Reports every job noted as changed (before a prompt) and flushes the finished ones.
void report_jobs();
// Lists every job as `jobs` does (JR_PIDS | JR_SHELLDIR added for the long form).
void list_jobs(bool long_form);
// The leader of the job a word names ("%1", "%-", "%?text", "%text", none for the current job);
// raises with the command-name prefix when there is none or more than one.
proc_rec *find_job(const qchar *word);
// Continues the job in the foreground or background; 1 on success, 0 when a step failed.
int start_job(proc_rec *job, bool foreground);
// Sends the signal to each job word or process id; raises silently after any failure.
void signal_jobs(qchar **words, int sig);

void bi_jobs(qchar **words, cmd_node *node);
void bi_fg(qchar **words, cmd_node *node);
void bi_bg(qchar **words, cmd_node *node);
void bi_job_fg(qchar **words, cmd_node *node);
void bi_job_bg(qchar **words, cmd_node *node);
void bi_stop(qchar **words, cmd_node *node);
void bi_kill(qchar **words, cmd_node *node);
void bi_wait(qchar **words, cmd_node *node);
void bi_notify(qchar **words, cmd_node *node);

} // namespace vorn
