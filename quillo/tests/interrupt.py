#!/usr/bin/env python3
"""A long search must end, and the computer move, within a second of an interrupt signal or of
a line arriving on standard input, or of the input's end; pondering must stop the same way when
the user types a move.
Pondering once the user's writer has gone: a line still waiting in the closed pipe is input that
has not ended, so the computer ponders on its hint, stops at once for the waiting line, and then
reads it.

usage: interrupt.py BIN_DIR"""

import signal
import subprocess
import sys
import time

import engine_process
from engine_process import wait_for

LIMIT = 1.0  # seconds, as the program promises


def start(bin_dir, script):
    return engine_process.start(bin_dir, "quillo-post", ["40", "5"], script)


def finish(p):
    p.stdin.close()
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    return p.returncode


def case_interrupt(bin_dir):
    p = start(bin_dir, "depth\n30\ngo\n")
    before = wait_for(p, b"Your move: ", 10)
    time.sleep(1.0)
    if before is None or b"My move is" in before:
        finish(p)
        return "the search at depth 30 ended on its own or never started"
    t0 = time.monotonic()
    p.send_signal(signal.SIGINT)
    out = wait_for(p, b"My move is", 5, before)
    elapsed = time.monotonic() - t0
    status = finish(p)
    if out is None:
        return "no move after the interrupt"
    if elapsed > LIMIT:
        return "the move came %.2f s after the interrupt" % elapsed
    if status != 0:
        return "exit status %d after the interrupt" % status
    return None


def case_pending_input(bin_dir):
    p = start(bin_dir, "depth\n30\ngo\n")
    before = wait_for(p, b"Your move: ", 10)
    time.sleep(1.0)
    t0 = time.monotonic()
    p.stdin.write(b"noop\n")
    p.stdin.flush()
    out = wait_for(p, b"My move is", 5, before or b"")
    elapsed = time.monotonic() - t0
    finish(p)
    if out is None:
        return "no move after the input line"
    if elapsed > LIMIT:
        return "the move came %.2f s after the input line" % elapsed
    return None


def case_end_of_input_ends_untimed_search(bin_dir):
    # No time control and no depth limit: only the input can end the search. Its end counts as
    # a waiting line: the move is made, and the end of input then quits.
    p = engine_process.start(bin_dir, "quillo-post", [], "0\npost\ngo\n")
    before = wait_for(p, b"Move 1: ", 10)
    if before is None:
        finish(p)
        return "the search did not start"
    time.sleep(1.0)
    t0 = time.monotonic()
    p.stdin.close()
    out = wait_for(p, b"My move is", 5, before)
    elapsed = time.monotonic() - t0
    if out is None:
        p.kill()
        p.wait()
        return "no move after the end of input"
    try:
        p.wait(timeout=5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return "the program did not quit after its move"
    if elapsed > LIMIT:
        return "the move came %.2f s after the end of input" % elapsed
    if p.returncode != 0:
        return "exit status %d" % p.returncode
    return None


def case_pondering_stops(bin_dir):
    # With easy mode off the computer ponders on its hint while the user thinks; the search
    # at depth 30 is cut short by an interrupt, and the pondering that follows by the user's line.
    p = start(bin_dir, "hard\ndepth\n30\ngo\n")
    out = wait_for(p, b"Your move: ", 10)
    time.sleep(1.0)
    p.send_signal(signal.SIGINT)
    out = wait_for(p, b"My move is", 5, out or b"")
    if out is None:
        finish(p)
        return "no move after the interrupt"
    time.sleep(1.0)
    t0 = time.monotonic()
    p.stdin.write(b"help\n")
    p.stdin.flush()
    out = wait_for(p, b"Computer: ", 5, out)
    elapsed = time.monotonic() - t0
    finish(p)
    if out is None:
        return "the command typed while pondering was not read"
    if elapsed > LIMIT:
        return "the command was read %.2f s after it was typed" % elapsed
    return None


def wait_count(p, text, count, seconds, seen):
    """Output read so far once `text` has appeared `count` times, or None after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if seen.count(text) >= count:
            return seen
        chunk = p.stdout.read()
        if chunk:
            seen += chunk
        elif p.poll() is not None:
            return None
        else:
            time.sleep(0.005)
    return seen if seen.count(text) >= count else None


def case_both_sides_ends(bin_dir):
    # "both" hands the user's side to the computer too; an interrupt ends that. The search under
    # way (the user's side) and the computer's own reply are each cut short by an interrupt, and
    # then the program waits for the user instead of moving on.
    p = start(bin_dir, "depth\n30\nboth\n")
    out = wait_for(p, b"Your move: ", 10) or b""
    for n in (1, 2):
        time.sleep(1.0)
        p.send_signal(signal.SIGINT)
        out = wait_count(p, b"My move is", n, 5, out)
        if out is None:
            finish(p)
            return "no move after interrupt %d" % n
    # The prompt follows the second move, and no third move comes.
    deadline = time.monotonic() + 5
    while b"Your move: " not in out.rsplit(b"My move is", 1)[1] and time.monotonic() < deadline:
        out += p.stdout.read() or b""
        time.sleep(0.005)
    prompted = b"Your move: " in out.rsplit(b"My move is", 1)[1]
    time.sleep(1.5)
    more = p.stdout.read() or b""
    finish(p)
    if not prompted:
        return "no prompt after the second move"
    if b"My move is" in more:
        return "the computer went on playing both sides"
    return None


def case_line_left_in_closed_pipe(bin_dir):
    p = start(bin_dir, "hard\npost\ndepth\n30\ngo\n")
    out = wait_for(p, b"Move 1: ", 10)
    if out is None:
        finish(p)
        return "the first search did not start"
    time.sleep(0.5)
    # The waiting line ends the search; the writer is gone before the program reads it.
    p.stdin.write(b"help\n")
    p.stdin.close()
    out = wait_for(p, b"Computer: ", 10, out)
    try:
        p.wait(timeout=10)
    except Exception:
        p.kill()
        p.wait()
        return "the program did not end after its input"
    if out is None:
        return "the waiting line was not read"
    after = out.split(b"My move is: ", 1)[-1]
    failures = []
    if b"\nHint: " not in after:
        failures.append("no hint shown for pondering")
    if b"up to 9999999 cs" not in after:
        failures.append("no ponder search started")
    if after.find(b"up to 9999999 cs") > after.find(b"Computer: "):
        failures.append("the ponder search came after the waiting line was read")
    if failures:
        return "; ".join(failures) + "\n" + after.decode(errors="replace")[:600]
    return None


def main():
    bin_dir = sys.argv[1]
    failures = []
    for case in (case_interrupt, case_pending_input, case_end_of_input_ends_untimed_search,
                 case_pondering_stops, case_both_sides_ends, case_line_left_in_closed_pipe):
        error = case(bin_dir)
        print("%s: %s" % (case.__name__, error or "ok"))
        if error:
            failures.append(case.__name__)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
