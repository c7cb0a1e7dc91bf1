// Prompt expansion: one expander turns a format with "%" escapes into display text for the
// shell's prompts, the log-in watch reports, the history listing and the sched listing. Its
// characters carry the display attributes (bold, standout, underline) and the literal mark,
// which the output buffer and the editor's display honour. It also prints the prompt when the
// editor does not draw it.
#include "vn.prompt.h"

#include <cstring>

#include "ed.h"
#include "ed.screen.h"
#include "sh.func.h"
#include "sh.h"
#include "sh.hist.h"
#include "sh.lex.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"
#include "vn.func.h"

namespace vorn {

qchar prompt_char_user = '>';
qchar prompt_char_root = '#';
qchar prompt_buffer[PROMPT_SIZE + 1];

const char *month_names[12];
const char *day_names[7];

void init_date_names() {
    static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int i = 0; i < 12; ++i) month_names[i] = months[i];
    for (int i = 0; i < 7; ++i) day_names[i] = days[i];
}

namespace {

// The editor draws the prompt itself whenever it reads the line.
bool editor_draws_prompt() { return editing_flag && interactive; }

// Room the escapes need: more than this many characters must be left.
constexpr std::ptrdiff_t ROOM_TIME = 10;
constexpr std::ptrdiff_t ROOM_SHORT = 3;  // %D, %W, %y and an unknown escape
constexpr std::ptrdiff_t ROOM_LONG = 5;   // %Y, %w and the skipped-components marker

bool ding_shown = false;

// The cached "~" abbreviation of cwd: recomputed only when cwd's text changes.
// The user name is a copy: rehash empties the home cache that abbreviate_home answers from.
struct home_abbreviation {
    qchar *cwd = nullptr;
    qchar *user = nullptr;  // null: no abbreviation; empty: the user's own home
    std::size_t cut = 0;    // characters of cwd the abbreviation replaces
} cached_home;

void refresh_home_abbreviation(const qchar *cwd) {
    if (cached_home.cwd && qstr_compare(cached_home.cwd, cwd) == 0) return;
    std::free(cached_home.cwd);
    std::free(cached_home.user);
    cached_home.cwd = qstr_dup(cwd);
    const qchar *rest = cached_home.cwd;
    const qchar *user = abbreviate_home(&rest);
    cached_home.user = user ? qstr_dup(user) : nullptr;
    cached_home.cut = static_cast<std::size_t>(rest - cached_home.cwd);
}

// The expansion in progress: output position, its end and the current attributes.
struct expansion {
    qchar *at;
    qchar *end;
    qchar attributes = 0;
    int mode;
    const qchar *text;
    std::time_t when;
    const void *record;

