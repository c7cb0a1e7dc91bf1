// Gathering for the calendar object's loops: the visible items of a calendar object, their
// occurrences within a date window, and the order in which scripts see occurrences (by date,
// time of day, done, to-do, then text).
#ifndef DAYLOOM_COLLECT_H
#define DAYLOOM_COLLECT_H

#include "arrays.h"
#include "dates.h"

namespace dayloom {

class Item_Tcl;
class Calendar;
class FileSet_Tcl;

// One occurrence: an item object on a day.
struct Occurrence {
    Item_Tcl* item = nullptr;
    Date date;
};

using ItemList = Array<Item_Tcl*, "ItemList">;
using Occurrences = Array<Occurrence, "Occurrences">;

// Appends the visible items of every open calendar: each include's in include order, then the
// main calendar's.
void gather_all_items(FileSet_Tcl* object, ItemList& list);
// Appends the item objects of calendar's items that the main calendar does not hide.
void gather_calendar_items(FileSet_Tcl* object, Calendar* calendar, ItemList& list);
// Empties occurrences, then appends each item's occurrences between start and finish
// (inclusive); a listing extends each item's window by its early-warning days.
void gather_occurrences(FileSet_Tcl* object, const ItemList& items, Occurrences& occurrences,
                        Date start, Date finish, bool listing);
// True when a comes strictly before b.
bool occurrence_before(const Occurrence& a, const Occurrence& b);
// Sorts by occurrence_before in O(n log n).
void order_occurrences(Occurrences& occurrences);
void reverse_occurrences(Occurrences& occurrences);

}  // namespace dayloom

#endif
