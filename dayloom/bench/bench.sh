#!/bin/sh
# The calendar's benchmarks beside their peers, on one core, medians of several runs:
#   - a save of a 100k-item calendar beside the load of the same file (and a 50k save, to show
#     the save grows linearly);
#   - occurrences of a daily rule from 2000 to 2099 walked through "$item next", beside
#     python3-dateutil's rrule walking the same days.
# Usage: bench.sh [--install] [BUILD_DIR]   (--install first installs the peer when missing)
# RUNS sets the number of runs of each figure (default 5).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# The peer runs under the system's Python, the one the Debian package puts dateutil in: a python3
# of one's own first on PATH would not see it.
peer_python=/usr/bin/python3
if [ "${1:-}" = --install ]; then
    shift
    sh "$here/../../tools/ensure-packages.sh" "$here/packages.txt"
fi
if ! "$peer_python" -c 'import dateutil' 2>/dev/null; then
    echo "bench.sh: the peer is missing (Debian package python3-dateutil): run bench.sh --install" >&2
    exit 1
fi
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${RUNS:-5}
export DAYLOOM_LIBRARY="$build/lib/dayloom"
one_core="taskset -c 0"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

set -- $($one_core "$build/bin/dayloom" -f "$here/save_load.tcl" 100000 "$scratch/big.cal" "$runs")
save_big=$2 load_big=$3
set -- $($one_core "$build/bin/dayloom" -f "$here/save_load.tcl" 50000 "$scratch/half.cal" "$runs")
save_half=$2
ours=$($one_core "$build/bin/dayloom" -f "$here/occurrences.tcl" "$runs")
peer=$($one_core "$peer_python" "$here/occurrences.py" "$runs")

awk -v sb="$save_big" -v lb="$load_big" -v sh="$save_half" -v o="$ours" -v p="$peer" 'BEGIN {
    printf "save of a 100k-item calendar: %.3f s   load: %.3f s   save/load %.2f   (target < 0.5 s)\n", sb, lb, sb / lb
    printf "save of a 50k-item calendar:  %.3f s   100k/50k %.2f   (linear: about 2)\n", sh, sb / sh
    printf "daily rule 2000-2099 through $item next: %.2f M/s   python3-dateutil rrule: %.2f M/s   ratio %.1f   (target >= 10)\n", o / 1e6, p / 1e6, o / p
}'
