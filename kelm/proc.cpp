// Child processes and jobs: a record per child, the records of one pipeline
// joined in a ring that shares a process group, job numbers with a current and
// a previous job, the fork path with its signal and process-group set-up, the
// collection of changed children and the wait for the foreground job, the job
// report lines and the job builtins (jobs, fg, bg, stop, kill, wait, notify). The
// child-status handler only records the signal; collect_children does the work
// wherever the shell next looks (a wait, a signal check, before a prompt).
#include "proc.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "dir.h"
#include "err.h"
#include "glob.h"
#include "kelm.h"
#include "parse.h"
#include "print.h"
#include "set.h"
#include "time.h"
#include "const.h"

namespace kelm {

// Keeps a record for each child made by fork_child on one list, and ties the records of a pipeline
// into a ring led by its first process. collect_children turns wait results into flags on these
// records; wait_job, report_jobs and list_jobs print from the flags and retire finished jobs.
// Retiring has two stages: flush_job sets the pids to 0 at once, and free_flushed releases the
// memory later, so a loop may flush a job while it walks the list. The job marks and highest_job
// are shared by all these steps and have to stay in line with the live records.
proc_rec *proc_list = nullptr;
// Points to a leader record or is null. It may not name a flushed record, which is why flush_job
// moves the marks before it clears any pid.
proc_rec *current_job = nullptr;
proc_rec *previous_job = nullptr;
// The leader of the pipeline now being forked; while it is set, new_proc adds records to that job
// instead of opening a new one.
proc_rec *building_job = nullptr;
proc_rec *stashed_job = nullptr;
// The largest number held by a live job, 0 when there is none. list_jobs uses it as its upper
// bound.
int highest_job = 0;
int need_report = 0;
int stop_warning_count = 0;
// Set by the signal handler and cleared at the start of a collection; code that sleeps tests it
// with SIGCHLD blocked.
volatile std::sig_atomic_t sigchld_flag = 0;

namespace {

constexpr int MAX_FORK_DEPTH = 16;
constexpr std::size_t COMMAND_TEXT_MAX = 80;
constexpr int DIR_JOB_REFS = 2;  // a job's first record holds its directory entry twice

// Builds the command text of a record, stopping with " ..." at 80 characters.
struct text_builder {
    // Ordinary text stops at 79 characters, the dots add 4 and the terminator 1, so at most 84
    // places are used.
    qchar buffer[COMMAND_TEXT_MAX + 8];
    std::size_t len = 0;
    bool full = false;

    void add(const qchar *s) {
        if (full || !s)
            return;
        std::size_t n = qstr_len(s);
        // A piece that does not fit is dropped whole, not cut: with 75 characters stored, a piece
        // of 5 reaches the limit and is replaced by the dots. After that `full` makes further
        // calls do nothing.
        if (len + n >= COMMAND_TEXT_MAX) {
            static const qchar dots[] = {' ', '.', '.', '.', 0};
            for (const qchar *d = dots; *d; ++d)
                buffer[len++] = *d;
            full = true;
            return;
        }
        // The mask removes the quoting marks, so the stored text can be printed and compared as
        // plain characters.
        for (std::size_t i = 0; i < n; ++i)
            buffer[len++] = s[i] & CHAR_MASK;
    }
};

// Rebuilds readable command text from the parse tree by recursion, left side before right. It
// stops descending once the builder is full, so a huge tree costs little.
void describe(text_builder &b, const cmd_node *node) {
    if (!node || b.full)
        return;
    switch (node->kind) {
    case CMD_SIMPLE:
        for (qchar **w = node->words; w && *w; ++w) {
            if (w != node->words)
                b.add(STR_space);
            const qchar *word = *w;
            // A lone quote mark at the head of the command word is not part of the command's name;
            // left in, it would add a character to the text.
            if (w == node->words && word[0] == CHAR_QUOTED)
                ++word;
            b.add(word);
        }
        break;
    case CMD_SUBSHELL:
        b.add(STR_lparen_sp);
        describe(b, node->subtree);
        b.add(STR_sp_rparen);
        break;
    case CMD_PIPE:
    case CMD_SEQUENCE:
    case CMD_OR:
    case CMD_AND:
        describe(b, node->left);
        b.add(node->kind == CMD_PIPE       ? STR_sp_bar_sp
              : node->kind == CMD_SEQUENCE ? STR_semi_sp
              : node->kind == CMD_OR       ? STR_sp_oror_sp
                                           : STR_sp_andand_sp);
        describe(b, node->right);
        // Connectors return here, while simple commands and subshells go on to have their
        // redirections shown.
        return;
    default:
        return;
    }
    // An end joined to a pipe is skipped, since the bar between the commands already shows that
    // connection.
    if (node->in_word && !(node->flags & CF_FROM_PIPE)) {
        b.add((node->flags & CF_HEREDOC) ? STR_sp_lshift_sp : STR_sp_lt_sp);
        b.add(node->in_word);
    }
    if (node->out_word && !(node->flags & CF_TO_PIPE)) {
        b.add((node->flags & CF_OUT_APPEND) ? widen_str(" >>") : widen_str(" >"));
        if (node->flags & CF_ERR_TOO)
            b.add(STR_amp);
        b.add(STR_space);
        b.add(node->out_word);
    }
}

// Finds the live record whose pid is the job's leader pid. When there is none it returns the
// record it was given, so callers get a usable ring and need no null check.
proc_rec *job_leader(proc_rec *rec) {
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && p->pid == rec->leader)
            return p;
    return rec;
}

// Tests the whole ring for any bit of the mask, starting from whichever member is passed.
bool ring_any(proc_rec *leader, std::uint32_t mask) {
    proc_rec *p = leader;
    do {
        if (p->flags & mask)
            return true;
        p = p->next_in_job;
    } while (p && p != leader);
    return false;
}

void free_proc(proc_rec *rec) {
    // new_proc sets the directory on a job's first record alone; the other members have null here
    // and give back no references.
    if (dir_node *d = rec->dir) {
        d->refs -= DIR_JOB_REFS;
        // An entry off the stack goes with the last job that held it.
        if (d->refs <= 0 && !d->next) dirstack_release(d);
    }
    free(rec->command);
    free(rec);
}

// Frees the records whose job has been flushed.
void free_flushed() {
    proc_rec **link = &proc_list;
    while (*link) {
        proc_rec *p = *link;
        // A pid of 0 marks a flushed record. flush_job clears a whole ring at once, so the members
        // are all freed in the same pass and no live record is left pointing at freed memory.
        if (p->pid == 0) {
            *link = p->next;
            free_proc(p);
        } else {
            link = &p->next;
        }
    }
}

void set_status_var(int code) {
    set_var(STR_status, num_to_str(code), VAR_READWRITE);
}

}  // namespace

