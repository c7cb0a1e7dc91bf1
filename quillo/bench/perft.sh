#!/bin/sh
# Deep perft counts of the move generator against the published results, with timings.
# Run after a build:  quillo/bench/perft.sh [BUILD_DIR]   (default: build)
# Each line: name, depth, expected, counted, time. Takes a few minutes.
build=${1:-build}
perft="$build/bench/quillo-perft"
[ -x "$perft" ] || { echo "build $perft first (ninja quillo-perft)" >&2; exit 2; }
status=0
run() {
    name=$1 depth=$2 expected=$3 position=$4
    set -- $("$perft" "$depth" "$position")
    mark=ok
    [ "$1" = "$expected" ] || { mark=WRONG; status=1; }
    printf '%-12s depth %s  expected %10s  counted %10s  %s s  %s\n' "$name" "$depth" "$expected" "$1" "$2" "$mark"
}
run start 5 4865609 "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
run start 6 119060324 "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
run kiwipete 5 193690690 "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
run endgame 6 11030083 "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
run promotions 5 15833292 "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"
run mirrored 5 15833292 "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1"
run checks 5 89941194 "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8"
run middlegame 5 164075551 "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"
exit $status
