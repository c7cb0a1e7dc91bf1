// The pattern expander: compiles one pattern of bytes into 16-bit values in which meta characters
// carry a marker bit (so that a protected "*" is told apart from a meta one), then walks only the
// directories that the pattern's meta segments require and collects the paths that exist.
// Exported with C linkage under the C library's names; see glob.h.
#include "glob.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

using gchar = std::uint16_t;

constexpr gchar G_META = 0x8000;
constexpr gchar G_PROTECTED = 0x4000;
constexpr gchar G_BYTE = 0x00ff;
constexpr gchar G_ANY_STRING = G_META | '*';
constexpr gchar G_ONE_CHAR = G_META | '?';
constexpr gchar G_SET_START = G_META | '[';
constexpr gchar G_SET_END = G_META | ']';
constexpr gchar G_RANGE = G_META | '-';
constexpr gchar G_NOT_BANG = G_META | '!';
constexpr gchar G_NOT_CARET = G_META | '^';

// Pattern and path buffers hold this many characters, the terminator included.
constexpr std::size_t GLOB_BUFFER = 1024;

struct glob_call {
    glob_result *result;
    gchar negation_marker;
    bool negate;  // the pattern began with the negation character
};

bool is_meta(gchar c) { return (c & G_META) != 0; }

// Copies the pattern's bytes, marking each character that a backslash protects under GLOB_QUOTE.
void copy_pattern(const char *pattern, int flags, gchar *out) {
    std::size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(pattern); *p && n < GLOB_BUFFER - 1; ++p) {
        if ((flags & GLOB_QUOTE) && *p == '\\') {
            if (p[1] == 0)
                out[n++] = '\\' | G_PROTECTED;  // a trailing backslash stands for itself
            else
                out[n++] = static_cast<gchar>(*++p | G_PROTECTED);
            continue;
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

bool has_set_end(const gchar *p) {
    for (; *p; ++p)
        if (*p == ']') return true;
    return false;
}

// Compiles the copied pattern in place of out; returns whether it held meta characters.
bool compile_pattern(const gchar *in, gchar negation_char, gchar negation_marker, gchar *out) {
    bool magic = false;
    std::size_t n = 0;
    auto put = [&](gchar c) {
        if (n < GLOB_BUFFER - 1) out[n++] = c;
    };
    for (const gchar *p = in; *p;) {
        gchar c = *p++;
        if (c & G_PROTECTED) {
            put(c & G_BYTE);
            continue;
        }
        if (c == '[') {
            const gchar *q = p;
            bool negated = *q == negation_char;
            if (negated) ++q;
            if (*q && has_set_end(q + 1)) {
                put(G_SET_START);
                if (negated) put(negation_marker);
                do {
                    put(*q++ & G_BYTE);
                    if (*q == '-' && q[1] && q[1] != ']') {
                        put(G_RANGE);
                        put(q[1] & G_BYTE);
                        q += 2;
                    }
                } while (*q != ']');
                put(G_SET_END);
                p = q + 1;
                magic = true;
                continue;
            }
            put('[');
            continue;
        }
        if (c == '?') {
            put(G_ONE_CHAR);
            magic = true;
        } else if (c == '*') {
            if (n == 0 || out[n - 1] != G_ANY_STRING) put(G_ANY_STRING);
            magic = true;
        } else {
            put(c);
        }
    }
    out[n] = 0;
    return magic;
}

// Matches the run of compiled characters up to the next any-string marker or end, one name
// character each, at name; on success name and pattern are left past the run.
bool glob_match_run(const unsigned char *&name, const gchar *&pattern, const gchar *end, gchar negation_marker) {
    const unsigned char *n = name;
    const gchar *p = pattern;
    while (p < end && *p != G_ANY_STRING) {
        gchar c = *p++;
        gchar k = *n++;
        if (c == G_ONE_CHAR) {
            if (!k) return false;
            continue;
        }
        if (c == G_SET_START) {
            if (!k) return false;
            bool negated = *p == negation_marker;
            if (negated) ++p;
            bool hit = false;
            while (p < end && (c = *p++) != G_SET_END) {
                if (*p == G_RANGE) {
                    if (c <= k && k <= p[1]) hit = true;
                    p += 2;
                } else if (c == k) {
                    hit = true;
                }
            }
            if (hit == negated) return false;
            continue;
        }
        if (k != c) return false;
    }
    name = n;
    pattern = p;
    return true;
}

// Whether name matches the segment pattern[0..end) as a whole. A run between two any-string
// markers is placed at its first fit, since a later fit only leaves the rest less room; so only
// the run after the last one is tried at every position, within name length times segment length.
bool glob_match(const unsigned char *name, const gchar *pattern, const gchar *end, gchar negation_marker) {
    if (!glob_match_run(name, pattern, end, negation_marker)) return false;
    for (;;) {
        // A range at the segment's end takes its upper bound from past it, and the run ends there.
        if (pattern >= end) return *name == 0;
        while (pattern < end && *pattern == G_ANY_STRING) ++pattern;
        if (pattern == end) return true;
        const gchar *run = pattern;
        for (;; ++name) {
            const unsigned char *after = name;
            const gchar *rest = run;
            if (glob_match_run(after, rest, end, negation_marker)) {
                if (rest < end) {  // another any-string follows
                    name = after;
                    pattern = rest;
                    break;
                }
                if (!*after) return true;
            }
            if (!*name) return false;
        }
    }
}

int glob_add_path(glob_result *result, const char *path) {
    std::size_t slots = static_cast<std::size_t>(result->offset_slots) + static_cast<std::size_t>(result->path_count) + 2;
    bool first = result->paths == nullptr;
    auto *grown = static_cast<char **>(std::realloc(result->paths, slots * sizeof(char *)));
    if (!grown) return GLOB_NOSPACE;
    if (first)
        for (int i = 0; i < result->offset_slots; ++i) grown[i] = nullptr;
    result->paths = grown;
    char *copy = static_cast<char *>(std::malloc(std::strlen(path) + 1));
    if (!copy) return GLOB_NOSPACE;
    std::strcpy(copy, path);
    grown[result->offset_slots + result->path_count++] = copy;
    grown[result->offset_slots + result->path_count] = nullptr;
    return 0;
}

int glob_walk_segments(glob_call &call, char *path, char *path_end, const gchar *pattern);

// The end of the pattern: the path is added when it exists.
int glob_found(glob_call &call, char *path, char *path_end) {
    *path_end = 0;
    struct stat st;
    if (lstat(path, &st) != 0) return 0;
    if ((call.result->flags & GLOB_MARK) && path_end > path && path_end[-1] != '/' &&
        path_end + 1 < path + GLOB_BUFFER) {
        struct stat target;
        if (S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && stat(path, &target) == 0 && S_ISDIR(target.st_mode))) {
            *path_end++ = '/';
            *path_end = 0;
        }
    }
    ++call.result->match_count;
    return glob_add_path(call.result, path);
}

// Reads the directory named by the path so far and goes on below each entry the segment
// [segment, segment_end) selects.
int glob_read_dir(glob_call &call, char *path, char *path_end, const gchar *segment, const gchar *segment_end) {
    *path_end = 0;
    const char *dir_name = path_end == path ? "." : path;
    DIR *dir = opendir(dir_name);
    if (!dir) {
        glob_result *r = call.result;
        if ((r->error_callback && r->error_callback(dir_name, errno) != 0) || (r->flags & GLOB_ERR)) return GLOB_ABEND;
        return 0;
    }
    int error = 0;
    bool dot_allowed = *segment == '.';
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.' && !dot_allowed) continue;
        std::size_t length = std::strlen(entry->d_name);
        // A path that would not fit the buffer is skipped rather than cut to another name.
        if (static_cast<std::size_t>(path_end - path) + length >= GLOB_BUFFER - 1) continue;
        std::memcpy(path_end, entry->d_name, length + 1);
        bool matched = glob_match(reinterpret_cast<const unsigned char *>(entry->d_name), segment, segment_end,
                                  call.negation_marker);
        if (matched != call.negate) {
            error = glob_walk_segments(call, path, path_end + length, segment_end);
            if (error) break;
        }
    }
    closedir(dir);
    return error;
}

