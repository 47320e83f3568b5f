#!/usr/bin/env python3
"""Turning through PDFs: our page drawing beside MuPDF's "mutool draw -c gray"
on a run of new pages of each PDF (each page drawn once, 980 x 1268 for a
letter page), both timed by the benchmarks BM_FixedRenderPdfNewPages,
BM_FixedRenderPdfNewPagesInBands and BM_MutoolDrawNewPages in one
folivex_bench process, run R times. Prints per PDF the medians of wall and
CPU (every thread) per page and their ratios to mutool's, with the load
average before each run (the machine may be shared).

  tools/bench_pdf_pages.py [--runs 3] [--pin CPU] [--binary build/folivex_bench] [PDF...]

Without PDFs it takes the Debian manuals that are installed (r-doc-pdf,
zsh-common, shared-mime-info, libtasn1-doc).
"""
import argparse
import json
import os
import statistics
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEBIAN_PDFS = [
    "/usr/share/doc/r-doc-pdf/manual/R-intro.pdf",
    "/usr/share/doc/r-doc-pdf/manual/R-exts.pdf",
    "/usr/share/doc/r-doc-pdf/manual/R-admin.pdf",
    "/usr/share/doc/zsh-common/zsh.pdf",
    "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
    "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
]
KINDS = ["BM_FixedRenderPdfNewPages", "BM_FixedRenderPdfNewPagesInBands", "BM_MutoolDrawNewPages"]


def one_run(binary, pdfs, pin):
    command = [binary, "--benchmark_filter=NewPages", "--benchmark_format=json"]
    if pin is not None:
        command = ["taskset", "-c", str(pin)] + command
    env = dict(os.environ, FOLIVEX_BENCH_PDFS=":".join(pdfs))
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if "error_occurred" in b and b["error_occurred"]:
            continue
        kind, name = b["name"].split("/")[0], b["name"].split("/")[1]
        figures[(kind, name)] = (b["page_wall_ms"], b["page_cpu_ms"])
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pin", type=int, default=None, help="the one CPU to run on (taskset -c)")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "folivex_bench"))
    parser.add_argument("pdfs", nargs="*")
    args = parser.parse_args()
    pdfs = args.pdfs or [p for p in DEBIAN_PDFS if os.path.exists(p)]
    runs = []
    for i in range(args.runs):
        load = os.getloadavg()[0]
        runs.append(one_run(args.binary, pdfs, args.pin))
        print(f"run {i + 1}: load average {load:.1f}", flush=True)
    print(("pinned to CPU %d" % args.pin) if args.pin is not None else "unpinned")
    print(f"{'pdf':32} {'ours wall':>9} {'cpu':>6} {'bands wall':>10} {'cpu':>6} {'mutool wall':>11} {'cpu':>6}"
          f" {'ratio wall':>10} {'cpu':>5} {'bands wall':>10} {'cpu':>5}")
    ratios = []
    for pdf in pdfs:
        name = os.path.basename(pdf)
        med = {}
        for kind in KINDS:
            got = [r[(kind, name)] for r in runs if (kind, name) in r]
            if got:
                med[kind] = (statistics.median(g[0] for g in got), statistics.median(g[1] for g in got))
        if len(med) < len(KINDS):
            print(f"{name:32} (not measured)")
            continue
        ours, bands, mutool = (med[k] for k in KINDS)
        rw, rc = ours[0] / mutool[0], ours[1] / mutool[1]
        bw, bc = bands[0] / mutool[0], bands[1] / mutool[1]
        ratios.append((rw, rc))
        print(f"{name:32} {ours[0]:9.2f} {ours[1]:6.2f} {bands[0]:10.2f} {bands[1]:6.2f} {mutool[0]:11.2f}"
              f" {mutool[1]:6.2f} {rw:10.2f} {rc:5.2f} {bw:10.2f} {bc:5.2f}")
    if ratios:
        print(f"median ratio to mutool: wall {statistics.median(r[0] for r in ratios):.2f}"
              f"  cpu {statistics.median(r[1] for r in ratios):.2f}  (ms per page; load average now"
              f" {os.getloadavg()[0]:.1f})")


if __name__ == "__main__":
    main()
