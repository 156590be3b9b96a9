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
import struct
import subprocess
import sys
import tempfile
import zlib

RSVG = shutil.which("rsvg-convert") or "/usr/bin/rsvg-convert"
TOLERANCE = 8


def read_png(path):
    """(width, height, premultiplied RGBA bytes) of an 8-bit PNG without
    interlacing, in grey, grey-alpha, RGB or RGBA."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG" % path)
    pos, idat, width, height, ctype = 8, [], 0, 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace != 0 or ctype not in (0, 2, 4, 6):
                raise ValueError("%s: unsupported PNG form" % path)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    out = bytearray(width * height * 4)
    prev = bytearray(stride)
    for y in range(height):
        base = y * (stride + 1)
        ftype = raw[base]
        line = bytearray(raw[base + 1:base + 1 + stride])
        if ftype == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif ftype == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif ftype == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif ftype == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = prev[i]
                c = prev[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        prev = line
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if channels == 1:
                r = g = b = px[0]; a = 255
            elif channels == 2:
                r = g = b = px[0]; a = px[1]
            elif channels == 3:
                r, g, b = px; a = 255
            else:
                r, g, b, a = px
            o = (y * width + x) * 4
            out[o] = (r * a + 127) // 255
            out[o + 1] = (g * a + 127) // 255
            out[o + 2] = (b * a + 127) // 255
            out[o + 3] = a
    return width, height, bytes(out)


def share_within(a, b, tolerance=TOLERANCE):
    """Share of a's pixels matched within tolerance by b; pixels that b does
    not have (a smaller picture) count as unmatched."""
    wa, ha, pa = a
    wb, hb, pb = b
    good = 0
    for y in range(min(ha, hb)):
        for x in range(min(wa, wb)):
            i, j = (y * wa + x) * 4, (y * wb + x) * 4
            if (abs(pa[i] - pb[j]) <= tolerance and abs(pa[i + 1] - pb[j + 1]) <= tolerance
                    and abs(pa[i + 2] - pb[j + 2]) <= tolerance and abs(pa[i + 3] - pb[j + 3]) <= tolerance):
                good += 1
    return good / float(wa * ha)


def compare(fvdev, svg_path, width_px=128, workdir=None):
    """(share, None) or (None, reason): the document drawn width_px pixels
    wide by both renderers."""
    own = workdir or tempfile.mkdtemp(prefix="svgcmp-")
    try:
        ref_png = os.path.join(own, "ref.png")
        fv_png = os.path.join(own, "fv.png")
        r = subprocess.run([RSVG, "-w", str(width_px), "-o", ref_png, svg_path],
                           capture_output=True, timeout=120)
        if r.returncode != 0:
            return None, "rsvg-convert failed: " + r.stderr.decode(errors="replace").strip()
        ref = read_png(ref_png)
        p = subprocess.run([fvdev, "svg", "parse", svg_path], capture_output=True, timeout=120)
        if p.returncode != 0:
            return None, "fvdev svg parse: " + p.stderr.decode(errors="replace").strip().splitlines()[0]
        W = json.loads(p.stdout)["W"]
        if not W > 0:
            return None, "canvas without width"
        dpi = width_px * 25.4 / W
        q = subprocess.run([fvdev, "svg", "raster", svg_path, repr(dpi), fv_png],
                           capture_output=True, timeout=120)
        if q.returncode != 0:
            return None, "fvdev svg raster: " + q.stderr.decode(errors="replace").strip()
        return share_within(ref, read_png(fv_png)), None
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
