#!/usr/bin/python3
"""Independent checks of the segment intersections through fvdev.

1. The sweep's exact line-line test (`fvdev geom intersect-sweep`) on 10,000
   seeded random segment pairs against an exact rational computation with
   Python's fractions: a crossing or touching point, nothing for a shared end
   point, the inner ends of a collinear overlap. Within 1e-12 per coordinate.
2. Line-circle records (`fvdev geom intersect` of a line and a half circle)
   against the closed-form solution, within 1e-9.
"""
import math
import os
import random
import re
import subprocess
import sys
from fractions import Fraction as F

FVDEV = os.path.join(os.environ.get("FOLIVANT_BIN", "build/bin"), "fvdev")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import fvdev_batch  # noqa: E402  one fvdev process for the many calls


def ordered(p, q):
    return (p, q) if (p[0], p[1]) <= (q[0], q[1]) else (q, p)


def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def on_segment(p, a, b):
    return cross(a, b, p) == 0 and min(a[0], b[0]) <= p[0] <= max(a[0], b[0]) and \
        min(a[1], b[1]) <= p[1] <= max(a[1], b[1])


def exact(a0, a1, b0, b1):
    """The expected split points, or None when the case sits on a tolerance edge."""
    a0, a1, b0, b1 = [tuple(F(v) for v in p) for p in (a0, a1, b0, b1)]
    da = (a1[0] - a0[0], a1[1] - a0[1])
    db = (b1[0] - b0[0], b1[1] - b0[1])
    d = da[0] * db[1] - da[1] * db[0]
    if d == 0:
        if cross(a0, a1, b0) != 0 or cross(b0, b1, a0) != 0:
            return []
        c = 1 if a0[0] == a1[0] else 0
        if a1[c] <= b0[c] or b1[c] <= a0[c]:
            return []
        out = []
        if b0[c] != a0[c]:
            out.append(b0 if b0[c] > a0[c] else a0)
        if b1[c] != a1[c]:
            out.append(b1 if a1[c] > b1[c] else a1)
        return out
    ta = ((b0[0] - a0[0]) * db[1] - (b0[1] - a0[1]) * db[0]) / d
    tb = ((b0[0] - a0[0]) * da[1] - (b0[1] - a0[1]) * da[0]) / d
    eps = F(1, 10**9)
    for t in (ta, tb):
        if abs(t) < eps and t != 0 or abs(t - 1) < eps and t != 1:
            return None  # within the routine's own tolerance of an end
    if not (0 <= ta <= 1 and 0 <= tb <= 1):
        return []
    z = (a0[0] + ta * da[0], a0[1] + ta * da[1])
    if z in (a0, a1) and z in (b0, b1):
        return []
    return [z]


def parse_points(line):
    return [(float(x), float(y)) for x, y in re.findall(r"\(([^,()]+),([^,()]+)\)", line)]


def check_sweep():
    rng = random.Random(20261214)
    cases = []
    for i in range(10000):
        if i % 4 == 0:
            # Small integers: collinear overlaps, shared ends and T-junctions.
            pts = [(rng.randint(0, 4), rng.randint(0, 4)) for _ in range(4)]
            if rng.random() < 0.3:  # force collinear
                dx, dy = rng.randint(-2, 2), rng.randint(-2, 2)
                if (dx, dy) == (0, 0):
                    dx = 1
                base = pts[0]
                ks = rng.sample(range(-3, 4), 4)
                pts = [(base[0] + k * dx, base[1] + k * dy) for k in ks]
        else:
            pts = [(rng.uniform(-10, 10), rng.uniform(-10, 10)) for _ in range(4)]
        a0, a1 = ordered(pts[0], pts[1])
        b0, b1 = ordered(pts[2], pts[3])
        if a0 == a1 or b0 == b1:
            continue
        cases.append((a0, a1, b0, b1))
    text = "".join(" ".join(repr(float(v)) for p in c for v in p) + "\n" for c in cases)
    res = fvdev_batch("geom", "intersect-sweep", stdin=text, text=True)
    lines = res.stdout.split("\n")
    assert len(lines) >= len(cases), (len(lines), len(cases))
    checked = bad = 0
    for c, line in zip(cases, lines):
        want = exact(*c)
        if want is None:
            continue
        got = parse_points(line)
        checked += 1
        ok = len(got) == len(want) and all(
            abs(g[0] - float(w[0])) <= 1e-12 and abs(g[1] - float(w[1])) <= 1e-12
            for g, w in zip(got, want))
        if not ok:
            bad += 1
            if bad <= 10:
                print("intersect-sweep mismatch:", c, "got", got,
                      "want", [(float(w[0]), float(w[1])) for w in want])
    print(f"intersect-sweep: {checked} pairs checked, {bad} mismatches")
    return bad == 0 and checked > 9000


RECORD = re.compile(r"\(\{([^,]+),([^}]+)\} t=\{([^,]+),([^}]+)\}")


def check_circle():
    rng = random.Random(99)
    bad = checked = 0
    for _ in range(300):
        cx, cy, r = rng.uniform(-.3, .3), rng.uniform(-.3, .3), rng.uniform(.2, .9)
        l0 = (rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5))
        l1 = (rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5))
        # Closed form: |l0 + t d - c|^2 = r^2, t in [0, 1], on the upper half.
        d = (l1[0] - l0[0], l1[1] - l0[1])
        p = (l0[0] - cx, l0[1] - cy)
        A = d[0] ** 2 + d[1] ** 2
        B = 2 * (p[0] * d[0] + p[1] * d[1])
        C = p[0] ** 2 + p[1] ** 2 - r * r
        disc = B * B - 4 * A * C
        if abs(disc) < 1e-6:
            continue
        want = []
        if disc > 0:
            for t in sorted([(-B - math.sqrt(disc)) / (2 * A), (-B + math.sqrt(disc)) / (2 * A)]):
                x, y = l0[0] + t * d[0], l0[1] + t * d[1]
                if min(abs(t), abs(t - 1)) < 1e-6 or abs(y - cy) < 1e-6:
                    want = None
                    break
                if 0 <= t <= 1 and y > cy:
                    want.append((x, y))
        if want is None:
            continue
        line = f"M{l0[0]!r} {l0[1]!r}L{l1[0]!r} {l1[1]!r}"
        arc = f"M{cx + r!r} {cy!r}A{r!r} {r!r} 0 0 1 {cx - r!r} {cy!r}"
        res = fvdev_batch("geom", "intersect", line, arc, text=True)
        got = sorted((float(m[0]), float(m[1])) for m in RECORD.findall(res.stdout))
        want.sort()
        checked += 1
        ok = len(got) == len(want) and all(
            abs(g[0] - w[0]) <= 1e-9 and abs(g[1] - w[1]) <= 1e-9 for g, w in zip(got, want))
        if not ok:
            bad += 1
            print("line-circle mismatch:", line, arc, "got", got, "want", want)
    print(f"line-circle: {checked} cases checked, {bad} mismatches")
    return bad == 0 and checked > 200


def main():
    ok = check_sweep()
    ok = check_circle() and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
