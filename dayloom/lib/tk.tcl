# The windowed application: Tk set-up (resource defaults, fonts, colours), the start of the
# calendar windows, the periodic save, the polling of calendar files changed on disk, and the
# refresh of every window after the calendar commands report a change through the trigger.

# tk_support_init: called by the start-up when Tk is present, before the application starts.
proc tk_support_init {} {
    global dayloom
    set mono [expr {[winfo depth .] <= 1}]
    # The defaults match whatever the application's class is: Dayloom when the program
    # runs as itself, one made from the script's name (dots and all) with -f.
    set defaults [list \
        pollSeconds 120 saveSeconds 30 \
        itemSelectWidth [expr {$mono ? 4 : 1}] \
        itemFg black itemBg gray itemSelectFg black itemSelectBg SlateBlue1 \
        itemOverflowColor [expr {$mono ? "black" : "SlateBlue3"}] \
        itemOverflowStipple [expr {$mono ? "gray50" : ""}] \
        apptLineColor [expr {$mono ? "black" : "gray25"}] \
        weekdayColor black weekendColor red interestColor blue weekendInterestColor purple \
        fontFamily times fontSize normal]
    foreach {res value} $defaults {
        option add *$res $value widgetDefault
    }
    foreach res {pollSeconds saveSeconds itemSelectWidth itemFg itemBg itemSelectFg
        itemSelectBg itemOverflowColor itemOverflowStipple apptLineColor weekdayColor
        weekendColor interestColor weekendInterestColor fontFamily fontSize} {
        set dayloom($res) [option get . $res Dayloom]
    }
    # A resource value that Tk cannot use would stop the windows half-built, before the
    # periodic save is set up: such a value gives way to the default.
    array set default $defaults
    foreach res {pollSeconds saveSeconds} {
        if {![string is integer -strict $dayloom($res)] || $dayloom($res) < 1} {
            set dayloom($res) $default($res)
        }
    }
    if {![string is integer -strict $dayloom(itemSelectWidth)] || $dayloom(itemSelectWidth) < 0} {
        set dayloom(itemSelectWidth) $default(itemSelectWidth)
    }
    foreach res {itemFg itemBg itemSelectFg itemSelectBg itemOverflowColor apptLineColor
        weekdayColor weekendColor interestColor weekendInterestColor} {
        if {[catch {winfo rgb . $dayloom($res)}]} {set dayloom($res) $default($res)}
    }
    set family $dayloom(fontFamily)
    set small [expr {$dayloom(fontSize) eq "small"}]
    set base [expr {$small ? 10 : 12}]
    foreach {name size weight} [list \
        itemFont $base normal weekdayFont $base normal weekendFont $base normal \
        interestFont $base bold weekendInterestFont $base bold \
        smallHeadingFont [expr {$base + 2}] bold largeHeadingFont [expr {$base + 6}] bold] {
        set spec [option get . $name Dayloom]
        if {$spec eq ""} {set spec [list $family $size $weight]}
        set dayloom(font,$name) $spec
    }
}

# dayloom_tk_script: the windowed application; returns once the windows are up, after which
# the start-up runs the event loop.
proc dayloom_tk_script {} {
    global dayloom
    dayloom_parse_options
    # The application's windows are toplevels of their own; a script run with -f keeps ".".
    wm withdraw .
    # A colour Tk does not know would stop the first window from being built, leaving a
    # program without any window: refuse it as the text modes refuse a bad option.
    foreach {opt res} {fg foreground bg background} {
        if {![info exists dayloom($opt)]} continue
        if {[catch {winfo rgb . $dayloom($opt)}]} {
            dayloom_complain "dayloom: -$opt needs a colour, not \"$dayloom($opt)\""
            exit 1
        }
        option add *$res $dayloom($opt) interactive
    }
    if {[catch dayloom_open_calendar msg]} {
        dayloom_complain "dayloom: $msg"
        dayloom_error "Could not load the calendar:\n$msg"
        exit 1
    }
    trigger on add dayloom_changed
    trigger on change dayloom_changed
    trigger on text dayloom_changed
    trigger on delete dayloom_deleted
    trigger on flush dayloom_changed
    if {$dayloom(popup)} {
        set w [dayloom_listing_window $dayloom(startdate) $dayloom(startdate)]
        bind $w <Destroy> {if {"%W" eq [winfo toplevel %W]} exit}
        return
    }
    set w [dayloom_new_view $dayloom(startdate)]
    if {$dayloom(geometry) ne ""} {catch {wm geometry $w $dayloom(geometry)}}
    if {$dayloom(iconposition) ne ""} {
        set xy [split $dayloom(iconposition) ,]
        if {[llength $xy] == 2} {catch {wm iconposition $w {*}$xy}}
    }
    if {$dayloom(iconic)} {wm iconify $w}
    after [expr {$dayloom(saveSeconds) * 1000}] dayloom_periodic_save
    after [expr {$dayloom(pollSeconds) * 1000}] dayloom_poll_files
    after 60000 dayloom_new_day_check
    dayloom_alarm_check
    return
}

# Every file of the calendar object: the main file first, then the includes.
proc dayloom_files {} {
    set files [list [cal main]]
    cal forincludes f {lappend files $f}
    return $files
}

