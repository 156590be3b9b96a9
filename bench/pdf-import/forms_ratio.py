#!/usr/bin/python3
"""Forms sharing one resource dictionary, timed in one run beside pdftotext:
N forms (100 and 200 by default), each naming the same resource dictionary
with NAMES font names for one embedded TrueType font, made by the text
fixtures' script (../shared/fixtures/pdf-text-2/mk_cmap_forms.py, or FIXTURE_SCRIPT).
Prints, per N, the median wall time of `fvdev pdfimport parse` and of
`pdftotext`, their ratio, and the import's growth from the first N to the
last (linear: about the ratio of the Ns).

Usage: forms_ratio.py BUILD_BIN [N ...] [--names K] [--font TTF] [--runs R]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCRIPT = os.path.join(HERE, "..", "..", "..", "..", "shared", "fixtures", "pdf-text-2", "mk_cmap_forms.py")


def timed(cmd, runs):
    times = []
    for _ in range(runs):
        t = time.monotonic()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.monotonic() - t)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("n", nargs="*", type=int, default=[100, 200])
    ap.add_argument("--names", type=int, default=20)
    ap.add_argument("--font", default="/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    script = os.environ.get("FIXTURE_SCRIPT", DEFAULT_SCRIPT)
    fvdev = os.path.join(a.bin, "fvdev")
    first = None
    with tempfile.TemporaryDirectory() as tmp:
        for n in a.n:
            pdf = os.path.join(tmp, "forms-shared%d-%d.pdf" % (a.names, n))
            subprocess.run([sys.executable, script, "forms-shared", pdf, str(n), a.font, str(a.names)], check=True)
            ours = timed([fvdev, "pdfimport", "parse", pdf], a.runs)
            reader = timed(["pdftotext", pdf, "-"], a.runs)
            first = first or (n, ours)
            print("forms %d: import %.3f s, pdftotext %.3f s, ratio %.1fx; import growth %.2fx for %.1fx the forms"
                  % (n, ours, reader, ours / reader, ours / first[1], n / first[0]))


if __name__ == "__main__":
    main()
