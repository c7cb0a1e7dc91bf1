// The date and time commands. Both dispatch on their number of words first and then on the
// exact subcommand; free-text extraction stores the value and the texts around the match in the
// caller's variables at the current procedure level.
#include "date_tcl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "calendar/dates.h"
#include "calendar/parse.h"
#include "object.h"

namespace dayloom {

namespace {

// Returns the four numbers as one space-separated string, which a script can read as a Tcl list.
// Four ints of at most 11 characters, three spaces and the terminating 0 need 48 bytes, so buf
// cannot truncate.
int result_four(Tcl_Interp* interp, int a, int b, int c, int d) {
    char buf[64];
    snprintf(buf, sizeof buf, "%d %d %d %d", a, b, c, d);
    // TCL_VOLATILE makes Tcl copy the text; buf is gone once this function returns.
    Tcl_SetResult(interp, buf, TCL_VOLATILE);
    return TCL_OK;
}

// Replaces the variable's old value. Tcl refuses, for example, when the name is already an array,
// and the callers turn that false into their own message.
bool set_var(Tcl_Interp* interp, const char* name, const std::string& value) {
    return Tcl_SetVar(interp, name, value.c_str(), 0) != nullptr;
}

// Stores the text before the match and after it in the pre and post variables.
int set_pre_post(Tcl_Interp* interp, const char* text, int before, int length, const char* pre,
                 const char* post) {
    std::string all(text);
    // Both offsets are clamped to the text's length because substr throws when its start lies past
    // the end. For "lunch 3pm today" with before 6 and length 3, b is 6 and e is 9, giving "lunch
    // " and " today".
    size_t b = size_t(before) <= all.size() ? size_t(before) : all.size();
    size_t e = b + size_t(length) <= all.size() ? b + size_t(length) : all.size();
    if (!set_var(interp, pre, all.substr(0, b)))
        return tcl_fail(interp, "could not set <pre> result");
    if (!set_var(interp, post, all.substr(e)))
        return tcl_fail(interp, "could not set <post> result");
    // The 1 tells the script that a match was found and that the variables are set; the extractors
    // return 0 when nothing matched.
    return tcl_long_result(interp, 1);
}

// Words 3 to 5 name the variables for the day number, the text before and the text after. Without
// a match none of them is touched. The date is stored first, so it stays set if storing a
// surrounding text fails.
int date_extract(Tcl_Interp* interp, const char* argv[]) {
    Date d;
    int before, length;
    if (!scan_for_date(argv[2], d, before, length)) return tcl_long_result(interp, 0);
    if (!set_var(interp, argv[3], std::to_string(long(d.day_number()))))
        return tcl_fail(interp, "could not set <date> result");
    return set_pre_post(interp, argv[2], before, length, argv[4], argv[5]);
}

int date_make(Tcl_Interp* interp, const char* argv[]) {
    int mday, month, year;
    // The || chain stops at the first failure, so no range test reads a variable that was not
    // converted. A word that is no integer and a number out of range end in the same error.
    if (Tcl_GetInt(interp, argv[2], &mday) != TCL_OK ||
        Tcl_GetInt(interp, argv[3], &month) != TCL_OK ||
        Tcl_GetInt(interp, argv[4], &year) != TCL_OK || mday < 1 || mday > 31 || month < 1 ||
        month > 12 || year < Year::First || year > Year::Last)
        return tcl_fail(interp, "illegal date specification");
    return tcl_long_result(interp, Date(mday, Month(month), year).day_number());
}

int time_extract_time(Tcl_Interp* interp, const char* argv[]) {
    int seconds, before, length;
    if (!scan_for_time(argv[2], seconds, before, length)) return tcl_long_result(interp, 0);
    if (!set_var(interp, argv[3], std::to_string(seconds)))
        return tcl_fail(interp, "could not set <time of day> result");
    return set_pre_post(interp, argv[2], before, length, argv[4], argv[5]);
}

// A range fills two value variables, so the names for the surrounding texts sit one word later
// than in time_extract_time.
int time_extract_range(Tcl_Interp* interp, const char* argv[]) {
    int start, finish, before, length;
    if (!scan_for_time_range(argv[2], start, finish, before, length))
        return tcl_long_result(interp, 0);
    if (!set_var(interp, argv[3], std::to_string(start)))
        return tcl_fail(interp, "could not set <start time> result");
    if (!set_var(interp, argv[4], std::to_string(finish)))
        return tcl_fail(interp, "could not set <finish time> result");
    return set_pre_post(interp, argv[2], before, length, argv[5], argv[6]);
}

}  // namespace

// argc counts the command word itself, so "date today" has 2 words and "date make 1 2 1999" has 5.
int Cmd_Date(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc == 2) {
        if (strcmp(argv[1], "today") == 0)
            return tcl_long_result(interp, Date::Today().day_number());
        if (strcmp(argv[1], "first") == 0)
            return tcl_long_result(interp, Date::First().day_number());
        if (strcmp(argv[1], "last") == 0) return tcl_long_result(interp, Date::Last().day_number());
    } else if (argc == 3) {
        // The number first: a word that is none gets Tcl's conversion message, whatever the
        // subcommand, and only a real number with a wrong subcommand is "invalid arguments".
        int n;
        if (Tcl_GetInt(interp, argv[2], &n) != TCL_OK) return TCL_ERROR;
        Date d{int32_t(n)};
        int mday, year;
        WeekDay wday;
        Month month;
        // One breakdown serves all the subcommands below, so it runs even when the subcommand
        // turns out to be unknown.
        d.BreakDown(mday, wday, month, year);
        const char* sub = argv[1];
        // The size needs the year as well because February's length depends on it.
        if (strcmp(sub, "monthsize") == 0) return tcl_long_result(interp, month.Size(year));
        if (strcmp(sub, "monthday") == 0) return tcl_long_result(interp, mday);
        if (strcmp(sub, "weekday") == 0) return tcl_long_result(interp, int(wday));
        if (strcmp(sub, "month") == 0) return tcl_long_result(interp, int(month));
        if (strcmp(sub, "year") == 0) return tcl_long_result(interp, year);
        if (strcmp(sub, "split") == 0)
            return result_four(interp, mday, int(wday), int(month), year);
    } else if (argc == 5) {
        if (strcmp(argv[1], "make") == 0) return date_make(interp, argv);
    } else if (argc == 6) {
        if (strcmp(argv[1], "extract") == 0) return date_extract(interp, argv);
    }
    // Reached by a wrong word count and by an unknown subcommand alike, since no branch above has
    // an else of its own.
    return tcl_fail(interp, "invalid arguments to date");
}

