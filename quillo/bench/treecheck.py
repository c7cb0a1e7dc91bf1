#!/usr/bin/env python3
"""Search-tree fingerprint: every thinking line (depth, score, time stripped, nodes, variation)
and the move of quillo-post on a fixed set of positions and depths, so that a change meant to
make the search faster, not different, can be checked to leave the tree exactly as it was.

  treecheck.py record [FILE] [--bin BUILD/bin] [--depth D] [--positions N] [--jobs J]
  treecheck.py compare [FILE] [--bin BUILD/bin] [--depth D] [--positions N] [--jobs J]

`record` writes the fingerprint; `compare` makes it again and prints the first difference of
each position (exit status 1 when any position differs). FILE defaults to tree-depth7.txt
beside this script, the fingerprint of the search as it stands (depth 7, 12 + 4 positions).
Not a test: a depth that shows the tree takes seconds a position."""

import argparse
import concurrent.futures
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

from bench import middlegame_positions, wac_positions  # noqa: E402
from engines import Quillo  # noqa: E402
from rules import Position  # noqa: E402

END = re.compile(rb"\d+\. \.\.\. \S+\n|Drawn game!")
SECONDS = re.compile(r"^(\s*\d+[.&+-]\s+-?\d+\s+)\d+(\s)")  # the thinking line's time column
CONTINUED = re.compile(r"^ {20,}\S")  # a long variation's next line


def positions(count):
    """The bench's middlegame positions and, for tactics, every 30th WAC position."""
    chosen = middlegame_positions(count)
    chosen += [(ident, fen) for ident, fen, _, _ in wac_positions()[::30]][:max(count // 3, 1)]
    return chosen


def run(binary, fen, depth):
    engine = Quillo(binary, None, depth=depth)
    engine.engine.send("post\n")
    position = Position(fen)
    engine.set_position(position)
    engine.go(position.side)
    collected = []
    while True:
        m = engine.engine.read_until(re.compile(rb"[^\n]*\n"), seconds=600)
        if m is None:
            collected.append("(no move)")
            break
        line = m.group(0).decode(errors="replace").rstrip("\n")
        if END.search(m.group(0)):
            collected.append(line.split("Your move: ")[-1])
            break
        if SECONDS.match(line) or CONTINUED.match(line):
            collected.append(SECONDS.sub(r"\1T\2", line))
    engine.finish()
    return collected


def make(args):
    binary = os.path.join(os.path.abspath(args.bin), "quillo-post")
    chosen = positions(args.positions)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda p: run(binary, p[1], args.depth), chosen))
    return [(ident, lines) for (ident, _), lines in zip(chosen, results)]


def spaced(lines):
    """The lines with runs of blanks as one: the time's width shifts the columns after it."""
    return [" ".join(line.split()) for line in lines]


def write(prints, path):
    with open(path, "w") as f:
        for ident, lines in prints:
            f.write("== %s\n" % ident)
            f.writelines(line + "\n" for line in lines)


def read(path):
    prints, current = [], None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("== "):
                current = (line[3:], [])
                prints.append(current)
            elif current is not None:
                current[1].append(line)
    return prints


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=("record", "compare"))
    parser.add_argument("file", nargs="?", default=os.path.join(HERE, "tree-depth7.txt"))
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--depth", type=int, default=7)
    parser.add_argument("--positions", type=int, default=12)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    prints = make(args)
    if args.action == "record":
        write(prints, args.file)
        print("recorded %d positions at depth %d" % (len(prints), args.depth))
        return 0
    differing = 0
    for (ident, lines), (old_ident, old_lines) in zip(prints, read(args.file)):
        if ident != old_ident or spaced(lines) != spaced(old_lines):
            differing += 1
            for i in range(max(len(lines), len(old_lines))):
                new = lines[i] if i < len(lines) else "(none)"
                old = old_lines[i] if i < len(old_lines) else "(none)"
                if spaced([new]) != spaced([old]):
                    print("%s line %d:\n  was %s\n  now %s" % (ident, i + 1, old, new))
                    break
    print("%d of %d positions differ" % (differing, len(prints)))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
