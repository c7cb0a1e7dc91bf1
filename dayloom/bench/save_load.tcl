# Times a save and a load of a calendar of N notices (argv: N file runs), each item with a
# text and a date; prints the median seconds of each, one line: "N save load".
lassign $argv n file runs
proc median {values} {
    set sorted [lsort -real $values]
    return [lindex $sorted [expr {[llength $sorted] / 2}]]
}
file delete -force $file
calendar cal $file
set base [date make 1 1 2000]
for {set i 0} {$i < $n} {incr i} {
    set item [notice]
    $item text "Item number $i"
    $item date [expr {$base + $i % 36525}]
    cal add $item
}
set saves {}
set loads {}
for {set r 0} {$r < $runs} {incr r} {
    cal option BenchRun $r
    set t0 [clock microseconds]
    cal save
    lappend saves [expr {([clock microseconds] - $t0) / 1e6}]
    set t0 [clock microseconds]
    calendar probe $file
    lappend loads [expr {([clock microseconds] - $t0) / 1e6}]
    probe delete
}
puts "$n [median $saves] [median $loads]"
exit 0
