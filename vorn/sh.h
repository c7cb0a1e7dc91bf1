// The shared process state of the shell: its private descriptors, the mode flags that start-up
// sets and every later unit reads, the process groups, and the entry points of the command loop,
// sourcing and exit. Every unit of the shell includes this header.
#pragma once

#include <csignal>
#include <cstdint>
#include <sys/types.h>

#include "sh.err.h"
#include "vn.str.h"

namespace vorn {

struct cmd_node;   // command tree (sh.parse.h)
struct var_node;   // variable / alias tree node (sh.set.h)
struct word_node;  // lexed word (sh.lex.h)
struct proc_rec;   // child process record (sh.proc.h)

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
extern int no_input_file, fast_start, allow_quit;
extern int batch_flag, forced_interactive, load_dirs_flag, skip_file_check;
extern int late_verbose, late_echo;
extern int editing_flag;      // the line editor would be used (edit variable)
extern int norebind_flag;
extern int in_source;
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
extern const qchar *interpreter_vorn;  // "/bin/vorn"

// Signals: the handlers only record; check_signals acts on what was recorded.
extern volatile sig_atomic_t pending_sigint;
extern volatile sig_atomic_t pending_sighup;
extern volatile sig_atomic_t pending_sigalrm;
// Set by the interrupt's arrival and left set after it was handled: a paused editor that
// finds it set does not draw the line again (the interrupt abandons it).
extern volatile sig_atomic_t signal_arrived;
extern int interrupt_seen;
extern int list_jobs_on_interrupt;  // the wait builtin is waiting
extern qchar *onintr_label;
// Acts on a recorded interrupt or hang-up (may throw shell_jump). Call it after a read or wait
// that was interrupted and at loop boundaries.
void check_signals();
// The shell's own interrupt handler (it only records the signal).
void on_interrupt_signal(int);
void handle_interrupt(bool from_signal);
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
// Sets SIGINT's action (as signal does) with the hold made real first.
void set_sigint_action(void (*action)(int));
sigset_t block_signal(int sig);   // returns the old mask
// Catches sig with handler, without restarting interrupted calls (so the main flow sees it).
void install_handler(int sig, void (*handler)(int));
void restore_mask(const sigset_t &old);

// The command loop and sourcing.
void command_loop(bool top_level);
int source_named_file(const char *path, bool check, int mode, qchar **arguments);
int source_home_file(const qchar *home, const qchar *name);
void source_fd(int fd, bool check, int mode, qchar **arguments);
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
void split_path_env(const qchar *text);
qchar **standard_search_path();
int user_home_dir(qchar *buffer);

// Builtins: word 0 is the command word.
using builtin_handler = void (*)(qchar **words, cmd_node *node);
#define VORN_BUILTIN(name) void bi_##name(qchar **words, cmd_node *node);
// Defined in sh.cpp / sh.func.cpp / vn.alloc.cpp.
VORN_BUILTIN(colon)
VORN_BUILTIN(alias)
VORN_BUILTIN(exit)
VORN_BUILTIN(unalias)
VORN_BUILTIN(label)
VORN_BUILTIN(printenv)
// Defined by the execution and variable units.
VORN_BUILTIN(at)
VORN_BUILTIN(exec)
VORN_BUILTIN(hashstat)
VORN_BUILTIN(rehash)
VORN_BUILTIN(set)
VORN_BUILTIN(setenv)
VORN_BUILTIN(shift)
VORN_BUILTIN(unhash)
VORN_BUILTIN(unset)
VORN_BUILTIN(unsetenv)
VORN_BUILTIN(where)
// Control flow and the other core builtins (sh.func.cpp).
VORN_BUILTIN(break)
VORN_BUILTIN(breaksw)
VORN_BUILTIN(builtins)
VORN_BUILTIN(continue)
VORN_BUILTIN(else)
VORN_BUILTIN(end)
VORN_BUILTIN(eval)
VORN_BUILTIN(filetest)
VORN_BUILTIN(foreach)
VORN_BUILTIN(glob)
VORN_BUILTIN(goto)
VORN_BUILTIN(hup)
VORN_BUILTIN(if)
VORN_BUILTIN(limit)
VORN_BUILTIN(login)
VORN_BUILTIN(logout)
VORN_BUILTIN(nohup)
VORN_BUILTIN(onintr)
VORN_BUILTIN(repeat)
VORN_BUILTIN(suspend)
VORN_BUILTIN(switch)
VORN_BUILTIN(umask)
VORN_BUILTIN(unlimit)
VORN_BUILTIN(while)
#undef VORN_BUILTIN
void bi_alloc(qchar **words, cmd_node *node);
void bi_echo(qchar **words, cmd_node *node);
void bi_source(qchar **words, cmd_node *node);

}  // namespace vorn
