#!/usr/bin/env python3
"""Terminal case runner: runs a program in an 80x24 pseudo-terminal and checks the screen.

Each case starts its program in a tmux pane of its own (private server socket, no user
configuration), types keys into it and reads the screen back as a user would see it. The
format is told in tools/TESTING.md. Python 3 standard library only; needs tmux.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import transcript  # noqa: E402  (shares the case syntax and matching rules)

ACTIONS = ("type ", "key ", "wait ", "wait-re ", "sleep ", "line ", "exited", "resize ",
           "captured-re ", "capture")


class TermCase(transcript.Case):
    """A transcript case whose only sections are files, with the keys and checks as steps."""

    def __init__(self, name, lineno):
        super().__init__(name, lineno)
        self.steps = []      # (lineno, action, argument)


def parse(path):
    defaults = TermCase("(defaults)", 0)
    cases = []
    case = None
    screen = None
    fsec = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for n, raw in enumerate(lines, 1):
        where = f"{path}:{n}"
        if screen is not None:
            if raw == "end":
                case.steps.append((screen[0], "screen", screen[1]))
                screen = None
            else:
                screen[1].append(transcript.unescape(raw))
            continue
        if raw.startswith("=== "):
            case = TermCase(raw[4:].strip(), n)
            cases.append(case)
            fsec = None
            continue
        if raw.startswith("--- file "):
            words = raw[9:].split()
            fsec = transcript.Section("file", " ".join(words), False, n)
            case.sections.append(fsec)
            continue
        if fsec is not None and not any(raw.startswith(a) for a in ACTIONS) \
                and raw != "screen" and not raw.startswith("$ "):
            fsec.add(raw)
            continue
        fsec = None
        stripped = raw.strip()
        if not stripped or stripped.startswith("#"):
            continue
        target = case if case is not None else defaults
        if transcript.parse_directive(target, raw, where):
            continue
        if case is None:
            raise transcript.CaseError(f"{where}: an action outside a case")
        if raw == "screen":
            screen = (n, [])
            continue
        if raw == "capture":
            case.steps.append((n, "capture", ""))
            continue
        for a in ACTIONS:
            if raw.startswith(a):
                case.steps.append((n, a.strip(), raw[len(a):]))
                break
        else:
            raise transcript.CaseError(f"{where}: not an action: {raw!r}")
    if screen is not None:
        raise transcript.CaseError(f"{path}: 'screen' without 'end'")
    return defaults, cases


class Pane:
    """One tmux server with one 80x24 pane running the program."""

    def __init__(self, argv, cwd, env, status_file):
        self.sock = f"termcase-{os.getpid()}-{time.monotonic_ns()}"
        self.status_file = status_file
        # The status goes through a file: tmux does not always keep a dead pane's status.
        script = "cd " + shlex.quote(cwd) + " && env -i " + " ".join(
            shlex.quote(f"{k}={v}") for k, v in env.items()) + " " + " ".join(
            shlex.quote(a) for a in argv) + "; echo $? > " + shlex.quote(status_file)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24",
                  "-s", "case", "sh -c " + shlex.quote(script))
        self.tmux("set-option", "-t", "case", "remain-on-exit", "on")
        self.tmux("set-option", "-t", "case", "status", "off")
        # The server and the pane's program each lead a session of their own: both groups are
        # killed at the end, and by the watchdog if this runner is killed first.
        try:
            self.groups = [int(self.tmux("display-message", "-p", "-t", "case", f).strip())
                           for f in ("#{pid}", "#{pane_pid}")]
        except (RuntimeError, ValueError):
            self.groups = []  # the program and its session already ended
        for g in self.groups:
            transcript.REAPER.track(g)

    def tmux(self, *args, check=True):
        r = subprocess.run(["tmux", "-L", self.sock] + list(args), capture_output=True,
                           text=True, stdin=subprocess.DEVNULL)
        if check and r.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout

    def screen(self):
        out = self.tmux("capture-pane", "-p", "-t", "case")
        lines = [ln.rstrip() for ln in out.split("\n")][:24]
        while len(lines) < 24:
            lines.append("")
        return lines

    def dead(self):
        """The program's exit status once it has ended (128+N for signal N), else None."""
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
        except OSError:
            return None
        return int(text) if text.isdigit() else None

    def capture(self, path):
        """From now on, what the program writes goes (raw) to a fresh file at path."""
        self.tmux("pipe-pane", "-t", "case")
        with open(path, "wb"):
            pass
        self.tmux("pipe-pane", "-t", "case", "-o", "cat >> " + shlex.quote(path))

    def close(self):
        self.tmux("kill-server", check=False)
        for g in self.groups:
            transcript.kill_group(g)
            transcript.REAPER.untrack(g)


