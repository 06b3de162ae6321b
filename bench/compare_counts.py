#!/usr/bin/env python3
"""Several counts from one Dornick run against one count, and the hierarchy run against a plain one.

    /usr/bin/python3 bench/compare_counts.py [--build BUILD] [--sizes 1mp,4mp]
        [--counts none,10,20,40,100] [--single 40] [--runs 3] [--fast]

For every input it alternates, RUNS times: one run for the single count, one run
for the whole list, one run without a count and one without a count that also
writes the hierarchy (--hierarchy), and reports medians of CPU time (user +
system) and wall time of the whole process, with the ratios to the single-count
and the plain run. Every map of the list is compared with the map of a run for
that count alone. With PYTHONPATH naming BUILD/python it also times, in one
Python process, veskar.hierarchy() against veskar.segment() without a count and
the hierarchy's labels(n) for a few n. --fast runs everything in the fast mode
(two threads). Inputs as in compare_baseline.py.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from compare_baseline import make_input


def run(build, arguments):
    """CPU and wall seconds of one Dornick run."""
    proc = subprocess.run(["/usr/bin/time", "-f", "%e %U %S", os.path.join(build, "app", "Dornick")] + arguments,
                          capture_output=True, text=True)
    if proc.returncode != 0:
        raise SystemExit("compare_counts.py: Dornick %s failed: %s" % (" ".join(arguments), proc.stderr))
    wall, user, system = (float(v) for v in proc.stderr.strip().splitlines()[-1].split())
    return user + system, wall


def read(path):
    with open(path, "rb") as stream:
        return stream.read()


def time_module(image, counts, mode):
    """Seconds of segment() without a count and of hierarchy() (the less of two alternated runs
    each: a process's first run pays for fresh memory), and of its labels(n) at each count."""
    try:
        import veskar
    except ImportError:
        return None
    pixels = veskar.read_image(image)
    plain, run_time = [], []
    for _ in range(2):
        started = time.process_time()
        veskar.segment(pixels, **mode)
        plain.append(time.process_time() - started)
        started = time.process_time()
        tree = veskar.hierarchy(pixels, **mode)
        run_time.append(time.process_time() - started)
    labels = []
    for n in counts:
        started = time.process_time()
        tree.labels(n)
        labels.append(time.process_time() - started)
    return min(plain), min(run_time), labels


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    ap.add_argument("--sizes", default="1mp,4mp")
    ap.add_argument("--counts", default="none,10,20,40,100")
    ap.add_argument("--single", default="40")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--fast", action="store_true")
    opt = ap.parse_args()
    flags = ["--fast", "--threads", "2"] if opt.fast else []
    mode = {"fast": True, "threads": 2} if opt.fast else {}
    counts = opt.counts.split(",")
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.pgm")
        print("input      |  CPU s: one count  list  ratio | plain  hierarchy  ratio |"
              "  wall s: one count  list  ratio | plain  hierarchy  ratio | maps")
        for size in opt.sizes.split(","):
            image = make_input(work, size, "photo")
            kinds = {"one": ["AS", image, out, opt.single], "list": ["AS", image, out, opt.counts],
                     "plain": ["AS", image, out], "hierarchy": ["AS", image, out, "--hierarchy",
                                                                os.path.join(work, "h.png")]}
            times = {kind: [] for kind in kinds}
            kinds = {kind: arguments + flags for kind, arguments in kinds.items()}
            for _ in range(opt.runs):
                for kind, arguments in kinds.items():
                    times[kind].append(run(opt.build, arguments))
            run(opt.build, kinds["list"])
            listed = {c: read(os.path.join(work, "out-%s.pgm" % c)) for c in counts}
            same = True
            for c in counts:
                run(opt.build, ["AS", image, out] + ([] if c == "none" else [c]) + flags)
                same = same and read(out) == listed[c]
            cpu = {k: statistics.median(t[0] for t in v) for k, v in times.items()}
            wall = {k: statistics.median(t[1] for t in v) for k, v in times.items()}
            row = "%-10s |" % size
            for m in (cpu, wall):
                row += " %17.2f %5.2f %6.2f | %5.2f %10.2f %6.2f |" % (
                    m["one"], m["list"], m["list"] / m["one"], m["plain"], m["hierarchy"],
                    m["hierarchy"] / m["plain"])
            print(row + (" same" if same else " DIFFERENT"), flush=True)
            module = time_module(image, [int(c) for c in counts if c != "none"], mode)
            if module:
                plain, run_time, labels = module
                print("    module CPU s: segment %.2f, hierarchy %.2f (%.2f), labels(n) %s (at most %.1f %% of the run)"
                      % (plain, run_time, run_time / plain, " ".join("%.3f" % t for t in labels),
                         100 * max(labels) / run_time), flush=True)


if __name__ == "__main__":
    main()
