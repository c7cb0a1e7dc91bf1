#!/usr/bin/env python3
"""The benchmark's referee rules (quillo/bench/rules.py): the match and the tactics score are
only as sound as its legality check, notation and end-of-game verdicts. Leaf counts against the
published ones, then tables of notation and adjudication cases."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
from rules import Position, perft  # noqa: E402

PERFT_FILE = os.path.join(HERE, "..", "..", "..", "shared", "data", "perft.txt")
PERFT_LEAF_LIMIT = 10000  # deeper counts take too long in Python


def play(position, *sans):
    for san in sans:
        move = position.parse_san(san)
        assert move is not None, "%s not legal in %s" % (san, position.fen())
        position.push(move)
    return position


class LegalMoves(unittest.TestCase):
    def test_leaf_counts_match_the_published_ones(self):
        checked = 0
        with open(PERFT_FILE) as f:
            for line in f:
                if line.startswith("#") or "|" not in line:
                    continue
                fen, counts = line.split("|")
                for depth, expected in enumerate(map(int, counts.split()), start=1):
                    if expected > PERFT_LEAF_LIMIT:
                        break
                    with self.subTest(fen=fen.strip(), depth=depth):
                        self.assertEqual(perft(Position(fen.strip()), depth), expected)
                        checked += 1
        self.assertGreater(checked, 10)

    def test_moves_the_rules_forbid_are_refused(self):
        cases = [
            # castling through an attacked square, out of check, after the rook moved
            ("r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", "e1g1"),
            ("r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", "e1c1"),
            ("r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1g1"),
            # a pinned piece, a king walking into check, en passant without a right to it
            ("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3"),
            ("4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1e2"),
            ("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", "e5d6"),
        ]
        for fen, move in cases:
            with self.subTest(fen=fen, move=move):
                self.assertIsNone(Position(fen).parse_coordinate(move))

    def test_engine_spellings_are_read(self):
        cases = [
            ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "o-o", (4, 6, "")),
            ("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "o-o-o", (60, 58, "")),
            ("4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", (48, 56, "q")),
            ("4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", (48, 56, "n")),
            ("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", (36, 43, "")),
        ]
        for fen, text, move in cases:
            with self.subTest(fen=fen, text=text):
                self.assertEqual(Position(fen).parse_coordinate(text), move)


class Notation(unittest.TestCase):
    def test_algebraic_names_round_trip(self):
        cases = [
            ("4k3/8/8/8/8/8/8/2N1K1N1 w - - 0 1", "Nce2", "c1e2"),  # two knights: the file
            ("4k3/8/8/8/R7/8/8/R3K3 w - - 0 1", "R1a2", "a1a2"),   # two rooks: the rank
            ("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "e5d6"),
            ("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b8=N", "b7b8n"),
            ("4k2r/8/8/8/8/8/8/4K3 b k - 0 1", "O-O", "e8g8"),
        ]
        for fen, san, coordinate in cases:
            with self.subTest(san=san):
                p = Position(fen)
                move = p.parse_san(san)
                self.assertEqual(p.coordinate(move), coordinate)
                self.assertEqual(p.san(move), san)

    def test_fen_round_trips_after_moves(self):
        p = play(Position(), "e4", "c5", "e5", "d5")
        self.assertEqual(p.fen(), "rnbqkbnr/pp2pppp/8/2ppP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3")
        self.assertEqual(Position(p.fen()).fen(), p.fen())


class Adjudication(unittest.TestCase):
    def test_end_of_game_verdicts(self):
        cases = [
            ("mate", play(Position(), "f3", "e5", "g4", "Qh4"), ("0-1", "mate")),
            ("stalemate", Position("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"), ("1/2-1/2", "stalemate")),
            ("fifty moves", play(Position("4k3/8/8/8/8/8/8/R3K3 w - - 99 80"), "Ra2"),
             ("1/2-1/2", "fifty moves")),
            ("king and knight", Position("4k3/8/8/8/8/8/8/1N2K3 w - - 0 1"), ("1/2-1/2", "bare material")),
            ("bishops on one colour", Position("1b2k3/8/8/8/8/8/8/2B1K3 w - - 0 1"),
             ("1/2-1/2", "bare material")),
            ("bishops on both colours", Position("2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 1"), None),
            ("two knights", Position("4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1"), None),
            ("a pawn", Position("4k3/8/8/8/8/8/P7/4K3 w - - 0 1"), None),
            ("fifty moves not yet", play(Position("4k3/8/8/8/8/8/8/R3K3 w - - 98 80"), "Ra2"), None),
        ]
        for name, position, verdict in cases:
            with self.subTest(name):
                self.assertEqual(position.outcome(), verdict)

    def test_third_repetition_draws_and_the_second_does_not(self):
        p = play(Position(), "Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1")
        self.assertIsNone(p.outcome())
        play(p, "Ng8")
        self.assertEqual(p.outcome(), ("1/2-1/2", "threefold repetition"))

    def test_lost_castling_right_makes_a_new_position(self):
        # the king goes out and back: same board, but the rights differ, so no repetition
        p = play(Position(), "e4", "e5", "Ke2", "Ke7", "Ke1", "Ke8", "Ke2", "Ke7", "Ke1", "Ke8")
        self.assertIsNone(p.outcome())
        play(p, "Ke2", "Ke7", "Ke1", "Ke8")
        self.assertEqual(p.outcome(), ("1/2-1/2", "threefold repetition"))


if __name__ == "__main__":
    unittest.main()
