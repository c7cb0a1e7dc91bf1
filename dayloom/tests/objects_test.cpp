// Object handles, the subcommand dispatcher and the modify check of item objects, driven
// through a real Tcl interpreter: lookups of handles, argument counts, and what a read-only or
// writable calendar file sees of a change (including changes that fail).
#include <gtest/gtest.h>

#include <string>

#include <tcl.h>

#include "calendar/calendar.h"
#include "calendar/calfile.h"
#include "calendar/item.h"
#include "item_tcl.h"
#include "object.h"

namespace dayloom {
namespace {

// Each test gets an interpreter of its own, so commands, handles and the list of fired triggers
// never carry over from one test to the next.
class Interp : public ::testing::Test {
protected:
    void SetUp() override {
        interp = Tcl_CreateInterp();
        Tcl_CreateCommand(interp, "notice", Cmd_Notice, nullptr, nullptr);
        Tcl_CreateCommand(interp, "appointment", Cmd_Appointment, nullptr, nullptr);
        // The procedure appends its arguments to a global list that does not exist until the first
        // call, so "info exists fired" tells whether any trigger has run.
        eval("proc trigger {args} { lappend ::fired $args }");
    }
    void TearDown() override { Tcl_DeleteInterp(interp); }

    // "ok: result" or "error: message".
    std::string eval(const std::string& script) {
        int code = Tcl_Eval(interp, script.c_str());
        return std::string(code == TCL_OK ? "ok: " : "error: ") + Tcl_GetStringResult(interp);
    }

