# The text-mode application: run when no display is used.  "-list" and "-show +N" print the
# items of the starting date (or N days) on the standard output, "-print" writes a PostScript
# page; each then ends the program.  With none of them the procedure returns and the Tcl main
# goes on reading commands from the standard input.

proc dayloom_no_tk_script {} {
    global dayloom
    dayloom_parse_options
    switch -- $dayloom(mode) {
        list - show - print {}
        default {
            # No application of our own: the Tcl main reads commands from standard input.
            return
        }
    }
    if {[catch dayloom_open_calendar msg]} {
        dayloom_complain "dayloom: $msg"
        exit 1
    }
    # Output that cannot be written (a full disk, a closed pipe) is a failure of the run.
    if {[catch {
        dayloom_write_mode_output
        flush stdout
    } msg]} {
        dayloom_complain "dayloom: $msg"
        exit 1
    }
    exit 0
}

proc dayloom_write_mode_output {} {
    global dayloom
    switch -- $dayloom(mode) {
        list {
            dayloom_print_listing cal $dayloom(startdate) $dayloom(startdate) stdout
        }
        show {
            # Days past the last date the calendar knows have nothing to show.
            set finish [expr {min($dayloom(startdate) + $dayloom(showdays) - 1, [date last])}]
            dayloom_print_listing cal $dayloom(startdate) $finish stdout
        }
        print {
            dayloom_print_postscript cal $dayloom(printarg) $dayloom(startdate) stdout
        }
    }
}
