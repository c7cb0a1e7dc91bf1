#!/usr/bin/env python3
"""Bytes the editor sends per key while a 500-character line is edited in its middle.

Runs vorn in a pseudo-terminal of 80x24 on the private test terminals, types a 500-character
line, moves to its middle and then inserts and deletes characters there, counting the bytes
each key brings back. Usage: edit_bytes.py BUILD_DIR (the build tree with bin/vorn and the
compiled terminfo/). Not a test: it prints a table.
"""

import fcntl
import os
import pty
import select
import struct
import sys
import termios

QUIET = 0.3  # seconds without output that end one key's redraw


def drain(fd, quiet=QUIET):
    got = b""
    while True:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return got
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk


def run(build, terminal):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM=terminal, TERMINFO=os.path.join(build, "terminfo"), HOME="/nonexistent")
        os.execv(os.path.join(build, "bin", "vorn"), ["vorn", "-f"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    drain(fd)
    line = "".join(chr(ord("a") + i % 26) for i in range(500))
    os.write(fd, line.encode())
    drain(fd)
    os.write(fd, b"\x01" + b"\x06" * 250)  # to the start, then 250 to the right
    drain(fd)
    results = {}
    for name, key in (("insert in the middle", b"Z"), ("delete in the middle", b"\x08"),
                      ("move right", b"\x06")):
        sizes = []
        for _ in range(10):
            os.write(fd, key)
            sizes.append(len(drain(fd)))
        results[name] = sizes
    os.write(fd, b"\x05")  # to the end
    drain(fd)
    sizes = []
    for _ in range(10):
        os.write(fd, b"y")
        sizes.append(len(drain(fd)))
    results["type at the end"] = sizes
    os.write(fd, b"\x15exit\r")
    drain(fd)
    os.close(fd)
    os.waitpid(pid, 0)
    return results


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for terminal in ("vorn-ins", "vorn-plain"):
        for name, sizes in run(sys.argv[1], terminal).items():
            print(f"{terminal:11} {name:22} bytes per key: min {min(sizes):4} max {max(sizes):4} "
                  f"mean {sum(sizes) / len(sizes):7.1f}")


if __name__ == "__main__":
    main()
