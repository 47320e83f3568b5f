#!/usr/bin/env python3
"""Start-up time of the real program under Xvfb, from exec to its first screen.

A data folder is made with a library of N books (copies of a small seed book
under their own names, and Pride and Prejudice read last), the program is
started once with the book to make its caches and once without, and then it
is started R times each way:
  home    the normal start: the library's first page
  --open  started with the book: its first page
Each figure is the time from just before exec to the program's timing mark
"start:first-screen" (FV_TIMING, CLOCK_MONOTONIC like Python's monotonic
clock), with the medians of the steps on the way: "start:host" (the program
loaded, the data folder ready), "start:window" (window and renderer made),
"start" (the application thread begins), "start:splash" (the splash shown).

  tools/startup_time.py [--books 3000] [--runs 9] [--binary build/folivex]
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOOKS = os.path.join(ROOT, "tests", "fixtures", "books")


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def marks(log):
    out = {}
    try:
        with open(log) as f:
            for line in f:
                m = re.match(r"mark (\S+) t=([0-9.]+)", line)
                if m and m.group(1) not in out:
                    out[m.group(1)] = float(m.group(2))
    except FileNotFoundError:
        pass
    return out


STEPS = ["start:host", "start:window", "start", "start:splash", "start:first-screen"]


def run_once(binary, data, display, args, settle=0.0):
    """{step: ms after exec} of one start, then a clean quit."""
    log = os.path.join(data, "tmp", "fv-timing.log")
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, VINK_DATA=data, DISPLAY=display, FV_TIMING="1", SDL_AUDIODRIVER="dummy")
    t0 = time.monotonic() * 1000.0
    program = subprocess.Popen([binary] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    got = {}
    while time.monotonic() < deadline:
        got = marks(log)
        if "start:first-screen" in got:
            break
        if program.poll() is not None:
            sys.exit("the program ended before its first screen")
        time.sleep(0.002)
    time.sleep(settle)
    program.send_signal(signal.SIGTERM)  # a close request: it saves and ends
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    if "start:first-screen" not in got:
        sys.exit("no first screen within 60 s")
    return {step: got[step] - t0 for step in STEPS if step in got}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--books", type=int, default=3000)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "folivex"))
    a = parser.parse_args()

    data = tempfile.mkdtemp(prefix="folivex-startup-")
    xvfb, display = start_xvfb()
    try:
        docs = os.path.join(data, "documents")
        os.makedirs(docs)
        os.makedirs(os.path.join(data, "tmp"))
        small = os.path.join(BOOKS, "the-law.epub")
        for i in range(a.books - 1):
            os.link(small, os.path.join(docs, "Book %04d.epub" % (i + 1)))
        pride = os.path.join(docs, "pride-and-prejudice.epub")
        shutil.copy(os.path.join(BOOKS, "pride-and-prejudice.epub"), pride)

        # Caches made, and the book read last, as on any day after the first.
        run_once(a.binary, data, display, ["--open", pride], settle=1.0)
        run_once(a.binary, data, display, [], settle=3.0)

        for name, args in (("home", []), ("--open", ["--open", pride])):
            runs = [run_once(a.binary, data, display, args) for _ in range(a.runs)]
            firsts = [r["start:first-screen"] for r in runs]
            steps = ", ".join("%s %.1f" % (step, statistics.median(r[step] for r in runs))
                              for step in STEPS[:-1] if all(step in r for r in runs))
            print("%-7s %d books: first screen %.1f ms after exec (median of %d; min %.1f, max %.1f); on the way: %s"
                  % (name, a.books, statistics.median(firsts), a.runs, min(firsts), max(firsts), steps))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
