#!/usr/bin/env python3
"""Chess engine benchmark: quillo beside its peer engines (sjeng, fairymax), medians of several
runs, each engine pinned to one core. Not a test: run it, read the figures and their ratios.

  perft     leaves per second, start position depth 6 and Kiwipete depth 5, beside sjeng's
  depth     CPU time to finish depth 9 on 12 middlegame positions (ends of long opening lines), beside the peers'
            own depth-limited search (xboard "sd")
  tactics   the positions of wac.epd at 1 s each: solved when the move played is a bm and no am
  match     quillo-post against each peer at 1 s per move, 20 openings x 2 colours, refereed by
            the bench's own rules (rules.py), which check every move and adjudicate the end

usage: bench.py [--install] [--bin BUILD/bin] [--quick] [--only SECTIONS] [--peers NAMES] [--jobs N]"""

import argparse
import concurrent.futures
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DATA = os.path.join(ROOT, "..", "shared", "data")
sys.path.insert(0, HERE)

from engines import Quillo, Xboard, coordinate_of, end_engines_on_signals  # noqa: E402
from rules import Position, START_FEN  # noqa: E402

SJENG = "/usr/games/sjeng"
FAIRYMAX = "/usr/games/fairymax"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
SECTIONS = ("perft", "depth", "tactics", "match")
MIDDLEGAME_HALF_MOVES = 16  # the opening lines that lead to the depth positions are this long
GAME_LENGTH_LIMIT = 300  # half-moves; a longer game is adjudicated drawn (and counted)


class Settings:
    """The sizes of one bench run: the whole bench or the --quick smoke subset."""

    def __init__(self, quick):
        self.runs = 1 if quick else 3
        self.perft = [("start", START_FEN, 5 if quick else 6), ("kiwipete", KIWIPETE, 4 if quick else 5)]
        self.depth = 7 if quick else 9
        self.depth_positions = 3 if quick else 12
        self.tactics_positions = 20 if quick else 300
        self.openings = 2 if quick else 20
        self.seconds_per_move = 1


def median(values):
    return statistics.median(values) if values else float("nan")


def ratio(ours, theirs):
    return "%.2f" % (ours / theirs) if ours and theirs else "-"


PEERS = ["sjeng", "fairymax"]  # the peers measured (--peers)


def peers():
    return [(name, path) for name, path in (("sjeng", SJENG), ("fairymax", FAIRYMAX))
            if os.access(path, os.X_OK) and name in PEERS]


def make_engine(name, binary, core, seconds=None, depth=None):
    if name == "quillo-post":
        return Quillo(binary, core, seconds, depth)
    return Xboard(name, binary, core, seconds, depth)


# --- perft ----------------------------------------------------------------------------------

def cpu_of(argv, stdin_text=""):
    """CPU seconds (user + system) and the output of one run of a command."""
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdin.write(stdin_text.encode())
    p.stdin.close()
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = status
    return usage.ru_utime + usage.ru_stime, out


def sjeng_has_perft(core):
    _, out = cpu_of(["taskset", "-c", str(core), SJENG], "xboard\nnew\nperft 1\nquit\n")
    return re.search(rb"nodes for depth 1: 20\b", out) is not None


def perft_section(settings, bin_dir, core):
    perft = os.path.join(bin_dir, "..", "bench", "quillo-perft")
    sjeng = os.access(SJENG, os.X_OK) and sjeng_has_perft(core)
    print("\n== perft: leaves per second (CPU time, median of %d)" % settings.runs)
    if not sjeng:
        print("sjeng has no perft command here: ours alone")
    print("%-10s %5s %12s %14s %14s %7s" % ("position", "depth", "leaves", "quillo M/s", "sjeng M/s", "ratio"))
    for name, fen, depth in settings.perft:
        ours, theirs, leaves = [], [], 0
        for _ in range(settings.runs):
            seconds, out = cpu_of(["taskset", "-c", str(core), perft, str(depth), fen])
            leaves = int(out.split()[0])
            ours.append(leaves / seconds)
            if sjeng:
                seconds, out = cpu_of(["taskset", "-c", str(core), SJENG],
                                      "xboard\nnew\nforce\nsetboard %s\nperft %d\nquit\n" % (fen, depth))
                m = re.search(rb"nodes for depth \d+: (\d+)", out)
                if m and int(m.group(1)) != leaves:
                    print("  sjeng counts %s leaves, we count %d" % (m.group(1).decode(), leaves))
                theirs.append(leaves / seconds)
        print("%-10s %5d %12d %14.1f %14s %7s" % (name, depth, leaves, median(ours) / 1e6,
                                                   "%.1f" % (median(theirs) / 1e6) if theirs else "-",
                                                   ratio(median(ours), median(theirs))))


