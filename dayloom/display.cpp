// Display mode: hands control to the script library's windowed application and then to the
// Tk event loop for the life of the program.  Periodic saving, re-reading and alarms are the
// script library's timers inside this loop; the program adds none of its own.
#include "display.h"

#include <cstdlib>

#include <tk.h>

namespace dayloom {

int run_display_mode(Tcl_Interp* interp) {
    if (Tcl_Eval(interp, "dayloom_tk_script") == TCL_ERROR) return TCL_ERROR;
    Tk_MainLoop();
    Tcl_Eval(interp, "exit");
    std::exit(1);
}

}  // namespace dayloom
