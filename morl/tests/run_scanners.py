#!/usr/bin/env python3
"""Runs morl's generated scanners: every case of a case file is a rules file, its inputs and the
expected output, generated under a list of option sets, compiled with gcc (or g++), run and
compared.  The same rules must give the same tokens under every table form.

Case file format (one case after another):

    === name of the case
    options: ALL            option sets: ALL, COMPRESSED, FULLFAST, or sets separated by "|"
    extra: -i               added to every option set (optional)
    lang: c                 c (default; also compiled once as C++), c++ (a -+ scanner class)
    args: f1 f2             arguments of the scanner program (optional)
    timeout: 60             seconds the scanner may run (default 60)
    --- rules
    ...rules file...
    --- rules-expr          the rules file as a Python expression (for NULs and other bytes)
    --- file NAME           a file in the run directory (optional, repeatable)
    ...
    --- input               the scanner's standard input (text as written)
    --- input-expr          the same as a Python expression giving str or bytes
    --- output              the expected standard output
    --- output-expr         the same as a Python expression
    --- stderr              the expected standard error (optional; default: not checked)
    --- status N            the expected exit status (default 0)

A line "\\---" in a section stands for a literal "---" line.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from transcript import REAPER, run_program  # noqa: E402  (kills a timed-out program's group)

OPTION_SETS = {
    'ALL': ['', '-Ce', '-Cm', '-C', '-Cr', '-Ca', '-f', '-F', '-Cf', '-CF', '-Cfe', '-CFe',
            '-7', '-8', '-B', '-I'],
    'COMPRESSED': ['', '-Ce', '-Cm', '-C', '-Cr', '-Ca', '-7', '-8', '-B', '-I'],
    'FULLFAST': ['-f', '-F', '-Cf', '-CF', '-Cfe', '-CFe'],
}


def parse_cases(path):
    cases = []
    case = None
    section = None
    with open(path, encoding='latin-1') as f:
        lines = f.read().split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    for line in lines:
        if line.startswith('=== '):
            case = {'name': line[4:].strip(), 'options': ['', ], 'extra': '', 'lang': 'c',
                    'args': [], 'files': {}, 'sections': {}, 'status': 0, 'timeout': 60}
            cases.append(case)
            section = None
            continue
        if case is None:
            continue
        if line.startswith('--- '):
            words = line[4:].split()
            kind = words[0]
            if kind == 'status':
                case['status'] = int(words[1])
                section = None
            elif kind == 'file':
                section = ('file', words[1])
                case['files'][words[1]] = []
            else:
                section = (kind, None)
                case['sections'][kind] = []
                if '-n' in words[1:]:
                    case.setdefault('no_newline', set()).add(kind)
            continue
        if section is None:
            if not line.strip() or line.startswith('#'):
                continue
            key, _, value = line.partition(':')
            value = value.strip()
            if key == 'options':
                sets = []
                for part in value.split('|'):
                    part = part.strip()
                    sets.extend(OPTION_SETS.get(part, [part]))
                case['options'] = sets
            elif key == 'extra':
                case['extra'] = value
            elif key == 'lang':
                case['lang'] = value
            elif key == 'args':
                case['args'] = value.split()
            elif key == 'timeout':
                case['timeout'] = float(value)
            else:
                raise SystemExit('%s: case %s: unknown line %r' % (path, case['name'], line))
            continue
        if line.startswith('\\---'):
            line = line[1:]
        if section[0] == 'file':
            case['files'][section[1]].append(line)
        else:
            case['sections'][section[0]].append(line)
    return cases


def text_of(lines, newline=True):
    """The section's text; blank lines that only separate cases are dropped."""
    lines = list(lines)
    while lines and lines[-1] == '':
        lines.pop()
    text = ''.join(l + '\n' for l in lines)
    if not newline and text.endswith('\n'):
        text = text[:-1]
    return text


def as_bytes(value):
    if isinstance(value, bytes):
        return value
    return value.encode('latin-1')


