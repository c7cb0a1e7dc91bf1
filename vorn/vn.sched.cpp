// Scheduled commands. `sched` keeps command lines sorted by the time of day they are due; the
// command loop runs the due ones before each prompt, and the idle alarm is armed for the next due
// time so that a waiting prompt is interrupted in time. The listing and the log-in watch reports
// share the small "%" expander kept here.
#include "vn.sched.h"

#include <csignal>
#include <cstdlib>
#include <memory>

#include "sh.err.h"
#include "sh.func.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "sh.print.h"
#include "sh.sem.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

namespace {

constexpr std::size_t SCHED_LIST_SIZE = 2048;  // room of one listed entry
constexpr int HOURS_PER_DAY = 24;
constexpr int MINUTES_PER_HOUR = 60;
constexpr int HALF_DAY = 12;

struct sched_entry {
    std::unique_ptr<sched_entry> next;
    std::time_t due;
    qchar **words;  // owned
    ~sched_entry() { free_vec(words); }
};

std::unique_ptr<sched_entry> sched_list;

// Reads decimal digits at p; returns the number and leaves p after them.
int read_decimal(const qchar *&p) {
    int n = 0;
    while ((*p & CHAR_MASK) >= '0' && (*p & CHAR_MASK) <= '9') {
        if (n < 10000) n = n * 10 + ((*p & CHAR_MASK) - '0');
        ++p;
    }
    return n;
}

bool is_ampm(qchar c) {
    c &= CHAR_MASK;
    return c == 'a' || c == 'A' || c == 'p' || c == 'P';
}

void list_entries() {
    const qchar *format = var_value(STR_sched, var_tree);
    static const qchar *default_format = qstr_from_text("%h\t%T\t%R\n");
    if (!var_lookup(STR_sched, var_tree)) format = default_format;
    long number = 1;
    for (sched_entry *e = sched_list.get(); e; e = e->next.get(), ++number) {
        // The words are joined by single blanks, bounded by the listing's room.
        qtext line;
        for (qchar **w = e->words; *w; ++w) {
            if (w != e->words) line.push_back(' ');
            for (const qchar *c = *w; *c && line.size() < SCHED_LIST_SIZE; ++c) line.push_back(*c);
        }
        line.resize(std::min(line.size(), SCHED_LIST_SIZE));
        line.push_back(0);
        emit_expanded(expand_event_format(format, SCHED_LIST_SIZE, e->due, number, line.data(), nullptr, nullptr));
    }
    flush_output();
}

void remove_entry(qchar **words) {
    if (!sched_list) raise_error(e_no_scheduled_events);
    const qchar *p = words[1] + 1;
    bool digits = *p != 0;
    for (const qchar *d = p; *d; ++d)
        if ((*d & CHAR_MASK) < '0' || (*d & CHAR_MASK) > '9') digits = false;
    long n = digits ? std::strtol(narrow_qstr(p), nullptr, 10) : 0;
    if (words[2] || n < 1) raise_error(e_usage_sched);
    std::unique_ptr<sched_entry> *link = &sched_list;
    while (--n > 0 && *link) link = &(*link)->next;
    if (!*link) raise_error(e_not_that_many_scheduled);
    std::unique_ptr<sched_entry> gone = std::move(*link);
    *link = std::move(gone->next);
}

// The seconds from now until the given time of day (relative: the time itself).
long time_difference(const qchar *spec) {
    bool relative = (spec[0] & CHAR_MASK) == '+';
    const qchar *p = spec + (relative ? 1 : 0);
    if ((p[0] & CHAR_MASK) < '0' || (p[0] & CHAR_MASK) > '9') raise_error(e_usage_sched);
    int hours = read_decimal(p);
    while (*p && (*p & CHAR_MASK) != ':' && !is_ampm(*p)) ++p;
    int minutes = 0;
    if ((*p & CHAR_MASK) == ':') {
        ++p;
        minutes = read_decimal(p);
    }
    while (*p && !is_ampm(*p)) ++p;
    if (*p) {
        if (relative) raise_error(e_relative_time_ampm);
        // A twelve-hour clock has hours 1 to 12: 12am is midnight, 12pm noon.
        if (hours < 1 || hours > HALF_DAY || minutes >= MINUTES_PER_HOUR) raise_error(e_invalid_time_for_event);
        bool pm = (*p & CHAR_MASK) == 'p' || (*p & CHAR_MASK) == 'P';
        if (hours == HALF_DAY) hours = 0;
        if (pm) hours += HALF_DAY;
    } else if (hours >= HOURS_PER_DAY || minutes >= MINUTES_PER_HOUR) {
        raise_error(e_invalid_time_for_event);
    }
    if (relative) return (hours * MINUTES_PER_HOUR + minutes) * 60L;
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    int dh = hours - local.tm_hour;
    if (dh < 0) dh += HOURS_PER_DAY;
    int dm = minutes - local.tm_min;
    if (dm < 0) {
        dm += MINUTES_PER_HOUR;
        if (--dh < 0) dh = HOURS_PER_DAY - 1;
    }
    return (dh * MINUTES_PER_HOUR + dm) * 60L;
}

void add_entry(qchar **words) {
    if (!words[2]) raise_error(e_no_command_to_run);
    long difference = time_difference(words[1]);
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    auto entry = std::make_unique<sched_entry>();
    entry->due = now - local.tm_sec + difference;
    entry->words = vec_dup(words + 2);
    std::unique_ptr<sched_entry> *link = &sched_list;
    while (*link && (*link)->due <= entry->due) link = &(*link)->next;
    entry->next = std::move(*link);
    *link = std::move(entry);
}

// Frees a command line and its tree however the run ends.
struct sched_line {
    word_node head;
    cmd_node *tree = nullptr;
    sched_line() { init_word_list(&head); }
    ~sched_line() {
        free_tree(tree);
        free_words(&head);
    }
};

}  // namespace

