#!/usr/bin/env python3
"""The program's "--bench-open" of a large PDF with an outline beside MuPDF
opening the same file, counting its pages and loading its outline inside
"mutool run": what a reader must do before it can show the first page and
its contents. The PDF (480 pages of text, 24 chapters of 20 sections in its
outline, like a manual) is made afresh in a scratch folder, or BOOK is used.
Each side runs R times as a fresh process; medians of the open times.

  tools/bench_pdf_open.py [--runs 15] [--binary build/folivex] [--pages 480] [BOOK]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "pdf"))
import make_fixtures  # noqa: E402  (write_pdf and text_lines)

# The time of open + countPages + loadOutline, in ms, measured inside MuPDF.
MUTOOL_SCRIPT = """var t0 = Date.now();
var doc = new Document(scriptArgs[0]);
var pages = doc.countPages();
var outline = doc.loadOutline();
var t1 = Date.now();
print("mupdf " + (t1 - t0) + " ms pages " + pages + " outline " + (outline ? outline.length : 0));
"""


def make_manual(path, pages):
    words = ("the manual explains each option of the program with examples and notes on "
             "configuration files packages services networks users groups permissions").split()
    contents = []
    for n in range(pages):
        lines = ["Chapter %d, page %d" % (n // 20 + 1, n + 1)]
        for i in range(40):
            lines.append(" ".join(words[(n + i + k) % len(words)] for k in range(12)))
        contents.append(make_fixtures.text_lines(lines, size=9, top=570, leading=13))
    chapters = []
    per = 20
    for c in range(0, pages, per):
        sections = [("Section %d.%d" % (c // per + 1, s + 1), c + s, []) for s in range(min(per, pages - c))]
        chapters.append(("Chapter %d" % (c // per + 1), c, sections))
    make_fixtures.write_pdf(path, contents, info={"Title": "A Generated Manual"}, outline=chapters)


def run(command, pattern):
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    m = re.search(pattern, out)
    if not m:
        raise SystemExit("no time in: %s" % out)
    return float(m.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "folivex"))
    parser.add_argument("--pages", type=int, default=480)
    parser.add_argument("book", nargs="?")
    a = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="folivex-pdf-bench-") as scratch:
        book = a.book or os.path.join(scratch, "manual.pdf")
        if not a.book:
            make_manual(book, a.pages)
        script = os.path.join(scratch, "open.js")
        with open(script, "w") as f:
            f.write(MUTOOL_SCRIPT)
        data = os.path.join(scratch, "data")
        os.makedirs(data)
        os.environ["VINK_DATA"] = data
        ours, theirs = [], []
        for _ in range(a.runs):
            ours.append(run([a.binary, "--bench-open", book], r"open ([0-9.]+) ms"))
            theirs.append(run(["mutool", "run", script, book], r"mupdf ([0-9.]+) ms"))
    o, t = statistics.median(ours), statistics.median(theirs)
    print("--bench-open open %.2f ms; mutool open + countPages + loadOutline %.2f ms (medians of %d)" % (o, t, a.runs))
    print("ratio %.3f" % (o / t if t > 0 else float("inf")))


if __name__ == "__main__":
    main()