// Returns the earlier mask through `old`. Since each caller restores its own saved mask, calls can
// be nested without an inner one opening the signal too early.
void block_sigchld(sigset_t *old) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    change_signal_mask(SIG_BLOCK, &set, old);
}

void restore_sigmask(const sigset_t *old) { restore_mask(*old); }

void on_sigchld_signal(int) { sigchld_flag = 1; }

// Makes the parent's record for a child just forked. With no job being built the child becomes
// leader of a new job; otherwise it takes over the number and leader pid of the one under
// construction. The zeroed allocation matters: times, reason and directory start out empty.
proc_rec *new_proc(pid_t pid, cmd_node *node) {
    auto *rec = static_cast<proc_rec *>(xcalloc(1, sizeof(proc_rec)));
    rec->pid = pid;
    rec->flags = PF_RUNNING;
    if (!(node->flags & CF_BACKGROUND))
        rec->flags |= PF_FOREGROUND;
    if (node->flags & CF_WITH_TIME)
        rec->flags |= PF_TIMED;
    if (node->flags & CF_TO_PIPE) {
        rec->flags |= PF_PIPE_OUT;
        if (node->flags & CF_ERR_TOO)
            rec->flags |= PF_ERR_PIPE;
    }
    text_builder b;
    describe(b, node);
    b.buffer[b.len] = 0;
    rec->command = qstr_dup(b.buffer);
    if (building_job) {
        rec->job = building_job->job;
        rec->leader = building_job->leader;
        proc_rec *last = building_job;
        // The record is added at the end of the ring, so walking from the leader gives the
        // pipeline in the order it was forked, which is the order print_job shows.
        while (last->next_in_job != building_job)
            last = last->next_in_job;
        last->next_in_job = rec;
        rec->next_in_job = building_job;
    } else {
        building_job = rec;
        rec->leader = pid;
        rec->next_in_job = rec;
        rec->dir = dir_current;
        // Holds the directory entry for as long as the record exists, so the job's directory can
        // still be named after the shell has moved elsewhere.
        if (rec->dir) rec->dir->refs += DIR_JOB_REFS;
        // Numbers grow by one up to 9, even if a lower one is free: with highest_job at 3 the next
        // job is 4. From 9 on the smallest free number is searched for, so with 2 unused the next
        // job is 2, and with 1 to 9 all taken it is 10.
        if (highest_job <= 8) {
            rec->job = ++highest_job;
        } else {
            int n = 1;
            for (;; ++n) {
                bool used = false;
                for (proc_rec *p = proc_list; p; p = p->next)
                    if (p->pid && p->job == n)
                        used = true;
                if (!used)
                    break;
            }
            rec->job = n;
            if (n > highest_job)
                highest_job = n;
        }
        // A new job fills an empty mark but does not displace one: the first becomes current, the
        // second previous, and a third gets neither.
        if (!current_job)
            current_job = rec;
        else if (!previous_job)
            previous_job = rec;
    }
    // Newest records stand at the front, so searches that stop at the first match prefer the
    // latest job.
    rec->next = proc_list;
    proc_list = rec;
    gettimeofday(&rec->start, nullptr);
    return rec;
}

// Chooses a job to take over a mark. The newest stopped job wins, otherwise the newest live one;
// the current job and the excluded one are passed over, and null means that no candidate is left.
proc_rec *find_other_job(proc_rec *exclude) {
    proc_rec *first = nullptr;
    for (proc_rec *p = proc_list; p; p = p->next) {
        if (!p->pid || p->pid != p->leader || p == current_job || p == exclude)
            continue;
        if (ring_any(p, PF_STOPPED))
            return p;
        if (!first)
            first = p;
    }
    return first;
}

// Takes the marks away from a job, which must be given by its leader. With jobs 1, 2 and 3, where
// 3 is current and 2 previous, dropping 3 makes 2 current and 1 previous.
void fix_current_job(proc_rec *job) {
    if (job == current_job) {
        // The current mark is settled first because find_other_job skips the current job; in the
        // other order both marks could land on the same one.
        current_job = previous_job ? previous_job : find_other_job(job);
        previous_job = find_other_job(job);
    } else if (job == previous_job) {
        previous_job = find_other_job(job);
    }
}

// Retires the whole job that the record belongs to. The records stay linked with pid 0, so a
// caller that is walking the list can still follow `next` afterwards.
void flush_job(proc_rec *rec) {
    if (rec->pid == 0) {
        print_formatted("%s", "BUG: process flushed twice");
        return;
    }
    // The leader is looked up by pid and the marks are moved while the pids are still there;
    // neither step would work once the loop below has cleared them.
    proc_rec *leader = job_leader(rec);
    fix_current_job(leader);
    if (building_job == leader)
        building_job = nullptr;
    int number = leader->job;
    proc_rec *p = leader;
    do {
        p->pid = 0;
        p->job = 0;
        // Without this, report_jobs would later print a job that has already been retired.
        p->flags &= ~PF_NEEDNOTE;
        p = p->next_in_job;
    } while (p && p != leader);
    // A new maximum is needed only when the top number goes: with jobs 1, 2 and 5, dropping 5
    // gives 2, while dropping 1 leaves 5.
    if (number == highest_job) {
        highest_job = 0;
        for (proc_rec *q = proc_list; q; q = q->next)
            if (q->pid && q->job > highest_job)
                highest_job = q->job;
    }
}

// Whether the collection hears of stopped children; when it does not, a job may be stopped without
// the shell knowing it.
static bool stops_are_reported() { return catch_interrupts && (interactive || in_source); }

