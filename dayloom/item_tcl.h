// Item objects: the Tcl face of one calendar item ("h1", "h2", ...), whose subcommands read and
// change the item. An item object knows the calendar file holding its item, refuses changes to
// a read-only calendar, marks the file modified before a change and fires the trigger after it.
// Also the commands notice and appointment, which make items that belong to no calendar yet.
#ifndef DAYLOOM_ITEM_TCL_H
#define DAYLOOM_ITEM_TCL_H

#include "object.h"

namespace dayloom {

class Item;
class CalFile;

class Item_Tcl : public Object {
public:
    // Wraps an item (not owned: a calendar's item belongs to the calendar, an item in no calendar
    // is released by the delete subcommand). file is the CalFile whose calendar holds it, or null.
    Item_Tcl(Tcl_Interp* interp, Item* item, CalFile* file);
    ~Item_Tcl() override;
    int method(int objc, Tcl_Obj* const objv[]) override;

    Item* item() const { return item_; }
    CalFile* file() const { return file_; }
    void set_file(CalFile* f) { file_ = f; }
    // Set while the delete subcommand runs, so a trigger that deletes the item again does not
    // release it twice.
    bool deleting() const { return deleting_; }
    void set_deleting() { deleting_ = true; }

    // The item object of an item, or null.
    static Item_Tcl* find(Item* item);
    // Makes an adopted item object (see Object::adopt).
    static Item_Tcl* create(Tcl_Interp* interp, Item* item, CalFile* file);

private:
    Item* item_;
    CalFile* file_;
    bool deleting_ = false;
};

// Yes for an item in no calendar; no with "item is in readonly calendar" for a read-only one;
// otherwise the file is marked modified (before the change is made) and the answer is yes.
bool item_modify_check(Tcl_Interp* interp, Item_Tcl* object);
// Fires the event with the object's handle when the item is in a calendar.
void item_change_trigger(Tcl_Interp* interp, Item_Tcl* object, const char* event);

// The Tcl commands notice and appointment.
int Cmd_Notice(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int Cmd_Appointment(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace dayloom

#endif
