// The PostScript prolog of printed calendars, as lines of one Tcl command that sets
// dayloom(psheader).
#ifndef DAYLOOM_PSHEADER_H
#define DAYLOOM_PSHEADER_H

// Null-ended array of text lines.
extern const char* const psheader_lines[];

#endif
