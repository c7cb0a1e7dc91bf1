// The directory stack: the current directory is its top entry, kept in `cwd` and the
// environment's PWD; cd, pushd, popd and dirs; canonical path names; job records hold references
// to entries so that a job can show the directory it was started in.
#pragma once

#include "kelm.h"
#include "str.h"

namespace kelm {

// One entry; the entries and a static head node form a ring.
struct dir_node {
    dir_node *next;  // toward deeper entries
    dir_node *prev;
    int refs;        // held by job records
    qchar *name;     // owned, absolute
};
extern dir_node *dir_current;

// Start-up: the current directory's name is home's text when home names the same directory, else
// PWD's when it does, else the system's. When the system cannot say, the shell tries home and then
// "/", and ends with status 1 when neither works.
void dirstack_setup(const qchar *home);
// The canonical absolute form of path (taken over; a new string is returned). With an empty
// start only the home fix is done; otherwise the components are processed too.
qchar *canon_path(qchar *path, const qchar *start);
// A new home's canonical form (taken over): its components processed, without the home fix,
// which would compare the name with the raw text being set and give that back.
qchar *canon_new_home(qchar *path);
// After home changes: every name made canonical again, cwd and PWD set from the top.
void dirstack_rebuild_names();
// Frees an entry that no job holds; one still held only loses its links.
void dirstack_release(dir_node *node);
// Prints name with home shown as "~" (job directories).
void show_dir_with_tilde(const qchar *home, const qchar *name);

#define KELM_BUILTIN(name) void bi_##name(qchar **words, cmd_node *node);
KELM_BUILTIN(cd)
KELM_BUILTIN(pushd)
KELM_BUILTIN(popd)
KELM_BUILTIN(dirs)
#undef KELM_BUILTIN

}  // namespace kelm
