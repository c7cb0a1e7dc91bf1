# The menus of a calendar window and what their entries do: files (save, re-read, print,
# includes, windows), editing (cut, copy, paste, import, search), the selected item's marks,
# alarms and repetition, listings, calendar options and help.  Every change goes through the
# calendar and item commands; the windows follow through the triggers.

proc dayloom_build_menus {w} {
    global view
    set m $w.menubar
    frame $m -relief raised -borderwidth 1
    pack $m -side top -fill x
    foreach {name label} {file File edit Edit item Item repeat Repeat list List
        option Option help Help} {
        menubutton $m.$name -text $label -menu $m.$name.m -underline 0
        menu $m.$name.m -tearoff 0
        if {$name eq "help"} {
            pack $m.$name -side right
        } else {
            pack $m.$name -side left
        }
    }
    set f $m.file.m
    $f add command -label Save -command dayloom_save_all
    $f add command -label Re-Read -command dayloom_reread_all
    $f add command -label Print -command [list dayloom_print_dialog $w]
    $f add separator
    $f add command -label "Include Calendar" -command dayloom_include_dialog
    $f add command -label "Remove Include" -command dayloom_exclude_dialog
    $f add separator
    $f add command -label "New Window" -command [list dayloom_new_window $w]
    $f add command -label "Close Window" -command [list dayloom_close_view $w]
    $f add command -label Exit -command dayloom_exit

    set e $m.edit.m
    $e add command -label Cut -command [list dayloom_cut $w 1]
    $e add command -label Copy -command [list dayloom_copy $w]
    $e add command -label Paste -command [list dayloom_paste $w]
    $e add command -label "Import Text" -command [list dayloom_import $w]
    $e add separator
    $e add command -label "Search Forward" -command [list dayloom_search $w 1]
    $e add command -label "Search Backward" -command [list dayloom_search $w 0]

    set i $m.item.m
    $i add checkbutton -label Todo -variable view($w,todo) \
        -command [list dayloom_set_todo $w]
    $i add separator
    foreach {label mode} {"Always Highlight" always "Never Highlight" never
        "Highlight Future" expire Holiday holiday} {
        $i add radiobutton -label $label -variable view($w,hilite) -value $mode \
            -command [list dayloom_set_hilite $w]
    }
    $i add separator
    $i add command -label "Change Alarms" -command [list dayloom_alarms_dialog $w]
    $i add command -label "Early Warning" -command [list dayloom_warning_dialog $w]
    $i add command -label Properties -command [list dayloom_properties $w]

    set r $m.repeat.m
    $r add command -label "Don't Repeat" -command [list dayloom_repeat $w date]
    $r add command -label Daily -command [list dayloom_repeat $w dayrepeat 1]
    $r add command -label Weekly -command [list dayloom_repeat $w dayrepeat 7]
    $r add command -label Monthly -command [list dayloom_repeat $w monthrepeat 1]
    $r add command -label Annually -command [list dayloom_repeat $w monthrepeat 12]
    $r add separator
    $r add command -label "Edit Weekly" -command [list dayloom_weekly_dialog $w]
    $r add command -label "Edit Monthly" -command [list dayloom_monthly_dialog $w]
    $r add separator
    $r add command -label "Set Range" -command [list dayloom_range_dialog $w]
    $r add command -label "Last Occurrence" -command [list dayloom_last_occurrence $w]
    $r add command -label "Make Unique" -command [list dayloom_make_unique $w]

    set l $m.list.m
    foreach {label how} {"One Day" 1 "Seven Days" 7 "Ten Days" 10 "Thirty Days" 30
        Week week Month month Year year} {
        $l add command -label $label -command [list dayloom_list_menu $w $how]
    }
    $l add separator
    $l add command -label "From Calendar" -command [list dayloom_list_from_calendar $w]

    set o $m.option.m
    $o add command -label "Appointment Range" -command dayloom_range_option_dialog
    $o add command -label "Notice Window Height" \
        -command [list dayloom_option_dialog NoticeHeight "Notice window height (lines):"]
    $o add command -label "Item Width" \
        -command [list dayloom_option_dialog ItemWidth "Item width:"]
    foreach {label opt} {"Allow Text Overflow" AllowOverflow "Display Am/Pm" AmPm
        "Start Week on Monday" MondayFirst} {
        $o add checkbutton -label $label -variable view(option,$opt) \
            -command [list dayloom_toggle_option $opt]
    }
    $o add separator
    $o add command -label "Default Alarms" \
        -command [list dayloom_option_dialog DefaultAlarms "Default alarms (minutes before):"]
    $o add command -label "Default Listings" \
        -command [list dayloom_option_dialog DefaultEarlyWarning "Default early warning (days):"]

    set h $m.help.m
    $h add command -label "About Dayloom" -command dayloom_about
    $h add command -label "User Guide" -command dayloom_help
}

