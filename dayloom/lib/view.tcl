# The calendar window: a month grid that selects the day (filled by de_monthdays, marked by
# hilite_loop), the day's notices and its appointments, and the menus.  A window's state lives
# in the global array view, keyed by the window's path: view($w,date) is the selected day,
# view($w,selected) the handle of the selected item or empty.  Item texts are only ever
# inserted as text, never evaluated.

set dayloom(viewcount) 0

proc dayloom_new_view {date} {
    global dayloom view
    incr dayloom(viewcount)
    set w .view$dayloom(viewcount)
    toplevel $w -class Dayview
    dayloom_resource_geometry $w
    wm title $w dayloom
    wm iconname $w dayloom
    wm protocol $w WM_DELETE_WINDOW [list dayloom_close_view $w]
    set view($w,date) $date
    set view($w,selected) ""
    set view($w,todo) 0
    set view($w,hilite) always
    dayloom_build_menus $w
    frame $w.body
    pack $w.body -side top -fill both -expand 1
    dayloom_build_month $w
    dayloom_build_items $w
    bind $w <Key-Delete> [list dayloom_cut $w 0]
    bind $w <Control-s> dayloom_save_all
    dayloom_view_refresh $w
    return $w
}

# The geometry resource of a window's class (Dayloom.Dayview.geometry, ...), when one is set.
proc dayloom_resource_geometry {w} {
    set g [option get $w geometry Geometry]
    if {$g ne ""} {catch {wm geometry $w $g}}
}

proc dayloom_close_view {w} {
    global view
    # Closing the last window ends the program; when the user keeps it running because a
    # calendar could not be saved, the window stays.
    if {[array names view *,date] eq [list $w,date]} {
        dayloom_exit
        return
    }
    destroy $w
    foreach key [array names view $w,*] {unset view($key)}
    if {[llength [array names view *,date]] == 0} dayloom_exit
}

# ---- month grid ----

set dayloom(cellw) 30
set dayloom(cellh) 22
set dayloom(headh) 20

proc dayloom_build_month {w} {
    global dayloom
    set f $w.body.month
    frame $f
    pack $f -side left -fill y -padx 4 -pady 4
    frame $f.head
    pack $f.head -side top -fill x
    button $f.head.yprev -bitmap double_left -command [list dayloom_step_month $w -12]
    button $f.head.mprev -bitmap single_left -command [list dayloom_step_month $w -1]
    label $f.head.label -width 16 -font $dayloom(font,smallHeadingFont)
    button $f.head.mnext -bitmap single_right -command [list dayloom_step_month $w 1]
    button $f.head.ynext -bitmap double_right -command [list dayloom_step_month $w 12]
    pack $f.head.yprev $f.head.mprev -side left
    pack $f.head.ynext $f.head.mnext -side right
    pack $f.head.label -side left -expand 1 -fill x
    set cw $dayloom(cellw)
    set ch $dayloom(cellh)
    set hh $dayloom(headh)
    set c $f.c
    canvas $c -width [expr {7 * $cw}] -height [expr {$hh + 6 * $ch}] -highlightthickness 0
    pack $c -side top
    for {set col 0} {$col < 7} {incr col} {
        $c create text [expr {$col * $cw + $cw / 2}] [expr {$hh / 2}] -tags [list head head$col] \
            -font $dayloom(font,smallHeadingFont)
    }
    for {set pos 1} {$pos <= 42} {incr pos} {
        set col [expr {($pos - 1) % 7}]
        set row [expr {($pos - 1) / 7}]
        set x [expr {$col * $cw}]
        set y [expr {$hh + $row * $ch}]
        $c create rectangle [expr {$x + 1}] [expr {$y + 1}] [expr {$x + $cw - 1}] \
            [expr {$y + $ch - 1}] -outline "" -fill "" -tags [list cell cell=$pos]
        $c create text [expr {$x + $cw - 4}] [expr {$y + $ch / 2}] -anchor e \
            -tags [list Day =$pos] -font $dayloom(font,weekdayFont)
    }
    bind $c <Button-1> [list dayloom_month_click $w %x %y]
    frame $f.today
    pack $f.today -side top -fill x -pady 4
    button $f.today.b -text Today -command [list dayloom_goto $w today]
    pack $f.today.b -side top
}

