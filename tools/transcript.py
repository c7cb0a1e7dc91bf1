#!/usr/bin/env python3
"""Transcript runner: runs every case of one case file and compares what the program wrote.

A case names a command line, its environment, working files and standard input, and the exact
standard output, standard error and exit status expected. Each case runs in a fresh temporary
directory with a clean environment; every mismatch is shown as a diff. The file format is told
in tools/TESTING.md. Python 3 standard library only.
"""

import argparse
import difflib
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

RE_MARK = "(?re)"


class CaseError(Exception):
    """A case file that cannot be read as cases."""


class Reaper:
    """Kills the process groups of the programs a runner started if the runner itself dies.

    A runner may end without a chance to clean up (CTest kills it at its timeout), and a hanging
    program would then keep running. A watchdog process of its own session holds the read end of
    a pipe: the runner writes "+PGID" and "-PGID" lines, and when the pipe reaches its end (the
    runner is gone, however it ended) the watchdog kills every group still listed."""

    def __init__(self):
        self.fd = None

    def start(self):
        """Starts the watchdog; call it before any program starts (the fork must copy no pipe
        of a program) and before any thread."""
        if self.fd is not None:
            return
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(w)
            os.setsid()
            null = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(null, fd)
            groups = set()
            pending = b""
            while True:
                chunk = os.read(r, 4096)
                if not chunk:
                    break
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    if line.startswith(b"+"):
                        groups.add(int(line[1:]))
                    elif line.startswith(b"-"):
                        groups.discard(int(line[1:]))
            for g in groups:
                kill_group(g)
            os._exit(0)
        os.close(r)
        self.fd = w

    def track(self, pgid):
        if self.fd is None:
            raise RuntimeError("REAPER.start() was not called before the first program")
        os.write(self.fd, b"+%d\n" % pgid)

    def untrack(self, pgid):
        if self.fd is not None:
            os.write(self.fd, b"-%d\n" % pgid)


REAPER = Reaper()


def kill_group(pgid):
    """Kills a whole process group; a group already gone is no error."""
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def run_program(argv, input=b"", timeout=None, **kwargs):
    """Runs argv in a session of its own with piped standard streams and returns a
    CompletedProcess. On a timeout the whole process group is killed (a program's children
    included, so none keeps running or holds the pipes open) and TimeoutExpired is raised with
    the output so far; if the runner dies meanwhile, REAPER kills the group."""
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, start_new_session=True, **kwargs)
    REAPER.track(p.pid)
    try:
        out, err = p.communicate(input, timeout=timeout)
    except subprocess.TimeoutExpired:
        kill_group(p.pid)
        out, err = p.communicate()
        raise subprocess.TimeoutExpired(argv, timeout, out, err)
    except BaseException:
        kill_group(p.pid)
        p.wait()
        raise
    finally:
        REAPER.untrack(p.pid)
    return subprocess.CompletedProcess(argv, p.returncode, out, err)


class Section:
    def __init__(self, kind, arg, noeol, lineno):
        self.kind = kind
        self.arg = arg
        self.noeol = noeol
        self.lineno = lineno
        self.lines = []
        self.escaped = set()

    def kept_blank(self, index):
        return index in self.escaped

    def add(self, raw):
        if raw.startswith("\\"):
            self.escaped.add(len(self.lines))
            raw = raw[1:]
        self.lines.append(raw)

    def text(self):
        lines = list(self.lines)
        # Blank lines that separate cases are not content; a lone backslash keeps one.
        while lines and lines[-1] == "" and not self.kept_blank(len(lines) - 1):
            lines.pop()
        if not lines:
            return ""
        body = "\n".join(lines)
        return body if self.noeol else body + "\n"


class Case:
    def __init__(self, name, lineno):
        self.name = name
        self.lineno = lineno
        self.command = None
        self.env = []
        self.cwd = None
        self.setup = []
        self.timeout = None
        self.sections = []

    def section(self, kind):
        for s in self.sections:
            if s.kind == kind:
                return s
        return None


SECTION_KINDS = {"file", "stdin", "stdout", "stderr", "status", "expect-file", "no-file"}


def unescape(line):
    return line[1:] if line.startswith("\\") else line


def parse_directive(target, line, where):
    """Applies one directive line to a case (or to the file defaults); False if it is none."""
    if line.startswith("$ "):
        if target.name == "(defaults)":
            raise CaseError(f"{where}: a command line outside a case")
        target.command = line[2:]
    elif line.startswith("env "):
        target.env.append(line[4:].strip())
    elif line.startswith("cwd "):
        target.cwd = line[4:].strip()
    elif line.startswith("setup "):
        target.setup.append(line[6:])
    elif line.startswith("timeout "):
        target.timeout = float(line[8:].strip())
    else:
        return False
    return True


