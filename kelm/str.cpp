// The qchar string routines, conversions and word-vector routines. Allocation goes through the
// x-allocators, whose failure ends the shell with "Out of memory", so nothing here checks for null
// results.
#include "str.h"

#include <cstdlib>
#include <cstring>

#include "char.h"
#include "err.h"
#include "kelm.h"
#include "print.h"

namespace kelm {

void *xmalloc(std::size_t n) {
    // A size of 0 becomes 1, because malloc may answer a zero request with null, which would be
    // taken for running out of memory.
    void *p = std::malloc(n ? n : 1);
    if (!p) {
        is_child = 1;
        raise_error(e_out_of_memory);
    }
    return p;
}

void *xcalloc(std::size_t count, std::size_t n) {
    // The product is tested by division, since count * n itself could wrap round: with n = 8 and a
    // 64-bit size_t, any count above 2^61 - 1 is refused. The n != 0 test guards the division.
    if (n != 0 && count > static_cast<std::size_t>(-1) / n) {
        is_child = 1;
        raise_error(e_out_of_memory);
    }
    void *p = std::calloc(count ? count : 1, n ? n : 1);
    if (!p) {
        is_child = 1;
        raise_error(e_out_of_memory);
    }
    return p;
}

void *xrealloc(void *p, std::size_t n) {
    // A null p makes realloc act as malloc, which is how reuse_buffer gets its first block. After
    // success, use only the returned pointer, as the block may have moved.
    void *q = std::realloc(p, n ? n : 1);
    if (!q) {
        is_child = 1;
        raise_error(e_out_of_memory);
    }
    return q;
}

static const qchar empty_qstr[1] = {0};

std::size_t qstr_len(const qchar *s) {
    if (!s) return 0;
    const qchar *p = s;
    while (*p) ++p;
    return static_cast<std::size_t>(p - s);
}

// dst needs room for the characters of src plus the terminator; a null src still writes the
// terminator.
qchar *qstr_copy(qchar *dst, const qchar *src) {
    qchar *d = dst;
    if (src)
        while ((*d++ = *src++) != 0) {
        }
    else
        *d = 0;
    return dst;
}

qchar *qstr_ncopy(qchar *dst, const qchar *src, std::size_t n) {
    std::size_t i = 0;
    if (src)
        for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

qchar *qstr_cat(qchar *dst, const qchar *src) {
    qstr_copy(dst + qstr_len(dst), src);
    return dst;
}

qchar *qstr_chr(const qchar *s, qchar c) {
    if (!s) return nullptr;
    for (;; ++s) {
        // The match is tested before the end, so that searching for 0 finds the terminator. Marks
        // count: a quoted '*' (0x802a) is not found by a search for a plain '*'.
        if (*s == c) return const_cast<qchar *>(s);
        if (*s == 0) return nullptr;
    }
}

qchar *qstr_rchr(const qchar *s, qchar c) {
    if (!s) return nullptr;
    const qchar *found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (*s == 0) return const_cast<qchar *>(found);
    }
}

int qstr_compare(const qchar *a, const qchar *b) {
    if (!a) a = empty_qstr;
    if (!b) b = empty_qstr;
    for (;; ++a, ++b) {
        if (*a != *b) {
            // The end tests come before the subtraction because a quoted character is negative as
            // a signed 16-bit value; without them "a" would sort after "a" followed by a quoted
            // character.
            if (*a == 0) return -1;
            if (*b == 0) return 1;
            return static_cast<std::int16_t>(*a) - static_cast<std::int16_t>(*b);
        }
        if (*a == 0) return 0;
    }
}

int qstr_ncompare(const qchar *a, const qchar *b, std::size_t n) {
    if (!a) a = empty_qstr;
    if (!b) b = empty_qstr;
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b) {
            if (*a == 0) return -1;
            if (*b == 0) return 1;
            return static_cast<std::int16_t>(*a) - static_cast<std::int16_t>(*b);
        }
        if (*a == 0) return 0;
    }
    return 0;
}

qchar *qstr_dup(const qchar *s) { return qstr_dup_len(s, qstr_len(s)); }

// Nothing here looks for a terminator, so s must hold at least n characters. With n = 0, s is
// never read, which lets qstr_dup pass null.
qchar *qstr_dup_len(const qchar *s, std::size_t n) {
    constexpr std::size_t CHUNK = 4;  // characters in one 8-byte move
    qchar *d = static_cast<qchar *>(xmalloc((n + 1) * sizeof(qchar)));
    // Most strings are short words: moves of a fixed size stay inline, where a call to the
    // library's copy would cost more than the copy itself.
    std::size_t i = 0;
    // With n = 6, one move copies characters 0 to 3 and the next loop copies 4 and 5 singly, so
    // nothing past s[n - 1] is read.
    for (; i + CHUNK <= n; i += CHUNK) std::memcpy(d + i, s + i, CHUNK * sizeof(qchar));
    for (; i < n; ++i) d[i] = s[i];
    d[n] = 0;
    return d;
}