int glob_walk_segments(glob_call &call, char *path, char *path_end, const gchar *pattern) {
    for (;;) {
        if (*pattern == 0) return glob_found(call, path, path_end);
        const gchar *end = pattern;
        bool meta = false;
        while (*end && *end != '/') meta |= is_meta(*end++);
        if (meta) return glob_read_dir(call, path, path_end, pattern, end);
        while (*end == '/') ++end;
        for (; pattern < end; ++pattern) {
            if (path_end >= path + GLOB_BUFFER - 1) return 0;  // too long to exist as given
            *path_end++ = static_cast<char>(*pattern & G_BYTE);
        }
    }
}

int glob_start_walk(glob_call &call, const gchar *compiled) {
    char path[GLOB_BUFFER];
    path[0] = 0;
    return glob_walk_segments(call, path, path, compiled);
}

// The pattern itself, for GLOB_NOCHECK and GLOB_NOMAGIC: backslashes removed under GLOB_QUOTE.
int add_pattern_itself(glob_result *result, const char *pattern, int flags) {
    if (!(flags & GLOB_QUOTE)) return glob_add_path(result, pattern);
    std::size_t length = std::strlen(pattern);
    char *plain = static_cast<char *>(std::malloc(length + 1));
    if (!plain) return GLOB_NOSPACE;
    char *out = plain;
    for (const char *p = pattern; *p; ++p) {
        if (*p == '\\' && p[1]) ++p;
        *out++ = *p;
    }
    *out = 0;
    int error = glob_add_path(result, plain);
    std::free(plain);
    return error;
}

