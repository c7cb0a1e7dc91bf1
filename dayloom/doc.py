#!/usr/bin/env python3
"""Generates doc.cpp, the user guide as Tk text-widget code, from the guide's source doc.txt.

doc.txt: "=N Heading" or "=N Heading|anchor" lines start sections of level N; lines between
">>>" and "<<<" are preformatted; other lines are paragraphs, separated by blank lines, with
*bold*, _italic_, `fixed` and [[anchor|text]] references.  Run it after editing doc.txt: python3 doc.py
"""
import os
import re
here=os.path.dirname(os.path.abspath(__file__))
src=open(os.path.join(here,'doc.txt')).read().split('\n')
out=[]
def emit(l): out.append(l)
def brace(t):
    assert '{' not in t and '}' not in t and '\\' not in t, t
    return '{'+t+'}'
tok=re.compile(r'(`[^`]+`|\[\[\w+\|[^\]]+\]\]|\*[^*]+\*|\b_[^_]+_\b)')
def inline(text):
    pos=0
    for m in tok.finditer(text):
        if m.start()>pos: emit('html_insert $text norm '+brace(text[pos:m.start()]))
        t=m.group(0)
        if t[0]=='`': emit('html_insert $text fixed '+brace(t[1:-1]))
        elif t[0]=='*': emit('html_insert $text bold '+brace(t[1:-1]))
        elif t[0]=='_': emit('html_insert $text italic '+brace(t[1:-1]))
        else:
            target,label=t[2:-2].split('|',1)
            emit('set _html_tmp [$text index insert]')
            emit('html_insert $text ref '+brace(label))
            emit('$text tag add ref_%s $_html_tmp insert' % target)
        pos=m.end()
    if pos<len(text): emit('html_insert $text norm '+brace(text[pos:]))
emit('set dayloom(doc) {')
emit('# Generated from the guide\'s source text doc.txt by doc.py; do not edit by hand.')
emit('# The value is Tk code: evaluated with the variable text naming a text widget, it fills')
emit('# the widget with the user guide.')
emit('proc html_insert {w tag text} {')
emit('    set start [$w index insert]')
emit('    $w insert insert $text')
emit('    foreach t [$w tag names $start] {')
emit('        $w tag remove $t $start insert')
emit('    }')
emit('    $w tag add $tag $start insert')
emit('}')
emit('proc html_goto {w label} {')
emit('    $w see label_$label')
emit('    catch {$w mark unset anchor}')
emit('}')
emit('proc html_title {w title} {')
emit('    wm title [winfo toplevel $w] $title')
emit('}')
emit('html_title $text {dayloom - An X based Calendar Program}')
para=[]
def flush():
    global para
    if para:
        inline(' '.join(para))
        emit('html_insert $text norm "\\n\\n"')
        para=[]
pre=None
for line in src:
    if pre is not None:
        if line == '<<<':
            text='\n'.join(pre)
            assert '\\' not in text and text.count('{') == text.count('}'), text
            # One array entry per line: the lines are joined with newlines again.
            for piece in ('html_insert $text pre {' + text + '}').split('\n'):
                emit(piece)
            emit('html_insert $text norm "\\n\\n"')
            pre=None
        else:
            pre.append(line)
    elif line == '>>>':
        flush()
        pre=[]
    elif line.startswith('='):
        flush()
        level=line[1]; rest=line[3:]
        if '|' in rest:
            head,anchor=rest.split('|')
            emit('set _html_tmp [$text index insert]')
            emit('html_insert $text header%s %s' % (level, brace(head)))
            emit('$text mark set label_%s $_html_tmp' % anchor)
            emit('$text mark gravity label_%s left' % anchor)
            emit('$text tag bind ref_%s <Button-1> [list html_goto $text %s]' % (anchor,anchor))
        else:
            emit('html_insert $text header%s %s' % (level, brace(rest)))
        emit('html_insert $text norm "\\n"')
    elif line.strip()=='':
        flush()
    else:
        para.append(line)
flush()
emit('catch {unset _html_tmp}')
emit('}')
def cstr(s): return '"'+s.replace('\\','\\\\').replace('"','\\"')+'"'
c=['// The user guide as Tk text-widget code, kept in the Tcl array element dayloom(doc): the help',
'// window evaluates it with the variable text naming its text widget.  Generated from the',
'// guide\'s source text doc.txt by doc.py; the runs carry the style tags that the help window',
'// configures.',
'#include "doc.h"','','const char* const guide_lines[] = {']
c+=['    '+cstr(l)+',' for l in out]
c+=['    nullptr,','};','']
open(os.path.join(here,'doc.cpp'),'w').write('\n'.join(c))
