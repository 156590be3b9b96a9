#!/usr/bin/python3
"""The relation sweep through fvdev compared with shapely's DE-9IM matrix.

Seeded random pairs: polygon/polygon, polygon/open line and open
line/polygon, half with free coordinates and half on a small integer grid
(so that vertices coincide and edges run along each other). Every dimension
digit of shapely's matrix maps to "T" and "F" stays "F"; the nine letters
must equal `fvdev geom relate`. Polygons are simple star shapes (checked
valid), lines are simple and never closed, so both tools see the same
areas and lines. Also checks that `path-contains`, `path-touches` and
`path-overlaps` agree with the matrix.
"""
import os
import random
import subprocess
import sys

from shapely.geometry import LineString, Polygon

FVDEV = os.path.join(os.environ.get("FOLIVANT_BIN", "build/bin"), "fvdev")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import fvdev_batch  # noqa: E402  one fvdev process for the many calls


def fvdev(*args):
    r = fvdev_batch("geom", *args, ok=False, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"fvdev geom {' '.join(args)}: {r.stderr.strip()}")
    return r.stdout.strip()


def num(v):
    return repr(float(v))


def svg(points, closed):
    d = "M" + " L".join(f"{num(x)} {num(y)}" for x, y in points)
    return d + ("z" if closed else "")


def star(rng, grid):
    n = rng.randint(3, 9)
    cx, cy = rng.uniform(-2, 2), rng.uniform(-2, 2)
    pts = []
    for k in range(n):
        import math
        a = 2 * math.pi * (k + rng.uniform(-0.3, 0.3)) / n
        r = rng.uniform(0.5, 3)
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        if grid:
            x, y = round(x), round(y)
        pts.append((x, y))
    # Drop repeats (grid rounding).
    out = []
    for p in pts:
        if not out or out[-1] != p:
            out.append(p)
    while len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return out


def polygon(rng, grid):
    while True:
        pts = star(rng, grid)
        if len(pts) < 3:
            continue
        poly = Polygon(pts)
        if poly.is_valid and poly.area > 0.01:
            return pts, poly


def line(rng, grid):
    while True:
        n = rng.randint(2, 4)
        pts = []
        for _ in range(n):
            x, y = rng.uniform(-4, 4), rng.uniform(-4, 4)
            if grid:
                x, y = round(x), round(y)
            if not pts or pts[-1] != (x, y):
                pts.append((x, y))
        if len(pts) < 2 or pts[0] == pts[-1]:
            continue
        ls = LineString(pts)
        # Simple lines without collinear turns back, so the outline the
        # builders keep is the same line.
        if ls.is_simple and ls.length > 0.01:
            return pts, ls


def letters(de9im):
    return "".join("F" if c == "F" else "T" for c in de9im)


def main():
    rng = random.Random(20240611)
    failures = []
    count = 0
    for i in range(360):
        grid = i % 2 == 1
        kind = i % 3
        if kind == 0:
            (pa, ga), (pb, gb) = polygon(rng, grid), polygon(rng, grid)
            da, db = svg(pa, True), svg(pb, True)
        elif kind == 1:
            (pa, ga), (pb, gb) = polygon(rng, grid), line(rng, grid)
            da, db = svg(pa, True), svg(pb, False)
        else:
            (pa, ga), (pb, gb) = line(rng, grid), polygon(rng, grid)
            da, db = svg(pa, False), svg(pb, True)
        want = letters(ga.relate(gb))
        got = fvdev("relate", da, db)
        count += 1
        if got != want:
            failures.append(f"relate {da!r} {db!r}: got {got}, shapely {want}")
            continue
        # The Path questions follow from the matrix.
        covers = want[6] == "F" and want[7] == "F" and "T" in (want[0], want[1], want[3], want[4])
        checks = {
            "path-contains": covers,
            "path-touches": "T" in (want[0], want[1], want[3], want[4]),
            "path-overlaps": want[0] == "T",
        }
        if i % 6 == 0:
            for op, expect in checks.items():
                if fvdev(op, da, db) != ("true" if expect else "false"):
                    failures.append(f"{op} {da!r} {db!r}: want {expect}")
    for f in failures[:20]:
        print(f)
    print(f"{count} pairs, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
