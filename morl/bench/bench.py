#!/usr/bin/env python3
"""Speed of morl's generated scanners beside re2c and a bare table loop.

Builds the C tokenizer of tokenizer.l under -CF -8 (fast tables) and under the default compressed
tables, the same tokenizer from tokenizer.re with re2c, and a bare loop over morl's own -Cf -8
tables (the match and back-up steps alone, without the skeleton), runs each on the same ~100 MB
of C-like text on one core, checks that all count the same tokens, and prints the medians in MB/s
with the ratio to re2c.  A script to run and read, never a test:

    python3 morl/bench/bench.py [--morl build/bin/morl] [--mb 100] [--runs 5] [--cpu N]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CFLAGS = ['-O2']

KEYWORDS = ('auto break case char const continue default do double else enum extern float for '
            'goto if int long register return short signed sizeof static struct switch typedef '
            'union unsigned void volatile while').split()
OPERATORS = '-> ++ -- << >> <= >= == != && || + - * / % = < > ! & | ^ ~ ? : ; , . ( ) { } [ ]'.split()

# The bare loop: morl's full-table match and back-up steps over the whole input in memory.
BARE_LOOP = r'''
#include <stdio.h>
#include <stdlib.h>
#define yyconst const
typedef int yy_state_type;
%(tables)s
/* Rule number to token kind, as tokenizer.l counts them. */
static const int kind_of_rule[] = {7, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 7};
static long counts[8];

int main(void)
{
    size_t size = 0, room = 1 << 20, n;
    unsigned char *text = malloc(room + 1);
    while (text && (n = fread(text + size, 1, room - size, stdin)) > 0) {
        size += n;
        if (size == room)
            text = realloc(text, (room *= 2) + 1);
    }
    if (!text)
        return 1;
    text[size] = 0;  /* room for it is kept */
    const unsigned char *p = text, *end = text + size;
    while (p < end) {
        const unsigned char *cp = p, *last_cp = p;
        int state = 1, last_state = 0;
        while ((state = yy_nxt[state][*cp]) > 0) {
            if (yy_accept[state]) {
                last_state = state;
                last_cp = cp;
            }
            ++cp;
        }
        int act;
        if (cp >= end) {
            /* The last token ran into the NUL after the text: scanned again, within it. */
            state = 1;
            for (cp = p; cp < end && (state = yy_nxt[state][*cp]) > 0; ++cp)
                if (yy_accept[state]) {
                    last_state = state;
                    last_cp = cp;
                }
            cp = last_cp + 1;
            act = yy_accept[last_state];
        } else {
            act = yy_accept[-state];
            if (act == 0) {
                cp = last_cp + 1;
                act = yy_accept[last_state];
            }
        }
        counts[kind_of_rule[act]]++;
        p = cp;
    }
    printf("%%ld %%ld %%ld %%ld %%ld %%ld %%ld %%ld\n", counts[0], counts[1], counts[2], counts[3],
           counts[4], counts[5], counts[6], counts[7]);
    return 0;
}
'''


def identifier(rng):
    return rng.choice('abcdefghijklmnopqrstuvwxyz_') + ''.join(
        rng.choice('abcdefghijklmnopqrstuvwxyz0123456789_') for _ in range(rng.randint(2, 14)))


def comment_words(rng, count):
    return ' '.join(rng.choice(KEYWORDS + ['the', 'value', 'of', 'is', 'a', 'when', 'returns',
                                           'buffer', 'NULL', 'and', 'must', 'be', '-', '(x)'])
                    for _ in range(count))


def code_line(rng):
    words = []
    for _ in range(rng.randint(2, 12)):
        r = rng.random()
        if r < 0.18:
            words.append(rng.choice(KEYWORDS))
        elif r < 0.5:
            words.append(identifier(rng))
        elif r < 0.58:
            words.append(rng.choice([str(rng.randint(0, 99999)), '0x%x' % rng.randint(0, 65535),
                                     '%d.%de%d' % (rng.randint(0, 99), rng.randint(0, 99),
                                                   rng.randint(0, 9))]))
        elif r < 0.62:
            words.append('"%s\\n"' % ''.join(rng.choice('abcdefgh %d=:') for _ in
                                              range(rng.randint(0, 30))))
        elif r < 0.64:
            words.append(rng.choice(["'a'", "'\\n'", "'\\0'"]))
        else:
            words.append(rng.choice(OPERATORS))
    line = ' '.join(words)
    if rng.random() < 0.5:
        line += '%s/* %s */' % (' ' * rng.randint(1, 24), comment_words(rng, rng.randint(2, 8)))
    elif rng.random() < 0.05:
        line += '  // ' + comment_words(rng, rng.randint(2, 8))
    return line


def c_like_text(rng, size):
    """About `size` bytes of C-like text as headers and sources read: indented code lines with
    comments beside them, block comments of several lines, blank lines."""
    out = []
    total = 0
    while total < size:
        r = rng.random()
        if r < 0.12:
            lines = ['/*'] + [' * ' + comment_words(rng, rng.randint(6, 14))
                              for _ in range(rng.randint(2, 16))] + [' */']
        elif r < 0.2:
            lines = ['']
        else:
            indent = rng.choice(['', '\t', '\t\t', '    ', '        ', '\t\t\t'])
            lines = [indent + code_line(rng)]
        text = ''.join(line + '\n' for line in lines)
        out.append(text)
        total += len(text)
    return ''.join(out)


def make_input(path, megabytes):
    """A 4 MB block of seeded text, repeated to the size asked for."""
    rng = random.Random(20261227)
    block = c_like_text(rng, 4 << 20).encode()
    with open(path, 'wb') as f:
        written = 0
        while written < megabytes << 20:
            f.write(block)
            written += len(block)
    return written


def run(argv, **kw):
    subprocess.run(argv, check=True, **kw)


def tables_of(scanner_source):
    """The end-of-buffer action and the yy_nxt and yy_accept declarations of a -Cf scanner."""
    out, inside = [], False
    for line in scanner_source.split('\n'):
        if line.startswith('#define YY_END_OF_BUFFER '):
            out.append(line)
        if line.startswith('static yyconst') and ('yy_nxt' in line or 'yy_accept' in line):
            inside = True
        if inside:
            out.append(line)
            if line.strip() in ('} ;', '};'):
                inside = False
    return '\n'.join(out)


def build(work, morl):
    """The five programs, name -> path."""
    rules = os.path.join(HERE, 'tokenizer.l')
    programs = {}
    for name, options in (('morl -CF -8', ['-CF', '-8']), ('morl default', [])):
        source = os.path.join(work, name.replace(' ', '_') + '.c')
        run([morl] + options + ['-o' + source, rules])
        programs[name] = source[:-2]
        run(['gcc'] + CFLAGS + ['-o', programs[name], source])
    full = os.path.join(work, 'full.c')
    run([morl, '-Cf', '-8', '-o' + full, rules])
    with open(full) as f:
        tables = tables_of(f.read())
    bare = os.path.join(work, 'bare.c')
    with open(bare, 'w') as f:
        f.write(BARE_LOOP % {'tables': tables})
    programs['bare table loop'] = bare[:-2]
    run(['gcc'] + CFLAGS + ['-o', bare[:-2], bare])
    re_source = os.path.join(work, 're2c.c')
    run(['re2c', '-W', os.path.join(HERE, 'tokenizer.re'), '-o', re_source])
    programs['re2c'] = re_source[:-2]
    run(['gcc'] + CFLAGS + ['-o', programs['re2c'], re_source])
    return programs


def time_once(program, input_path, cpu):
    with open(input_path, 'rb') as f:
        start = time.perf_counter()
        out = subprocess.run(['taskset', '-c', str(cpu), program], stdin=f, check=True,
                             capture_output=True).stdout
        return time.perf_counter() - start, out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--morl', default=os.path.join(ROOT, 'build', 'bin', 'morl'))
    ap.add_argument('--mb', type=int, default=100, help='input size in megabytes')
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--cpu', type=int, default=os.cpu_count() - 1, help='the core to run on')
    args = ap.parse_args()
    run(['sh', os.path.join(ROOT, 'tools', 'ensure-packages.sh'),
         os.path.join(HERE, 'packages.txt')])
    with tempfile.TemporaryDirectory(prefix='morl-bench-') as work:
        programs = build(work, os.path.abspath(args.morl))
        input_path = os.path.join(work, 'input.c')
        size = make_input(input_path, args.mb)
        results, outputs = {}, {}
        for _ in range(args.runs):  # interleaved, so a busy moment hurts every program alike
            for name, program in programs.items():
                seconds, out = time_once(program, input_path, args.cpu)
                results.setdefault(name, []).append(seconds)
                outputs.setdefault(name, set()).add(out)
        counts = set().union(*outputs.values())
        if len(counts) != 1:
            for name, out in outputs.items():
                print('%-16s counts %s' % (name, b' / '.join(out).decode().strip()))
            sys.exit('the programs disagree on the token counts')
        mb = size / 1e6
        reference = mb / statistics.median(results['re2c'])
        print('C tokenizer over %.0f MB, median of %d runs on core %d' % (mb, args.runs, args.cpu))
        print('%-16s %9s %9s' % ('program', 'MB/s', 'vs re2c'))
        for name, times in results.items():
            speed = mb / statistics.median(times)
            print('%-16s %9.1f %9.2f' % (name, speed, speed / reference))


if __name__ == '__main__':
    main()