void bi_sched(qchar **words, cmd_node *) {
    if (!words[1]) {
        list_entries();
        return;
    }
    if ((words[1][0] & CHAR_MASK) == '-') {
        remove_entry(words);
        return;
    }
    add_entry(words);
}

std::time_t next_sched_time() { return sched_list ? sched_list->due : -1; }

void run_due_sched_events() {
    sigset_t old = block_signal(SIGINT);
    sigdelset(&old, SIGINT);
    struct mask_guard {
        sigset_t mask;
        ~mask_guard() { restore_mask(mask); }
    } guard{old};
    while (sched_list && sched_list->due < std::time(nullptr)) {
        drop_deferred_error();
        sched_line line;
        for (qchar **w = sched_list->words; *w; ++w) append_word(&line.head, qstr_dup(*w));
        append_word(&line.head, qstr_dup(STR_newline));
        std::unique_ptr<sched_entry> gone = std::move(sched_list);
        sched_list = std::move(gone->next);
        gone.reset();
        expand_aliases(&line.head);
        line.tree = parse_commands(line.head.next, &line.head, 0);
        raise_deferred_error();
        execute_tree(line.tree, tty_pgrp > 0 ? tty_pgrp : -1, nullptr, nullptr);
    }
}

// ---- the event expander ----

