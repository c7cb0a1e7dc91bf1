// The Tcl commands date and time: day-number arithmetic, the clock, and free-text extraction.
#ifndef DAYLOOM_DATE_TCL_H
#define DAYLOOM_DATE_TCL_H

#include <tcl.h>

namespace dayloom {

int Cmd_Date(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int Cmd_Time(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace dayloom

#endif
