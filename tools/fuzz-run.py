#!/usr/bin/env python3
"""Runs every fuzz target of a fuzz build for a while, each from its seed corpus.

The build's fuzz-targets.txt lists one target a line: name, executable, seed files or folders
(tab-separated). A seed that is a test file of the suite (`.cases`, `.term`, `.scan`) gives one
seed per section body, so the tests' own scripts, inputs and files start the search; any other
file is one seed, a folder gives its files. Each target keeps a growing corpus of its own under
the build's corpus/NAME, so runs build on each other. The run stops at the first crash and names
the input that caused it. A target's dictionary, when it has one, is NAME.dict beside its
executable. Python 3 standard library only.
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys

SECTION = re.compile(r"^(===|---|\$ )")
TEST_SUFFIXES = (".cases", ".term", ".scan")
MAX_SEED_BYTES = 64 * 1024


def sections_of(path):
    """The bodies between section lines of a test file, each one seed."""
    bodies, current = [], []
    with open(path, encoding="utf-8", errors="surrogateescape") as handle:
        for line in handle:
            if SECTION.match(line):
                if current:
                    bodies.append("".join(current))
                current = []
                if line.startswith("$ "):
                    bodies.append(line[2:])
            else:
                current.append(line)
    if current:
        bodies.append("".join(current))
    return [b.encode("utf-8", "surrogateescape") for b in bodies if b.strip()]


def seeds_of(path):
    if os.path.isdir(path):
        out = []
        for root, _, files in os.walk(path):
            for name in sorted(files):
                out.extend(seeds_of(os.path.join(root, name)))
        return out
    if not os.path.isfile(path):
        return []
    if path.endswith(TEST_SUFFIXES):
        return sections_of(path)
    with open(path, "rb") as handle:
        return [handle.read(MAX_SEED_BYTES)]


def fill_corpus(corpus, seed_paths):
    os.makedirs(corpus, exist_ok=True)
    for path in seed_paths:
        for seed in seeds_of(path):
            name = hashlib.sha1(seed).hexdigest()
            target = os.path.join(corpus, name)
            if not os.path.exists(target):
                with open(target, "wb") as handle:
                    handle.write(seed)


def read_targets(listing):
    targets = []
    with open(listing, encoding="utf-8") as handle:
        for line in handle:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and fields[0]:
                targets.append((fields[0], fields[1], [f for f in fields[2:] if f]))
    return targets


def run_target(build, name, exe, seeds, seconds, jobs):
    corpus = os.path.join(build, "corpus", name)
    fill_corpus(corpus, seeds)
    crashes = os.path.join(build, "crashes", name)
    os.makedirs(crashes, exist_ok=True)
    command = [exe, corpus, "-print_final_stats=1", f"-artifact_prefix={crashes}/",
               "-timeout=10", "-rss_limit_mb=2048"]
    if os.path.exists(exe + ".dict"):
        command.append(f"-dict={exe}.dict")
    # No time at all: only replay the corpus, as a check that stays the same from run to run.
    command += [f"-max_total_time={seconds}"] if seconds > 0 else ["-runs=0"]
    if jobs > 1 and seconds > 0:
        command += [f"-fork={jobs}", "-ignore_crashes=0"]
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "halt_on_error=1:detect_leaks=1")
    env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1")
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=env)
    log = result.stdout.decode("utf-8", "replace")
    with open(os.path.join(build, "corpus", name + ".log"), "w", encoding="utf-8") as handle:
        handle.write(log)
    runs = re.findall(r"stat::number_of_executed_units:\s*(\d+)", log)
    speed = re.findall(r"exec/s:\s*(\d+)", log)
    runs_text = runs[-1] if runs else "?"
    speed_text = speed[-1] if speed else "?"
    print(f"{name}: {seconds} s, {runs_text} runs, {speed_text} exec/s, "
          f"{'crash' if result.returncode else 'no crash'}", flush=True)
    if result.returncode:
        found = sorted(os.listdir(crashes))
        print(f"{name}: the input is in {crashes}/{found[-1] if found else '?'}; the log in "
              f"{os.path.join(build, 'corpus', name + '.log')}")
        tail = log.strip().splitlines()[-40:]
        print("\n".join(tail))
    return result.returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-fuzz")
    parser.add_argument("--seconds", type=int, default=60,
                        help="how long each target runs; 0 replays its corpus once")
    parser.add_argument("--jobs", type=int, default=1, help="parallel fuzzing processes per target")
    parser.add_argument("--only", default="", help="a regular expression: run matching targets only")
    args = parser.parse_args()
    # Targets may change directory before they read the corpus: every path given them is absolute.
    args.build = os.path.abspath(args.build)
    listing = os.path.join(args.build, "fuzz-targets.txt")
    if not os.path.exists(listing):
        sys.exit(f"fuzz-run: {listing} is missing: run `make fuzz` first")
    targets = [t for t in read_targets(listing) if re.search(args.only, t[0])]
    if not targets:
        print("fuzz-run: no fuzz target matches")
        return
    for name, exe, seeds in targets:
        if not run_target(args.build, name, exe, seeds, args.seconds, args.jobs):
            sys.exit(1)
    print(f"{len(targets)} passed, 0 failed")


if __name__ == "__main__":
    main()
