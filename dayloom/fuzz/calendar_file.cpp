// Fuzz target of the calendar file reader: each input is one calendar file's text. What reads
// is written out as a save would write it and read back; the second reading must succeed and
// hold the same calendar, and both calendars must keep their invariants. Then every item's dates
// are asked what the views ask of them. All in memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arrays.h"
#include "calendar.h"
#include "dates.h"
#include "dateset.h"
#include "item.h"
#include "textreader.h"
#include "uid.h"

using namespace dayloom;

namespace {

[[noreturn]] void fail(const char *what, const charArray &first, const charArray &second) {
    std::fprintf(stderr, "calendar round trip: %s\n--- first\n%.*s\n--- second\n%.*s\n", what,
                 first.size(), first.as_pointer(), second.size(), second.as_pointer());
    std::abort();
}

int hidden_count(const Calendar &cal) {
    int n = 0;
    for (UidSet::Iter it(cal.hidden()); it.valid(); it.next()) n++;
    return n;
}

// The hidden uids are a set, written in the order of its hash table, which depends on how the
// set was filled: the same set may be written in another order.
bool same_hidden(const Calendar &a, const Calendar &b) {
    for (UidSet::Iter it(a.hidden()); it.valid(); it.next())
        if (!b.is_hidden(it.value())) return false;
    return hidden_count(a) == hidden_count(b);
}

// The calendar as written, without its hidden set.
void write_unhidden(Calendar &cal, charArray *out) {
    UidSet none;
    cal.restrict_hidden(none);
    cal.write(out);
}

bool same_text(const charArray &a, const charArray &b) {
    return a.size() == b.size() && std::memcmp(a.as_pointer(), b.as_pointer(), size_t(a.size())) == 0;
}

// True when both calendars' items, in order, fall on the same first occurrences.
bool same_occurrences(Calendar &a, Calendar &b) {
    constexpr int OCCURRENCES_COMPARED = 50;
    if (a.item_count() != b.item_count()) return false;
    for (int i = 0; i < a.item_count(); i++) {
        DateSet &x = a.item(i)->dates(), &y = b.item(i)->dates();
        Date dx, dy;
        bool more_x = x.first(dx), more_y = y.first(dy);
        for (int n = 0; n < OCCURRENCES_COMPARED && (more_x || more_y); n++) {
            if (more_x != more_y || dx != dy) return false;
            more_x = x.next(dx, dx);
            more_y = y.next(dy, dy);
        }
    }
    return true;
}

// The stretch of days a month or year view asks about, and how many occurrences a list follows.
constexpr int DAYS_LOOKED_AT = 400;
constexpr int OCCURRENCES_FOLLOWED = 50;

[[noreturn]] void fail_dates(const char *what, DateSet &dates) {
    charArray text;
    dates.write(&text);
    std::fprintf(stderr, "item dates: %s\n%.*s\n", what, text.size(), text.as_pointer());
    std::abort();
}

// Asks each item's dates what the views ask: the description, the range, the days of a stretch,
// and the occurrences one after another from the first. Every occurrence found must be one the
// set contains, each next one later than the one before.
void query_dates(Calendar &cal) {
    const Date from(1, Month(1), 2026);
    for (int i = 0; i < cal.item_count(); i++) {
        DateSet &dates = cal.item(i)->dates();
        charArray text;
        dates.describe(&text);
        (void)dates.repeats();
        (void)dates.empty();
        Date first, last;
        (void)dates.range(first, last);
        for (int day = 0; day < DAYS_LOOKED_AT; day++) (void)dates.contains(from + day);
        Date d;
        if (!dates.first(d)) continue;
        for (int n = 0; n < OCCURRENCES_FOLLOWED; n++) {
            if (!dates.contains(d)) fail_dates("an occurrence found is not contained", dates);
            Date next;
            if (!dates.next(d, next)) break;
            if (next <= d) fail_dates("the next occurrence is not later", dates);
            d = next;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Calendar first;
    TextReader reader(reinterpret_cast<const char *>(data), size);
    if (!first.read(&reader)) return 0;
    first.check_invariants();
    charArray saved;
    first.write(&saved);

    Calendar second;
    TextReader again(saved.as_pointer(), size_t(saved.size()));
    charArray none;
    if (!second.read(&again)) fail(last_read_error, saved, none);
    second.check_invariants();
    if (!same_hidden(first, second)) fail("the hidden uids differ", saved, none);
    charArray first_text, second_text;
    write_unhidden(first, &first_text);
    write_unhidden(second, &second_text);
    if (!same_text(first_text, second_text)) {
        // Normalizing a rule may leave a start that adds nothing (a legacy deletion before the
        // first day), which the next load drops: the dates must be the same, and from then on
        // the text too.
        if (!same_occurrences(first, second))
            fail("the reloaded calendar falls on other days", first_text, second_text);
        Calendar third;
        TextReader once_more(second_text.as_pointer(), size_t(second_text.size()));
        charArray third_text;
        if (!third.read(&once_more)) fail(last_read_error, second_text, none);
        write_unhidden(third, &third_text);
        if (!same_text(second_text, third_text))
            fail("the calendar saves differently on every reload", second_text, third_text);
    }
    query_dates(first);
    return 0;
}