# Column of a weekday (1 = Sunday) and whether a column is a weekend day.
proc dayloom_month_offset {first} {
    set offset [expr {[date weekday $first] - 1}]
    if {[cal option MondayFirst] eq "1"} {set offset [expr {($offset + 6) % 7}]}
    return $offset
}

proc dayloom_column_weekend {col} {
    if {[cal option MondayFirst] eq "1"} {return [expr {$col >= 5}]}
    return [expr {$col == 0 || $col == 6}]
}

proc dayloom_month_refresh {w} {
    global dayloom view
    set c $w.body.month.c
    set d $view($w,date)
    lassign [date split $d] mday wday month year
    set first [date make 1 $month $year]
    set size [date monthsize $first]
    set offset [dayloom_month_offset $first]
    $w.body.month.head.label configure -text "[dayloom_month_name $month] $year"
    set names {S M T W T F S}
    if {[cal option MondayFirst] eq "1"} {set names {M T W T F S S}}
    for {set col 0} {$col < 7} {incr col} {
        $c itemconfigure head$col -text [lindex $names $col]
    }
    de_monthdays cal $c $d
    for {set pos 1} {$pos <= 42} {incr pos} {
        set weekend [dayloom_column_weekend [expr {($pos - 1) % 7}]]
        $c itemconfigure =$pos \
            -fill [expr {$weekend ? $dayloom(weekendColor) : $dayloom(weekdayColor)}] \
            -font [expr {$weekend ? $dayloom(font,weekendFont) : $dayloom(font,weekdayFont)}]
        $c itemconfigure cell=$pos -fill "" -outline ""
    }
    hilite_loop cal {holiday} $first [expr {$first + $size - 1}] hd how {
        set pos [expr {$hd - $first + $offset + 1}]
        set weekend [dayloom_column_weekend [expr {($pos - 1) % 7}]]
        if {$weekend || $how eq "holiday"} {
            set color $dayloom(weekendInterestColor)
            set font $dayloom(font,weekendInterestFont)
        } else {
            set color $dayloom(interestColor)
            set font $dayloom(font,interestFont)
        }
        $c itemconfigure =$pos -fill $color -font $font
    }
    set today [date today]
    if {$today >= $first && $today < $first + $size} {
        $c itemconfigure cell=[expr {$today - $first + $offset + 1}] -outline black
    }
    $c itemconfigure cell=[expr {$d - $first + $offset + 1}] -fill $dayloom(itemSelectBg)
}

proc dayloom_month_click {w x y} {
    global dayloom view
    set col [expr {$x / $dayloom(cellw)}]
    set row [expr {($y - $dayloom(headh)) / $dayloom(cellh)}]
    if {$y < $dayloom(headh) || $col < 0 || $col > 6 || $row > 5} return
    lassign [date split $view($w,date)] mday wday month year
    set first [date make 1 $month $year]
    set day [expr {$row * 7 + $col - [dayloom_month_offset $first] + 1}]
    if {$day < 1 || $day > [date monthsize $first]} return
    dayloom_goto $w [expr {$first + $day - 1}]
}

# Moves the selection by n months, keeping the day of the month where the month allows.
proc dayloom_step_month {w n} {
    global view
    lassign [date split $view($w,date)] mday wday month year
    set m [expr {$month - 1 + $n}]
    set year [expr {$year + int(floor($m / 12.0))}]
    set month [expr {($m % 12 + 12) % 12 + 1}]
    if {$year < 1900 || $year > 2400} {bell; return}
    set first [date make 1 $month $year]
    set size [date monthsize $first]
    if {$mday > $size} {set mday $size}
    dayloom_goto $w [expr {$first + $mday - 1}]
}

