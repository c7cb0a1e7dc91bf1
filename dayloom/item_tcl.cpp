// Item objects and the commands that make new items. Every setter parses and range-tests its
// words first, then asks item_modify_check (which marks the file modified), changes the item and
// tells the trigger; getters only read. Dates are day numbers given as Tcl integers.
#include "item_tcl.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cal_tcl.h"
#include "calendar/calendar.h"
#include "calendar/calfile.h"
#include "calendar/item.h"

namespace dayloom {

namespace {

// Lets Tcl scripts read, change, copy and delete calendar items through command objects. A script
// call enters Item_Tcl::method, which has run_subcommand pick a row of item_commands; the handler
// in that row then works on the wrapped Item and, for changes, on its CalFile. item_handles is the
// shared state: it maps an Item's address to its object, gains an entry in the constructor and
// loses it in the destructor, so find can go from an item back to its handle. This flag tells
// whether that table has been initialized yet.
bool handles_ready = false;
// Keyed by the Item pointer itself, not by its contents, so an entry stays valid while the item is
// edited.
Tcl_HashTable item_handles;

int ok_empty(Tcl_Interp* interp) {
    // Clears whatever the calls before it left in the interpreter result, so a successful setter
    // returns an empty string.
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int ok_text(Tcl_Interp* interp, const char* text) {
    // TCL_VOLATILE makes Tcl copy the text at once. Callers depend on that: item_describe_repeat
    // passes a buffer that dies when it returns.
    Tcl_SetResult(interp, const_cast<char*>(text), TCL_VOLATILE);
    return TCL_OK;
}

// A day number in the supported range; other numbers would make rules the file reader refuses.
bool get_date(Tcl_Interp* interp, const char* word, Date& out) {
    int n;
    if (Tcl_GetInt(interp, word, &n) != TCL_OK) return false;
    // Both limits are themselves accepted. This refusal puts no message in the interpreter, so the
    // caller has to report the failure; out keeps its old value.
    if (n < Date::First().day_number() || n > Date::Last().day_number()) return false;
    out = Date(int32_t(n));
    return true;
}

// A day number for a query: any integer.
bool get_query_date(Tcl_Interp* interp, const char* word, Date& out) {
    int n;
    if (Tcl_GetInt(interp, word, &n) != TCL_OK) return false;
    // No range test is needed here because the date is only asked about and never stored in a
    // rule.
    out = Date(int32_t(n));
    return true;
}

// The cast is unchecked. It holds because item_commands is private to this source file and is run
// only by Item_Tcl::method, which passes its own object.
Item_Tcl* self(Object* object) { return static_cast<Item_Tcl*>(object); }

// Indexed by the code from Item::type, so the order of the entries matters. The codes run from 0
// to 11, and item_type tests for that same upper limit: a longer list needs both changed together.
const char* const type_names[] = {
    "", "Daily", "Weekly", "Every Two Weeks", "Every Three Weeks", "Every Four Weeks",
    "Monthly", "Every Two Months", "Every Three Months", "Every Four Months",
    "Every Six Months", "Annual",
};

// ---- subcommands ----

int item_delete(Object* object, Tcl_Interp* interp, int, const char*[]) {
    // Works in a fixed order: check permission, set the guard flag, detach from the calendar, tell
    // the trigger, then destroy the object and the item.
    Item_Tcl* obj = self(object);
    if (obj->deleting()) return ok_empty(interp);
    // Comes before the flag is set, so a refusal for a read-only calendar leaves the object fully
    // usable and a later delete can still succeed.
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    obj->set_deleting();
    // Copied out because the item must still be reachable after the object that points to it has
    // been destroyed.
    Item* item = obj->item();
    CalFile* file = obj->file();
    if (file != nullptr) {
        // Detaches the object first, so while the trigger runs the item already counts as being in
        // no calendar: "calendar" reports an error and further changes fire no trigger.
        obj->set_file(nullptr);
        file->calendar()->remove(item);
        // Needs the object still alive, as its name is the handle passed on. An item that was in
        // no calendar is deleted without an event.
        fire_trigger(interp, "delete", obj->name());
    }
    // Takes ownership now that no calendar holds the item, but frees it only when the function
    // returns, after the object's destructor has removed the table entry.
    std::unique_ptr<Item> released(item);
    Object::destroy(obj);
    return ok_empty(interp);
}

// The copy gets a null file, so it belongs to no calendar even when its source does. It can
// therefore be edited even if the source sits in a read-only calendar, and editing it fires no
// trigger.
int item_clone(Object* object, Tcl_Interp* interp, int, const char*[]) {
    std::unique_ptr<Item> copy = self(object)->item()->clone();
    Item_Tcl* fresh = Item_Tcl::create(interp, copy.release(), nullptr);
    return ok_text(interp, fresh->name());
}

int item_length(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    Item_Tcl* obj = self(object);
    Appointment* appt = obj->item()->as_appointment();
    // For an item that is not an appointment the answer is the same as for a subcommand that does
    // not exist.
    if (appt == nullptr) return tcl_fail(interp, "unknown command");
    if (argc == 0) return tcl_long_result(interp, appt->length());
    int n;
    // The parse is tested first, so n is compared only once it holds a value. Both 1 and 1440 are
    // accepted; 0 and 1441 are refused, and the item and its file stay untouched.
    if (Tcl_GetInt(interp, argv[0], &n) != TCL_OK || n < 1 || n > 1440)
        return tcl_fail(interp, "invalid appointment length");
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    appt->set_length(n);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_starttime(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    Item_Tcl* obj = self(object);
    Appointment* appt = obj->item()->as_appointment();
    if (appt == nullptr) return tcl_fail(interp, "unknown command");
    if (argc == 0) return tcl_long_result(interp, appt->start());
    int n;
    // Counts from 0, unlike the length: 0 and 1439 are the outermost values accepted.
    if (Tcl_GetInt(interp, argv[0], &n) != TCL_OK || n < 0 || n > 1439)
        return tcl_fail(interp, "invalid appointment start");
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    appt->set_start(n);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_alarms(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    Item_Tcl* obj = self(object);
    Appointment* appt = obj->item()->as_appointment();
    if (appt == nullptr) return tcl_fail(interp, "unknown command");
    if (argc == 0) {
        const intArray* list = appt->alarms();
        // A null list is an error, while a list that exists but has no elements gives an empty
        // result.
        if (list == nullptr) return tcl_fail(interp, "no alarms");
        // Tcl_AppendElement adds to the result already there, so old text would otherwise become
        // part of the list.
        Tcl_ResetResult(interp);
        for (int i = 0; i < list->size(); i++) {
            char buf[32];
            snprintf(buf, sizeof buf, "%d", (*list)[i]);
            Tcl_AppendElement(interp, buf);
        }
        return TCL_OK;
    }
    int count;
    const char** words;
    // Tcl_SplitList returns the pointers and the strings they point to in one allocated block. The
    // single Tcl_Free releases both, and every way out after a successful split has to pass
    // through one.
    if (Tcl_SplitList(interp, argv[0], &count, &words) != TCL_OK)
        return tcl_fail(interp, "invalid alarm list");
    // The new list is completed before the appointment is touched. With the words "5 61" the 5 is
    // appended, the 61 is refused, and the old alarms remain as they were.
    intArray list(count);
    for (int i = 0; i < count; i++) {
        int n;
        if (Tcl_GetInt(interp, words[i], &n) != TCL_OK || n < 0 || n > 60) {
            Tcl_Free(reinterpret_cast<char*>(words));
            return tcl_fail(interp, "invalid alarm time");
        }
        list.append(n);
    }
    Tcl_Free(reinterpret_cast<char*>(words));
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    appt->set_alarms(list);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_option(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    Item_Tcl* obj = self(object);
    // The table lets through one or two words: one reads the option, two set it.
    if (argc == 1) {
        const char* value = obj->item()->get_option(argv[0]);
        if (value == nullptr) return tcl_fail(interp, "unknown item option");
        return ok_text(interp, value);
    }
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    obj->item()->set_option(argv[0], argv[1]);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_delete_option(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    Item_Tcl* obj = self(object);
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    if (obj->item()->get_option(argv[0]) == nullptr) return tcl_fail(interp, "unknown item option");
    obj->item()->delete_option(argv[0]);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_is(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    Item* item = self(object)->item();
    // A word other than "note" or "appt" gives 0 rather than an error.
    bool yes = (strcmp(argv[0], "note") == 0 && item->as_notice() != nullptr) ||
               (strcmp(argv[0], "appt") == 0 && item->as_appointment() != nullptr);
    return tcl_long_result(interp, yes);
}

int item_calendar(Object* object, Tcl_Interp* interp, int, const char*[]) {
    CalFile* file = self(object)->file();
    if (file == nullptr) return tcl_fail(interp, "item not in calendar");
    return ok_text(interp, file->name());
}

// text, owner and hilite: the value with no word, else the new value (telling the trigger event).
int text_property(Object* object, Tcl_Interp* interp, int argc, const char* argv[],
                  const char* (Item::*get)() const, void (Item::*set)(const char*),
                  const char* event) {
    // The member pointers name the Item getter and setter to use, so the three properties share
    // one order of steps. Only the text property passes its own event name, "text"; owner and
    // hilite pass "change".
    Item_Tcl* obj = self(object);
    if (argc == 0) return ok_text(interp, (obj->item()->*get)());
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    (obj->item()->*set)(argv[0]);
    item_change_trigger(interp, obj, event);
    return ok_empty(interp);
}

int item_text(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    return text_property(object, interp, argc, argv, &Item::text, &Item::set_text, "text");
}

int item_earlywarning(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    Item_Tcl* obj = self(object);
    if (argc == 0) return tcl_long_result(interp, obj->item()->remind());
    int n;
    if (Tcl_GetInt(interp, argv[0], &n) != TCL_OK)
        return tcl_fail(interp, "invalid early warning option");
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    obj->item()->set_remind(n);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_owner(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    return text_property(object, interp, argc, argv, &Item::owner, &Item::set_owner, "change");
}

int item_owned(Object* object, Tcl_Interp* interp, int, const char*[]) {
    return tcl_long_result(interp, self(object)->item()->is_owned());
}

int item_own(Object* object, Tcl_Interp* interp, int, const char*[]) {
    Item_Tcl* obj = self(object);
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    obj->item()->make_owned();
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_hilite(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    return text_property(object, interp, argc, argv, &Item::hilite, &Item::set_hilite, "change");
}

int item_todo(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    Item_Tcl* obj = self(object);
    if (argc == 0) return tcl_long_result(interp, obj->item()->todo());
    int flag;
    // Accepts the Tcl boolean words, such as yes, off or true, as well as numbers.
    if (Tcl_GetBoolean(interp, argv[0], &flag) != TCL_OK)
        return tcl_fail(interp, "invalid value for todo flag");
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    obj->item()->set_todo(flag);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_is_done(Object* object, Tcl_Interp* interp, int, const char*[]) {
    return tcl_long_result(interp, self(object)->item()->done());
}

int item_done(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    Item_Tcl* obj = self(object);
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    int flag;
    if (Tcl_GetBoolean(interp, argv[0], &flag) != TCL_OK)
        return tcl_fail(interp, "invalid value for done flag");
    obj->item()->set_done(flag);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_contains(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    Date d;
    // Uses the unrestricted date parser, so a day outside the supported range is put to the item
    // instead of being refused as a word.
    if (!get_query_date(interp, argv[0], d)) return tcl_fail(interp, "invalid date");
    return tcl_long_result(interp, self(object)->item()->contains(d));
}

int item_empty(Object* object, Tcl_Interp* interp, int, const char*[]) {
    return tcl_long_result(interp, self(object)->item()->empty());
}

int item_repeats(Object* object, Tcl_Interp* interp, int, const char*[]) {
    return tcl_long_result(interp, self(object)->item()->repeats());
}

int item_first(Object* object, Tcl_Interp* interp, int, const char*[]) {
    Date d;
    // An item without occurrences gives a Tcl error, not a special day number, so a script has to
    // catch it or ask "empty" beforehand.
    if (!self(object)->item()->first(d)) return tcl_fail(interp, "item does not occur");
    return tcl_long_result(interp, d.day_number());
}

// Takes its word as an object: a walk over the occurrences calls "next" once for each.
int item_next(Object* object, Tcl_Interp* interp, int, Tcl_Obj* const objv[]) {
    Date d, out;
    int n;
    // Tcl_GetIntFromObj keeps the parsed integer in the Tcl object, so a value that is already an
    // integer is not parsed from text again.
    if (Tcl_GetIntFromObj(interp, objv[0], &n) != TCL_OK) return tcl_fail(interp, "invalid date");
    d = Date(int32_t(n));
    // The end of the walk is reported as an error. A script that starts with "first" and feeds
    // each result back into "next" must expect this after the last occurrence.
    if (!self(object)->item()->next(d, out)) return tcl_fail(interp, "no next occurrence for item");
    return tcl_long_result(interp, out.day_number());
}

int item_range(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    Date first, last;
    // The result 0 means there is no range, and neither variable is written; 1 means both were
    // set.
    if (!self(object)->item()->range(first, last)) return tcl_long_result(interp, 0);
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", long(first.day_number()));
    // With flags 0 the name is resolved in the current scope, so a calling procedure gets a local
    // variable. Tcl copies the value, which is why buf can be reused for the second one. Setting
    // fails, for example, when the name is that of an array.
    if (Tcl_SetVar(interp, argv[0], buf, 0) == nullptr)
        return tcl_fail(interp, "could not set range start variable");
    snprintf(buf, sizeof buf, "%ld", long(last.day_number()));
    if (Tcl_SetVar(interp, argv[1], buf, 0) == nullptr)
        return tcl_fail(interp, "could not set range finish variable");
    return tcl_long_result(interp, 1);
}

int item_type(Object* object, Tcl_Interp* interp, int, const char*[]) {
    int code = self(object)->item()->type();
    // The bounds are tested before indexing: 2 gives "Weekly" and 11 gives "Annual", while -1 or
    // 12 gives "Complex".
    return ok_text(interp, code >= 0 && code <= 11 ? type_names[code] : "Complex");
}

int item_describe_repeat(Object* object, Tcl_Interp* interp, int, const char*[]) {
    charArray text;
    self(object)->item()->describe(&text);
    // describe fills a counted array, while ok_text needs a C string, so the terminator must be
    // added before the pointer is taken.
    text.append('\0');
    return ok_text(interp, text.as_pointer());
}

// The setters that take one date word: set_date, set_start, set_finish and delete_occurrence.
int set_one_date(Object* object, Tcl_Interp* interp, const char* word,
                 void (Item::*change)(Date)) {
    // The change is passed as a pointer to an Item member taking one Date. The date is
    // range-tested before the modify check, so a bad word does not mark the file modified.
    Item_Tcl* obj = self(object);
    Date d;
    if (!get_date(interp, word, d)) return tcl_fail(interp, "invalid date");
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    (obj->item()->*change)(d);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_date(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    return set_one_date(object, interp, argv[0], &Item::set_date);
}

// Interval above 0 and anchor date of dayrepeat and monthrepeat.
bool interval_and_anchor(Tcl_Interp* interp, const char* argv[], int& interval, Date& anchor) {
    // Reports its own messages, so callers just return TCL_ERROR. The interval comes first and the
    // anchor second; the month rules take these two in the opposite order.
    if (Tcl_GetInt(interp, argv[0], &interval) != TCL_OK || interval < 1) {
        tcl_fail(interp, "invalid interval");
        return false;
    }
    if (!get_date(interp, argv[1], anchor)) {
        tcl_fail(interp, "invalid anchor date");
        return false;
    }
    return true;
}

// dayrepeat and monthrepeat: an interval and an anchor date, then the rule.
int set_repeat(Object* object, Tcl_Interp* interp, const char* argv[],
               void (Item::*change)(int, Date)) {
    Item_Tcl* obj = self(object);
    int interval;
    Date anchor;
    // Both words are accepted or refused before the item changes, so a good interval with a bad
    // anchor changes nothing.
    if (!interval_and_anchor(interp, argv, interval, anchor)) return TCL_ERROR;
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    (obj->item()->*change)(interval, anchor);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

int item_dayrepeat(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    return set_repeat(object, interp, argv, &Item::set_day_based_repeat);
}

int item_monthrepeat(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    return set_repeat(object, interp, argv, &Item::set_month_based_repeat);
}

// Count, and with three words anchor and interval; one word means today and every month.
bool parse_month_rule_args(Tcl_Interp* interp, int argc, const char* argv[], int& count,
                           int& interval, Date& anchor) {
    // The command table can only bound the count between 1 and 3, so the two-word form has to be
    // refused here.
    if (argc != 1 && argc != 3) {
        tcl_fail(interp, "wrong number of arguments");
        return false;
    }
    if (Tcl_GetInt(interp, argv[0], &count) != TCL_OK || count < 1) {
        tcl_fail(interp, "invalid count");
        return false;
    }
    if (argc == 1) {
        // Today is looked up when the command runs, so the anchor is fixed to that day and does
        // not move later.
        anchor = Date::Today();
        interval = 1;
        return true;
    }
    if (!get_date(interp, argv[1], anchor)) {
        tcl_fail(interp, "invalid anchor date");
        return false;
    }
    if (Tcl_GetInt(interp, argv[2], &interval) != TCL_OK || interval < 1) {
        tcl_fail(interp, "invalid interval");
        return false;
    }
    return true;
}

// Selects which Item setter month_rule calls; the direction is passed separately, so three kinds
// serve six subcommands.
enum month_rule { MR_DAY, MR_WORK_DAY, MR_WEEK_DAY };

// Serves the six month_ subcommands. For example, "month_last_week_day 6 2" arrives with two
// words: 6 becomes wday, the remaining word 2 becomes the count, today is the anchor, the interval
// is 1 and backward is 1.
int month_rule(Object* object, Tcl_Interp* interp, int argc, const char* argv[], month_rule kind,
               int backward) {
    Item_Tcl* obj = self(object);
    int wday = 1;
    if (kind == MR_WEEK_DAY) {
        if (Tcl_GetInt(interp, argv[0], &wday) != TCL_OK || wday < 1 || wday > 7)
            return tcl_fail(interp, "invalid weekday");
        // Drops the weekday so that the remaining words have the same layout for all three kinds.
        // The table's 2 to 4 words thus become the 1 to 3 that parse_month_rule_args expects.
        argc--;
        argv++;
    }
    int count, interval;
    Date anchor;
    if (!parse_month_rule_args(interp, argc, argv, count, interval, anchor)) return TCL_ERROR;
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    Item* item = obj->item();
    switch (kind) {
    case MR_DAY: item->set_month_day(count, interval, anchor, backward); break;
    case MR_WORK_DAY: item->set_month_work_day(count, interval, anchor, backward); break;
    case MR_WEEK_DAY:
        item->set_month_week_day(count, WeekDay(wday), interval, anchor, backward);
        break;
    }
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

// This wrapper and the five after it differ only in the kind and in the last argument, which is 1
// for the "last" forms and 0 for the others.
int item_month_day(Object* o, Tcl_Interp* i, int c, const char* v[]) {
    return month_rule(o, i, c, v, MR_DAY, 0);
}
int item_month_last_day(Object* o, Tcl_Interp* i, int c, const char* v[]) {
    return month_rule(o, i, c, v, MR_DAY, 1);
}
int item_month_work_day(Object* o, Tcl_Interp* i, int c, const char* v[]) {
    return month_rule(o, i, c, v, MR_WORK_DAY, 0);
}
int item_month_last_work_day(Object* o, Tcl_Interp* i, int c, const char* v[]) {
    return month_rule(o, i, c, v, MR_WORK_DAY, 1);
}
int item_month_week_day(Object* o, Tcl_Interp* i, int c, const char* v[]) {
    return month_rule(o, i, c, v, MR_WEEK_DAY, 0);
}
int item_month_last_week_day(Object* o, Tcl_Interp* i, int c, const char* v[]) {
    return month_rule(o, i, c, v, MR_WEEK_DAY, 1);
}

int item_weekdays(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    Item_Tcl* obj = self(object);
    // Collected in a set, so a repeated word has no further effect: "2 4 2" gives the days 2 and
    // 4. With no words the set stays empty and is passed on like that.
    SmallIntSet days, months;
    for (int i = 0; i < argc; i++) {
        int d;
        if (Tcl_GetInt(interp, argv[i], &d) != TCL_OK || d < 1 || d > 7)
            return tcl_fail(interp, "invalid weekday");
        days.insert(d);
    }
    // All twelve months are put in, so the rule is not narrowed to part of the year.
    for (int m = 1; m <= 12; m++) months.insert(m);
    if (!item_modify_check(interp, obj)) return TCL_ERROR;
    obj->item()->set_week_days(days, months);
    item_change_trigger(interp, obj, "change");
    return ok_empty(interp);
}

// Sets a date through Item::set_start. The number set by the starttime subcommand goes to
// Appointment's own set_start instead.
int item_start(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    return set_one_date(object, interp, argv[0], &Item::set_start);
}

int item_finish(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    return set_one_date(object, interp, argv[0], &Item::set_finish);
}

int item_deleteon(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    return set_one_date(object, interp, argv[0], &Item::delete_occurrence);
}

// A row holds the name, the least and greatest number of words after it, and the handler. Handlers
// read argv[0] and argv[1] without testing argc, so these bounds must match what each one reads.
// The -1 for weekdays stands for no upper limit, "next" fills the second handler column because it
// takes Tcl objects, and the row with the null name ends the table.
const subcommand_row item_commands[] = {
    {"delete", 0, 0, item_delete},
    {"clone", 0, 0, item_clone},
    {"length", 0, 1, item_length},
    {"starttime", 0, 1, item_starttime},
    {"alarms", 0, 1, item_alarms},
    {"option", 1, 2, item_option},
    {"delete_option", 1, 1, item_delete_option},
    {"is", 1, 1, item_is},
    {"calendar", 0, 0, item_calendar},
    {"text", 0, 1, item_text},
    {"earlywarning", 0, 1, item_earlywarning},
    {"owner", 0, 1, item_owner},
    {"owned", 0, 0, item_owned},
    {"own", 0, 0, item_own},
    {"hilite", 0, 1, item_hilite},
    {"todo", 0, 1, item_todo},
    {"is_done", 0, 0, item_is_done},
    {"done", 1, 1, item_done},
    {"contains", 1, 1, item_contains},
    {"empty", 0, 0, item_empty},
    {"repeats", 0, 0, item_repeats},
    {"first", 0, 0, item_first},
    {"next", 1, 1, nullptr, item_next},
    {"range", 2, 2, item_range},
    {"type", 0, 0, item_type},
    {"describe_repeat", 0, 0, item_describe_repeat},
    {"date", 1, 1, item_date},
    {"dayrepeat", 2, 2, item_dayrepeat},
    {"monthrepeat", 2, 2, item_monthrepeat},
    {"month_day", 1, 3, item_month_day},
    {"month_last_day", 1, 3, item_month_last_day},
    {"month_work_day", 1, 3, item_month_work_day},
    {"month_last_work_day", 1, 3, item_month_last_work_day},
    {"month_week_day", 2, 4, item_month_week_day},
    {"month_last_week_day", 2, 4, item_month_last_week_day},
    {"weekdays", 0, -1, item_weekdays},
    {"start", 1, 1, item_start},
    {"finish", 1, 1, item_finish},
    {"deleteon", 1, 1, item_deleteon},
    {nullptr, 0, 0, nullptr},
};

}  // namespace

// Registers the object under its item's address. The table is set up by the first object made, so
// no separate start-up call is needed.
Item_Tcl::Item_Tcl(Tcl_Interp* interp, Item* item, CalFile* file)
    : Object(interp, "Item"), item_(item), file_(file) {
    if (!handles_ready) {
        Tcl_InitHashTable(&item_handles, TCL_ONE_WORD_KEYS);
        handles_ready = true;
    }
    int newentry;
    Tcl_HashEntry* entry = Tcl_CreateHashEntry(&item_handles, reinterpret_cast<char*>(item), &newentry);
    // An item may have only one object at a time. A second one would take over the entry, and find
    // would lose the first.
    assert(newentry);
    Tcl_SetHashValue(entry, this);
}

// Uses item_ only as a key and does not look inside the item. The entry has to go: otherwise find
// would return a dead object, and a new item allocated at the same address would collide with it.
Item_Tcl::~Item_Tcl() {
    Tcl_HashEntry* entry = Tcl_FindHashEntry(&item_handles, reinterpret_cast<char*>(item_));
    assert(entry != nullptr && Tcl_GetHashValue(entry) == this);
    Tcl_DeleteHashEntry(entry);
}

// Handlers receive the words after the subcommand name, so their argv[0] is the first argument.
int Item_Tcl::method(int objc, Tcl_Obj* const objv[]) {
    return run_subcommand(item_commands, this, tcl(), objc, objv);
}

Item_Tcl* Item_Tcl::find(Item* item) {
    // Before the first object is made the table is not initialized and must not be searched.
    if (!handles_ready) return nullptr;
    Tcl_HashEntry* entry = Tcl_FindHashEntry(&item_handles, reinterpret_cast<char*>(item));
    return entry != nullptr ? static_cast<Item_Tcl*>(Tcl_GetHashValue(entry)) : nullptr;
}

// The new object is handed to Object::adopt, and the pointer returned is for use, not for
// deleting. The item is stored as a plain pointer, and the file may be null.
Item_Tcl* Item_Tcl::create(Tcl_Interp* interp, Item* item, CalFile* file) {
    return Object::adopt(std::make_unique<Item_Tcl>(interp, item, file));
}

// Call this once the words are known to be good and before changing the item. On false the error
// message is already in the interpreter, so the caller only returns TCL_ERROR.
bool item_modify_check(Tcl_Interp* interp, Item_Tcl* object) {
    CalFile* file = object->file();
    if (file == nullptr) return true;
    // Tested before marking, so a refused change does not leave a read-only calendar's file marked
    // as modified.
    if (file->calendar()->readonly()) {
        tcl_fail(interp, "item is in readonly calendar");
        return false;
    }
    file->mark_modified();
    return true;
}

// Call this after the change, so that a script run by the trigger sees the new values. item_delete
// calls fire_trigger directly, because by then it has cleared the file and this function would do
// nothing.
void item_change_trigger(Tcl_Interp* interp, Item_Tcl* object, const char* event) {
    if (object->file() != nullptr) fire_trigger(interp, event, object->name());
}

int Cmd_Notice(ClientData, Tcl_Interp* interp, int argc, const char*[]) {
    // Here argc includes the command name itself, so 1 means no arguments, unlike in the
    // subcommand handlers.
    if (argc != 1) return tcl_fail(interp, "invalid arguments to notice");
    auto item = std::make_unique<Notice>();
    // The item is released to a plain pointer that the object does not own. With a null file no
    // calendar owns it either, so it lives until the script calls "delete" or a calendar takes it
    // over.
    Item_Tcl* object = Item_Tcl::create(interp, item.release(), nullptr);
    return ok_text(interp, object->name());
}

int Cmd_Appointment(ClientData, Tcl_Interp* interp, int argc, const char*[]) {
    if (argc != 1) return tcl_fail(interp, "invalid arguments to appointment");
    auto item = std::make_unique<Appointment>();
    // Converting to Item* here matters for the lookup: the table key is the Item address, the same
    // pointer type that find is given.
    Item_Tcl* object = Item_Tcl::create(interp, item.release(), nullptr);
    return ok_text(interp, object->name());
}

}  // namespace dayloom