def parse_cases(path):
    """Reads a case file: returns (defaults, cases)."""
    defaults = Case("(defaults)", 0)
    cases = []
    case = None
    section = None
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for n, raw in enumerate(lines, 1):
        where = f"{path}:{n}"
        if raw.startswith("=== "):
            case = Case(raw[4:].strip(), n)
            cases.append(case)
            section = None
            continue
        if raw.startswith("--- "):
            if case is None:
                raise CaseError(f"{where}: a section outside a case")
            words = raw[4:].split()
            noeol = False
            if words and words[-1] == "-n":
                noeol = True
                words.pop()
            if not words or words[0] not in SECTION_KINDS:
                raise CaseError(f"{where}: unknown section {raw!r}")
            kind, arg = words[0], " ".join(words[1:])
            section = Section(kind, arg, noeol, n)
            case.sections.append(section)
            if kind in ("status", "no-file"):
                section = None
            continue
        if section is not None:
            section.add(raw)
            continue
        stripped = raw.strip()
        if not stripped or stripped.startswith("#"):
            continue
        target = case if case is not None else defaults
        if not parse_directive(target, raw, where):
            raise CaseError(f"{where}: not a directive: {raw!r}")
    for c in cases:
        if c.command is None:
            raise CaseError(f"{path}:{c.lineno}: case {c.name!r} has no '$' command line")
    return defaults, cases


def substitute(text, subs):
    for key, value in subs.items():
        text = text.replace(key, value)
    return text


def line_matches(expected, actual):
    if expected.startswith(RE_MARK):
        try:
            return re.fullmatch(expected[len(RE_MARK):], actual) is not None
        except re.error:
            return False
    return expected == actual


def text_matches(expected, actual):
    """Exact comparison, except that expected lines marked (?re) match as patterns."""
    if RE_MARK not in expected:
        return expected == actual
    e_lines = expected.split("\n")
    a_lines = actual.split("\n")
    if len(e_lines) != len(a_lines):
        return False
    return all(line_matches(e, a) for e, a in zip(e_lines, a_lines))


def show_diff(label, expected, actual):
    out = [f"  {label} differs:"]
    diff = difflib.unified_diff(
        expected.splitlines(keepends=True), actual.splitlines(keepends=True),
        fromfile="expected", tofile="actual", lineterm="")
    for d in diff:
        d = d.rstrip("\n")
        out.append("    " + d)
    if expected.rstrip("\n") == actual.rstrip("\n"):
        out.append(f"    (only the final newline differs: expected {expected[-1:]!r}, "
                   f"actual {actual[-1:]!r})")
    return "\n".join(out)


def build_env(defaults, case, subs):
    env = {"PATH": "/usr/bin:/bin", "HOME": subs["@TMP@"], "LC_ALL": "C"}
    for item in defaults.env + case.env:
        item = substitute(item, subs)
        if item.startswith("-"):
            env.pop(item[1:], None)
        elif "=" in item:
            k, v = item.split("=", 1)
            env[k] = v
        else:
            raise CaseError(f"case {case.name!r}: bad env line {item!r}")
    return env


def resolve_program(argv, bindir):
    if argv and "/" not in argv[0]:
        candidate = os.path.join(bindir, argv[0])
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            argv[0] = candidate
    return argv


