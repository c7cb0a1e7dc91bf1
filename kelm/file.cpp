// Line-mode file-name completion. The shell has no line editor: the terminal driver edits lines
// in canonical mode, with ESC made a second end-of-line character. A line ended by ESC has its
// last word completed; one ended by the end-of-file key has the choices listed. Either way the
// line goes back into the terminal's input queue (TIOCSTI) for further editing, and only a line
// ended by a newline reaches the reader. Pushed-back input is not shown again by the driver, so
// after a listing the shell retypes the line itself; where pushing into the terminal is refused,
// the shell keeps the text and puts it in front of the line it reads next.
#include "file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "const.h"
#include "glob.h"
#include "kelm.h"
#include "print.h"
#include "set.h"

namespace kelm {

namespace {

constexpr int LINE_SIZE = 1024;
constexpr std::size_t NAME_MAX_CHARS = 255;
constexpr std::size_t LIST_MAX = 1024;
constexpr std::size_t JOIN_MAX = 1023;
constexpr int DEFAULT_COLUMNS = 80;
constexpr char ESC = '\033';
constexpr char BELL = '\007';
const char completion_word_delimiters[] = " '\"\t;&<>()|^%";
constexpr tcflag_t ALL_ECHO = ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE;

// The text the terminal would not take back: read again in front of the next line.
std::string kept_text;

std::vector<std::string> listing;

bool var_is_set(const qchar *name) { return var_lookup(name, var_tree) != nullptr; }

// Writes bytes to the shell's output at once (the driver's echo is interleaved with it).
void write_out(const std::string &bytes) {
    flush_output();
    apply_sigint_hold();
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(shell_output, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool is_prefix(const std::string &typed, const std::string &candidate) {
    return candidate.compare(0, typed.size(), typed) == 0;
}

bool ignored(const std::string &name) {
    var_node *v = var_lookup(STR_fignore, var_tree);
    if (!v) return false;
    for (qchar **w = v->value; w && *w; ++w) {
        std::string suffix = narrow_qstr(*w);
        if (suffix.size() <= name.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

// The common prefix of the matches so far; -1 when it has shrunk back to the typed name.
int recognize(std::string &extended, const std::string &candidate, std::size_t typed_length, int number) {
    if (number == 1) {
        extended = candidate.substr(0, NAME_MAX_CHARS);
    } else {
        std::size_t n = 0;
        while (n < extended.size() && n < candidate.size() && extended[n] == candidate[n]) ++n;
        extended.resize(n);
    }
    return extended.size() <= typed_length ? -1 : 0;
}

char listing_mark_char(const std::string &directory, const std::string &name) {
    std::string path = (directory + name).substr(0, JOIN_MAX);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return ' ';
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        return stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode) ? '>' : '@';
    }
    if (S_ISSOCK(st.st_mode)) return '=';
    if (S_ISDIR(st.st_mode)) return '/';
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return '*';
    return ' ';
}

void list_in_columns(const std::string *directory, const std::vector<std::string> &names) {
    struct winsize ws{};
    int width = ioctl(shell_output, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : DEFAULT_COLUMNS;
    std::size_t longest = 0;
    for (const std::string &n : names) longest = std::max(longest, n.size());
    std::size_t column_width = longest + 2;
    std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(width) / column_width);
    std::size_t rows = (names.size() + columns - 1) / columns;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            std::size_t i = r + c * rows;
            if (i >= names.size()) break;
            char mark = directory ? listing_mark_char(*directory, names[i]) : ' ';
            print_formatted("%s%c", names[i].c_str(), mark);
            bool last_column = c + 1 == columns || r + (c + 1) * rows >= names.size();
            if (!last_column)
                for (std::size_t k = names[i].size() + 1; k < column_width; ++k) print_formatted(" ");
        }
        print_formatted("\r\n");
    }
    flush_output();
}

// The candidates of one search: login names or the entries of a directory.
class candidate_source {
public:
    candidate_source(bool users, const std::string &directory) : users_(users) {
        if (users_)
            setpwent();
        else
            dir_ = opendir(directory.empty() ? "." : directory.c_str());
    }
    ~candidate_source() {
        if (users_)
            endpwent();
        else if (dir_)
            closedir(dir_);
    }
    candidate_source(const candidate_source &) = delete;
    candidate_source &operator=(const candidate_source &) = delete;
    bool ok() const { return users_ || dir_; }
    bool next(std::string &name) {
        if (users_) {
            struct passwd *pw = getpwent();
            if (!pw) return false;
            name = pw->pw_name;
            return true;
        }
        struct dirent *e = readdir(dir_);
        if (!e) return false;
        name = e->d_name;
        return true;
    }
    void rewind() {
        if (users_)
            setpwent();
        else
            rewinddir(dir_);
    }

private:
    bool users_;
    DIR *dir_ = nullptr;
};

// The directory part with "~" resolved; false for an unknown user.
bool resolve_directory(const std::string &part, std::string &resolved) {
    if (part.empty() || part[0] != '~') {
        resolved = part;
        return true;
    }
    std::size_t slash = part.find('/');
    std::string user = part.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : part.substr(slash);
    if (user.empty()) {
        resolved = (var_is_set(STR_home) ? std::string(narrow_qstr(var_value(STR_home, var_tree))) : "") + rest;
        return true;
    }
    struct passwd *pw = getpwnam(user.c_str());
    if (!pw) return false;
    resolved = std::string(pw->pw_dir) + rest;
    return true;
}

bool wait_for_line_end(char c) { return (c & 0x7f) == '\n'; }

// Column 1 again, whatever the driver's newline translations.
void carriage_return() {
    sigset_t old = block_signal(SIGINT);
    struct termios saved;
    if (tcgetattr(shell_output, &saved) == 0) {
        struct termios raw = saved;
        raw.c_iflag &= ~INLCR;
        raw.c_oflag &= ~ONLCR;
        tcsetattr(shell_output, TCSANOW, &raw);
        write_out("\r");
        tcsetattr(shell_output, TCSANOW, &saved);
    }
    restore_mask(old);
}

// Puts the line into the terminal's input queue; false when the terminal refuses.
bool push_back(const std::string &line) {
    sigset_t old = block_signal(SIGINT);
    struct termios saved;
    bool have = tcgetattr(shell_input, &saved) == 0;
    if (have) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~ALL_ECHO;
        tcsetattr(shell_input, TCSANOW, &quiet);
    }
    bool pushed = true;
    for (char c : line) {
        if (!c) break;
        if (ioctl(shell_input, TIOCSTI, &c) != 0) {
            pushed = false;
            break;
        }
    }
    if (have) tcsetattr(shell_input, TCSANOW, &saved);
    restore_mask(old);
    return pushed;
}

}  // namespace

int completion_search(qchar *word, int recognize_mode, int max) {
    listing.clear();
    std::string text = narrow_qstr(word);
    bool users = !text.empty() && text[0] == '~' && text.find('/') == std::string::npos;
    std::string directory_part, typed, resolved;
    if (users) {
        typed = text.substr(1, NAME_MAX_CHARS);
    } else {
        std::size_t slash = text.rfind('/');
        directory_part = slash == std::string::npos ? "" : text.substr(0, slash + 1).substr(0, NAME_MAX_CHARS);
        typed = (slash == std::string::npos ? text : text.substr(slash + 1)).substr(0, NAME_MAX_CHARS);
        if (!resolve_directory(directory_part, resolved)) return 0;
    }
    candidate_source source(users, resolved);
    if (!source.ok()) return 0;
    std::string extended;
    int matches = 0, skipped = 0;
    bool skipping = true;
    for (;;) {
        std::string name;
        while (source.next(name)) {
            if (!is_prefix(typed, name)) continue;
            if (!users && name[0] == '.' && typed.empty()) continue;
            if (!recognize_mode) {
                if (listing.size() >= LIST_MAX) {
                    print_formatted("\nYikes!! Too many %s!!\n", users ? "names in password file" : "files");
                    break;
                }
                listing.push_back(name);
                continue;
            }
            if (skipping && ignored(name)) {
                ++skipped;
                continue;
            }
            ++matches;
            if (recognize(extended, name, typed.size(), matches) < 0) break;
        }
        if (!(recognize_mode && skipping && matches == 0 && skipped > 0)) break;
        skipping = false;
        source.rewind();
    }
    if (!recognize_mode) {
        if (listing.empty()) return 0;
        std::sort(listing.begin(), listing.end(), [](const std::string &a, const std::string &b) {
            malloc_ptr<qchar> qa(qstr_from_text(a.c_str())), qb(qstr_from_text(b.c_str()));
            return sort_compare(qa.get(), qb.get()) < 0;
        });
        list_in_columns(users ? nullptr : &resolved, listing);
        listing.clear();
        return 0;
    }
    if (matches == 0) return 0;
    std::string result = (users ? "~" : directory_part) + extended;
    result.resize(std::min<std::size_t>(result.size(), static_cast<std::size_t>(max)));
    qstr_copy(word, widen_str(result.c_str()));
    return matches;
}

namespace {

// Steps 4 to 10 for a line ended by ESC or the end-of-file key: complete or list, then give the
// line back to the terminal (or keep it) for more editing.
void complete_or_list(std::string &line, bool listing_mode) {
    if (listing_mode) write_out("\n");
    std::size_t start = line.find_last_of(completion_word_delimiters);
    start = start == std::string::npos ? 0 : start + 1;
    int room = LINE_SIZE - static_cast<int>(start) - 1;
    qchar word[LINE_SIZE + 1];
    qstr_copy(word, widen_str(line.substr(start).c_str()));
    std::size_t old_length = line.size() - start;
    int matches = completion_search(word, listing_mode ? 0 : 1, room);
    if (!listing_mode) {
        std::string completed = narrow_qstr(word);
        std::string added = completed.size() > old_length ? completed.substr(old_length) : "";
        std::string shown = "\b\b";
        if (added.empty())
            shown += "  \b\b";
        else if (added.size() == 1)
            shown += added + " \b";
        else
            shown += added;
        write_out(shown);
        if (matches != 1 && !var_is_set(STR_nobeep)) write_out(std::string(1, BELL));
        line = line.substr(0, start) + completed;
    }
    bool retype = listing_mode;
    if (line.find('\t') != std::string::npos) {
        carriage_return();
        retype = true;
    }
    if (retype) {
        show_prompt();
        write_out(line);
    }
    if (!push_back(line)) kept_text = line;
}

}  // namespace

namespace {

// The terminal in canonical mode with ESC as a second end of line while a line is read; back to
// canonical mode without it however the read ends (an interrupt raises through it).
class escape_line_mode {
public:
    escape_line_mode() {
        terminal_ = tcgetattr(shell_input, &original_) == 0;
        if (!terminal_) return;
        struct termios with_esc = original_;
        with_esc.c_cc[VEOL] = ESC;
        if (original_.c_lflag & ICANON) {
            tcsetattr(shell_input, TCSANOW, &with_esc);
        } else {
            with_esc.c_lflag |= ICANON;
            tcsetattr(shell_input, TCSAFLUSH, &with_esc);
        }
    }
    ~escape_line_mode() {
        if (!terminal_) return;
        struct termios back = original_;
        back.c_cc[VEOL] = 0;
        back.c_lflag |= ICANON;
        tcsetattr(shell_input, TCSANOW, &back);
    }
    escape_line_mode(const escape_line_mode &) = delete;
    escape_line_mode &operator=(const escape_line_mode &) = delete;

private:
    struct termios original_;
    bool terminal_ = false;
};

}  // namespace

int completion_read_line(qchar *buffer, int size) {
    escape_line_mode mode;
    for (;;) {
        char bytes[LINE_SIZE];
        std::size_t room = static_cast<std::size_t>(std::min(size, LINE_SIZE));
        std::size_t have = std::min(kept_text.size(), room);
        std::memcpy(bytes, kept_text.data(), have);
        kept_text.clear();
        apply_sigint_hold();
        ssize_t n = ::read(shell_input, bytes + have, room - have);
        if (n < 0 && errno == EINTR) {
            kept_text.assign(bytes, have);
            check_signals();
            continue;
        }
        if (n < 0) return -1;
        if (n == 0 && have == 0) return 0;
        // An end-of-file key on a line of kept text reads nothing: a listing of that text.
        int count = static_cast<int>(have + static_cast<std::size_t>(n));
        for (int i = 0; i < count; ++i) buffer[i] = static_cast<unsigned char>(bytes[i]);
        if (wait_for_line_end(bytes[count - 1]) || count == size) return count;
        bool by_escape = bytes[count - 1] == ESC;
        std::string line(bytes, static_cast<std::size_t>(by_escape ? count - 1 : count));
        complete_or_list(line, !by_escape);
    }
}

}  // namespace kelm
