#!/usr/bin/python3
"""The SVG reader on a renderer's conformance cases (tests/fixtures/svg-suite,
MIT licence beside them): each case drawn by `fvdev svg raster` at its
reference picture's size and compared with it, composited on white: a case
passes when 98% of its pixels lie within 8 levels of the reference.

One table: every case must read without error (no case fails whole), and
every case passes except those listed in expected-failures.txt, each with
the reason (a documented limit of the reader: filters, masks, embedded
images, tiled patterns, isolation, blend modes beyond its five, context
paint, paint-order, transform-origin, image-rendering; or a named
shortcoming). A listed case that passes is reported, so the list can
shrink.

Exits 77 (skipped) when fvdev is missing."""
import concurrent.futures
import json
import os
import sys

import numpy
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "pylib"))
from clitest import FVDEV, check, failure, finish, fvdev_batch, scratch_dir  # noqa: E402

SKIP = 77
SUITE = os.path.join(ROOT, "tests", "fixtures", "svg-suite")
SHARE = 0.98
TOLERANCE = 8


def white(path, size):
    """The picture composited on white, cut or padded to size, as RGB."""
    with Image.open(path) as im:
        im = im.convert("RGBA")
        canvas = Image.new("RGBA", size, (255, 255, 255, 255))
        canvas.alpha_composite(im.crop((0, 0, min(size[0], im.width), min(size[1], im.height))), (0, 0))
        return numpy.asarray(canvas.convert("RGB"), dtype=numpy.int16)


def share(ref, got, size):
    return float((numpy.abs(white(ref, size) - white(got, size)).max(axis=2) <= TOLERANCE).mean())


def expected_failures():
    """case -> reason, from expected-failures.txt (case, a tab, the reason)."""
    out = {}
    with open(os.path.join(SUITE, "expected-failures.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            case, reason = line.split("\t", 1)
            out[case] = reason
    return out


def main():
    if not os.path.exists(FVDEV):
        print("SKIP: fvdev is not built at %s" % FVDEV)
        return SKIP
    with open(os.path.join(SUITE, "cases.txt"), encoding="utf-8") as f:
        cases = [line.strip() for line in f if line.strip()]
    xfail = expected_failures()
    for case in xfail:
        check("expected failure %s is a case of the suite" % case, case in cases, True)
    tmp = scratch_dir("svg-suite-")

    def run(i):
        rel = cases[i]
        svg = os.path.join(SUITE, "cases", rel)
        ref = svg[:-4] + ".png"
        with Image.open(ref) as im:
            size = im.size
        p = fvdev_batch("svg", "parse", svg, ok=False, text=True)
        if p.returncode != 0:
            return rel, None, p.stderr.strip()[:160]
        width_mm = json.loads(p.stdout)["W"]
        if not width_mm or width_mm <= 0:
            return rel, None, "no width"
        got = os.path.join(tmp, "c%03d.png" % i)
        q = fvdev_batch("svg", "raster", svg, "%.6f" % (size[0] * 25.4 / width_mm), got, ok=False, text=True)
        if q.returncode != 0:
            return rel, None, q.stderr.strip()[:160]
        s = share(ref, got, size)
        os.remove(got)
        return rel, s, None

    passes = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for rel, s, why in pool.map(run, range(len(cases))):
            if s is None:
                failure("case %s reads" % rel, why)
                continue
            ok = s >= SHARE
            passes += ok
            if rel in xfail:
                if ok:
                    print("NOTE: expected failure %s passes (%.4f); %s" % (rel, s, xfail[rel]))
                continue
            check("case %s within %d levels on >= %.2f of pixels (%.4f)" % (rel, TOLERANCE, SHARE, s), ok, True)
    print("suite: %d of %d cases pass, %d listed as expected failures" % (passes, len(cases), len(xfail)))
    finish()


if __name__ == "__main__":
    sys.exit(main())
