// Child processes and jobs: a record per child, the records of one pipeline
// joined in a ring that shares a process group, job numbers with a current and
// a previous job, the fork path with its signal and process-group set-up, the
// collection of changed children and the wait for the foreground job. The
// child-status handler only records the signal; collect_children does the work
// wherever the shell next looks (a wait, a signal check, before a prompt).
#include "proc.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "err.h"
#include "kelm.h"
#include "parse.h"
#include "print.h"
#include "set.h"
#include "const.h"

namespace kelm {

proc_rec *proc_list = nullptr;
proc_rec *current_job = nullptr;
proc_rec *previous_job = nullptr;
proc_rec *building_job = nullptr;
proc_rec *stashed_job = nullptr;
int highest_job = 0;
int need_report = 0;
int stop_warning_count = 0;
volatile std::sig_atomic_t sigchld_flag = 0;

namespace {

constexpr int MAX_FORK_DEPTH = 16;
constexpr std::size_t COMMAND_TEXT_MAX = 80;

// Builds the command text of a record, stopping with " ..." at 80 characters.
struct text_builder {
    qchar buffer[COMMAND_TEXT_MAX + 8];
    std::size_t len = 0;
    bool full = false;

    void add(const qchar *s) {
        if (full || !s)
            return;
        std::size_t n = qstr_len(s);
        if (len + n >= COMMAND_TEXT_MAX) {
            static const qchar dots[] = {' ', '.', '.', '.', 0};
            for (const qchar *d = dots; *d; ++d)
                buffer[len++] = *d;
            full = true;
            return;
        }
        for (std::size_t i = 0; i < n; ++i)
            buffer[len++] = s[i] & CHAR_MASK;
    }
};

void describe(text_builder &b, const cmd_node *node) {
    if (!node || b.full)
        return;
    switch (node->kind) {
    case CMD_SIMPLE:
        for (qchar **w = node->words; w && *w; ++w) {
            if (w != node->words)
                b.add(STR_space);
            const qchar *word = *w;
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
        return;
    default:
        return;
    }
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

proc_rec *job_leader(proc_rec *rec) {
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && p->pid == rec->leader)
            return p;
    return rec;
}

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

}  // namespace

void block_sigchld(sigset_t *old) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigprocmask(SIG_BLOCK, &set, old);
}

void restore_sigmask(const sigset_t *old) { sigprocmask(SIG_SETMASK, old, nullptr); }

void on_sigchld_signal(int) { sigchld_flag = 1; }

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
        while (last->next_in_job != building_job)
            last = last->next_in_job;
        last->next_in_job = rec;
        rec->next_in_job = building_job;
    } else {
        building_job = rec;
        rec->leader = pid;
        rec->next_in_job = rec;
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

void fix_current_job(proc_rec *job) {
    if (job == current_job) {
        current_job = previous_job ? previous_job : find_other_job(job);
        previous_job = find_other_job(job);
    } else if (job == previous_job) {
        previous_job = find_other_job(job);
    }
}

void flush_job(proc_rec *rec) {
    if (rec->pid == 0) {
        print_formatted("%s", "BUG: process flushed twice");
        return;
    }
    proc_rec *leader = job_leader(rec);
    fix_current_job(leader);
    if (building_job == leader)
        building_job = nullptr;
    int number = leader->job;
    proc_rec *p = leader;
    do {
        p->pid = 0;
        p->job = 0;
        p->flags &= ~PF_NEEDNOTE;
        p = p->next_in_job;
    } while (p && p != leader);
    if (number == highest_job) {
        highest_job = 0;
        for (proc_rec *q = proc_list; q; q = q->next)
            if (q->pid && q->job > highest_job)
                highest_job = q->job;
    }
}

void collect_children() {
    sigchld_flag = 0;
    for (;;) {
        int wstatus = 0;
        int options = WNOHANG;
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
        if (!rec)
            continue;
        rec->flags &= ~(PF_RUNNING | PF_STOPPED | PF_REPORTED);
        if (WIFSTOPPED(wstatus)) {
            rec->flags |= PF_STOPPED;
            rec->reason = static_cast<std::uint8_t>(WSTOPSIG(wstatus));
        } else {
            if ((rec->flags & (PF_TIMED | PF_TIME_REPORT)) || var_lookup(STR_time, var_tree))
                gettimeofday(&rec->end, nullptr);
            rec->usage = usage;
            if (WIFEXITED(wstatus)) {
                rec->reason = static_cast<std::uint8_t>(WEXITSTATUS(wstatus));
                rec->flags |= rec->reason ? PF_ABNORMAL : PF_EXITED;
            } else if (WIFSIGNALED(wstatus)) {
                int sig = WTERMSIG(wstatus);
                rec->flags |= sig == SIGINT ? PF_INTERRUPTED : PF_SIGNALED;
                if (WCOREDUMP(wstatus))
                    rec->flags |= PF_DUMPED;
                rec->reason = static_cast<std::uint8_t>(sig);
            }
        }
        proc_rec *leader = job_leader(rec);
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
        rec->flags &= ~PF_FOREGROUND;
        if (leader->next_in_job == leader && (leader->flags & PF_TIMED)) {
            leader->flags &= ~PF_TIMED;
            leader->flags |= PF_TIME_REPORT;
        }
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
            // the terminal; start a fresh line. (The directory test of job
            // reports comes with the directory stack.)
            std::uint32_t now = 0;
            p = leader;
            do {
                now |= p->flags;
                p = p->next_in_job;
            } while (p && p != leader);
            if ((now & PF_INTERRUPTED) && !(now & (PF_TIMED | PF_SIGNALED | PF_STOPPED))) {
                emit_char('\r' | CHAR_QUOTED);
                emit_char('\n');
                flush_output();
            }
        } else {
            // Background jobs are noted for the report before the next prompt.
            leader->flags |= PF_NEEDNOTE;
            need_report = 1;
        }
    }
}

