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

WHITE, BLACK = 0, 1
KNIGHT_STEPS = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING_STEPS = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
ROOK_DIRS = [(1, 0), (-1, 0), (0, 1), (0, -1)]
BISHOP_DIRS = [(1, 1), (1, -1), (-1, 1), (-1, -1)]


class Board:
    """Pieces as (colour, letter) by (file, rank); castling rights; en-passant target."""

    def __init__(self):
        self.sq = {}
        back = "RNBQKBNR"
        for f in range(8):
            self.sq[(f, 0)] = (WHITE, back[f])
            self.sq[(f, 1)] = (WHITE, "P")
            self.sq[(f, 6)] = (BLACK, "P")
            self.sq[(f, 7)] = (BLACK, back[f])
        self.to_move = WHITE
        self.castle = {(WHITE, "K"), (WHITE, "Q"), (BLACK, "K"), (BLACK, "Q")}
        self.ep = None
        self.history = [self.key()]

    def key(self):
        return (tuple(sorted(self.sq.items())), self.to_move)

    def king(self, colour):
        for s, p in self.sq.items():
            if p == (colour, "K"):
                return s
        return None

    def attacked(self, s, by):
        f, r = s
        pawn_rank = r - 1 if by == WHITE else r + 1
        for df in (-1, 1):
            if self.sq.get((f + df, pawn_rank)) == (by, "P"):
                return True
        for df, dr in KNIGHT_STEPS:
            if self.sq.get((f + df, r + dr)) == (by, "N"):
                return True
        for df, dr in KING_STEPS:
            if self.sq.get((f + df, r + dr)) == (by, "K"):
                return True
        for dirs, kinds in ((ROOK_DIRS, "RQ"), (BISHOP_DIRS, "BQ")):
            for df, dr in dirs:
                t = (f + df, r + dr)
                while 0 <= t[0] < 8 and 0 <= t[1] < 8:
                    p = self.sq.get(t)
                    if p:
                        if p[0] == by and p[1] in kinds:
                            return True
                        break
                    t = (t[0] + df, t[1] + dr)
        return False

    def pseudo_moves(self):
        """(from, to, promotion letter or None, castling side or None)."""
        me = self.to_move
        moves = []
        for (f, r), (c, k) in list(self.sq.items()):
            if c != me:
                continue
            if k == "P":
                d = 1 if me == WHITE else -1
                last = 7 if me == WHITE else 0
                start = 1 if me == WHITE else 6
                targets = []
                if (f, r + d) not in self.sq:
                    targets.append((f, r + d))
                    if r == start and (f, r + 2 * d) not in self.sq:
                        targets.append((f, r + 2 * d))
                for df in (-1, 1):
                    t = (f + df, r + d)
                    p = self.sq.get(t)
                    if (p and p[0] != me) or t == self.ep:
                        targets.append(t)
                for t in targets:
                    if not (0 <= t[0] < 8):
                        continue
                    if t[1] == last:
                        for promo in "QRNB":
                            moves.append(((f, r), t, promo, None))
                    else:
                        moves.append(((f, r), t, None, None))
                continue
            if k in "NK":
                steps = KNIGHT_STEPS if k == "N" else KING_STEPS
                for df, dr in steps:
                    t = (f + df, r + dr)
                    if 0 <= t[0] < 8 and 0 <= t[1] < 8:
                        p = self.sq.get(t)
                        if not p or p[0] != me:
                            moves.append(((f, r), t, None, None))
            else:
                dirs = {"R": ROOK_DIRS, "B": BISHOP_DIRS, "Q": ROOK_DIRS + BISHOP_DIRS}[k]
                for df, dr in dirs:
                    t = (f + df, r + dr)
                    while 0 <= t[0] < 8 and 0 <= t[1] < 8:
                        p = self.sq.get(t)
                        if p and p[0] == me:
                            break
                        moves.append(((f, r), t, None, None))
                        if p:
                            break
                        t = (t[0] + df, t[1] + dr)
        rank = 0 if me == WHITE else 7
        them = 1 - me
        if self.sq.get((4, rank)) == (me, "K") and not self.attacked((4, rank), them):
            if ((me, "K") in self.castle and self.sq.get((7, rank)) == (me, "R")
                    and (5, rank) not in self.sq and (6, rank) not in self.sq
                    and not self.attacked((5, rank), them)):
                moves.append(((4, rank), (6, rank), None, "K"))
            if ((me, "Q") in self.castle and self.sq.get((0, rank)) == (me, "R")
                    and all((f, rank) not in self.sq for f in (1, 2, 3))
                    and not self.attacked((3, rank), them)):
                moves.append(((4, rank), (2, rank), None, "Q"))
        return moves

    def play(self, move):
        (f, r), (tf, tr), promo, castle = move
        me = self.to_move
        piece = self.sq.pop((f, r))
        if piece[1] == "P" and (tf, tr) == self.ep:
            del self.sq[(tf, r)]
        self.sq[(tf, tr)] = (me, promo) if promo else piece
        if castle:
            rank = tr
            if castle == "K":
                self.sq[(5, rank)] = self.sq.pop((7, rank))
            else:
                self.sq[(3, rank)] = self.sq.pop((0, rank))
        self.ep = None
        if piece[1] == "P" and abs(tr - r) == 2:
            self.ep = (f, (r + tr) // 2)
        for s, right in (((4, 0), {(WHITE, "K"), (WHITE, "Q")}), ((7, 0), {(WHITE, "K")}),
                         ((0, 0), {(WHITE, "Q")}), ((4, 7), {(BLACK, "K"), (BLACK, "Q")}),
                         ((7, 7), {(BLACK, "K")}), ((0, 7), {(BLACK, "Q")})):
            if s in ((f, r), (tf, tr)):
                self.castle -= right
        self.to_move = 1 - me
        self.history.append(self.key())

    def legal_moves(self):
        result = []
        for m in self.pseudo_moves():
            saved = (dict(self.sq), set(self.castle), self.ep, self.to_move, list(self.history))
            me = self.to_move
            self.play(m)
            if not self.attacked(self.king(me), 1 - me):
                result.append(m)
            self.sq, self.castle, self.ep, self.to_move, self.history = saved
        return result

    def spell(self, move):
        (f, r), (tf, tr), promo, castle = move
        if castle:
            return "o-o" if castle == "K" else "o-o-o"
        text = "abcdefgh"[f] + "12345678"[r] + "abcdefgh"[tf] + "12345678"[tr]
        return text + promo.lower() if promo else text

    def in_check(self):
        return self.attacked(self.king(self.to_move), 1 - self.to_move)

    def bare_material(self):
        """No pawns and at most one minor piece per side."""
        for colour in (WHITE, BLACK):
            others = [k for (c, k) in self.sq.values() if c == colour and k != "K"]
            if any(k in "PRQ" for k in others) or len(others) > 1:
                return False
        return True


MOVE_LINE = re.compile(r"(?:^|[:=] )(\d+)\. (?:\.\.\. )?(\S+)$")


def referee(bin_dir, program, depth, queen_only):
    run = subprocess.run([os.path.join(bin_dir, program), "40", "5"], cwd=bin_dir,
                         input="depth\n%d\nboth\n" % depth, capture_output=True, text=True,
                         timeout=600)
    if run.returncode != 0:
        return "%s exited with status %d" % (program, run.returncode)
    board = Board()
    half_moves = 0
    result = None
    for line in run.stdout.splitlines():
        m = MOVE_LINE.search(line)
        if m:
            word = m.group(2)
            legal = {board.spell(mv): mv for mv in board.legal_moves()}
            if word not in legal:
                return "half-move %d: %s is not legal (legal: %s)" % (
                    half_moves + 1, word, " ".join(sorted(legal)))
            if queen_only and legal[word][2] not in (None, "Q"):
                return "half-move %d: %s promotes to a piece other than the queen" % (half_moves + 1, word)
            board.play(legal[word])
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
        winner = "White" if board.to_move == BLACK else "Black"
        if moves_left or not board.in_check() or not result.startswith(winner):
            return "'%s' announced, but the position is no mate for %s" % (result, winner)
    else:
        repeated = board.history.count(board.key()) >= 3
        stalemate = not moves_left and not board.in_check()
        if not (stalemate or repeated or board.bare_material() or half_moves >= 400):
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
