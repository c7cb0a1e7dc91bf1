#!/usr/bin/env python3
"""Speed of morl's generated scanners beside re2c, ragel and a bare table loop.

Builds the C tokenizer of tokenizer.l under -CF -8 (fast tables) and under the default compressed
tables, the same tokenizer from tokenizer.re with re2c and from tokenizer.rl with ragel (its
fastest form, goto code -G2, and its default table form -T0), and a bare loop over morl's own
-CF -8 tables (the match and back-up steps alone, without the skeleton), runs each on the same
~100 MB of C text (the system's C headers repeated, or seeded C-like text) on one core, checks
that all count the same tokens, and prints the medians in MB/s with the ratios to each peer.
The peers are installed from packages.txt when missing.  A script to run and read, never a
test:

    python3 morl/bench/bench.py [--morl build/bin/morl] [--mb 100] [--runs 5] [--cpu N]
                                [--headers /usr/include | --generated]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CFLAGS = ['-O2']

KEYWORDS = ('auto break case char const continue default do double else enum extern float for '
            'goto if int long register return short signed sizeof static struct switch typedef '
            'union unsigned void volatile while').split()
OPERATORS = ('-> ++ -- << >> <= >= == != && || + - * / % = < > ! & | ^ ~ ? : ; , . ( ) { } [ ]'
             .split())

# The bare loop: morl's fast-table (-CF -8) match and back-up steps over the whole input in
# memory, as the generated scanner takes them, without the rest of the skeleton.
BARE_LOOP = r'''
#include <stdio.h>
#include <stdlib.h>
#define yyconst const
%(tables)s
/* Rule number to token kind, as tokenizer.l counts them. */
static const int kind_of_rule[] = {7, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 7};
static long counts[8];

/* The longest match from p on: its end, and its rule in *act. */
static const unsigned char *match(const unsigned char *p, const unsigned char *end, int *act)
{
    const unsigned char *cp = p, *last_cp = p;
    const struct yy_trans_info *state = yy_start_state_list[1], *last_state = 0, *t;
    int c;
    for (c = *cp; (t = &state[c])->yy_verify == c; c = *++cp) {
        state += t->yy_nxt;
        if (state[-1].yy_nxt) {
            last_state = state;
            last_cp = cp;
        }
    }
    if (cp >= end) {
        /* The last token ran into the NUL after the text: scanned again, within it. */
        state = yy_start_state_list[1];
        for (cp = p; cp < end && (t = &state[*cp])->yy_verify == *cp; ++cp) {
            state += t->yy_nxt;
            if (state[-1].yy_nxt) {
                last_state = state;
                last_cp = cp;
            }
        }
        *act = last_state[-1].yy_nxt;
        return last_cp + 1;
    }
    *act = state[-1].yy_nxt;
    if (*act == 0) {
        cp = last_cp + 1;
        *act = last_state[-1].yy_nxt;
    }
    return cp;
}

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
        int act;
        p = match(p, end, &act);
        counts[kind_of_rule[act]]++;
    }
    printf("%%ld %%ld %%ld %%ld %%ld %%ld %%ld %%ld\n", counts[0], counts[1], counts[2], counts[3],
           counts[4], counts[5], counts[6], counts[7]);
    return 0;
}
'''


def identifier(rng):
    return rng.choice('abcdefghijklmnopqrstuvwxyz_') + ''.join(
        rng.choice('abcdefghijklmnopqrstuvwxyz0123456789_') for _ in range(rng.randint(3, 12)))


def comment_words(rng, count):
    return ' '.join(rng.choice(KEYWORDS + ['the', 'value', 'of', 'is', 'a', 'when', 'returns',
                                           'buffer', 'NULL', 'and', 'must', 'be', '-', '(x)'])
                    for _ in range(count))


def code_line(rng):
    words = []
    for _ in range(rng.randint(3, 16)):
        r = rng.random()
        if r < 0.12:
            words.append(rng.choice(KEYWORDS))
        elif r < 0.52:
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
    if rng.random() < 0.25:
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
        if r < 0.05:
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


def header_text(directory):
    """The C headers below directory, in name order, as one text."""
    parts = []
    for top, dirs, files in os.walk(directory):
        dirs.sort()
        for name in sorted(files):
            if name.endswith('.h'):
                with open(os.path.join(top, name), 'rb') as f:
                    parts.append(f.read().replace(b'\0', b' ') + b'\n')
    return b''.join(parts)


def make_input(path, megabytes, headers=None):
    """A 4 MB block of seeded text (or the C headers below `headers`), repeated to about the size
    asked for and cut after a line; returns the size written."""
    if headers:
        block = header_text(headers)
    else:
        block = c_like_text(random.Random(20261227), 4 << 20).encode()
    wanted = megabytes << 20
    text = block * (wanted // len(block) + 1)
    cut = text.find(b'\n', wanted)
    text = text[:cut + 1] if cut >= 0 else text
    with open(path, 'wb') as f:
        f.write(text)
    return len(text)


def run(argv, **kw):
    subprocess.run(argv, check=True, **kw)


def tables_of(scanner_source):
    """The transition structure, table and start-state list of a -CF scanner."""
    out, inside = [], False
    for line in scanner_source.split('\n'):
        if line.startswith('struct yy_trans_info') or \
                line.startswith('static yyconst struct yy_trans_info'):
            inside = True
        if inside:
            out.append(line)
            if line.strip() in ('} ;', '};'):
                inside = False
    return '\n'.join(out)


# The peers, in the order their ratio columns are printed.
PEERS = ('re2c', 'ragel -G2', 'ragel -T0')


def compiled(source):
    """The program gcc builds from the C file `source`, beside it without the .c."""
    run(['gcc'] + CFLAGS + ['-o', source[:-2], source])
    return source[:-2]


def build(work, morl):
    """The programs to time, name -> path."""
    rules = os.path.join(HERE, 'tokenizer.l')
    programs = {}
    for name, options in (('morl -CF -8', ['-CF', '-8']), ('morl default', [])):
        source = os.path.join(work, name.replace(' ', '_') + '.c')
        run([morl] + options + ['-o' + source, rules])
        programs[name] = compiled(source)
    with open(programs['morl -CF -8'] + '.c') as f:
        tables = tables_of(f.read())
    bare = os.path.join(work, 'bare.c')
    with open(bare, 'w') as f:
        f.write(BARE_LOOP % {'tables': tables})
    programs['bare table loop'] = compiled(bare)
    re_source = os.path.join(work, 're2c.c')
    run(['re2c', '-W', os.path.join(HERE, 'tokenizer.re'), '-o', re_source])
    programs['re2c'] = compiled(re_source)
    for form in ('-G2', '-T0'):
        rl_source = os.path.join(work, 'ragel%s.c' % form)
        run(['ragel', form, '-o', rl_source, os.path.join(HERE, 'tokenizer.rl')])
        programs['ragel ' + form] = compiled(rl_source)
    return programs


def time_once(program, input_path, cpu):
    """The processor seconds (user and system) of one run on core `cpu`, and what it printed.
    Processor time rather than the clock's, so that the time spent waiting for the core while
    another process of this shared machine holds it is not counted."""
    with open(input_path, 'rb') as f, tempfile.TemporaryFile() as out:
        child = subprocess.Popen(['taskset', '-c', str(cpu), program], stdin=f, stdout=out)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit('%s failed (exit %d)' % (program, child.returncode))
        out.seek(0)
        return usage.ru_utime + usage.ru_stime, out.read()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--morl', default=os.path.join(ROOT, 'build', 'bin', 'morl'))
    ap.add_argument('--mb', type=int, default=100, help='input size in megabytes')
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--cpu', type=int, default=os.cpu_count() - 1, help='the core to run on')
    ap.add_argument('--headers', metavar='DIR', default='/usr/include',
                    help='the input: the C headers below DIR repeated (default %(default)s)')
    ap.add_argument('--generated', action='store_true',
                    help='the input: seeded C-like text instead of the headers')
    args = ap.parse_args()
    run(['sh', os.path.join(ROOT, 'tools', 'ensure-packages.sh'),
         os.path.join(HERE, 'packages.txt')])
    with tempfile.TemporaryDirectory(prefix='morl-bench-') as work:
        programs = build(work, os.path.abspath(args.morl))
        input_path = os.path.join(work, 'input.c')
        headers = None if args.generated else args.headers
        if headers and len(header_text(headers)) < 1 << 20:
            headers = None  # too few headers here for a fair sample: generated text
        size = make_input(input_path, args.mb, headers)
        results, outputs = {}, {}
        load_before = os.getloadavg()[0]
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
        speeds = {name: mb / statistics.median(times) for name, times in results.items()}
        print('C tokenizer over %.0f MB of %s, median processor time of %d runs on core %d,'
              ' load %.1f to %.1f' % (mb, 'headers below ' + headers if headers else
                                      'generated text', args.runs, args.cpu, load_before,
                                      os.getloadavg()[0]))
        print('%-16s %9s' % ('program', 'MB/s') + ''.join(' %12s' % ('vs ' + peer)
                                                         for peer in PEERS))
        for name, speed in speeds.items():
            print('%-16s %9.1f' % (name, speed) + ''.join(' %12.2f' % (speed / speeds[peer])
                                                        for peer in PEERS))


if __name__ == '__main__':
    main()
