#!/usr/bin/python3
"""Independent checks of the path exchange forms through `fvdev geom`.

- Seeded random paths (lines, curves, arcs): the `pdf` operators, filled in a
  one-page PDF, pass `qpdf --check`; the page rendered by `pdftoppm` and the
  `svg` path data rendered by `rsvg-convert` differ only along edges (under 1%
  of the pixels); `parse` of the `svg` output equals the path up to the
  rounding of the num texts.
- `flatten 0.01` of a quarter circle of radius 10: every vertex lies within
  0.01 of the arc and the last one is exactly the end point.
- The documented command-line results of the path operations.
"""
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "pdf"))
import pdfobjects  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tests", "pylib"))
from clitest import fvdev_batch, FVDEV, fail, finish_failures  # noqa: E402

SIZE = 200  # page and image size: points and pixels


def fvdev(*args, check=True):
    r = fvdev_batch("geom", *args, ok=False, text=True)
    if check and r.returncode != 0:
        raise SystemExit(f"fvdev geom {' '.join(args)} failed: {r.stderr}")
    return r


# ---- helpers: PDF writing, image reading ---------------------------------------------------

def one_page_pdf(ops):
    content = f"0 0 0 rg {ops} f\n".encode()
    return pdfobjects.build([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {SIZE} {SIZE}] /Contents 4 0 R /Resources << >> >>".encode(),
        b"<< /Length " + str(len(content)).encode() + b" >>\nstream\n" + content + b"endstream",
    ], header=b"%PDF-1.7\n")


def read_pgm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P5", parts[0]
    w, h = int(parts[1]), int(parts[2])
    pixels = parts[4][: w * h]
    return w, h, pixels


