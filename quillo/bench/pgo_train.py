#!/usr/bin/env python3
"""Training run for the profile-guided build: an instrumented quillo-post searches a few
middlegame, tactical and endgame positions to a fixed depth, so that the compiler learns which
paths of the search, the evaluation and the move generators are hot. The profile is written when
the program quits.

usage: pgo_train.py BINARY"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from engines import Quillo  # noqa: E402
from rules import Position  # noqa: E402

# Quiet middlegames (ends of long opening lines), tactics and endings: every part of the search.
POSITIONS = [
    ("r2qk2r/pp1n1ppp/2pb1n2/3p4/3P2b1/2N2NP1/PP2PPBP/R1BQ1RK1 w kq - 2 9", 7),
    ("r1bqk1nr/3p1ppp/p1n1p3/1pb5/4P3/1BN2N2/PP3PPP/R1BQ1RK1 w kq - 2 9", 6),
    ("r2q1rk1/pp1bppbp/2np1np1/8/2BNP3/2N1BP2/PPPQ2PP/R3K2R w KQ - 5 10", 7),
    ("r1b1k2r/pp2nppp/2n1p3/q1ppP3/P2P4/2P2N2/2PQ1PPP/R1B1KB1R b KQkq - 4 9", 7),
    ("r4rk1/2pqbppp/p1n1b3/3pP3/2B1n3/5N2/PP2QPPP/RNBR2K1 w - - 1 13", 7),
    ("rnb2rk1/p1pqppbp/1p4p1/8/2BPP3/2P5/P3NPPP/R1BQ1RK1 w - - 0 10", 7),
    ("2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1", 6),
    ("r1b1kb1r/3q1ppp/pBp1pn2/8/Np3P2/5B2/PPP3PP/R2Q1RK1 w kq - 0 1", 6),
    ("8/8/4k3/3p4/3P1K2/8/5P2/8 w - - 0 1", 12),
    ("6k1/5ppp/8/8/8/8/1R3PPP/6K1 w - - 0 1", 9),
]
MOVE_WAIT_SECONDS = 600


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    for fen, depth in POSITIONS:
        engine = Quillo(binary, None, depth=depth)
        position = Position(fen)
        engine.set_position(position)
        engine.go(position.side)
        found = engine.engine.read_until(re.compile(rb"\d+\. \.\.\. \S+\n"), MOVE_WAIT_SECONDS)
        engine.finish()
        if found is None or engine.engine.proc.returncode != 0:
            raise SystemExit("pgo_train.py: no move for %s" % fen)
    return 0


if __name__ == "__main__":
    sys.exit(main())
