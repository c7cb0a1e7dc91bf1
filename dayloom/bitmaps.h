// The eight bitmaps of the windowed interface: left_arrow, right_arrow, todo_box, done_box,
// single_left, double_left, single_right, double_right.
#ifndef DAYLOOM_BITMAPS_H
#define DAYLOOM_BITMAPS_H

#include <tcl.h>

namespace dayloom {

// Defines the eight bitmaps under their names (display mode only); TCL_OK, or TCL_ERROR at the
// first that fails (or without a main window).
int define_bitmaps(Tcl_Interp* interp);

}  // namespace dayloom

#endif
