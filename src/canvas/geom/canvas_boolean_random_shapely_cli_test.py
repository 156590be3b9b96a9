#!/usr/bin/python3
"""Settle, and, or and xor through fvdev on seeded random paths with lines,
Bezier curves and elliptic arcs, compared with shapely.

Three kinds of case, in turn:
- a self-intersecting closed path A and another B: `and`, `or` and `xor`
  under the non-zero rule;
- the unsettled stroke outline of a random path (open or closed), settled
  under the positive rule, as Stroke does;
- the unsettled offset outline of a random closed path, settled under the
  positive rule, as Offset does.
The oracle flattens the same path data with `fvdev geom flatten 0.01` (the
flattening the sweep applies) and builds each operand's filled region in
shapely: the outlines are noded, and each face is kept when the winding
number at an interior point satisfies the fill rule. No operation may fault
and every area must agree within 1e-6 relative to the operands' area.

FOLIVANT_RANDOM_CASES sets the number of cases (default 240).
"""
import math
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from shapely.geometry import LineString, Polygon
from shapely.ops import polygonize, unary_union

from flat_svg_path import signed_area, subpaths, winding

FVDEV = os.path.join(os.environ.get("FOLIVANT_BIN", "build/bin"), "fvdev")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import fvdev_batch  # noqa: E402  one fvdev process for the many calls


def rings(d):
    return [r for r, closed in subpaths(d) if closed and len(r) >= 3]


def region(rs, rule):
    lines = [LineString(r + [r[0]]) for r in rs if len(set(r)) >= 2]
    if not lines:
        return Polygon()
    keep = []
    for face in polygonize(unary_union(lines)):
        q = face.representative_point()
        w = winding(rs, (q.x, q.y))
        if (w != 0) if rule == "nonzero" else (w > 0):
            keep.append(face)
    return unary_union(keep) if keep else Polygon()


def fvdev(*args):
    res = fvdev_batch("geom", *args, ok=False, text=True)
    if res.returncode != 0:
        raise RuntimeError("fvdev geom %s: %s" % (" ".join(args[:1]), res.stderr.strip()))
    return res.stdout.strip()


def flat_rings(d):
    return rings(fvdev("flatten", "0.01", d))


def num(v):
    return repr(round(v, 6))


def random_path(rng, closed):
    style = rng.randrange(3)

    def c():
        if style == 0:
            return round(rng.uniform(-10, 10), 2)
        if style == 1:
            return float(rng.randint(-4, 4))
        return rng.uniform(-10, 10)

    parts = ["M%s %s" % (num(c()), num(c()))]
    for _ in range(rng.randint(2, 7)):
        kind = rng.randrange(4)
        if kind == 0:
            parts.append("L%s %s" % (num(c()), num(c())))
        elif kind == 1:
            parts.append("Q%s %s %s %s" % tuple(num(c()) for _ in range(4)))
        elif kind == 2:
            parts.append("C%s %s %s %s %s %s" % tuple(num(c()) for _ in range(6)))
        else:
            parts.append("A%s %s %s %d %d %s %s" % (
                num(rng.uniform(0.3, 8)), num(rng.uniform(0.3, 8)), num(rng.uniform(-90, 90)),
                rng.randrange(2), rng.randrange(2), num(c()), num(c())))
    return "".join(parts) + ("z" if closed else "")


def check_case(seed):
    """None when the case agrees, else a text saying what went wrong."""
    rng = random.Random(seed)
    kind = seed % 3
    try:
        if kind == 0:
            a, b = random_path(rng, True), random_path(rng, True)
            ra, rb = region(flat_rings(a), "nonzero"), region(flat_rings(b), "nonzero")
            want = {"and": ra.intersection(rb).area, "or": ra.union(rb).area,
                    "xor": ra.symmetric_difference(rb).area}
            scale = 1 + ra.area + rb.area
            for op, w in want.items():
                got = sum(signed_area(r) for r in rings(fvdev(op, a, b)))
                if abs(got - w) > 1e-6 * scale:
                    return "%s %s %s: area %r want %r" % (op, a, b, got, w)
            return None
        p = random_path(rng, kind == 2 or rng.random() < 0.5)
        w = round(rng.uniform(0.02, 2.0), 4)
        if kind == 1:
            cap, join = rng.choice(["butt", "round", "square"]), rng.choice(
                ["bevel", "round", "miter", "arcs"])
            outline = fvdev("stroke", "--no-settle", str(w), cap, join, p)
        else:
            # Offset settles its input first; do the same, then offset unsettled.
            w = w / 2 if rng.random() < 0.5 else -w / 2
            outline = fvdev("offset", "--no-settle", str(w), fvdev("settle", "nonzero", p))
        if not outline:
            return None
        want = region(flat_rings(outline), "positive")
        got = sum(signed_area(r) for r in rings(fvdev("settle", "positive", outline)))
        if abs(got - want.area) > 1e-6 * (1 + want.area):
            return "settle positive %s: area %r want %r" % (outline, got, want.area)
        return None
    except RuntimeError as e:
        return "seed %d: %s" % (seed, e)


def main():
    count = int(os.environ.get("FOLIVANT_RANDOM_CASES", "240"))
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        problems = [p for p in pool.map(check_case, range(count)) if p]
    for p in problems[:10]:
        print("FAIL:", p[:2000])
    print("random booleans: %d cases, %d failures" % (count, len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
