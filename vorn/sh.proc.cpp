// Child processes and jobs: a record per child, the records of one pipeline
// joined in a ring that shares a process group, job numbers with a current and
// a previous job, the fork path with its signal and process-group set-up, the
// collection of changed children and the wait for the foreground job; then how
// jobs are shown (the report line, the report before a prompt, `jobs`), how a
// job word is resolved, and the builtins that continue and signal jobs. The
// child-status handler only records the signal; collect_children does the work
// wherever the shell next looks (a wait, a signal check, before a prompt), so a
// report due "at once" is printed there.
#include "sh.proc.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "ed.refresh.h"
#include "ed.screen.h"
#include "sh.dir.h"
#include "sh.dol.h"
#include "sh.err.h"
#include "sh.glob.h"
#include "sh.h"
#include "sh.parse.h"
#include "sh.print.h"
#include "sh.set.h"
#include "sh.time.h"
#include "vn.const.h"

namespace vorn {

// Records are linked through next, newest first, because new_proc pushes at the front. A pid of 0
// marks a flushed record, which stays linked until free_flushed runs.
proc_rec *proc_list = nullptr;
// Leader record of the job shown with "+". It and previous_job must be null or live leaders, and
// must not name the same job; jobs_check_invariants tests this.
proc_rec *current_job = nullptr;
proc_rec *previous_job = nullptr;
// Leader of the pipeline being forked. While it is set, new_proc adds each new child to that ring;
// null makes the next child open a job of its own.
proc_rec *building_job = nullptr;
proc_rec *stashed_job = nullptr;
// Largest job number in use, or 0 without jobs. flush_job works it out again when the job holding
// it goes, so low numbers come back into use.
int highest_job = 0;
// Set by collect_children when a background change waits for report_jobs, which clears it.
int need_report = 0;
int stop_warning_count = 0;
// Set by the signal handler and cleared at the start of collect_children. The waiting loops test
// it with SIGCHLD blocked before they sleep.
volatile std::sig_atomic_t sigchld_flag = 0;

namespace {

constexpr int MAX_FORK_DEPTH = 16;
constexpr std::size_t COMMAND_TEXT_MAX = 80;

// Builds the command text of a record, stopping with " ..." at 80 characters.
struct text_builder {
    // The 8 spare places hold the ending: accepted text stops at 79 characters, the four of " ..."
    // bring it to 83, and new_proc still has to write the closing 0.
    qchar buffer[COMMAND_TEXT_MAX + 8];
    std::size_t len = 0;
    bool full = false;

