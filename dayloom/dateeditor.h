// Commands of the windowed date selector that must be fast: de_monthdays writes a month's day
// numbers into the cells of a canvas, hilite_loop runs a body over the occurrences of all
// visible items telling it how each day is highlighted.
#ifndef DAYLOOM_DATEEDITOR_H
#define DAYLOOM_DATEEDITOR_H

#include <tcl.h>

namespace dayloom {

class FileSet_Tcl;

// The calendar object of a command name, or null with "illegal calendar" as the result.
FileSet_Tcl* calendar_of_command(Tcl_Interp* interp, const char* name);
// Whether the main calendar's MondayFirst option is exactly "1".
bool monday_first(FileSet_Tcl* object);

int Cmd_DeMonthdays(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int Cmd_HiliteLoop(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Registers de_monthdays and hilite_loop; TCL_OK.
int register_dateeditor_commands(Tcl_Interp* interp);

}  // namespace dayloom

#endif
