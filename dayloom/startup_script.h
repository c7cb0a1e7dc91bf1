// The embedded start-up script (the procedures dayloom_init and dayloom_tk_init) and the helper
// that evaluates the program's embedded texts.
#ifndef DAYLOOM_STARTUP_SCRIPT_H
#define DAYLOOM_STARTUP_SCRIPT_H

#include <tcl.h>

namespace dayloom {

// The start-up script, one line per entry, ended by a null entry.
extern const char* const startup_script_lines[];

// Joins a null-ended line array into one text (each line followed by a newline), evaluates it at
// global level and returns the evaluation's result code.
int eval_lines(Tcl_Interp* interp, const char* const* lines);

}  // namespace dayloom

#endif
