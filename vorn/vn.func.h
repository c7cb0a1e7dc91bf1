// Small pieces of the interactive layer that the core needs from start-up on: the shell level, the
// cache of users' home directories, and the hook runners the command loop calls around a prompt.
#pragma once

#include "vn.str.h"

namespace vorn {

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
void run_beepcmd_alias();
void note_periodic_time();  // start-up: the periodic hook counts from now
void arm_idle_alarm(bool lock_allowed);
void cancel_idle_alarm();
void on_sigalrm_action();
// Repairs a terminal descriptor after a failed read: 0 asks for a retry, -1 gives up.
int repair_tty_fd(int fd, int error);
qchar *int_to_qstr(long value, qchar *buffer);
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
