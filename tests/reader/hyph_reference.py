#!/usr/bin/env python3
"""Reference hyphenation by pyphen, an independent Liang implementation.

usage: hyph_reference.py patterns.pat.txt left right words.txt
Prints one line per word: the word, a tab, and the character positions
before which a hyphen may go, separated by commas."""
import os
import sys
import tempfile

import pyphen

patterns, left, right, words = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
# pyphen reads hyphen's .dic format: the encoding on the first line, then the patterns.
with open(patterns, encoding='utf-8') as f:
    body = f.read()
with tempfile.NamedTemporaryFile('w', suffix='.dic', encoding='utf-8', delete=False) as dic:
    dic.write('UTF-8\n' + body)
try:
    hyph = pyphen.Pyphen(filename=dic.name, left=left, right=right)
    out = []
    with open(words, encoding='utf-8') as f:
        for line in f:
            word = line.strip()
            if word:
                out.append(word + '\t' + ','.join(str(p) for p in hyph.positions(word)) + '\n')
    sys.stdout.write(''.join(out))
finally:
    os.unlink(dic.name)
