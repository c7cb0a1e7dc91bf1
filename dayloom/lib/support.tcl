# Common set-up of the calendar's script library, shared by the windowed and the text-mode
# application: default settings, the trigger registry through which the compiled calendar
# commands announce changes, the command-line options, the calendar object, and the
# customisation files.  Calendar contents (item texts, option values) are data here: they are
# never evaluated as code.

# support_init: called by the start-up in both modes.  Sets the defaults and runs the
# customisation files; never touches the calendar file.
proc support_init {} {
    global dayloom env
    foreach {key value} {
        saveSeconds 30
        pollSeconds 120
        listdays {}
        mode {}
        printarg {}
        showdays 1
        popup 0
        options_parsed 0
        calobject {}
    } {
        if {![info exists dayloom($key)]} {set dayloom($key) $value}
    }
    set dayloom(today) [date today]
    if {![info exists dayloom(startdate)]} {set dayloom(startdate) $dayloom(today)}
    dayloom_customize
}

# The site file is looked for in the library directory and then its parent; the user's file
# runs after it.  Errors in them are reported and do not stop the program.
proc dayloom_customize {} {
    global dayloom env
    foreach dir [list $dayloom(library) [file dirname $dayloom(library)]] {
        set f [file join $dir site.tcl]
        if {[file readable $f]} {
            dayloom_source_custom $f
            break
        }
    }
    if {[info exists env(HOME)]} {
        set f [file join $env(HOME) .tk dayloom user.tcl]
        if {[file readable $f]} {dayloom_source_custom $f}
    }
}