// Takes in all changes waiting at the moment without blocking, updates the records and decides how
// each job is reported. The flag is cleared before the first wait, so a signal that comes during
// the loop sets it again and leads to another collection.
void collect_children() {
    sigchld_flag = 0;
    for (;;) {
        int wstatus = 0;
        int options = WNOHANG;
        if (stops_are_reported())
            options |= WUNTRACED;
        struct rusage usage;
        pid_t pid = wait4(-1, &wstatus, options, &usage);
        if (pid < 0 && errno == EINTR)
            continue;
        // Zero means that children exist but none has changed, and a negative result means there
        // are none to wait for; both end the collection.
        if (pid <= 0)
            return;
        proc_rec *rec = nullptr;
        for (proc_rec *p = proc_list; p; p = p->next)
            if (p->pid == pid)
                rec = p;
        // A child without a record has still been waited for, so it does not linger as a zombie.
        if (!rec)
            continue;
        // The variable goes as soon as the process whose id it holds changes state, a stop
        // included.
        if (var_node *child = var_lookup(STR_child, var_tree); child && child->value && child->value[0]) {
            malloc_ptr<qchar> id(num_to_str(static_cast<std::int32_t>(pid)));
            if (qstr_compare(child->value[0], id.get()) == 0) remove_var(STR_child);
        }
        // The old state is wiped first so that a process which was stopped and then exits does not
        // carry both states.
        rec->flags &= ~(PF_RUNNING | PF_STOPPED | PF_REPORTED);
        if (WIFSTOPPED(wstatus)) {
            rec->flags |= PF_STOPPED;
            rec->reason = static_cast<std::uint8_t>(WSTOPSIG(wstatus));
        } else {
            // The end time is read only where a time report is possible; otherwise it keeps the
            // value it had.
            if ((rec->flags & (PF_TIMED | PF_TIME_REPORT)) || var_lookup(STR_time, var_tree))
                gettimeofday(&rec->end, nullptr);
            rec->usage = usage;
            if (WIFEXITED(wstatus)) {
                rec->reason = static_cast<std::uint8_t>(WEXITSTATUS(wstatus));
                rec->flags |= rec->reason ? PF_ABNORMAL : PF_EXITED;
            } else if (WIFSIGNALED(wstatus)) {
                int sig = WTERMSIG(wstatus);
                // An interrupt has its own flag because wait_job abandons the rest of the line for
                // it but not for other fatal signals.
                rec->flags |= sig == SIGINT ? PF_INTERRUPTED : PF_SIGNALED;
                if (WCOREDUMP(wstatus))
                    rec->flags |= PF_DUMPED;
                rec->reason = static_cast<std::uint8_t>(sig);
            }
        }
        proc_rec *leader = job_leader(rec);
        // Gathers the flags of the whole ring, since what happens next depends on the job and not
        // on this process alone.
        std::uint32_t all = 0;
        var_node *time_var = var_lookup(STR_time, var_tree);
        long time_limit = time_var ? std::atol(narrow_qstr(var_value(STR_time, var_tree))) : 0;
        proc_rec *p = leader;
        do {
            // A long-running command earns a time report when `time` asks for one.
            if (!(p->flags & (PF_RUNNING | PF_STOPPED | PF_TIMED)) && !is_child && time_var) {
                long used = p->usage.ru_utime.tv_sec + p->usage.ru_stime.tv_sec;
                if (used >= time_limit)
                    p->flags |= PF_TIME_REPORT;
            }
            all |= p->flags;
            p = p->next_in_job;
        } while (p && p != leader);
        // Cleared after the flags were gathered. The last member to change therefore still shows
        // the foreground bit in `all`, although members that changed earlier have lost theirs.
        rec->flags &= ~PF_FOREGROUND;
        // A timed job of one process is given a time report of its own, so print_job does not add
        // a total that would repeat it.
        if (leader->next_in_job == leader && (leader->flags & PF_TIMED)) {
            leader->flags &= ~PF_TIMED;
            leader->flags |= PF_TIME_REPORT;
        }
        // Waits for the job to settle. In a pipeline of three the first two exits leave here
        // because another member still runs, and the third goes on. The reported bit holds back a
        // second report when one member of an already reported stopped job changes.
        if (all & (PF_RUNNING | PF_REPORTED))
            continue;
        bool stopped = false;
        p = leader;
        do {
            if (p->flags & PF_STOPPED) {
                p->flags |= PF_REPORTED;
                stopped = true;
            }
            p = p->next_in_job;
        } while (p && p != leader);
        // A stopped job becomes current and pushes the old current job to previous, so a plain fg
        // continues what was just suspended. A finished job gives up its marks instead.
        if (stopped) {
            if (current_job != leader) {
                if (current_job)
                    previous_job = current_job;
                current_job = leader;
            }
        } else {
            fix_current_job(leader);
        }
        if (all & PF_FOREGROUND) {
            // An interrupted foreground job leaves the cursor after the "^C" of
            // the terminal; start a fresh line.
            std::uint32_t now = 0;
            p = leader;
            do {
                now |= p->flags;
                p = p->next_in_job;
            } while (p && p != leader);
            // The excluded cases, a timed, signalled or stopped job or a changed directory, are
            // those for which report_wait_end may print lines of its own.
            if ((now & PF_INTERRUPTED) && !(now & (PF_TIMED | PF_SIGNALED | PF_STOPPED)) &&
                (!leader->dir || leader->dir == dir_current)) {
                emit_char('\r' | CHAR_QUOTED);
                emit_char('\n');
                flush_output();
            }
        } else if ((all & PF_NOTIFY) || var_lookup(STR_notify, var_tree)) {
            // Reported at once; the handler only recorded the signal, so this runs where the
            // interrupted read or wait returned.
            emit_char('\r' | CHAR_QUOTED);
            emit_char('\n');
            print_job(leader, JR_NUMBER | JR_TEXT | JR_REASON);
            // A stopped job keeps its record, because it can still be continued.
            if (!stopped) flush_job(leader);
            flush_output();
        } else {
            // Background jobs are noted for the report before the next prompt.
            leader->flags |= PF_NEEDNOTE;
            // Counts the noted jobs until report_jobs sets it back to 0; the note itself sits on
            // the leader, where that loop looks for it.
            ++need_report;
        }
    }
}