# Keeps the Item menu's marks in step with the selected item.
proc dayloom_sync_item_menu {w} {
    global view
    set item $view($w,selected)
    if {$item ne "" && [info commands $item] ne ""} {
        set view($w,todo) [$item todo]
        set view($w,hilite) [$item hilite]
    } else {
        set view($w,todo) 0
        set view($w,hilite) always
    }
    foreach opt {AllowOverflow AmPm MondayFirst} {
        set view(option,$opt) [expr {[cal option $opt] eq "1"}]
    }
}

# The selected item, or empty after telling the user that none is selected.
proc dayloom_selected {w} {
    global view
    set item $view($w,selected)
    if {$item eq "" || [info commands $item] eq ""} {
        dayloom_error "No item is selected."
        return ""
    }
    return $item
}

# Runs a change and reports its failure ("item is in readonly calendar", ...).
proc dayloom_try {script} {
    if {[catch {uplevel 1 $script} msg]} {
        dayloom_error $msg
        return 0
    }
    return 1
}

# ---- dialogs ----

# The row of a dialog's confirming button and its Cancel button; side is where the row packs.
proc dayloom_dialog_buttons {d ok_text ok_command cancel_command {side top}} {
    frame $d.b
    button $d.b.ok -text $ok_text -command $ok_command
    button $d.b.cancel -text Cancel -command $cancel_command
    pack $d.b.ok $d.b.cancel -side left -expand 1 -padx 4 -pady 4
    pack $d.b -side $side -fill x
}

# A small modal question.

proc dayloom_ask {title prompt {default ""}} {
    global dayloom_answer
    set d .ask
    catch {destroy $d}
    toplevel $d -class Dialog
    wm title $d $title
    label $d.l -text $prompt -justify left -anchor w
    entry $d.e -width 40
    $d.e insert 0 $default
    pack $d.l -side top -fill x -padx 4 -pady 4
    pack $d.e -side top -fill x -padx 4
    dayloom_dialog_buttons $d OK {set dayloom_answer ok} {set dayloom_answer cancel}
    bind $d.e <Return> {set dayloom_answer ok}
    bind $d <Escape> {set dayloom_answer cancel}
    wm protocol $d WM_DELETE_WINDOW {set dayloom_answer cancel}
    focus $d.e
    set dayloom_answer ""
    vwait dayloom_answer
    set value [$d.e get]
    destroy $d
    # Cancelling ends the caller as well.
    if {$dayloom_answer ne "ok"} {return -level 2 ""}
    return $value
}

# ---- File menu ----

# The main file first: its include list decides which includes are read after it.
proc dayloom_reread_all {} {
    dayloom_reread_file [cal main]
    cal forincludes f {lappend includes $f}
    if {![info exists includes]} return
    foreach f $includes {dayloom_reread_file $f}
}

proc dayloom_reread_file {f} {
    if {[catch {cal dirty $f} dirty]} return
    if {$dirty} {
        set answer [tk_messageBox -icon question -type yesno -title dayloom \
            -message "$f has unsaved changes.  Re-read it anyway?"]
        if {$answer ne "yes"} return
    }
    if {[catch {cal reread $f} msg]} {dayloom_error "$f: $msg"}
}

proc dayloom_print_dialog {w} {
    global view env
    set d .print
    catch {destroy $d}
    toplevel $d -class Dialog
    wm title $d "Print"
    set view(print,how) 8
    set view(print,file) [file join $env(HOME) calendar.ps]
    label $d.l -text "Days per page:" -anchor w
    pack $d.l -side top -fill x -padx 4
    frame $d.how
    foreach how {1 2 4 8 10 month} {
        radiobutton $d.how.r$how -text $how -value $how -variable view(print,how)
        pack $d.how.r$how -side left
    }
    pack $d.how -side top -fill x -padx 4
    label $d.fl -text "PostScript file:" -anchor w
    entry $d.f -width 40 -textvariable view(print,file)
    pack $d.fl $d.f -side top -fill x -padx 4
    dayloom_dialog_buttons $d Print [list dayloom_print_ok $w $d] [list destroy $d]
}

