#!/usr/bin/env python3
"""Pondering once the user's writer has gone: a line still waiting in the closed pipe is input
that has not ended, so the computer ponders on its hint (with post on it shows the hint and a
search start with the ponder budget), stops at once for the waiting line, and then reads it.

usage: d-ponder.py BIN_DIR"""

import importlib.util
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("interrupt_cases", os.path.join(HERE, "b-interrupt.py"))
cases = importlib.util.module_from_spec(spec)
spec.loader.exec_module(cases)


def main():
    p = cases.start(sys.argv[1], "hard\npost\ndepth\n30\ngo\n")
    out = cases.wait_for(p, b"Move 1: ", 10)
    if out is None:
        cases.finish(p)
        print("the first search did not start")
        return 1
    time.sleep(0.5)
    # The waiting line ends the search; the writer is gone before the program reads it.
    p.stdin.write(b"help\n")
    p.stdin.close()
    out = cases.wait_for(p, b"Computer: ", 10, out)
    try:
        p.wait(timeout=10)
    except Exception:
        p.kill()
        p.wait()
        print("the program did not end after its input")
        return 1
    if out is None:
        print("the waiting line was not read")
        return 1
    after = out.split(b"My move is: ", 1)[-1]
    failures = []
    if b"\nHint: " not in after:
        failures.append("no hint shown for pondering")
    if b"up to 9999999 cs" not in after:
        failures.append("no ponder search started")
    if after.find(b"up to 9999999 cs") > after.find(b"Computer: "):
        failures.append("the ponder search came after the waiting line was read")
    for f in failures:
        print(f)
    if failures:
        print(after.decode(errors="replace")[:600])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
