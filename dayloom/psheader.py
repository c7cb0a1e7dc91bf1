#!/usr/bin/env python3
"""Generates psheader.cpp, the PostScript prolog kept in dayloom(psheader), from psheader.ps.

Run it after editing psheader.ps: python3 psheader.py
"""
import os

here = os.path.dirname(os.path.abspath(__file__))
lines = open(os.path.join(here, "psheader.ps")).read().split("\n")
if lines[-1] == "":
    lines = lines[:-1]


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


for line in lines:
    # The value is a braced Tcl word: no backslashes, braces balanced by PostScript itself.
    assert "\\" not in line, line
# The value starts with the PostScript magic line itself: a printer looks at the first bytes.
body = ["set dayloom(psheader) {" + lines[0]] + lines[1:-1] + [lines[-1] + "}"]
out = [
    "// The PostScript prolog that printing writes ahead of its page description, kept in the",
    "// Tcl array element dayloom(psheader): page layout, day boxes that shrink their font until the",
    "// items fit, column heads and a Latin-1 re-encoded text font.  Evaluated once at start-up.",
    "// Generated from psheader.ps by psheader.py.",
    '#include "psheader.h"',
    "",
    "const char* const psheader_lines[] = {",
]
out += ["    " + cstr(l) + "," for l in body]
out += ["    nullptr,", "};", ""]
open(os.path.join(here, "psheader.cpp"), "w").write("\n".join(out))