    std::ptrdiff_t room() const { return end - at; }
    void put(int c) {
        if (at < end) *at++ = static_cast<qchar>((c & 0xff) | attributes);
    }
    void put_text(const char *s) {
        for (; s && *s && at < end; ++s) put(static_cast<unsigned char>(*s));
    }
    void put_qstr(const qchar *s, std::size_t limit = static_cast<std::size_t>(-1)) {
        for (; s && *s && limit > 0 && at < end; ++s, --limit) put(*s & CHAR_MASK);
    }
    void put_number(long n) {
        qchar digits[24];
        put_qstr(int_to_qstr(n, digits));
    }
    void put_two_digits(int n) {
        put('0' + n / 10 % 10);
        put('0' + n % 10);
    }
};

const qchar *shell_var_or_null(const qchar *name) {
    var_node *n = var_lookup(name, var_tree);
    return (n && n->value && n->value[0]) ? n->value[0] : nullptr;
}

// %t %@ %T %p %P: hours without a leading zero, minutes and seconds with two digits.
void put_time(expansion &x, int letter, const std::tm &t) {
    if (x.room() <= ROOM_TIME) return;
    if (x.mode == PROMPT_MODE_PROMPT) {
        if (t.tm_min == 0 && !ding_shown) {
            x.put_qstr(STR_ding);
            ding_shown = true;
            return;
        }
        if (t.tm_min != 0) ding_shown = false;
    }
    bool twelve = letter == 't' || letter == '@' || letter == 'p' ||
                  ((letter == 'T' || letter == 'P') && var_lookup(STR_ampm, var_tree));
    bool seconds = letter == 'p' || letter == 'P';
    int hour = t.tm_hour;
    bool pm = hour > 11;
    if (twelve) {
        if (hour > 12) hour -= 12;
        if (hour == 0) hour = 12;
    }
    x.put_number(hour);
    x.put(':');
    x.put_two_digits(t.tm_min);
    if (seconds) {
        x.put(':');
        x.put_two_digits(t.tm_sec);
    }
    if (twelve) x.put_text(pm ? "pm" : "am");
}

// %c, %. and %C with their optional "0" and count; *format is on the letter and is left on the
// last character used.
void put_directory(expansion &x, const qchar *&format) {
    int letter = *format & CHAR_MASK;
    bool zero_form = false;
    int n = 1;
    if ((format[1] & CHAR_MASK) == '0') {
        zero_form = true;
        ++format;
    }
    int d = format[1] & CHAR_MASK;
    if (d >= '1' && d <= '9') {
        n = d - '0';
        ++format;
    }
    const qchar *cwd = shell_var_or_null(STR_cwd);
    if (!cwd) return;
    const qchar *path = cwd;
    const qchar *user = nullptr;
    if (letter != 'C') {
        refresh_home_abbreviation(cwd);
        if (cached_home.user) {
            user = cached_home.user;
            path = cwd + cached_home.cut;
        }
    }
    int k = 0;
    for (const qchar *p = path; *p; ++p)
        if ((*p & CHAR_MASK) == '/') ++k;
    if (letter == 'C' && (cwd[0] & CHAR_MASK) != '/') ++k;
    k -= n;
    if (user && (k <= 0 || zero_form)) {
        x.put('~');
        x.put_qstr(user);
    }
    if (zero_form && k > 0) {
        if (x.room() <= ROOM_LONG) return;
        if (var_lookup(STR_ellipsis, var_tree)) {
            x.put_text("...");
        } else {
            x.put('/');
            x.put('<');
            if (k >= 10) {
                x.put_text("9+");
            } else {
                x.put('0' + k);
            }
            x.put('>');
        }
    }
    const qchar *shown = path;
    if (k > 0) {
        // After the n-th "/" from the end.
        int slashes = 0;
        for (const qchar *p = qstr_terminator(path); p > path;) {
            --p;
            if ((*p & CHAR_MASK) == '/' && ++slashes == n) {
                shown = p + 1;
                break;
            }
        }
    }
    x.put_qstr(shown);
}

void put_host(expansion &x, bool full) {
    const qchar *host = env_value(STR_HOST);
    if (!host) return;
    for (const qchar *p = host; *p && x.at < x.end; ++p) {
        if (!full && (*p & CHAR_MASK) == '.') break;
        x.put(*p);
    }
}

// One "%" escape; *format is on the letter after the "%" and is left on the last character used.
void put_escape(expansion &x, const qchar *&format, const std::tm &t) {
    int c = *format & CHAR_MASK;
    const auto *watch = x.mode == PROMPT_MODE_WATCH ? static_cast<const prompt_watch_record *>(x.record) : nullptr;
    const auto *event = x.mode == PROMPT_MODE_HISTORY ? static_cast<const prompt_history_record *>(x.record) : nullptr;
    switch (c) {
    case '%': x.put('%'); break;
    case '!':
    case 'h':
        if (event) {
            char text[16];
            std::snprintf(text, sizeof text, "%6d", event->number);
            x.put_text(text);
        } else if (x.mode == PROMPT_MODE_SCHED && x.record) {
            x.put_number(*static_cast<const int *>(x.record));
        } else {
            x.put_number(static_cast<long>(current_event) + 1);
        }
        break;
    case '#':
        // A promptchars of one character has none for root; a 0 would end the prompt here.
        if (qchar shown = effective_uid == 0 ? prompt_char_root : prompt_char_user) x.put(shown);
        break;
    case '?': x.put_qstr(shell_var_or_null(STR_status)); break;
    case '/': x.put_qstr(shell_var_or_null(STR_cwd)); break;
    case '~':
        if (const qchar *cwd = shell_var_or_null(STR_cwd)) {
            refresh_home_abbreviation(cwd);
            if (cached_home.user) {
                x.put('~');
                x.put_qstr(cached_home.user);
                x.put_qstr(cwd + cached_home.cut);
            } else {
                x.put_qstr(cwd);
            }
        }
        break;
    case 'c':
    case '.':
    case 'C': put_directory(x, format); break;
    case 't':
    case '@':
    case 'T':
    case 'p':
    case 'P': put_time(x, c, t); break;
    case 'D':
        if (x.room() > ROOM_SHORT) x.put_two_digits(t.tm_mday);
        break;
    case 'W':
        if (x.room() > ROOM_SHORT) x.put_two_digits(t.tm_mon + 1);
        break;
    case 'y':
        if (x.room() > ROOM_SHORT) x.put_two_digits(t.tm_year % 100);
        break;
    case 'Y':
        if (x.room() > ROOM_LONG) x.put_number(t.tm_year + 1900);
        break;
    case 'w':
        if (x.room() > ROOM_LONG) x.put_text(month_names[t.tm_mon]);
        break;
    case 'd': x.put_text(day_names[t.tm_wday]); break;
    case 'n':
        if (watch)
            x.put_qstr(watch->user);
        else
            x.put_qstr(shell_var_or_null(STR_user));
        break;
    case 'l':
        if (watch)
            x.put_qstr(watch->line);
        else
            x.put_qstr(shell_var_or_null(STR_tty));
        break;
    case 'm':
        if (watch)
            x.put_qstr(watch->host);
        else
            put_host(x, false);
        break;
    case 'M':
        if (watch)
            x.put_qstr(watch->full_host);
        else
            put_host(x, true);
        break;
    case 'a':
        if (watch) {
            x.put_qstr(watch->action);
        } else {
            x.put('%');
            x.put('a');
        }
        break;
    case 'R': x.put_qstr(event ? event->text : x.text); break;
    case 'B': x.attributes |= ATTR_BOLD; break;
    case 'b': x.attributes &= ~ATTR_BOLD; break;
    case 'S': x.attributes |= ATTR_STANDOUT; break;
    case 's': x.attributes &= ~ATTR_STANDOUT; break;
    case 'U': x.attributes |= ATTR_UNDERLINE; break;
    case 'u': x.attributes &= ~ATTR_UNDERLINE; break;
    case '{': x.attributes |= ATTR_LITERAL; break;
    case '}': x.attributes &= ~ATTR_LITERAL; break;
    case 'L':
        if (capabilities_loaded) clear_below();
        break;
    default:
        if (x.room() > ROOM_SHORT) {
            x.put('%');
            x.put(c);
        }
        break;
    }
}

}  // namespace