def show(lines):
    return "\n".join(f"    |{ln}" for ln in lines)


def run_case(path, defaults, case, args):
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="term-"))
    pane = None
    try:
        subs, env, cwd, argv = transcript.prepare_case(path, defaults, case, args, tmp)
        env.setdefault("TERM", "xterm")
        timeout = case.timeout or defaults.timeout or 20
        status_dir = tempfile.mkdtemp(prefix="term-status-")
        capture_file = None
        pane = Pane(argv, cwd, env, os.path.join(status_dir, "status"))
        for lineno, action, arg in case.steps:
            arg = transcript.substitute(arg, subs) if isinstance(arg, str) else arg
            if action == "type":
                pane.tmux("send-keys", "-t", "case", "-l", arg)
            elif action == "key":
                pane.tmux("send-keys", "-t", "case", *arg.split())
            elif action == "sleep":
                time.sleep(float(arg))
            elif action in ("wait", "wait-re"):
                deadline = time.monotonic() + timeout
                while True:
                    text = "\n".join(pane.screen())
                    ok = (arg in text) if action == "wait" else re.search(arg, text, re.M)
                    if ok:
                        break
                    if time.monotonic() > deadline:
                        return [f"  line {lineno}: timed out waiting for {arg!r}; screen:\n"
                                + show(pane.screen())]
                    time.sleep(0.05)
            elif action == "screen":
                time.sleep(0.2)
                got = pane.screen()
                want = [transcript.substitute(x, subs) for x in arg]
                bad = len(want) > 24 or any(
                    not transcript.line_matches(w, g) for w, g in zip(want, got)) \
                    or any(g for g in got[len(want):])
                if bad:
                    return [f"  line {lineno}: screen differs; expected:\n" + show(want)
                            + "\n  actual:\n" + show(got)]
            elif action == "line":
                num, _, text = arg.partition(" ")
                got = pane.screen()[int(num) - 1]
                if not transcript.line_matches(text, got):
                    return [f"  line {lineno}: screen line {num}: expected {text!r}, "
                            f"actual {got!r}"]
            elif action == "resize":
                cols, rows = arg.split()
                pane.tmux("resize-window", "-t", "case", "-x", cols, "-y", rows)
            elif action == "capture":
                capture_file = os.path.join(os.path.dirname(pane.status_file), "capture")
                pane.capture(capture_file)
            elif action == "captured-re":
                # The bytes written since `capture`, read as Latin-1, must match the whole regular
                # expression (Python syntax: \x1b for ESC); waits for them up to the timeout.
                deadline = time.monotonic() + timeout
                while True:
                    with open(capture_file, "rb") as f:
                        got = f.read().decode("latin-1")
                    if re.fullmatch(arg, got, re.S):
                        break
                    if time.monotonic() > deadline:
                        return [f"  line {lineno}: the bytes written do not match {arg!r}: "
                                f"{got!r}"]
                    time.sleep(0.05)
            elif action == "exited":
                deadline = time.monotonic() + timeout
                while pane.dead() is None:
                    if time.monotonic() > deadline:
                        return [f"  line {lineno}: program did not end; screen:\n"
                                + show(pane.screen())]
                    time.sleep(0.05)
                if arg.strip() and pane.dead() != int(arg):
                    return [f"  line {lineno}: exit status {pane.dead()}, expected {arg.strip()}"]
        return []
    finally:
        if pane:
            pane.close()
            shutil.rmtree(os.path.dirname(pane.status_file), ignore_errors=True)
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    args = transcript.arguments(__doc__.split("\n")[0])
    if not shutil.which("tmux"):
        print("tmux is not installed")
        sys.exit(1)
    transcript.run_files(args, parse, run_case,
                         (RuntimeError, transcript.CaseError, ValueError))


if __name__ == "__main__":
    main()
