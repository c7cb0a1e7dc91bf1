// The free-text date parser. A text is split into tokens (numbers, month and weekday names, the
// words of relative days, am/pm, time zones and single bytes, each carrying the separators that
// follow it); small matchers then try, token position by token position, to recognise a date, a
// time of day or a time range. Unknown words fall apart into single bytes, so a date may be found
// right after letters ("xmas12/25").
#include "parse.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "arrays.h"

namespace dayloom {

namespace {

enum {
    TK_NUMBER = 0, TK_MONTH = 1, TK_WEEKDAY = 2, TK_TODAY = 3, TK_TOMORROW = 4,
    TK_YESTERDAY = 5, TK_AMPM = 6, TK_MIDNIGHT = 7, TK_NOON = 8, TK_ZONE = 9, TK_SLASH = 10,
    TK_COLON = 11, TK_RANGE = 12, TK_OTHER = 13, TK_END = 14
};

struct Token {
    const char* text;
    int32_t length;
    int32_t kind;
    int32_t value;
};

using Tokens = Array<Token, "Tokens">;

struct keyword {
    const char* word;
    int min;
    int kind;
    int value;
};

const keyword keywords[] = {
    {"today", 5, TK_TODAY, 0},       {"tomorrow", 5, TK_TOMORROW, 0},
    {"yesterday", 5, TK_YESTERDAY, 0},
    {"january", 3, TK_MONTH, 1},     {"february", 3, TK_MONTH, 2},
    {"march", 3, TK_MONTH, 3},       {"april", 3, TK_MONTH, 4},
    {"may", 3, TK_MONTH, 5},         {"june", 3, TK_MONTH, 6},
    {"july", 3, TK_MONTH, 7},        {"august", 3, TK_MONTH, 8},
    {"september", 3, TK_MONTH, 9},   {"october", 3, TK_MONTH, 10},
    {"november", 3, TK_MONTH, 11},   {"december", 3, TK_MONTH, 12},
    {"sunday", 3, TK_WEEKDAY, 1},    {"monday", 3, TK_WEEKDAY, 2},
    {"tuesday", 3, TK_WEEKDAY, 3},   {"wednesday", 3, TK_WEEKDAY, 4},
    {"thursday", 3, TK_WEEKDAY, 5},  {"friday", 3, TK_WEEKDAY, 6},
    {"saturday", 3, TK_WEEKDAY, 7},
    {"a.m.", 4, TK_AMPM, 0},         {"am.", 3, TK_AMPM, 0},
    {"am", 2, TK_AMPM, 0},           {"p.m.", 4, TK_AMPM, 1},
    {"pm.", 3, TK_AMPM, 1},          {"pm", 2, TK_AMPM, 1},
    {"midnight", 8, TK_MIDNIGHT, 0}, {"noon", 4, TK_NOON, 0},
    {"to", 2, TK_RANGE, 0},
};

const int NOON = 43200;
const int HALF_DAY = 43200;

long pinned_today = -1;

Date today() { return pinned_today >= 0 ? Date(int32_t(pinned_today)) : Date::Today(); }

// Character classes of the C locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lower(char c) { return is_upper(c) ? char(c - 'A' + 'a') : c; }

// The keyword that a word of n bytes abbreviates, or null.
const keyword* lookup(const char* w, int n) {
    for (const keyword& k : keywords) {
        int len = int(strlen(k.word));
        if (n < k.min || n > len) continue;
        int i = 0;
        while (i < n && lower(w[i]) == k.word[i]) i++;
        if (i == n) return &k;
    }
    return nullptr;
}

// Reads one token at p (not at the end of the text).
Token read_token(const char* p) {
    Token t = {p, 1, TK_OTHER, 0};
    if (is_digit(*p)) {
        char* end;
        errno = 0;
        long v = strtol(p, &end, 10);
        if (v > INT_MAX) v = INT_MAX;
        t.kind = TK_NUMBER;
        t.value = int32_t(v);
        t.length = int32_t(end - p);
        return t;
    }
    if (is_alpha(*p)) {
        // No keyword is longer than nine bytes, so longer runs need not be measured to the end
        // (which would make a long unknown word cost its length squared).
        const int longest = 10;
        int n1 = 0;
        while (n1 < longest && (is_alpha(p[n1]) || p[n1] == '.')) n1++;
        const keyword* k = lookup(p, n1);
        int n = n1;
        if (k == nullptr) {
            n = 0;
            while (n < longest && is_alpha(p[n])) n++;
            k = lookup(p, n);
        }
        if (k != nullptr) {
            t.kind = k->kind;
            t.value = k->value;
            t.length = n;
            return t;
        }
        if (n == 3 && is_upper(p[0]) && is_upper(p[1]) && is_upper(p[2])) {
            t.kind = TK_ZONE;
            t.length = 3;
            return t;
        }
    }
    if (*p == '+' || *p == '-') {
        int digits = 0;
        while (is_digit(p[1 + digits])) digits++;
        if (digits >= 3) {
            t.kind = TK_ZONE;
            t.length = 1 + digits;
            return t;
        }
    }
    if (*p == '-') t.kind = TK_RANGE;
    else if (*p == '/') t.kind = TK_SLASH;
    else if (*p == ':') t.kind = TK_COLON;
    return t;
}

void split_into_tokens(const char* text, Tokens& tokens) {
    tokens.clear();
    const char* p = text;
    while (*p) {
        Token t = read_token(p);
        const char* q = p + t.length;
        while (*q == '.' || *q == ',' || is_space(*q)) q++;
        t.length = int32_t(q - p);
        tokens.append(t);
        p = q;
    }
    tokens.append(Token{p, 0, TK_END, 0});
}

// ---- matchers: each returns the number of tokens matched at i, 0 for none ----

int kind_at(const Tokens& t, int i) { return i < t.size() ? t[i].kind : TK_END; }

int match_time(const Tokens& t, int i, int& seconds, bool& unambiguous) {
    if (kind_at(t, i) == TK_MIDNIGHT) {
        seconds = 0;
        unambiguous = true;
        return 1;
    }
    if (kind_at(t, i) == TK_NOON) {
        seconds = NOON;
        unambiguous = true;
        return 1;
    }
    if (kind_at(t, i) != TK_NUMBER) return 0;
    int h = t[i].value;
    if (kind_at(t, i + 1) == TK_COLON && kind_at(t, i + 2) == TK_NUMBER) {
        int m = t[i + 2].value, s = 0, n = 3;
        if (kind_at(t, i + 3) == TK_COLON && kind_at(t, i + 4) == TK_NUMBER) {
            s = t[i + 4].value;
            n = 5;
        }
        bool ampm = false;
        if (kind_at(t, i + n) == TK_AMPM) {
            ampm = true;
            if (h > 12) return 0;
            if (h == 12) h = 0;
            if (t[i + n].value == 1) h += 12;
            n++;
        }
        if (kind_at(t, i + n) == TK_ZONE) n++;
        if (h >= 24 || m > 60 || s > 60) return 0;
        seconds = (h * 60 + m) * 60 + s;
        unambiguous = ampm || h >= 12;
        return n;
    }
    if (kind_at(t, i + 1) == TK_AMPM) {
        if (h >= 13) return 0;
        if (h == 12) h = 0;
        if (t[i + 1].value == 1) h += 12;
        seconds = h * 3600;
        unambiguous = true;
        return 2;
    }
    return 0;
}

bool valid_date(int mday, int month, int year, Date& out) {
    if (year >= 0 && year <= 99) year += (today().GetYear() / 100) * 100;
    if (year < Year::First || year > Year::Last || month < 1 || month > 12) return false;
    if (mday < 1 || mday > Month(month).Size(year)) return false;
    out = Date(mday, Month(month), year);
    return true;
}

// Skips a time of day and an optional year after "month day" or "day month".
int finish_named_date(const Tokens& t, int i, int n, int mday, int month, Date& out) {
    int secs;
    bool unamb;
    n += match_time(t, i + n, secs, unamb);
    int year = today().GetYear();
    if (kind_at(t, i + n) == TK_NUMBER) {
        year = t[i + n].value;
        n++;
    }
    return valid_date(mday, month, year, out) ? n : 0;
}

// A run of weekday names before a date: where it ends, the date after it, and the last name in
// it that does not fit that date. Kept across the positions of one scan, so that a long run is
// walked once rather than once per position.
struct weekday_run {
    int start = -1;
    int end = -1;
    int count = 0;
    int last_mismatch = -1;
    Date date;
};

int match_plain_date(const Tokens& t, int i, Date& out);

// A weekday name counts only when the date after it falls on that day; names may repeat
// ("Mon Mon Jan 2 1995"), each of them checked.
int match_date(const Tokens& t, int i, Date& out, weekday_run& run) {
    if (kind_at(t, i) != TK_WEEKDAY) return match_plain_date(t, i, out);
    if (i < run.start || i >= run.end) {
        run.start = i;
        run.end = i;
        while (kind_at(t, run.end) == TK_WEEKDAY) run.end++;
        run.count = match_plain_date(t, run.end, run.date);
        run.last_mismatch = -1;
        if (run.count > 0)
            for (int k = run.start; k < run.end; k++)
                if (t[k].value != int(run.date.GetWDay())) run.last_mismatch = k;
    }
    if (run.count == 0 || i <= run.last_mismatch) return 0;
    out = run.date;
    return run.count + (run.end - i);
}

int match_plain_date(const Tokens& t, int i, Date& out) {
    int k = kind_at(t, i);
    if (k == TK_TODAY) {
        out = today();
        return 1;
    }
    if (k == TK_TOMORROW) {
        out = today() + 1;
        return 1;
    }
    if (k == TK_YESTERDAY) {
        out = today() - 1;
        return 1;
    }
    if (k == TK_NUMBER && kind_at(t, i + 1) == TK_SLASH && kind_at(t, i + 2) == TK_NUMBER) {
        int a = t[i].value, b = t[i + 2].value, n = 3;
        int year = today().GetYear();
        if (kind_at(t, i + 3) == TK_SLASH && kind_at(t, i + 4) == TK_NUMBER) {
            year = t[i + 4].value;
            n = 5;
        }
        int month = a, mday = b;
        if (a > 12) {
            mday = a;
            month = b;
        }
        return valid_date(mday, month, year, out) ? n : 0;
    }
    if (k == TK_MONTH && kind_at(t, i + 1) == TK_NUMBER)
        return finish_named_date(t, i, 2, t[i + 1].value, t[i].value, out);
    if (k == TK_NUMBER && kind_at(t, i + 1) == TK_MONTH)
        return finish_named_date(t, i, 2, t[i].value, t[i + 1].value, out);
    return 0;
}

int match_range(const Tokens& t, int i, int& start, int& finish) {
    int s, e;
    bool s_unamb, e_unamb;
    int p = match_time(t, i, s, s_unamb);
    if (p > 0 && kind_at(t, i + p) == TK_RANGE) {
        int q = match_time(t, i + p + 1, e, e_unamb);
        if (q > 0) {
            if (!s_unamb) {
                if (!e_unamb && e < s && s < NOON && e < NOON) e += HALF_DAY;
                if (e_unamb && s < NOON && e >= NOON && s + HALF_DAY <= e) s += HALF_DAY;
            } else if (!e_unamb && s < NOON && e < s) {
                e += HALF_DAY;
            }
            if (s <= e) {
                start = s;
                finish = e;
                return p + 1 + q;
            }
        }
    }
    if (kind_at(t, i) == TK_NUMBER && t[i].value > 0 && t[i].value < 13 &&
        kind_at(t, i + 1) == TK_RANGE) {
        int q = match_time(t, i + 2, e, e_unamb);
        if (q == 0) return 0;
        s = (t[i].value == 12 ? 0 : t[i].value) * 3600;
        if (!e_unamb && e < s && e < NOON) e += HALF_DAY;
        if (e - s > HALF_DAY) s += HALF_DAY;
        if (s <= e) {
            start = s;
            finish = e;
            return q + 2;
        }
    }
    return 0;
}

// Runs a matcher at every token position; the first match wins.
template <class Matcher>
bool scan(const char* text, int& before, int& length, Matcher matcher) {
    Tokens tokens;
    split_into_tokens(text, tokens);
    int offset = 0;
    for (int i = 0; i < tokens.size(); i++) {
        int n = matcher(tokens, i);
        if (n > 0) {
            before = offset;
            length = 0;
            for (int j = i; j < i + n && j < tokens.size(); j++) length += tokens[j].length;
            return true;
        }
        offset += tokens[i].length;
    }
    return false;
}

}  // namespace

void parse_set_today(long day) { pinned_today = day; }

bool scan_for_date(const char* text, Date& date, int& before, int& length) {
    weekday_run run;
    return scan(text, before, length,
                [&date, &run](const Tokens& t, int i) { return match_date(t, i, date, run); });
}

bool scan_for_time(const char* text, int& seconds, int& before, int& length) {
    return scan(text, before, length, [&seconds](const Tokens& t, int i) {
        bool unamb;
        return match_time(t, i, seconds, unamb);
    });
}

bool scan_for_time_range(const char* text, int& start, int& finish, int& before, int& length) {
    return scan(text, before, length, [&start, &finish](const Tokens& t, int i) {
        return match_range(t, i, start, finish);
    });
}

}  // namespace dayloom