void expand_prompt_escapes(int mode, qchar *buffer, const qchar *format, std::size_t size, const qchar *text,
                           std::time_t when, const void *record) {
    expansion x{buffer, buffer + size, 0, mode, text, when, record};
    std::tm t{};
    localtime_r(&when, &t);
    for (const qchar *f = format; f && *f && x.at < x.end; ++f) {
        int c = *f & CHAR_MASK;
        if (c == '\\' || c == '^') {
            int decoded = decode_key_escape(f);
            if (decoded >= 0) x.put(decoded);
        } else if (history_char && c == (history_char & CHAR_MASK)) {
            const qchar bang[] = {'!', 0};
            const qchar *b = bang;
            put_escape(x, b, t);
        } else if (c == '%' && f[1]) {
            ++f;
            put_escape(x, f, t);
        } else {
            x.put(c);
        }
    }
    *x.at = 0;
}

namespace {
qchar *last_format = nullptr;
qchar *last_text = nullptr;
}  // namespace

void show_prompt(int kind, const qchar *text) {
    static const qchar *const names[3] = {STR_prompt, STR_prompt2, STR_prompt3};
    const qchar *format = STR_empty;
    if (kind == 3) {
        format = last_format ? last_format : STR_empty;
        text = last_text;
    } else if (kind >= 0 && kind < 3) {
        format = var_value(names[kind], var_tree);
    }
    if (kind == 0 || kind == 1) {
        qchar *f = qstr_dup(format);
        qchar *t = text ? qstr_dup(text) : nullptr;
        std::free(last_format);
        std::free(last_text);
        last_format = f;
        last_text = t;
        format = last_format;
        text = last_text;
    }
    expand_prompt_escapes(PROMPT_MODE_PROMPT, prompt_buffer, format, PROMPT_SIZE, text, std::time(nullptr), nullptr);
    if (editor_draws_prompt()) return;
    for (const qchar *p = prompt_buffer; *p; ++p) emit_raw(*p);
    if (capabilities_loaded) switch_text_attributes(0);
    flush_output();
}

}  // namespace vorn
