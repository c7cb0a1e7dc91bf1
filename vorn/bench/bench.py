#!/usr/bin/env python3
"""The shells' benchmarks beside their peers, on one core, medians of several runs.

- start-up: `vorn -f -c exit` and `kelm -f -c exit` beside `dash -c exit` and `bash -c exit`;
- 100k lines of `set x = ...` and 100k lines of `@ i = $i + 1`, beside the same assignments in
  dash and bash (`x=...`, `i=$((i + 1))`);
- a 100k-iteration `while` loop with `@`, beside the same loop in dash and bash.
Each figure is printed in milliseconds with its ratio to dash. The programs take turns run by run,
so that a change in the machine's load reaches all of them alike. Read them; nothing passes or fails.
Usage: bench.py [--install] [BUILD_DIR]   (--install first installs the peers; RUNS=N runs)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LINES = 100_000
START_RUNS = 200


def elapsed_ms(command):
    start = time.perf_counter()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=False)
    return (time.perf_counter() - start) * 1000.0


def medians_ms(commands, runs):
    """The median time of each named command, the commands taking turns run by run."""
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            times[name].append(elapsed_ms(command))
    return {name: statistics.median(values) for name, values in times.items()}


def write(path, text):
    with open(path, "w", encoding="ascii") as handle:
        handle.write(text)
    return path


def scripts(scratch):
    """Per language, the three work scripts."""
    scripts_ours = {
        "set": write(os.path.join(scratch, "set.vorn"),
                     "".join(f"set x = value{n}\n" for n in range(LINES))),
        "at": write(os.path.join(scratch, "at.vorn"),
                    "set i = 0\n" + "@ i = $i + 1\n" * LINES),
        "while": write(os.path.join(scratch, "while.vorn"),
                       f"@ i = 0\nwhile ($i < {LINES})\n@ i = $i + 1\nend\n"),
    }
    sh = {
        "set": write(os.path.join(scratch, "set.sh"),
                     "".join(f"x=value{n}\n" for n in range(LINES))),
        "at": write(os.path.join(scratch, "at.sh"), "i=0\n" + "i=$((i + 1))\n" * LINES),
        "while": write(os.path.join(scratch, "while.sh"),
                       f"i=0\nwhile [ $i -lt {LINES} ]; do\ni=$((i + 1))\ndone\n"),
    }
    return scripts_ours, sh


def main():
    args = sys.argv[1:]
    if args[:1] == ["--install"]:
        args = args[1:]
        missing = [p for p in ("dash", "bash") if shutil.which(p) is None]
        if missing:
            subprocess.run(["apt-get", "install", "-y"] + missing, check=True)
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.abspath(args[0] if args else os.path.join(here, "..", "..", "build"))
    runs = int(os.environ.get("RUNS", "5"))
    one_core = ["taskset", "-c", "0"] if shutil.which("taskset") else []
    ours = [os.path.join(build, "bin", name) for name in ("vorn", "kelm")]
    ours = [p for p in ours if os.access(p, os.X_OK)]
    peers = [p for p in ("dash", "bash") if shutil.which(p)]
    with tempfile.TemporaryDirectory() as scratch:
        our_scripts, sh = scripts(scratch)
        rows = []
        start = {p: one_core + [p, "-c", "exit"] for p in peers}
        for shell in ours:
            start[shell] = one_core + [shell, "-f", "-c", "exit"]
        rows.append(("start-up", medians_ms(start, START_RUNS)))
        for work in ("set", "at", "while"):
            commands = {p: one_core + [p, sh[work]] for p in peers}
            for shell in ours:
                commands[shell] = one_core + [shell, "-f", our_scripts[work]]
            rows.append((f"100k {work}", medians_ms(commands, runs)))
    base = "dash"
    for name, figures in rows:
        parts = []
        for prog, ms in figures.items():
            ratio = f" ({ms / figures[base]:.2f}x dash)" if base in figures and prog != base else ""
            parts.append(f"{os.path.basename(prog)} {ms:.2f} ms{ratio}")
        print(f"{name:12s} " + "   ".join(parts))
    print("targets: start-up <= 1.3x dash; 100k set and @ <= 2x dash")


if __name__ == "__main__":
    main()
