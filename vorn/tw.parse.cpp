// The completion and listing engine. This part lists choices: the file-type mark of each entry,
// the columns sized to the terminal, and the listing of a whole directory that `ls-F` and the
// listing of an empty file name share.
#include "tw.parse.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sh.glob.h"
#include "sh.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

namespace {

constexpr std::size_t MARK_PATH_ROOM = 512;
constexpr int DEFAULT_COLUMNS = 80;

using entry_text = std::basic_string<qchar>;

// The terminal width the listings wrap to.
int listing_columns() {
    struct winsize size{};
    if (ioctl(shell_output, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return DEFAULT_COLUMNS;
}

bool directory_in_nostat(const qchar *directory) {
    var_node *n = var_lookup(STR_nostat, var_tree);
    if (!n || !n->value) return false;
    for (qchar **w = n->value; *w; ++w) {
        if ((*w)[0] == '*' && (*w)[1] == 0) return true;
        if (wildcard_match(directory, *w)) return true;
    }
    return false;
}

// The last "a" or "A" of listflags, or 0.
qchar dot_file_flag() {
    qchar flag = 0;
    for (const qchar *p = var_value(STR_listflags, var_tree); *p; ++p)
        if ((*p & CHAR_MASK) == 'a' || (*p & CHAR_MASK) == 'A') flag = *p & CHAR_MASK;
    return flag;
}

bool listflags_across() {
    for (const qchar *p = var_value(STR_listflags, var_tree); *p; ++p)
        if ((*p & CHAR_MASK) == 'x') return true;
    return false;
}

}  // namespace

int compare_names_bytes(const qchar *a, const qchar *b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

qchar listing_mark_char(const qchar *directory, const qchar *name) {
    if (!directory || directory_in_nostat(directory)) return ' ';
    std::string path = narrow_qstr(directory);
    if (!path.empty() && path.back() != '/') path += '/';
    path += narrow_qstr(name);
    if (path.size() >= MARK_PATH_ROOM) path.resize(MARK_PATH_ROOM - 1);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return ' ';
    if (S_ISFIFO(st.st_mode)) return '|';
    if (S_ISCHR(st.st_mode)) return '%';
    if (S_ISDIR(st.st_mode)) return '/';
    if (S_ISBLK(st.st_mode)) return '#';
    if (S_ISSOCK(st.st_mode)) return '=';
    if (S_ISLNK(st.st_mode)) {
        if (!var_lookup(STR_listlinks, var_tree)) return '@';
        struct stat target;
        if (stat(path.c_str(), &target) != 0) return '&';
        return S_ISDIR(target.st_mode) ? '>' : '@';
    }
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return '*';
    return ' ';
}

void list_in_columns(const qchar *directory, const std::vector<entry_text> &entries, bool add_marks) {
    if (entries.empty()) return;
    std::size_t widest = 0;
    for (const entry_text &e : entries) widest = std::max(widest, e.size());
    std::size_t cell = widest + (add_marks ? 2 : 1);
    std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(listing_columns()) / cell);
    std::size_t count = entries.size();
    std::size_t rows = (count + columns - 1) / columns;
    bool across = listflags_across();
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            std::size_t i = across ? r * columns + c : r + c * rows;
            if (i >= count) break;
            for (qchar ch : entries[i]) emit_char(ch);
            std::size_t width = entries[i].size();
            if (add_marks) {
                emit_char(listing_mark_char(directory, entries[i].c_str()));
                ++width;
            }
            bool last = across ? (c + 1 == columns || i + 1 == count) : (i + rows >= count);
            if (!last)
                for (; width < cell; ++width) emit_char(' ');
        }
        emit_char('\n');
    }
    flush_output();
}

bool list_directory(const qchar *directory) {
    char *path = text_dup(directory[0] ? narrow_qstr(directory) : ".");
    DIR *dir = opendir(path);
    std::free(path);
    if (!dir) return false;
    qchar flag = dot_file_flag();
    std::vector<entry_text> entries;
    while (struct dirent *d = readdir(dir)) {
        const char *name = d->d_name;
        bool dot_or_dotdot = !std::strcmp(name, ".") || !std::strcmp(name, "..");
        if (flag == 'A' && dot_or_dotdot) continue;
        if (!flag && name[0] == '.') continue;
        entry_text e;
        for (const char *c = name; *c; ++c) e.push_back(static_cast<unsigned char>(*c));
        entries.push_back(std::move(e));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const entry_text &a, const entry_text &b) { return compare_names_bytes(a.c_str(), b.c_str()) < 0; });
    list_in_columns(directory, entries, true);
    return true;
}

}  // namespace vorn
