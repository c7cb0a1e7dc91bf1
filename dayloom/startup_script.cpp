// The start-up script compiled into the program. It defines dayloom_init, which fills the global
// array dayloom with the build settings and the user's calendar file, puts the script library at
// the head of auto_path and starts the library, and dayloom_tk_init for the Tk side. The build
// settings come from the build as macros.
#include "startup_script.h"

#include <cstring>
#include <string>

namespace dayloom {

#ifndef DAYLOOM_LIBDIR
// Each setting is pasted by literal concatenation into a braced Tcl word, so a replacement from
// the build must be a string literal with balanced braces. This one becomes dayloom(library),
// which the environment variable DAYLOOM_LIBRARY overrides at run time.
#define DAYLOOM_LIBDIR "/usr/lib/dayloom/v2.0p2"
#endif
#ifndef DAYLOOM_LIBPARENT
#define DAYLOOM_LIBPARENT "/usr/lib/dayloom"
#endif
#ifndef DAYLOOM_PREFIX
#define DAYLOOM_PREFIX "/usr"
#endif
#ifndef DAYLOOM_VERSION
#define DAYLOOM_VERSION "2.0p2"
#endif
#ifndef DAYLOOM_MAILER
#define DAYLOOM_MAILER "/usr/bin/Mail"
#endif
#ifndef DAYLOOM_AUTHOR
#define DAYLOOM_AUTHOR "dayloom maintainers"
#endif

// Evaluating these lines only defines the two procedures. dayloom_init runs later and calls "date
// today", so the date command must be registered by then. support_init and tk_support_init are not
// defined here, which is why auto_path is extended before they are called. Keep the comma after
// each entry, since two adjacent literals would fuse into one line, and keep the closing null,
// which is where eval_lines stops.
const char* const startup_script_lines[] = {
    "# Start-up script of dayloom.",
    "# It is generated from a template when the program is built; the build fills in",
    "# the settings below (version, mailer, prefix and library directories).",
    "# The script is compiled into the program and evaluated at start-up.",
    "",
    "proc dayloom_init {} {",
    "    global env dayloom auto_path icon_path",
    "",
    "    # Tilde expansion needs a home directory.",
    "    if {![info exists env(HOME)]} {",
    "        set env(HOME) /",
    "    }",
    "",
    "    set dayloom(author)       {" DAYLOOM_AUTHOR "}",
    "    set dayloom(version)      {" DAYLOOM_VERSION "}",
    "    set dayloom(mailer)       {" DAYLOOM_MAILER "}",
    "    set dayloom(prefix)       {" DAYLOOM_PREFIX "}",
    "    set dayloom(libparent)    {" DAYLOOM_LIBPARENT "}",
    "    set dayloom(library)      {" DAYLOOM_LIBDIR "}",
    "    set dayloom(calendar)     [file dirname $env(HOME)/junk]/.calendar",
    "    set dayloom(startdate)    [date today]",
    "    set dayloom(iconic)       0",
    "    set dayloom(prefs)        {}",
    "    set dayloom(geometry)     {}",
    "    set dayloom(iconposition) {}",
    "",
    "    if {[info exists env(DAYLOOM_LIBRARY)]} {",
    "        set dayloom(library) $env(DAYLOOM_LIBRARY)",
    "    }",
    "    if {[info exists env(CALENDAR)]} {",
    "        set dayloom(calendar) $env(CALENDAR)",
    "    }",
    "",
    "    set auto_path [concat [list $dayloom(library) $dayloom(library)/tcllib] $auto_path]",
    "    set icon_path {}",
    "",
    "    # Without its library the program cannot start; say where it looked and how to",
    "    # point elsewhere, before any window opens.",
    "    if {![file exists [file join $dayloom(library) tclIndex]]} {",
    "        puts stderr \"dayloom: no script library in $dayloom(library);\\",
    "            set DAYLOOM_LIBRARY to the directory that holds it\"",
    "        exit 1",
    "    }",
    "",
    "    if {[info tclversion] < 7.4} {",
    "        puts stderr {dayloom: Tcl version < 7.4 cannot be used with dayloom}",
    "        exit 1",
    "    }",
    "",
    "    set have_tk [expr {[string compare [info commands tk] {}] != 0}]",
    "",
    "    support_init",
    "    if {$have_tk} {",
    "        dayloom_tk_init",
    "    }",
    "}",
    "",
    "proc dayloom_tk_init {} {",
    "    global tk_version geometry dayloom",
    "",
    "    if {[info exists tk_version] && ($tk_version < 4.0)} {",
    "        puts stderr {dayloom: Tk version < 4.0 cannot be used with dayloom}",
    "        exit 1",
    "    }",
    "",
    "    # A -geometry value already taken by Tk.",
    "    if {[info exists geometry]} {",
    "        set dayloom(geometry) $geometry",
    "    }",
    "",
    "    tk_support_init",
    "}",
    nullptr,
};

int eval_lines(Tcl_Interp* interp, const char* const* lines) {
    size_t total = 1;
    // Adds one per line for its newline, on top of the initial one: the lines "a" and "bc" give 1
    // + 2 + 3 = 6 for a text of 5 characters. The total only sizes the reservation, so appending
    // does not reallocate.
    for (const char* const* p = lines; *p != nullptr; p++) total += strlen(*p) + 1;
    std::string script;
    script.reserve(total);
    for (const char* const* p = lines; *p != nullptr; p++) {
        script += *p;
        // The newline ends the Tcl command or comment on that line. Without it a line starting
        // with # would swallow the one after it.
        script += '\n';
    }
    // Global level makes variables set by an embedded text global whatever procedure is active. An
    // array holding only the null gives an empty script, which evaluates to TCL_OK.
    return Tcl_GlobalEval(interp, script.c_str());
}

}  // namespace dayloom