qchar *qstr_join(const qchar *a, const qchar *b) {
    std::size_t na = qstr_len(a), nb = qstr_len(b);
    qchar *d = static_cast<qchar *>(xmalloc((na + nb + 1) * sizeof(qchar)));
    // Skipping zero lengths keeps null arguments away from memcpy, which requires valid pointers
    // even for zero bytes.
    if (na) std::memcpy(d, a, na * sizeof(qchar));
    if (nb) std::memcpy(d + na, b, nb * sizeof(qchar));
    d[na + nb] = 0;
    return d;
}

qchar *qstr_terminator(const qchar *s) {
    if (!s) return nullptr;
    while (*s) ++s;
    return const_cast<qchar *>(s);
}

// Compares exactly, marks included, and restarts one character further on after each partial
// match. An empty or null needle matches at the start of hay, even when hay is empty.
qchar *qstr_find(const qchar *hay, const qchar *needle) {
    if (!hay) return nullptr;
    if (!needle || !*needle) return const_cast<qchar *>(hay);
    for (; *hay; ++hay) {
        const qchar *h = hay, *n = needle;
        while (*n && *h == *n) ++h, ++n;
        if (!*n) return const_cast<qchar *>(hay);
    }
    return nullptr;
}

bool qstr_heads(const qchar *prefix, const qchar *s) {
    if (!prefix) return true;
    if (!s) s = empty_qstr;
    for (; *prefix; ++prefix, ++s)
        if ((*prefix & CHAR_MASK) != (*s & CHAR_MASK)) return false;
    return true;
}

qchar qstr_last_char(const qchar *s) {
    if (!s || !*s) return 0;
    return *(qstr_terminator(s) - 1);
}

qchar *strip_marks(qchar *s) {
    if (s)
        for (qchar *p = s; *p; ++p) *p &= CHAR_MASK;
    return s;
}

qchar *set_marks(qchar *s) {
    if (s)
        for (qchar *p = s; *p; ++p) *p |= CHAR_QUOTED;
    return s;
}

// Accepts an optional unquoted '-' followed by unquoted digits. A lone "-" fails, but the empty
// string passes, so a caller that needs a digit must test for emptiness itself. The size of the
// number isn't checked.
bool is_number(const qchar *s) {
    if (!s) return false;
    if (*s == '-') {
        ++s;
        if (!*s) return false;
    }
    for (; *s; ++s)
        if ((*s & CHAR_QUOTED) || !char_is(*s, CC_DIGIT)) return false;
    return true;
}

bool qstr_equal_text(const qchar *s, const char *text) {
    if (!s) s = empty_qstr;
    if (!text) text = "";
    for (; *s && *text; ++s, ++text)
        if ((*s & CHAR_MASK) != static_cast<unsigned char>(*text)) return false;
    return *s == 0 && *text == 0;
}

// The three conversion buffers: each grows by 128 whenever it fills and is reused by the next call.
namespace {
template <typename T>
struct reuse_buffer {
    T *data = nullptr;
    std::size_t size = 0;
    // Returns room for at least need elements, rounded up in steps of 128: a first request for 300
    // gives 384. Growth may move the block, which makes pointers from earlier calls invalid.
    T *fit(std::size_t need) {
        if (need > size) {
            std::size_t n = size ? size : 128;
            while (n < need) n += 128;
            data = static_cast<T *>(xrealloc(data, n * sizeof(T)));
            // Updated only once xrealloc has returned, so an error raised there leaves data and
            // size describing the old block.
            size = n;
        }
        return data;
    }
};
reuse_buffer<qchar> widen_buffer;
reuse_buffer<char> narrow_buffer;
reuse_buffer<char> escaped_buffer;
}  // namespace

qchar *widen_str(const char *text) {
    if (!text) return nullptr;
    std::size_t n = std::strlen(text);
    qchar *d = widen_buffer.fit(n + 1);
    // The cast stops sign extension where char is signed: byte 0xe9 would otherwise become 0xffe9
    // and carry the CHAR_QUOTED bit.
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(text[i]);
    d[n] = 0;
    return d;
}

char *narrow_qstr(const qchar *s) {
    if (!s) return nullptr;
    std::size_t n = qstr_len(s);
    char *d = narrow_buffer.fit(n + 1);
    // Keeps the low 8 bits, dropping the quoted mark along with any other high bits: 0x8061
    // becomes 'a'.
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<char>(s[i] & 0xff);
    d[n] = 0;
    return d;
}

char *narrow_qstr_escaped(const qchar *s) {
    if (!s) return nullptr;
    std::size_t n = qstr_len(s);
    // The worst case is every character quoted, taking two bytes each, plus the terminator.
    char *d = escaped_buffer.fit(2 * n + 1);
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] & CHAR_QUOTED) d[j++] = '\\';
        d[j++] = static_cast<char>(s[i] & 0xff);
    }
    d[j] = 0;
    return d;
}