// Waits until no member of the job runs, then reports it, sets the status and retires it unless it
// is stopped. The job must be given by its leader, since the status depends on walking the ring in
// pipeline order.
void wait_job(proc_rec *job) {
    sigset_t old;
    block_sigchld(&old);
    proc_rec *p = job;
    do {
        if ((p->flags & PF_RUNNING) && !(p->flags & PF_FOREGROUND) && p->pid)
            print_formatted("%s", "BUG: waiting for background job!\n");
        p = p->next_in_job;
    } while (p && p != job);
    // Based on the caller's mask with SIGCHLD opened, in case the caller had it blocked already;
    // sleeping with it blocked would miss the end of the job.
    sigset_t wait_mask = old;
    sigdelset(&wait_mask, SIGCHLD);
    for (;;) {
        collect_children();
        if (!ring_any(job, PF_RUNNING))
            break;
        // The mask is put back while the hang-up is handled and blocked again before the loop
        // looks at the children once more.
        if (pending_sighup) {
            // A hang-up is acted on at once, not after the job ends.
            restore_sigmask(&old);
            check_signals();
            block_sigchld(&old);
            continue;
        }
        // The test is made with the signal blocked, and sigsuspend opens it and sleeps in one
        // step. A child ending between the two therefore cannot be missed.
        if (!sigchld_flag)
            sigsuspend(&wait_mask);
    }
    restore_sigmask(&old);
    // With job control the job's group may hold the terminal, so the shell takes it back before it
    // prints anything about the job.
    if (tty_pgrp > 0)
        give_terminal(tty_pgrp);

    std::uint32_t all = 0;
    p = job;
    do {
        all |= p->flags;
        p = p->next_in_job;
    } while (p && p != job);
    report_wait_end(job, all);
    // A job stopped from the keyboard ends the line as an interrupt would: the rest of it
    // does not run.
    if ((all & (PF_INTERRUPTED | PF_STOPPED)) && catch_interrupts &&
        !(onintr_label && qstr_equal_text(onintr_label, "-"))) {
        // A finished job is retired before the interrupt is handled, so its record is settled even
        // if control does not come back here. A stopped one is kept for fg.
        if (!(all & PF_STOPPED))
            flush_job(job);
        handle_interrupt(false);
    }
    int code = 0;
    p = job;
    do {
        // The last member with a nonzero reason decides: exits of 3 and then 0 give 3, exits of 2
        // and then 5 give 5. A member killed by signal 15 counts as 143.
        if (p->reason)
            code = p->reason + ((p->flags & (PF_SIGNALED | PF_INTERRUPTED)) ? 128 : 0);
        p = p->next_in_job;
    } while (p && p != job);
    if (code && var_lookup(STR_printexitvalue, var_tree) && !(all & PF_BACKQUOTE))
        print_formatted("Exit %d\n", code);
    // The variable is set before the possible exit, so it already holds the code if the shell
    // leaves on an error.
    set_status_var(code);
    if (code && exit_on_error)
        shell_exit(code);
    // The pid test skips a job that the interrupt branch has already flushed; flushing it twice
    // would print the bug message.
    if (!(all & PF_STOPPED) && job->pid)
        flush_job(job);
}

namespace {

bool any_time_report(proc_rec *leader) { return ring_any(leader, PF_TIME_REPORT | PF_TIMED); }

}  // namespace

// Stays silent for an ordinary end. Only a stop, a signal other than the interrupt, a time report
// or a change of directory leads to output; `all` holds the ring's flags as the caller gathered
// them.
void report_wait_end(proc_rec *job, std::uint32_t all) {
    bool moved = job->dir && job->dir != dir_current;
    if (!((all & (PF_STOPPED | PF_SIGNALED)) || any_time_report(job) || moved))
        return;
    if (all & PF_STOPPED) {
        print_formatted("\n");
        if (var_node *lj = var_lookup(STR_listjobs, var_tree)) {
            bool long_form = lj->value && lj->value[0] && qstr_equal_text(lj->value[0], "long");
            list_jobs(long_form);
            // With this bit alone no job line appears, only the note about the directory, because
            // the list above has already shown the job.
            print_job(job, JR_CWD_CHANGE);
        } else {
            // A job stopped from the keyboard is shown whole, so the user knows what to fg.
            print_job(job, JR_NUMBER | JR_TEXT | JR_REASON | JR_CWD_CHANGE);
        }
    } else {
        print_job(job, JR_SIGNAL_REASON | JR_CWD_CHANGE);
    }
    flush_output();
}

// Called between commands, where nothing is walking the list, so this is the place where the shell
// itself frees records flushed earlier. It then waits for the job being built, if there is one.
void wait_foreground() {
    sigset_t old;
    block_sigchld(&old);
    free_flushed();
    restore_sigmask(&old);
    if (building_job)
        wait_job(building_job);
}

// Ends the building of a job. A background pipeline of two is announced as "[1] 4021 4022"; a
// foreground one prints nothing. Clearing both pointers makes the next fork open a new job.
void announce_job() {
    if (building_job && !(building_job->flags & (PF_FOREGROUND | PF_STOPPED))) {
        print_formatted("[%d]", building_job->job);
        proc_rec *p = building_job;
        do {
            print_formatted(" %d", static_cast<int>(p->pid));
            p = p->next_in_job;
        } while (p && p != building_job);
        print_formatted("\n");
    }
    building_job = nullptr;
    stashed_job = nullptr;
}

void check_stopped_jobs(int newline_first) {
    // Set before the loop because raise_error does not return when a stopped job is found.
    stop_warning_count = 2;
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && (p->flags & PF_STOPPED))
            raise_error(e_suspended_jobs, newline_first ? "\n" : "");
}

// Tells the two refusals apart by tty_pgrp: -1 means the shell has no job control, and 0 means a
// child of a shell that has it, as child_set_pgrp leaves it.
void need_job_control() {
    if (tty_pgrp == -1)
        raise_error(e_no_job_control);
    if (tty_pgrp == 0)
        raise_error(e_no_job_control_subshells);
}

// Sets the job under construction aside so that other forks do not join it; unstash_building_job
// brings it back. There is one slot, so a second stash before that would lose the first.
void stash_building_job() {
    stashed_job = building_job;
    building_job = nullptr;
}

void unstash_building_job() {
    building_job = stashed_job;
    stashed_job = nullptr;
}

void flush_all_jobs() {
    // Visiting leaders is enough, since flush_job clears the whole ring, and members met later in
    // the walk then have pid 0.
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && p->pid == p->leader)
            flush_job(p);
    current_job = previous_job = nullptr;
    highest_job = 0;
}

void give_terminal(pid_t group) {
    if (tty_fd < 0)
        return;
    // Changing the terminal's group from a background group raises SIGTTOU, which would stop the
    // shell; while the signal is blocked the call goes through.
    sigset_t old = block_signal(SIGTTOU);
    tcsetpgrp(tty_fd, group);
    restore_mask(old);
}

// Runs in the child. A negative want_tty leaves the process group alone, 0 joins the given group,
// and a positive value also hands that group the terminal.
void child_set_pgrp(int want_tty, pid_t group) {
    sigset_t old;
    sigset_t set;
    sigemptyset(&set);
    if (want_tty > 0) {
        sigaddset(&set, SIGTTIN);
        sigaddset(&set, SIGTTOU);
    }
    change_signal_mask(SIG_BLOCK, &set, &old);
    if (want_tty >= 0) {
        // If the job's group can no longer be joined, the child forms a group of its own; only
        // when that fails too does it give up.
        if (setpgid(0, group) < 0 && setpgid(0, 0) < 0) {
            print_formatted("kelm: setpgid error.\n");
            flush_output();
            shell_exit(0);
        }
        if (want_tty > 0) {
            struct sigaction ignore{}, saved{};
            ignore.sa_handler = SIG_IGN;
            // The child's new group does not own the terminal yet, so the stop signal is ignored
            // just for this call and its former action is then put back.
            sigaction(SIGTTOU, &ignore, &saved);
            tcsetpgrp(tty_fd, group);
            sigaction(SIGTTOU, &saved, nullptr);
        }
    }
    restore_mask(old);
    // A subshell does not run jobs of its own: 0 makes need_job_control refuse fg and bg there. A
    // value of -1 stays as it is.
    if (tty_pgrp > 0)
        tty_pgrp = 0;
}

