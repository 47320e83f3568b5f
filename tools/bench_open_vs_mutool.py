#!/usr/bin/env python3
"""The program's "--bench-open" as a whole process beside MuPDF's "mutool run"
opening and laying out the same book at the same page size (1072 x 1448,
14 pt), each started R times in turn; medians of the wall time and of the
CPU time (user + system, from the process's own accounting), and of the
first open + layout as each times it inside its own process ("--bench-open"
prints its open and layout; the script reads the clock around MuPDF's open,
layout and page count).

  tools/bench_open_vs_mutool.py [--runs 15] [--binary build/folivex] [BOOK]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MUTOOL_SCRIPT = """var t0 = Date.now();
var doc = new Document(scriptArgs[0]);
doc.layout(1072, 1448, 14);
doc.countPages();
print("inside " + (Date.now() - t0));
"""


def inside_ms(output):
    """The open + layout time a run printed: "open A ms  layout B ms ..." or "inside C"."""
    fields = output.split()
    if fields and fields[0] == "inside":
        return float(fields[1])
    return float(fields[fields.index("open") + 1]) + float(fields[fields.index("layout") + 1])


def timed(command, env):
    """(wall ms, cpu ms, open + layout ms as printed) of one run of command."""
    t0 = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    output = process.stdout.read().decode()
    _, status, usage = os.wait4(process.pid, 0)
    wall = (time.monotonic() - t0) * 1000.0
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s failed" % command[0])
    return wall, (usage.ru_utime + usage.ru_stime) * 1000.0, inside_ms(output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "folivex"))
    parser.add_argument("book", nargs="?", default=os.path.join(ROOT, "tests", "fixtures", "books",
                                                                  "pride-and-prejudice.epub"))
    a = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="folivex-bench-") as data:
        script = os.path.join(data, "layout.js")
        with open(script, "w") as f:
            f.write(MUTOOL_SCRIPT)
        env = dict(os.environ, VINK_DATA=data)
        ours, theirs = [], []
        for _ in range(a.runs):
            ours.append(timed([a.binary, "--bench-open", a.book], env))
            theirs.append(timed(["mutool", "run", script, a.book], env))
    for name, runs in (("--bench-open", ours), ("mutool run", theirs)):
        print("%-12s wall %.1f ms, cpu %.1f ms (medians of %d)"
              % (name, statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs), a.runs))
    print("ratio       wall %.3f, cpu %.3f" % (statistics.median(r[0] for r in ours) / statistics.median(r[0] for r in theirs),
                                                statistics.median(r[1] for r in ours) / statistics.median(r[1] for r in theirs)))
    ours_inside = statistics.median(r[2] for r in ours)
    theirs_inside = statistics.median(r[2] for r in theirs)
    print("open + layout inside the process: ours %.2f ms, mutool %.1f ms, ratio %.3f (medians of %d)"
          % (ours_inside, theirs_inside, ours_inside / theirs_inside, a.runs))


if __name__ == "__main__":
    main()