    void add(const qchar *s) {
        if (full || !s)
            return;
        std::size_t n = qstr_len(s);
        // A piece that does not fit is dropped whole, not cut: at 75 characters a 5-character word
        // would reach 80, so " ..." is written instead and later pieces are ignored.
        if (len + n >= COMMAND_TEXT_MAX) {
            static const qchar dots[] = {' ', '.', '.', '.', 0};
            for (const qchar *d = dots; *d; ++d)
                buffer[len++] = *d;
            full = true;
            return;
        }
        // The mask strips quoting and other mark bits, so the stored text holds plain characters
        // that find_job can compare with a stripped pattern.
        for (std::size_t i = 0; i < n; ++i)
            buffer[len++] = s[i] & CHAR_MASK;
    }
};

// Walks the tree left to right and recurses into subshells and operators, giving text such as "a |
// b ; c". It stops early once the builder is full.
void describe(text_builder &b, const cmd_node *node) {
    if (!node || b.full)
        return;
    switch (node->kind) {
    case CMD_SIMPLE:
        for (qchar **w = node->words; w && *w; ++w) {
            if (w != node->words)
                b.add(STR_space);
            const qchar *word = *w;
            // A command word may start with a quote mark that has no character under it. The mark
            // is not part of the name, so it is skipped.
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
        // Operator nodes carry no redirections of their own, so the code after the switch serves
        // simple commands and subshells.
        return;
    default:
        return;
    }
    // A side connected to a pipe is not shown as a redirection; the pipe sign comes from the
    // operator node or from print_job.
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

// Finds the live record whose pid is the ring's leader id. When there is none, for example in a
// flushed ring, the record itself is returned, so the result is not null for a non-null argument.
proc_rec *job_leader(proc_rec *rec) {
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && p->pid == rec->leader)
            return p;
    return rec;
}

// Tests the members from the given record round to it again. The do-while form makes a ring of one
// record work, since its next_in_job points to itself.
bool ring_any(proc_rec *leader, std::uint32_t mask) {
    proc_rec *p = leader;
    do {
        if (p->flags & mask)
            return true;
        p = p->next_in_job;
    } while (p && p != leader);
    return false;
}

std::uint32_t ring_flags(proc_rec *leader) {
    std::uint32_t all = 0;
    proc_rec *p = leader;
    do {
        all |= p->flags;
        p = p->next_in_job;
    } while (p && p != leader);
    return all;
}

// Whether the job was started in the directory the shell is in now.
bool same_dir_as_shell(const proc_rec *leader) {
    if (!leader->dir || !current_dir)
        return true;
    return leader->dir == current_dir || !qstr_compare(leader->dir->name, current_dir->name);
}

// Gives back the hold new_proc took on the directory. Only a leader has one; the other members
// keep dir null.
void free_proc(proc_rec *rec) {
    if (rec->dir)
        dirstack_let_go(rec->dir);
    free(rec->command);
    free(rec);
}

// Frees the records whose job has been flushed.
void free_flushed() {
    proc_rec **link = &proc_list;
    while (*link) {
        proc_rec *p = *link;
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

// The last nonzero reason of the ring; an ending signal counts above 128, a stop does not.
int job_status(proc_rec *job) {
    int code = 0;
    proc_rec *p = job;
    do {
        if (p->reason)
            code = p->reason + ((p->flags & (PF_SIGNALED | PF_INTERRUPTED)) ? 128 : 0);
        p = p->next_in_job;
    } while (p && p != job);
    return code;
}

// A job stopped from the keyboard ends the line as an interrupt would, so that the rest of it
// does not run; the status still tells the stop signal, which the unwinding would set to 1.
void end_line_after_stop(int code) {
    try {
        handle_interrupt(false);
    } catch (const shell_jump &) {
        set_status_var(code);
        throw;
    }
}

}  // namespace

// Saves the whole previous mask in old for restore_sigmask, so pairs can nest: an inner restore
// leaves SIGCHLD blocked if the outer caller had blocked it.
void block_sigchld(sigset_t *old) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    change_signal_mask(SIG_BLOCK, &set, old);
}

void restore_sigmask(const sigset_t *old) { change_signal_mask(SIG_SETMASK, old, nullptr); }

namespace {

bool terminate_blocked() {
    sigset_t current;
    change_signal_mask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, SIGTERM) == 1;
}

// Changes SIGTERM alone and leaves the rest of the mask as it is, so fork_child can use it
// independently of its SIGCHLD block.
void set_terminate_blocked(bool on) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    change_signal_mask(on ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void on_sigchld_signal(int) { sigchld_flag = 1; }

// Blocks SIGCHLD for a scope, and SIGINT too on request. The saved mask is readable, because
// bi_wait builds its sleeping mask from it.
sigchld_block::sigchld_block(bool with_interrupt) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    if (with_interrupt)
        sigaddset(&set, SIGINT);
    change_signal_mask(SIG_BLOCK, &set, &old);
}

// Running in the destructor, this also puts the mask back when an error leaves the scope by an
// exception.
sigchld_block::~sigchld_block() { change_signal_mask(SIG_SETMASK, &old, nullptr); }

// Records a child just forked. Its flags come from the command node and its command text from
// describe. It either joins the ring of building_job or becomes the leader of a new job, so the
// caller must have settled building_job first.
proc_rec *new_proc(pid_t pid, cmd_node *node) {
    auto *rec = static_cast<proc_rec *>(xcalloc(1, sizeof(proc_rec)));
    rec->pid = pid;
    rec->flags = PF_RUNNING;
    if (!(node->flags & CF_BACKGROUND))
        rec->flags |= PF_FOREGROUND;
    if (node->flags & CF_WITH_TIME)
        rec->flags |= PF_TIMED;
    if (node->flags & CF_IN_BACKQUOTE)
        rec->flags |= PF_BACKQUOTE;
    if (node->flags & CF_WITH_HUP)
        rec->flags |= PF_HUP;
    // print_job turns these flags into " |" and "&" after the command, and print_state uses
    // PF_PIPE_OUT to keep a broken pipe quiet.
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
        // The record goes in at the tail, just before the leader, which keeps the ring in pipeline
        // order. Reports print in that order and job_status depends on it.
        proc_rec *last = building_job;
        while (last->next_in_job != building_job)
            last = last->next_in_job;
        last->next_in_job = rec;
        rec->next_in_job = building_job;
    } else {
        building_job = rec;
        rec->leader = pid;
        rec->next_in_job = rec;
        rec->dir = current_dir;
        // The hold keeps the directory entry usable for later "wd" notes even after the shell has
        // left that directory.
        if (rec->dir)
            dirstack_hold(rec->dir);
        // Up to 9, a new job takes the number after the highest, without looking for gaps: with
        // jobs 1 and 3 it gets 4. Once 9 is in use the lowest free number is taken: with 1, 2 and
        // 4 to 9 busy it gets 3, and with 1 to 9 all busy it gets 10.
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
        // A new job fills an empty current or previous place but does not push a job out of one. A
        // job that stops does that, in collect_children.
        if (!current_job)
            current_job = rec;
        else if (!previous_job)
            previous_job = rec;
    }
    rec->next = proc_list;
    proc_list = rec;
    gettimeofday(&rec->start, nullptr);
    return rec;
}

// Consistency check of the job table: the two marked jobs, the number range, and rings whose
// members share one job number and one leader and lead back to their start.
bool jobs_check_invariants() {
    auto live_leader = [](const proc_rec *p) { return p && p->pid && p->pid == p->leader; };
    if (current_job && !live_leader(current_job))
        return false;
    if (previous_job && (!live_leader(previous_job) || previous_job == current_job))
        return false;
    for (proc_rec *p = proc_list; p; p = p->next) {
        if (!p->pid)
            continue;
        if (p->job < 1 || p->job > highest_job)
            return false;
        int steps = 0;
        proc_rec *q = p;
        do {
            // The step limit ends the walk when a ring runs into a loop that does not contain the
            // starting record.
            if (!q || q->job != p->job || q->leader != p->leader || ++steps > 10000)
                return false;
            q = q->next_in_job;
        } while (q != p);
    }
    return true;
}

// Picks a successor for a job mark. A stopped job is preferred; otherwise the newest live one is
// taken, as the list is newest first. Null means no other job is left.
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

// Takes the marks away from a job that has ended, is being flushed or goes to the background. With
// A current, B previous and C also live, removing A makes B current and C previous.
void fix_current_job(proc_rec *job) {
    if (job == current_job) {
        current_job = previous_job ? previous_job : find_other_job(job);
        // This has to follow the change of current_job, because find_other_job skips the current
        // job and the two marks must differ.
        previous_job = find_other_job(job);
    } else if (job == previous_job) {
        previous_job = find_other_job(job);
    }
}

// Forgets a whole job, given any of its members. Nothing is freed here, so a caller that is
// walking proc_list or the ring can still follow the links afterwards.
void flush_job(proc_rec *rec) {
    if (rec->pid == 0) {
        print_formatted("%s", catalog_text(17, 3, "BUG: process flushed twice"));
        return;
    }
    // The leader must be looked up before the pids are cleared, since job_leader finds it by pid.
    proc_rec *leader = job_leader(rec);
    fix_current_job(leader);
    // Otherwise the next child would join a dead ring, or wait_foreground would wait for it.
    if (building_job == leader)
        building_job = nullptr;
    // Kept aside because the loop below sets the number to 0 in each record.
    int number = leader->job;
    proc_rec *p = leader;
    do {
        p->pid = 0;
        p->job = 0;
        p->flags &= ~PF_NEEDNOTE;
        p = p->next_in_job;
    } while (p && p != leader);
    // With jobs 1, 2 and 5, flushing 5 brings the highest number back to 2, so the next job
    // becomes 3.
    if (number == highest_job) {
        highest_job = 0;
        for (proc_rec *q = proc_list; q; q = q->next)
            if (q->pid && q->job > highest_job)
                highest_job = q->job;
    }
}

// Takes all changes that are ready, without blocking, and updates the records. Once no member of a
// job runs any more, it moves the job marks and then reports the job at once, leaves it to
// wait_job, or notes it for report_jobs.
void collect_children() {
    // Cleared before the first wait4, so a child that changes during the loop sets the flag again.
    // Clearing it at the end could lose that change and leave a waiting loop asleep.
    sigchld_flag = 0;
    // Several pending SIGCHLD signals can merge into one, so a single wait per signal would miss
    // children. The loop ends when wait4 has nothing ready or no child is left.
    for (;;) {
        int wstatus = 0;
        int options = WNOHANG;
        // Stops are asked for only in a shell that catches interrupts and is interactive or
        // reading a source. Elsewhere a stopped child simply still counts as running.
        if (catch_interrupts && (interactive || in_source))
            options |= WUNTRACED;
        struct rusage usage;
        pid_t pid = wait4(-1, &wstatus, options, &usage);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid <= 0)
            return;
        proc_rec *rec = nullptr;
        for (proc_rec *p = proc_list; p; p = p->next)
            if (p->pid == pid)
                rec = p;
        // The child has been reaped, but its record is gone or flushed, so there is nothing to
        // update.
        if (!rec)
            continue;
        // The old state goes first, so that a record has one state at a time. PF_REPORTED goes
        // with it because this is a new change.
        rec->flags &= ~(PF_RUNNING | PF_STOPPED | PF_REPORTED);
        if (WIFSTOPPED(wstatus)) {
            rec->flags |= PF_STOPPED;
            rec->reason = static_cast<std::uint8_t>(WSTOPSIG(wstatus));
        } else {
            // The end time is taken just for records that may print times.
            if ((rec->flags & (PF_TIMED | PF_TIME_REPORT)) || var_lookup(STR_time, var_tree))
                gettimeofday(&rec->end, nullptr);
            rec->usage = usage;
            if (WIFEXITED(wstatus)) {
                rec->reason = static_cast<std::uint8_t>(WEXITSTATUS(wstatus));
                // A zero exit gives PF_EXITED and any other code PF_ABNORMAL; the code itself
                // stays in reason.
                rec->flags |= rec->reason ? PF_ABNORMAL : PF_EXITED;
            } else if (WIFSIGNALED(wstatus)) {
                int sig = WTERMSIG(wstatus);
                // SIGINT has a flag of its own because wait_job ends the whole input line for it,
                // which it does not do for other ending signals.
                rec->flags |= sig == SIGINT ? PF_INTERRUPTED : PF_SIGNALED;
                if (WCOREDUMP(wstatus))
                    rec->flags |= PF_DUMPED;
                rec->reason = static_cast<std::uint8_t>(sig);
            }
        }
        proc_rec *leader = job_leader(rec);
        std::uint32_t all = 0;
        var_node *time_var = var_lookup(STR_time, var_tree);
        // The limit is in whole seconds of processor time: "set time=5" gives 5. Only tv_sec is
        // added up, so 4.9 user and 0.9 system seconds count as 4 and earn no report.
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
        // Must come after the flags were collected: the test of PF_FOREGROUND further down relies
        // on the old flag of the member that changed last.
        rec->flags &= ~PF_FOREGROUND;
        // A timed job of one process gets the job's time report instead of the per-record one, so
        // its times are printed once.
        if (leader->next_in_job == leader && (leader->flags & PF_TIMED)) {
            leader->flags &= ~PF_TIMED;
            leader->flags |= PF_TIME_REPORT;
        }
        // Wait until the last running member has changed. A PF_REPORTED member means this stop was
        // already handled, so killing one process of a suspended pipeline does not announce the
        // job again; start_job clears the mark.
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
        // A job that has just stopped becomes current and the old current job becomes previous, so
        // a plain "fg" picks the latest stopped job. A finished job hands its marks on instead.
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
            // An interrupted foreground job leaves the cursor after the "^C" of the terminal;
            // start a fresh line.
            std::uint32_t now = ring_flags(leader);
            if ((now & PF_INTERRUPTED) && !(now & (PF_TIMED | PF_SIGNALED | PF_STOPPED)) && same_dir_as_shell(leader)) {
                emit_char('\r' | CHAR_QUOTED);
                emit_char('\n');
                flush_output();
            }
        } else if ((all & PF_NOTIFY) || var_lookup(STR_notify, var_tree)) {
            // Reported at once: this runs where the interrupted read or wait came back.
            emit_char('\r' | CHAR_QUOTED);
            emit_char('\n');
            print_job(leader, JR_NUMBER | JR_NAME | JR_REASON);
            flush_output();
            // A finished job has now been shown and can be forgotten. A stopped one must stay so
            // that it can be continued.
            if (!ring_any(leader, PF_RUNNING | PF_STOPPED))
                flush_job(leader);
            // The report went out below the line being edited: draw that line again under it.
            if (editor_active) {
                mark_display_empty();
                refresh_display();
            }
        } else {
            // Other background jobs are noted for the report before the next prompt.
            leader->flags |= PF_NEEDNOTE;
            need_report = 1;
        }
    }
}

