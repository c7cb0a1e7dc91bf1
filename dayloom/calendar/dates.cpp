// Day-number arithmetic and the process clock. Dates break down by walking years and months from
// 1 January 1900; Time keeps its values small by counting from the first clock reading.
#include "dates.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <sys/time.h>

namespace dayloom {

namespace {

const int month_length[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
const int month_offset[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// Days of the Gregorian calendar before 1 January of year y (y >= 1), counted from year 1.
long long days_before(long long y) {
    long long p = y - 1;
    return 365 * p + p / 4 - p / 100 + p / 400;
}

bool base_taken = false;
long time_base = 0;

void take_base(long seconds) {
    if (!base_taken) {
        base_taken = true;
        time_base = seconds;
    }
}

void take_base_now() {
    if (!base_taken) {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        take_base(tv.tv_sec);
    }
}

double round_half_up(double x) {
    double f = std::floor(x);
    return x - f >= 0.5 ? f + 1 : f;
}

}  // namespace

const char* const Month::names[13] = {
    "",     "January", "February", "March",     "April",   "May",      "June",
    "July", "August",  "September", "October", "November", "December",
};

const char* const WeekDay::names[8] = {
    "", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};

int Month::Size(int year) const { return month_length[Year::IsLeap(year)][value_]; }
int Month::Offset(int year) const { return month_offset[Year::IsLeap(year)][value_]; }
const char* Month::name() const { return names[value_]; }
const char* WeekDay::name() const { return names[value_]; }

int32_t Date::year_start(int year) {
    return int32_t(days_before(year) - days_before(1900));
}

// Summed in 64 bits: numbers read from a damaged file may be anything, and the result then just
// wraps to some day number instead of overflowing.
Date::Date(int mday, Month month, int year)
    : day_(int32_t(int64_t(mday) - 1 + month.Offset(year) + year_start(year))) {}

Date::Date(const Time& t) {
    int mday, year;
    WeekDay wday;
    Month month;
    t.BreakDownDate(mday, wday, month, year);
    *this = Date(mday, month, year);
}

Date Date::Today() { return Date(Time::Now()); }

void Date::BreakDown(int& mday, WeekDay& wday, Month& month, int& year) const {
    int rest = day_;
    year = 1900;
    if (rest > 0) {
        // Jump close to the year first; the walk below then takes at most a step or two.
        int guess = 1900 + rest / 366;
        int32_t start = year_start(guess);
        year = guess;
        rest -= start;
    }
    for (;;) {
        int len = Year::IsLeap(year) ? 366 : 365;
        if (rest < len) break;
        rest -= len;
        year++;
    }
    int m = 1;
    const int* lengths = month_length[Year::IsLeap(year)];
    while (m != 12 && rest >= lengths[m]) {
        rest -= lengths[m];
        m++;
    }
    mday = rest + 1;
    month = Month(m);
    wday = GetWDay();
}

namespace {

// The accessors of single parts each break the whole date down.
struct date_parts {
    int mday;
    WeekDay wday;
    Month month;
    int year;
};

date_parts parts_of(const Date& d) {
    date_parts p;
    d.BreakDown(p.mday, p.wday, p.month, p.year);
    return p;
}

}  // namespace

int Date::GetMDay() const { return parts_of(*this).mday; }

WeekDay Date::GetWDay() const {
    // 64-bit, so the last representable day number has a weekday too.
    int r = int(((int64_t(day_) + 1) % 7 + 7) % 7);
    return WeekDay(r + 1);
}

Month Date::GetMonth() const { return parts_of(*this).month; }

int Date::GetYear() const { return parts_of(*this).year; }

void step_months(Month& month, int& year, int n) {
    year += n / 12;
    n %= 12;
    int m = month;
    if (n > 12 - m) {
        year++;
        month = Month(1) + (n - (12 - m) - 1);
    } else {
        month = month + n;
    }
}

long Time::base() {
    take_base_now();
    return time_base;
}

// The base is a clock reading even when the first Time made is some other point in time (a
// file's modification time, say).
Time::Time(long seconds, long microseconds) {
    take_base_now();
    secs_ = double(seconds - time_base) + double(microseconds) / 1000000.0;
}

// This reading is the base when it is the first one, so the first Now() is below one second.
Time Time::Now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    take_base(tv.tv_sec);
    return Time(tv.tv_sec, tv.tv_usec);
}

bool Time::to_calendar(long long& epoch_seconds, int& millisecond) const {
    double t = secs_;
    if (!std::isfinite(t) || t < -9.0e15 || t > 9.0e15) return false;
    // Whole seconds and the fraction are split before the base is added, which keeps the
    // fraction exact (the base alone would eat most of a double's precision).
    double s = std::floor(t);
    int ms = int(round_half_up((t - s) * 1000.0));
    long long whole = (long long)s + base();
    while (ms > 999) {
        ms -= 1000;
        whole++;
    }
    time_t probe = time_t(whole);
    struct tm tm;
    if (localtime_r(&probe, &tm) == nullptr) return false;
    epoch_seconds = whole;
    millisecond = ms;
    return true;
}

void Time::BreakDown(int& mday, WeekDay& wday, Month& month, int& year, int& hour, int& minute,
                     int& second, int& millisecond) const {
    long long whole = 0;
    int ms = 0;
    struct tm tm = {};
    if (to_calendar(whole, ms)) {
        time_t s = time_t(whole);
        localtime_r(&s, &tm);
    } else {
        // Callers test values first; an unconvertible time breaks down as 1 January 1900.
        tm.tm_mday = 1;
        tm.tm_wday = 1;
        tm.tm_year = 0;
    }
    mday = tm.tm_mday;
    wday = WeekDay(1 + tm.tm_wday);
    month = Month(1 + tm.tm_mon);
    year = tm.tm_year + 1900;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
    millisecond = ms;
}

void Time::BreakDownDate(int& mday, WeekDay& wday, Month& month, int& year) const {
    int hour, minute, second, ms;
    BreakDown(mday, wday, month, year, hour, minute, second, ms);
}

void Time::BreakDownClock(int& hour, int& minute, int& second, int& millisecond) const {
    int mday, year;
    WeekDay wday;
    Month month;
    BreakDown(mday, wday, month, year, hour, minute, second, millisecond);
}

}  // namespace dayloom
