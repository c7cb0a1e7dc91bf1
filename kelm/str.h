// The 16-bit character strings of the command language: every word the shell reads, stores or
// prints is a zero-terminated string of qchar, whose high bit marks a character as quoted. This
// unit holds the string routines, the conversions to and from 8-bit text and the word-vector
// routines shared by the whole shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kelm {

using qchar = std::uint16_t;

// Owns a block from the C allocator (the strings and vectors here are malloc'ed) and frees it
// on every way out, an error's unwinding included.
struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using malloc_ptr = std::unique_ptr<T, free_deleter>;

constexpr qchar CHAR_QUOTED = 0x8000;  // the character was quoted in the input
constexpr qchar CHAR_MASK = 0x7fff;    // removes the quoted mark

// Strings. A null argument counts as the empty string where the contract says so.
std::size_t qstr_len(const qchar *s);
qchar *qstr_copy(qchar *dst, const qchar *src);
// Copies at most n characters; pads with 0 when src is shorter; no terminator when src has n or more.
qchar *qstr_ncopy(qchar *dst, const qchar *src, std::size_t n);
qchar *qstr_cat(qchar *dst, const qchar *src);
// First / last position holding exactly c (full 16 bits), or null; qstr_chr(s, 0) finds the end.
qchar *qstr_chr(const qchar *s, qchar c);
qchar *qstr_rchr(const qchar *s, qchar c);
// 0 when equal, else the signed 16-bit difference at the first mismatch; -1 / 1 when a / b ends first.
int qstr_compare(const qchar *a, const qchar *b);
int qstr_ncompare(const qchar *a, const qchar *b, std::size_t n);
qchar *qstr_dup(const qchar *s);                    // new copy; null gives a new empty string
qchar *qstr_dup_len(const qchar *s, std::size_t n);  // new string of the first n characters of s
qchar *qstr_join(const qchar *a, const qchar *b);  // new a followed by b
qchar *qstr_terminator(const qchar *s);             // the terminating 0, null for null
qchar *qstr_find(const qchar *hay, const qchar *needle);
bool qstr_heads(const qchar *prefix, const qchar *s);  // quoted marks ignored
qchar qstr_last_char(const qchar *s);
qchar *strip_marks(qchar *s);
qchar *set_marks(qchar *s);
bool is_number(const qchar *s);
bool qstr_equal_text(const qchar *s, const char *text);  // s (marks ignored) equals the 8-bit text

// Conversions. widen_str / narrow_qstr / narrow_qstr_escaped return a buffer that the next call of the
// same routine reuses: copy what you keep. Null in gives null out.
qchar *widen_str(const char *text);
char *narrow_qstr(const qchar *s);
char *narrow_qstr_escaped(const qchar *s);  // a backslash before every quoted character
qchar **widen_vec(char *const *vector);     // new vector of new strings
char **narrow_vec(qchar *const *vector);    // new vector of new strings (free with free_text_vec)
void free_text_vec(char **vector);
char *text_dup(const char *text);           // new copy; null gives a new empty string
qchar *qstr_from_text(const char *text);    // new qchar copy of an 8-bit text (null gives empty)
bool char_in_set(const char *set, int c);
void clear_bytes(void *p, std::size_t n);

// Word vectors: null-terminated arrays of owned qchar strings.
std::size_t vec_len(qchar *const *v);
qchar **vec_end(qchar **v);
qchar **vec_copy_ptrs(qchar **dst, qchar *const *src);
qchar **vec_append_ptrs(qchar **dst, qchar *const *src);
qchar **vec_concat(qchar *const *a, qchar *const *b);  // words shared, new vector
qchar **vec_clone_ptrs(qchar *const *v);                // words shared, new vector
qchar **vec_dup(qchar *const *v);                       // new copies of every word
qchar **vec_new(std::size_t slots);                     // zero-filled vector of slots entries
void free_vec(qchar **v);                               // words and vector; null ignored
// Owns a word vector (words and vector) and frees it on every way out.
struct vec_owner {
    qchar **v;
    ~vec_owner() { free_vec(v); }
};
void vec_drop_front(qchar **v, std::size_t n);
void print_vec(qchar *const *v);
qchar *vec_to_line(qchar *const *v, qchar *buffer);

// Memory from the shell's allocator that aborts the shell with "Out of memory" instead of returning
// null: use these instead of checking malloc's result.
void *xmalloc(std::size_t n);
void *xcalloc(std::size_t count, std::size_t n);
void *xrealloc(void *p, std::size_t n);

}  // namespace kelm
