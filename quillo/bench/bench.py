#!/usr/bin/env python3
"""Search benchmark for quillo-post: plays a fixed opening line into each of a few middlegame
positions (force mode), lets the computer search to a fixed depth with thinking lines on, and
reports the wall-clock time at which each iteration finished, the nodes searched and the nodes
per second. Not a test: run it before and after a change and compare the numbers.

usage: bench.py [--bin BUILD/bin] [--depth N]"""

import argparse
import os
import re
import subprocess
import sys
import time

# Opening lines leading to quiet middlegames; an even number of half-moves, so the computer
# (after "switch") searches for white.
POSITIONS = {
    "italian": "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 d2d3 f8c5 o-o d7d6 c2c3 o-o",
    "queens-gambit": "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c1g5 f8e7 e2e3 o-o g1f3 b8d7",
    "open-sicilian": "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6 f1e2 e7e5",
    "english": "c2c4 e7e5 b1c3 g8f6 g2g3 d7d5 c4d5 f6d5 f1g2 d5b6 g1f3 b8c6",
}

ITERATION = re.compile(rb"^\s*(\d+)\.\s+(-?\d+)\s+(\d+)\s+(\d+)\s")


def timed_run(binary, moves, tail):
    """Wall-clock seconds of one run and its output. The program's output is buffered while it
    searches, so the run is timed up to its move; standard input stays open until then, since
    its end would stop the search."""
    script = "force\n" + "\n".join(moves.split()) + "\n" + tail
    start = time.monotonic()
    p = subprocess.Popen([binary, "40", "5"], cwd=os.path.dirname(binary), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE)
    p.stdin.write(script.encode())
    p.stdin.flush()
    out = b""
    while b"My move is" not in out and not tail.startswith("quit"):
        chunk = p.stdout.read1(65536)
        if not chunk:
            break
        out += chunk
    seconds = time.monotonic() - start
    try:
        p.stdin.write(b"quit\n")
        p.stdin.close()
    except BrokenPipeError:
        pass
    out += p.stdout.read()
    p.wait(timeout=60)
    return seconds, out


def run_position(binary, moves, depth):
    """{depth: (seconds to reach it, nodes)} for depths 1..depth."""
    base = min(timed_run(binary, moves, "quit\n")[0] for _ in range(3))
    result = {}
    for d in range(1, depth + 1):
        seconds, out = timed_run(binary, moves, "post\ndepth\n%d\nswitch\n" % d)
        for line in out.splitlines():
            m = ITERATION.match(line.split(b"Your move: ")[-1])
            if m and int(m.group(1)) == d:
                result[d] = (max(seconds - base, 0.0), int(m.group(4)))
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "bin"))
    parser.add_argument("--depth", type=int, default=7)
    args = parser.parse_args()
    binary = os.path.abspath(os.path.join(args.bin, "quillo-post"))
    if not os.access(binary, os.X_OK):
        sys.exit("no quillo-post in %s (build it first, or give --bin)" % args.bin)

    total_nodes = 0
    total_time = 0.0
    print("%-14s %5s %10s %12s %10s" % ("position", "depth", "seconds", "nodes", "nodes/s"))
    for name, moves in POSITIONS.items():
        result = run_position(binary, moves, args.depth)
        for d in sorted(result):
            seconds, nodes = result[d]
            nps = nodes / seconds if seconds > 0 else 0
            print("%-14s %5d %10.3f %12d %10.0f" % (name, d, seconds, nodes, nps))
        if result:
            seconds, nodes = result[max(result)]
            total_nodes += nodes
            total_time += seconds
    if total_time > 0:
        print("total: %d nodes in %.3f s, %.0f nodes/s" % (total_nodes, total_time, total_nodes / total_time))


if __name__ == "__main__":
    main()
