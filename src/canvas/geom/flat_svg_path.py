"""Flat SVG path data (M, L, H, V and z only, as fvdev geom prints it) read
back as point lists, and the ring measures the shapely checks compare with.
Imported by the *_shapely_cli_test.py scripts beside it."""
import re

TOKEN = re.compile(r"[MLHVZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def subpaths(d):
    """(points, closed) of each subpath, in order."""
    out, cur, cmd = [], None, None
    toks = TOKEN.findall(d)
    i = 0
    x = y = 0.0
    while i < len(toks):
        t = toks[i]
        if t in "MLHVZz":
            cmd = t
            i += 1
            if t in "Zz":
                if cur:
                    out.append((cur, True))
                cur = None
            continue
        if cmd == "M":
            x, y = float(toks[i]), float(toks[i + 1])
            i += 2
            if cur:
                out.append((cur, False))
            cur = [(x, y)]
            cmd = "L"
        elif cmd == "L":
            x, y = float(toks[i]), float(toks[i + 1])
            i += 2
            cur.append((x, y))
        elif cmd == "H":
            x = float(toks[i])
            i += 1
            cur.append((x, y))
        elif cmd == "V":
            y = float(toks[i])
            i += 1
            cur.append((x, y))
        else:
            raise ValueError(d)
    if cur:
        out.append((cur, False))
    return out


def signed_area(r):
    """Shoelace area of a ring: positive counter-clockwise."""
    return sum(r[i][0] * r[(i + 1) % len(r)][1] - r[(i + 1) % len(r)][0] * r[i][1]
               for i in range(len(r))) / 2


def winding(rings, p):
    """Winding number of point p about the rings together."""
    n = 0
    for poly in rings:
        for i in range(len(poly)):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
            side = (x1 - x0) * (p[1] - y0) - (p[0] - x0) * (y1 - y0)
            if y0 <= p[1] < y1 and side > 0:
                n += 1
            elif y1 <= p[1] < y0 and side < 0:
                n -= 1
    return n
