#!/usr/bin/env python3
"""The termination signal: quillo ends tidily with status 0, at the prompt, after commands have
run and during a search, with everything it printed flushed; quillo-post does not catch it.

usage: signals.py BIN_DIR"""

import signal
import sys
import time

from engine_process import start, wait_for


def end_after_signal(p, seen):
    """Status and the whole output once the program ended (stdin stays open), or None."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        chunk = p.stdout.read()
        if chunk:
            seen += chunk
        if p.poll() is not None:
            rest = p.stdout.read()
            return p.returncode, seen + (rest or b"")
        time.sleep(0.005)
    p.kill()
    p.wait()
    return None


def case_plain_at_prompt(bin_dir):
    # The moves are echoed before the prompt waits; the signal then ends the program.
    p = start(bin_dir, "quillo", [], "force\ne4\ne5\n")
    seen = wait_for(p, b"2. ... e5\n", 5)
    if seen is None:
        p.kill()
        return "no echo of the two moves"
    time.sleep(0.3)
    p.send_signal(signal.SIGTERM)
    result = end_after_signal(p, seen)
    if result is None:
        return "quillo did not end on the termination signal at the prompt"
    status, out = result
    if status != 0:
        return "status %d after the termination signal" % status
    if out != b"quillo chess\n\n1. e4\n2. ... e5\n":
        return "output %r" % out
    return None


def case_plain_during_search(bin_dir):
    p = start(bin_dir, "quillo", [], "depth\n30\ngo\n")
    time.sleep(1.5)
    before = p.stdout.read() or b""
    if p.poll() is not None or b"My move is" in before:
        p.kill()
        p.wait()
        return "the search at depth 30 ended before the signal"
    p.send_signal(signal.SIGTERM)
    result = end_after_signal(p, before)
    if result is None:
        return "quillo did not end on the termination signal during a search"
    if result[0] != 0:
        return "status %d after the termination signal during a search" % result[0]
    return None


def case_post_does_not_catch(bin_dir):
    p = start(bin_dir, "quillo-post", ["40", "5"], "")
    if wait_for(p, b"Your move: ", 5) is None:
        p.kill()
        return "no prompt from quillo-post"
    p.send_signal(signal.SIGTERM)
    result = end_after_signal(p, b"")
    if result is None:
        return "quillo-post did not end on the termination signal"
    if result[0] != -signal.SIGTERM:
        return "quillo-post ended with status %d, not by the signal" % result[0]
    return None


def main():
    bin_dir = sys.argv[1]
    failed = 0
    for case in (case_plain_at_prompt, case_plain_during_search, case_post_does_not_catch):
        problem = case(bin_dir)
        print("%s: %s" % (case.__name__, problem or "ok"))
        failed += problem is not None
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