// Returns the child's pid in the parent, after recording it, and 0 in the child, after setting up
// its signals, group and priority. Both sides depend on building_job to know which group the
// process belongs to.
pid_t fork_child(cmd_node *node, int want_tty) {
    bool onintr_ignore = onintr_label && qstr_equal_text(onintr_label, "-");
    bool ignore_interrupts =
        catch_interrupts && ((tty_pgrp == -1 && (node->flags & CF_NO_INTR)) || onintr_ignore);
    // is_child grows by one with each nested fork, so this bounds subshells that keep starting
    // subshells.
    if (is_child >= MAX_FORK_DEPTH)
        raise_error(e_fork_nesting, MAX_FORK_DEPTH);
    apply_sigint_hold();
    sigset_t old;
    bool blocked = false;
    // The signal then stays blocked from before the fork until the parent has recorded the child,
    // and both sides must undo the block on their own.
    if (want_tty < 0) {
        block_sigchld(&old);
        blocked = true;
    }
    pid_t pid;
    while ((pid = fork()) < 0) {
        // A shell that catches interrupts restores the mask and raises an error; one that does not
        // keeps trying every ten seconds.
        if (catch_interrupts) {
            if (blocked)
                restore_sigmask(&old);
            raise_error(e_no_more_processes);
        }
        sleep(10);
    }
    if (pid > 0) {
        if (want_tty >= 0) {
            pid_t group = building_job ? building_job->leader : pid;
            // Parent and child both set the group, so it exists whichever runs first. If the group
            // cannot be joined, building_job is dropped before new_proc runs, and the record
            // becomes the leader of a new job that matches its own group.
            if (setpgid(pid, group) < 0 && errno == EPERM) {
                building_job = nullptr;
                setpgid(pid, pid);
            }
        }
        new_proc(pid, node);
        if (blocked)
            restore_sigmask(&old);
        return pid;
    }
    // The child.
    pid_t group = building_job ? building_job->leader : getpid();
    // The parent's children are not this process's to wait for, so all records are flushed and
    // freed. The group had to be read before this, because the leader's record goes as well.
    for (proc_rec *p = proc_list; p; p = p->next)
        p->pid = 0;
    free_flushed();
    current_job = previous_job = building_job = stashed_job = nullptr;
    highest_job = 0;
    times_init();
    ++is_child;
    // Remembered because catch_interrupts is cleared next, while the release of the interrupt
    // further down depends on the earlier value.
    bool was_catching = catch_interrupts;
    if (catch_interrupts) {
        catch_interrupts = 0;
        set_sigint_action(ignore_interrupts ? SIG_IGN : SIG_DFL);
        signal(SIGQUIT, ignore_interrupts ? SIG_IGN : SIG_DFL);
        // A child placed in a job's group must be able to stop from the keyboard or on terminal
        // access, so the stop signals get their default action back.
        if (want_tty >= 0) {
            signal(SIGTSTP, SIG_DFL);
            signal(SIGTTIN, SIG_DFL);
            signal(SIGTTOU, SIG_DFL);
        }
        // A shell started with termination ignored passes that on to its children.
        signal(SIGTERM, ignored_terminate_at_start ? SIG_IGN : SIG_DFL);
    } else if (tty_pgrp == -1 && (node->flags & CF_NO_INTR)) {
        set_sigint_action(SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
    }
    // Restored before the interrupt is opened; done afterwards, the old mask could block it again.
    if (blocked)
        restore_sigmask(&old);
    if (was_catching) {
        // The shell holds the interrupt blocked while it runs a line; a child that runs shell
        // code itself (a subshell, a builtin in a pipe) must still end at an interrupt, so the
        // interrupt is let through now, and one the shell had noted is not the child's.
        pending_sigint = 0;
        unblock_sigint();
    }
    child_set_pgrp(want_tty, group);
    if (node->flags & CF_WITH_NOHUP)
        signal(SIGHUP, SIG_IGN);
    if (node->flags & CF_WITH_NICE)
        setpriority(PRIO_PROCESS, 0, node->nice);
    return 0;
}


// ---- job reports ----

namespace {

constexpr std::size_t KILL_LIST_WIDTH = 78;

// The status word of a record for a job line; empty when the bits ask for none.
std::string status_text(const proc_rec *p, int what) {
    char buffer[64];
    // These three states share one rule: `reason` holds a signal number, not an exit code.
    bool signal_state = p->flags & (PF_STOPPED | PF_SIGNALED | PF_INTERRUPTED);
    if (!(what & JR_REASON)) {
        // Only the signals that were not the user's own interrupt or a closed pipe.
        if ((what & JR_SIGNAL_REASON) && signal_state && !(p->flags & PF_RUNNING) && p->reason != SIGINT &&
            p->reason != SIGPIPE)
            return signal_message(p->reason);
        return "";
    }
    if (p->flags & PF_RUNNING) return "Running ";
    if (signal_state) return signal_message(p->reason);
    if (p->flags & PF_ABNORMAL) {
        // The number is padded to 18 so that, with the five characters of "Exit ", it fills the
        // 23-character column used by print_job.
        format_to_buffer(buffer, sizeof buffer, "Exit %-18d", p->reason);
        return buffer;
    }
    if (p->flags & PF_EXITED) return "Done";
    format_to_buffer(buffer, sizeof buffer, "BUG: status=%-9o", static_cast<unsigned>(p->flags));
    return buffer;
}

// Keeps the bits that describe how a process stands and drops those such as the pipe or foreground
// flags, which differ between members of one pipeline without calling for a new line.
std::uint32_t state_bits(const proc_rec *p) {
    return p->flags & (PF_RUNNING | PF_STOPPED | PF_EXITED | PF_ABNORMAL | PF_SIGNALED | PF_INTERRUPTED);
}

void print_process_time(const proc_rec *p) {
    // An all-zero starting usage makes the report show the whole usage of the process.
    struct rusage zero{};
    format_time_report(zero, p->usage, p->end, p->start);
}

}  // namespace

// Reports a job as one unit: processor use is added up, while elapsed time is the longest of its
// members, because they run side by side. Members that took 2 and 5 seconds count as 5.
void print_job_times(proc_rec *job) {
    proc_rec *leader = job_leader(job);
    struct rusage total{};
    struct timeval longest{0, 0};
    proc_rec *p = leader;
    do {
        usage_add(total, p->usage);
        struct timeval elapsed = timeval_sub(p->end, p->start);
        if (elapsed.tv_sec > longest.tv_sec || (elapsed.tv_sec == longest.tv_sec && elapsed.tv_usec > longest.tv_usec))
            longest = elapsed;
        p = p->next_in_job;
    } while (p && p != leader);
    struct rusage zero{};
    struct timeval origin{0, 0};
    format_time_report(zero, total, longest, origin);
}

// Prints a job as selected by the bits in `what` and returns the flags of all members, from which
// callers decide whether to flush. It does not flush anything itself.
std::uint32_t print_job(proc_rec *job, int what) {
    proc_rec *leader = job_leader(job);
    if (leader->next_in_job == leader && (leader->flags & PF_TIMED)) {
        leader->flags &= ~PF_TIMED;
        leader->flags |= PF_TIME_REPORT;
    }
    std::uint32_t all = 0;
    bool line_open = false, line_has_text = false;
    const proc_rec *previous = nullptr;
    proc_rec *p = leader;
    do {
        all |= p->flags;
        // Members in the same state with the same reason share a line, so two running processes
        // show as "a | b" after one status. A member that differs, or the wish for pids, starts a
        // new line.
        bool new_line = !previous || (what & JR_PIDS) ||
                        ((what & JR_REASON) && (state_bits(p) != state_bits(previous) || p->reason != previous->reason));
        if (new_line) {
            if (line_open) print_formatted("\n");
            line_open = true;
            line_has_text = false;
            if (what & JR_NUMBER) {
                if (p == leader) {
                    char mark = leader == current_job ? '+' : leader == previous_job ? '-' : ' ';
                    // The extra space for one-digit numbers keeps the column: "[1]  + " and "[10]
                    // + " are both seven wide, like the blank indent of the other members.
                    print_formatted("[%d]%s %c ", leader->job, leader->job < 10 ? " " : "", mark);
                } else {
                    print_formatted("       ");
                }
                line_has_text = true;
            }
            if (what & JR_PIDS) {
                print_formatted("%5d ", static_cast<int>(p->pid));
                line_has_text = true;
            }
            if (what & (JR_REASON | JR_SIGNAL_REASON)) {
                std::string status = status_text(p, what);
                if (!status.empty() && (p->flags & PF_DUMPED)) status += " (core dumped)";
                // The fixed width lines up the command texts that follow; without text no padding
                // is wanted.
                if (what & JR_TEXT)
                    print_formatted("%-23s", status.c_str());
                else
                    print_formatted("%s", status.c_str());
                line_has_text |= !status.empty() || (what & JR_TEXT);
            }
        } else if (what & JR_TEXT) {
            print_formatted(" ");
        }
        if (what & JR_TEXT) {
            emit_qstr(p->command);
            if (p->flags & PF_PIPE_OUT) print_formatted(" |%s", (p->flags & PF_ERR_PIPE) ? "&" : "");
            line_has_text = true;
        }
        if ((p->flags & PF_TIME_REPORT) && !(p->flags & (PF_RUNNING | PF_STOPPED))) {
            if (line_has_text) print_formatted("\n\t");
            print_process_time(p);
            // The time report counts as having ended the line, so no further newline is added for
            // it.
            line_open = false;
        }
        previous = p;
        p = p->next_in_job;
    } while (p && p != leader);
    if (what & JR_AMPERSAND) print_formatted(" &");
    bool moved = leader->dir && leader->dir != dir_current;
    // Here the directory the job was started in is added to its line, whereas the later note gives
    // the directory the shell is in now, on a line of its own.
    if ((what & JR_JOBDIR) && moved) {
        print_formatted(" (wd: ");
        show_dir_with_tilde(var_value(STR_home, var_tree), leader->dir->name);
        print_formatted(")");
    }
    // A member for which nothing was printed leaves no empty line behind.
    if (line_open && (line_has_text || (what & JR_AMPERSAND))) print_formatted("\n");
    if ((what & JR_CWD_CHANGE) && moved) {
        print_formatted("(wd now: ");
        show_dir_with_tilde(var_value(STR_home, var_tree), dir_current->name);
        print_formatted(")\n");
    }
    // The total of a timed pipeline waits until no member runs or is stopped, as the sums would be
    // incomplete before that.
    if ((all & PF_TIMED) && !(all & (PF_RUNNING | PF_STOPPED))) print_job_times(leader);
    return all;
}

// Prints the background jobs that collect_children noted and retires the finished ones. A stopped
// job loses its note but keeps its record.
void report_jobs() {
    need_report = 0;
    for (proc_rec *p = proc_list; p; p = p->next) {
        if (!(p->flags & PF_NEEDNOTE)) continue;
        sigset_t old;
        block_sigchld(&old);
        p->flags &= ~PF_NEEDNOTE;
        std::uint32_t all = print_job(p, JR_NUMBER | JR_TEXT | JR_REASON);
        if (!(all & (PF_RUNNING | PF_STOPPED)) && p->pid) flush_job(p);
        restore_sigmask(&old);
    }
    flush_output();
}

void list_jobs(bool long_form) {
    int what = JR_NUMBER | JR_TEXT | JR_REASON | (long_form ? JR_PIDS | JR_JOBDIR : 0);
    // The list is newest first, so searching it once per number gives the jobs in numeric order.
    // The bound is read again each time because flushing the top job lowers it.
    for (int n = 1; n <= highest_job; ++n) {
        for (proc_rec *p = proc_list; p; p = p->next) {
            if (!p->pid || p->job != n || p->pid != p->leader) continue;
            std::uint32_t all = print_job(p, what);
            // Being listed counts as being reported, so the same change is not shown again before
            // the next prompt.
            p->flags &= ~PF_NEEDNOTE;
            if (!(all & (PF_RUNNING | PF_STOPPED))) flush_job(p);
            break;
        }
    }
}

// ---- job references ----

namespace {

proc_rec *leader_of_job(int number) {
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && p->job == number && p->pid == p->leader) return p;
    return nullptr;
}

}  // namespace