int compare_paths(const void *a, const void *b) {
    return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

}  // namespace

extern "C" int glob(const char *pattern, int flags, glob_error_callback error_callback, glob_result *result) {
    if (!(flags & GLOB_APPEND)) {
        result->path_count = 0;
        result->paths = nullptr;
        if (!(flags & GLOB_DOOFFS)) result->offset_slots = 0;
    }
    result->flags = flags & ~GLOB_MAGCHAR;
    result->error_callback = error_callback;
    result->match_count = 0;
    int old_count = result->path_count;

    glob_call call{result, static_cast<gchar>((flags & GLOB_ALTNOT) ? G_NOT_CARET : G_NOT_BANG), false};
    char negation_char = (flags & GLOB_ALTNOT) ? '^' : '!';
    const char *rest = pattern;
    if (*rest == negation_char) {
        call.negate = true;
        ++rest;
    }
    gchar copied[GLOB_BUFFER], compiled[GLOB_BUFFER];
    copy_pattern(rest, flags, copied);
    bool magic = compile_pattern(copied, static_cast<unsigned char>(negation_char), call.negation_marker, compiled);
    if (magic) result->flags |= GLOB_MAGCHAR;
    if (compiled[0]) {
        int error = glob_start_walk(call, compiled);
        if (error) return error;
    }
    if (result->path_count == old_count) {
        if ((flags & GLOB_NOCHECK) || ((flags & GLOB_NOMAGIC) && !magic)) return add_pattern_itself(result, pattern, flags);
        return 0;
    }
    if (!(flags & GLOB_NOSORT))
        std::qsort(result->paths + result->offset_slots + old_count, static_cast<std::size_t>(result->path_count - old_count),
                   sizeof(char *), compare_paths);
    return 0;
}

extern "C" void globfree(glob_result *result) {
    if (!result->paths) return;
    for (int i = 0; i < result->path_count; ++i) std::free(result->paths[result->offset_slots + i]);
    std::free(result->paths);
    result->paths = nullptr;
}