proc dayloom_goto {w date} {
    global view
    if {$date eq "today"} {set date [date today]}
    set view($w,date) $date
    set view($w,selected) ""
    dayloom_view_refresh $w
}

# ---- notices and appointments ----

proc dayloom_build_items {w} {
    global dayloom
    set f $w.body.items
    frame $f
    pack $f -side left -fill both -expand 1 -padx 4 -pady 4
    label $f.date -anchor w -font $dayloom(font,largeHeadingFont)
    pack $f.date -side top -fill x
    label $f.nlabel -text Notices -anchor w -font $dayloom(font,smallHeadingFont)
    pack $f.nlabel -side top -fill x
    foreach {part height} {notes 6 appts 14} {
        frame $f.$part
        set t $f.$part.t
        text $t -height $height -width 40 -wrap word -cursor left_ptr \
            -font $dayloom(font,itemFont) -yscrollcommand [list $f.$part.s set] \
            -background $dayloom(itemBg) -foreground $dayloom(itemFg)
        scrollbar $f.$part.s -command [list $t yview]
        pack $f.$part.s -side right -fill y
        pack $t -side left -fill both -expand 1
        bind $t <Button-1> "[list dayloom_text_click $w $part %x %y]; break"
        bind $t <Double-Button-1> "[list dayloom_text_double $w $part %x %y]; break"
        bind $t <B1-Motion> break
    }
    pack $f.notes -side top -fill x
    label $f.alabel -text Appointments -anchor w -font $dayloom(font,smallHeadingFont)
    pack $f.alabel -side top -fill x
    pack $f.appts -side top -fill both -expand 1
}

proc dayloom_view_refresh {w} {
    global view
    if {![winfo exists $w]} return
    # A selected item that was deleted or re-read is gone.
    if {$view($w,selected) ne "" && [info commands $view($w,selected)] eq ""} {
        set view($w,selected) ""
    }
    dayloom_month_refresh $w
    $w.body.items.date configure -text [dayloom_format_date $view($w,date)]
    dayloom_fill_notes $w
    dayloom_fill_appts $w
    dayloom_sync_item_menu $w
}

proc dayloom_item_tags {w item} {
    global dayloom view
    set t $w.body.items
    set bg [expr {$item eq $view($w,selected) ? $dayloom(itemSelectBg) : $dayloom(itemBg)}]
    set fg [expr {$item eq $view($w,selected) ? $dayloom(itemSelectFg) : $dayloom(itemFg)}]
    foreach part {notes appts} {
        $t.$part.t tag configure item:$item -background $bg -foreground $fg \
            -relief [expr {$item eq $view($w,selected) ? "raised" : "flat"}] \
            -borderwidth $dayloom(itemSelectWidth)
    }
}

# Where texts may run past their item, the part of a line beyond the item's width is marked in
# the overflow colour (and stipple, on monochrome displays).
proc dayloom_mark_overflow {t cols} {
    global dayloom
    $t tag configure overflow -foreground $dayloom(itemOverflowColor)
    if {$dayloom(itemOverflowStipple) ne ""} {
        $t tag configure overflow -fgstipple $dayloom(itemOverflowStipple)
    }
    if {[dayloom_wrap_mode] ne "none"} return
    set last [lindex [split [$t index end] .] 0]
    for {set line 1} {$line < $last} {incr line} {
        if {[$t compare $line.$cols < "$line.0 lineend"]} {
            $t tag add overflow $line.$cols "$line.0 lineend"
        }
    }
    $t tag raise overflow
}

proc dayloom_wrap_mode {} {
    return [expr {[cal option AllowOverflow] eq "1" ? "none" : "word"}]
}