namespace {

constexpr std::size_t TIME_ROOM = 10;  // the time escapes need more than this left
constexpr std::size_t SHORT_ROOM = 3;
constexpr std::size_t LONG_ROOM = 5;

void append_text(qtext &out, const char *text) {
    while (*text) out.push_back(static_cast<unsigned char>(*text++));
}

void append_time(qtext &out, const struct tm &t, bool twelve, bool seconds) {
    int hour = t.tm_hour;
    const char *suffix = "";
    if (twelve) {
        suffix = hour >= HALF_DAY ? "pm" : "am";
        if (hour > HALF_DAY) hour -= HALF_DAY;
        if (hour == 0) hour = HALF_DAY;
    }
    char text[32];
    if (seconds)
        format_to_buffer(text, sizeof text, "%d:%02d:%02d%s", hour, t.tm_min, t.tm_sec, suffix);
    else
        format_to_buffer(text, sizeof text, "%d:%02d%s", hour, t.tm_min, suffix);
    append_text(out, text);
}

// A backslash or caret escape at p, as key bindings write them; p is left on its last character.
qchar decode_escape(const qchar *&p) {
    qchar lead = *p & CHAR_MASK;
    qchar c = *++p & CHAR_MASK;
    if (lead == '^') return c == '?' ? 0177 : (c & 037);
    switch (c) {
    case 'a': return 007;
    case 'b': return 010;
    case 'e': return 033;
    case 'f': return 014;
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return 013;
    default: break;
    }
    if (c >= '0' && c <= '7') {
        int value = c - '0';
        for (int i = 0; i < 2 && (p[1] & CHAR_MASK) >= '0' && (p[1] & CHAR_MASK) <= '7'; ++i)
            value = value * 8 + ((*++p & CHAR_MASK) - '0');
        return static_cast<qchar>(value & 0377);
    }
    return c;
}

// %n, %l, %m and %M outside the watch reports: the user, the terminal and the host name.
bool append_shell_value(qchar letter, qtext &out) {
    const qchar *value;
    switch (letter) {
    case 'n': value = var_value(STR_user, var_tree); break;
    case 'l': value = var_value(STR_tty, var_tree); break;
    case 'm':
    case 'M': value = env_value(STR_HOST); break;
    default: return false;
    }
    for (const qchar *v = value; v && *v; ++v) {
        if (letter == 'm' && (*v & CHAR_MASK) == '.') break;
        out.push_back(*v & CHAR_MASK);
    }
    return true;
}

}  // namespace

qtext expand_event_format(const qchar *format, std::size_t size, std::time_t when, long number, const qchar *text,
                          escape_hook letter_value, const void *record) {
    qtext out;
    struct tm t;
    localtime_r(&when, &t);
    bool ampm = var_lookup(STR_ampm, var_tree) != nullptr;
    for (const qchar *p = format; p && *p && out.size() < size; ++p) {
        qchar c = *p & CHAR_MASK;
        if ((c == '\\' || c == '^') && p[1]) {
            out.push_back(decode_escape(p));
            continue;
        }
        if (c != '%' || !p[1]) {
            out.push_back(c);
            continue;
        }
        qchar letter = *++p & CHAR_MASK;
        std::size_t room = size - out.size();
        char digits[32];
        switch (letter) {
        case '%': out.push_back('%'); break;
        case 'h':
        case '!':
            format_to_buffer(digits, sizeof digits, "%ld", number);
            append_text(out, digits);
            break;
        case 't':
        case '@':
        case 'T':
        case 'p':
        case 'P':
            if (room > TIME_ROOM)
                append_time(out, t, letter == 't' || letter == '@' || letter == 'p' || ampm,
                            letter == 'p' || letter == 'P');
            break;
        case 'D':
        case 'W':
        case 'y':
            if (room > SHORT_ROOM) {
                int value = letter == 'D' ? t.tm_mday : letter == 'W' ? t.tm_mon + 1 : t.tm_year % 100;
                format_to_buffer(digits, sizeof digits, "%02d", value);
                append_text(out, digits);
            }
            break;
        case 'Y':
            if (room > LONG_ROOM) {
                format_to_buffer(digits, sizeof digits, "%04d", t.tm_year + 1900);
                append_text(out, digits);
            }
            break;
        case 'R':
            for (const qchar *r = text; r && *r; ++r) out.push_back(*r);
            break;
        default:
            if (letter_value && letter_value(letter, out, record)) break;
            if (append_shell_value(letter, out)) break;
            out.push_back('%');
            out.push_back(letter);
        }
    }
    if (out.size() > size) out.resize(size);
    return out;
}

void emit_expanded(const qtext &text) {
    for (qchar c : text) emit_char(c);
}

}  // namespace vorn