// Waits until no member of the job runs, takes the terminal back, prints what the user needs to
// see, sets status, and flushes the job unless it stopped. It may leave by an exception or end the
// shell, so code after a call is not sure to run.
void wait_job(proc_rec *job) {
    sigset_t old;
    block_sigchld(&old);
    proc_rec *p = job;
    // Just a consistency message: a running member without PF_FOREGROUND is still waited for.
    do {
        if ((p->flags & PF_RUNNING) && !(p->flags & PF_FOREGROUND) && p->pid)
            print_formatted("%s", catalog_text(17, 1, "BUG: waiting for background job!\n"));
        p = p->next_in_job;
    } while (p && p != job);
    // The caller may itself hold SIGCHLD blocked, so it is removed explicitly; otherwise
    // sigsuspend would not wake when a child changes.
    sigset_t wait_mask = old;
    sigdelset(&wait_mask, SIGCHLD);
    for (;;) {
        collect_children();
        if (!ring_any(job, PF_RUNNING))
            break;
        if (pending_sighup) {
            // A hang-up is acted on at once, not after the job ends.
            restore_sigmask(&old);
            // The caller's mask is restored first because check_signals may not come back here.
            check_signals();
            block_sigchld(&old);
            continue;
        }
        // The flag is tested with SIGCHLD blocked, and sigsuspend unblocks and sleeps in one step.
        // A child that ends between the test and the sleep therefore still wakes it.
        if (!sigchld_flag)
            sigsuspend(&wait_mask);
    }
    restore_sigmask(&old);
    // The job may have owned the terminal. A positive tty_pgrp is the shell's own group; 0 and -1
    // mean there is no job control here.
    if (tty_pgrp > 0)
        give_terminal(tty_pgrp);

    std::uint32_t all = ring_flags(job);
    // A timed pipeline keeps PF_TIMED on its records: it is reported too, record by record.
    if ((all & (PF_STOPPED | PF_SIGNALED | PF_TIME_REPORT | PF_TIMED)) || !same_dir_as_shell(job)) {
        if (all & PF_STOPPED) {
            print_formatted("\n");
            if (var_lookup(STR_listjobs, var_tree)) {
                // The listing shows the stopped job already; only a change of directory is added.
                list_jobs(qstr_equal_text(var_value(STR_listjobs, var_tree), "long"));
                print_job(job, JR_JOBDIR);
            } else {
                // A job stopped from the keyboard shows "Suspended" and its command.
                print_job(job, JR_NUMBER | JR_NAME | JR_REASON | JR_JOBDIR);
            }
        } else {
            print_job(job, JR_AREASON | JR_JOBDIR);
        }
        flush_output();
    }
    int code = job_status(job);
    // With "onintr -" interrupts are ignored, so neither an interrupt nor a stop ends the line.
    if ((all & (PF_INTERRUPTED | PF_STOPPED)) && catch_interrupts &&
        !(onintr_label && qstr_equal_text(onintr_label, "-"))) {
        if (all & PF_STOPPED) {
            end_line_after_stop(code);
        } else {
            // Flushed before handle_interrupt, which may throw and so skip the flush at the end of
            // the function.
            flush_job(job);
            handle_interrupt(false);
        }
    }
    if (code && var_lookup(STR_printexitvalue, var_tree) && !(all & PF_BACKQUOTE))
        print_formatted(catalog_text(17, 2, "Exit %d\n"), code);
    // The status is set before a possible shell_exit, which is called with the same code.
    set_status_var(code);
    if (code && exit_on_error)
        shell_exit(code);
    // A stopped job stays in the table for "fg" and "bg". The pid test avoids flushing a job
    // twice.
    if (!(all & PF_STOPPED) && job->pid)
        flush_job(job);
}