proc dayloom_print_ok {w d} {
    global view
    # The name is a file name: one that begins with "|" must not make open run a command.
    set name $view(print,file)
    if {[string index $name 0] eq "|"} {set name ./$name}
    if {[catch {open $name w} chan]} {
        dayloom_error $chan
        return
    }
    set err [catch {dayloom_print_postscript cal $view(print,how) $view($w,date) $chan} msg]
    # The last of the page is written when the file is closed: a full disk shows there.
    if {[catch {close $chan} closemsg] && !$err} {
        set err 1
        set msg $closemsg
    }
    if {$err} {dayloom_error $msg; return}
    destroy $d
}

proc dayloom_include_dialog {} {
    set file [dayloom_ask "Include Calendar" "Calendar file to include:"]
    if {$file eq ""} return
    dayloom_try {cal include $file}
}

proc dayloom_exclude_dialog {} {
    set names {}
    cal forincludes f {lappend names $f}
    if {[llength $names] == 0} {
        dayloom_error "No calendar is included."
        return
    }
    set file [dayloom_ask "Remove Include" "Calendar to remove:\n[join $names \n]" \
        [lindex $names 0]]
    if {$file eq ""} return
    if {[lsearch -exact $names $file] >= 0 && [cal dirty $file]} {
        if {![dayloom_try {cal save $file}]} return
    }
    dayloom_try {cal exclude $file}
}

proc dayloom_new_window {w} {
    global view
    dayloom_new_view $view($w,date)
}

# ---- Edit menu ----

proc dayloom_copy {w} {
    global dayloom
    set item [dayloom_selected $w]
    if {$item eq ""} return
    if {[info exists dayloom(clip)] && [info commands $dayloom(clip)] ne ""} {
        $dayloom(clip) delete
    }
    set dayloom(clip) [$item clone]
}

# Cut keeps a copy for Paste; deleting an item of a calendar we may not change only hides it.
proc dayloom_cut {w keep} {
    set item [dayloom_selected $w]
    if {$item eq ""} return
    if {$keep} {dayloom_copy $w}
    if {[cal readonly [$item calendar]]} {
        dayloom_try {cal hide $item}
    } else {
        dayloom_try {$item delete}
    }
}

proc dayloom_paste {w} {
    global dayloom view
    if {![info exists dayloom(clip)] || [info commands $dayloom(clip)] eq ""} {
        dayloom_error "Nothing to paste."
        return
    }
    # The copy lands on the selected day, as an item of that day alone.
    set new [$dayloom(clip) clone]
    $new date $view($w,date)
    if {[dayloom_try {cal add $new}]} {
        set view($w,selected) $new
    } else {
        $new delete
    }
}

# A new item of the selected text, dated and timed by what the text says.
proc dayloom_import {w} {
    global view
    if {[catch {selection get} text] || [string trim $text] eq ""} {
        dayloom_error "There is no selected text to import."
        return
    }
    set date $view($w,date)
    if {[date extract $text d pre post]} {set date $d}
    if {[time extract_range $text s f pre post]} {
        set item [appointment]
        set start [expr {int($s) / 60}]
        set length [expr {(int($f) - int($s)) / 60}]
        if {$length < 1 || $length > 1440} {set length 60}
    } elseif {[time extract_time $text s pre post]} {
        set item [appointment]
        set start [expr {int($s) / 60}]
        set length 60
    } else {
        set item [notice]
    }
    # A time the appointment cannot take ("11:60pm" is 24:00) is reported like a refused add.
    if {[dayloom_try {
        if {[$item is appt]} {
            $item starttime $start
            $item length $length
        }
        $item text $text
        $item date $date
        $item own
        cal add $item
    }]} {
        set view($w,date) $date
        set view($w,selected) $item
        dayloom_view_refresh $w
    } else {
        $item delete
    }
}

