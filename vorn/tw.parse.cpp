// The completion and listing engine. The editor hands it the line and the cursor; it finds the
// word before the cursor, decides what kind of item the word must be from its position, its form
// and the completion rules, walks the items of that kind, and completes the word in the line,
// lists the choices in columns with file-type marks, or corrects its spelling. `ls-F` shares the
// column listing.
#include "tw.parse.h"

#include <algorithm>
#include <cerrno>
#include <pwd.h>
#include <cstring>
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ed.h"
#include "sh.char.h"
#include "sh.dir.h"
#include "sh.func.h"
#include "sh.glob.h"
#include "sh.h"
#include "sh.print.h"
#include "sh.set.h"
#include "tw.comp.h"
#include "tw.help.h"
#include "tw.init.h"
#include "vn.const.h"
#include "vn.func.h"

namespace vorn {

namespace {

// Size of the buffer the mark test's path would fill: a joined path of 512 bytes or more is cut to
// 511 before it is tested.
constexpr std::size_t MARK_PATH_ROOM = 512;
constexpr int DEFAULT_COLUMNS = 80;

using entry_text = std::basic_string<qchar>;

// The terminal width the listings wrap to.
int listing_columns() {
    // Output that is not a terminal fails the ioctl, and some terminals report zero columns; both
    // give the default, so callers can divide by or into the result without testing it.
    struct winsize size{};
    if (ioctl(shell_output, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return DEFAULT_COLUMNS;
}

// A lone "*" in nostat covers every directory and is settled without pattern matching; any other
// word is a pattern the directory text must match as it was passed in. An unset or empty variable
// covers none.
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
    // The walk goes on to the end of the value instead of stopping at the first hit, so with "aA"
    // the result is 'A' and with "Aa" it is 'a'.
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

// Compares only the low byte of each character, unsigned, so bytes from 0x80 up sort after ASCII.
// The terminating zero takes part: "ab" against "abc" compares 0 with 'c' at the third place and
// sorts first.
int compare_names_bytes(const qchar *a, const qchar *b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

void sort_names(std::vector<entry_text> &names) {
    std::sort(names.begin(), names.end(),
              [](const entry_text &a, const entry_text &b) { return compare_names_bytes(a.c_str(), b.c_str()) < 0; });
}

// The mark comes from lstat, so a link is judged as a link and not as its target. A null directory
// or one covered by nostat gives a blank without touching the file system, and so does a name that
// cannot be examined. The execute bits are tested last, because directories usually carry them too
// and must get '/' instead of '*'.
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
        // Without listlinks the target is never examined and a link is plainly '@'. With it, a
        // second stat follows the link: '&' when the target cannot be reached, '>' when it is a
        // directory, '@' for the rest.
        if (!var_lookup(STR_listlinks, var_tree)) return '@';
        struct stat target;
        if (stat(path.c_str(), &target) != 0) return '&';
        return S_ISDIR(target.st_mode) ? '>' : '@';
    }
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return '*';
    return ' ';
}

// Lays names out in a grid of equal cells, filled down the columns unless listflags has 'x'.
// Twenty names with the widest at 10 and marks on give cells of 12; on 80 columns that is 6
// columns and (20 + 5) / 6 = 4 rows.
void list_in_columns(const qchar *directory, const std::vector<entry_text> &entries, bool add_marks) {
    if (entries.empty()) return;
    std::size_t widest = 0;
    for (const entry_text &e : entries) widest = std::max(widest, e.size());
    std::size_t cell = widest + (add_marks ? 2 : 1);
    // A name wider than the terminal would make the quotient zero; at least one column keeps the
    // row division below valid and puts such names one to a line.
    std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(listing_columns()) / cell);
    std::size_t count = entries.size();
    std::size_t rows = (count + columns - 1) / columns;
    bool across = listflags_across();
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            // With 20 names in 4 rows, going down, row 0 shows 0, 4, 8, 12 and 16, and the next
            // index, 20, ends the row. Going across with 6 columns, row 3 starts at 18 and stops
            // after 19.
            std::size_t i = across ? r * columns + c : r + c * rows;
            if (i >= count) break;
            for (qchar ch : entries[i]) emit_char(ch);
            std::size_t width = entries[i].size();
            if (add_marks) {
                emit_char(listing_mark_char(directory, entries[i].c_str()));
                ++width;
            }
            // The last cell of a row gets no padding, so lines have no trailing blanks of their
            // own. Going down, the right neighbour is `rows` further on, so the cell is last when
            // that index is past the end.
            bool last = across ? (c + 1 == columns || i + 1 == count) : (i + rows >= count);
            if (!last)
                for (; width < cell; ++width) emit_char(' ');
        }
        emit_char('\n');
    }
    flush_output();
}

bool list_directory(const qchar *directory) {
    // An empty directory means the current one. Only the opened path becomes "."; the listing
    // below still gets the empty text, which makes the mark test look up each bare name.
    char *path = text_dup(directory[0] ? narrow_qstr(directory) : ".");
    DIR *dir = opendir(path);
    std::free(path);
    if (!dir) return false;
    qchar flag = dot_file_flag();
    std::vector<entry_text> entries;
    while (struct dirent *d = readdir(dir)) {
        const char *name = d->d_name;
        bool dot_or_dotdot = !std::strcmp(name, ".") || !std::strcmp(name, "..");
        // Three cases for dot names: with 'A' they are shown except "." and "..", with 'a' all are
        // shown, and with neither flag every name starting with a dot is hidden.
        if (flag == 'A' && dot_or_dotdot) continue;
        if (!flag && name[0] == '.') continue;
        entry_text e;
        // Each byte is widened as unsigned, so an 8-bit character does not become a negative value
        // and spill into the bits above the character.
        for (const char *c = name; *c; ++c) e.push_back(static_cast<unsigned char>(*c));
        entries.push_back(std::move(e));
    }
    closedir(dir);
    sort_names(entries);
    list_in_columns(directory, entries, true);
    return true;
}

}  // namespace vorn

// ---- completion: finding the word, searching the items, editing the line ----

