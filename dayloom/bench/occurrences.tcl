# Counts the occurrences of a daily rule from 2000 to 2099 through "$item next", several
# runs (argv: runs); prints the median occurrences per second.
lassign $argv runs
set item [notice]
set first [date make 1 1 2000]
set last [date make 31 12 2099]
$item dayrepeat 1 $first
proc walk {item first last} {
    set d [expr {$first - 1}]
    set n 0
    while {[set d [$item next $d]] <= $last} {incr n}
    return $n
}
set rates {}
for {set r 0} {$r < $runs} {incr r} {
    set t0 [clock microseconds]
    set n [walk $item $first $last]
    lappend rates [expr {$n / (([clock microseconds] - $t0) / 1e6)}]
}
puts [lindex [lsort -real $rates] [expr {$runs / 2}]]
exit 0