proc dayloom_fill_notes {w} {
    global dayloom view
    set t $w.body.items.notes.t
    set height [cal option NoticeHeight]
    if {![string is integer -strict $height] || $height < 1} {set height 6}
    set width [cal option ItemWidth]
    if {![string is integer -strict $width] || $width < 2} {set width 9}
    $t configure -state normal -height $height -width [expr {$width * 5}] -wrap [dayloom_wrap_mode]
    foreach child [winfo children $t] {destroy $child}
    $t delete 1.0 end
    set d $view($w,date)
    set n 0
    cal query -all $d $d item dd {
        if {![$item is note]} continue
        set tag item:$item
        if {[$item todo]} {
            set box $t.box[incr n]
            label $box -bitmap [expr {[$item is_done] ? "done_box" : "todo_box"}] \
                -background $dayloom(itemBg) -cursor hand2
            bind $box <Button-1> [list dayloom_toggle_done $item]
            $t window create end -window $box -padx 2
            $t insert end " " [list $tag]
        }
        $t insert end [join [dayloom_item_lines $item] "\n"] [list $tag] "\n" [list $tag]
        dayloom_item_tags $w $item
    }
    dayloom_mark_overflow $t [expr {$width * 5}]
    $t configure -state disabled
}

proc dayloom_fill_appts {w} {
    global dayloom view
    set t $w.body.items.appts.t
    set width [cal option ItemWidth]
    if {![string is integer -strict $width] || $width < 2} {set width 9}
    $t configure -state normal -width [expr {$width * 5}] -wrap [dayloom_wrap_mode]
    $t delete 1.0 end
    set from [cal option DayviewTimeStart]
    set to [cal option DayviewTimeFinish]
    if {![string is integer -strict $from] || $from < 0 || $from > 23} {set from 8}
    if {![string is integer -strict $to] || $to <= $from || $to > 24} {set to 18}
    set d $view($w,date)
    set appts {}
    cal query -all $d $d item dd {
        if {[$item is appt]} {lappend appts $item}
    }
    $t tag configure hour -foreground $dayloom(weekdayColor) -underline 1
    # The hour lines take their own colour where Tk can colour an underline.
    catch {$t tag configure hour -underlinefg $dayloom(apptLineColor)}
    # Appointments before the range come first, those after it last.
    set i 0
    set n [llength $appts]
    while {$i < $n && [[lindex $appts $i] starttime] < $from * 60} {
        dayloom_insert_appt $w $t [lindex $appts $i]
        incr i
    }
    for {set h $from} {$h < $to} {incr h} {
        $t insert end "[dayloom_format_time [expr {$h * 60}]]\n" [list hour hour:$h]
        while {$i < $n && ([[lindex $appts $i] starttime] < ($h + 1) * 60 || $h == $to - 1)} {
            if {$h == $to - 1 && [[lindex $appts $i] starttime] >= $to * 60} break
            dayloom_insert_appt $w $t [lindex $appts $i]
            incr i
        }
    }
    while {$i < $n} {
        dayloom_insert_appt $w $t [lindex $appts $i]
        incr i
    }
    dayloom_mark_overflow $t [expr {$width * 5}]
    $t configure -state disabled
}

proc dayloom_insert_appt {w t item} {
    set tag item:$item
    set lines [dayloom_item_lines $item]
    $t insert end "    [dayloom_appt_span $item]  [lindex $lines 0]\n" [list $tag]
    foreach line [lrange $lines 1 end] {
        $t insert end "        $line\n" [list $tag]
    }
    dayloom_item_tags $w $item
}

# The item under a point of a text widget, or empty; for appointments also the hour line.
proc dayloom_item_at {t x y} {
    foreach tag [$t tag names @$x,$y] {
        if {[string match item:* $tag]} {return [string range $tag 5 end]}
    }
    return ""
}

proc dayloom_hour_at {t x y} {
    foreach tag [$t tag names @$x,$y] {
        if {[string match hour:* $tag]} {return [string range $tag 5 end]}
    }
    return ""
}

proc dayloom_select {w item} {
    global view
    set old $view($w,selected)
    set view($w,selected) $item
    if {$old ne "" && [info commands $old] ne ""} {dayloom_item_tags $w $old}
    if {$item ne ""} {dayloom_item_tags $w $item}
    dayloom_sync_item_menu $w
}

