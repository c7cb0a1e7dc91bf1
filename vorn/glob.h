// The shell's own pattern expander, exported under the C library's names `glob` and `globfree` so
// that everything in the process uses this one. The result layout and the flag values below are
// part of that exported interface; nothing here may include the C library's own glob header.
#pragma once

extern "C" {

// Flags of a call (GLOB_MAGCHAR is a result bit only).
constexpr int GLOB_APPEND = 0x001;
constexpr int GLOB_DOOFFS = 0x002;
constexpr int GLOB_ERR = 0x004;
constexpr int GLOB_MAGCHAR = 0x008;
constexpr int GLOB_MARK = 0x010;
constexpr int GLOB_NOCHECK = 0x020;
constexpr int GLOB_NOSORT = 0x040;
constexpr int GLOB_QUOTE = 0x080;
constexpr int GLOB_NOMAGIC = 0x100;
constexpr int GLOB_ALTNOT = 0x200;

// Results.
constexpr int GLOB_NOSPACE = -1;
constexpr int GLOB_ABEND = -2;

using glob_error_callback = int (*)(const char *path, int error_number);

struct glob_result {
    int path_count;      // paths in the vector after the offset slots
    int match_count;     // paths the directory walk found in the last call
    int offset_slots;    // empty slots kept at the front of the vector
    int flags;           // the last call's flags, plus GLOB_MAGCHAR
    glob_error_callback error_callback;
    char **paths;        // offset slots, then the paths; null-terminated; owned
};

// Expands pattern into the sorted existing paths that match it, appended to result (see the
// flags). Returns 0, GLOB_NOSPACE (the result holds what was found so far) or GLOB_ABEND.
int glob(const char *pattern, int flags, glob_error_callback error_callback, glob_result *result);
// Frees every path and the vector, and sets the vector to null; a null vector is left alone.
void globfree(glob_result *result);

}