// Lets job commands work from current states: a child that ended a moment ago is taken in before
// jobs are looked up or listed.
void take_child_changes() {
    sigset_t old;
    block_sigchld(&old);
    if (sigchld_flag) collect_children();
    restore_sigmask(&old);
}

// Turns a job reference into its leader record. It does not return null: a missing or ambiguous
// job raises an error instead.
proc_rec *find_job(const qchar *text) {
    take_child_changes();
    auto is = [&](const char *t) { return text && qstr_equal_text(text, t); };
    if (!text || is("%%") || is("%+") || is("%") || !*text) {
        if (!current_job) raise_error(e_no_current_job | RAISE_WITH_NAME);
        return current_job;
    }
    if (is("%-") || is("%#")) {
        if (!previous_job) raise_error(e_no_previous_job | RAISE_WITH_NAME);
        return previous_job;
    }
    const qchar *body = (text[0] & CHAR_MASK) == '%' ? text + 1 : text;
    // A body that starts with a digit has to be a number throughout; "%2x" is refused and not
    // tried as the start of a command.
    if ((body[0] & CHAR_MASK) >= '0' && (body[0] & CHAR_MASK) <= '9') {
        malloc_ptr<qchar> number(strip_marks(qstr_dup(body)));
        if (!is_number(number.get())) raise_error(e_no_such_job | RAISE_WITH_NAME);
        proc_rec *job = leader_of_job(qstr_to_num(number.get()));
        if (!job) raise_error(e_no_such_job | RAISE_WITH_NAME);
        return job;
    }
    // With a question mark the text may stand anywhere in the command, otherwise at its start:
    // "%?ed" finds "sed x", "%se" finds it too, but "%ed" does not.
    bool anywhere = (body[0] & CHAR_MASK) == '?';
    malloc_ptr<qchar> pattern(strip_marks(qstr_dup(anywhere ? body + 1 : body)));
    proc_rec *found = nullptr;
    for (proc_rec *p = proc_list; p; p = p->next) {
        if (!p->pid || p->pid != p->leader) continue;
        bool hit = anywhere ? qstr_find(p->command, pattern.get()) != nullptr : qstr_heads(pattern.get(), p->command);
        if (!hit) continue;
        // With jobs "vi a" and "view b", "%vi" fits both and is refused, while "%view" finds the
        // second.
        if (found) raise_error(e_ambiguous | RAISE_WITH_NAME);
        found = p;
    }
    if (!found) raise_error(e_no_job_matches | RAISE_WITH_NAME);
    return found;
}