void wait_job(proc_rec *job) {
    sigset_t old;
    block_sigchld(&old);
    proc_rec *p = job;
    do {
        if ((p->flags & PF_RUNNING) && !(p->flags & PF_FOREGROUND) && p->pid)
            print_formatted("%s", "BUG: waiting for background job!\n");
        p = p->next_in_job;
    } while (p && p != job);
    sigset_t wait_mask = old;
    sigdelset(&wait_mask, SIGCHLD);
    for (;;) {
        collect_children();
        if (!ring_any(job, PF_RUNNING))
            break;
        if (pending_sighup) {
            // A hang-up is acted on at once, not after the job ends.
            restore_sigmask(&old);
            check_signals();
            block_sigchld(&old);
            continue;
        }
        if (!sigchld_flag)
            sigsuspend(&wait_mask);
    }
    restore_sigmask(&old);
    if (tty_pgrp > 0)
        give_terminal(tty_pgrp);

    std::uint32_t all = 0;
    p = job;
    do {
        all |= p->flags;
        p = p->next_in_job;
    } while (p && p != job);
    if (all & PF_STOPPED)
        print_formatted("\n");
    if ((all & (PF_INTERRUPTED | PF_STOPPED)) && catch_interrupts &&
        !(onintr_label && qstr_equal_text(onintr_label, "-"))) {
        if (!(all & PF_STOPPED)) {
            flush_job(job);
            handle_interrupt(false);
        }
    }
    int code = 0;
    p = job;
    do {
        if (p->reason)
            code = p->reason + ((p->flags & (PF_SIGNALED | PF_INTERRUPTED)) ? 128 : 0);
        p = p->next_in_job;
    } while (p && p != job);
    if (code && var_lookup(STR_printexitvalue, var_tree) && !(all & PF_BACKQUOTE))
        print_formatted("Exit %d\n", code);
    set_status_var(code);
    if (code && exit_on_error)
        shell_exit(code);
    if (!(all & PF_STOPPED) && job->pid)
        flush_job(job);
}

void wait_foreground() {
    sigset_t old;
    block_sigchld(&old);
    free_flushed();
    restore_sigmask(&old);
    if (building_job)
        wait_job(building_job);
}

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
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && (p->flags & PF_STOPPED))
            raise_error(e_suspended_jobs, newline_first ? "\n" : "");
}

void need_job_control() {
    if (tty_pgrp == -1)
        raise_error(e_no_job_control);
    if (tty_pgrp == 0)
        raise_error(e_no_job_control_subshells);
}

void stash_building_job() {
    stashed_job = building_job;
    building_job = nullptr;
}

void unstash_building_job() {
    building_job = stashed_job;
    stashed_job = nullptr;
}

void flush_all_jobs() {
    for (proc_rec *p = proc_list; p; p = p->next)
        if (p->pid && p->pid == p->leader)
            flush_job(p);
    current_job = previous_job = nullptr;
    highest_job = 0;
}

void give_terminal(pid_t group) {
    if (tty_fd < 0)
        return;
    sigset_t old = block_signal(SIGTTOU);
    tcsetpgrp(tty_fd, group);
    restore_mask(old);
}

void child_set_pgrp(int want_tty, pid_t group) {
    sigset_t old;
    sigset_t set;
    sigemptyset(&set);
    if (want_tty > 0) {
        sigaddset(&set, SIGTTIN);
        sigaddset(&set, SIGTTOU);
    }
    sigprocmask(SIG_BLOCK, &set, &old);
    if (want_tty >= 0) {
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
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (tty_pgrp > 0)
        tty_pgrp = 0;
}

pid_t fork_child(cmd_node *node, int want_tty) {
    bool onintr_ignore = onintr_label && qstr_equal_text(onintr_label, "-");
    bool ignore_interrupts =
        catch_interrupts && ((tty_pgrp == -1 && (node->flags & CF_NO_INTR)) || onintr_ignore);
    if (is_child >= MAX_FORK_DEPTH)
        raise_error(e_fork_nesting, MAX_FORK_DEPTH);
    sigset_t old;
    bool blocked = false;
    if (want_tty < 0) {
        block_sigchld(&old);
        blocked = true;
    }
    pid_t pid;
    while ((pid = fork()) < 0) {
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
    for (proc_rec *p = proc_list; p; p = p->next)
        p->pid = 0;
    free_flushed();
    current_job = previous_job = building_job = stashed_job = nullptr;
    highest_job = 0;
    ++is_child;
    bool was_catching = catch_interrupts;
    if (catch_interrupts) {
        catch_interrupts = 0;
        signal(SIGINT, ignore_interrupts ? SIG_IGN : SIG_DFL);
        signal(SIGQUIT, ignore_interrupts ? SIG_IGN : SIG_DFL);
        if (want_tty >= 0) {
            signal(SIGTSTP, SIG_DFL);
            signal(SIGTTIN, SIG_DFL);
            signal(SIGTTOU, SIG_DFL);
        }
        signal(SIGTERM, ignored_terminate_at_start ? SIG_IGN : SIG_DFL);
    } else if (tty_pgrp == -1 && (node->flags & CF_NO_INTR)) {
        signal(SIGINT, SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
    }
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

}  // namespace kelm