# The next (or previous) item whose text holds the word, from the selected item on.
proc dayloom_search {w forward} {
    global view dayloom
    set default [expr {[info exists dayloom(search)] ? $dayloom(search) : ""}]
    set word [dayloom_ask "Search" "Search for:" $default]
    if {$word eq ""} return
    set dayloom(search) $word
    set start $view($w,selected)
    if {$start ne "" && [info commands $start] eq ""} {set start ""}
    set found {}
    set sub [expr {$forward ? "loop_forward" : "loop_backward"}]
    cal $sub -all $start $view($w,date) item d {
        if {[string first $word [$item text]] >= 0} {
            set found [list $item $d]
            break
        }
    }
    if {$found eq ""} {
        dayloom_error "\"$word\" not found."
        return
    }
    lassign $found item d
    set view($w,date) $d
    set view($w,selected) $item
    dayloom_view_refresh $w
}

# ---- Item menu ----

proc dayloom_set_todo {w} {
    global view
    set item [dayloom_selected $w]
    if {$item eq ""} {set view($w,todo) 0; return}
    dayloom_try {$item todo $view($w,todo)}
    dayloom_sync_item_menu $w
}

proc dayloom_set_hilite {w} {
    global view
    set item [dayloom_selected $w]
    if {$item eq ""} return
    dayloom_try {$item hilite $view($w,hilite)}
    dayloom_sync_item_menu $w
}

proc dayloom_alarms_dialog {w} {
    set item [dayloom_selected $w]
    if {$item eq ""} return
    if {![$item is appt]} {
        dayloom_error "Only appointments have alarms."
        return
    }
    if {[catch {$item alarms} current]} {set current [cal option DefaultAlarms]}
    set list [dayloom_ask "Change Alarms" "Alarm times (minutes before the start, 0 to 60):" \
        $current]
    dayloom_try {$item alarms $list}
}

proc dayloom_warning_dialog {w} {
    set item [dayloom_selected $w]
    if {$item eq ""} return
    set n [dayloom_ask "Early Warning" "Days of early warning:" [$item earlywarning]]
    dayloom_try {$item earlywarning [string trim $n]}
}

proc dayloom_properties {w} {
    set item [dayloom_selected $w]
    if {$item eq ""} return
    set kind [expr {[$item is appt] ? "Appointment" : "Notice"}]
    set owner [$item owner]
    if {$owner eq ""} {set owner "(none)"}
    set repeat [$item describe_repeat]
    set lines [list "Kind: $kind" "Calendar: [$item calendar]" "Owner: $owner" \
        "Repetition: $repeat" "Early warning: [$item earlywarning] days" \
        "Highlight: [$item hilite]"]
    if {[$item is appt]} {
        lappend lines "Time: [dayloom_appt_span $item]"
    }
    if {[$item todo]} {
        lappend lines "Todo: [expr {[$item is_done] ? {done} : {not done}}]"
    }
    tk_messageBox -title Properties -type ok -message [join $lines \n]
}

# ---- Repeat menu ----

proc dayloom_repeat {w how {interval 0}} {
    global view
    set item [dayloom_selected $w]
    if {$item eq ""} return
    if {$how eq "date"} {
        dayloom_try {$item date $view($w,date)}
    } else {
        dayloom_try {$item $how $interval $view($w,date)}
    }
}

proc dayloom_weekly_dialog {w} {
    global view
    set item [dayloom_selected $w]
    if {$item eq ""} return
    set d .weekly
    catch {destroy $d}
    toplevel $d -class Dialog
    wm title $d "Edit Weekly"
    set names {Sunday Monday Tuesday Wednesday Thursday Friday Saturday}
    for {set i 1} {$i <= 7} {incr i} {
        set view(weekly,$i) [$item contains [expr {$view($w,date) + (($i - [date weekday $view($w,date)]) + 7) % 7}]]
        checkbutton $d.c$i -text [lindex $names [expr {$i - 1}]] -variable view(weekly,$i) \
            -anchor w
        pack $d.c$i -side top -fill x -padx 4
    }
    dayloom_dialog_buttons $d OK [list dayloom_weekly_ok $d $item] [list destroy $d]
}

proc dayloom_weekly_ok {d item} {
    global view
    set days {}
    for {set i 1} {$i <= 7} {incr i} {
        if {$view(weekly,$i)} {lappend days $i}
    }
    if {[info commands $item] ne ""} {dayloom_try {$item weekdays {*}$days}}
    destroy $d
}

