"""Drivers for the engines the bench measures: quillo-post through its own command language and
the peers through the xboard protocol. Each runs pinned to one core, and each can be set to a
position, told a move, asked for a move, and ended with its CPU time known."""

import os
import re
import select
import signal
import subprocess
import time

from rules import Position, square_name

MOVE_WAIT_SECONDS = 120  # a move not given by then counts as none (the engine hung)


RUNNING = set()  # engines not yet finished, ended with the bench when it is stopped


def end_running_engines(signum, frame):
    """Signal handler: an engine may outlive a closed input (one keeps searching), so a stopped
    bench ends its engines itself."""
    for proc in list(RUNNING):
        proc.kill()
    os._exit(128 + signum)


def end_engines_on_signals():
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, end_running_engines)


class EngineProcess:
    """One engine process on one core; reads its output line by line with a deadline."""

    def __init__(self, argv, core, cwd=None):
        command = (["taskset", "-c", str(core)] if core is not None else []) + argv
        self.proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        RUNNING.add(self.proc)
        self.buffer = b""
        self.cpu_seconds = None

    def send(self, text):
        try:
            self.proc.stdin.write(text.encode())
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass

    def read_until(self, pattern, seconds=MOVE_WAIT_SECONDS):
        """The first match of the compiled bytes regex in the output, consumed with everything
        before it; None at the deadline or the end of output."""
        deadline = time.monotonic() + seconds
        while True:
            m = pattern.search(self.buffer)
            if m:
                self.buffer = self.buffer[m.end():]
                return m
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buffer += chunk

    def finish(self, quit_text):
        """Ends the engine; returns its CPU time (user + system) in seconds."""
        RUNNING.discard(self.proc)
        self.send(quit_text)
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
            if pid:
                self.proc.returncode = status
                self.cpu_seconds = usage.ru_utime + usage.ru_stime
                return self.cpu_seconds
            time.sleep(0.01)
        self.proc.kill()
        pid, status, usage = os.wait4(self.proc.pid, 0)
        self.proc.returncode = status
        self.cpu_seconds = usage.ru_utime + usage.ru_stime
        return self.cpu_seconds


class Quillo:
    """quillo-post: positions through the board editor, moves as coordinates, the computer's
    move read from its numbered echo ("7. ... e2e4")."""

    name = "quillo-post"
    moving = False  # answers moves by itself (after "go", or out of force mode)
    MOVE = re.compile(rb"\d+\. \.\.\. (\S+)\n|(Drawn game!)")

    def __init__(self, binary, core, seconds_per_move=None, depth=None):
        timing = [str(seconds_per_move)] if seconds_per_move else ["40", "5"]
        self.engine = EngineProcess([binary] + timing, core, cwd=os.path.dirname(binary))
        if depth:
            self.engine.send("depth\n%d\n" % depth)

    def set_position(self, position):
        """The position by the board editor, castling marks toggled off where FEN lacks them;
        the en-passant square cannot be given this way."""
        lines = ["edit", "#"]
        for colour, rights in (("w", "KQ"), ("b", "kq")):
            if colour == "b":
                lines.append("c")
            for sq, p in enumerate(position.board):
                if p is not None and (p.isupper()) == (colour == "w"):
                    lines.append(p.lower() + square_name(sq))
            for right, word in zip(rights, ("o-o", "o-o-o")):
                if right not in position.castling:
                    lines.append(word)
        # the editor turns the book on; a set position is searched, never answered from it
        lines += [".", "book"]
        self.engine.send("\n".join(lines) + "\n")

    def play_opening(self, moves):
        """The moves of a line from the start position, entered in force mode."""
        self.engine.send("force\n" + "".join(m + "\n" for m in moves) + "force\n")

    def go(self, side):
        """Makes the computer play `side` ("w"/"b") and move now."""
        self.engine.send(("white" if side == "w" else "black") + "\ngo\n")
        self.moving = True

    def tell(self, coordinate_move):
        """The opponent's move; out of force mode the computer answers it by itself."""
        self.engine.send(coordinate_move + "\n")
        self.moving = True

    def read_move(self):
        """The computer's move, "draw" when it declared the game drawn after its last move
        (it then moves no more), or None."""
        m = self.engine.read_until(self.MOVE)
        if not m:
            return None
        return m.group(1).decode() if m.group(1) else "draw"

    def finish(self):
        return self.engine.finish("quit\n")


class Xboard:
    """A peer speaking the xboard protocol; positions by setboard or, where the engine lacks
    it, by the protocol's edit mode."""

    moving = False  # out of force mode: answers moves by itself after its first "go"
    MOVE = re.compile(rb"(?:^|\n)\s*(?:move\s+(\S+)|(resign)|(\d-\d|1/2-1/2)\s)")
    FEATURES_DONE = re.compile(rb"done=1")

    def __init__(self, name, binary, core, seconds_per_move=None, depth=None):
        self.name = name
        self.engine = EngineProcess([binary], core)
        self.engine.send("xboard\nprotover 2\n")
        features = self.engine.read_until(self.FEATURES_DONE, 5)
        self.setboard = features is not None and b"setboard=1" in self.engine_seen(features)
        # "new" drops the limits, so they are given again after each one
        self.limits = ("st %d\n" % seconds_per_move if seconds_per_move else "") + \
            ("st 100000\nsd %d\n" % depth if depth else "")
        self.engine.send("new\neasy\n" + self.limits + "force\n")

    def engine_seen(self, match):
        return match.string[:match.end()]

    def set_position(self, position):
        if self.setboard:
            self.engine.send("setboard %s\n" % position.fen())
            return
        # edit mode keeps the side to move; a first move from the start hands it to black
        lines = ["new", "force"] + (["a2a3"] if position.side == "b" else []) + ["edit", "#"]
        for colour in ("w", "b"):
            if colour == "b":
                lines.append("c")
            lines += [p.upper() + square_name(sq) for sq, p in enumerate(position.board)
                      if p is not None and p.isupper() == (colour == "w")]
        lines.append(".")
        self.engine.send("\n".join(lines) + "\n" + self.limits)

    def play_opening(self, moves):
        self.engine.send("".join(m + "\n" for m in moves))

    def go(self, side):
        self.engine.send("go\n")
        self.moving = True

    def tell(self, coordinate_move):
        self.engine.send(coordinate_move + "\n")

    def read_move(self):
        """The engine's move, "resign", "claim RESULT" (a result claimed instead of a move),
        or None."""
        m = self.engine.read_until(self.MOVE)
        if not m:
            return None
        if m.group(1):
            return m.group(1).decode()
        return "resign" if m.group(2) else "claim " + m.group(3).decode()

    def finish(self):
        return self.engine.finish("quit\n")


def coordinate_of(position, text):
    """The referee's move for an engine's move text, or None when it is not legal."""
    return position.parse_coordinate(text) if text else None


__all__ = ["Quillo", "Xboard", "EngineProcess", "coordinate_of", "Position"]
