#!/usr/bin/env python3
"""Property test of morl's scanners against a regular-expression oracle.

Random small rule sets (patterns over a three-letter alphabet with classes, '.', quoting,
alternation, repetition, counted repetition, '^', fixed trailing context, and start conditions
that the actions enter) are turned into scanners under randomly chosen table forms, run on
random inputs and compared with what a set-of-positions matcher of the same patterns says a
scanner must do: at each position the longest non-empty match wins, the earlier rule on a tie,
and a character no rule matches is echoed.  The run is seeded and bounded.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from transcript import REAPER, run_program  # noqa: E402  (kills a timed-out program's group)

TABLE_FORMS = ['', '-Ce', '-Cm', '-C', '-Cr', '-Ca', '-f', '-F', '-Cf', '-CF', '-Cfe', '-CFe',
               '-7', '-8', '-B', '-I', '-i']
ALPHABET = 'abc'
INPUT_ALPHABET = 'abcd\n'


# Patterns are trees: ('chr', c), ('cls', text, members, negated), ('any',), ('str', s),
# ('cat', [..]), ('alt', [..]), ('star', t), ('plus', t), ('opt', t), ('rep', t, low, high),
# ('group', t).  They are written in the rules-file syntax and matched by the oracle below,
# which follows sets of positions and so never backtracks.
CLASSES = [('[ab]', 'ab', False), ('[bc]', 'bc', False), ('[a-c]', 'abc', False),
           ('[^a]', 'a', True), ('[^b\\n]', 'b\n', True)]


def random_atom(rng, depth):
    choice = rng.randrange(8 if depth < 2 else 6)
    if choice <= 2:
        return ('chr', rng.choice(ALPHABET))
    if choice == 3:
        text, members, negated = rng.choice(CLASSES)
        return ('cls', text, members, negated)
    if choice == 4:
        return ('any',)
    if choice == 5:
        return ('str', ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 3))))
    return ('group', random_regex(rng, depth + 1))


def random_factor(rng, depth):
    atom = random_atom(rng, depth)
    op = rng.randrange(9)
    if op == 0:
        return ('star', atom)
    if op == 1:
        return ('plus', atom)
    if op == 2:
        return ('opt', atom)
    if op == 3:
        low = rng.randint(1, 2)
        return ('rep', atom, low, low + rng.randint(0, 2))
    return atom


def random_regex(rng, depth=0):
    branches = []
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        branches.append(('cat', [random_factor(rng, depth) for _ in range(rng.randint(1, 3))]))
    return branches[0] if len(branches) == 1 else ('alt', branches)


def render(t):
    kind = t[0]
    if kind == 'chr':
        return t[1]
    if kind == 'cls':
        return t[1]
    if kind == 'any':
        return '.'
    if kind == 'str':
        return '"%s"' % t[1]
    if kind == 'cat':
        return ''.join(render(x) for x in t[1])
    if kind == 'alt':
        return '|'.join(render(x) for x in t[1])
    if kind == 'group':
        return '(' + render(t[1]) + ')'
    if kind == 'star':
        return render(t[1]) + '*'
    if kind == 'plus':
        return render(t[1]) + '+'
    if kind == 'opt':
        return render(t[1]) + '?'
    return '%s{%d,%d}' % (render(t[1]), t[2], t[3])


def ends(t, s, starts):
    """The positions where a match of t can end, starting at any of the given positions."""
    kind = t[0]
    n = len(s)
    if kind == 'chr':
        return {p + 1 for p in starts if p < n and s[p] == t[1]}
    if kind == 'cls':
        return {p + 1 for p in starts if p < n and ((s[p] in t[2]) != t[3])}
    if kind == 'any':
        return {p + 1 for p in starts if p < n and s[p] != '\n'}
    if kind == 'str':
        return {p + len(t[1]) for p in starts if s.startswith(t[1], p)}
    if kind == 'cat':
        current = set(starts)
        for x in t[1]:
            current = ends(x, s, current)
        return current
    if kind == 'alt':
        out = set()
        for x in t[1]:
            out |= ends(x, s, starts)
        return out
    if kind == 'group':
        return ends(t[1], s, starts)
    if kind in ('star', 'plus'):
        reached = set(starts) if kind == 'star' else set()
        frontier = ends(t[1], s, starts)
        while frontier - reached:
            frontier -= reached
            reached |= frontier
            frontier = ends(t[1], s, frontier)
        return reached
    if kind == 'opt':
        return set(starts) | ends(t[1], s, starts)
    current = set(starts)
    for _ in range(t[2]):
        current = ends(t[1], s, current)
    out = set(current)
    for _ in range(t[3] - t[2]):
        current = ends(t[1], s, current)
        out |= current
    return out


SCOPES = [None, None, None, 'S', 'X', 'S,X', '*']
CONDITIONS = {'INITIAL': 0, 'S': 1, 'X': 2}


def random_rules(rng):
    """Rules with their pattern tree, '^', fixed trailing context, start-condition scope and
    the condition their action enters (or None)."""
    rules = []
    with_conditions = rng.random() < 0.4
    for _ in range(rng.randint(1, 5)):
        tree = random_regex(rng)
        bol = rng.random() < 0.15
        trail = ''
        # A fixed trailing context, when the head cannot match the empty string.
        if rng.random() < 0.2 and 0 not in ends(tree, '', {0}):
            trail = ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 2)))
        scope = rng.choice(SCOPES) if with_conditions else None
        begin = rng.choice([None, 'INITIAL', 'S', 'X']) if with_conditions else None
        text = (('<%s>' % scope) if scope else '') + ('^' if bol else '') + render(tree) + \
            ('/"%s"' % trail if trail else '')
        rules.append({'text': text, 'tree': tree, 'bol': bol, 'trail': trail, 'scope': scope,
                      'begin': begin})
    return rules


def active(rule, condition):
    scope = rule['scope']
    if scope is None:
        return condition != 'X'          # INITIAL and the inclusive S
    return scope == '*' or condition in scope.split(',')


def oracle(rules, text, caseless):
    out = []
    pos = 0
    condition = 'INITIAL'
    subject = text.lower() if caseless else text
    while pos < len(text):
        at_bol = pos == 0 or text[pos - 1] == '\n'
        best_len, best_rule, best_head = 0, None, 0
        for number, rule in enumerate(rules, 1):
            if (rule['bol'] and not at_bol) or not active(rule, condition):
                continue
            # The trailing context counts for the longest match but is not part of the token.
            trail = rule['trail']
            heads = [e for e in ends(rule['tree'], subject, {pos}) if subject.startswith(trail, e)]
            longest = max(heads, default=pos) - pos
            if longest > 0 and longest + len(trail) > best_len:
                best_len, best_rule, best_head = longest + len(trail), number, longest
        if best_rule is None:
            out.append(text[pos])
            pos += 1
        else:
            out.append('<%d:%s>' % (best_rule, text[pos:pos + best_head]))
            pos += best_head
            if rules[best_rule - 1]['begin']:
                condition = rules[best_rule - 1]['begin']
    return ''.join(out)


def rules_file(rules):
    lines = ['%option noyywrap', '%s S', '%x X', '%%']
    for number, rule in enumerate(rules, 1):
        action = 'printf("<%d:%%s>", yytext);' % number
        if rule['begin']:
            action += ' BEGIN(%s);' % rule['begin']
        lines.append('%s\t%s' % (rule['text'], action))
    lines += ['%%', 'int main(void) { yylex(); return 0; }', '']
    return '\n'.join(lines)


def check(morl, seed, index, rules, options, inputs):
    work = tempfile.mkdtemp(prefix='morl-prop-')
    try:
        with open(os.path.join(work, 'r.l'), 'w') as f:
            f.write(rules_file(rules))
        flags = options.split()
        gen = run_program([morl] + flags + ['-os.c', 'r.l'], cwd=work, timeout=60)
        if gen.returncode != 0:
            return 'morl failed: %s' % gen.stderr.decode('latin-1')
        comp = run_program(['gcc', '-w', '-o', 's', 's.c'], cwd=work, timeout=60)
        if comp.returncode != 0:
            return 'gcc failed: %s' % comp.stderr.decode('latin-1')[:2000]
        caseless = '-i' in flags
        for text in inputs:
            run = run_program([os.path.join(work, 's')], input=text.encode(), timeout=30)
            want = oracle(rules, text, caseless)
            got = run.stdout.decode('latin-1')
            if run.returncode != 0 or got != want:
                return ('seed %d set %d %s\nrules:\n%s\ninput %r\nwant %r\ngot  %r (status %d)'
                        % (seed, index, options or 'default', rules_file(rules), text, want, got,
                           run.returncode))
        return None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--morl', required=True)
    parser.add_argument('--seed', type=int, default=20261221)
    parser.add_argument('--sets', type=int, default=40)
    parser.add_argument('--forms', type=int, default=3, help='table forms per rule set')
    parser.add_argument('--inputs', type=int, default=6)
    parser.add_argument('--jobs', type=int, default=4)
    args = parser.parse_args()

    REAPER.start()
    rng = random.Random(args.seed)
    jobs = []
    for index in range(args.sets):
        rules = random_rules(rng)
        inputs = [''.join(rng.choice(INPUT_ALPHABET) for _ in range(rng.randint(0, 30)))
                  for _ in range(args.inputs)]
        for options in rng.sample(TABLE_FORMS, args.forms):
            if options == '-i':
                # Caseless: upper-case input must scan as its lower-case form.
                continue
            jobs.append((index, rules, options, inputs))
        if rng.random() < 0.3:
            upper = [t.upper() if rng.random() < 0.5 else t for t in inputs]
            jobs.append((index, rules, '-i', upper))

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = pool.map(lambda j: check(args.morl, args.seed, *j), jobs)
        for error in results:
            if error:
                failures += 1
                print('FAIL ' + error + '\n')
    print('%d passed, %d failed' % (len(jobs) - failures, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