// Frees flushed records at a point where no walk is in progress, then waits for the pipeline just
// built. With building_job null, as after announce_job, there is nothing to wait for.
void wait_foreground() {
    sigset_t old;
    block_sigchld(&old);
    free_flushed();
    restore_sigmask(&old);
    if (building_job)
        wait_job(building_job);
}

// Shows a background job as its number and the process ids in pipeline order, such as "[1] 4021
// 4022". Clearing building_job in every case makes the next command open its own job.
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
    stop_warning_count = 2;
    // The first stopped process found raises the error, so one message covers them all.
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && (p->flags & PF_STOPPED))
            raise_error(e_suspended_jobs, newline_first ? "\n" : "");
}

// tty_pgrp is -1 without job control and 0 in a child, where child_set_pgrp cleared it; each case
// has its own message.
void need_job_control() {
    if (tty_pgrp == -1)
        raise_error(e_no_job_control);
    if (tty_pgrp == 0)
        raise_error(e_no_job_control_subshells);
}

// Puts the pipeline being built aside so that children forked meanwhile form their own job. There
// is one slot, so stash and unstash must come in pairs and cannot nest.
void stash_building_job() {
    stashed_job = building_job;
    building_job = nullptr;
}

void unstash_building_job() {
    building_job = stashed_job;
    stashed_job = nullptr;
}

void flush_all_jobs() {
    // flush_job leaves the records linked, so the walk can go on from a flushed one.
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && p->pid == p->leader)
            flush_job(p);
    current_job = previous_job = nullptr;
    highest_job = 0;
}

void give_terminal(pid_t group) {
    if (tty_fd < 0)
        return;
    // A process outside the terminal's foreground group gets SIGTTOU when it calls tcsetpgrp and
    // would stop, so the signal is blocked around the call.
    sigset_t old = block_signal(SIGTTOU);
    tcsetpgrp(tty_fd, group);
    restore_mask(old);
}

// Negative want_tty leaves the child in the shell's group, 0 puts it in group, and a positive
// value also gives that group the terminal.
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
        // If the job's group cannot be joined, the child falls back to a group of its own; an
        // error is raised only when both calls fail.
        if (setpgid(0, group) < 0 && setpgid(0, 0) < 0) {
            int error = errno;
            raise_error(e_name_system_text, "setpgid child:\n", std::strerror(error));
        }
        if (want_tty > 0) {
            struct sigaction ignore{}, saved{};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGTTOU, &ignore, &saved);
            tcsetpgrp(tty_fd, group);
            sigaction(SIGTTOU, &saved, nullptr);
        }
    }
    change_signal_mask(SIG_SETMASK, &old, nullptr);
    // From here on need_job_control refuses job commands in this child, with the message for
    // subshells.
    if (tty_pgrp > 0)
        tty_pgrp = 0;
}

