// The directory stack: the current directory as the top of a ring of entries, the builtins cd,
// chdir, pushd, popd and dirs, canonical path names with the symlinks modes, cdpath, the
// variables kept in step (cwd, owd, dirstack, PWD) and the directory-stack file.
#pragma once

#include "sh.h"

namespace vorn {

struct dir_node {
    dir_node *next;  // toward deeper entries
    dir_node *prev;
    int references;  // held by process records
    qchar *name;     // owned, absolute
};

enum : int {
    DIR_OPT_P = 0x01, DIR_OPT_L = 0x02, DIR_OPT_V = 0x04, DIR_OPT_N = 0x08,
    DIR_OPT_SAVE = 0x10, DIR_OPT_LOAD = 0x20, DIR_OPT_CLEAR = 0x40, DIR_OPT_PREV = 0x80
};

// Entry 0 of the stack (the current directory); null before dirstack_setup.
extern dir_node *current_dir;

// Start-up: the first entry from the system's current directory, PWD or home.
void dirstack_setup(const qchar *home);
// The canonical absolute form of path (taken over); the result is a new or the same string.
// With start empty, only the home fix is applied.
qchar *canon_path(qchar *path, const qchar *start);
// canon_path for a new value of `home` once the variable holds it: the home fix would compare the
// name with its own raw text and give that text back, so it is left out.
qchar *canon_new_home(qchar *path);
// A new string: path with ".." components removed textually against the current entry's name
// when resolve is set (and the path has any), else a copy.
qchar *normalize_dir(const qchar *path, bool resolve);
// dirstack_entry_name(n), the name of entry n for =N, is declared with word expansion (sh.glob.h).
// A process record takes or gives back its hold on an entry; an entry off the stack is freed when
// its last holder lets go.
void dirstack_hold(dir_node *node);
void dirstack_let_go(dir_node *node);
// Takes an entry off the stack: freed at once when no process holds it, else only unlinked.
void dirstack_release(dir_node *node);
void set_cwd_vars(const qchar *name);
void recanon_dirstack();
void set_dirstack_from_var();
void update_dirstack_var();
void read_dirs_file(const qchar *name);
void save_dirs_file(const qchar *name, bool use_default);
void show_dirstack(int options);
// Prints name with the home directory part shown as "~".
void show_dir_with_tilde(const qchar *name);
extern int dirs_quiet;  // the directory-stack file is being read

void bi_cd(qchar **words, cmd_node *node);
void bi_pushd(qchar **words, cmd_node *node);
void bi_popd(qchar **words, cmd_node *node);
void bi_dirs(qchar **words, cmd_node *node);

}  // namespace vorn
