// Descriptor routines shared by start-up, sourcing and the executor.
#include "misc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "kelm.h"

namespace kelm {

namespace {

void close_fd_range(int first, int last) {
    if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
    // A kernel without close_range: one at a time.
    for (int fd = first; fd <= last; ++fd) ::close(fd);
}

}  // namespace

void close_extra_fds() {
    constexpr int FD_CLOSE_LIMIT = 256;
    int keep[] = {shell_input, shell_output, shell_diag, old_stdin, FD_TTY};
    std::sort(std::begin(keep), std::end(keep));
    // Each run of numbers between the kept ones goes in one call.
    int from = 0;
    for (int kept : keep) {
        if (kept < from || kept >= FD_CLOSE_LIMIT) continue;
        if (kept > from) close_fd_range(from, kept - 1);
        from = kept + 1;
    }
    if (from < FD_CLOSE_LIMIT) close_fd_range(from, FD_CLOSE_LIMIT - 1);
}

void close_std_fds() {
    ::close(0);
    ::close(1);
    ::close(2);
    fds_on_std = 0;
}

void take_std_fds_as_own() {
    dup2(0, old_stdin);
    dup2(1, shell_output);
    dup2(2, shell_diag);
    set_cloexec(old_stdin);
    set_cloexec(shell_output);
    set_cloexec(shell_diag);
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