proc dayloom_monthly_dialog {w} {
    global view
    set item [dayloom_selected $w]
    if {$item eq ""} return
    set mday [date monthday $view($w,date)]
    set answer [dayloom_ask "Edit Monthly" \
        "Day of the month (a negative number counts from the end):" $mday]
    set n [string trim $answer]
    if {![string is integer -strict $n] || $n == 0 || $n > 31 || $n < -31} {
        dayloom_error "\"$answer\" is not a day of the month."
        return
    }
    if {$n > 0} {
        dayloom_try {$item month_day $n $view($w,date) 1}
    } else {
        dayloom_try {$item month_last_day [expr {-$n}] $view($w,date) 1}
    }
}

proc dayloom_range_dialog {w} {
    global view
    set item [dayloom_selected $w]
    if {$item eq ""} return
    set text [dayloom_ask "Set Range" "First date:" [dayloom_format_date $view($w,date)]]
    if {![date extract $text first pre post]} {
        dayloom_error "\"$text\" is not a date."
        return
    }
    set text [dayloom_ask "Set Range" "Last date:" [dayloom_format_date $first]]
    if {![date extract $text last pre post]} {
        dayloom_error "\"$text\" is not a date."
        return
    }
    dayloom_try {
        $item start $first
        $item finish $last
    }
}

proc dayloom_last_occurrence {w} {
    global view
    set item [dayloom_selected $w]
    if {$item eq ""} return
    dayloom_try {$item finish $view($w,date)}
}

# The selected day's occurrence becomes an item of its own; the rule skips that day.
proc dayloom_make_unique {w} {
    global view
    set item [dayloom_selected $w]
    if {$item eq ""} return
    if {![$item repeats]} return
    set d $view($w,date)
    set new [$item clone]
    $new date $d
    if {[dayloom_try {
        cal add $new [$item calendar]
        $item deleteon $d
    }]} {
        set view($w,selected) $new
    } else {
        catch {$new delete}
    }
}

# ---- List menu ----

proc dayloom_list_menu {w how} {
    global view
    set d $view($w,date)
    lassign [date split $d] mday wday month year
    switch -- $how {
        week {
            set offset [expr {$wday - 1}]
            if {[cal option MondayFirst] eq "1"} {set offset [expr {($offset + 6) % 7}]}
            set start [expr {$d - $offset}]
            set finish [expr {$start + 6}]
        }
        month {
            set start [date make 1 $month $year]
            set finish [expr {$start + [date monthsize $start] - 1}]
        }
        year {
            set start [date make 1 1 $year]
            set finish [expr {[date make 1 1 [expr {min($year + 1, 2400)}]] - 1}]
            if {$year == 2400} {set finish [date last]}
        }
        default {
            set start $d
            set finish [expr {$d + $how - 1}]
        }
    }
    dayloom_listing_window $start $finish
}

proc dayloom_list_from_calendar {w} {
    global view
    set names [dayloom_files]
    set file [dayloom_ask "From Calendar" "Calendar to list:\n[join $names \n]" \
        [lindex $names end]]
    if {$file eq ""} return
    if {[lsearch -exact $names $file] < 0} {
        dayloom_error "$file: no such calendar"
        return
    }
    set d $view($w,date)
    dayloom_listing_window $d [expr {$d + 29}] [list -calendar $file]
}

set dayloom(listcount) 0

# A window with the listing of start..finish; it follows changes until it is dismissed.
proc dayloom_listing_window {start finish {selection -all}} {
    global dayloom
    # A week or a run of days at either end of the calendar's dates is cut to the dates it has.
    set start [expr {max($start, [date first])}]
    set finish [expr {min($finish, [date last])}]
    set w .listing[incr dayloom(listcount)]
    toplevel $w -class Listing
    dayloom_resource_geometry $w
    wm title $w "dayloom listing"
    set dayloom(listing,$w) [list $start $finish $selection]
    text $w.t -width 60 -height 20 -wrap word -yscrollcommand [list $w.s set] \
        -font $dayloom(font,itemFont)
    scrollbar $w.s -command [list $w.t yview]
    frame $w.b
    button $w.b.mail -text Mail -command [list dayloom_listing_mail $w]
    button $w.dismiss -text Dismiss -command [list dayloom_listing_close $w]
    pack $w.b.mail $w.dismiss -in $w.b -side left -expand 1 -padx 4
    pack $w.b -side bottom -fill x -pady 4
    pack $w.s -side right -fill y
    pack $w.t -side left -fill both -expand 1
    wm protocol $w WM_DELETE_WINDOW [list dayloom_listing_close $w]
    dayloom_listing_fill $w
    return $w
}

