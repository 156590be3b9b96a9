#!/usr/bin/python3
"""Boolean operations through fvdev compared with shapely, and exact bounds
compared with Ghostscript's bounding-box device.

For 500 seeded random polygon pairs (self-intersecting ones included, half on
a small grid so that edges overlap and vertices coincide), the areas of
`and`, `or`, `xor` and `not` must agree with shapely within 1e-6 relative to
the operands' total area, every output ring must be valid, outer rings
counter-clockwise and holes clockwise, and no operation may fault. The
operands' filled regions under the non-zero rule are built independently:
shapely nodes the outline, and each face is kept when a plain winding-number
count at an interior point is non-zero.
"""
import os
import random
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from shapely.geometry import LinearRing, LineString, Polygon
from shapely.validation import explain_validity
from shapely.ops import polygonize, unary_union

from flat_svg_path import signed_area, subpaths, winding

FVDEV = os.path.join(os.environ.get("FOLIVANT_BIN", "build/bin"), "fvdev")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import fvdev_batch  # noqa: E402  one fvdev process for the many calls


def svg_rings(d):
    """Point lists of flat SVG path data, open polylines too."""
    return [pts for pts, _ in subpaths(d)]


def nonzero_region(poly):
    noded = unary_union(LineString(poly + [poly[0]]))
    keep = []
    for face in polygonize(noded):
        q = face.representative_point()
        if winding([poly], (q.x, q.y)) != 0:
            keep.append(face)
    return unary_union(keep) if keep else Polygon()


def touching_only(shell, holes, tol):
    """A hole meeting its shell (or another hole) at a point inside a straight
    edge is valid exactly, but the 8-digit coordinate texts can move that
    point a hair across the edge; accept it when nothing overlaps by area."""
    sp = Polygon(shell)
    hp = [Polygon(h) for h in holes]
    if any(h.difference(sp).area > tol for h in hp):
        return False
    return all(hp[i].intersection(hp[j]).area <= tol
               for i in range(len(hp)) for j in range(i + 1, len(hp)))


def svg(poly):
    return "M" + "L".join(f"{x!r} {y!r}" for x, y in poly) + "z"


def random_polygon(rng, grid):
    # Inside [0, 1): there the 8 significant digits of the SVG text resolve
    # the sweep's 1e-8 snap grid, so snapped vertices one grid step apart stay
    # apart in the text. The grid case uses eighths (exact in binary).
    n = rng.randint(3, 8)
    if grid:
        return [(rng.randint(0, 6) / 8, rng.randint(0, 6) / 8) for _ in range(n)]
    return [(rng.uniform(0, 1), rng.uniform(0, 1)) for _ in range(n)]


def fvdev(*args):
    return fvdev_batch("geom", *args, ok=False, text=True)


def check_booleans():
    rng = random.Random(4242)
    failures = 0
    cases = []
    while len(cases) < 500:
        grid = len(cases) % 2 == 1
        a, b = random_polygon(rng, grid), random_polygon(rng, grid)
        if abs(signed_area(a)) < 1e-9 and len(set(a)) < 3 or len(set(b)) < 3:
            continue
        ra, rb = nonzero_region(a), nonzero_region(b)
        if ra.is_empty or rb.is_empty:
            continue
        cases.append((a, b, ra, rb))
    pairs = len(cases)
    # The 2000 runs of fvdev go four at a time: one at a time they take
    # minutes, and tens of minutes in the sanitizer build.
    ops = ("and", "or", "xor", "not")
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda job: fvdev(job[0], svg(job[1]), svg(job[2])),
                                [(op, a, b) for a, b, _, _ in cases for op in ops]))
    for n, (a, b, ra, rb) in enumerate(cases):
        expect = {"and": ra.intersection(rb).area, "or": ra.union(rb).area,
                  "xor": ra.symmetric_difference(rb).area, "not": ra.difference(rb).area}
        scale = ra.area + rb.area
        for k, (op, want) in enumerate(expect.items()):
            res = results[4 * n + k]
            problem = None
            if res.returncode != 0:
                problem = "fault: " + res.stderr.strip()
            else:
                rings = svg_rings(res.stdout.strip())
                area = sum(signed_area(r) for r in rings)
                if abs(area - want) > 1e-6 * scale:
                    problem = f"area {area} want {want}"
                # Group: a counter-clockwise ring starts an outline, clockwise
                # rings after it are its holes.
                polys = []
                for r in rings:
                    if len(r) < 3:
                        problem = problem or f"degenerate ring {r}"
                        continue
                    if signed_area(r) > 0:
                        polys.append([r, []])
                    elif not polys:
                        problem = problem or "hole before any outline"
                    else:
                        polys[-1][1].append(r)
                for r in rings:
                    if len(r) >= 3 and not LinearRing(r).is_valid:
                        problem = problem or f"invalid ring {r}"
                for shell, holes in polys:
                    pg = Polygon(shell, holes)
                    if not pg.is_valid and not touching_only(shell, holes, 1e-6 * scale):
                        problem = problem or f"invalid polygon {explain_validity(pg)} {pg.wkt[:200]}"
                if polys:
                    total = sum(Polygon(s, h).area for s, h in polys)
                    union = unary_union([Polygon(s, h).buffer(0) for s, h in polys]).area
                    if abs(total - union) > 1e-6 * scale:
                        problem = problem or "output polygons overlap"
            if problem:
                failures += 1
                if failures <= 10:
                    print(f"{op} {svg(a)} {svg(b)}: {problem}")
    print(f"booleans: {pairs} pairs x 4 operations, {failures} failures")
    return failures == 0


def check_gs_bounds():
    d = "M0 0C1 5 2 5 10 0"
    b = [float(v) for v in fvdev("bounds", d).stdout.split()]
    ps_path = fvdev("ps", d).stdout.strip()
    # 20 points per unit, moved off the page corner.
    prog = f"%!PS\n100 100 translate 20 20 scale\n{ps_path} closepath fill\nshowpage\n"
    res = subprocess.run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=bbox", "-"],
                         input=prog, capture_output=True, text=True)
    m = re.search(r"%%HiResBoundingBox: (\S+) (\S+) (\S+) (\S+)", res.stderr + res.stdout)
    if not m:
        print("gs bbox: no bounding box in", res.stderr)
        return False
    gx0, gy0, gx1, gy1 = (float(v) for v in m.groups())
    want = [100 + 20 * b[0], 100 + 20 * b[1], 100 + 20 * b[2], 100 + 20 * b[3]]
    # The bbox device works on a 4000 dpi grid: 72/4000 pt, plus rounding.
    tol = 0.1
    got = [gx0, gy0, gx1, gy1]
    ok = all(abs(g - w) <= tol for g, w in zip(got, want))
    print(f"gs bbox {got} vs bounds {want}: {'ok' if ok else 'MISMATCH'}")
    return ok


def main():
    ok = check_gs_bounds()
    ok = check_booleans() and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