proc dayloom_source_custom {f} {
    if {[catch {uplevel #0 [list source $f]} msg]} {
        dayloom_complain "dayloom: error in $f: $msg"
    }
}

# trigger on EVENT SCRIPT | trigger off EVENT SCRIPT | trigger fire EVENT ?HANDLE?
# The calendar commands call "trigger fire EVENT ?HANDLE?" after every change.  Each script
# registered for the event runs at global level with the handle appended as one word.
proc trigger {op event args} {
    global dayloom_triggers
    switch -- $op {
        on {
            if {[llength $args] != 1} {error "usage: trigger on event script"}
            lappend dayloom_triggers($event) [lindex $args 0]
        }
        off {
            if {[llength $args] != 1} {error "usage: trigger off event script"}
            if {![info exists dayloom_triggers($event)]} return
            set i [lsearch -exact $dayloom_triggers($event) [lindex $args 0]]
            if {$i >= 0} {
                set dayloom_triggers($event) [lreplace $dayloom_triggers($event) $i $i]
            }
        }
        fire {
            if {![info exists dayloom_triggers($event)]} return
            foreach script $dayloom_triggers($event) {
                uplevel #0 [concat $script [list {*}$args]]
            }
        }
        default {error "bad trigger operation \"$op\": must be on, off or fire"}
    }
    return
}

# A message on the standard error output.  When that cannot be written the caller goes on
# all the same, so that a failing run still ends with its status.
proc dayloom_complain {text} {
    catch {puts stderr $text}
}

proc dayloom_usage {} {
    dayloom_complain "usage: dayloom \[-calendar file\] \[-date date\] \[-list | -show +days | -print 1|2|4|8|10|month\]"
    dayloom_complain "               \[-iconic\] \[-iconposition x,y\] \[-popup\] \[-geometry geom\] \[-fg color\] \[-bg color\]"
    exit 1
}

# Reads the options that Tcl left in argv.  The modes -list, -show and -print select the text
# application; the others shape the windows.
proc dayloom_parse_options {} {
    global dayloom argv
    if {$dayloom(options_parsed)} return
    set dayloom(options_parsed) 1
    set n [llength $argv]
    for {set i 0} {$i < $n} {incr i} {
        set word [lindex $argv $i]
        switch -- $word {
            -calendar - -date - -iconposition - -fg - -bg - -geometry - -display - -print - -show {
                if {$i + 1 >= $n} {
                    dayloom_complain "dayloom: option $word needs a value"
                    dayloom_usage
                }
                incr i
                set value [lindex $argv $i]
            }
        }
        switch -- $word {
            -calendar {set dayloom(calendar) $value}
            -date {
                if {![date extract $value d pre post]} {
                    dayloom_complain "dayloom: invalid date \"$value\""
                    exit 1
                }
                set dayloom(startdate) $d
            }
            -list {set dayloom(mode) list}
            -show {
                # Read as decimal: a leading zero does not make the count octal.
                if {![regexp {^\+([0-9]+)$} $value -> digits] || [scan $digits %d days] != 1
                        || $days < 1} {
                    dayloom_complain "dayloom: -show needs +N with N a positive number of days"
                    exit 1
                }
                set dayloom(mode) show
                set dayloom(showdays) $days
            }
            -print {
                if {[lsearch -exact {1 2 4 8 10 month} $value] < 0} {
                    dayloom_complain "dayloom: -print needs 1, 2, 4, 8, 10 or month"
                    exit 1
                }
                set dayloom(mode) print
                set dayloom(printarg) $value
            }
            -iconic {set dayloom(iconic) 1}
            -iconposition {set dayloom(iconposition) $value}
            -popup {set dayloom(popup) 1}
            -geometry {set dayloom(geometry) $value}
            -fg {set dayloom(fg) $value}
            -bg {set dayloom(bg) $value}
            -display {}
            default {
                dayloom_complain "dayloom: unknown option \"$word\""
                dayloom_usage
            }
        }
    }
}

# Loads the user's calendar into the object "cal".  A load error is fatal in the text modes and
# reported in a dialog by the windowed application.
proc dayloom_open_calendar {} {
    global dayloom
    if {[catch {calendar cal $dayloom(calendar)} msg]} {
        return -code error [string trimright $msg "\n"]
    }
    set dayloom(calobject) cal
    return cal
}

# Sends text by mail through the mail program of dayloom(mailer).  The program runs with an
# argument list, never through a shell, and every address must look like one: nothing a user
# types can pass as an option of the mail program or as a redirection of exec.
proc dayloom_mail {recipients subject text} {
    global dayloom
    if {[catch {llength $recipients} n] || $n == 0} {error "no mail recipient given"}
    foreach r $recipients {
        if {![regexp {^[A-Za-z0-9_.+%=!][A-Za-z0-9_.+%=!@-]*$} $r]} {
            error "invalid mail address \"$r\""
        }
    }
    set subject [string map {"\n" " "} $subject]
    if {[regexp {^(<|>|\||2>|&)} $subject]} {set subject " $subject"}
    if {[catch {exec $dayloom(mailer) -s $subject {*}$recipients << $text 2>@1} msg]} {
        error "could not send mail with $dayloom(mailer): $msg"
    }
    return
}

# The user's own address, where listings are mailed unless another is given.
proc dayloom_mail_default {} {
    global env tcl_platform
    foreach v {LOGNAME USER} {
        if {[info exists env($v)] && $env($v) ne ""} {return $env($v)}
    }
    return $tcl_platform(user)
}

# Text of one item as a list of lines for listings and printing.
proc dayloom_item_lines {item} {
    set lines [split [$item text] "\n"]
    while {[llength $lines] > 1 && [lindex $lines end] eq ""} {
        set lines [lrange $lines 0 end-1]
    }
    return $lines
}

# "9:30am" or "9:30" by the calendar's AmPm option.
proc dayloom_format_time {minutes} {
    global dayloom
    set h [expr {$minutes / 60}]
    set m [expr {$minutes % 60}]
    set ampm 1
    if {$dayloom(calobject) ne ""} {
        catch {set ampm [$dayloom(calobject) option AmPm]}
    }
    if {$ampm eq "1"} {
        set suffix [expr {$h < 12 ? "am" : "pm"}]
        set h [expr {$h % 12}]
        if {$h == 0} {set h 12}
        return [format "%d:%02d%s" $h $m $suffix]
    }
    return [format "%d:%02d" $h $m]
}

# Time span of an appointment, "9:30am-10:00am".
proc dayloom_appt_span {item} {
    set s [$item starttime]
    set f [expr {$s + [$item length]}]
    return "[dayloom_format_time $s]-[dayloom_format_time [expr {$f % 1440}]]"
}

# "Monday, January 2, 1995".
proc dayloom_format_date {d} {
    set months {January February March April May June July August September October
        November December}
    set wdays {Sunday Monday Tuesday Wednesday Thursday Friday Saturday}
    lassign [date split $d] mday wday month year
    return "[lindex $wdays [expr {$wday - 1}]], [lindex $months [expr {$month - 1}]] $mday, $year"
}

proc dayloom_month_name {month} {
    return [lindex {January February March April May June July August September October
        November December} [expr {$month - 1}]]
}
