#!/usr/bin/env python3
"""Runs one command with an X display of its own: starts Xvfb on a display it picks itself
(-displayfd, so parallel tests never race for a number), runs the command with DISPLAY set,
stops the server and exits with the command's status.

  with-xvfb.py [--screen 1280x1024x24] -- command args...
"""

import os
import subprocess
import sys


def main():
    args = sys.argv[1:]
    screen = "1280x1024x24"
    if len(args) >= 2 and args[0] == "--screen":
        screen, args = args[1], args[2:]
    if args and args[0] == "--":
        args = args[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    rfd, wfd = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(wfd), "-screen", "0", screen, "-nolisten", "tcp"],
        pass_fds=(wfd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(wfd)
    with os.fdopen(rfd) as r:
        number = r.readline().strip()
    if not number:
        print("with-xvfb: Xvfb did not start", file=sys.stderr)
        server.kill()
        return 2
    env = dict(os.environ, DISPLAY=":" + number)
    env.pop("XAUTHORITY", None)
    try:
        return subprocess.run(args, env=env).returncode
    finally:
        server.terminate()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    sys.exit(main())
