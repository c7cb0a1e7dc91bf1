// Dates and times of the calendar. A Date is a day number (day 0 is 1 January 1900, the last
// supported day 31 December 2400); Month and WeekDay wrap around; Time is a real number of seconds
// counted from the first clock reading of the process, the only value that consults the system
// clock and the local time zone.
#ifndef DAYLOOM_CALENDAR_DATES_H
#define DAYLOOM_CALENDAR_DATES_H

#include <cstdint>

namespace dayloom {

class Time;

// A month 1..12 (1 = January); every construction and sum is brought back into range.
class Month {
public:
    explicit Month(int m = 1) : value_(normal(m)) {}
    int value() const { return value_; }
    operator int() const { return value_; }
    Month operator+(int n) const { return Month(value_ + n); }
    Month operator-(int n) const { return Month(value_ - n); }
    // Length of the month in the given year, and days of that year before it starts.
    int Size(int year) const;
    int Offset(int year) const;
    const char* name() const;

    static const char* const names[13];

private:
    static int normal(int m) { return int(((int64_t(m) - 1) % 12 + 12) % 12 + 1); }
    int32_t value_;
};

// A weekday 1..7 (1 = Sunday); wraps around like Month.
class WeekDay {
public:
    explicit WeekDay(int d = 1) : value_(normal(d)) {}
    int value() const { return value_; }
    operator int() const { return value_; }
    WeekDay operator+(int n) const { return WeekDay(value_ + n); }
    WeekDay operator-(int n) const { return WeekDay(value_ - n); }
    const char* name() const;

    static const char* const names[8];

private:
    static int normal(int d) { return int(((int64_t(d) - 1) % 7 + 7) % 7 + 1); }
    int32_t value_;
};

// Years are plain integers; the calendar supports 1900..2400 and callers enforce it.
class Year {
public:
    static constexpr int First = 1900;
    static constexpr int Last = 2400;
    static bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
};

class Date {
public:
    Date() : day_(0) {}
    explicit Date(int32_t day) : day_(day) {}
    // The mday-th day counted from the start of month in year; mday is not compared with the
    // month's length, so 31 February is 3 March (or 2 March in a leap year).
    Date(int mday, Month month, int year);
    explicit Date(const Time& t);

    static Date Today();
    static Date First() { return Date(0); }
    static Date Last() { return Date(182986); }

    int32_t day_number() const { return day_; }
    int GetMDay() const;
    WeekDay GetWDay() const;
    Month GetMonth() const;
    int GetYear() const;
    void BreakDown(int& mday, WeekDay& wday, Month& month, int& year) const;

    Date operator+(int n) const { return Date(day_ + n); }
    Date operator-(int n) const { return Date(day_ - n); }
    int operator-(const Date& other) const { return day_ - other.day_; }
    Date& operator+=(int n) { day_ += n; return *this; }
    Date& operator-=(int n) { day_ -= n; return *this; }
    Date& operator++() { ++day_; return *this; }
    Date& operator--() { --day_; return *this; }
    bool operator==(const Date& o) const { return day_ == o.day_; }
    bool operator!=(const Date& o) const { return day_ != o.day_; }
    bool operator<(const Date& o) const { return day_ < o.day_; }
    bool operator<=(const Date& o) const { return day_ <= o.day_; }
    bool operator>(const Date& o) const { return day_ > o.day_; }
    bool operator>=(const Date& o) const { return day_ >= o.day_; }

    // Day number of 1 January of year (any year from 1 on).
    static int32_t year_start(int year);

private:
    int32_t day_;
};

// Advances a (month, year) pair by n >= 0 months.
void step_months(Month& month, int& year, int n);

// A point in time: seconds since the process's time base (the whole-second part of the first
// clock reading any Time operation makes).
class Time {
public:
    Time() : secs_(0.0) {}
    explicit Time(double secs) : secs_(secs) {}
    // (seconds - base) + microseconds / 1e6; takes the base first when none is taken yet.
    Time(long seconds, long microseconds);

    static Time Now();
    double seconds() const { return secs_; }

    void BreakDown(int& mday, WeekDay& wday, Month& month, int& year, int& hour, int& minute,
                   int& second, int& millisecond) const;
    void BreakDownDate(int& mday, WeekDay& wday, Month& month, int& year) const;
    void BreakDownClock(int& hour, int& minute, int& second, int& millisecond) const;

    // Whole seconds since 1970 and milliseconds of this point, as BreakDown rounds them; false
    // when the value cannot be a calendar time (not finite or out of the time_t range).
    bool to_calendar(long long& epoch_seconds, int& millisecond) const;

    static long base();

private:
    double secs_;
};

}  // namespace dayloom

#endif
