#!/usr/bin/env python3
"""Self-play referee: lets the chess program play itself ("both") at small depths and replays
every announced move on a board of its own, failing on the first move that is not legal, on a
game that runs past 400 half-moves, and on a mate or draw announcement that the final position
does not bear out.

usage: selfplay.py BIN_DIR"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
from rules import Position  # noqa: E402  (the benchmark's referee rules)


def spell(position, move):
    """The program's coordinate spelling of a move: castling as its words."""
    frm, to, _ = move
    if position.board[frm].upper() == "K" and abs(to - frm) == 2:
        return "o-o" if to > frm else "o-o-o"
    return position.coordinate(move)


def bare_material(position):
    """The program's own material draw: no pawns and at most one minor piece per side."""
    for white in (True, False):
        others = [p.upper() for p in position.board if p and p.isupper() == white and p.upper() != "K"]
        if any(k in "PRQ" for k in others) or len(others) > 1:
            return False
    return True


def repeated_three_times(position):
    """The last position (board and side to move) occurs three times."""
    boards = [key[:2] for key in position.history]
    return boards.count(boards[-1]) >= 3


MOVE_LINE = re.compile(r"(?:^|[:=] )(\d+)\. (?:\.\.\. )?(\S+)$")


def referee(bin_dir, program, depth, queen_only):
    run = subprocess.run([os.path.join(bin_dir, program), "40", "5"], cwd=bin_dir,
                         input="depth\n%d\nboth\n" % depth, capture_output=True, text=True,
                         timeout=600)
    if run.returncode != 0:
        return "%s exited with status %d" % (program, run.returncode)
    board = Position()
    half_moves = 0
    result = None
    for line in run.stdout.splitlines():
        m = MOVE_LINE.search(line)
        if m:
            word = m.group(2)
            legal = {spell(board, mv): mv for mv in board.legal_moves()}
            if word not in legal:
                return "half-move %d: %s is not legal (legal: %s)" % (
                    half_moves + 1, word, " ".join(sorted(legal)))
            if queen_only and legal[word][2] not in ("", "q"):
                return "half-move %d: %s promotes to a piece other than the queen" % (half_moves + 1, word)
            board.push(legal[word])
            half_moves += 1
            continue
        if line.endswith("mates!") or line.endswith("Drawn game!"):
            result = line.split(": ")[-1]
            break
    if result is None:
        return "no mate or draw announced after %d half-moves" % half_moves
    if half_moves > 400:
        return "the game ran to %d half-moves" % half_moves
    moves_left = board.legal_moves()
    if result.endswith("mates!"):
        winner = "White" if board.side == "b" else "Black"
        if moves_left or not board.in_check() or not result.startswith(winner):
            return "'%s' announced, but the position is no mate for %s" % (result, winner)
    else:
        repeated = repeated_three_times(board)
        stalemate = not moves_left and not board.in_check()
        if not (stalemate or repeated or bare_material(board) or half_moves >= 400):
            return "a draw announced after %d half-moves without a reason on the board" % half_moves
    print("%s depth %d: %d half-moves, %s" % (program, depth, half_moves, result))
    return None


def main():
    bin_dir = sys.argv[1]
    failures = []
    for program, queen_only in (("quillo-post", False), ("quillo", True)):
        for depth in (1, 2, 3):
            error = referee(bin_dir, program, depth, queen_only)
            if error:
                failures.append("%s depth %d: %s" % (program, depth, error))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
