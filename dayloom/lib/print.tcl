# Printing: a PostScript page of 1, 2, 4, 8 or 10 days, or of a whole month, written after the
# prolog that the program carries in dayloom(psheader).  The prolog supplies the layout
# (ComputeLayout), the day boxes (ShowDay) and the column heads; this file chooses the grid and
# writes each day's items as PostScript strings, escaped so that any item text is only data.

# Escapes a text as a PostScript string literal, parentheses included.
proc dayloom_ps_string {text} {
    set out "("
    foreach ch [split $text ""] {
        scan $ch %c code
        if {$ch eq "(" || $ch eq ")" || $ch eq "\\"} {
            append out "\\" $ch
        } elseif {$code < 32 || $code > 126} {
            if {$code > 255} {set code 63}
            append out [format "\\%03o" $code]
        } else {
            append out $ch
        }
    }
    append out ")"
    return $out
}

# The items of each day start..finish as PostScript arrays of lines, by day number.
proc dayloom_ps_day_items {cal start finish} {
    array set days {}
    $cal query -all $start $finish item d {
        set lines [dayloom_item_lines $item]
        if {[$item is appt]} {
            set lines [lreplace $lines 0 0 "[dayloom_appt_span $item] [lindex $lines 0]"]
        } elseif {[$item todo]} {
            set box [expr {[$item is_done] ? {[X]} : {[ ]}}]
            set lines [lreplace $lines 0 0 "$box [lindex $lines 0]"]
        }
        set ps "\["
        foreach line $lines {append ps [dayloom_ps_string $line] " "}
        append ps "\]"
        lappend days($d) $ps
    }
    return [array get days]
}

# Writes the page for "-print": how is 1, 2, 4, 8, 10 or month; start the first day.
proc dayloom_print_postscript {cal how start chan} {
    global dayloom
    set wdays {Sunday Monday Tuesday Wednesday Thursday Friday Saturday}
    set mondayfirst [expr {[$cal option MondayFirst] eq "1"}]
    puts $chan $dayloom(psheader)
    puts $chan "%%Page: 1 1"
    lassign [date split $start] mday wday month year
    if {$how eq "month"} {
        set first [date make 1 $month $year]
        set size [date monthsize $first]
        set offset [expr {[date weekday $first] - 1}]
        if {$mondayfirst} {set offset [expr {($offset + 6) % 7}]}
        set rows [expr {($offset + $size + 6) / 7}]
        set finish [expr {$first + $size - 1}]
        set cols 7
        puts $chan "SetLandScape 7 SetGridWidth $rows SetGridHeight"
        puts $chan "0.3 inch SetColumnHeight 0.05 inch SetColumnSep 0.2 SetTitleFraction"
        puts $chan "[dayloom_ps_string "[dayloom_month_name $month] $year"] SetHeaderCenter"
    } else {
        switch -- $how {
            1 {set cols 1; set rows 1; set orient SetPortrait}
            2 {set cols 1; set rows 2; set orient SetPortrait}
            4 {set cols 2; set rows 2; set orient SetLandScape}
            8 {set cols 4; set rows 2; set orient SetLandScape}
            10 {set cols 5; set rows 2; set orient SetLandScape}
        }
        set first $start
        set offset 0
        set finish [expr {$start + $cols * $rows - 1}]
        puts $chan "$orient $cols SetGridWidth $rows SetGridHeight"
        if {$cols > 2} {puts $chan "0.1 SetTitleFraction"}
        puts $chan "[dayloom_ps_string [dayloom_format_date $start]] SetHeaderLeft"
        puts $chan "[dayloom_ps_string [dayloom_format_date $finish]] SetHeaderRight"
    }
    puts $chan "ComputeLayout"
    if {$how eq "month"} {
        for {set c 0} {$c < 7} {incr c} {
            set w [expr {$mondayfirst ? ($c + 1) % 7 : $c}]
            puts $chan "$c () [dayloom_ps_string [lindex $wdays $w]] () ColumnHead"
        }
    }
    array set days [dayloom_ps_day_items $cal $first $finish]
    for {set d $first} {$d <= $finish} {incr d} {
        set pos [expr {$d - $first + $offset}]
        set row [expr {$pos / $cols}]
        set col [expr {$pos % $cols}]
        lassign [date split $d] dm dw dmonth dyear
        # Titles short enough for the day's width: the weekday on the left, the date on
        # the right (only the day of the month where the days are narrow).
        if {$how eq "month"} {
            set left ""
            set right $dm
        } elseif {$cols <= 2} {
            set left [lindex $wdays [expr {$dw - 1}]]
            set right "[dayloom_month_name $dmonth] $dm"
        } else {
            set left [lindex $wdays [expr {$dw - 1}]]
            set right $dm
        }
        set items {}
        if {[info exists days($d)]} {set items $days($d)}
        puts $chan "$row $col [dayloom_ps_string $left] [dayloom_ps_string $right] \[[join $items { }]\] ShowDay"
    }
    puts $chan "showpage"
    puts $chan "%%Trailer"
    puts $chan "%%EOF"
}
