#!/usr/bin/env python3
"""kelm's benchmarks beside dash and bash, on one core, medians of several runs.

- start-up: `kelm -f -c exit` beside `dash -c exit` and `bash -c exit`;
- 100k lines of `set x = valueN` beside `x=valueN`;
- 100k lines of `@ i = $i + 1` beside `i=$((i + 1))`;
- a 100k-turn `while` loop of builtins (`@` in the body, the test in the condition) beside the
  same loop in dash and bash.
The shells run in turn, run by run, so a change in the machine's load touches each alike. Each
figure is the median wall time in milliseconds with its ratio to dash, then the median CPU time
(user + system) of the child with its ratio. Read them; nothing passes or fails.
Usage: bench.py [BUILD_DIR]   (RUNS=N work runs, START_RUNS=N start-up runs)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LINES = 100_000
PEERS = ("dash", "bash")
TARGETS = {"start-up": 1.3, "100k set": 2.0, "100k @": 2.0}


def one_run(command):
    """Wall and CPU milliseconds of one run of the command, stdin and stdout at /dev/null."""
    with open(os.devnull, "rb") as nothing_in, open(os.devnull, "wb") as nothing_out:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdin=nothing_in, stdout=nothing_out)
        _, _, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    child.returncode = 0  # reaped by wait4 above
    return wall * 1000.0, (usage.ru_utime + usage.ru_stime) * 1000.0


def measure(commands, runs):
    """Median wall and CPU milliseconds per shell; the shells alternate run by run."""
    walls = {name: [] for name in commands}
    cpus = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            wall, cpu = one_run(command)
            walls[name].append(wall)
            cpus[name].append(cpu)
    return ({name: statistics.median(v) for name, v in walls.items()},
            {name: statistics.median(v) for name, v in cpus.items()})


def write(path, text):
    with open(path, "w", encoding="ascii") as handle:
        handle.write(text)
    return path


def work_scripts(scratch):
    """For each piece of work, kelm's script and the one for dash and bash."""
    def both(name, kelm_text, sh_text):
        return (write(os.path.join(scratch, name + ".kelm"), kelm_text),
                write(os.path.join(scratch, name + ".sh"), sh_text))
    return {
        "100k set": both("set", "".join(f"set x = value{n}\n" for n in range(LINES)),
                         "".join(f"x=value{n}\n" for n in range(LINES))),
        "100k @": both("at", "set i = 0\n" + "@ i = $i + 1\n" * LINES,
                       "i=0\n" + "i=$((i + 1))\n" * LINES),
        "100k while": both("while", f"@ i = 0\nwhile ($i < {LINES})\n@ i = $i + 1\nend\n",
                           f"i=0\nwhile [ $i -lt {LINES} ]; do\ni=$((i + 1))\ndone\n"),
    }


def report(name, walls, cpus):
    parts = []
    for prog in walls:
        text = f"{prog} {walls[prog]:8.2f} ms"
        if prog != "dash" and "dash" in walls:
            text += f" ({walls[prog] / walls['dash']:.2f}x)"
            text += f" cpu {cpus[prog]:.1f} ({cpus[prog] / max(cpus['dash'], 0.001):.2f}x)"
        else:
            text += f" cpu {cpus[prog]:.1f}"
        parts.append(text)
    target = f"   target kelm <= {TARGETS[name]}x dash" if name in TARGETS else ""
    print(f"{name:11s} " + "   ".join(parts) + target)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build"))
    kelm = os.path.join(build, "bin", "kelm")
    if not os.access(kelm, os.X_OK):
        sys.exit(f"bench.py: no kelm at {kelm}")
    runs = int(os.environ.get("RUNS", "7"))
    start_runs = int(os.environ.get("START_RUNS", "200"))
    one_core = ["taskset", "-c", "0"] if shutil.which("taskset") else []
    peers = [p for p in PEERS if shutil.which(p)]
    print(f"kelm {kelm}; one core: {'yes' if one_core else 'no'}; load {os.getloadavg()[0]:.1f}")
    start = {p: one_core + [p, "-c", "exit"] for p in peers}
    start["kelm"] = one_core + [kelm, "-f", "-c", "exit"]
    report("start-up", *measure(start, start_runs))
    with tempfile.TemporaryDirectory() as scratch:
        for name, (kelm_script, sh_script) in work_scripts(scratch).items():
            commands = {p: one_core + [p, sh_script] for p in peers}
            commands["kelm"] = one_core + [kelm, "-f", kelm_script]
            report(name, *measure(commands, runs))


if __name__ == "__main__":
    main()
