#!/usr/bin/env python3
"""Instructions per invoice page: callgrind over two record counts.

    python3 bench/invoice_per_page.py [BUILD_DIR] [--small 10] [--large 50]
        [--workers 1] [--top 25] [--keep DIR]

Runs `folivant-bench invoice` under `valgrind --tool=callgrind` (merged mode,
one worker by default) over the first SMALL and the first LARGE records of
bench/invoice-v1/records-1000.json, and prints the total instructions of
each run and (large - small) / (large - small records): what one more page
costs, with start-up, fonts, template and the file's close taken out
(printed apart as "once": the small run less its pages);
apart, what the program's own count of the written pages (after its clock
stops) and its reading of the records (before it starts) cost of it. With --top it also prints the functions with the most exclusive instructions in
the large run beside those of the small one, per page (needs
callgrind_annotate). --keep keeps the callgrind files.

The instruction count is the figure to compare between builds: unlike time
it does not move with the machine's load.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOTAL = re.compile(r"^summary:\s+(\d+)", re.M)
LINE = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)$")


def run(bench, records, out, workers, cgfile):
    # Several workers take turns as the threads of a busy machine would
    # rather than each running until it blocks (valgrind's default), which
    # would hide the pages whose glyph codes another worker numbered first.
    fair = ["--fair-sched=yes"] if workers > 1 else []
    cmd = ["valgrind", "--tool=callgrind"] + fair + ["--callgrind-out-file=" + cgfile, bench, "invoice", records, out,
                                                      "--mode", "merged", "--workers", str(workers)]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(cgfile, encoding="utf-8", errors="replace") as f:
        m = TOTAL.search(f.read())
    if not m:
        sys.exit("no summary in " + cgfile)
    return int(m.group(1))


def exclusive(cgfile):
    """Exclusive instructions per function name."""
    out = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", cgfile], check=True,
                         capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        m = LINE.match(line)
        if m:
            name = m.group(2).split(" [")[0]
            table[name] = table.get(name, 0) + int(m.group(1).replace(",", ""))
    return table


def inclusive_of(cgfile, needle):
    """Inclusive instructions of the first function whose name holds needle."""
    out = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", cgfile], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = LINE.match(line)
        if m and needle in m.group(2):
            return int(m.group(1).replace(",", ""))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--small", type=int, default=10)
    ap.add_argument("--large", type=int, default=50)
    ap.add_argument("--workers", type=int, default=1)
    ap.add_argument("--top", type=int, default=0)
    ap.add_argument("--keep")
    a = ap.parse_args()
    if a.large <= a.small:
        sys.exit("--large must exceed --small")
    bench = os.path.join(a.build, "bin", "folivant-bench")
    with open(os.path.join(HERE, "invoice-v1", "records-1000.json"), encoding="utf-8") as f:
        records = json.load(f)
    if a.large > len(records):
        sys.exit("at most %d records" % len(records))
    work = a.keep or tempfile.mkdtemp(prefix="invoice-per-page-")
    os.makedirs(work, exist_ok=True)
    totals, files = {}, {}
    for n in (a.small, a.large):
        path = os.path.join(work, "records-%d.json" % n)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(records[:n], f)
        files[n] = os.path.join(work, "callgrind-%d.out" % n)
        totals[n] = run(bench, path, os.path.join(work, "out-%d" % n), a.workers, files[n])
        print("%d records: %.1f M instructions" % (n, totals[n] / 1e6))
    per = (totals[a.large] - totals[a.small]) / (a.large - a.small)
    print("per page: %.3f M instructions (workers %d)" % (per / 1e6, a.workers))
    # What does not grow with the records: start-up, fonts, template, the
    # first page's one-time work and the file's close.
    print("once: %.1f M instructions" % ((totals[a.small] - a.small * per) / 1e6))
    # The program counts the pages by reading its files back after the clock
    # stops; that is the benchmark's own check, not the export's work.
    # (PageInfoFile in builds that listed every page to count them.)
    def grown(needles):
        return max((inclusive_of(files[a.large], n) - inclusive_of(files[a.small], n)) / (a.large - a.small)
                   for n in needles)
    check = grown(["PageCountFile(", "PageInfoFile("])
    # The records are read before the clock starts: also not the export's.
    # (readRecords( in builds that read them through a function of their own.)
    records_read = grown(["readRecords(", "base::ParseJsonDigits"])
    print("  of which reading the written file back (after the clock): %.3f M; reading the records (before it) "
          "%.3f M; the export alone %.3f M" % (check / 1e6, records_read / 1e6, (per - check - records_read) / 1e6))
    if a.top:
        small, large = exclusive(files[a.small]), exclusive(files[a.large])
        rows = sorted(((large.get(k, 0) - small.get(k, 0)) / (a.large - a.small), k) for k in large)
        print("per page by function (exclusive):")
        for v, k in reversed(rows[-a.top:]):
            print("  %9.0f  %s" % (v, k))
    if not a.keep:
        subprocess.run(["rm", "-rf", work], check=False)


if __name__ == "__main__":
    main()
