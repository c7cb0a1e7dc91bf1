// The user guide, as lines of one Tcl command that sets dayloom(doc) to Tk text-widget code.
#ifndef DAYLOOM_DOC_H
#define DAYLOOM_DOC_H

// Null-ended array of text lines.
extern const char* const guide_lines[];

#endif
