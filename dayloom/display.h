// Display mode after start-up: the windowed application of the script library and the Tk
// event loop.
#ifndef DAYLOOM_DISPLAY_H
#define DAYLOOM_DISPLAY_H

#include <tcl.h>

namespace dayloom {

// Evaluates dayloom_tk_script; TCL_ERROR when that fails.  Otherwise runs the event loop until
// no main window is left, then evaluates "exit"; should that return, the process ends with
// status 1.  Never returns TCL_OK.
int run_display_mode(Tcl_Interp* interp);

}  // namespace dayloom

#endif