    Tcl_Interp* interp = nullptr;
};

// Returning the count it was given shows what the dispatcher passes on: for "thing fixed a b" it
// is 2, without the object's name and the subcommand.
int echo_count(Object*, Tcl_Interp* interp, int argc, const char*[]) {
    Tcl_SetObjResult(interp, Tcl_NewIntObj(argc));
    return TCL_OK;
}

// The two numbers are the least and the greatest count of arguments, with -1 for no upper bound.
// The row with a null name ends the table.
const subcommand_row test_table[] = {
    {"fixed", 1, 2, echo_count},
    {"open", 2, -1, echo_count},
    {"none", 0, 0, echo_count},
    {nullptr, 0, 0, nullptr},
};

class TableObject : public Object {
public:
    TableObject(Tcl_Interp* interp, const char* name) : Object(interp, "Test", name) {}
    int method(int objc, Tcl_Obj* const objv[]) override {
        return run_subcommand(test_table, this, tcl(), objc, objv);
    }
};

TEST_F(Interp, DispatcherCountsTheWordsAfterTheSubcommand) {
    // The object is handed over with adopt, which gives back a plain pointer for later use;
    // Object::destroy ends it and removes its Tcl command too.
    TableObject* obj = Object::adopt(std::make_unique<TableObject>(interp, "thing"));
    EXPECT_EQ(eval("thing"), "error: invalid command");
    EXPECT_EQ(eval("thing fixed"), "error: not enough arguments");
    EXPECT_EQ(eval("thing fixed a"), "ok: 1");
    EXPECT_EQ(eval("thing fixed a b"), "ok: 2");
    EXPECT_EQ(eval("thing fixed a b c"), "error: too many arguments");
    EXPECT_EQ(eval("thing open a"), "error: not enough arguments");
    EXPECT_EQ(eval("thing open a b c d e f g"), "ok: 7");
    EXPECT_EQ(eval("thing none"), "ok: 0");
    // Names must match in full and in case: "fix" is not accepted as short for "fixed", and
    // neither is "Fixed".
    EXPECT_EQ(eval("thing fix a"), "error: unknown command");
    EXPECT_EQ(eval("thing Fixed a"), "error: unknown command");
    EXPECT_EQ(Object::find(interp, "thing"), obj);
    EXPECT_STREQ(obj->type(), "Test");
    Object::destroy(obj);
    EXPECT_EQ(eval("thing none"), "error: invalid command name \"thing\"");
}

TEST_F(Interp, FindKnowsOnlyObjects) {
    eval("proc plain {} {}");
    // A Tcl procedure and a built-in command are both valid commands, so finding a command of that
    // name is not enough; it must belong to an Object.
    EXPECT_EQ(Object::find(interp, "plain"), nullptr);
    EXPECT_EQ(Object::find(interp, "set"), nullptr);
    EXPECT_EQ(Object::find(interp, "no_such_command"), nullptr);
    // The result of "notice" is the new handle; the first four characters are the "ok: " that eval
    // puts in front.
    std::string handle = eval("notice").substr(4);
    Object* obj = Object::find(interp, handle.c_str());
    ASSERT_NE(obj, nullptr);
    EXPECT_STREQ(obj->type(), "Item");
    EXPECT_STREQ(obj->name(), handle.c_str());
    Item_Tcl* item = static_cast<Item_Tcl*>(obj);
    EXPECT_EQ(Item_Tcl::find(item->item()), item);
}

TEST_F(Interp, ObjectWhoseCommandWasRemovedCanStillBeDestroyed) {
    TableObject* obj = Object::adopt(std::make_unique<TableObject>(interp, "gone"));
    // Renaming to the empty string deletes a command in Tcl. The object outlives it and has to
    // remember that its command is gone, or destroying it would delete whatever bears the name by
    // then.
    EXPECT_EQ(eval("rename gone {}"), "ok: ");
    EXPECT_EQ(Object::find(interp, "gone"), nullptr);
    // Re-creating a command of the same name must not be deleted by the old object.
    eval("proc gone {} { return still-here }");
    Object::destroy(obj);
    EXPECT_EQ(eval("gone"), "ok: still-here");
}

TEST_F(Interp, BaseObjectHasNoMethods) {
    Object* obj = Object::adopt(std::make_unique<Object>(interp, "Plain", "bare"));
    EXPECT_EQ(eval("bare anything"), "error: Object has no methods");
    Object::destroy(obj);
}

// An item object in a calendar file of its own.
struct filed_item {
    // The directory does not exist, so there is no calendar to load and the file starts out empty;
    // the path still serves as the answer to the "calendar" subcommand.
    filed_item(Tcl_Interp* interp, int readonly) : file(readonly, "/nonexistent/dir/cal") {
        auto owned = std::make_unique<Appointment>();
        item = owned.get();
        // The calendar takes over the appointment here, and item remains as a plain pointer that
        // does not own it.
        file.calendar()->add(owned.release());
        object = Item_Tcl::create(interp, item, &file);
    }
    ~filed_item() {
        // After a successful "delete" the lookup finds no object, and destroying it again must be
        // avoided. Otherwise it goes here, while file and the item in it still exist, since
        // members are destroyed after this body.
        if (Item_Tcl::find(item) != nullptr) Object::destroy(object);
    }
    CalFile file;
    Item* item;
    Item_Tcl* object;
};

TEST_F(Interp, ReadOnlyCalendarRefusesEveryChange) {
    filed_item f(interp, 1);
    std::string h = f.object->name();
    // The arguments are well formed, because several subcommands parse before they check the
    // calendar; a bad value would give a parse error and hide the refusal.
    const char* changes[] = {"text x",          "starttime 10", "length 10",   "alarms {1 2}",
                             "option k v",      "delete_option k", "earlywarning 3",
                             "owner me",        "own",          "hilite never", "todo 1",
                             "done 1",          "date 34699",   "dayrepeat 7 34699",
                             "monthrepeat 1 34699", "month_day 2", "weekdays 2",
                             "start 34699",     "finish 34699", "deleteon 34699", "delete"};
    for (const char* change : changes)
        EXPECT_EQ(eval(h + " " + change), "error: item is in readonly calendar") << change;
    EXPECT_EQ(f.file.modified(), 0);
    // Without an argument "text" reads instead of setting, so a read-only calendar allows it.
    EXPECT_EQ(eval(h + " text"), "ok: ");
    EXPECT_EQ(eval(h + " calendar"), "ok: /nonexistent/dir/cal");
    EXPECT_EQ(eval("info exists fired"), "ok: 0");
}

TEST_F(Interp, WritableCalendarIsMarkedBeforeTheChange) {
    filed_item f(interp, 0);
    std::string h = f.object->name();
    // Start times are minutes from midnight, and 1440 is 24 * 60, already the next day.
    EXPECT_EQ(eval(h + " starttime 1440"), "error: invalid appointment start");
    EXPECT_EQ(eval(h + " alarms {5 61}"), "error: invalid alarm time");
    EXPECT_EQ(eval(h + " todo maybe"), "error: invalid value for todo flag");
    EXPECT_EQ(f.file.modified(), 0);  // parse failures come before the check
    EXPECT_EQ(eval(h + " done maybe"), "error: invalid value for done flag");
    EXPECT_EQ(f.file.modified(), 1);  // done checks first
    // Marking the file as modified runs no trigger; that happens only once a change has gone
    // through.
    EXPECT_EQ(eval("set fired"), "error: can't read \"fired\": no such variable");
    EXPECT_EQ(eval(h + " starttime 600"), "ok: ");
    EXPECT_EQ(eval(h + " text hello"), "ok: ");
    // The text has a trigger kind of its own, while the start time reports a general change. The
    // list keeps the order of the calls, and the two failed attempts at start and alarms left
    // nothing in it.
    EXPECT_EQ(eval("set fired"), "ok: {fire change " + h + "} {fire text " + h + "}");
    EXPECT_EQ(eval(h + " delete"), "ok: ");
    EXPECT_EQ(f.file.calendar()->item_count(), 0);
    EXPECT_EQ(eval("lindex $fired end"), "ok: fire delete " + h);
    EXPECT_EQ(Item_Tcl::find(f.item), nullptr);
}

TEST_F(Interp, FailedTriggerIsReportedAndTheChangeStands) {
    filed_item f(interp, 0);
    std::string h = f.object->name();
    // This replaces the recording procedure, so the change below meets a trigger that fails.
    eval("proc trigger {args} { error boom }");
    testing::internal::CaptureStderr();
    EXPECT_EQ(eval(h + " earlywarning 9"), "ok: ");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dayloom: trigger error: boom\n");
    // The new value is in place although the trigger failed, and the command answered "ok": the
    // error goes to standard error and not to the script.
    EXPECT_EQ(f.item->remind(), 9);
}

}  // namespace
}  // namespace dayloom
