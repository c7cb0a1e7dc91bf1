// The shared process state of the shell: its private descriptors, the mode flags that start-up
// sets and every later unit reads, the process groups, and the entry points of the command loop,
// sourcing and exit. Every unit of the shell includes this header.
#pragma once

#include <csignal>
#include <cstdint>
#include <sys/types.h>

#include "err.h"
#include "str.h"

namespace kelm {

struct cmd_node;   // command tree (parse.h)
struct var_node;   // variable / alias tree node (set.h)
struct word_node;  // lexed word (lex.h)
struct proc_rec;   // child process record (proc.h)

// The shell's own descriptors, all close-on-exec.
constexpr int FD_TTY = 15;
constexpr int FD_SHELL_INPUT = 16;
constexpr int FD_SHELL_OUTPUT = 17;
constexpr int FD_SHELL_DIAG = 18;
constexpr int FD_OLD_STDIN = 19;
extern int shell_input, shell_output, shell_diag, old_stdin, tty_fd;

// Mode flags.
extern int interactive;       // commands come from a terminal
extern int prompting;         // prompts are shown (cleared by -c, -t, a script)
extern int catch_interrupts;  // the shell handles interrupts itself
extern int login_shell;
extern int is_child;          // fork depth; a raised error ends a child
extern int had_error;         // an error was raised: output goes to the diagnostic descriptor
extern int input_done;        // end of input: ends one command-loop level
extern int fds_on_std;        // descriptors 0 to 2 belong to the command being run
extern int exit_on_error;     // -e
extern int no_execute;        // -n
extern int no_input_file, one_line_mode, fast_start, allow_quit;
extern int batch_flag, forced_interactive, skip_file_check;
extern int late_verbose, late_echo;
extern int in_source;
extern int history_load_mode;  // 1 while source -h loads history
extern int stop_warning_count;
extern int ignored_interrupts_at_start, ignored_terminate_at_start;

// Identity and process groups.
extern uid_t real_uid, effective_uid;
extern gid_t real_gid, effective_gid;
extern pid_t shell_pgrp, tty_pgrp, orig_tty_pgrp;
extern pid_t shell_pid;

// Texts.
extern qchar *shell_name;     // what $0 gives
extern int shell_name_is_script;
extern qchar *heredoc_name;   // "/tmp/sh" followed by the process id
extern qchar *pid_text;
extern const qchar *interpreter_sh;    // "/bin/sh"
extern const qchar *interpreter_kelm;  // "/bin/kelm"

// Signals: the handlers only record; check_signals acts on what was recorded.
extern volatile sig_atomic_t pending_sigint;
extern volatile sig_atomic_t pending_sighup;
extern int list_jobs_on_interrupt;  // the wait builtin is waiting
extern qchar *onintr_label;
// Acts on a recorded interrupt or hang-up (may throw shell_jump). Call it after a read or wait
// that was interrupted and at loop boundaries.
void check_signals();
void handle_interrupt(bool from_signal);
// The shell's own interrupt handler (it only records the signal).
void on_sigint(int);
// The stand-in for the default action where the shell does not catch the interrupt itself.
void on_interrupt_default(int);
void block_sigint();
void unblock_sigint();
// The command loop's hold on the interrupt while it runs a line (see apply_sigint_hold).
void hold_sigint();
// Makes a hold that hold_sigint only noted real. Call it before anything that could be
// interrupted (a read or write that may block, a wait), starts a process, or changes the action.
void apply_sigint_hold();
// sigprocmask for every change or read of the shell's mask, so that the hold stays in step.
void change_signal_mask(int how, const sigset_t *set, sigset_t *old);
// Sets the interrupt's action (as signal does) with the hold made real first.
void set_sigint_action(void (*action)(int));
// Prints the prompt (the loop prompt while a loop body is read ahead) and flushes.
void show_prompt();
// Sends interrupts to the shell's own handler (it only records them).
void install_sigint_handler();
sigset_t block_signal(int sig);   // returns the old mask
// Sets the whole signal mask (through change_signal_mask).
void restore_mask(const sigset_t &old);

// The command loop and sourcing.
void command_loop(bool top_level);
int source_named_file(const char *path, bool check, int mode);
int source_home_file(const qchar *home, const qchar *name);
void source_fd(int fd, bool check, int mode);
extern cmd_node *current_tree;

// Leaving the shell.
[[noreturn]] void shell_exit(int code);
[[noreturn]] void leave_with_status();
[[noreturn]] void logout_and_exit();
void restore_tty_pgrp();
void save_on_exit();
void check_mail();

// The whole life of the shell: start-up, the command loop, the end (main calls it).
[[noreturn]] void shell_main(int argc, char **argv);

// Start-up routines other units call again.
void dup_std_fds();
void split_path_env(const qchar *text);
qchar **standard_search_path();
int user_home_dir(qchar *buffer);

// Builtins: word 0 is the command word.
using builtin_handler = void (*)(qchar **words, cmd_node *node);
#define KELM_BUILTIN(name) void bi_##name(qchar **words, cmd_node *node);
// Defined in kelm.cpp / func.cpp / alloc.cpp.
KELM_BUILTIN(alias)
KELM_BUILTIN(exit)
KELM_BUILTIN(unalias)
KELM_BUILTIN(label)
// Defined by the execution and variable units.
KELM_BUILTIN(at)
KELM_BUILTIN(exec)
KELM_BUILTIN(hashstat)
KELM_BUILTIN(rehash)
KELM_BUILTIN(set)
KELM_BUILTIN(setenv)
KELM_BUILTIN(shift)
KELM_BUILTIN(unhash)
KELM_BUILTIN(unset)
KELM_BUILTIN(unsetenv)
// Control flow and the other builtins of func.cpp.
KELM_BUILTIN(break)
KELM_BUILTIN(breaksw)
KELM_BUILTIN(continue)
KELM_BUILTIN(else)
KELM_BUILTIN(end)
KELM_BUILTIN(eval)
KELM_BUILTIN(foreach)
KELM_BUILTIN(glob)
KELM_BUILTIN(goto)
KELM_BUILTIN(if)
KELM_BUILTIN(limit)
KELM_BUILTIN(login)
KELM_BUILTIN(logout)
KELM_BUILTIN(nohup)
KELM_BUILTIN(onintr)
KELM_BUILTIN(repeat)
KELM_BUILTIN(suspend)
KELM_BUILTIN(switch)
KELM_BUILTIN(umask)
KELM_BUILTIN(unlimit)
KELM_BUILTIN(while)
#undef KELM_BUILTIN
void bi_alloc(qchar **words, cmd_node *node);
void bi_echo(qchar **words, cmd_node *node);
void bi_source(qchar **words, cmd_node *node);

}  // namespace kelm
