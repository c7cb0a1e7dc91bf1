# Listings of items as plain text: used by "-list" and "-show +N" on the standard output and
# by the listing windows.  The calendar object's "listing" subcommand supplies the occurrences
# already in order and extended by each item's early warning; this file only lays them out:
# a heading per date, then one entry per item, later lines of a text indented under the first.

# Returns the listing of the days start..finish of calendar object cal as text; selection is
# the item selection of the listing subcommand.
proc dayloom_listing_text {cal start finish {selection -all}} {
    set out ""
    set current ""
    $cal listing {*}$selection $start $finish item d {
        if {$d ne $current} {
            if {$current ne ""} {append out "\n"}
            set current $d
            append out [dayloom_format_date $d] "\n"
        }
        append out [dayloom_listing_entry $item]
    }
    return $out
}

# One item's lines: an appointment starts with its time span, a to-do notice with its box.
proc dayloom_listing_entry {item} {
    set lines [dayloom_item_lines $item]
    if {[$item is appt]} {
        set lead "[dayloom_appt_span $item] "
    } elseif {[$item todo]} {
        set lead [expr {[$item is_done] ? {[X] } : {[ ] }}]
    } else {
        set lead ""
    }
    set pad [string repeat " " [string length $lead]]
    set out ""
    set first 1
    foreach line $lines {
        if {$first} {
            append out "    " $lead $line "\n"
            set first 0
        } else {
            append out "    " $pad $line "\n"
        }
    }
    return $out
}

proc dayloom_print_listing {cal start finish chan} {
    puts -nonewline $chan [dayloom_listing_text $cal $start $finish]
}