def expected_bytes(case, name):
    s = case['sections']
    if name + '-expr' in s:
        return as_bytes(eval(' '.join(s[name + '-expr'])))
    if name in s:
        return as_bytes(text_of(s[name], name not in case.get('no_newline', ())))
    return None


def run_one(case, options, cxx_compile, args):
    """Generates, compiles and runs one case under one option set; returns an error or None."""
    work = tempfile.mkdtemp(prefix='morl-scan-')
    try:
        rules = os.path.join(work, 'rules.l')
        with open(rules, 'wb') as f:
            f.write(expected_bytes(case, 'rules') or b'')
        for name, content in case['files'].items():
            with open(os.path.join(work, name), 'wb') as f:
                f.write(as_bytes(text_of(content)))
        cxx_class = case['lang'] == 'c++'
        flags = [w for w in (options + ' ' + case['extra']).split() if w]
        if cxx_class:
            flags.append('-+')
        source = os.path.join(work, 'scanner.cc' if cxx_class else 'scanner.c')
        gen = run_program([args.morl] + flags + ['-o' + source, rules], cwd=work, timeout=120)
        if gen.returncode != 0:
            return 'morl %s failed (%d): %s' % (' '.join(flags), gen.returncode,
                                                 gen.stderr.decode('latin-1'))
        program = os.path.join(work, 'scanner')
        extra = args.cflags.split()
        if cxx_class:
            cc = ['g++'] + extra + ['-I' + args.include, '-o', program, source]
        elif cxx_compile:
            cc = ['g++'] + extra + ['-x', 'c++', '-o', program, source]
        else:
            cc = ['gcc'] + extra + ['-o', program, source]
        comp = run_program(cc, cwd=work, timeout=120)
        if comp.returncode != 0:
            return '%s failed: %s' % (cc[0], comp.stderr.decode('latin-1')[:3000])
        stdin = expected_bytes(case, 'input') or b''
        run = run_program([program] + case['args'], cwd=work, input=stdin,
                          timeout=case['timeout'])
        problems = []
        want = expected_bytes(case, 'output')
        if want is not None and run.stdout != want:
            problems.append('stdout differs:\n  want %r\n  got  %r' % (want[:400], run.stdout[:400]))
        want_err = expected_bytes(case, 'stderr')
        if want_err is not None and run.stderr != want_err:
            problems.append('stderr differs:\n  want %r\n  got  %r'
                            % (want_err[:400], run.stderr[:400]))
        if run.returncode != case['status']:
            problems.append('status %d, want %d (stderr %r)'
                            % (run.returncode, case['status'], run.stderr[:300]))
        return '\n'.join(problems) or None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--morl', required=True)
    parser.add_argument('--include', required=True, help='directory of MorlLexer.h')
    parser.add_argument('--jobs', type=int, default=4)
    parser.add_argument('--cflags', default='', help='extra compiler flags, e.g. sanitizers')
    parser.add_argument('casefile', nargs='+')
    args = parser.parse_args()
    args.include = os.path.abspath(args.include)

    REAPER.start()
    jobs = []
    for path in args.casefile:
        for case in parse_cases(path):
            for i, options in enumerate(case['options']):
                jobs.append((path, case, options, False))
            if case['lang'] == 'c':
                # The C output also compiles and runs as C++.
                jobs.append((path, case, case['options'][0], True))

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run_one, case, options, cxx, args): (path, case, options, cxx)
                   for path, case, options, cxx in jobs}
        for future in concurrent.futures.as_completed(futures):
            path, case, options, cxx = futures[future]
            try:
                error = future.result()
            except subprocess.TimeoutExpired as e:
                error = 'timed out: %s' % e
            if error:
                failed += 1
                print('FAIL %s: %s [%s%s%s]\n%s\n' % (os.path.basename(path), case['name'],
                      options or 'default', (' ' + case['extra']) if case['extra'] else '',
                      ' as C++' if cxx else '', error))
    print('%d passed, %d failed' % (len(jobs) - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