def prepare_case(path, defaults, case, args, tmp):
    """Lays out a case in its directory tmp: writes its files, runs its setup commands. Returns
    (subs, env, cwd, argv); raises CaseError when the case cannot be prepared."""
    subs = {"@TMP@": tmp, "@BIN@": args.bin, "@BUILD@": args.build,
            "@SRC@": os.path.dirname(os.path.abspath(path)),
            "@DISPLAY@": os.environ.get("DISPLAY", "")}
    env = build_env(defaults, case, subs)
    if "DISPLAY" in env and os.environ.get("XAUTHORITY"):
        env.setdefault("XAUTHORITY", os.environ["XAUTHORITY"])
    for s in case.sections:
        if s.kind == "file":
            words = s.arg.split()
            if not words:
                raise CaseError(f"--- file without a name (line {s.lineno})")
            fpath = os.path.join(tmp, substitute(words[0], subs))
            os.makedirs(os.path.dirname(fpath), exist_ok=True)
            with open(fpath, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(substitute(s.text(), subs))
            if len(words) > 1:
                os.chmod(fpath, int(words[1], 8))
    cwd = tmp
    where = case.cwd or defaults.cwd
    if where:
        cwd = os.path.join(tmp, substitute(where, subs))
        os.makedirs(cwd, exist_ok=True)
    for cmd in defaults.setup + case.setup:
        r = subprocess.run(["/bin/sh", "-c", substitute(cmd, subs)], cwd=tmp, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True)
        if r.returncode != 0:
            raise CaseError(f"setup failed ({r.returncode}): {cmd}\n    "
                            + r.stderr.decode(errors="replace"))
    argv = resolve_program(shlex.split(substitute(case.command, subs)), args.bin)
    return subs, env, cwd, argv


def run_case(path, defaults, case, args):
    """Runs one case; returns a list of failure texts (empty when it passed)."""
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="case-"))
    try:
        try:
            subs, env, cwd, argv = prepare_case(path, defaults, case, args, tmp)
        except CaseError as e:
            return [f"  {e}"]
        stdin_sec = case.section("stdin")
        stdin_data = substitute(stdin_sec.text(), subs).encode(
            "utf-8", errors="surrogateescape") if stdin_sec else b""
        timeout = case.timeout or defaults.timeout or 30
        try:
            r = run_program(argv, input=stdin_data, timeout=timeout, cwd=cwd, env=env)
        except subprocess.TimeoutExpired as e:
            return [f"  timed out after {timeout} s\n    stdout so far: "
                    + (e.stdout or b"").decode(errors="replace")[-500:]]
        except OSError as e:
            return [f"  cannot run {argv[0]}: {e}"]
        status = r.returncode if r.returncode >= 0 else 128 - r.returncode
        actual = {"stdout": r.stdout.decode("utf-8", errors="surrogateescape"),
                  "stderr": r.stderr.decode("utf-8", errors="surrogateescape")}
        failures = []
        for stream in ("stdout", "stderr"):
            sec = case.section(stream)
            if sec is not None and sec.arg == "any":
                continue
            expected = substitute(sec.text(), subs) if sec else ""
            if not text_matches(expected, actual[stream]):
                failures.append(show_diff(stream, expected, actual[stream]))
        st = case.section("status")
        want = int(st.arg) if st else 0
        if status != want:
            failures.append(f"  exit status: expected {want}, actual {status}")
        for s in case.sections:
            if s.kind == "expect-file":
                fpath = os.path.join(tmp, substitute(s.arg, subs))
                if not os.path.exists(fpath):
                    failures.append(f"  file {s.arg} was not made")
                    continue
                with open(fpath, encoding="utf-8", errors="surrogateescape") as f:
                    got = f.read()
                expected = substitute(s.text(), subs)
                if not text_matches(expected, got):
                    failures.append(show_diff(f"file {s.arg}", expected, got))
            elif s.kind == "no-file":
                if os.path.lexists(os.path.join(tmp, substitute(s.arg, subs))):
                    failures.append(f"  file {s.arg} exists but should not")
        return failures
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run_files(args, parse, run, errors):
    """Runs every case of every file with run(path, defaults, case, args), prints each failure
    and the closing "N passed, N failed" line, and exits 1 unless something passed and nothing
    failed. `errors` are the exceptions that fail one case instead of the whole run."""
    REAPER.start()
    passed = failed = 0
    for path in args.casefiles:
        try:
            defaults, cases = parse(path)
        except (CaseError, OSError, ValueError) as e:
            print(f"{path}: {e}")
            failed += 1
            continue
        for case in cases:
            if args.keyword and args.keyword not in case.name:
                continue
            try:
                failures = run(path, defaults, case, args)
            except errors as e:
                failures = [f"  {e}"]
            if failures:
                failed += 1
                print(f"FAIL {os.path.basename(path)}:{case.lineno}: {case.name}")
                print(f"  $ {case.command}")
                for f in failures:
                    print(f)
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed or passed == 0 else 0)


def arguments(description):
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--bin", default=os.path.join(os.getcwd(), "build", "bin"))
    ap.add_argument("--build", default=os.path.join(os.getcwd(), "build"))
    ap.add_argument("-k", "--keyword", help="run only cases whose name contains this")
    ap.add_argument("casefiles", nargs="+")
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    args.build = os.path.abspath(args.build)
    return args


def main():
    args = arguments(__doc__.split("\n")[0])
    run_files(args, parse_cases, run_case, CaseError)


if __name__ == "__main__":
    main()
