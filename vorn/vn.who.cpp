// Log-in watching. The shell keeps its own list of the terminal lines seen in the system's login
// records; before a prompt, when `watch` is set and its interval has passed, the records are read
// again through the C library's utmp interface, merged into the list, and every change of a
// watched user on a watched line is reported in the format of `who`.
#include "vn.who.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

#include "sh.err.h"
#include "sh.glob.h"
#include "sh.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.func.h"
#include "vn.prompt.h"

namespace vorn {

const char *watch_records_file = _PATH_UTMP;

namespace {

constexpr int WATCH_ONLINE = 1;
constexpr int WATCH_OFFLINE = 2;
constexpr int WATCH_CHANGED = 4;
constexpr int WATCH_ANNOUNCED = 8;
constexpr long DEFAULT_WATCH_MINUTES = 10;
constexpr std::size_t WATCH_MESSAGE_SIZE = 1024;
constexpr std::time_t FIRST_READ = 1;  // utmp_stamp before the first read

// One terminal line seen in the records; name, line and host keep the records' full lengths.
struct watch_entry {
    std::string name;      // user announced last; empty after a log-off was announced
    std::string new_name;  // user found in the records
    std::string line;
    std::string host;
    std::time_t time = 0;
    int status = 0;
};

std::vector<watch_entry> watch_list;  // sorted by line
std::time_t watch_period = 0;
std::time_t utmp_stamp = FIRST_READ;
bool checked_since_startup = false;  // a check before a prompt has come, with or without watch

std::string field(const char *text, std::size_t room) {
    std::size_t n = 0;
    while (n < room && text[n]) ++n;
    return std::string(text, n);
}

void merge_record(const struct utmp &u) {
    std::string user = field(u.ut_user, sizeof u.ut_user), line = field(u.ut_line, sizeof u.ut_line);
    if (user.empty() && line.empty()) return;
    std::time_t when = u.ut_tv.tv_sec;
    auto at = watch_list.begin();
    while (at != watch_list.end() && at->line < line) ++at;
    if (at != watch_list.end() && at->line == line) {
        if (user.empty()) {
            at->status = WATCH_OFFLINE;
            at->time = when;
        } else if (user == at->name) {
            at->status = 0;
            at->time = when;
        } else {
            at->new_name = user;
            at->host = field(u.ut_host, sizeof u.ut_host);
            at->time = when;
            at->status = at->name.empty() ? WATCH_ONLINE : WATCH_CHANGED;
        }
        return;
    }
    watch_entry e;
    e.line = line;
    e.host = field(u.ut_host, sizeof u.ut_host);
    e.time = when;
    e.new_name = user;
    e.status = user.empty() ? WATCH_OFFLINE : WATCH_ONLINE;
    watch_list.insert(at, std::move(e));
}

// Reads the records into the list; false when nothing changed or the file is unusable.
bool read_records() {
    struct stat st;
    if (stat(watch_records_file, &st) != 0) {
        print_formatted(catalog_text(26, 1, "cannot stat %s.  Please \"unset watch\".\n"), watch_records_file);
        return false;
    }
    if (st.st_mtime == utmp_stamp) return false;
    utmp_stamp = st.st_mtime;
    if (access(watch_records_file, R_OK) != 0 || utmpname(watch_records_file) != 0) {
        print_formatted(catalog_text(26, 2, "%s cannot be opened.  Please \"unset watch\".\n"), watch_records_file);
        return false;
    }
    // A terminal emulator may clear its record entirely: whatever is not found is gone.
    for (watch_entry &e : watch_list) {
        e.status = WATCH_OFFLINE;
        e.time = 0;
    }
    setutent();
    while (struct utmp *u = getutent())
        if (u->ut_type == USER_PROCESS) merge_record(*u);
    endutent();
    return true;
}

std::string lower_host(const std::string &host) {
    std::string s = host;
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The host as %m shows it: the domain dropped unless the host is numeric, a display suffix
// after a colon kept.
std::string short_host(const std::string &host) {
    std::string h = lower_host(host);
    if (h.empty() || (h[0] >= '0' && h[0] <= '9')) return h;
    std::size_t dot = h.find('.');
    if (dot != std::string::npos) {
        std::size_t colon = h.find(':', dot);
        h.erase(dot, colon == std::string::npos ? std::string::npos : colon - dot);
    }
    return h;
}

std::string action_text(const watch_entry &e) {
    switch (e.status & ~WATCH_ANNOUNCED) {
    case WATCH_ONLINE: return catalog_text(26, 9, "logged on");
    case WATCH_OFFLINE: return catalog_text(26, 10, "logged off");
    case WATCH_CHANGED: {
        char text[512];
        format_to_buffer(text, sizeof text, catalog_text(26, 11, "replaced %s on"), e.name.c_str());
        return text;
    }
    default: return "";
    }
}

void print_watch_message(const watch_entry &e) {
    const qchar *format = var_value(STR_who, var_tree);
    static const qchar *default_format = qstr_from_text(catalog_text(26, 7, "%n has %a %l from %m."));
    if (!var_lookup(STR_who, var_tree)) format = default_format;
    int state = e.status & ~WATCH_ANNOUNCED;
    const std::string &user = state == WATCH_OFFLINE ? e.name : state ? e.new_name : std::string();
    const char *local = catalog_text(26, 12, "local");
    auto q = [](const std::string &text) { return std::unique_ptr<qchar, decltype(&std::free)>(qstr_from_text(text.c_str()), &std::free); };
    auto user_q = q(user), line_q = q(e.line), host_q = q(e.host.empty() ? local : short_host(e.host)),
         full_q = q(e.host.empty() ? local : lower_host(e.host)), action_q = q(action_text(e));
    prompt_watch_record record{user_q.get(), line_q.get(), host_q.get(), full_q.get(), action_q.get()};
    std::vector<qchar> expanded(WATCH_MESSAGE_SIZE + 1);
    expand_prompt_escapes(PROMPT_MODE_WATCH, expanded.data(), format, WATCH_MESSAGE_SIZE, nullptr, e.time, &record);
    for (const qchar *c = expanded.data(); *c; ++c) emit_char(*c);
    emit_char('\n');
}

bool matches(const std::string &text, const qchar *pattern) {
    qchar *t = qstr_from_text(text.c_str());
    bool found = wildcard_match(t, pattern);
    std::free(t);
    return found;
}

void announce_changes(qchar **pairs, bool first_read) {
    for (qchar **p = pairs; p[0] && p[1] && p[0][0] && p[1][0]; p += 2) {
        bool any_user = qstr_equal_text(p[0], "any"), any_line = qstr_equal_text(p[1], "any");
        for (watch_entry &e : watch_list) {
            if (e.status & WATCH_ANNOUNCED) continue;
            if (!any_user && !matches(e.name, p[0]) && !matches(e.new_name, p[0])) continue;
            if (!any_line && !matches(e.line, p[1])) continue;
            if (e.time == 0) e.time = watch_period;
            if (e.status == WATCH_OFFLINE && !e.name.empty()) {
                if (!first_read) print_watch_message(e);
                e.name.clear();
                e.status |= WATCH_ANNOUNCED;
            } else if (e.status == WATCH_ONLINE || e.status == WATCH_CHANGED) {
                if (!first_read) print_watch_message(e);
                e.name = e.new_name;
                e.status |= WATCH_ANNOUNCED;
            }
        }
        if (any_user && any_line) break;
    }
}

}  // namespace

void clear_watch_list() {
    watch_list.clear();
    utmp_stamp = FIRST_READ;
    checked_since_startup = false;
}

void watch_check_now() {
    watch_period = 0;
    // Setting watch in a start-up file must not announce everyone already logged on; set at a
    // prompt it announces them, as log does.
    if (utmp_stamp != FIRST_READ || checked_since_startup) utmp_stamp = 0;
}

void poll_watched_logins(bool force) {
    sigset_t old = block_signal(SIGINT);
    mask_restorer guard{old};
    checked_since_startup = true;
    var_node *watch = var_lookup(STR_watch, var_tree);
    if (!watch && !force) return;
    bool first_read = utmp_stamp == FIRST_READ;
    long interval = 0;
    qchar **words = nullptr;
    std::size_t first_pair = 0;
    if (!force) {
        words = vec_dup(watch->value);
        for (qchar **w = words; *w; ++w) strip_marks(*w);
        interval = DEFAULT_WATCH_MINUTES * 60;
        if (words[0] && vec_len(words) % 2 == 1 && words[0][0] && all_digits(words[0])) {
            interval = std::strtol(narrow_qstr(words[0]), nullptr, 10) * 60;
            first_pair = 1;
        }
    }
    vec_holder owner{words};
    std::time_t now = std::time(nullptr);
    if (now - watch_period < interval) return;
    watch_period = now;
    if (!read_records()) return;
    if (force || !words || !words[first_pair]) return;
    announce_changes(words + first_pair, first_read);
    flush_output();
}

void bi_log(qchar **, cmd_node *) {
    if (!var_lookup(STR_watch, var_tree)) raise_error(e_no_watch_variable);
    watch_period = 0;
    utmp_stamp = 0;
    for (watch_entry &e : watch_list) e.name.clear();
}

}  // namespace vorn