int Cmd_Time(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc == 2) {
        if (strcmp(argv[1], "now") == 0) {
            char buf[64];
            // Prints seconds with six decimals, so the fraction survives for later calls that take
            // a time value.
            snprintf(buf, sizeof buf, "%lf", Time::Now().seconds());
            Tcl_SetResult(interp, buf, TCL_VOLATILE);
            return TCL_OK;
        }
    } else if (argc == 3) {
        double value;
        if (Tcl_GetDouble(interp, argv[2], &value) != TCL_OK) return TCL_ERROR;
        Time t(value);
        const char* sub = argv[1];
        // Checked before the conversion, so an unknown subcommand skips the calendar work and
        // falls through to the error at the end.
        bool known = strcmp(sub, "date") == 0 || strcmp(sub, "hour") == 0 ||
                     strcmp(sub, "minute") == 0 || strcmp(sub, "second") == 0 ||
                     strcmp(sub, "millisecond") == 0 || strcmp(sub, "split") == 0;
        if (known) {
            // A real far outside the clock's range has no local calendar time.
            long long epoch;
            int ms;
            // Serves only as a range check: epoch and ms are not used afterwards. It must come
            // before Date(t) and BreakDownClock, which work on the same time value.
            if (!t.to_calendar(epoch, ms)) return tcl_fail(interp, "invalid arguments to time");
            if (strcmp(sub, "date") == 0) return tcl_long_result(interp, Date(t).day_number());
            int hour, minute, second, millisecond;
            t.BreakDownClock(hour, minute, second, millisecond);
            if (strcmp(sub, "hour") == 0) return tcl_long_result(interp, hour);
            if (strcmp(sub, "minute") == 0) return tcl_long_result(interp, minute);
            if (strcmp(sub, "second") == 0) return tcl_long_result(interp, second);
            if (strcmp(sub, "millisecond") == 0) return tcl_long_result(interp, millisecond);
            // Only "split" can get here, as known admitted six words and the other five have
            // returned.
            return result_four(interp, hour, minute, second, millisecond);
        }
    } else if (argc == 6) {
        if (strcmp(argv[1], "extract_time") == 0) return time_extract_time(interp, argv);
    } else if (argc == 7) {
        if (strcmp(argv[1], "extract_range") == 0) return time_extract_range(interp, argv);
    }
    return tcl_fail(interp, "invalid arguments to time");
}

}  // namespace dayloom
