"""The rules of chess for the bench's referee, written from the rules alone and independent of
every engine measured: positions from FEN, legal moves, making them, standard algebraic notation
(for the tactics suite's bm/am fields and the opening lines), and the end-of-game tests the
referee adjudicates (mate, stalemate, threefold repetition, fifty moves, bare material).

Squares are 0..63 with a1 = 0, h1 = 7, a8 = 56. A piece is a letter, upper case for white."""

FILES = "abcdefgh"
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

KNIGHT_STEPS = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING_STEPS = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
ROOK_RAYS = [(1, 0), (-1, 0), (0, 1), (0, -1)]
BISHOP_RAYS = [(1, 1), (1, -1), (-1, 1), (-1, -1)]
FIFTY_MOVE_HALF_MOVES = 100


def square_name(sq):
    return FILES[sq % 8] + str(sq // 8 + 1)


def parse_square(text):
    return FILES.index(text[0]) + 8 * (int(text[1]) - 1)


def step(sq, df, dr):
    """The square df files and dr ranks from sq, or None off the board."""
    f, r = sq % 8 + df, sq // 8 + dr
    return f + 8 * r if 0 <= f < 8 and 0 <= r < 8 else None


def colour_of(piece):
    return "w" if piece.isupper() else "b"


class Position:
    """A position with what the rules need beyond the board: side to move, castling rights,
    en-passant square, the half-move clock and the keys of earlier positions (for repetition)."""

    def __init__(self, fen=START_FEN):
        fields = fen.split()
        self.board = [None] * 64
        for rank_index, row in enumerate(fields[0].split("/")):
            f = 0
            for ch in row:
                if ch.isdigit():
                    f += int(ch)
                else:
                    self.board[f + 8 * (7 - rank_index)] = ch
                    f += 1
        self.side = fields[1] if len(fields) > 1 else "w"
        self.castling = "" if len(fields) < 3 or fields[2] == "-" else fields[2]
        self.ep = None if len(fields) < 4 or fields[3] == "-" else parse_square(fields[3])
        self.halfmove = int(fields[4]) if len(fields) > 4 and fields[4].isdigit() else 0
        self.fullmove = int(fields[5]) if len(fields) > 5 and fields[5].isdigit() else 1
        self.history = [self.key()]

    def copy(self):
        other = Position.__new__(Position)
        other.board = self.board[:]
        other.side, other.castling, other.ep = self.side, self.castling, self.ep
        other.halfmove, other.fullmove = self.halfmove, self.fullmove
        other.history = self.history[:]
        return other

    def fen(self):
        rows = []
        for r in range(7, -1, -1):
            row, empty = "", 0
            for f in range(8):
                p = self.board[f + 8 * r]
                if p is None:
                    empty += 1
                else:
                    row += (str(empty) if empty else "") + p
                    empty = 0
            rows.append(row + (str(empty) if empty else ""))
        ep = square_name(self.ep) if self.ep is not None else "-"
        return "%s %s %s %s %d %d" % ("/".join(rows), self.side, self.castling or "-", ep,
                                      self.halfmove, self.fullmove)

    def key(self):
        """What makes two positions the same for repetition: board, side, rights, and the
        en-passant square only when a capture there is possible."""
        ep = self.ep if self.ep is not None and self._ep_capturable() else None
        return (tuple(self.board), self.side, self.castling, ep)

    def _ep_capturable(self):
        pawn = "P" if self.side == "w" else "p"
        back = -1 if self.side == "w" else 1
        return any(s is not None and self.board[s] == pawn
                   for s in (step(self.ep, -1, back), step(self.ep, 1, back)))

    # --- attacks and moves -------------------------------------------------------------

    def attacked(self, sq, by):
        """Whether colour `by` attacks square sq."""
        b = self.board
        pawn, knight, king = ("P", "N", "K") if by == "w" else ("p", "n", "k")
        rook_like = ("R", "Q") if by == "w" else ("r", "q")
        bishop_like = ("B", "Q") if by == "w" else ("b", "q")
        back = -1 if by == "w" else 1
        for df in (-1, 1):
            s = step(sq, df, back)
            if s is not None and b[s] == pawn:
                return True
        for df, dr in KNIGHT_STEPS:
            s = step(sq, df, dr)
            if s is not None and b[s] == knight:
                return True
        for df, dr in KING_STEPS:
            s = step(sq, df, dr)
            if s is not None and b[s] == king:
                return True
        for rays, sliders in ((ROOK_RAYS, rook_like), (BISHOP_RAYS, bishop_like)):
            for df, dr in rays:
                s = step(sq, df, dr)
                while s is not None:
                    if b[s] is not None:
                        if b[s] in sliders:
                            return True
                        break
                    s = step(s, df, dr)
        return False

    def king_square(self, colour):
        return self.board.index("K" if colour == "w" else "k")

    def in_check(self, colour=None):
        colour = colour or self.side
        return self.attacked(self.king_square(colour), "b" if colour == "w" else "w")

    def pseudo_moves(self):
        """Moves as (from, to, promotion letter or '') ignoring whether the king is left
        attacked; castling already checks the squares the king crosses."""
        moves = []
        b, us = self.board, self.side
        them = "b" if us == "w" else "w"
        for sq, p in enumerate(b):
            if p is None or colour_of(p) != us:
                continue
            kind = p.upper()
            if kind == "P":
                self._pawn_moves(sq, moves)
            elif kind in "NK":
                for df, dr in (KNIGHT_STEPS if kind == "N" else KING_STEPS):
                    s = step(sq, df, dr)
                    if s is not None and (b[s] is None or colour_of(b[s]) == them):
                        moves.append((sq, s, ""))
            else:
                rays = {"R": ROOK_RAYS, "B": BISHOP_RAYS, "Q": ROOK_RAYS + BISHOP_RAYS}[kind]
                for df, dr in rays:
                    s = step(sq, df, dr)
                    while s is not None:
                        if b[s] is None:
                            moves.append((sq, s, ""))
                        else:
                            if colour_of(b[s]) == them:
                                moves.append((sq, s, ""))
                            break
                        s = step(s, df, dr)
        self._castling_moves(moves)
        return moves

    def _pawn_moves(self, sq, moves):
        b = self.board
        forward, start_rank, last_rank = (1, 1, 7) if self.side == "w" else (-1, 6, 0)

        def add(to):
            if to // 8 == last_rank:
                moves.extend((sq, to, promo) for promo in "qrbn")
            else:
                moves.append((sq, to, ""))

        one = step(sq, 0, forward)
        if one is not None and b[one] is None:
            add(one)
            two = step(sq, 0, 2 * forward)
            if sq // 8 == start_rank and b[two] is None:
                moves.append((sq, two, ""))
        for df in (-1, 1):
            s = step(sq, df, forward)
            if s is None:
                continue
            if (b[s] is not None and colour_of(b[s]) != self.side) or s == self.ep:
                add(s)

    def _castling_moves(self, moves):
        us, b = self.side, self.board
        them = "b" if us == "w" else "w"
        home = 4 if us == "w" else 60
        king = "K" if us == "w" else "k"
        if b[home] != king or self.attacked(home, them):
            return
        for right, rook_sq, empty, crossed in (("K", home + 3, (1, 2), (1, 2)),
                                               ("Q", home - 4, (1, 2, 3), (1, 2))):
            right = right if us == "w" else right.lower()
            if right not in self.castling or b[rook_sq] != ("R" if us == "w" else "r"):
                continue
            sign = 1 if rook_sq > home else -1
            if all(b[home + sign * d] is None for d in empty) and \
                    not any(self.attacked(home + sign * d, them) for d in crossed):
                moves.append((home, home + 2 * sign, ""))

    def legal_moves(self):
        result = []
        for m in self.pseudo_moves():
            child = self.copy()
            child._apply(m)
            if not child.in_check(self.side):
                result.append(m)
        return result

    def _apply(self, move):
        """Makes a move without checking it; keeps rights, en passant and the clock."""
        frm, to, promo = move
        b = self.board
        piece = b[frm]
        capture = b[to] is not None
        if piece.upper() == "P" and to == self.ep:
            b[to + (-8 if self.side == "w" else 8)] = None
            capture = True
        b[to], b[frm] = piece, None
        if promo:
            b[to] = promo.upper() if self.side == "w" else promo.lower()
        if piece.upper() == "K" and abs(to - frm) == 2:
            rook_from, rook_to = (frm + 3, frm + 1) if to > frm else (frm - 4, frm - 1)
            b[rook_to], b[rook_from] = b[rook_from], None
        self.ep = (frm + to) // 2 if piece.upper() == "P" and abs(to - frm) == 16 else None
        lost = {4: "KQ", 60: "kq", 0: "Q", 7: "K", 56: "q", 63: "k"}
        for sq in (frm, to):
            for right in lost.get(sq, ""):
                self.castling = self.castling.replace(right, "")
        self.halfmove = 0 if capture or piece.upper() == "P" else self.halfmove + 1
        if self.side == "b":
            self.fullmove += 1
        self.side = "b" if self.side == "w" else "w"

    def push(self, move):
        """Makes a legal move and records the new position for repetition."""
        self._apply(move)
        self.history.append(self.key())

    # --- notation ----------------------------------------------------------------------

    def parse_coordinate(self, text):
        """A legal move from "e2e4"/"e7e8q" (also "o-o", "o-o-o", "O-O"), or None."""
        t = text.strip().lower().rstrip("+#")
        legal = self.legal_moves()
        if t in ("o-o", "0-0", "o-o-o", "0-0-0"):
            home = 4 if self.side == "w" else 60
            to = home + (2 if len(t) == 3 else -2)
            return next((m for m in legal if m[0] == home and m[1] == to and
                         self.board[home].upper() == "K"), None)
        if len(t) < 4 or t[0] not in FILES or t[2] not in FILES or \
                t[1] not in "12345678" or t[3] not in "12345678":
            return None
        frm, to = parse_square(t[0:2]), parse_square(t[2:4])
        promo = t[4] if len(t) > 4 and t[4] in "qrbn" else ""
        if not promo and self.board[frm] and self.board[frm].upper() == "P" and to // 8 in (0, 7):
            promo = "q"
        return next((m for m in legal if m == (frm, to, promo)), None)

    def coordinate(self, move):
        frm, to, promo = move
        return square_name(frm) + square_name(to) + promo

    def san(self, move):
        """Standard algebraic notation of a legal move, without check marks."""
        frm, to, promo = move
        piece = self.board[frm].upper()
        if piece == "K" and abs(to - frm) == 2:
            return "O-O" if to > frm else "O-O-O"
        capture = self.board[to] is not None or (piece == "P" and to == self.ep)
        if piece == "P":
            text = (FILES[frm % 8] + "x" if capture else "") + square_name(to)
            return text + ("=" + promo.upper() if promo else "")
        rivals = [m for m in self.legal_moves() if m[1] == to and m[0] != frm and
                  self.board[m[0]].upper() == piece]
        qualifier = ""
        if rivals:
            if all(m[0] % 8 != frm % 8 for m in rivals):
                qualifier = FILES[frm % 8]
            elif all(m[0] // 8 != frm // 8 for m in rivals):
                qualifier = str(frm // 8 + 1)
            else:
                qualifier = square_name(frm)
        return piece + qualifier + ("x" if capture else "") + square_name(to)

    def parse_san(self, text):
        """A legal move from its algebraic notation (check marks and annotations ignored),
        or None."""
        t = text.strip().rstrip("+#!?").replace("0", "O")
        for m in self.legal_moves():
            if self.san(m) == t or self.san(m).replace("x", "") == t.replace("x", ""):
                return m
        return None

    # --- end of game -------------------------------------------------------------------

    def bare_material(self):
        """Neither side can mate: kings alone, a king and one minor piece against a king, or
        bishops only, all on squares of one colour."""
        pieces = [(sq, p) for sq, p in enumerate(self.board) if p is not None and p.upper() != "K"]
        if any(p.upper() in "PRQ" for _, p in pieces):
            return False
        if len(pieces) <= 1:
            return True
        return all(p.upper() == "B" for _, p in pieces) and \
            len({(sq % 8 + sq // 8) % 2 for sq, _ in pieces}) == 1

    def outcome(self):
        """None while the game goes on, else (result, reason) with result "1-0", "0-1" or
        "1/2-1/2"."""
        if not self.legal_moves():
            if self.in_check():
                return ("0-1" if self.side == "w" else "1-0", "mate")
            return ("1/2-1/2", "stalemate")
        if self.history.count(self.history[-1]) >= 3:
            return ("1/2-1/2", "threefold repetition")
        if self.halfmove >= FIFTY_MOVE_HALF_MOVES:
            return ("1/2-1/2", "fifty moves")
        if self.bare_material():
            return ("1/2-1/2", "bare material")
        return None


def perft(position, depth):
    """Leaf count of the legal-move tree (for checking these rules, not for speed)."""
    if depth == 0:
        return 1
    total = 0
    for m in position.legal_moves():
        child = position.copy()
        child._apply(m)
        total += perft(child, depth - 1)
    return total
