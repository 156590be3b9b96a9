#!/usr/bin/env python3
"""Renders the first page of every built-in template of one language into one
PNG grid, so the whole library can be looked at at once.

  python3 scripts/builtin_contact_sheet.py LANG OUT.png [--bin DIR] [--columns N] [--size PX]

Each page goes through the program's own page preview (`fvdev pdf preview`)
with the built-in preview data of the language (`fvdev template
preview-data`, which answers English for en-US). DIR holds fvdev (default:
$FOLIVANT_BIN, else build/bin). The grid runs in catalogue order (by folder,
then name), --columns pages a row (default 10), each page fitted into a cell
of --size pixels (default 240) on its longer side. Only the standard library
is used: the previews are decoded and the sheet encoded here.
"""
import argparse
import concurrent.futures
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

PAGES = {"A4": (210.0, 297.0), "Letter": (215.9, 279.4)}
BACKGROUND = (222, 226, 230)
GAP = 12


def fail(msg):
    sys.stderr.write("builtin_contact_sheet: %s\n" % msg)
    sys.exit(1)


def run(args):
    r = subprocess.run(args, capture_output=True)
    if r.returncode != 0:
        fail("%s: %s" % (" ".join(args[:3]), r.stderr.decode("utf-8", "replace").strip()))
    return r.stdout


def read_png(data):
    """8-bit RGB or RGBA PNG to (width, height, rows of RGB bytes)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("a preview is not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                fail("unsupported preview PNG (depth %d, colour type %d)" % (depth, colour))
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        f = raw[i]
        cur = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        if f == 1:
            for x in range(bpp, stride):
                cur[x] = (cur[x] + cur[x - bpp]) & 0xFF
        elif f == 2:
            for x in range(stride):
                cur[x] = (cur[x] + prev[x]) & 0xFF
        elif f == 3:
            for x in range(stride):
                left = cur[x - bpp] if x >= bpp else 0
                cur[x] = (cur[x] + ((left + prev[x]) >> 1)) & 0xFF
        elif f == 4:
            for x in range(stride):
                a = cur[x - bpp] if x >= bpp else 0
                b = prev[x]
                c = prev[x - bpp] if x >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[x] = (cur[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        prev = cur
        if bpp == 4:
            # Composite over white: previews may leave the page transparent.
            rgb = bytearray(width * 3)
            for x in range(width):
                al = cur[4 * x + 3]
                for k in range(3):
                    rgb[3 * x + k] = (cur[4 * x + k] * al + 255 * (255 - al)) // 255
            rows.append(bytes(rgb))
        else:
            rows.append(bytes(cur))
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("lang")
    ap.add_argument("out")
    ap.add_argument("--bin", default=os.environ.get("FOLIVANT_BIN", os.path.join("build", "bin")))
    ap.add_argument("--columns", type=int, default=10)
    ap.add_argument("--size", type=int, default=240)
    a = ap.parse_args()
    fvdev = os.path.join(a.bin, "fvdev")
    if not os.access(fvdev, os.X_OK):
        fail("no fvdev in %s (build it, or name its folder with --bin)" % a.bin)
    paths = json.loads(run([fvdev, "app", "builtins", a.lang]))
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data.json")
        with open(data, "wb") as f:
            f.write(run([fvdev, "template", "preview-data", a.lang]))

        def preview(i):
            tpl = os.path.join(tmp, "t%d.json" % i)
            body = run([fvdev, "app", "builtin-file", paths[i]])
            with open(tpl, "wb") as f:
                f.write(body)
            settings = json.loads(body)["settings"]
            w, h = PAGES.get(settings.get("page_size"), PAGES["A4"])
            if settings.get("orientation") == "landscape":
                w, h = h, w
            scale = a.size / max(w, h)
            pw, ph = max(1, round(w * scale)), max(1, round(h * scale))
            png = os.path.join(tmp, "p%d.png" % i)
            run([fvdev, "pdf", "preview", tpl, "0", str(pw), str(ph), png, "--data", data])
            with open(png, "rb") as f:
                return read_png(f.read())
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            pages = list(pool.map(preview, range(len(paths))))
    cols = max(1, a.columns)
    nrows = (len(pages) + cols - 1) // cols
    cell = a.size + GAP
    width, height = cols * cell + GAP, nrows * cell + GAP
    sheet = [bytearray(bytes(BACKGROUND) * width) for _ in range(height)]
    for i, (pw, ph, rows) in enumerate(pages):
        x0 = GAP + (i % cols) * cell + (a.size - pw) // 2
        y0 = GAP + (i // cols) * cell + (a.size - ph) // 2
        for y, r in enumerate(rows):
            sheet[y0 + y][3 * x0:3 * (x0 + pw)] = r
    write_png(a.out, width, height, [bytes(r) for r in sheet])
    print(json.dumps({"output": os.path.abspath(a.out), "templates": len(pages), "width": width, "height": height}))


if __name__ == "__main__":
    main()
