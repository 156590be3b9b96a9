#!/usr/bin/python3
"""Stroke and offset outlines through fvdev checked against shapely.

- A round-capped line encloses its rectangle plus a circle (20 + pi).
- The unit square grown by 0.1, whichever way it runs, encloses
  1 + 4*0.1 + pi*0.01 with bounds -0.1 to 1.1; a tiny offset changes nothing.
- For seeded random polylines whose turns stay below 120 degrees, the area
  of `stroke W butt miter` agrees with shapely's flat-capped, mitred buffer
  of W/2 within 1e-3 relative; every output ring is valid, outer rings run
  counter-clockwise and holes clockwise.
- Hostile dash input returns at once with the documented answers.
"""
import math
import os
import random
import subprocess
import sys

from shapely.geometry import LinearRing, LineString, Polygon

from flat_svg_path import subpaths

FVDEV = os.path.join(os.environ.get("FOLIVANT_BIN", "build/bin"), "fvdev")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import fvdev_batch  # noqa: E402  one fvdev process for the many calls

failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def fvdev(*args):
    res = fvdev_batch("geom", *args, ok=False, text=True)
    if res.returncode != 0:
        raise RuntimeError("fvdev geom %s: %s" % (" ".join(args), res.stderr.strip()))
    return res.stdout.strip()


def rings(d):
    """Closed rings of flat SVG path data (M, L, H, V, z only)."""
    out = []
    for pts, closed in subpaths(d):
        if not closed:
            raise ValueError("open subpath in " + d)
        out.append(pts)
    return out


def enclosed(d):
    """Signed area of all rings (outer rings positive, holes negative)."""
    total = 0.0
    for r in rings(d):
        ring = LinearRing(r)
        if not ring.is_valid:
            fail("invalid ring in " + d[:80])
        a = Polygon(ring).area
        total += a if ring.is_ccw else -a
    return total


def bounds(d):
    pts = [p for r in rings(d) for p in r]
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return min(xs), min(ys), max(xs), max(ys)


def check_fixed():
    a = enclosed(fvdev("stroke", "2", "round", "miter", "M0 0L10 0"))
    if abs(a - (20 + math.pi)) > 0.05:
        fail("round cap area %g" % a)
    want = 1 + 4 * 0.1 + math.pi * 0.01
    for d in ("M0 0H1V1H0z", "M0 0V1H1V0z"):
        out = fvdev("offset", "0.1", d)
        a = enclosed(out)
        if abs(a - want) > 0.01:
            fail("offset 0.1 %s: area %g, want %g" % (d, a, want))
        b = bounds(out)
        for got, w in zip(b, (-0.1, -0.1, 1.1, 1.1)):
            if abs(got - w) > 0.02:
                fail("offset 0.1 %s: bounds %s" % (d, b))
                break
    if fvdev("offset", "1e-11", "M0 0H1V1H0z") != "M0 0H1V1H0z":
        fail("tiny offset changed the path")
    for args, want in ((("dash", "0", "1e-9,1e-9", "M0 0H1000000"), "M0 0H1e6"),
                       (("dash", "inf", "2,1", "M0 0H10"), "M0 0H2M3 0H5M6 0H8M9 0H10"),
                       (("dash", "-7", "2,1", "M0 0H10"), "M1 0H3M4 0H6M7 0H9"),
                       (("dash", "1e300", "nan,1", "M0 0H10"), ""),
                       (("dash", "-1e300", "1e308,1e308", "M0 0H10"), "M0 0H10")):
        got = fvdev(*args)
        if got != want:
            fail("%s: %r, want %r" % (" ".join(args), got, want))


def random_polyline(rng):
    n = rng.randint(2, 8)
    x, y = rng.uniform(-20, 20), rng.uniform(-20, 20)
    heading = rng.uniform(0, 2 * math.pi)
    pts = [(round(x, 3), round(y, 3))]
    for _ in range(n):
        length = rng.uniform(1, 10)
        x += length * math.cos(heading)
        y += length * math.sin(heading)
        pts.append((round(x, 3), round(y, 3)))
        heading += math.radians(rng.uniform(-115, 115))
    return pts


def check_random():
    rng = random.Random(1907)
    for case in range(300):
        pts = random_polyline(rng)
        w = round(rng.uniform(0.1, 1.5), 3)
        d = "M" + "L".join("%r %r" % p for p in pts)
        out = fvdev("stroke", repr(w), "butt", "miter", d)
        got = enclosed(out)
        want = LineString(pts).buffer(w / 2, cap_style=2, join_style=2, mitre_limit=4).area
        if abs(got - want) > 1e-3 * want:
            fail("case %d: stroke %r of %s: area %.9g, shapely %.9g" % (case, w, d, got, want))


def main():
    check_fixed()
    check_random()
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
