#!/usr/bin/env python3
"""Writes display/combining_marks.inc: the runs of code points that are
combining marks (general categories Mn and Me) in the Unicode version of the
python3 that runs it, as {first, last} pairs in rising order. Spacing marks
(Mc) take room of their own and are left out.
Usage: python3 tools/make-combining-marks.py > display/combining_marks.inc"""
import sys
import unicodedata

runs = []
for cp in range(0x110000):
    if unicodedata.category(chr(cp)) in ("Mn", "Me"):
        if runs and runs[-1][1] == cp - 1:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp])
out = sys.stdout
out.write("// Made by tools/make-combining-marks.py (Unicode %s): runs of combining\n"
          "// marks (Mn, Me), first and last code point.\n" % unicodedata.unidata_version)
for first, last in runs:
    out.write("{0x%04X, 0x%04X},\n" % (first, last))
