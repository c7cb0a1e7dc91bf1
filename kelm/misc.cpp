// Descriptor routines shared by start-up, sourcing and the executor.
#include "misc.h"

#include <fcntl.h>
#include <unistd.h>

#include "kelm.h"

namespace kelm {

void close_extra_fds() {
    for (int fd = 0; fd < 256; ++fd)
        if (fd != shell_input && fd != shell_output && fd != shell_diag && fd != old_stdin && fd != FD_TTY)
            ::close(fd);
}

void close_std_fds() {
    ::close(0);
    ::close(1);
    ::close(2);
    fds_on_std = 0;
}

void set_cloexec(int fd) {
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int dup_above(int fd, int to) {
    int copy = ::dup(fd);
    if (copy < 0) return -1;
    bool done = to == -1 ? copy > 2 : copy == to;
    if (done) return copy;
    if (to >= 0 && copy > to) {
        ::close(copy);
        return -1;
    }
    // Keep the intermediate copy open while the next one is made, so the next number is new.
    int next = dup_above(fd, to);
    ::close(copy);
    return next;
}

int copy_fd(int fd, int to) {
    if (fd == to) return to;
    if (fd >= 0 && to >= 0) {
        ::close(to);
        return ::dup2(fd, to);
    }
    if (to < 0 && fd >= 0 && fd <= 2) return dup_above(fd, to);
    return fd;
}

int move_fd(int fd, int to) {
    if (fd < 0 || fd == to) return fd;
    int result = to < 0 ? copy_fd(fd, -1) : ::dup2(fd, to);
    if (result != fd) ::close(fd);
    return result;
}

}  // namespace kelm