def read_png_gray(path):
    """Decodes an 8-bit RGB(A) non-interlaced PNG into one gray byte per pixel (the red channel)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert depth == 8 and interlace == 0 and ctype in (2, 6), (depth, ctype, interlace)
            bpp = 4 if ctype == 6 else 3
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = w * bpp
    prev = bytearray(stride)
    gray = bytearray()
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        gray += line[0::bpp]
        prev = line
    return w, h, bytes(gray)


# ---- random paths -----------------------------------------------------------------------------

def random_path(rng):
    def c():
        return f"{rng.uniform(10, SIZE - 10):.2f}"
    parts = [f"M{c()} {c()}"]
    for _ in range(rng.randint(2, 7)):
        k = rng.random()
        if k < 0.3:
            parts.append(f"L{c()} {c()}")
        elif k < 0.45:
            parts.append(f"Q{c()} {c()} {c()} {c()}")
        elif k < 0.65:
            parts.append(f"C{c()} {c()} {c()} {c()} {c()} {c()}")
        elif k < 0.85:
            rx, ry = rng.uniform(5, 80), rng.uniform(5, 80)
            parts.append(f"A{rx:.2f} {ry:.2f} {rng.uniform(0, 360):.1f} {rng.randint(0, 1)} {rng.randint(0, 1)} {c()} {c()}")
        elif k < 0.92:
            parts.append(f"H{c()}")
        else:
            parts.append(f"V{c()}")
    parts.append("z")
    if rng.random() < 0.3:  # a second subpath
        parts.append(f"M{c()} {c()}L{c()} {c()}L{c()} {c()}z")
    return "".join(parts)


NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?")


def tokens(text):
    return [(m.group(0)) for m in re.finditer(r"[A-Za-z]|" + NUMBER.pattern, text)]


def same_up_to_rounding(a, b):
    ta, tb = tokens(a), tokens(b)
    if len(ta) != len(tb):
        return False
    for x, y in zip(ta, tb):
        if x.isalpha() or y.isalpha():
            if x != y:
                return False
            continue
        fx, fy = float(x), float(y)
        if abs(fx - fy) > 1e-6 * max(1.0, abs(fx)):
            return False
    return True


def check_random_paths(tmp):
    rng = random.Random(1214)
    for n in range(30):
        d = random_path(rng)
        pdf_ops = fvdev("pdf", d).stdout.strip()
        svg = fvdev("svg", d).stdout.strip()
        if re.search(r"(?i)nan|inf", pdf_ops + svg):
            fail(f"{d}: non-finite token in {pdf_ops!r} / {svg!r}")
        # The svg text reads back to the same path, up to num rounding.
        want = fvdev("parse", d).stdout.strip()
        got = fvdev("parse", svg).stdout.strip()
        if not same_up_to_rounding(want, got):
            fail(f"{d}: parse of svg {svg!r} gives {got!r}, want {want!r}")
        # PDF: valid file, and its raster matches the SVG raster.
        pdf_path = os.path.join(tmp, "p.pdf")
        with open(pdf_path, "wb") as f:
            f.write(one_page_pdf(pdf_ops))
        check = subprocess.run(["qpdf", "--check", pdf_path], capture_output=True, text=True)
        if check.returncode != 0:
            fail(f"{d}: qpdf --check: {check.stdout}{check.stderr}")
            continue
        subprocess.run(["pdftoppm", "-r", "72", "-gray", "-singlefile", pdf_path, os.path.join(tmp, "pdf")], check=True)
        # PDF space is y-up; the SVG frame is flipped to match.
        svg_doc = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">'
                   f'<rect width="{SIZE}" height="{SIZE}" fill="#fff"/>'
                   f'<path transform="matrix(1,0,0,-1,0,{SIZE})" d="{svg}" fill="#000"/></svg>')
        svg_path = os.path.join(tmp, "p.svg")
        with open(svg_path, "w") as f:
            f.write(svg_doc)
        png_path = os.path.join(tmp, "svg.png")
        subprocess.run(["rsvg-convert", "-w", str(SIZE), "-h", str(SIZE), "-o", png_path, svg_path], check=True)
        w1, h1, a = read_pgm(os.path.join(tmp, "pdf.pgm"))
        w2, h2, b = read_png_gray(png_path)
        if (w1, h1) != (w2, h2):
            fail(f"{d}: raster sizes differ {w1}x{h1} vs {w2}x{h2}")
            continue
        differing = sum(1 for x, y in zip(a, b) if abs(x - y) > 96)
        inked = sum(1 for x in a if x < 128)
        if differing >= 0.01 * w1 * h1:
            fail(f"{d}: {differing} of {w1 * h1} pixels differ between the pdf and svg rasters")
        if inked == 0 and "A" not in d:
            pass  # a degenerate outline may cover nothing; the comparison above still holds


def check_quarter_circle():
    out = fvdev("flatten", "0.01", "M10 0A10 10 0 0 1 0 10").stdout.strip()
    text = fvdev("parse", out).stdout.strip()
    points = []
    for m in re.finditer(r"([ML])(" + NUMBER.pattern + r") (" + NUMBER.pattern + r")", text):
        points.append((float(m.group(2)), float(m.group(3))))
    if len(points) < 5:
        fail(f"flatten of the quarter circle gave too few vertices: {out!r}")
        return
    for x, y in points:
        r = math.hypot(x, y)
        angle = math.atan2(y, x)
        if abs(r - 10) > 0.01 + 1e-6 or angle < -1e-9 or angle > math.pi / 2 + 1e-9:
            fail(f"flatten vertex ({x}, {y}) is {abs(r - 10)} from the arc")
    if points[-1] != (0.0, 10.0):
        fail(f"flatten ends at {points[-1]}, not exactly (0, 10)")


def check_cli():
    errors = [
        ("M0 0L10", "bad path: sets of 2 numbers should follow command 'L' at position 8"),
        ("M0 0H", "bad path: number should follow command 'H' at position 6"),
        ("M0 0X1", "bad path: unknown command 'X' at position 6"),
        ("M0 0 -", "bad path: unknown command '-' at position 6"),
        ("M0 0A5 5 0 2 1 10 0", "bad path: largeArc and sweep flags should be 0 or 1 in command 'A' at position 12"),
        ("5 5", "bad path: path should start with command"),
        (",M0 0", "bad path: path should start with command"),
        ("M0 0Z 5 5", "bad path: unknown command '5' at position 9"),
        ("M0 0é1", "bad path: unknown command 'Ã' at position 6"),
    ]
    for d, want in errors:
        r = fvdev("parse", d, check=False)
        if r.returncode != 1 or r.stderr != want + "\n":
            fail(f"parse {d!r}: exit {r.returncode}, stderr {r.stderr!r}, want {want!r}")
    cases = [
        (["parse", "M10,20 30,40 50,60"], "M10 20L50 60"),
        (["parse", "M0 0C1 1 2 1 3 0S5 -1 6 0"], "M0 0C1 1 2 1 3 0C4 -1 5 -1 6 0"),
        (["parse", "M0 0a5 5 0 0110 0"], "M0 0A5 5 0 0 1 10 0"),
        (["parse", "M0 0L1000000 .5"], "M0 0L1e+06 0.5"),
        (["parse", ""], ""),
        (["svg", "M0 0L10 0L10 -5Z"], "M0 0H10V-5z"),
        (["svg", "M1 .5L3 .5"], "M1 .5H3"),
        (["svg", "M1 2"], ""),
        (["pdf", "M0 0Q3 3 6 0"], "0 0 m 2 2 4 2 6 0 c"),
        (["pdf", "M0 0L1 0L0 1z"], "0 0 m 1 0 l 0 1 l h"),
        (["transform", "M1 0A1 1 0 0 1 -1 0", "scale", "2", "1"], "M2 0A2 1 0 01-2 0"),
        (["transform", "M1 0A1 1 0 0 1 -1 0", "scale", "1", "-1"], "M1 0A1 1 0 00-1 0"),
        (["reverse", "M0 0H1V1H0z"], "M0 0V1H1V0z"),
        (["same", "M0 0L1 0L1 1", "M1 1L1 0L0 0"], "true"),
        (["equal", "M0 0L1 0L1 1", "M1 1L1 0L0 0"], "false"),
        (["flatten", "0.01", "M0 0H10"], "M0 0H10"),
        (["flatten", "0.01", "M0 0Q2 0 1 0"], "M0 0H1.3333333H1"),
        (["shape", "rect", "10", "5"], "M0 0H10V5H0z"),
        (["shape", "rect", "0", "5"], ""),
        (["shape", "ellipse", "2", "1"], "M2 0A2 1 0 01-2 0A2 1 0 012 0z"),
        (["shape", "rounded-rect", "10", "4", "100"], "M0 2A2 2 0 012 0H8A2 2 0 0110 2A2 2 0 018 4H2A2 2 0 010 2z"),
        (["shape", "star-polygon", "4", "2", "1", "1"], ""),
        (["raster-feed", "100", "10", "M1 1L2 1"], "start 640 5760\nline 1280 5760"),
    ]
    for args, want in cases:
        got = fvdev(*args).stdout
        if got != want + "\n":
            fail(f"fvdev geom {' '.join(args)}: got {got!r}, want {want!r}")
    singular = fvdev("transform", "M0 0A1 1 0 0 1 2 0", "scale", "0", "1").stdout
    if not singular.startswith("M0 0C"):
        fail(f"transform by a singular matrix: {singular!r}")
    for op in ("svg", "pdf", "ps"):
        out = fvdev(op, "M0 0L1e999 5Q1 1e999 2 2").stdout
        if re.search(r"(?i)nan|inf", out):
            fail(f"{op} of an overflowing path printed {out!r}")


check_cli()
check_quarter_circle()
with tempfile.TemporaryDirectory() as tmp:
    check_random_paths(tmp)
finish_failures("%d failures", "path form checks passed")