void restart_job(proc_rec *job, bool foreground) {
    sigset_t old;
    block_sigchld(&old);
    proc_rec *leader = job_leader(job);
    bool had_stopped = false;
    proc_rec *p = leader;
    do {
        // Members that have already ended keep their state; marking them as running would make
        // wait_job wait for them forever.
        if (p->flags & (PF_RUNNING | PF_STOPPED)) {
            had_stopped |= (p->flags & PF_STOPPED) != 0;
            p->flags = (p->flags & ~PF_STOPPED) | PF_RUNNING;
            if (foreground)
                p->flags |= PF_FOREGROUND;
            else
                p->flags &= ~PF_FOREGROUND;
        }
        p = p->next_in_job;
    } while (p && p != leader);
    // A job sent to the background gives its mark to another job, and this comes before the
    // printing so that the line shows the new marks.
    if (!foreground) fix_current_job(leader);
    print_job(leader, foreground ? JR_TEXT | JR_JOBDIR : JR_NUMBER | JR_TEXT | JR_AMPERSAND);
    flush_output();
    // The terminal is handed over before the continue signal; a job that woke first and read from
    // it would be stopped again.
    if (foreground) give_terminal(leader->leader);
    // Where stops go unheard the job may be stopped all the same, so it is always continued: a
    // continue signal to running processes does nothing.
    if (had_stopped || !stops_are_reported()) killpg(leader->leader, SIGCONT);
    restore_sigmask(&old);
}

namespace {

bool is_stop_signal(int sig) { return sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU; }

// A process id word: digits, or "-" and digits (a process group), never 0.
bool pid_word(const qchar *w, pid_t &pid) {
    const qchar *digits = (w[0] & CHAR_MASK) == '-' ? w + 1 : w;
    if (!*digits) return false;
    long n = 0;
    for (const qchar *c = digits; *c; ++c) {
        qchar d = *c & CHAR_MASK;
        if (d < '0' || d > '9') return false;
        n = n * 10 + (d - '0');
        // Checked after each digit, so the value is still small when the next digit multiplies it:
        // 2147483647 passes and 2147483648 is refused.
        if (n > INT32_MAX) return false;
    }
    if (n == 0) return false;
    // A negative id makes the kill call address the process group of that number.
    pid = static_cast<pid_t>(digits == w ? n : -n);
    return true;
}

// Sends sig (and the continue signal after a termination or hang-up); false when refused.
bool send_signal(pid_t target, bool group, int sig) {
    int r = group ? killpg(target, sig) : kill(target, sig);
    if (r < 0) return false;
    // A stopped process does not act on these signals until it runs again, so it is woken to let
    // them take effect.
    if (sig == SIGTERM || sig == SIGHUP) group ? killpg(target, SIGCONT) : kill(target, SIGCONT);
    return true;
}

// Without job control the children stay in the shell's own process group, so a job is signalled
// process by process; with it, through its group.
bool signal_job(proc_rec *job, int sig) {
    if (tty_pgrp != -1) return send_signal(job->leader, true, sig);
    bool sent = true;
    proc_rec *p = job;
    do {
        // Ended members are left out because their pids may belong to other processes by now. A
        // refusal is remembered, but the remaining members still get the signal.
        if (p->pid && (p->flags & (PF_RUNNING | PF_STOPPED))) sent &= send_signal(p->pid, false, sig);
        p = p->next_in_job;
    } while (p && p != job);
    return sent;
}

}  // namespace

// Sends one signal to each job or process named; kill and stop both end up here. A target that
// refuses is reported and the rest still get theirs.
void signal_args(qchar **words, int sig) {
    sigset_t old;
    block_sigchld(&old);
    if (catch_interrupts) block_sigint();
    // The destructor restores the mask on each way out, including an error raised from inside the
    // loop.
    struct restore {
        sigset_t mask;
        ~restore() { restore_mask(mask); }
    } restore_mask_at_end{old};
    qchar **v;
    // Words with pattern characters are expanded and must match something; the others are copied
    // before their quote marks are removed, so the command's own words stay unchanged.
    if (scan_glob_chars(words)) {
        v = glob_words(words);
        if (!v) raise_error(e_no_match | RAISE_WITH_NAME);
    } else {
        v = strip_quote_marks(vec_dup(words));
    }
    vec_owner owned{v};
    bool failed = false;
    for (qchar **w = v; *w; ++w) {
        pid_t pid;
        if (((*w)[0] & CHAR_MASK) == '%') {
            proc_rec *job = find_job(*w);
            // Continuing a job goes through restart_job so that its flags and marks follow; a bare
            // signal would leave it recorded as stopped.
            if (sig == SIGCONT) {
                restart_job(job, false);
            } else if (is_stop_signal(sig) && !ring_any(job, PF_RUNNING)) {
                print_formatted("%S: Already suspended\n", *w);
                failed = true;
            } else if (!signal_job(job, sig)) {
                print_formatted("%S: %s\n", *w, std::strerror(errno));
                failed = true;
            }
        } else if (pid_word(*w, pid)) {
            if (!send_signal(pid, false, sig)) {
                print_formatted("%d: %s\n", static_cast<int>(pid), std::strerror(errno));
                failed = true;
            }
        } else {
            // A word that is neither kind ends the command at once, though targets before it have
            // already been signalled.
            raise_error(e_jobs_or_pids | RAISE_WITH_NAME);
        }
    }
    flush_output();
    // The messages have been printed already, so the failure is raised without another text.
    if (failed) raise_error(RAISE_SILENT);
}