qchar *qstr_from_text(const char *text) {
    if (!text) text = "";
    std::size_t n = std::strlen(text);
    qchar *d = static_cast<qchar *>(xmalloc((n + 1) * sizeof(qchar)));
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(text[i]);
    d[n] = 0;
    return d;
}

qchar **widen_vec(char *const *vector) {
    std::size_t n = 0;
    if (vector)
        while (vector[n]) ++n;
    qchar **v = vec_new(n + 1);
    for (std::size_t i = 0; i < n; ++i) v[i] = qstr_from_text(vector[i]);
    return v;
}

char **narrow_vec(qchar *const *vector) {
    std::size_t n = vec_len(vector);
    char **v = static_cast<char **>(xcalloc(n + 1, sizeof(char *)));
    // The copy is essential: narrow_qstr reuses one buffer, so without text_dup the entries would
    // point into shared storage that the next word overwrites.
    for (std::size_t i = 0; i < n; ++i) v[i] = text_dup(narrow_qstr(vector[i]));
    return v;
}

void free_text_vec(char **vector) {
    if (!vector) return;
    for (char **p = vector; *p; ++p) std::free(*p);
    std::free(vector);
}

char *text_dup(const char *text) {
    if (!text) text = "";
    std::size_t n = std::strlen(text);
    char *d = static_cast<char *>(xmalloc(n + 1));
    std::memcpy(d, text, n + 1);
    return d;
}

// c is compared with byte values 1 to 255, so 0, negative values and characters carrying the
// quoted mark are never found.
bool char_in_set(const char *set, int c) {
    if (!set) return false;
    for (; *set; ++set)
        if (static_cast<unsigned char>(*set) == c) return true;
    return false;
}

void clear_bytes(void *p, std::size_t n) { std::memset(p, 0, n); }

std::size_t vec_len(qchar *const *v) {
    std::size_t n = 0;
    if (v)
        while (v[n]) ++n;
    return n;
}

qchar **vec_end(qchar **v) { return v + vec_len(v); }

// dst needs vec_len(src) + 1 slots. Only pointers are copied, so both vectors then refer to the
// same words.
qchar **vec_copy_ptrs(qchar **dst, qchar *const *src) {
    std::size_t n = vec_len(src);
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
    dst[n] = nullptr;
    return dst;
}

// Overwrites the null that ended dst, which must have free slots for the words of src and a new
// null.
qchar **vec_append_ptrs(qchar **dst, qchar *const *src) {
    vec_copy_ptrs(vec_end(dst), src);
    return dst;
}

qchar **vec_new(std::size_t slots) {
    return static_cast<qchar **>(xcalloc(slots ? slots : 1, sizeof(qchar *)));
}

// Since the words still belong to a and b, release the result with std::free alone; free_vec on it
// as well as on the sources would free each word twice.
qchar **vec_concat(qchar *const *a, qchar *const *b) {
    qchar **v = vec_new(vec_len(a) + vec_len(b) + 1);
    vec_copy_ptrs(v, a);
    vec_append_ptrs(v, b);
    return v;
}

qchar **vec_clone_ptrs(qchar *const *v) {
    qchar **d = vec_new(vec_len(v) + 1);
    vec_copy_ptrs(d, v);
    return d;
}

qchar **vec_dup(qchar *const *v) {
    std::size_t n = vec_len(v);
    qchar **d = vec_new(n + 1);
    for (std::size_t i = 0; i < n; ++i) d[i] = qstr_dup(v[i]);
    return d;
}

void free_vec(qchar **v) {
    if (!v) return;
    for (qchar **p = v; *p; ++p) std::free(*p);
    std::free(v);
}

// Frees the first n words and shifts the rest down in place; an n beyond the length empties the
// vector. v must not be null, because the shifting loop runs at least once.
void vec_drop_front(qchar **v, std::size_t n) {
    std::size_t len = vec_len(v);
    if (n > len) n = len;
    for (std::size_t i = 0; i < n; ++i) std::free(v[i]);
    std::size_t j = 0;
    // Running to i == len moves the terminating null too: {a, b, c} with n = 2 becomes {c, null}.
    for (std::size_t i = n; i <= len; ++i) v[j++] = v[i];
}

void print_vec(qchar *const *v) {
    if (!v) return;
    for (qchar *const *p = v; *p; ++p) {
        print_formatted("%S", *p);
        if (p[1]) print_formatted(" ");
    }
}

// Marks are kept and words are separated by single spaces. The buffer must hold all characters
// plus one slot per word, for the separators and the terminator: "ls" and "-l" need 2 + 2 + 2 = 6.
// An empty or null vector needs one slot.
qchar *vec_to_line(qchar *const *v, qchar *buffer) {
    qchar *d = buffer;
    if (v)
        for (qchar *const *p = v; *p; ++p) {
            for (const qchar *s = *p; *s; ++s) *d++ = *s;
            if (p[1]) *d++ = ' ';
        }
    *d = 0;
    return buffer;
}

}  // namespace kelm
