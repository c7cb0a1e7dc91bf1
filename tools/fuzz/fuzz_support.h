// Helpers of the in-process fuzz targets: an input as an in-memory file, and the catching of
// the program's exit. A target registered with CATCH_EXIT is linked with exit wrapped; while an
// input runs under run_catching_exit, a fatal error that ends the program ends that input only.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Thrown by the wrapped exit (fuzz_exit.cpp) while an input runs.
struct fuzz_exit {
    int status;
};

inline bool fuzz_exit_caught = false;

// Runs step(); returns -1 when it returns, else the status the program tried to exit with.
template <class Step>
int run_catching_exit(Step step) {
    fuzz_exit_caught = true;
    int status = -1;
    try {
        step();
    } catch (const fuzz_exit &e) {
        status = e.status;
    }
    fuzz_exit_caught = false;
    return status;
}

// A new descriptor of an in-memory file holding the input, positioned at its start (the caller
// closes it); nothing is left on disk.
inline int fuzz_input_fd(const std::uint8_t *data, std::size_t size) {
    int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}