namespace vorn {

// While set, a search wants one settled name: a match equal to the typed text ends the walk even
// without recexact, an ambiguity at the typed length does not end it early, and no suffix is
// added.
bool unique_only = false;

namespace {

// Limit on the cursor position accepted by complete_or_list, and the size, plus a terminator, of
// the buffer explain_command writes into.
constexpr int LINE_ROOM = 2048;
// While completing with autocorrect: a directory part that does not open is to be corrected
// (the search gives -2) instead of reported.
bool dir_error_is_spelling = false;
// A recognized name is cut to this many characters.
constexpr std::size_t NAME_ROOM = 255;
// Limit on a word handed to pattern expansion, and on the text gathered while expanding variable
// references.
constexpr std::size_t DIR_ROOM = 512;

// The quote state used below is one character: zero outside quotes, a backslash when the next
// character is quoted by one, or the open quote character itself.
constexpr qchar QUOTE_NONE = 0;
constexpr qchar QUOTE_BACKSLASH = '\\';

// The word before the cursor as the engine sees it: quotes removed and the characters they
// protected marked quoted; where it and its command start in that copy and in the typed line.
struct typed_word {
    // Offsets into this copy and offsets into the line drift apart with each removed quote or
    // backslash, so the two kinds must not be mixed: searching uses the copy, deleting and
    // inserting use typed_start.
    qstring copy;
    std::size_t word_start = 0, command_start = 0;  // in copy
    int typed_start = 0;                            // in the line
    qchar open_quote = QUOTE_NONE;                  // the quote open at the cursor
    qstring word() const { return copy.substr(word_start); }
};

// Tells which characters would act specially if left bare, and so must carry the quoted mark.
// Inside double quotes "$" and a backquote still act, so there they are not counted as protected;
// "#" is never counted.
bool special_in_quotes(qchar c, qchar quote) {
    if (quote == '"' && (c == '$' || c == '`')) return false;
    if (c == '#') return false;
    return char_is(c, CC_QUOTE | CC_BACKQUOTE | CC_WORDBREAK | CC_PATTERN | CC_ESCAPE | CC_DOLLAR) || c == '~' ||
           c == ' ' || c == '\t';
}

// Whether a backslash quotes what follows: outside quotes always; inside double quotes only
// the history character (elsewhere there it is a character of the word).
bool opens_backslash(qchar quote, qchar next) {
    return quote == QUOTE_NONE || (quote == '"' && history_char && (next & CHAR_MASK) == history_char);
}

// One pass up to the cursor, with the quote state carried along. For `cat "a b` the copy is `cat a
// b` with the second blank marked, word_start is 4, typed_start is 4 (the quote itself) and
// open_quote is the double quote, so the word is `a b` and not `b`.
typed_word extract_word(const qchar *line, int cursor) {
    typed_word t;
    qchar q = QUOTE_NONE;
    qchar outer = QUOTE_NONE;  // the quote a backslash inside double quotes returns to
    bool in_backquote = false, start_next_word = false, start_next_command = false;
    std::size_t saved_word = 0, saved_command = 0;
    int saved_typed = 0;
    for (int i = 0; i < cursor; ++i) {
        qchar c = line[i] & CHAR_MASK;
        // A break only raises a flag; the new start is recorded at the following character. In a
        // run of blanks each blank raises it again, so the start ends up on the first character
        // after the run.
        if (start_next_word) {
            t.word_start = t.copy.size();
            t.typed_start = i;
            start_next_word = false;
        }
        if (start_next_command) {
            t.command_start = t.copy.size();
            start_next_command = false;
        }
        // The backslash itself was dropped from the copy; the character after it is marked only if
        // it would otherwise be special, so `\x` becomes a plain x. The state then returns to the
        // enclosing double quotes, if there were such.
        if (q == QUOTE_BACKSLASH) {
            t.copy.push_back(c == history_char ? c | CHAR_QUOTED : (special_in_quotes(c, q) ? c | CHAR_QUOTED : c));
            q = outer;
            outer = QUOTE_NONE;
            continue;
        }
        if ((c == '\'' || c == '"') && (q == QUOTE_NONE || q == c)) {
            q = q == c ? QUOTE_NONE : c;
            continue;
        }
        // A character at or after the cursor is not consulted, because only the text before it is
        // being read. A backslash that does not quote here falls through and is kept as a
        // character of the word.
        if (c == '\\' && opens_backslash(q, i + 1 < cursor ? line[i + 1] : 0)) {
            outer = q;
            q = QUOTE_BACKSLASH;
            continue;
        }
        // A backquote opens a command of its own, in double quotes too. In "echo `ls fo" the word
        // is "fo" and its command starts at "ls". The closing backquote restores the saved starts,
        // so in "echo a`ls`b" the word is again the whole of "a`ls`b".
        if (c == '`' && q != '\'') {
            if (!in_backquote) {
                saved_word = t.word_start;
                saved_command = t.command_start;
                saved_typed = t.typed_start;
                t.copy.push_back(c);
                t.word_start = t.command_start = t.copy.size();
                t.typed_start = i + 1;
            } else {
                t.copy.push_back(c);
                t.word_start = saved_word;
                t.command_start = saved_command;
                t.typed_start = saved_typed;
            }
            in_backquote = !in_backquote;
            continue;
        }
        // Quoted characters never reach the separator tests below, which is what keeps a quoted
        // blank or semicolon from starting a new word or command.
        if (q != QUOTE_NONE) {
            t.copy.push_back(special_in_quotes(c, q) ? c | CHAR_QUOTED : c);
            continue;
        }
        t.copy.push_back(c);
        if (char_is(c, CC_CMDSEP)) start_next_command = true;
        if (char_is(c, CC_WORDBREAK) && c != '#') start_next_word = true;
    }
    // The cursor stands right after a separator: the word is empty and begins at the cursor. For
    // "ls " both word_start and typed_start are 3.
    if (start_next_word) {
        t.word_start = t.copy.size();
        t.typed_start = cursor;
    }
    if (start_next_command) t.command_start = t.copy.size();
    t.open_quote = q;
    return t;
}

// Whether the word starting at `start` of the line is a command word.
bool in_command_position(const qchar *line, int start) {
    // The parity tells which way a backquote met later opens: with an odd count before the word,
    // the nearest one to the left is still open and the word may be its first; with an even count
    // it closed an earlier command.
    int backquotes = 0;
    for (int i = 0; i < start; ++i)
        if ((line[i] & CHAR_MASK) == '`') ++backquotes;
    bool passed_space = false;
    // Scans left from the word over blanks, quotes and redirection signs. For "ls | fo" it meets
    // the bar and answers true; for "ls fo" it passes the blank, then meets "s" and answers false.
    // Reaching the start of the line answers true.
    for (int i = start - 1; i >= 0; --i) {
        qchar c = line[i] & CHAR_MASK;
        if (c == ';' || c == '|' || (c == '`' && backquotes % 2 == 1)) return true;
        // An ampersand normally ends a command, but after ">" it belongs to a redirection, and
        // what follows it is then a file name.
        if (c == '&') {
            int j = i - 1;
            while (j >= 0 && ((line[j] & CHAR_MASK) == ' ' || (line[j] & CHAR_MASK) == '\t')) --j;
            return !(j >= 0 && (line[j] & CHAR_MASK) == '>');
        }
        // A parenthesis opens a command only at the start of the line or after a command
        // separator, blanks aside; elsewhere it opens something else, such as a word list.
        if (c == '(') {
            int j = i - 1;
            while (j >= 0 && ((line[j] & CHAR_MASK) == ' ' || (line[j] & CHAR_MASK) == '\t')) --j;
            return j < 0 || char_is(line[j], CC_CMDSEP);
        }
        if (c == ' ' || c == '\t' || c == '\'' || c == '"' || c == '<' || c == '>') {
            passed_space = true;
            continue;
        }
        if (passed_space) return false;
    }
    return true;
}

// ---- searching ----

struct search_request {
    // The request is a copy taken before the search, so the caller's word can be overwritten with
    // the result while the original is still being read.
    qstring word;     // the whole word being completed
    int kind;
    int code;
    bool listing;
    qstring pattern;  // select pattern (or rule text), empty when none
    int suffix;       // 0 automatic, -1 none, or the character
};

// The working state of one search. dir_part stays as typed while search_dir holds its expanded
// form: files are looked up in the second, but the word is rebuilt with the first, so "~/fo" keeps
// its "~" in the line.
struct search_state {
    qstring dir_part, name_part, target, search_dir;
    int kind = ITEM_FILE;
    int flags = 0;
    bool pattern_on = false;
    qstring pattern;
    // For commands and user names this is filled even when nothing is to be listed, since it also
    // serves to spot duplicates.
    std::vector<qstring> entries;  // the listing
    std::vector<qstring> cycled;
    qstring expanded;              // the recognized name
    // `count` is the matches accepted, `ignored` those set aside by fignore; when only the second
    // is above zero, the walk is made again with fignore off.
    int count = 0, ignored = 0;
    // Runs from 0, the same name, to 4, nothing close; an item must be strictly lower to replace
    // the one held.
    int best = 4;                  // spelling closeness so far
};

bool ignore_case_mode() {
    var_node *n = var_lookup(STR_complete, var_tree);
    return n && n->value && n->value[0] && qstr_equal_text(n->value[0], "enhance");
}

// Case folded ("-" and "_" alike); 8-bit letters only when the display is not ASCII-only.
qchar fold(qchar c) {
    c &= CHAR_MASK;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c >= 0x80 && !ascii_only_display) return static_cast<qchar>(char_to_lower(c));
    if (c == '_') return '-';
    return c;
}

bool is_dash(qchar c) { return c == '-' || c == '_'; }

// Whether the item begins with the target. Ignoring case, a "-", "_" or "." of the target also
// skips ahead in the item to its next "-" or "_" (either), or ".": so "f-b" finds "foo_bar".
bool begins_with(const qstring &item, const qstring &target, bool enhance) {
    // Tracing "f-b" on "foo_bar": f takes one character, "-" skips "oo" and steps past "_", then b
    // meets "b". An empty target matches every item, and a separator with no counterpart left in
    // the item fails.
    std::size_t i = 0;
    for (std::size_t j = 0; j < target.size(); ++j) {
        qchar b = target[j] & CHAR_MASK;
        if (enhance && (is_dash(b) || b == '.')) {
            while (i < item.size() && !(b == '.' ? (item[i] & CHAR_MASK) == '.' : is_dash(item[i] & CHAR_MASK))) ++i;
            if (i == item.size()) return false;
            ++i;
            continue;
        }
        if (i == item.size()) return false;
        qchar a = item[i++] & CHAR_MASK;
        if (enhance ? fold(a) != fold(b) : a != b) return false;
    }
    return true;
}

// The slash is added only after a non-empty directory, so an empty one yields a path relative to
// the current directory instead of one at the root.
std::string path_text(const qstring &dir, const qstring &name) {
    std::string path = narrow_qstr(dir.c_str());
    if (!path.empty() && path.back() != '/') path += '/';
    path += narrow_qstr(name.c_str());
    return path;
}

// Follows links, so a link to a directory counts as one. The empty path stands for the current
// directory.
bool is_dir_path(const std::string &path) {
    struct stat st;
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each word of fignore is a plain ending, not a pattern: ".o" matches "main.o", and also a file
// named just ".o".
bool fignored(const qstring &item) {
    var_node *n = var_lookup(STR_fignore, var_tree);
    if (!n) return false;
    for (qchar **w = n->value; w && *w; ++w) {
        qstring end = *w;
        if (item.size() >= end.size() && item.compare(item.size() - end.size(), end.size(), end) == 0) return true;
    }
    return false;
}

bool is_file_kind(int kind) {
    int k = kind & ~ITEM_PATH;
    return k == ITEM_FILE || k == ITEM_DIRECTORY || k == ITEM_TEXT || k == ITEM_NONE || k == ITEM_EXPLAIN;
}

// Shortens the recognized name to what it has in common with the item. -1: ambiguous at the
// typed length.
int recognize_prefix(search_state &s, const qstring &item, bool enhance) {
    // The count already includes this item, so 1 means it is the first and is taken whole. With
    // "foobar" held and "foobaz" next, the common length is 5 and "fooba" remains.
    if (s.count == 1) {
        s.expanded = item.substr(0, NAME_ROOM);
        return 0;
    }
    std::size_t n = 0;
    while (n < s.expanded.size() && n < item.size() &&
           (enhance ? fold(s.expanded[n]) == fold(item[n]) : (s.expanded[n] & CHAR_MASK) == (item[n] & CHAR_MASK)))
        ++n;
    // Ignoring case, the common part is spelt as the later item has it.
    if (enhance && (s.expanded.size() <= item.size() || n == item.size())) s.expanded = item.substr(0, NAME_ROOM);
    s.expanded.resize(n);
    // Once the common part is no longer than what was typed, more items cannot lengthen it, so the
    // walk can stop. It must go on when an exact match is wanted, since that may still come, or
    // when names are compared loosely and the item has characters left.
    if (!unique_only && !var_lookup(STR_recexact, var_tree) && !(enhance && n < item.size()) && n == s.target.size())
        return -1;
    return 0;
}

// Tests an item against the flags of the search and those of the item together. `is_directory` is
// filled only when one of the flags needs a stat; otherwise it is false whatever the item is,
// which spares a system call for each name.
bool passes_tests(const search_state &s, const qstring &item, const qstring &dir_part, int item_flags,
                  bool &is_directory) {
    int flags = s.flags | item_flags;
    std::string path = path_text(dir_part.empty() ? s.search_dir : dir_part, item);
    is_directory = false;
    bool need_stat = (flags & (SF_EXEC_CHECK | SF_DIR_CHECK | SF_TEXT_CHECK)) != 0;
    if (need_stat) is_directory = is_dir_path(path);
    if (flags & SF_EXEC_CHECK) {
        // Directories generally have execute permission, so access alone would let them through as
        // commands; they pass only where SF_DIR_OK asks for them.
        bool ok = (is_directory && (flags & SF_DIR_OK)) || (!is_directory && access(path.c_str(), X_OK) == 0);
        if (!ok) return false;
    }
    if ((flags & SF_DIR_CHECK) && !is_directory) return false;
    if ((flags & SF_TEXT_CHECK) && is_directory) return false;
    return true;
}

// One item of a completion or listing walk; false ends the walk.
bool take_item(search_state &s, const search_request &r, const qstring &item, const qstring &dir_part,
               int item_flags, bool enhance) {
    // The tests run from cheap to costly: name first, then the file system, then the pattern.
    // Items that fail return true, because false would end the whole walk.
    int base = s.kind & ~ITEM_PATH;
    if (is_file_kind(s.kind)) {
        qchar dots = 0;
        for (const qchar *p = var_value(STR_listflags, var_tree); *p; ++p)
            if ((*p & CHAR_MASK) == 'a' || (*p & CHAR_MASK) == 'A') dots = *p & CHAR_MASK;
        bool dot_or_dotdot = item == qstring(1, '.') || item == qstring(2, '.');
        if (dots == 'A' && dot_or_dotdot) return true;
        // Without a dot flag, hidden names are skipped only while nothing has been typed; once the
        // target begins with a dot they are offered.
        if (!dots && item[0] == '.' && s.target.empty()) return true;
    }
    if (!begins_with(item, s.target, enhance)) return true;
    bool is_directory = false;
    if (!passes_tests(s, item, dir_part, item_flags, is_directory)) return true;
    // A directory that misses the select pattern is still kept: with a pattern like "*.c" the word
    // can then go on into the directory where such files may be.
    if (s.pattern_on && !wildcard_match(item.c_str(), s.pattern.c_str()) &&
        !(s.flags & (SF_DIR_CHECK | SF_TEXT_CHECK)) && !is_dir_path(path_text(s.search_dir, item)))
        return true;
    // A command can be found in several path directories, and it must count once, or its name
    // would look ambiguous against itself.
    bool unique_kind = base == ITEM_COMMAND || base == ITEM_LOGIN || base == ITEM_USER;
    if (unique_kind || r.listing) {
        // A relative path directory is only where the executable test looks: the entry is the name.
        qstring entry = item;
        if (base == ITEM_COMMAND && (s.flags | item_flags) & SF_EXEC_CHECK && (s.flags | item_flags) & SF_DIR_OK &&
            is_directory)
            entry.push_back('/');
        // The file mark is made part of the entry here, which is why print_match_list later prints
        // the columns without adding marks.
        if (is_file_kind(s.kind)) entry.push_back(listing_mark_char(s.search_dir.c_str(), item.c_str()));
        if (unique_kind && std::find(s.entries.begin(), s.entries.end(), entry) != s.entries.end()) return true;
        s.entries.push_back(entry);
        // A listing returns before the fignore test, so it shows names that completion would pass
        // over.
        if (r.listing) {
            ++s.count;
            return true;
        }
    }
    if ((s.flags & SF_IGNORE_OK) && fignored(item)) {
        ++s.ignored;
        return true;
    }
    if (r.code == CC_RECOGNIZE_CYCLE) s.cycled.push_back(item);
    // With "foo" typed and both "foo" and "foobar" present, the exact name wins at once. Setting
    // the count to 1 discards earlier longer matches and lets the suffix be added.
    if ((unique_only || var_lookup(STR_recexact, var_tree)) && item == s.target) {
        s.expanded = item;
        exact_found = true;
        s.count = 1;
        return false;
    }
    // The count must be raised before recognize_prefix, which takes 1 to mean that no name is held
    // yet. Cycling does not stop at an ambiguity because it needs the full set of matches.
    ++s.count;
    if (recognize_prefix(s, item, enhance) < 0 && r.code != CC_RECOGNIZE_CYCLE) return false;
    // Loose matching can leave a common part shorter than the typed text: "f-b" matches "foo_bar"
    // and "far_bar", which share only "f". The typed text is put back so that completion does not
    // shorten the word.
    if (enhance && s.expanded.size() < s.target.size()) s.expanded = s.target;
    return true;
}

}  // namespace

int name_closeness(const qchar *typed, const qchar *candidate);
int try_slash_for_char(qstring &result, const qstring &directory, const qstring &candidate, const qstring &typed);

namespace {

// A spelling walk: the closest item wins.
bool take_spelling(search_state &s, const qstring &item, const qstring &dir_part, int item_flags) {
    // Nothing follows the last slash, so there is no name to correct: the empty name counts as an
    // exact match and the walk ends.
    if (s.target.empty()) {
        s.expanded.clear();
        s.best = 0;
        return false;
    }
    if (s.pattern_on && !wildcard_match(item.c_str(), s.pattern.c_str())) return true;
    int d = name_closeness(s.target.c_str(), item.c_str());
    bool is_directory;
    // The strict comparison makes the first of equally close items win. The file tests come after
    // the closeness, so only a candidate that would be taken costs a system call; distance 0
    // cannot be bettered and ends the walk.
    if (d != 4 && d < s.best) {
        if (passes_tests(s, item, dir_part, item_flags, is_directory)) {
            s.expanded = item;
            s.best = d;
            if (d == 0) return false;
        }
    } else if (d == 4 && s.best > 3) {
        qstring answer;
        // Tried only while nothing closer has been found. An answer from it ranks 3, so a later
        // item at 0, 1 or 2 still replaces it.
        if (try_slash_for_char(answer, s.search_dir, item, s.target) && passes_tests(s, item, dir_part, item_flags, is_directory)) {
            s.expanded = answer;
            s.best = 3;
        }
    }
    return true;
}

// Expands "$name" references of a directory part, "~user" and "~" at its start.
qstring expand_directory_part(const qstring &dir) {
    // The head up to the first slash is replaced as a whole and the loop then copies from head_end
    // on: with home at "/home/u", "~/src/" becomes "/home/u/src/". A user or stack entry that is
    // not found leaves the head as typed.
    qstring out;
    std::size_t i = 0;
    std::size_t slash = dir.find('/');
    std::size_t head_end = slash == qstring::npos ? dir.size() : slash;
    if (!dir.empty() && dir[0] == '~') {
        qstring user = dir.substr(1, head_end - 1);
        const qchar *home = user.empty() ? var_value(STR_home, var_tree) : home_dir_cache(user.c_str());
        if (home) {
            out = home;
            i = head_end;
        }
    } else if (!dir.empty() && dir[0] == '=' && head_end > 1) {
        // "=N" (or "=-", the last entry) names an entry of the directory stack.
        qstring index = dir.substr(1, head_end - 1);
        bool last = index.size() == 1 && index[0] == '-';
        bool digits = true;
        for (qchar c : index) digits = digits && c >= '0' && c <= '9';
        const qchar *entry = last ? dirstack_entry_name(-1)
                             : digits ? dirstack_entry_name(std::atoi(narrow_qstr(index.c_str())))
                                      : nullptr;
        if (entry) {
            out = entry;
            i = head_end;
        }
    }
    for (; i < dir.size(); ++i) {
        qchar c = dir[i] & CHAR_MASK;
        // A quoted "$" is an ordinary character. A name set neither in the shell nor in the
        // environment expands to nothing, while a "$" with no name after it stays.
        if (c == '$' && !(dir[i] & CHAR_QUOTED)) {
            std::size_t j = i + 1;
            qstring name;
            while (j < dir.size() && (char_is(dir[j], CC_LETTER | CC_DIGIT) || (dir[j] & CHAR_MASK) == '_')) name.push_back(dir[j++] & CHAR_MASK);
            if (!name.empty()) {
                // A shell variable's words joined by blanks, else the environment's value.
                var_node *n = var_lookup(name.c_str(), var_tree);
                if (n && n->value) {
                    for (qchar **w = n->value; *w; ++w) {
                        if (w != n->value) out.push_back(' ');
                        out += *w;
                    }
                } else if (const qchar *value = env_value(name.c_str())) {
                    out += value;
                }
                // Left on the last character of the name, because the loop steps forward once
                // more.
                i = j - 1;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

// Sets up what the walk searches: kind, target, flags, the directory. -1/-2 on failure.
int prepare_search(search_state &s, const search_request &r) {
    // Returns 1 to go on with the walk, 0 when the word needs no search, 2 when an explanation was
    // printed in its place, -1 on failure and -2 when the directory should be corrected. "src/ma"
    // splits into "src/" and "ma".
    std::size_t slash = r.word.find_last_of('/');
    s.dir_part = slash == qstring::npos ? qstring() : r.word.substr(0, slash + 1);
    s.name_part = slash == qstring::npos ? r.word : r.word.substr(slash + 1);
    s.kind = r.kind;
    s.pattern = r.pattern;
    std::size_t dollar = s.name_part.find_last_of('$');
    // The form of the word outranks the kind from its position or a rule: "~us" completes a login
    // name and "$HO" a variable name. A slash after them makes the word a path again, with "~us/"
    // as its directory part.
    if (!r.word.empty() && (r.word[0] & CHAR_MASK) == '~' && slash == qstring::npos) {
        s.kind = ITEM_LOGIN;
        s.pattern.clear();
        s.target = r.word.substr(1);
    } else if (dollar != qstring::npos && slash == qstring::npos && !(s.name_part[dollar] & CHAR_QUOTED)) {
        s.kind = ITEM_VARIABLE;
        s.pattern.clear();
        s.target = s.name_part.substr(dollar + 1);
    } else {
        s.target = s.name_part;
    }
    // Here the pattern is the directory a rule names, not a filter, so it is used up: "/etc" with
    // the word "rc/a" searches "/etc/rc/", and the pattern is cleared lest it be matched against
    // names.
    if (s.kind & ITEM_PATH) {
        s.search_dir = s.pattern;
        if (s.search_dir.empty() || s.search_dir.back() != '/') s.search_dir.push_back('/');
        s.search_dir += s.dir_part;
        s.pattern.clear();
    }
    int base = s.kind & ~ITEM_PATH;
    if (base == ITEM_NONE) return -1;
    if (s.kind == ITEM_UNSET) s.kind = base = ITEM_FILE;
    // A command named by its path, or searched for in a rule's directory, is an executable file
    // (or a directory on the way to one): the word's name part is matched, entries get file marks.
    if (base == ITEM_COMMAND && (slash != qstring::npos || (s.kind & ITEM_PATH))) {
        s.kind = ITEM_FILE | (s.kind & ITEM_PATH);
        s.flags |= SF_EXEC_CHECK | SF_DIR_OK;
        base = ITEM_FILE;
    }
    // The pattern of these kinds is a variable name or the words themselves, so SF_PATTERN must
    // stay off or the items would be filtered by it.
    if (base == ITEM_VARLIST || base == ITEM_WORDLIST) {
        s.flags |= SF_IGNORE_OK;
    } else if (base == ITEM_EXPLAIN) {
        // The text is shown only when a listing is asked for. The carriage return is needed while
        // the editor holds the terminal, where a newline alone may not return to the first column.
        if (r.code == CC_LIST && !r.pattern.empty()) {
            print_formatted("%S", r.pattern.c_str());
            if (editor_active) emit_raw('\r');
            print_formatted("\n");
            listing_printed = true;
            return 2;
        }
    } else {
        // A select pattern and fignore exclude each other: a rule that picks its files by pattern
        // is not overridden by ignored endings.
        if (!s.pattern.empty()) s.flags |= SF_PATTERN;
        else s.flags |= SF_IGNORE_OK;
    }
    s.pattern_on = (s.flags & SF_PATTERN) != 0;
    // These items are names and not paths, so the whole word is matched, slashes included: the
    // list item "a/b" can complete "a/".
    if (base == ITEM_COMMAND || base == ITEM_VARLIST || base == ITEM_WORDLIST) s.target = r.word;
    if (base == ITEM_DIRECTORY) s.flags |= SF_DIR_CHECK;
    if (base == ITEM_TEXT) s.flags |= SF_TEXT_CHECK;
    // A name the system already knows is spelled correctly; 0 goes back as a perfect match and the
    // word is left as it was.
    if ((base == ITEM_LOGIN || base == ITEM_USER) && r.code == CC_SPELL) {
        if (getpwnam(narrow_qstr(s.target.c_str()))) return 0;
    }
    if (s.kind & ITEM_PATH) {
        // Opened only to learn whether it can be read, so that the reason can be shown before the
        // walk. The error number is saved first, because printing may change it.
        DIR *dir = opendir(narrow_qstr(s.search_dir.c_str()));
        if (!dir) {
            int error = errno;
            print_formatted("%S: %s\n", s.search_dir.c_str(), std::strerror(error));
            listing_printed = true;
            return -1;
        }
        closedir(dir);
    }
    if (is_file_kind(s.kind) && base != ITEM_EXPLAIN && !(s.kind & ITEM_PATH)) {
        qstring expanded = expand_directory_part(s.dir_part);
        if (!expanded.empty()) {
            malloc_ptr<qchar> normal(normalize_dir(expanded.c_str(), symlinks_mode == SYMLINKS_IGNORE));
            qstring normalised = normal.get();
            // Normalizing may drop the slash at the end; it is put back because item names are
            // joined to this text.
            if (expanded.back() == '/' && (normalised.empty() || normalised.back() != '/')) normalised.push_back('/');
            expanded = normalised;
        }
        s.search_dir = expanded;
        if (!is_dir_path(narrow_qstr(expanded.c_str())) || access(expanded.empty() ? "." : narrow_qstr(expanded.c_str()), R_OK) != 0) {
            // In these cases the failure is silent: the spelling caller, or the one about to
            // correct the directory, decides what follows. No message is printed and the line is
            // not disturbed.
            if (r.code == CC_SPELL || dir_error_is_spelling) return -2;
            int error = errno;
            const char *why = error == ENOTDIR ? catalog_text(30, 10, "not a directory")
                              : error == ENOENT ? catalog_text(30, 11, "not found")
                                                : catalog_text(30, 12, "unreadable");
            print_formatted("\n%S %s\n", (expanded.empty() ? s.dir_part : expanded).c_str(), why);
            listing_printed = true;
            return -1;
        }
    }
    return 1;
}

// The automatic suffix of a unique completion.
qchar automatic_suffix(const search_state &s) {
    int base = s.kind & ~ITEM_PATH;
    switch (base) {
    case ITEM_LOGIN: return '/';
    case ITEM_VARIABLE: {
        // The value counts as a path only if it is a single non-empty word; otherwise the
        // environment's value is tried. A variable naming a directory thus gets '/', ready for the
        // next path part, and the rest get a blank.
        var_node *n = var_lookup(s.expanded.c_str(), var_tree);
        const qchar *value = nullptr;
        if (n && n->value && n->value[0] && !n->value[1] && n->value[0][0]) value = n->value[0];
        else if (const qchar *e = env_value(s.expanded.c_str()); e && *e) value = e;
        return value && is_dir_path(narrow_qstr(value)) ? '/' : ' ';
    }
    case ITEM_DIRECTORY: return '/';
    case ITEM_COMMAND:
    case ITEM_FILE:
    case ITEM_TEXT: return is_dir_path(path_text(s.search_dir, s.expanded)) ? '/' : ' ';
    case ITEM_NONE:
    case ITEM_EXPLAIN: return 0;
    default: return ' ';
    }
}

// Only marks the characters; backslashes or quotes are written later, when the text goes into the
// line and the quote around it is known.
qstring quoted_name(const qstring &name) {
    qstring out;
    for (qchar c : name) out.push_back(special_in_quotes(c & CHAR_MASK, QUOTE_NONE) ? (c | CHAR_QUOTED) : (c & CHAR_MASK));
    return out;
}

// The word rebuilt around the recognized name.
qstring fix_completed_word(const search_state &s, const search_request &r) {
    // Puts back what was cut off before the search: the "~", the text up to and including "$", or
    // the typed directory part. "a$HO" with HOME recognized becomes "a$HOME".
    qstring word;
    int base = s.kind & ~ITEM_PATH;
    if (base == ITEM_LOGIN) {
        word = qstring(1, '~');
    } else if (base == ITEM_VARIABLE) {
        std::size_t dollar = r.word.find_last_of('$');
        word = dollar == qstring::npos ? qstring() : r.word.substr(0, dollar + 1);
    } else if (is_file_kind(s.kind) || (base == ITEM_COMMAND && !s.dir_part.empty())) {
        word = s.dir_part;
    }
    word += quoted_name(s.expanded);
    return word;
}

}  // namespace

// Searches for one word and rewrites it in place. Listing returns the number of entries,
// recognition the number of matches (above 1, the word holds only their common part), and spelling
// the closeness from 0 to 4. Negative results are failures or, when cycling has run out, the
// number of ignored names.
int search_completions(qstring &word, int kind, int code, bool listing, const qstring &pattern, int suffix) {
    search_request r{word, kind, code, listing, pattern, suffix};
    search_state s;
    exact_found = false;
    int prepared = prepare_search(s, r);
    if (prepared <= 0 || prepared == 2) return prepared;
    bool enhance = ignore_case_mode() && code != CC_SPELL;
    auto walk = [&]() {
        try {
            return walk_items(s.kind, s.search_dir, s.pattern.empty() ? r.pattern : s.pattern,
                              [&](const qstring &item, const qstring &dir_part, int flags) {
                                  if (code == CC_SPELL) return take_spelling(s, item, dir_part, flags);
                                  return take_item(s, r, item, dir_part, flags, enhance);
                              })
                       ? 0
                       : -1;
        } catch (const shell_jump &) {
            // An error raised during the walk, such as a bad pattern, ends this search only: the
            // error state is cleared and the caller sees an ordinary failure.
            had_error = 0;
            listing_printed = true;
            return -1;
        }
    };
    if (walk() < 0) return -1;
    // All matches had ignored endings. If "main.o" is the only candidate for "ma", the second walk
    // runs without fignore and completes to it. Entries are cleared first, or the duplicate test
    // would reject names seen in the first walk.
    if (code != CC_SPELL && s.count == 0 && s.ignored > 0 && (s.flags & SF_IGNORE_OK)) {
        s.flags &= ~SF_IGNORE_OK;
        s.entries.clear();
        s.ignored = 0;
        if (walk() < 0) return -1;
    }
    // Each step of a cycle walks again and picks by index from the sorted matches, so the order is
    // the same every time. With three matches, index 3 is past the end and resets to -1 with no
    // match, while -2 wraps to index 2.
    if (code == CC_RECOGNIZE_CYCLE) {
        if (cycle_index == -1 || static_cast<int>(s.cycled.size()) <= cycle_index) {
            cycle_index = -1;
            s.count = 0;
        } else if (s.cycled.size() > 1) {
            if (cycle_index < -1) cycle_index = static_cast<int>(s.cycled.size()) - 1;
            sort_names(s.cycled);
            s.expanded = s.cycled[static_cast<std::size_t>(cycle_index)];
            s.count = 1;
        }
    }
    switch (code) {
    case CC_LIST:
    case CC_LIST_ALL:
        print_match_list(s.kind, s.entries);
        return static_cast<int>(s.entries.size());
    case CC_RECOGNIZE:
    case CC_RECOGNIZE_ALL:
    case CC_RECOGNIZE_CYCLE:
        if (s.count > 0) {
            word = fix_completed_word(s, r);
            // Only a sole match gets a suffix, since a common part is not finished. A rule's -1
            // means none, a positive value is the character itself, and 0 leaves the choice to
            // automatic_suffix.
            if (!unique_only && var_lookup(STR_addsuffix, var_tree) && s.count == 1) {
                qchar add = suffix == -1 ? 0 : suffix > 0 ? static_cast<qchar>(suffix) : automatic_suffix(s);
                if (add) word.push_back(add);
            }
        }
        if (s.count == 0 && s.ignored > 0) return -s.ignored;
        return s.count;
    case CC_SPELL:
        // The word is rewritten at any distance, even when nothing close was found and the name is
        // empty, so the caller must look at the result before using it.
        word = fix_completed_word(s, r);
        return s.best;
    default:
        print_formatted("Bad tw_command\n");
        return 0;
    }
}

void print_match_list(int kind, std::vector<qstring> &entries) {
    std::size_t count = entries.size();
    if (count == 0) return;
    const qchar *max_items = var_value(STR_listmax, var_tree);
    // A value that is empty or not all digits gives 0, which means no limit. listmax is tried
    // first; listmaxrows matters only when the item count is within it.
    long limit = all_digits(max_items) && max_items[0] ? std::strtol(narrow_qstr(max_items), nullptr, 10) : 0;
    long amount = static_cast<long>(count);
    const char *what = catalog_text(30, 5, "items");
    if (limit <= 0 || amount <= limit) {
        const qchar *max_rows = var_value(STR_listmaxrows, var_tree);
        limit = all_digits(max_rows) && max_rows[0] ? std::strtol(narrow_qstr(max_rows), nullptr, 10) : 0;
        std::size_t widest = 1;
        for (const qstring &e : entries) widest = std::max(widest, e.size());
        // The blank after the last column is not needed, hence the extra one on both sides: 80
        // columns and names up to 9 wide give 81 / 10 = 8, and 50 names then take (50 + 7) / 8 = 7
        // rows. Jobs take a row each.
        std::size_t columns = std::max<std::size_t>(1, (static_cast<std::size_t>(listing_columns()) + 1) / (widest + 1));
        amount = (kind & ~ITEM_PATH) == ITEM_JOB ? static_cast<long>(count) : static_cast<long>((count + columns - 1) / columns);
        what = catalog_text(30, 6, "rows");
    }
    if (limit > 0 && amount > limit) {
        print_formatted(catalog_text(30, 7, "There are %d %s, list them anyway? [n/y] "), static_cast<int>(amount), what);
        flush_output();
        unsigned char answer = 0;
        // One key answers the question; end of input or a read error counts as a refusal.
        if (read(shell_input, &answer, 1) != 1) answer = 0;
        print_formatted("%c", answer);
        if (editor_active) emit_raw('\r');
        print_formatted("\n");
        listing_printed = true;
        // The separate test for zero is needed because strchr also finds the terminating zero of
        // the string, which would turn a failed read into a yes.
        if (!std::strchr(catalog_text(30, 13, "Yy"), answer) || !answer) return;
    }
    // Signals stay in the order the walk gave them; the other kinds are sorted by name.
    if ((kind & ~ITEM_PATH) != ITEM_SIGNAL)
        sort_names(entries);
    if ((kind & ~ITEM_PATH) == ITEM_JOB) {
        for (const qstring &e : entries) {
            print_formatted("%S", e.c_str());
            if (editor_active) emit_raw('\r');
            print_formatted("\n");
        }
    } else {
        list_in_columns(nullptr, entries, false);
    }
    listing_printed = true;
}

namespace {

}  // namespace

// The typed characters are walked as the word extraction reads them, so that each one that is
// not a quote stands for one character of the new text; they are kept while those agree, and
// the rest of the new text is written in the quote the walk stopped in.
bool insert_completed_word(const qstring &typed, const qstring &new_text, bool close_quote) {
    qchar q = QUOTE_NONE, outer = QUOTE_NONE;
    std::size_t kept = 0, next = 0;  // typed characters kept; new characters they stand for
    for (std::size_t i = 0; i < typed.size(); ++i) {
        qchar c = typed[i] & CHAR_MASK;
        if (q != QUOTE_BACKSLASH) {
            if ((c == '\'' || c == '"') && (q == QUOTE_NONE || q == c)) {
                q = q == c ? QUOTE_NONE : c;
                // Quote characters and backslashes are kept without advancing `next`, as they
                // stand for nothing in the new text.
                kept = i + 1;
                continue;
            }
            if (c == '\\' && opens_backslash(q, i + 1 < typed.size() ? typed[i + 1] : 0)) {
                outer = q;
                q = QUOTE_BACKSLASH;
                kept = i + 1;
                continue;
            }
        }
        // The first difference ends the walk with the quote state as it was at that point. Typed
        // "foo-b" completed to "foo_bar" keeps "foo" and writes "_bar" anew.
        if (next >= new_text.size() || (new_text[next] & CHAR_MASK) != c) break;
        ++next;
        kept = i + 1;
        if (q == QUOTE_BACKSLASH) {
            q = outer;
            outer = QUOTE_NONE;
        }
    }
    qstring text(typed, 0, kept);
    // A quote ended for a character that must stand outside it is reopened only when another
    // character follows, so that consecutive such characters share one gap and a trailing blank
    // suffix leaves the quote closed.
    bool inside = q == '\'' || q == '"' || outer == '"';
    auto history = [](qchar c) { return history_char && c == history_char; };
    for (std::size_t k = next; k < new_text.size(); ++k) {
        qchar plain = new_text[k] & CHAR_MASK;
        bool marked = (new_text[k] & CHAR_QUOTED) != 0;
        if (q == QUOTE_BACKSLASH) {
            // The typed backslash quotes this character; one meant to be unquoted takes its place.
            if (!marked && special_in_quotes(plain, q))
                text.back() = plain;
            else
                text.push_back(plain);
            q = outer;
            continue;
        }
        if (q == QUOTE_NONE) {
            // Outside quotes a marked character needs a backslash if it is special or triggers
            // history. The quick substitution character matters only as the first character of the
            // word.
            if (marked && (special_in_quotes(plain, q) || history(plain) ||
                           (k == 0 && quick_subst_char && plain == quick_subst_char)))
                text.push_back('\\');
            text.push_back(plain);
            continue;
        }
        // The quote cannot hold its own character, nor (double quotes) a literal "$" or backquote,
        // nor anything meant to keep its special sense: those are written outside it.
        bool escaped = plain == q || (q == '"' && marked && (plain == '$' || plain == '`'));
        // Adding a marked "$" and then "x" to `"a` gives `"a"\$"x`: the quote is closed, the
        // dollar written with a backslash, and the quote opened again for the x.
        if (escaped || (!marked && special_in_quotes(plain, q))) {
            if (inside) text.push_back(q);
            inside = false;
            if (escaped) text.push_back('\\');
            text.push_back(plain);
            continue;
        }
        if (!inside) text.push_back(q);
        inside = true;
        // History substitution reaches inside quotes too.
        if (marked && history(plain)) text.push_back('\\');
        text.push_back(plain);
    }
    // Callers ask for this when no quote was open at the cursor: the typed quote was already
    // closed, but its end was not among the kept characters. A quote still open at the cursor is
    // left open for further typing.
    if (close_quote && inside) text.push_back(q);
    // Nothing is deleted unless the new text fits.
    if (line_length() - static_cast<int>(typed.size()) + static_cast<int>(text.size()) >= INPUT_LIMIT_OFFSET)
        return false;
    delete_before_cursor(static_cast<int>(typed.size()));
    return text.empty() || insert_qstr_at_cursor(text.c_str()) == 0;
}

namespace {

// The word's characters as they stand in the line, quotes and all.
qstring typed_text(const qchar *line, const typed_word &t, int cursor) { return qstring(line + t.typed_start, line + cursor); }

qstring unmarked_text(const qstring &s) {
    qstring out;
    for (qchar c : s) out.push_back(c & CHAR_MASK);
    return out;
}

// Deletes the typed word and inserts the text as it stands.
bool replace_typed_word(const typed_word &t, int cursor, const qstring &text) {
    // Unlike insert_completed_word, none of the typed quoting survives: the whole word goes, and
    // each marked special character of the new text is written with a backslash.
    if (cursor > t.typed_start) delete_before_cursor(cursor - t.typed_start);
    qstring escaped;
    for (qchar c : text) {
        if ((c & CHAR_QUOTED) && special_in_quotes(c & CHAR_MASK, QUOTE_NONE)) escaped.push_back('\\');
        escaped.push_back(c & CHAR_MASK);
    }
    return escaped.empty() || insert_qstr_at_cursor(escaped.c_str()) == 0;
}

// "$name" references replaced by the variable's words (or the environment value), quoted.
bool expand_variable_references(const qstring &word, qstring &out) {
    // At most this many characters are read as a name; those beyond it stay in the word as
    // ordinary text.
    constexpr std::size_t VAR_NAME_ROOM = 30;
    for (std::size_t i = 0; i < word.size(); ++i) {
        qchar c = word[i] & CHAR_MASK;
        if (c != '$' || (word[i] & CHAR_QUOTED)) {
            out.push_back(word[i]);
            continue;
        }
        qstring name;
        std::size_t j = i + 1;
        while (j < word.size() && name.size() < VAR_NAME_ROOM &&
               (char_is(word[j], CC_LETTER | CC_DIGIT) || (word[j] & CHAR_MASK) == '_'))
            name.push_back(word[j++] & CHAR_MASK);
        if (name.empty()) {
            out.push_back(word[i]);
            continue;
        }
        if (var_node *n = var_lookup(name.c_str(), var_tree)) {
            // The joining blanks and the value's characters are all marked, so they are inserted
            // with backslashes where needed and the value remains one word.
            for (qchar **w = n->value; w && *w; ++w) {
                if (w != n->value) out.push_back(' ' | CHAR_QUOTED);
                for (const qchar *p = *w; *p; ++p) out.push_back((*p & CHAR_MASK) | CHAR_QUOTED);
            }
        } else if (const qchar *e = env_value(name.c_str())) {
            for (const qchar *p = e; *p; ++p) out.push_back((*p & CHAR_MASK) | CHAR_QUOTED);
        } else {
            // One unset name abandons the whole expansion; the caller then returns 0 and the line
            // keeps its text.
            return false;
        }
        if (out.size() > DIR_ROOM) out.resize(DIR_ROOM);
        i = j - 1;
    }
    return true;
}

// Lists (CC_LIST_GLOB) or puts in its place (CC_EXPAND_GLOB) what the word matches.
int expand_or_list_pattern(const typed_word &t, const qstring &typed, bool command_word, int code, int cursor) {
    qstring word = typed.substr(0, DIR_ROOM);
    std::vector<qstring> matches;
    // A malformed pattern ("Missing }.") raises: its message stands below the line, which stays.
    try {
        // A bare command pattern is matched against the known command names, not the files of the
        // current directory. The marks come off first, so the comparison sees plain characters.
        if (command_word && word.find('/') == qstring::npos) {
            qstring pattern = unmarked_text(word);
            walk_items(ITEM_COMMAND, qstring(), qstring(), [&](const qstring &item, const qstring &, int) {
                if (wildcard_match(item.c_str(), pattern.c_str())) matches.push_back(item);
                return true;
            });
        } else {
            bool any_pattern = false;
            for (qchar c : word)
                if (!(c & CHAR_QUOTED) && char_is(c, CC_PATTERN)) any_pattern = true;
            // A word whose pattern characters are all quoted, or that has none, has nothing to
            // expand.
            if (!any_pattern) return 0;
            malloc_ptr<qchar> copy(qstr_dup(word.c_str()));
            qchar *v[2] = {copy.get(), nullptr};
            scan_glob_chars(v);
            vec_ptr found(glob_words(v));
            for (qchar **w = found.get(); w && *w; ++w) {
                qstring m = unmarked_text(*w);
                // For a command named by a path, files that cannot be executed are left out of the
                // matches.
                if (!command_word || access(narrow_qstr(m.c_str()), X_OK) == 0) matches.push_back(m);
            }
        }
    } catch (const shell_jump &) {
        had_error = 0;
        listing_printed = true;
        return -1;
    }
    if (matches.empty()) return 0;
    if (code == CC_LIST_GLOB) {
        sort_names(matches);
        emit_raw('\r');
        emit_raw('\n');
        // The matches already carry their directories, so the empty directory lets the mark test
        // use each one as its own path.
        list_in_columns(STR_empty, matches, true);
        listing_printed = true;
        return static_cast<int>(matches.size());
    }
    // The typed word is deleted only now, when matches are known to exist; a pattern matching
    // nothing returned earlier with the line intact.
    if (cursor > t.typed_start) delete_before_cursor(cursor - t.typed_start);
    for (const qstring &m : matches) {
        qstring text = quoted_name(m);
        // This blank is unmarked, so it gets no backslash and separates one match from the next.
        text.push_back(' ');
        qstring escaped;
        for (qchar c : text) {
            if (c & CHAR_QUOTED) escaped.push_back('\\');
            escaped.push_back(c & CHAR_MASK);
        }
        if (insert_qstr_at_cursor(escaped.c_str()) != 0) return -1;
    }
    return static_cast<int>(matches.size());
}

void show_internal_match_error() {
    print_formatted("%s", catalog_text(30, 4, "vorn: Internal match error.\n"));
    listing_printed = true;
}

}  // namespace

int spell_word(qstring &word, int kind, const qstring &pattern, int suffix);

namespace {

// Completes the word; with autocorrect, a directory part that does not open is corrected
// first and the search made again on the corrected word.
int recognize_correcting_directory(qstring &word, int kind, int code, const qstring &pattern, int suffix) {
    std::size_t slash = word.find_last_of('/');
    // The flag is raised only when a name follows the slash, and lowered again if the directory
    // part holds an unquoted pattern character, since a pattern is not a misspelling. The search
    // then reports a bad directory in the usual way.
    if (var_lookup(STR_autocorrect, var_tree) && slash != qstring::npos && slash + 1 < word.size()) {
        dir_error_is_spelling = true;
        for (std::size_t i = 0; i < slash; ++i)
            if (!(word[i] & CHAR_QUOTED) && char_is(word[i], CC_PATTERN)) dir_error_is_spelling = false;
    }
    int result = search_completions(word, kind, code, false, pattern, suffix);
    if (result == -2) {
        qstring directory = word.substr(0, slash + 1), rest = word.substr(slash + 1);
        // Lowered before the second search, so that a directory which still does not open is
        // reported instead of giving -2 again. The name after the slash is joined on unchanged and
        // completed in the corrected directory.
        dir_error_is_spelling = false;
        if (spell_word(directory, kind, pattern, suffix) == 1) {
            word = directory + rest;
            result = search_completions(word, kind, code, false, pattern, suffix);
        } else {
            result = -1;
        }
    }
    // The flag outlives the call, so it is cleared on the way out; left set, it would silence
    // directory errors in later searches.
    dir_error_is_spelling = false;
    return result;
}

}  // namespace

int complete_or_list(qchar *line, int cursor, int code) {
    if (cursor > LINE_ROOM) return -1;
    if (code < CC_LIST || code > CC_NORMALIZE_COMMAND) {
        show_internal_match_error();
        return -1;
    }
    // The stages depend on each other in order: the word is extracted first, its place in the
    // typed line suggests a kind, and the completion rules may then replace that kind and supply a
    // pattern and suffix.
    typed_word t = extract_word(line, cursor);
    int kind = in_command_position(line, t.typed_start) ? ITEM_COMMAND : ITEM_UNSET;
    qstring pattern;
    int suffix = 0;
    std::size_t word_start = t.word_start;
    // The list-all and recognize-all codes are absent here, so they skip the rules and go by
    // position and form alone.
    if (code == CC_LIST || code == CC_RECOGNIZE || code == CC_RECOGNIZE_CYCLE || code == CC_SPELL) {
        qstring command_text = t.copy.substr(t.command_start);
        std::size_t start = t.word_start - t.command_start;
        try {
            kind = apply_completion_rules(command_text.c_str(), start, pattern, kind, suffix);
        } catch (const shell_jump &) {
            // The rule's message is out below the line; the line stays as it was.
            had_error = 0;
            flush_output();
            listing_printed = true;
            return -1;
        }
        // The start is read back after the rules have run, because a rule may complete only the
        // later part of a word; it is turned from an offset in the command into one in the copy.
        word_start = t.command_start + start;
    }
    qstring word = t.copy.substr(word_start);
    switch (code) {
    case CC_LIST:
    case CC_LIST_ALL:
        return search_completions(word, kind, CC_LIST, true, pattern, suffix);
    case CC_HELP: {
        // The command as the word extraction found it: a quoted separator starts none.
        qstring text = unmarked_text(t.copy.substr(t.command_start));
        show_command_help(text.c_str());
        listing_printed = true;
        return 1;
    }
    case CC_SPELL: {
        // A word with an unquoted pattern character is not a name, so there is nothing to correct.
        for (qchar c : word)
            if (!(c & CHAR_QUOTED) && char_is(c, CC_PATTERN)) return 0;
        qstring corrected = word;
        int result = spell_word(corrected, kind, pattern, suffix);
        if (result == 1) {
            if (!insert_completed_word(typed_text(line, t, cursor), corrected, t.open_quote == QUOTE_NONE)) return -1;
        }
        return result;
    }
    case CC_RECOGNIZE:
    case CC_RECOGNIZE_ALL:
    case CC_RECOGNIZE_CYCLE: {
        qstring completed = word;
        int result = recognize_correcting_directory(completed, kind, code, pattern, suffix);
        // The line is edited only if the word grew. An ambiguous match that adds nothing leaves
        // the typed text and its quoting untouched, though the count is still returned.
        if (result > 0 && completed.size() > word.size()) {
            // The part before a start moved by a rule is put back in front: for "if=fo" with the
            // start after "=", the completed "foo" becomes "if=foo", which replaces the typed word
            // from its beginning.
            qstring whole = t.copy.substr(t.word_start, word_start - t.word_start) + completed;
            if (!insert_completed_word(typed_text(line, t, cursor), whole, t.open_quote == QUOTE_NONE)) return -1;
        }
        return result;
    }
    case CC_LIST_GLOB:
    case CC_EXPAND_GLOB: return expand_or_list_pattern(t, word, kind == ITEM_COMMAND, code, cursor);
    case CC_EXPAND_VARS: {
        qstring expanded;
        if (!expand_variable_references(word, expanded)) return 0;
        return replace_typed_word(t, cursor, expanded) ? 1 : -1;
    }
    case CC_NORMALIZE_PATH: {
        qchar *normal = normalize_dir(strip_marks(qstr_dup(word.c_str())),
                                      symlinks_mode == SYMLINKS_IGNORE || symlinks_mode == SYMLINKS_EXPAND);
        qstring text = normal;
        std::free(normal);
        if (text.empty()) return 0;
        // The path is marked before insertion, so blanks and other special characters in it appear
        // with backslashes.
        return replace_typed_word(t, cursor, quoted_name(text)) ? 1 : -1;
    }
    default: {
        // CC_NORMALIZE_COMMAND: the command word becomes what it runs.
        if (kind != ITEM_COMMAND) return 0;
        // Zeroed so that an untouched buffer reads as empty text, which is taken below to mean
        // that nothing was found.
        std::vector<qchar> what(LINE_ROOM + 1, 0);
        qstring plain = unmarked_text(word);
        int found;
        try {
            found = explain_command(plain.c_str(), what.data());
        } catch (const shell_jump &) {
            had_error = 0;
            return 0;
        }
        if (!found || !what[0]) return 0;
        qstring text(what.data());
        // An alias is command text whose special characters must keep their meaning, so it goes in
        // as it stands; any other answer is marked for quoting first.
        return replace_typed_word(t, cursor, found == 1 && var_lookup(plain.c_str(), alias_tree) ? text : quoted_name(text))
                   ? 1
                   : -1;
    }
    }
}

}  // namespace vorn
