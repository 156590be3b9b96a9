#!/usr/bin/env python3
"""Start-up of the command line beside qpdf's: medians of repeated runs.

    python3 bench/startup.py [BUILD_DIR] [--runs N]

Times `folivant-cli --version`, `qpdf --version` and `folivant-cli render`
of the bundled sample (the one `make run` renders, into a fresh file each
run) in one run, interleaved so a busy machine weighs on all alike, and
prints the medians, the ratio of the two --version times, how many shared
libraries the program links and how many display libraries the loader maps
for `folivant-cli --version` (LD_DEBUG=files).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

DISPLAY_LIBS = re.compile(r"file=\S*lib(gtk|gdk|webkit|javascriptcore|X11)\S* \[0\];  (needed|dynamically loaded)")


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--runs", type=int, default=30)
    a = ap.parse_args()
    cli = os.path.join(a.build, "bin", "folivant-cli")
    sample = os.path.join(a.build, "samples", "sample.folv")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    record = os.path.join(root, "data", "samples", "sample-record.json")
    times = {"folivant-cli --version": [], "qpdf --version": [], "folivant-cli render (sample)": []}
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(a.runs + 2):  # the first two warm the caches
            t = [timed([cli, "--version"]), timed(["qpdf", "--version"]),
                 timed([cli, "render", "--template", sample, "--data", record,
                        "--output", os.path.join(tmp, f"{i}.pdf")])]
            if i >= 2:
                for k, v in zip(times, t):
                    times[k].append(v)
    med = {k: statistics.median(v) * 1000 for k, v in times.items()}
    for k, v in med.items():
        print(f"{k:32s} median {v:7.1f} ms  ({a.runs} runs)")
    print(f"{'--version beside qpdf':32s} {med['folivant-cli --version'] / med['qpdf --version']:.2f}x")
    ldd = subprocess.run(["ldd", os.path.join(a.build, "bin", "folivant")], capture_output=True, text=True).stdout
    print(f"{'libraries linked (ldd)':32s} {len(ldd.splitlines())}")
    env = dict(os.environ, LD_DEBUG="files")
    trace = subprocess.run([cli, "--version"], capture_output=True, text=True, env=env).stderr
    print(f"{'display libraries mapped':32s} {len(set(m.group(0) for m in DISPLAY_LIBS.finditer(trace)))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
