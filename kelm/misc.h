// Small descriptor routines of the core: closing everything but the shell's own descriptors,
// duplicating a descriptor above the standard ones, and moving one to a chosen number.
#pragma once

namespace kelm {

// Closes 0 to 255 except shell_input, shell_output, shell_diag, old_stdin and 15.
void close_extra_fds();
// Closes 0, 1 and 2 and clears fds_on_std.
void close_std_fds();
// Makes the shell's own descriptors copies of 0, 1 and 2, as a child that runs commands of its
// own needs, and clears fds_on_std.
void take_std_fds_as_own();
int copy_fd(int fd, int to);
// Duplicates fd until the copy is above 2 (to == -1) or equals to; -1 when a duplicate fails.
int dup_above(int fd, int to);
int move_fd(int fd, int to);
void set_cloexec(int fd);

}  // namespace kelm
