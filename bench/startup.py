#!/usr/bin/env python3
"""Start-up of the command line beside qpdf's: medians of repeated runs.

    python3 bench/startup.py [BUILD_DIR] [--runs N]

Times `folivant-cli --version`, `qpdf --version`, `folivant-cli render`
of the bundled sample (the one `make run` renders, into a fresh file each
run) and `folivant-bench invoice` of one invoice-v1 record (merged, one
worker: start-up, font resolution and template load around one page) in one
run, interleaved so a busy machine weighs on all alike, and
prints per command the medians of wall time, of CPU time (user + system)
and of page faults (the two the machine's load moves least), the ratio of
the two --version times, the load average before and after, how many
shared libraries the program links, how many objects the loader maps for
`folivant-cli --version` (LD_DEBUG=files) and how many of those are display
libraries. With --other BUILD_DIR the same commands of another build (say
main's) run interleaved with them, for a before and after in one run.
"""
import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

DISPLAY_LIBS = re.compile(r"file=\S*lib(gtk|gdk|webkit|javascriptcore|X11)\S* \[0\];  (needed|dynamically loaded)")
MAPPED = re.compile(r"file=(\S+) \[0\];  (needed|dynamically loaded)")


def timed(cmd):
    """Wall seconds, CPU seconds and minor page faults of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, after.ru_minflt - before.ru_minflt


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--runs", type=int, default=30)
    ap.add_argument("--other", help="another build directory to run interleaved (before and after)")
    a = ap.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    record = os.path.join(root, "data", "samples", "sample-record.json")
    invoice = os.path.join(root, "bench", "invoice-v1", "records-1.json")
    builds = [("", a.build)] + ([("other: ", a.other)] if a.other else [])

    def commands(prefix, build, tmp, i):
        cli = os.path.join(build, "bin", "folivant-cli")
        sample = os.path.join(build, "samples", "sample.folv")
        bench = os.path.join(build, "bin", "folivant-bench")
        out = os.path.join(tmp, f"{prefix.strip(': ')}{i}")
        return [(prefix + "folivant-cli --version", [cli, "--version"]),
                (prefix + "folivant-cli render (sample)",
                 [cli, "render", "--template", sample, "--data", record, "--output", out + ".pdf"]),
                (prefix + "folivant-bench invoice (1 record)",
                 [bench, "invoice", invoice, out, "--mode", "merged", "--workers", "1"])]

    names = ["qpdf --version"] + [n for p, b in builds for n, _ in commands(p, b, "", 0)]
    runs = {k: [] for k in names}
    load_before = load()
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(a.runs + 2):  # the first two warm the caches
            t = [("qpdf --version", timed(["qpdf", "--version"]))]
            for prefix, build in builds:
                t += [(n, timed(cmd)) for n, cmd in commands(prefix, build, tmp, i)]
            if i >= 2:
                for k, v in t:
                    runs[k].append(v)
    print(f"load average before {load_before}, after {load()}")
    wall = {}
    for k in names:
        wall[k] = statistics.median(r[0] for r in runs[k]) * 1000
        cpu = statistics.median(r[1] for r in runs[k]) * 1000
        faults = statistics.median(r[2] for r in runs[k])
        print(f"{k:40s} median {wall[k]:7.1f} ms wall, {cpu:6.1f} ms CPU, {faults:6.0f} page faults  ({a.runs} runs)")
    print(f"{'--version beside qpdf':40s} {wall['folivant-cli --version'] / wall['qpdf --version']:.2f}x")
    cli = os.path.join(a.build, "bin", "folivant-cli")
    ldd = subprocess.run(["ldd", os.path.join(a.build, "bin", "folivant")], capture_output=True, text=True).stdout
    print(f"{'libraries linked (ldd)':40s} {len(ldd.splitlines())}")
    env = dict(os.environ, LD_DEBUG="files")
    trace = subprocess.run([cli, "--version"], capture_output=True, text=True, env=env).stderr
    print(f"{'objects mapped for --version':40s} {len(set(m.group(1) for m in MAPPED.finditer(trace)))}")
    print(f"{'display libraries mapped':40s} {len(set(m.group(0) for m in DISPLAY_LIBS.finditer(trace)))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
