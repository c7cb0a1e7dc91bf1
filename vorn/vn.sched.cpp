// Scheduled commands. `sched` keeps command lines sorted by the time of day they are due; the
// command loop runs the due ones before each prompt, and the idle alarm is armed for the next due
// time so that a waiting prompt is interrupted in time.
#include "vn.sched.h"

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <vector>

#include "sh.err.h"
#include "sh.func.h"
#include "sh.h"
#include "sh.lex.h"
#include "sh.parse.h"
#include "sh.print.h"
#include "sh.sem.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.func.h"
#include "vn.prompt.h"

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
    return c == 'a' || c == 'p';
}

void list_entries() {
    const qchar *format = var_value(STR_sched, var_tree);
    static const qchar *default_format = qstr_from_text("%h\t%T\t%R\n");
    if (!var_lookup(STR_sched, var_tree)) format = default_format;
    int number = 1;
    std::vector<qchar> expanded(SCHED_LIST_SIZE + 1);
    for (sched_entry *e = sched_list.get(); e; e = e->next.get(), ++number) {
        // The words are joined by single blanks, bounded by the listing's room.
        std::vector<qchar> line;
        for (qchar **w = e->words; *w; ++w) {
            if (w != e->words) line.push_back(' ');
            for (const qchar *c = *w; *c; ++c) line.push_back(*c);
        }
        line.resize(std::min(line.size(), SCHED_LIST_SIZE));
        line.push_back(0);
        expand_prompt_escapes(PROMPT_MODE_SCHED, expanded.data(), format, SCHED_LIST_SIZE, line.data(), e->due, &number);
        for (const qchar *c = expanded.data(); *c; ++c) emit_char(*c);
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
    // After "+" the hours may be left out ("+:30" is half an hour from now), not the minutes too.
    auto is_digit = [](qchar c) { return (c & CHAR_MASK) >= '0' && (c & CHAR_MASK) <= '9'; };
    bool starts_right = is_digit(p[0]) || (relative && (p[0] & CHAR_MASK) == ':' && is_digit(p[1]));
    if (!starts_right) raise_error(e_usage_sched);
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
        bool pm = (*p & CHAR_MASK) == 'p';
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
    mask_restorer guard{old};
    if (!sched_list || sched_list->due >= std::time(nullptr)) return;
    editor_pause pause;
    while (sched_list && sched_list->due < std::time(nullptr)) {
        drop_deferred_error();
        owned_command_line line;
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
    pause.resume();
}

}  // namespace vorn
