// Command-tree execution: walks a parsed tree, applies the nice, nohup, hup
// and time prefixes, decides what runs in the shell and what in a child,
// creates pipes and sets up each command's descriptors for redirections.
#pragma once
#include <sys/types.h>
#include "str.h"

namespace kelm {

struct cmd_node;

extern pid_t last_background_pid;

// Runs the tree; the result is in `status`. pipe_in / pipe_out: two
// descriptors (read end, write end) or null.
void execute_tree(cmd_node *node, int want_tty, int *pipe_in, int *pipe_out);
// Sets up 0, 1 and 2 for the command; raises on a failed open.
void do_redirections(cmd_node *node, int *pipe_in, int *pipe_out);
// A new 8-bit-ready qchar string: the file name of a redirection word.
qchar *expand_redirect_name(cmd_node *node, const qchar *word);
void make_pipe(int *fds);
void refuse_clobber(const char *path);

} // namespace kelm
