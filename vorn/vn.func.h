// Small pieces of the interactive layer that the core needs from start-up on: the shell level, the
// cache of users' home directories, and the hook runners the command loop calls around a prompt.
#pragma once

#include <csignal>

#include "sh.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "vn.str.h"

namespace vorn {


// A command line the interactive layer builds and runs itself (hooks, sched entries, ls-F),
// freed with its tree however the run ends.
struct owned_command_line {
    word_node head;
    cmd_node *tree = nullptr;
    owned_command_line() { init_word_list(&head); }
    ~owned_command_line() {
        free_tree(tree);
        free_words(&head);
    }
    owned_command_line(const owned_command_line &) = delete;
    owned_command_line &operator=(const owned_command_line &) = delete;
};

// Puts a signal mask back when the scope ends (active unless cleared).
struct mask_restorer {
    sigset_t mask;
    bool active = true;
    ~mask_restorer() {
        if (active) restore_mask(mask);
    }
};

// Output while the editor waits for a key (a scheduled command, the lock's question): the
// terminal goes back to its normal mode and the editor counts as not reading, so that output
// is written as it comes; `resume` redraws the line being edited unless an interrupt arrived
// meanwhile (also one still held back by a blocked mask).
struct editor_pause {
    bool was_reading;
    bool resumed = false;
    editor_pause();
    ~editor_pause();
    editor_pause(const editor_pause &) = delete;
    editor_pause &operator=(const editor_pause &) = delete;
    void resume();
};

// Frees a word vector when the scope ends.
struct vec_holder {
    qchar **v;
    ~vec_holder() { free_vec(v); }
};

void set_shell_level(int delta);
// The user's home directory (a pointer the cache keeps), or null; names beginning with "+" or "-"
// give null. A null user empties the cache.
const qchar *home_dir_cache(const qchar *user);
// When *path begins with home followed by "/" or its end, moves *path past home and returns the
// empty string; else the same against the cached users' directories, returning that user's name;
// else null. A null argument empties the cache.
const qchar *abbreviate_home(const qchar **path);
// The hook aliases run before a prompt; a hook whose run failed is removed as faulty.
void run_precmd_alias();
void run_alias_hook(const qchar *first, const qchar *second);
void run_periodic_alias();
void run_cwdcmd_alias();   // after every change of directory
void run_beepcmd_alias();  // when the bell rings
void note_periodic_time();  // start-up: the periodic hook counts from now
// Sets the alarm for the soonest of auto-logout, the terminal lock (only with lock_allowed; while
// the lock asks, the logout comes the lock's minutes sooner) and the next scheduled command.
void arm_idle_alarm(bool lock_allowed);
void cancel_idle_alarm();
void on_sigalrm_action();  // the main flow's answer to an alarm: its action, then a new alarm
[[noreturn]] void idle_logout();
void lock_terminal();  // returns once the user's password was typed, else logs out
constexpr std::size_t PASSWORD_ROOM = 512;  // a longer answer is refused whole, never cut
// A typed password, erased when the buffer goes.
struct password_buffer {
    char text[PASSWORD_ROOM + 1] = {};
    std::size_t length = 0;
    bool too_long = false;
    password_buffer() = default;
    password_buffer(const password_buffer &) = delete;
    password_buffer &operator=(const password_buffer &) = delete;
    ~password_buffer();
};
// Reads a password without echo from /dev/tty (else the shell's input) up to a newline or the
// end; interrupts are ignored meanwhile, the alarm still comes (auto-logout while the lock asks).
void read_password(const char *prompt, password_buffer &answer);
// The command loop's rewriting of a typed line after alias expansion: the rmstar question
// removes the "rm *" commands not confirmed; the continue lists turn a command naming a
// stopped job into its resumption.
void confirm_rmstar(word_node *head);
void apply_continue_lists(word_node *head);
// Repairs a terminal descriptor after a failed read: 0 asks for a retry, -1 gives up.
int repair_tty_fd(int fd, int error);
qchar *int_to_qstr(long value, qchar *buffer);
// What a command word runs: for an alias its words (into the buffer, else printed after
// "NAME: \t aliased to "), otherwise the command search's description. 1 for an alias.
int explain_command(const qchar *word, qchar *buffer);
void bi_which(qchar **words, cmd_node *node);
void bi_ls_F(qchar **words, cmd_node *node);
// The first job leader whose command runs the editor named by EDITOR or VISUAL ("ed" and "vi"
// when unset), compared by the command's first word without its directory; null when none.
struct proc_rec *find_stopped_editor();
// Brings job back in the foreground and waits for it, with interrupts blocked and the idle alarm
// off meanwhile; a failure ("No such job") is reported and caught here, not passed on.
void resume_editor_job(struct proc_rec *job);

struct word_node;
constexpr int WORDS_TEXT_SIZE = 2048;
// Writes words first to last (from 0) of the word list head as text, separated by blanks, never
// passing size characters: a quoted history character, and a quoted quote or backslash not
// after a backslash, get a backslash first. Returns the end of the text (not terminated).
qchar *render_word_range(qchar *buffer, int size, const word_node *head, int first, int last);
// Every word of head into a buffer of WORDS_TEXT_SIZE characters, terminated.
qchar *words_to_text(qchar *buffer, const word_node *head);

}  // namespace vorn
