// Calendar objects: the Tcl command `calendar` loads a calendar file with everything it
// includes into one FileSet_Tcl, whose subcommands include and exclude files, move and hide
// items, save and re-read, read and set options, and run script bodies over items and
// occurrences.  After every change of contents the script library's trigger is told.
#ifndef DAYLOOM_CAL_TCL_H
#define DAYLOOM_CAL_TCL_H

#include <memory>

#include <tcl.h>

#include "arrays.h"
#include "object.h"

namespace dayloom {

class CalFile;
class Calendar;
class Item_Tcl;

using FileList = Array<CalFile*, "FileList">;

class FileSet_Tcl : public Object {
public:
    // Loads file and its includes under the command name; failures are collected in the error
    // text (has_errors()).
    FileSet_Tcl(Tcl_Interp* interp, const char* name, const char* file);
    ~FileSet_Tcl() override;
    int method(int objc, Tcl_Obj* const objv[]) override;

    CalFile* main_file() const { return main_file_.get(); }
    const FileList& includes() const { return includes_; }
    bool has_errors() const { return has_errors_; }
    const char* error_text() const { return error_text_.as_pointer(); }

    // The main file for null or its name, else the first include of that exact name, else null.
    CalFile* find_file(const char* name) const;
    void add_error(const char* file, const char* message);
    void clear_errors();
    void reload_includes();
    void make_item_objects(CalFile* file);
    void drop_item_objects(Calendar* calendar);
    void purge_hidden();

    // Whether the name reaches a file open already (the main file or an include), by name
    // or as the same file on disk.
    bool is_open(const char* name) const;
    // Index in includes of the file of that exact name, or -1.
    int include_index(const char* name) const;
    void add_include(std::unique_ptr<CalFile> file);
    // Deletes the include's item objects, releases the file and closes the gap.
    void drop_include(int index);

    // Deletion asked for while a call of this object is on the stack (a loop body, a trigger)
    // is carried out when the outermost call returns; hold() and unhold() bracket such calls.
    void request_delete() { doomed_ = true; }
    bool doomed() const { return doomed_; }
    void hold() { busy_++; }
    // May destroy the object.
    void unhold();

private:
    void release_file(CalFile* file);

    std::unique_ptr<CalFile> main_file_;
    FileList includes_;
    bool has_errors_;
    charArray error_text_;
    int busy_;
    bool doomed_;
};

// Evaluates "trigger fire EVENT ?HANDLE?"; a failure is reported on the standard error output
// ("dayloom: trigger error: ...") and otherwise ignored.
void fire_trigger(Tcl_Interp* interp, const char* event, const char* handle);

// Registers the command `calendar`; TCL_OK.
int register_calendar_commands(Tcl_Interp* interp);

}  // namespace dayloom

#endif
