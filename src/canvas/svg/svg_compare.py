"""Draws an SVG document with rsvg-convert and with `fvdev svg raster` at the
same pixel size and measures how far apart the two pictures are: the share
of pixels whose premultiplied RGBA channels all lie within 8 levels.

Used by canvas_svg_vs_rsvg_cli_test.py; run by hand as

    svg_compare.py FVDEV FILE...

to print one line per file (share, or the failure) and the median.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

RSVG = shutil.which("rsvg-convert") or "/usr/bin/rsvg-convert"
TOLERANCE = 8


def read_png(path):
    """(width, height, premultiplied RGBA as a numpy array of shape
    (height, width, 4)) of an 8-bit PNG in grey, grey-alpha, RGB or RGBA."""
    with Image.open(path) as im:
        if im.format != "PNG":
            raise ValueError("%s: not a PNG" % path)
        if im.mode not in ("L", "LA", "RGB", "RGBA"):
            raise ValueError("%s: unsupported PNG form" % path)
        rgba = numpy.asarray(im.convert("RGBA"), dtype=numpy.uint32)
    alpha = rgba[:, :, 3:4]
    out = rgba.copy()
    out[:, :, :3] = (rgba[:, :, :3] * alpha + 127) // 255
    return rgba.shape[1], rgba.shape[0], out.astype(numpy.int16)


def share_within(a, b, tolerance=TOLERANCE):
    """Share of a's pixels matched within tolerance by b; pixels that b does
    not have (a smaller picture) count as unmatched."""
    wa, ha, pa = a
    wb, hb, pb = b
    h, w = min(ha, hb), min(wa, wb)
    close = numpy.abs(pa[:h, :w] - pb[:h, :w]) <= tolerance
    good = int(numpy.count_nonzero(close.all(axis=2)))
    return good / float(wa * ha)


def edge_share_within(a, b, tolerance=TOLERANCE):
    """Share of the edge pixels (partly covered in either picture: alpha
    strictly between 0 and 255) matched within tolerance; pictures of one
    size."""
    pa, pb = a[2], b[2]
    if pa.shape != pb.shape:
        return 0.0
    edge = ((pa[:, :, 3] > 0) & (pa[:, :, 3] < 255)) | ((pb[:, :, 3] > 0) & (pb[:, :, 3] < 255))
    n = int(numpy.count_nonzero(edge))
    if n == 0:
        return 1.0
    close = (numpy.abs(pa - pb) <= tolerance).all(axis=2)
    return int(numpy.count_nonzero(close & edge)) / float(n)


def compare(fvdev, svg_path, width_px=128, workdir=None, run_fvdev=None, measure=share_within):
    """(share, None) or (None, reason): the document drawn width_px pixels
    wide by both renderers, compared by measure (share_within, or
    edge_share_within for the edges alone). run_fvdev(*args) runs fvdev and
    answers a CompletedProcess with bytes streams (default: a process per
    call)."""
    if run_fvdev is None:
        def run_fvdev(*args):
            return subprocess.run([fvdev, *args], capture_output=True, timeout=120)
    own = workdir or tempfile.mkdtemp(prefix="svgcmp-")
    try:
        ref_png = os.path.join(own, "ref.png")
        fv_png = os.path.join(own, "fv.png")
        r = subprocess.run([RSVG, "-w", str(width_px), "-o", ref_png, svg_path],
                           capture_output=True, timeout=120)
        if r.returncode != 0:
            return None, "rsvg-convert failed: " + r.stderr.decode(errors="replace").strip()
        ref = read_png(ref_png)
        p = run_fvdev("svg", "parse", svg_path)
        if p.returncode != 0:
            return None, "fvdev svg parse: " + p.stderr.decode(errors="replace").strip().splitlines()[0]
        W = json.loads(p.stdout)["W"]
        if not W > 0:
            return None, "canvas without width"
        dpi = width_px * 25.4 / W
        q = run_fvdev("svg", "raster", svg_path, repr(dpi), fv_png)
        if q.returncode != 0:
            return None, "fvdev svg raster: " + q.stderr.decode(errors="replace").strip()
        return measure(ref, read_png(fv_png)), None
    finally:
        if workdir is None:
            shutil.rmtree(own, ignore_errors=True)


# The real drawings compared: icon-theme folders installed by Debian's
# adwaita-icon-theme, papirus-icon-theme and breeze-icon-theme, each
# sampled evenly (every k-th file in name order) so the set is the same on
# every machine with the same packages.
CORPUS_DIRS = [
    ("/usr/share/icons/Adwaita/scalable", 20),
    ("/usr/share/icons/Papirus/64x64/apps", 30),
    ("/usr/share/icons/Papirus/48x48/places", 10),
    ("/usr/share/icons/Papirus/64x64/devices", 8),
    ("/usr/share/icons/breeze/apps/48", 20),
    ("/usr/share/icons/breeze/actions/22", 20),
    ("/usr/share/icons/breeze/places/64", 6),
    ("/usr/share/icons/breeze/devices/64", 6),
]
# Constructs the readers leave out by design.
EXCLUDED = re.compile(rb"<filter|filter\s*[=:]|<mask|mask\s*[=:]|<image")


def corpus():
    """The corpus files that exist here, or [] when the themes are missing."""
    files = []
    for folder, count in CORPUS_DIRS:
        if not os.path.isdir(folder):
            continue
        found = []
        for dirpath, _, names in os.walk(folder):
            for n in names:
                full = os.path.join(dirpath, n)
                if n.endswith(".svg") and not os.path.islink(full):
                    found.append(full)
        found.sort()
        usable = []
        for f in found:
            with open(f, "rb") as fh:
                if not EXCLUDED.search(fh.read()):
                    usable.append(f)
        if not usable:
            continue
        step = max(1, len(usable) // count)
        files.extend(usable[::step][:count])
    return files


def median(values):
    v = sorted(values)
    if not v:
        return 0.0
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def main(argv):
    fvdev, files = argv[1], argv[2:] or corpus()
    shares = []
    fails = 0
    for f in files:
        s, why = compare(fvdev, f)
        if s is None:
            fails += 1
            shares.append(0.0)
            print("FAILED %s: %s" % (f, why))
        else:
            shares.append(s)
            print("%.4f %s" % (s, f))
    n = len(files)
    print("files %d, median %.4f, >=0.95: %d, >=0.99: %d, failed whole: %d" % (
        n, median(shares), sum(s >= 0.95 for s in shares), sum(s >= 0.99 for s in shares), fails))


if __name__ == "__main__":
    main(sys.argv)