proc dayloom_listing_fill {w} {
    global dayloom
    lassign $dayloom(listing,$w) start finish selection
    $w.t configure -state normal
    $w.t delete 1.0 end
    set text [dayloom_listing_text cal $start $finish $selection]
    if {$text eq ""} {set text "No items.\n"}
    $w.t insert end $text
    $w.t configure -state disabled
}

# Mails the listing shown in the window to addresses the user is asked for.
proc dayloom_listing_mail {w} {
    global dayloom
    set to [dayloom_ask "Mail Listing" "Mail the listing to:" [dayloom_mail_default]]
    lassign $dayloom(listing,$w) start finish
    set subject "Calendar listing for [dayloom_format_date $start]"
    if {$finish != $start} {append subject " to [dayloom_format_date $finish]"}
    set text [dayloom_listing_text cal $start $finish [lindex $dayloom(listing,$w) 2]]
    if {$text eq ""} {set text "No items.\n"}
    if {[catch {dayloom_mail $to $subject $text} msg]} {dayloom_error $msg}
}

proc dayloom_listing_close {w} {
    global dayloom
    unset -nocomplain dayloom(listing,$w)
    destroy $w
}

# ---- Option menu ----

proc dayloom_option_dialog {opt prompt} {
    set value [dayloom_ask Option $prompt [cal option $opt]]
    if {[dayloom_try {cal option $opt [string trim $value]}]} dayloom_changed
}

proc dayloom_range_option_dialog {} {
    set from [dayloom_ask "Appointment Range" "First hour (0-23):" [cal option DayviewTimeStart]]
    set to [dayloom_ask "Appointment Range" "Last hour (1-24):" [cal option DayviewTimeFinish]]
    set from [string trim $from]
    set to [string trim $to]
    if {![string is integer -strict $from] || ![string is integer -strict $to] ||
        $from < 0 || $to > 24 || $from >= $to} {
        dayloom_error "The range must be two hours from 0 to 24, the first before the last."
        return
    }
    if {[dayloom_try {
        cal option DayviewTimeStart $from
        cal option DayviewTimeFinish $to
    }]} dayloom_changed
}

proc dayloom_toggle_option {opt} {
    global view
    if {[dayloom_try {cal option $opt $view(option,$opt)}]} {
        dayloom_changed
    } else {
        set view(option,$opt) [expr {[cal option $opt] eq "1"}]
    }
}

# ---- Help menu ----

proc dayloom_about {} {
    global dayloom
    tk_messageBox -title "About Dayloom" -type ok \
        -message "dayloom version $dayloom(version)\n$dayloom(author)"
}

# The help window: the guide is Tk code that fills the text widget named by $text.
proc dayloom_help {} {
    global dayloom
    set w .help
    if {[winfo exists $w]} {
        wm deiconify $w
        raise $w
        return $w
    }
    toplevel $w -class Help
    text $w.t -width 80 -height 40 -wrap word -yscrollcommand [list $w.s set] \
        -font $dayloom(font,itemFont) -padx 8 -pady 8
    scrollbar $w.s -command [list $w.t yview]
    button $w.dismiss -text Dismiss -command [list destroy $w]
    pack $w.dismiss -side bottom -pady 4
    pack $w.s -side right -fill y
    pack $w.t -side left -fill both -expand 1
    set family $dayloom(fontFamily)
    $w.t tag configure norm -font [list $family 12]
    $w.t tag configure bold -font [list $family 12 bold]
    $w.t tag configure italic -font [list $family 12 italic]
    $w.t tag configure fixed -font {courier 12}
    $w.t tag configure pre -font {courier 12}
    $w.t tag configure ref -foreground blue -underline 1 -font [list $family 12]
    $w.t tag configure header1 -font [list $family 20 bold] -spacing1 8
    $w.t tag configure header2 -font [list $family 16 bold] -spacing1 6
    $w.t tag configure header3 -font [list $family 14 bold] -spacing1 4
    $w.t tag bind ref <Enter> [list $w.t configure -cursor hand2]
    $w.t tag bind ref <Leave> [list $w.t configure -cursor xterm]
    dayloom_help_fill $w.t
    $w.t configure -state disabled
    return $w
}

proc dayloom_help_fill {widget} {
    global dayloom text
    set text $widget
    uplevel #0 $dayloom(doc)
}