proc dayloom_text_click {w part x y} {
    focus $w
    dayloom_select $w [dayloom_item_at $w.body.items.$part.t $x $y]
}

# A double click edits the item under the mouse; elsewhere it makes a new notice, or a new
# appointment at the hour clicked.
proc dayloom_text_double {w part x y} {
    global view
    set t $w.body.items.$part.t
    set item [dayloom_item_at $t $x $y]
    if {$item ne ""} {
        dayloom_edit_item $w $item
        return
    }
    if {$part eq "notes"} {
        dayloom_new_item $w note 0
    } else {
        set h [dayloom_hour_at $t $x $y]
        if {$h eq ""} {set h [cal option DayviewTimeStart]}
        if {![string is integer -strict $h]} {set h 8}
        dayloom_new_item $w appt [expr {$h * 60}]
    }
}

proc dayloom_toggle_done {item} {
    if {[catch {$item done [expr {![$item is_done]}]} msg]} {dayloom_error $msg}
}

# ---- the item editor ----

set dayloom(editcount) 0

proc dayloom_new_item {w kind start} {
    dayloom_item_dialog $w "" $kind $start
}

proc dayloom_edit_item {w item} {
    dayloom_item_dialog $w $item [expr {[$item is appt] ? "appt" : "note"}] 0
}

proc dayloom_item_dialog {w item kind start} {
    global dayloom view
    set d .edit[incr dayloom(editcount)]
    toplevel $d -class Dialog
    wm title $d [expr {$item eq "" ? "New item" : "Edit item"}]
    text $d.t -width 50 -height 6 -wrap word -font $dayloom(font,itemFont)
    pack $d.t -side top -fill both -expand 1 -padx 4 -pady 4
    if {$item ne ""} {
        $d.t insert end [$item text]
        if {[$item is appt]} {set start [$item starttime]}
    }
    if {$kind eq "appt"} {
        frame $d.time
        label $d.time.sl -text Start:
        entry $d.time.s -width 10
        $d.time.s insert 0 [dayloom_format_time $start]
        label $d.time.ll -text "Length (minutes):"
        entry $d.time.l -width 6
        $d.time.l insert 0 [expr {$item eq "" ? 60 : [$item length]}]
        pack $d.time.sl $d.time.s $d.time.ll $d.time.l -side left -padx 2
        pack $d.time -side top -fill x -padx 4
    }
    dayloom_dialog_buttons $d OK [list dayloom_item_dialog_ok $w $d $item $kind] \
        [list destroy $d] bottom
    focus $d.t
    return $d
}

proc dayloom_item_dialog_ok {w d item kind} {
    global view
    set text [string trimright [$d.t get 1.0 end] "\n"]
    if {$kind eq "appt"} {
        set s [$d.time.s get]
        if {![time extract_time $s secs pre post]} {
            dayloom_error "\"$s\" is not a time of day"
            return
        }
        set minutes [expr {int($secs) / 60}]
        set length [string trim [$d.time.l get]]
        if {![string is integer -strict $length] || $length < 1 || $length > 1440} {
            dayloom_error "The length must be a number of minutes from 1 to 1440"
            return
        }
    }
    if {$item eq ""} {
        set new [expr {$kind eq "appt" ? [appointment] : [notice]}]
        set err [catch {
            $new date $view($w,date)
            $new text $text
            set warn [cal option DefaultEarlyWarning]
            if {[string is integer -strict $warn]} {$new earlywarning $warn}
            $new own
            if {$kind eq "appt"} {
                $new starttime $minutes
                $new length $length
            }
            cal add $new
        } msg]
        if {$err} {
            catch {$new delete}
            dayloom_error $msg
            return
        }
        set view($w,selected) $new
    } else {
        set err [catch {
            if {$text ne [$item text]} {$item text $text}
            if {$kind eq "appt"} {
                if {$minutes != [$item starttime]} {$item starttime $minutes}
                if {$length != [$item length]} {$item length $length}
            }
        } msg]
        if {$err} {
            dayloom_error $msg
            return
        }
    }
    destroy $d
}
