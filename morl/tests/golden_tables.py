#!/usr/bin/env python3
"""Golden tables: each NAME.l in the golden directory is generated with the options on its
NAME.options line (one option set per line, each with its own NAME.<n>.tables file) and the
tables of the generated scanner (from the first table or YY_NUM_RULES up to the REJECT
definition) must equal the golden file.  --update rewrites the golden files from the current
generator; read the differences before committing them.
"""
import argparse
import glob
import os
import subprocess
import sys


def tables_of(text):
    """The table declarations and the two numbers before them, nothing of the skeleton."""
    out = []
    inside = False
    for line in text.split('\n'):
        if line.startswith('#define YY_NUM_RULES') or line.startswith('#define YY_END_OF_BUFFER '):
            out.append(line)
            continue
        if not inside and (line.startswith('static yyconst') or line.startswith('struct yy_trans_info')):
            inside = True
        if inside:
            out.append(line)
            if line in ('    } ;', '    };', '\t};'):
                inside = False
    return '\n'.join(out) + '\n'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--morl', required=True)
    parser.add_argument('--update', action='store_true')
    parser.add_argument('directory')
    args = parser.parse_args()
    failed = passed = 0
    for rules in sorted(glob.glob(os.path.join(args.directory, '*.l'))):
        base = rules[:-2]
        with open(base + '.options') as f:
            option_sets = [l.strip() for l in f if l.strip() and not l.startswith('#')]
        for n, options in enumerate(option_sets, 1):
            flags = [] if options == 'default' else options.split()
            run = subprocess.run([args.morl, '-t', '-L'] + flags + [rules], capture_output=True,
                                 stdin=subprocess.DEVNULL)
            golden = '%s.%d.tables' % (base, n)
            if run.returncode != 0:
                print('FAIL %s %s: morl exited %d: %s' % (rules, options, run.returncode,
                                                          run.stderr.decode()))
                failed += 1
                continue
            got = tables_of(run.stdout.decode('latin-1'))
            if args.update:
                with open(golden, 'w') as f:
                    f.write(got)
                continue
            with open(golden) as f:
                want = f.read()
            if got != want:
                import difflib
                print('FAIL %s [%s]:' % (os.path.basename(golden), options))
                sys.stdout.writelines(difflib.unified_diff(want.splitlines(True),
                                                           got.splitlines(True), golden, 'morl'))
                failed += 1
            else:
                passed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
