// Helpers of the in-process fuzz targets: an input as an in-memory file, the catching of the
// program's exit, and a work folder for the files a program reads and writes by name. A target
// registered with CATCH_EXIT is linked with exit wrapped; while an input runs under
// run_catching_exit, a fatal error that ends the program ends that input only.
#pragma once

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// The folder of this process that the program's files go into, the current directory from
// enter_work_dir on (the fuzzer's own paths are absolute); emptied after every input so that no
// input meets another's files, removed when the fuzzer ends.
inline std::string work_dir;

inline void empty_work_dir() {
    DIR *dir = opendir(work_dir.c_str());
    if (!dir) return;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

inline void remove_work_dir() {
    empty_work_dir();
    rmdir(work_dir.c_str());
}

// Makes /tmp/PROGRAM-fuzz-XXXXXX and changes into it.
inline void enter_work_dir(const char *program) {
    std::string name = std::string("/tmp/") + program + "-fuzz-XXXXXX";
    if (!mkdtemp(name.data()) || chdir(name.c_str()) != 0) std::abort();
    work_dir = name;
    std::atexit(remove_work_dir);
}

// A file of the work folder holding the bytes; its name.
inline std::string work_file(const char *name, const std::uint8_t *data, std::size_t size) {
    std::FILE *f = std::fopen(name, "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    return name;
}