# --- positions ------------------------------------------------------------------------------

def wac_positions():
    """[(id, fen, bm list, am list)] of wac.epd, bm/am as given (algebraic notation)."""
    result = []
    with open(os.path.join(DATA, "wac.epd")) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5:
                continue
            fen = " ".join(fields[:4]) + " 0 1"
            ops = " ".join(fields[4:])
            bm = re.search(r"\bbm ([^;]*);", ops)
            am = re.search(r"\bam ([^;]*);", ops)
            ident = re.search(r'\bid "([^"]*)"', ops)
            result.append((ident.group(1) if ident else str(len(result) + 1), fen,
                           bm.group(1).split() if bm else [], am.group(1).split() if am else []))
    return result


def middlegame_positions(count):
    """`count` positions reached by the longest opening lines (MIDDLEGAME_HALF_MOVES or more),
    evenly spaced through the openings files: quiet middlegames, where the depth and not a
    short tactic decides the time."""
    result = []
    for label, moves in opening_lines(count, MIDDLEGAME_HALF_MOVES, 99):
        position = Position()
        for text in moves:
            position.push(position.parse_coordinate(text))
        result.append((label.split()[0], position.fen()))
    return result


def opening_lines(count, shortest=8, longest=12):
    """`count` opening lines of `shortest` to `longest` half-moves, evenly spaced through the openings files,
    as coordinate moves (checked by the referee's rules)."""
    lines = []
    folder = os.path.join(DATA, "openings")
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".tsv")):
        with open(os.path.join(folder, name)) as f:
            for row in f:
                cols = row.rstrip("\n").split("\t")
                if len(cols) < 3 or cols[0] == "eco":
                    continue
                sans = [w for w in cols[2].split() if not w.endswith(".")]
                if shortest <= len(sans) <= longest:
                    lines.append((cols[0] + " " + cols[1], sans))
    step = max(len(lines) // count, 1)
    chosen = []
    for label, sans in lines[::step][:count]:
        position, moves = Position(), []
        for san in sans:
            move = position.parse_san(san)
            if move is None:
                raise SystemExit("opening %s: %s is not legal" % (label, san))
            moves.append(position.coordinate(move))
            position.push(move)
        chosen.append((label, moves))
    return chosen


# --- time to depth --------------------------------------------------------------------------

def idle_cpu(name, binary, core):
    """CPU seconds of starting, setting up and quitting an engine without a search."""
    engine = make_engine(name, binary, core, depth=1)
    time.sleep(0.2)
    return engine.finish()


def depth_run(name, binary, core, fen, depth):
    engine = make_engine(name, binary, core, depth=depth)
    position = Position(fen)
    engine.set_position(position)
    engine.go(position.side)
    move = engine.read_move()
    seconds = engine.finish()
    return seconds if move else None


def depth_section(settings, bin_dir, core):
    engines = [("quillo-post", os.path.join(bin_dir, "quillo-post"))] + peers()
    positions = middlegame_positions(settings.depth_positions)
    print("\n== time to depth %d: CPU seconds, median of %d (start-up subtracted)" % (settings.depth, settings.runs))
    print("%-9s" % "position" + "".join("%12s" % n for n, _ in engines) +
          "".join("%12s" % ("/" + n) for n, _ in engines[1:]))
    base = {n: median([idle_cpu(n, b, core) for _ in range(settings.runs)]) for n, b in engines}
    columns = {n: [] for n, _ in engines}
    for ident, fen in positions:
        row = {}
        for n, b in engines:
            runs = [depth_run(n, b, core, fen, settings.depth) for _ in range(settings.runs)]
            runs = [max(r - base[n], 0.0) for r in runs if r is not None]
            row[n] = median(runs) if runs else None
            if row[n] is not None:
                columns[n].append(row[n])
        ours = row["quillo-post"]
        print("%-9s" % ident + "".join("%12s" % ("%.2f" % row[n] if row[n] is not None else "none")
                                       for n, _ in engines) +
              "".join("%12s" % ratio(ours, row[n]) for n, _ in engines[1:]))
    summary = {n: median(columns[n]) for n, _ in engines}
    print("%-9s" % "median" + "".join("%12.2f" % summary[n] for n, _ in engines) +
          "".join("%12s" % ratio(summary["quillo-post"], summary[n]) for n, _ in engines[1:]))
    print("%-9s" % "total" + "".join("%12.2f" % sum(columns[n]) for n, _ in engines))


# --- thinking alike ---------------------------------------------------------------------------

CALIBRATION_POSITIONS = 4


def think_seconds(name, binary, core, fen, seconds):
    """Wall seconds an engine takes for one move at `seconds` per move."""
    engine = make_engine(name, binary, core, seconds=seconds)
    position = Position(fen)
    engine.set_position(position)
    time.sleep(0.2)
    start = time.monotonic()
    engine.go(position.side)
    engine.read_move()
    took = time.monotonic() - start
    engine.finish()
    return took


def peer_seconds(settings, cores):
    """{peer: the xboard "st" value that makes it think about as long per move as quillo-post
    does at its own 1 s}: a peer may stop well short of its budget, so it is measured once on
    a few middlegame positions and its budget scaled."""
    binary_ours = os.path.join(settings.bin_dir, "quillo-post")
    fens = [fen for _, fen in middlegame_positions(CALIBRATION_POSITIONS)]
    ours = median(run_spread(cores, [(think_seconds, ("quillo-post", binary_ours, None, f, settings.seconds_per_move))
                                     for f in fens]))
    result = {}
    for name, binary in peers():
        theirs = median(run_spread(cores, [(think_seconds, (name, binary, None, f, settings.seconds_per_move))
                                           for f in fens]))
        result[name] = max(settings.seconds_per_move, round(settings.seconds_per_move * ours / theirs))
        print("%s: st %d (median think at st %d: %.2f s; quillo-post %.2f s)" %
              (name, result[name], settings.seconds_per_move, theirs, ours))
    return result


# --- tactics --------------------------------------------------------------------------------

def tactic_run(name, binary, core, case, seconds):
    """(id, solved, move played) of one tactics position."""
    ident, fen, bm, am = case
    position = Position(fen)
    engine = make_engine(name, binary, core, seconds=seconds)
    engine.set_position(position)
    engine.go(position.side)
    text = engine.read_move()
    engine.finish()
    move = coordinate_of(position, text)
    if move is None:
        return ident, False, text or "none"
    san = position.san(move)
    targets = {position.san(m) for m in map(position.parse_san, bm) if m}
    avoided = {position.san(m) for m in map(position.parse_san, am) if m}
    return ident, san in targets and san not in avoided, san


def tactics_section(settings, bin_dir, cores, budgets):
    engines = [("quillo-post", os.path.join(bin_dir, "quillo-post"))] + peers()
    cases = wac_positions()[:settings.tactics_positions]
    print("\n== tactics: wac.epd, %d positions at %d s each" % (len(cases), settings.seconds_per_move))
    scores = {}
    for n, b in engines:
        seconds = budgets.get(n, settings.seconds_per_move)
        results = run_spread(cores, [(tactic_run, (n, b, None, c, seconds)) for c in cases])
        scores[n] = sum(1 for _, solved, _ in results if solved)
        missed = [ident for ident, solved, _ in results if not solved]
        print("%-12s %3d solved (%d s per move)   missed: %s" % (n, scores[n], seconds, " ".join(i.replace("WAC.", "") for i in missed)))
    for n, _ in engines[1:]:
        print("quillo-post / %s: %s" % (n, ratio(scores["quillo-post"], scores[n])))


# --- match ----------------------------------------------------------------------------------

def play_game(ours_binary, peer, core, opening, quillo_white, seconds, peer_seconds):
    """One refereed game from an opening line. Returns (score of quillo-post 1/0.5/0, reason,
    half-moves, [quillo seconds per move], [peer seconds per move])."""
    peer_name, peer_binary = peer
    label, moves = opening
    position = Position()
    for text in moves:
        position.push(position.parse_coordinate(text))
    ours = Quillo(ours_binary, core, seconds)
    theirs = Xboard(peer_name, peer_binary, core, peer_seconds)
    ours.play_opening(moves)
    theirs.play_opening(moves)
    quillo_side = "w" if quillo_white else "b"
    ours.engine.send(("white" if quillo_white else "black") + "\n")
    think = {"quillo-post": [], peer_name: []}
    result = None
    while result is None:
        mover_is_ours = position.side == quillo_side
        engine = ours if mover_is_ours else theirs
        name = "quillo-post" if mover_is_ours else peer_name
        clock = time.monotonic()
        if not engine.moving:
            engine.go(position.side)
        text = engine.read_move()
        think[name].append(time.monotonic() - clock)
        # A draw an engine declares by its own rules ends the game drawn (it moves no more);
        # a claimed win or loss stands for the result it names.
        if text == "draw" or text == "claim 1/2-1/2":
            result = ("1/2-1/2", "%s claims a draw" % name)
            break
        if text and text.startswith("claim "):
            result = (text.split()[1], "%s claims %s" % (name, text.split()[1]))
            break
        move = coordinate_of(position, text)
        if move is None:
            verdict = "no move" if text is None else ("resigned" if text == "resign" else "illegal move " + text)
            result = ("0-1" if position.side == "w" else "1-0", "%s: %s" % (name, verdict))
            break
        coordinate = position.coordinate(move)
        position.push(move)
        (theirs if mover_is_ours else ours).tell(coordinate)
        result = position.outcome()
        if result is None and len(position.history) - 1 >= GAME_LENGTH_LIMIT:
            result = ("1/2-1/2", "length limit")
    ours.finish()
    theirs.finish()
    white_score = {"1-0": 1.0, "0-1": 0.0}.get(result[0], 0.5)
    score = white_score if quillo_white else 1.0 - white_score
    return score, result[1], len(position.history) - 1, think["quillo-post"], think[peer_name]


def match_section(settings, bin_dir, cores, budgets):
    binary = os.path.join(bin_dir, "quillo-post")
    openings = opening_lines(settings.openings)
    for peer in peers():
        jobs = [(play_game, (binary, peer, None, o, white, settings.seconds_per_move,
                             budgets.get(peer[0], settings.seconds_per_move)))
                for o in openings for white in (True, False)]
        games = run_spread(cores, jobs)
        points = sum(g[0] for g in games)
        wins = sum(1 for g in games if g[0] == 1.0)
        losses = sum(1 for g in games if g[0] == 0.0)
        print("\n== match: quillo-post against %s, %d games at %d s per move (%s: st %d)" %
              (peer[0], len(games), settings.seconds_per_move, peer[0], budgets.get(peer[0], settings.seconds_per_move)))
        for (o, white), g in zip(((o, w) for o in openings for w in (True, False)), games):
            print("  %-50s quillo %-5s %3s  %-28s %3d half-moves" % (o[0][:50], "white" if white else "black",
                                                                  {1.0: "1", 0.5: "1/2", 0.0: "0"}[g[0]], g[1], g[2]))
        ours_think = median([t for g in games for t in g[3]])
        theirs_think = median([t for g in games for t in g[4]])
        print("quillo-post %.1f / %d = %.1f %% (+%d =%d -%d); median seconds per move: quillo-post %.2f, %s %.2f" %
              (points, len(games), 100.0 * points / len(games), wins, len(games) - wins - losses, losses,
               ours_think, peer[0], theirs_think))


# --- running --------------------------------------------------------------------------------

def run_spread(cores, jobs):
    """Runs (function, args) jobs, each pinned to one of `cores`, one job per core at a time;
    the results in the jobs' order."""
    free = list(cores)

    def pinned(job):
        core = free.pop()
        try:
            function, args = job
            args = tuple(core if a is None else a for a in args)
            return function(*args)
        finally:
            free.append(core)

    with concurrent.futures.ThreadPoolExecutor(max_workers=len(cores)) as pool:
        return list(pool.map(pinned, jobs))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--install", action="store_true", help="install the peer engines when missing")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--quick", action="store_true", help="a small subset of every section")
    parser.add_argument("--only", default=",".join(SECTIONS), help="sections, of " + ",".join(SECTIONS))
    parser.add_argument("--jobs", type=int, default=1,
                        help="tactics positions and games run at once, each on a core of its own")
    parser.add_argument("--peers", default=",".join(PEERS), help="the peers measured, of " + ",".join(PEERS))
    args = parser.parse_args()
    end_engines_on_signals()
    PEERS[:] = args.peers.split(",")
    if args.install:
        subprocess.run(["sh", os.path.join(ROOT, "tools", "ensure-packages.sh"),
                        os.path.join(HERE, "packages.txt")], check=True)
    bin_dir = os.path.abspath(args.bin)
    if not os.access(os.path.join(bin_dir, "quillo-post"), os.X_OK):
        sys.exit("no quillo-post in %s (build it first, or give --bin)" % bin_dir)
    missing = [p for p in (SJENG, FAIRYMAX) if not os.access(p, os.X_OK)]
    if missing:
        print("missing peers (run with --install): %s" % " ".join(missing))
    cores = sorted(os.sched_getaffinity(0))
    cores = cores[-args.jobs:] if args.jobs < len(cores) else cores
    settings = Settings(args.quick)
    sections = args.only.split(",")
    if "perft" in sections:
        perft_section(settings, bin_dir, cores[-1])
    if "depth" in sections:
        depth_section(settings, bin_dir, cores[-1])
    settings.bin_dir = bin_dir
    budgets = {}
    if "tactics" in sections or "match" in sections:
        print("\n== time per move: the peers' budgets, so that each side thinks alike")
        budgets = peer_seconds(settings, cores)
    if "tactics" in sections:
        tactics_section(settings, bin_dir, cores, budgets)
    if "match" in sections:
        match_section(settings, bin_dir, cores, budgets)


if __name__ == "__main__":
    main()
