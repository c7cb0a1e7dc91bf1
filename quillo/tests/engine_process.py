"""Shared by the scripts that drive the chess engine through pipes: start a program with its
commands already waiting on standard input, and read its output until a given text appears.
Output is read without blocking, so a program that stops writing cannot hang a test."""

import os
import subprocess
import time


def start(bin_dir, program, args, script):
    p = subprocess.Popen([os.path.join(bin_dir, program)] + args, cwd=bin_dir,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    p.stdin.write(script.encode())
    p.stdin.flush()
    os.set_blocking(p.stdout.fileno(), False)
    return p


def wait_for(p, text, seconds, seen=b""):
    """Output read so far once `text` appears, or None after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        chunk = p.stdout.read()
        if chunk:
            seen += chunk
            if text in seen:
                return seen
        elif p.poll() is not None:
            return None
        time.sleep(0.005)
    return None