# Saves every modified, writable file; failures are reported, not fatal.  With quiet set a
# failure is shown only when the previous save did not fail already, so a save that keeps
# failing in the background is shown once, and again after a save has worked.
proc dayloom_save_all {{quiet 0}} {
    global dayloom
    set errors {}
    foreach f [dayloom_files] {
        if {[cal dirty $f] && ![cal readonly $f]} {
            if {[catch {cal save $f} msg]} {lappend errors "$f: $msg"}
        }
    }
    set shown [info exists dayloom(saveFailureShown)]
    unset -nocomplain dayloom(saveFailureShown)
    if {[llength $errors] == 0} {return 1}
    set dayloom(saveFailureShown) 1
    if {!$quiet || !$shown} {
        dayloom_error "Could not save:\n[join $errors \n]"
    }
    return 0
}

proc dayloom_periodic_save {} {
    global dayloom
    # Scheduled first: the error dialog waits for the user.
    after [expr {$dayloom(saveSeconds) * 1000}] dayloom_periodic_save
    dayloom_save_all 1
}

# Files changed on disk by someone else are read again, unless they hold unsaved changes here.
proc dayloom_poll_files {} {
    global dayloom
    foreach f [dayloom_files] {
        if {[catch {cal stale $f} stale]} continue
        if {$stale && ![cal dirty $f]} {catch {cal reread $f}}
    }
    after [expr {$dayloom(pollSeconds) * 1000}] dayloom_poll_files
}

# At midnight today moves on, and with it to-do items and highlighting.
proc dayloom_new_day_check {} {
    global dayloom
    set today [date today]
    if {$today != $dayloom(today)} {
        set dayloom(today) $today
        dayloom_changed
    }
    after 60000 dayloom_new_day_check
}

# Trigger callbacks: every window is redrawn once the current event is done.
proc dayloom_changed {args} {
    global dayloom
    if {![info exists dayloom(refresh_pending)]} {
        set dayloom(refresh_pending) 1
        after idle dayloom_refresh_all
    }
}

proc dayloom_deleted {args} {
    global view
    if {[llength $args] == 1} {
        set item [lindex $args 0]
        foreach key [array names view *,selected] {
            if {$view($key) eq $item} {set view($key) ""}
        }
    }
    dayloom_changed
}

proc dayloom_refresh_all {} {
    global dayloom view
    unset -nocomplain dayloom(refresh_pending)
    foreach key [array names view *,date] {
        set w [lindex [split $key ,] 0]
        if {[winfo exists $w]} {dayloom_view_refresh $w}
    }
    foreach w [array names dayloom listing,*] {
        set win [string range $w 8 end]
        if {[winfo exists $win]} {dayloom_listing_fill $win}
    }
}

proc dayloom_error {message} {
    tk_messageBox -icon error -title "dayloom" -message $message -type ok
}

proc dayloom_exit {} {
    if {![dayloom_save_all]} {
        set answer [tk_messageBox -icon warning -type yesno -title dayloom \
            -message "Some calendars could not be saved.  Exit anyway?"]
        if {$answer ne "yes"} return
    }
    exit 0
}

# ---- alarms ----

# Every half minute the alarm times of today's appointments that passed since the last check
# ring: each appointment's own list, else the calendar's DefaultAlarms.
proc dayloom_alarm_check {} {
    global dayloom
    set now [clock seconds]
    set minute [expr {[scan [clock format $now -format %H] %d] * 60 +
                      [scan [clock format $now -format %M] %d]}]
    set today [date today]
    if {![info exists dayloom(alarm_last)] || $dayloom(alarm_day) != $today} {
        set dayloom(alarm_last) [expr {$minute - 1}]
        set dayloom(alarm_day) $today
    }
    set last $dayloom(alarm_last)
    if {$minute > $last} {
        cal query -all $today $today item d {
            if {![$item is appt]} continue
            if {[catch {$item alarms} alarms]} {set alarms [cal option DefaultAlarms]}
            # The option is whatever text the user stored; one that is no list rings nothing.
            if {[catch {llength $alarms}]} continue
            set start [$item starttime]
            foreach m $alarms {
                if {![string is integer -strict $m]} continue
                set at [expr {$start - $m}]
                if {$at > $last && $at <= $minute} {
                    dayloom_reminder $item $m
                    break
                }
            }
        }
        set dayloom(alarm_last) $minute
    }
    after 30000 dayloom_alarm_check
}

set dayloom(remindercount) 0

# A reminder window for an appointment that starts in m minutes.
proc dayloom_reminder {item m} {
    global dayloom
    set w .reminder[incr dayloom(remindercount)]
    toplevel $w -class Reminder
    dayloom_resource_geometry $w
    wm title $w "Reminder"
    set when [expr {$m == 0 ? "now" : "in $m minutes"}]
    label $w.when -text "[dayloom_appt_span $item] (starts $when)" -font $dayloom(font,smallHeadingFont)
    message $w.text -text [$item text] -width 300 -font $dayloom(font,itemFont)
    button $w.ok -text OK -command [list destroy $w]
    pack $w.when $w.text -side top -fill x -padx 8 -pady 4
    pack $w.ok -side top -pady 4
    bell
    return $w
}