// Returns the pid in the shell, where the child is already recorded, and 0 in the child, where the
// job table is empty and signals and process group are set. want_tty has the same meaning as in
// child_set_pgrp.
pid_t fork_child(cmd_node *node, int want_tty) {
    bool onintr_ignore = onintr_label && qstr_equal_text(onintr_label, "-");
    // Worked out before the fork because it depends on catch_interrupts, which the child sets to
    // 0.
    bool ignore_interrupts =
        catch_interrupts && ((tty_pgrp == -1 && (node->flags & CF_NO_INTR)) || onintr_ignore);
    // is_child grows by one at each nested fork, so this bounds a shell that keeps forking copies
    // of itself. The check comes before any signal is blocked, so the raise has nothing to undo.
    if (is_child >= MAX_FORK_DEPTH)
        raise_error(e_fork_nesting, MAX_FORK_DEPTH);
    apply_sigint_hold();
    sigset_t old;
    bool blocked = false;
    if (want_tty < 0) {
        block_sigchld(&old);
        blocked = true;
    }
    // The shell ignores the terminate signal; a child inherits that until it sets its own
    // action, so one sent in between (kill %1 right after "cmd &") would be lost. Held back
    // across the fork, it reaches the child once the child's action is in place.
    bool hold_terminate = catch_interrupts && !terminate_blocked();
    if (hold_terminate)
        set_terminate_blocked(true);
    pid_t pid;
    // A shell that catches interrupts undoes its signal blocks and reports the failure. Any other
    // shell tries again every 10 seconds until the fork succeeds.
    while ((pid = fork()) < 0) {
        if (catch_interrupts) {
            if (hold_terminate)
                set_terminate_blocked(false);
            if (blocked)
                restore_sigmask(&old);
            raise_error(e_no_more_processes);
        }
        sleep(10);
    }
    if (pid > 0) {
        if (hold_terminate)
            set_terminate_blocked(false);
        if (want_tty >= 0) {
            // The first process of a job gives the group its id, and later ones join it. Parent
            // and child both call setpgid, so the group is right whichever of them runs first.
            pid_t group = building_job ? building_job->leader : pid;
            // The group can no longer be joined. Clearing building_job makes new_proc start a new
            // job led by this child, matching the group set here.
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
    times_init();
    // Read before the table is emptied, since the record building_job points to is freed below.
    pid_t group = building_job ? building_job->leader : getpid();
    // The recorded processes are children of the parent shell, not of this one. Setting each pid
    // to 0 makes free_flushed release the entire list.
    for (proc_rec *p = proc_list; p; p = p->next)
        p->pid = 0;
    free_flushed();
    current_job = previous_job = building_job = stashed_job = nullptr;
    highest_job = 0;
    ++is_child;
    // Kept because the flag is cleared just below, while the interrupt still has to be let through
    // afterwards.
    bool was_catching = catch_interrupts;
    if (catch_interrupts) {
        catch_interrupts = 0;
        set_sigint_action(ignore_interrupts ? SIG_IGN : SIG_DFL);
        signal(SIGQUIT, ignore_interrupts ? SIG_IGN : SIG_DFL);
        // Stop signals get their default action just for a child that is given a process group;
        // with a negative want_tty their actions are left alone.
        if (want_tty >= 0) {
            signal(SIGTSTP, SIG_DFL);
            signal(SIGTTIN, SIG_DFL);
            signal(SIGTTOU, SIG_DFL);
        }
        signal(SIGTERM, ignored_terminate_at_start ? SIG_IGN : SIG_DFL);
    } else if (tty_pgrp == -1 && (node->flags & CF_NO_INTR)) {
        set_sigint_action(SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
    }
    if (hold_terminate)
        set_terminate_blocked(false);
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
    // setpriority sets the nice value to node->nice itself; it does not add it to the present one.
    if (node->flags & CF_WITH_NICE)
        setpriority(PRIO_PROCESS, 0, node->nice);
    return 0;
}

// ---- job reports ----

namespace {

// The flags that describe a record's state. same_state compares these together with reason, so
// exits with 1 and 2 count as different.
constexpr std::uint32_t PF_STATE = PF_RUNNING | PF_STOPPED | PF_EXITED | PF_ABNORMAL | PF_SIGNALED | PF_INTERRUPTED;
constexpr int JOB_NUMBER_BLANKS = 7;  // the width of "[n]  + "
constexpr int HIGHEST_KILL_NUMBER = 31;

bool same_state(const proc_rec *a, const proc_rec *b) {
    return (a->flags & PF_STATE) == (b->flags & PF_STATE) && a->reason == b->reason;
}

// The state text of one record (empty where the options leave it out).
void print_state(const proc_rec *p, int options) {
    char text[64] = "";
    std::uint32_t f = p->flags;
    if (f & PF_RUNNING) {
        format_to_buffer(text, sizeof text, "%s", catalog_text(17, 4, "Running "));
    } else if (f & (PF_EXITED | PF_ABNORMAL)) {
        // Normal ends are printed for JR_REASON. With JR_AREASON alone the text stays empty, so
        // wait_job does not announce an ordinary exit.
        if (options & JR_REASON) {
            if (p->reason)
                format_to_buffer(text, sizeof text, catalog_text(17, 6, "Exit %-25d"), p->reason);
            else
                format_to_buffer(text, sizeof text, "%s", catalog_text(17, 7, "Done"));
        }
    } else if (f & (PF_STOPPED | PF_SIGNALED | PF_INTERRUPTED)) {
        int sig = p->reason;
        // A pipeline member that writes to a reader which has already ended dies of SIGPIPE as a
        // matter of course, as in "yes | head". Like an interrupt, it is shown only when JR_REASON
        // asks.
        bool quiet_pipe = sig == SIGPIPE && (f & PF_PIPE_OUT);
        if ((options & JR_REASON) || (sig != SIGINT && !quiet_pipe)) {
            if (sig < SIGNAL_ROWS && signal_table[sig].text)
                format_to_buffer(text, sizeof text, "%s", signal_table[sig].text);
            else
                format_to_buffer(text, sizeof text, "%s %d", catalog_text(17, 5, "Signal"), sig);
        }
    } else {
        format_to_buffer(text, sizeof text, catalog_text(17, 8, "BUG: status=%-9o"), static_cast<unsigned>(f));
    }
    // With a command to follow, the state is padded to 30 columns, also when empty, so the
    // commands line up.
    print_formatted((options & JR_NAME) ? "%-30s" : "%s", text);
}

// The start of a record's line: number, process id and state as the options ask.
void print_record_head(proc_rec *p, proc_rec *leader, const proc_rec *previous, int options) {
    if (options & JR_NUMBER) {
        // One blank less for two-digit numbers keeps the width: "[9]  + " and "[10] + " both take
        // 7 columns, the same as the blanks printed for later members.
        if (p == leader)
            print_formatted("[%d]%s %c ", p->job, p->job < 10 ? " " : "",
                            p == current_job ? '+' : p == previous_job ? '-' : ' ');
        else
            print_formatted("%*s", JOB_NUMBER_BLANKS, "");
    }
    if (options & JR_PIDS)
        print_formatted("%5d ", static_cast<int>(p->pid));
    if (options & (JR_REASON | JR_AREASON)) {
        // A member in the same state as the one before it gets blanks instead of the text again.
        if (previous && same_state(p, previous))
            print_formatted((options & JR_NAME) ? "%-30s" : "%s", "");
        else
            print_state(p, options);
    }
}

void print_job_dir(const proc_rec *leader) {
    if (leader->dir)
        show_dir_with_tilde(leader->dir->name);
}

}  // namespace

// Prints one job, given any member, and returns the combined flags of its ring. The options choose
// the parts of the report; the time report follows the job's lines.
std::uint32_t print_job(proc_rec *job, int options) {
    proc_rec *leader = job_leader(job);
    if (leader->next_in_job == leader && (leader->flags & PF_TIMED)) {
        leader->flags &= ~PF_TIMED;
        leader->flags |= PF_TIME_REPORT;
    }
    std::uint32_t all = 0;
    proc_rec *previous = nullptr;
    proc_rec *p = leader;
    do {
        all |= p->flags;
        bool continues_line = false;
        if (previous) {
            // Members share a line until something must differ. With JR_NUMBER, JR_NAME and
            // JR_REASON, a pipeline whose members all run is one line, "a | b | c"; if b has
            // exited with 1, b and c each start a new line. JR_PIDS forces a line for each
            // process.
            bool new_line = output_buffer_empty() || (options & JR_PIDS) ||
                            ((options & JR_REASON) && !same_state(p, previous));
            if (new_line) {
                if (!output_buffer_empty())
                    emit_char('\n');
            } else {
                emit_char(' ');
                continues_line = true;
            }
        }
        if (!continues_line)
            print_record_head(p, leader, previous, options);
        if (options & JR_NAME) {
            emit_qstr(p->command);
            if (p->flags & PF_PIPE_OUT)
                print_formatted(" |");
            if (p->flags & PF_ERR_PIPE)
                print_formatted("&");
        }
        if ((options & (JR_REASON | JR_AREASON)) && (p->flags & PF_DUMPED))
            print_formatted("%s", catalog_text(17, 9, " (core dumped)"));
        bool last = p->next_in_job == leader;
        if (last) {
            if (options & JR_AMPERSAND)
                print_formatted(" &");
            if ((options & JR_SHELLDIR) && !same_dir_as_shell(leader)) {
                print_formatted("%s", catalog_text(17, 10, " (wd: "));
                print_job_dir(leader);
                print_formatted(")");
            }
        }
        // A member still marked PF_TIMED belongs to a timed pipeline and shows its own times under
        // its command. Its usage is already the child's total, so it is measured against zero.
        if ((p->flags & PF_TIMED) && !(p->flags & (PF_RUNNING | PF_STOPPED))) {
            print_formatted("\n\t");
            struct rusage zero{};
            format_time_report(zero, p->usage, p->end, p->start);
        }
        if (last) {
            if (!output_buffer_empty())
                emit_char('\n');
            if ((options & JR_JOBDIR) && !same_dir_as_shell(leader)) {
                print_formatted("%s", catalog_text(17, 11, "(wd now: "));
                if (current_dir)
                    show_dir_with_tilde(current_dir->name);
                print_formatted(")\n");
            }
        }
        previous = p;
        p = p->next_in_job;
    } while (p && p != leader);
    // The total for the job makes sense only when no member is still running or stopped.
    if ((all & PF_TIME_REPORT) && !(all & (PF_RUNNING | PF_STOPPED))) {
        if (options & JR_NUMBER)
            print_formatted("%*s", JOB_NUMBER_BLANKS, "");
        print_job_times(leader);
    }
    return all;
}

// Processor use is added up over the members, but they run side by side, so elapsed time is the
// longest single one: members of 3 and 5 seconds give 5, not 8.
void print_job_times(proc_rec *job) {
    struct rusage total{};
    struct timeval longest{}, zero{};
    proc_rec *p = job;
    do {
        add_rusage(total, p->usage);
        struct timeval elapsed;
        timeval_diff(elapsed, p->end, p->start);
        if (elapsed.tv_sec > longest.tv_sec || (elapsed.tv_sec == longest.tv_sec && elapsed.tv_usec > longest.tv_usec))
            longest = elapsed;
        p = p->next_in_job;
    } while (p && p != job);
    struct rusage start{};
    format_time_report(start, total, longest, zero);
}

// Prints the changes collect_children noted for the prompt. Finished jobs are flushed after being
// shown; the walk can go on because flushed records stay linked.
void report_jobs() {
    sigchld_block guard;
    need_report = 0;
    for (proc_rec *p = proc_list; p; p = p->next) {
        if (!(p->flags & PF_NEEDNOTE) || !p->pid)
            continue;
        p->flags &= ~PF_NEEDNOTE;
        print_job(p, JR_NUMBER | JR_NAME | JR_REASON);
        if (!ring_any(p, PF_RUNNING | PF_STOPPED))
            flush_job(p);
    }
    flush_output();
}

// Lists jobs by rising number, though proc_list is newest first. highest_job is read again in each
// round, so the loop still ends correctly when flushing a finished job lowers it.
void list_jobs(bool long_form) {
    sigchld_block guard;
    int options = JR_NUMBER | JR_NAME | JR_REASON | (long_form ? JR_PIDS | JR_SHELLDIR : 0);
    for (int number = 1; number <= highest_job; ++number) {
        for (proc_rec *p = proc_list; p; p = p->next) {
            if (!p->pid || p->job != number || p->pid != p->leader)
                continue;
            print_job(p, options);
            proc_rec *q = p;
            do {
                // The job has just been shown, so it must not be reported again before the next
                // prompt.
                q->flags &= ~PF_NEEDNOTE;
                q = q->next_in_job;
            } while (q && q != p);
            if (!ring_any(p, PF_RUNNING | PF_STOPPED))
                flush_job(p);
            break;
        }
    }
    flush_output();
}

// Collects only if a signal was noted. SIGCHLD is blocked so the test and the collection are not
// interrupted by another one.
void take_child_changes() {
    sigset_t old;
    block_sigchld(&old);
    if (sigchld_flag)
        collect_children();
    restore_sigmask(&old);
}

// Turns a job word into the leader of a live job, or raises an error; it does not return null. A
// null or empty word means the current job.
proc_rec *find_job(const qchar *word) {
    // Brings the states and the current and previous marks up to date before one of them is
    // chosen.
    take_child_changes();
    auto is = [word](const char *text) { return qstr_equal_text(word, text); };
    if (!word || !word[0] || is("%") || is("%%") || is("%+")) {
        if (!current_job)
            raise_error(e_no_current_job | RAISE_WITH_NAME);
        return current_job;
    }
    if (is("%-") || is("%#")) {
        if (!previous_job)
            raise_error(e_no_previous_job | RAISE_WITH_NAME);
        return previous_job;
    }
    // The "%" is optional here, since notify, fg and bg pass on words as typed.
    const qchar *text = (word[0] & CHAR_MASK) == '%' ? word + 1 : word;
    if ((text[0] & CHAR_MASK) >= '0' && (text[0] & CHAR_MASK) <= '9') {
        // Job numbers are small: digits past any number in use, or another character, name none.
        long number = 0;
        const qchar *d = text;
        for (; (*d & CHAR_MASK) >= '0' && (*d & CHAR_MASK) <= '9'; ++d)
            if (number <= highest_job)
                number = number * 10 + ((*d & CHAR_MASK) - '0');
        // d stands at the first character that is not a digit, so "%1x" skips the search and names
        // no job.
        for (proc_rec *p = proc_list; p && !*d; p = p->next)
            if (p->pid && p->pid == p->leader && p->job == number)
                return p;
        raise_error(e_no_such_job | RAISE_WITH_NAME);
    }
    bool search = (text[0] & CHAR_MASK) == '?';
    malloc_ptr<qchar> pattern(strip_marks(qstr_dup(search ? text + 1 : text)));
    proc_rec *found = nullptr;
    for (proc_rec *p = proc_list; p; p = p->next) {
        if (!p->pid || p->pid != p->leader)
            continue;
        // "%?text" looks for the text anywhere in the command, and "%text" only at its start.
        bool match = search ? qstr_find(p->command, pattern.get()) != nullptr : qstr_heads(pattern.get(), p->command);
        if (!match)
            continue;
        // A second match is an error rather than a choice by list order.
        if (found)
            raise_error(e_ambiguous | RAISE_WITH_NAME);
        found = p;
    }
    if (!found)
        raise_error((search ? e_no_job_matches : e_no_such_job) | RAISE_WITH_NAME);
    return found;
}

// Marks the unfinished members as running, shows the job and sends SIGCONT to its group. Returns 0
// if the terminal could not be handed over or the signal not sent; the records are already changed
// by then.
int start_job(proc_rec *job, bool foreground) {
    sigchld_block guard;
    proc_rec *p = job;
    do {
        if (p->flags & (PF_RUNNING | PF_STOPPED)) {
            // Clearing PF_REPORTED lets collect_children announce the next stop. Members that have
            // ended keep their state and reason.
            p->flags = (p->flags & ~(PF_STOPPED | PF_REPORTED)) | PF_RUNNING;
            if (foreground)
                p->flags |= PF_FOREGROUND;
            else
                p->flags &= ~PF_FOREGROUND;
        }
        p = p->next_in_job;
    } while (p && p != job);
    // Done before the printing, so the line shows the marks as they are now.
    if (!foreground)
        fix_current_job(job);
    print_job(job, foreground ? JR_NAME | JR_SHELLDIR : JR_NUMBER | JR_NAME | JR_AMPERSAND);
    flush_output();
    int ok = 1;
    // The terminal is handed over before SIGCONT; a job continued first could read from it while
    // still in the background and stop again.
    if (foreground && tty_pgrp > 0 && tty_fd >= 0) {
        sigset_t old = block_signal(SIGTTOU);
        if (tcsetpgrp(tty_fd, job->leader) < 0)
            ok = 0;
        restore_mask(old);
    }
    if (killpg(job->leader, SIGCONT) < 0)
        ok = 0;
    return ok;
}

namespace {

bool is_stop_signal(int sig) { return sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU; }

// A process id word: digits, or "-" and digits. Other words would reach kill as 0, the shell's
// own process group, so they are refused; so is 0 itself.
bool read_pid_word(const qchar *word, pid_t &pid) {
    const qchar *s = word;
    if ((*s & CHAR_MASK) == '-')
        ++s;
    if (!*s)
        return false;
    long value = 0;
    for (; *s; ++s) {
        int c = *s & CHAR_MASK;
        if (c < '0' || c > '9')
            return false;
        // Digits count only while the value is below 100000000, so it stays under 1000000000 and
        // fits a pid_t.
        if (value < 100000000)
            value = value * 10 + (c - '0');
    }
    if (value == 0)
        return false;
    // A leading "-" gives a negative id, which kill takes as a process group.
    pid = static_cast<pid_t>((word[0] & CHAR_MASK) == '-' ? -value : value);
    return true;
}

// Sends sig to one job; false on a failure (already printed).
bool signal_one_job(const qchar *word, int sig) {
    proc_rec *job = find_job(word);
    // Continuing goes through start_job so that the records, marks and report follow the signal.
    if (sig == SIGCONT) {
        start_job(job, false);
        return true;
    }
    if (is_stop_signal(sig) && !ring_any(job, PF_RUNNING)) {
        print_formatted(catalog_text(17, 12, "%S: Already suspended\n"), word);
        return false;
    }
    if (killpg(job->leader, sig) < 0) {
        print_formatted("%S: %s\n", word, std::strerror(errno));
        return false;
    }
    // A stopped process does not act on these signals until it runs again, so the job is continued
    // right after.
    if (sig == SIGTERM || sig == SIGHUP)
        killpg(job->leader, SIGCONT);
    return true;
}

}  // namespace

// Each word is a job word starting with "%" or expands to process ids. A failed send is printed
// and the loop goes on; a bad word raises at once.
void signal_jobs(qchar **words, int sig) {
    sigchld_block guard(catch_interrupts != 0);
    bool failed = false;
    for (; *words; ++words) {
        if (((*words)[0] & CHAR_MASK) == '%') {
            if (!signal_one_job(*words, sig))
                failed = true;
            continue;
        }
        // Other words are file-name expanded; each result must be a process id.
        qchar *one[] = {*words, nullptr};
        // The guard frees the expanded words on each way out, including the errors raised below.
        struct vector_guard {
            qchar **v;
            ~vector_guard() { free_vec(v); }
        } expanded{scan_glob_chars(one) ? glob_words(one) : vec_dup(one)};
        if (!expanded.v || !expanded.v[0])
            raise_error(e_no_match);
        for (qchar **w = expanded.v; *w; ++w) {
            pid_t pid = 0;
            if (!read_pid_word(*w, pid))
                raise_error(e_jobs_or_pids);
            if (kill(pid, sig) < 0) {
                print_formatted("%d: %s\n", static_cast<int>(pid), std::strerror(errno));
                failed = true;
            } else if (sig == SIGTERM || sig == SIGHUP) {
                kill(pid, SIGCONT);
            }
        }
    }
    flush_output();
    // The messages are already printed, so the error raised here adds none.
    if (failed)
        raise_error(RAISE_SILENT);
}

// ---- job builtins ----

void bi_jobs(qchar **words, cmd_node *) {
    bool long_form = false;
    if (words[1]) {
        if (!qstr_equal_text(words[1], "-l"))
            raise_error(e_usage_jobs);
        long_form = true;
    }
    // A pending count goes back to 2, the value check_stopped_jobs sets; a count of 0 stays 0.
    if (stop_warning_count > 0)
        stop_warning_count = 2;
    take_child_changes();
    list_jobs(long_form);
}

namespace {

// Calls fn with the job of each word after the command word, or of the current job without one.
template <class Fn>
void for_each_job_word(qchar **words, Fn fn) {
    // Without an argument, fn gets the current job and a null word.
    if (!words[1]) {
        fn(find_job(nullptr), nullptr);
        return;
    }
    for (qchar **w = words + 1; *w; ++w)
        fn(find_job(*w), *w);
}

// Continues one job; a job that cannot be continued is gone.
void continue_job(proc_rec *job, bool foreground) {
    // When the job cannot be continued its records are dropped before the error is raised, so it
    // is no longer listed.
    if (!start_job(job, foreground)) {
        flush_job(job);
        raise_error(e_no_such_job_2 | RAISE_WITH_NAME);
    }
    if (foreground)
        wait_job(job);
}

void continue_jobs(qchar **words, bool foreground) {
    need_job_control();
    for_each_job_word(words, [foreground](proc_rec *job, const qchar *) { continue_job(job, foreground); });
}

}  // namespace

void bi_fg(qchar **words, cmd_node *) { continue_jobs(words, true); }
void bi_bg(qchar **words, cmd_node *) { continue_jobs(words, false); }

void bi_job_fg(qchar **words, cmd_node *) {
    need_job_control();
    // Here the job word is the command itself, so words[0] is looked up instead of the arguments.
    continue_job(find_job(words[0]), true);
}

void bi_job_bg(qchar **words, cmd_node *) {
    need_job_control();
    continue_job(find_job(words[0]), false);
}

void bi_stop(qchar **words, cmd_node *) { signal_jobs(words + 1, SIGSTOP); }

namespace {

void list_signal_names() {
    int column = 0;
    for (int sig = 0; sig < SIGNAL_ROWS; ++sig) {
        const char *name = signal_table[sig].name;
        if (!name)
            continue;
        int width = static_cast<int>(std::strlen(name)) + 1;
        // Starts a new line when the next name and its blank would reach the last column; the test
        // on column avoids an empty first line.
        if (column > 0 && column + width >= listing_width - 1) {
            print_formatted("\n");
            column = 0;
        }
        print_formatted("%s ", name);
        column += width;
    }
    print_formatted("\n");
}

// Accepts "-9" or "-" and a name from signal_table, compared exactly. Numbers above 31 and unknown
// names raise an error.
int signal_from_option(const qchar *option) {
    const qchar *text = option + 1;
    if ((text[0] & CHAR_MASK) >= '0' && (text[0] & CHAR_MASK) <= '9') {
        int number = qstr_to_num(text);
        if (number > HIGHEST_KILL_NUMBER)
            raise_error(e_bad_signal_number);
        return number;
    }
    const char *name = narrow_qstr(text);
    for (int sig = 0; sig < SIGNAL_ROWS; ++sig)
        if (signal_table[sig].name && std::strcmp(signal_table[sig].name, name) == 0)
            return sig;
    set_command_name(name);
    raise_error(e_unknown_signal | RAISE_WITH_NAME);
}

}  // namespace

void bi_kill(qchar **words, cmd_node *) {
    ++words;
    int sig = SIGTERM;
    // A lone "-" is not an option and is passed on as an operand, which read_pid_word refuses.
    if ((words[0][0] & CHAR_MASK) == '-' && words[0][1]) {
        if (qstr_equal_text(words[0], "-l")) {
            list_signal_names();
            return;
        }
        sig = signal_from_option(words[0]);
        ++words;
    }
    if (!*words)
        raise_error(e_too_few_arguments | RAISE_WITH_NAME);
    signal_jobs(words, sig);
}

// Waits until no live record is running, whatever its job; stopped jobs are not waited for.
void bi_wait(qchar **, cmd_node *) {
    sigchld_block guard(catch_interrupts != 0);
    sigset_t wait_mask = guard.old;
    // Both signals are blocked while the flags are tested and let through during sigsuspend, so
    // neither can slip in unnoticed before the sleep.
    sigdelset(&wait_mask, SIGCHLD);
    sigdelset(&wait_mask, SIGINT);
    // The guard clears the flag on leaving the scope, also when check_signals throws.
    struct flag_guard {
        flag_guard() { list_jobs_on_interrupt = 1; }
        ~flag_guard() { list_jobs_on_interrupt = 0; }
    } listing;
    for (;;) {
        collect_children();
        bool running = false;
        for (proc_rec *p = proc_list; p; p = p->next)
            if (p->pid && (p->flags & PF_RUNNING))
                running = true;
        if (!running)
            break;
        if (pending_sigint || pending_sighup) {
            check_signals();
            continue;
        }
        if (!sigchld_flag)
            sigsuspend(&wait_mask);
    }
}

void bi_notify(qchar **words, cmd_node *) {
    for_each_job_word(words, [](proc_rec *job, const qchar *) {
        proc_rec *p = job;
        do {
            // The whole ring is marked, matching collect_children, which tests the combined flags
            // of the job.
            p->flags |= PF_NOTIFY;
            p = p->next_in_job;
        } while (p && p != job);
    });
}

}  // namespace vorn
