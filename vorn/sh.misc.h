// Small descriptor routines of the core: closing everything but the shell's own descriptors,
// duplicating a descriptor above the standard ones, and moving one to a chosen number.
#pragma once

namespace vorn {

// Closes 0 to 255 except shell_input, shell_output, shell_diag, old_stdin and 15.
void close_extra_fds();
// In a child that runs shell code: 0, 1 and 2 become the shell's own input copy, output and
// diagnostic descriptors, and the shell input is closed.
void take_std_fds_as_own();
// Closes 0, 1 and 2 and clears fds_on_std.
void close_std_fds();
int copy_fd(int fd, int to);
// Duplicates fd until the copy is above 2 (to == -1) or equals to; -1 when a duplicate fails.
int dup_above(int fd, int to);
int move_fd(int fd, int to);
void set_cloexec(int fd);

}  // namespace vorn
