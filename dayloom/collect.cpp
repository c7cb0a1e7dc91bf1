// Gathering items and occurrences for the calendar object's loops, and the order in which the
// scripts see occurrences: by date, then time of day (notices first), done items, to-do items,
// and finally by text.  The order is produced by a stable O(n log n) sort on that comparison.
#include "collect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cal_tcl.h"
#include "calendar.h"
#include "calfile.h"
#include "item.h"
#include "item_tcl.h"

namespace dayloom {

void gather_calendar_items(FileSet_Tcl* object, Calendar* calendar, ItemList& list) {
    Calendar* main = object->main_file()->calendar();
    for (int i = 0; i < calendar->item_count(); i++) {
        Item* item = calendar->item(i);
        if (main->is_hidden(item->uid())) continue;
        Item_Tcl* handle = Item_Tcl::find(item);
        if (handle != nullptr) list.append(handle);
    }
}

void gather_all_items(FileSet_Tcl* object, ItemList& list) {
    const FileList& includes = object->includes();
    for (int i = 0; i < includes.size(); i++) {
        if (includes[i] != nullptr) gather_calendar_items(object, includes[i]->calendar(), list);
    }
    gather_calendar_items(object, object->main_file()->calendar(), list);
}

void gather_occurrences(FileSet_Tcl*, const ItemList& items, Occurrences& occurrences,
                        Date start, Date finish, bool listing) {
    occurrences.clear();
    // No item occurs outside the supported dates; keeping the window inside them also keeps
    // the day arithmetic below from overflowing for extreme arguments.
    int64_t first = std::max<int64_t>(start.day_number(), Date::First().day_number());
    for (int i = 0; i < items.size(); i++) {
        Item* item = items[i]->item();
        int64_t last = int64_t(finish.day_number()) + (listing ? int64_t(item->remind()) : 0);
        last = std::min<int64_t>(last, Date::Last().day_number());
        if (first > last) continue;
        Date end{int32_t(last)};
        Date d{int32_t(first - 1)};
        Date next;
        while (item->next(d, next) && next <= end) {
            // A rule that did not move forward would loop for ever.
            if (next <= d) break;
            Occurrence o;
            o.item = items[i];
            o.date = next;
            occurrences.append(o);
            d = next;
        }
    }
}

namespace {

// Minutes after midnight of an appointment; -1 puts notices first.
int time_of_day(Item* item) {
    Appointment* a = item->as_appointment();
    return a != nullptr ? a->start() : -1;
}

}  // namespace

bool occurrence_before(const Occurrence& a, const Occurrence& b) {
    if (a.date != b.date) return a.date < b.date;
    Item* x = a.item->item();
    Item* y = b.item->item();
    int tx = time_of_day(x), ty = time_of_day(y);
    if (tx != ty) return tx < ty;
    if ((x->done() != 0) != (y->done() != 0)) return x->done() != 0;
    if ((x->todo() != 0) != (y->todo() != 0)) return x->todo() != 0;
    return std::strcmp(x->text(), y->text()) < 0;
}

void order_occurrences(Occurrences& occurrences) {
    int n = occurrences.size();
    if (n < 2) return;
    Occurrence* p = occurrences.as_pointer();
    std::stable_sort(p, p + n, occurrence_before);
}

void reverse_occurrences(Occurrences& occurrences) {
    int n = occurrences.size();
    if (n < 2) return;
    Occurrence* p = occurrences.as_pointer();
    std::reverse(p, p + n);
}

}  // namespace dayloom