// ---- job builtins ----

void bi_jobs(qchar **words, cmd_node *) {
    bool long_form = false;
    if (words[1]) {
        if (!qstr_equal_text(words[1], "-l")) raise_error(e_usage_jobs);
        long_form = true;
    }
    if (stop_warning_count) stop_warning_count = 2;
    take_child_changes();
    list_jobs(long_form);
}

namespace {

// Continues the job that reference names, waiting for it in the foreground.
void continue_job(const qchar *reference, bool foreground) {
    proc_rec *job = find_job(reference);
    restart_job(job, foreground);
    // Needed because restart_job only wakes the job and hands over the terminal; the wait also
    // takes the terminal back.
    if (foreground) wait_job(job);
}

// fg and bg: each argument in turn, or the current job.
void continue_each(qchar **words, bool foreground) {
    need_job_control();
    if (!words[1]) return continue_job(nullptr, foreground);
    for (qchar **w = words + 1; *w; ++w) continue_job(*w, foreground);
}

}  // namespace

void bi_fg(qchar **words, cmd_node *) { continue_each(words, true); }

void bi_job_fg(qchar **words, cmd_node *) {
    need_job_control();
    // The command word is itself the job reference here, unlike fg, whose references follow its
    // name.
    continue_job(words[0], true);
}

void bi_bg(qchar **words, cmd_node *) { continue_each(words, false); }

void bi_job_bg(qchar **words, cmd_node *) { continue_job(words[0], false); }

void bi_stop(qchar **words, cmd_node *) { signal_args(words + 1, SIGSTOP); }

namespace {

void list_signal_names() {
    std::size_t width = 0;
    for (int sig = 1; sig < SIGNAL_ROWS; ++sig) {
        const char *name = signal_table[sig].name;
        if (!name) continue;
        // The space after each name is counted, so a line including it holds at most 78
        // characters.
        std::size_t n = std::strlen(name) + 1;
        if (width + n > KILL_LIST_WIDTH) {
            print_formatted("\n");
            width = 0;
        }
        print_formatted("%s ", name);
        width += n;
    }
    print_formatted("\n");
}

// Reads a word such as "-9" or "-TERM", skipping the dash. A number must lie within the signal
// table, and a name must match a table entry exactly.
int signal_by_word(const qchar *word) {
    const qchar *rest = word + 1;
    if (is_number(rest)) {
        int sig = qstr_to_num(rest);
        if (sig > SIGNAL_ROWS - 1) raise_error(e_bad_signal_number | RAISE_WITH_NAME);
        return sig;
    }
    std::string name = narrow_qstr(rest);
    for (int sig = 1; sig < SIGNAL_ROWS; ++sig)
        if (signal_table[sig].name && name == signal_table[sig].name) return sig;
    // The error message is headed by a command name, so the unknown signal is put in its place to
    // show which word was wrong.
    set_command_name(name.c_str());
    raise_error(e_unknown_signal | RAISE_WITH_NAME);
}

}  // namespace

// Expects at least one argument, as the first is read without a check. "kill %1" sends SIGTERM,
// and "kill -9 %1" takes 9 from the first word and then needs a target after it.
void bi_kill(qchar **words, cmd_node *) {
    ++words;
    int sig = SIGTERM;
    if (((*words)[0] & CHAR_MASK) == '-') {
        if (((*words)[1] & CHAR_MASK) == 'l') {
            list_signal_names();
            return;
        }
        sig = signal_by_word(*words);
        ++words;
        if (!*words) raise_error(e_too_few_arguments | RAISE_WITH_NAME);
    }
    signal_args(words, sig);
}

// Waits until no child is running; stopped jobs do not hold it up. Jobs are not retired here
// unless collect_children does so on its way, and finished ones may still wait for their report.
void bi_wait(qchar **, cmd_node *) {
    list_jobs_on_interrupt = 1;
    sigset_t old;
    block_sigchld(&old);
    sigset_t wait_mask = old;
    sigdelset(&wait_mask, SIGCHLD);
    // The interrupt is opened for the sleep as well, so that the user can break off a long wait.
    sigdelset(&wait_mask, SIGINT);
    struct restore {
        sigset_t mask;
        ~restore() {
            list_jobs_on_interrupt = 0;
            restore_mask(mask);
        }
    } restore_at_end{old};
    for (;;) {
        collect_children();
        bool running = false;
        for (proc_rec *p = proc_list; p; p = p->next)
            if (p->pid && (p->flags & PF_RUNNING)) running = true;
        if (!running) break;
        // Pending signals are handled before sleeping, since one that has already arrived would
        // not end the sleep.
        if (pending_sigint || pending_sighup) {
            check_signals();
            continue;
        }
        if (!sigchld_flag) sigsuspend(&wait_mask);
    }
}

void bi_notify(qchar **words, cmd_node *) {
    proc_rec *job = find_job(words[1]);
    proc_rec *p = job;
    do {
        // Each member gets the bit because collect_children looks at the combined flags of the
        // ring.
        p->flags |= PF_NOTIFY;
        p = p->next_in_job;
    } while (p && p != job);
}


// Checks the links between list, rings, marks and numbers without changing anything, and returns
// false at the first mismatch. Flushed records are passed over.
bool check_job_invariants() {
    int highest = 0;
    for (proc_rec *p = proc_list; p; p = p->next) {
        if (!p->pid) continue;
        if (p->job < 1 || p->job > highest_job) return false;
        highest = std::max(highest, p->job);
        // The ring closes through records of one job with one leader.
        int steps = 0;
        proc_rec *q = p;
        do {
            // The step limit ends the walk on a damaged ring that loops without coming back to its
            // start.
            if (!q || q->job != p->job || q->leader != p->leader || ++steps > 10000) return false;
            q = q->next_in_job;
        } while (q != p);
        // Members and leader are flushed together, so a live member whose leader is gone means
        // that the records have come apart.
        bool leader_found = false;
        for (proc_rec *r = proc_list; r; r = r->next)
            if (r->pid && r->pid == p->leader) leader_found = true;
        if (!leader_found) return false;
    }
    // With no live jobs both sides must be 0.
    if (highest != highest_job) return false;
    for (proc_rec *mark : {current_job, previous_job, building_job})
        if (mark && !mark->pid) return false;
    for (proc_rec *mark : {current_job, previous_job})
        if (mark && mark->pid != mark->leader) return false;
    return !(current_job && current_job == previous_job);
}
}  // namespace kelm
