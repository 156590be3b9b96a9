#!/usr/bin/python3
"""Tables, grids and barcodes end to end through fvdev: barcodes drawn into
PDF files are rasterised at 300 DPI and read back with zbarimg, dmtxread and
zxing-cpp's Python reader; image sizes come from pdfimages, table text
positions from pdftotext -bbox, grid and table lines from the replay JSON of
`render page`."""
import json
import os
import re
import subprocess
import sys

import numpy
import zxingcpp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, expect as check, fail, finish_failures, scratch_dir  # noqa: E402

# Rendered pages are large; leave nothing behind in the temporary folder.
tmp = scratch_dir("fv-tables-")


def run(*args, ok=True):
    r = subprocess.run(list(args), capture_output=True, text=True)
    if ok and r.returncode != 0:
        fail(f"{args}: exit {r.returncode}: {r.stderr}")
    return r


def fvdev(*args, ok=True):
    return run(FVDEV, *args, ok=ok)


def element(eid, etype, x, y, w, h, style=None, **fields):
    e = {"id": eid, "type": etype, "position": {"x": x, "y": y}, "size": {"width": w, "height": h},
         "visible": True, "style": style or {}}
    e.update(fields)
    return e


def template(pages):
    return {"id": "t", "name": "T", "settings": {"page_size": "A4", "orientation": "portrait"},
            "pages": [{"id": "p%d" % i, "elements": els} for i, els in enumerate(pages)]}


def write(name, obj):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        json.dump(obj, f)
    return path


def render_pdf(name, pages, *flags, data=None, ok=True):
    out = os.path.join(tmp, name + ".pdf")
    args = ["render", "pdf", write(name + ".json", template(pages)), out, *flags]
    if data is not None:
        args += ["--data", write(name + "-data.json", data)]
    r = fvdev(*args, ok=ok)
    return out if r.returncode == 0 else r


def layers(pages, *flags, data=None):
    args = ["render", "page", write("page.json", template(pages)), "0", *flags]
    if data is not None:
        args += ["--data", write("page-data.json", data)]
    r = fvdev(*args)
    return json.loads(r.stdout)["layers"] if r.returncode == 0 else []


def images(pdf):
    """pdfimages -list: (page, width, height) of every image."""
    out = run("pdfimages", "-list", pdf).stdout.splitlines()[2:]
    return [(int(l.split()[0]), int(l.split()[3]), int(l.split()[4])) for l in out if l.strip()]


def pages_gray(pdf):
    """Every page at 300 DPI as a grey PGM file."""
    prefix = os.path.join(tmp, os.path.basename(pdf)[:-4])
    run("pdftoppm", "-r", "300", "-gray", pdf, prefix)
    return sorted(f for f in (os.path.join(tmp, n) for n in os.listdir(tmp)) if f.startswith(prefix + "-") and f.endswith(".pgm"))


def read_pgm(path):
    data = open(path, "rb").read()
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h = int(m.group(1)), int(m.group(2))
    return numpy.frombuffer(data[m.end():m.end() + w * h], dtype=numpy.uint8).reshape(h, w)


def zbar(path):
    return run("zbarimg", "--raw", "-q", path, ok=False).stdout.strip()


stroked = lambda ls: [l for l in ls if l.get("d") and l.get("stroke")]

# ---- barcode operations ----------------------------------------------------------

for args, want in [(["HELLO WORLD"], [21, 21]), (["HELLO WORLD", "--ec", " h "], [25, 25]),
                   (["HELLO WORLD", "--ec", "HQ"], [21, 21]), (["HELLO WORLD", "--version", "41"], [21, 21]),
                   (["HELLO WORLD", "--version", "3"], [29, 29])]:
    r = fvdev("barcode", "qr", *args)
    check(r.returncode == 0 and json.loads(r.stdout) == {"modules": want}, f"barcode qr {args}: {r.stdout}")
r = fvdev("barcode", "qr", "x" * 100, "--version", "1", ok=False)
check(r.returncode == 1 and r.stderr.strip() == "QR text does not fit version 1", f"qr forced: {r.stderr}")

sym = os.path.join(tmp, "sym.png")
r = fvdev("barcode", "encode", "EAN13", "5901234123457", sym)
check(r.returncode == 0 and json.loads(r.stdout) == {"linear": True, "width": 113, "height": 1}, r.stdout)
scaled = os.path.join(tmp, "scaled.png")
r = fvdev("barcode", "scale", sym, "300", "120", scaled)
check(r.returncode == 0 and json.loads(r.stdout) == {"width": 300, "height": 120}, r.stdout)
check(zbar(scaled) == "5901234123457", "scaled EAN-13 reads back")
r = fvdev("barcode", "scale", sym, "112", "120", scaled, ok=False)
check(r.returncode == 1 and r.stderr.strip() == "barcode of 113x1 modules does not fit 112x120 pixels", r.stderr)
r = fvdev("barcode", "encode", "ean", "5901234123458", sym, ok=False)
check(r.returncode == 1 and "Checksum" in r.stderr, r.stderr)

# ---- QR and Code 128 in a 40 × 20 mm box -----------------------------------------------

text = "Folivant order 2024-0042 / Straße"
qr = element("b1", "barcode", 20, 20, 40, 20, barcode_type="qr", content="", binding={"field": "order.ref"})
c128 = element("b1", "barcode", 20, 20, 40, 20, barcode_type="code128", content="Folivant 128")
pdf = render_pdf("qr", [[qr], [c128]], "--strict", data={"order": {"ref": text}})
imgs = images(pdf)
# The plain QR code is drawn as shapes: the Code 128 picture is the only image.
check(imgs == [(2, 472, 236)], f"one image, Code 128 at 472 x 236: {imgs}")
pgms = pages_gray(pdf)
check(len(pgms) == 2, "two pages rasterised")
if len(pgms) == 2:
    check(zbar(pgms[0]) == text, f"QR reads as the field's text: {zbar(pgms[0])!r}")
    check(zbar(pgms[1]) == "Folivant 128", "Code 128 reads back")

# ---- a plain QR code as shapes against the same code as a picture ----------------------
# Page 1 draws the code as shapes; page 2 the same code with a logo the logo
# drawer leaves out (not PNG or JPEG), which keeps it on the picture path
# with the very same picture. At 300 DPI every module centre, quiet zone
# included, shows the same grey on both.

text = "Folivant order 2024-0042"
box = (30, 40, 44, 26)  # x, y, width, height in mm: the code contained, centred
colours = {"color": "#1f4e79", "fill_color": "#fde9d9"}
shapes = element("q1", "barcode", *box, style=colours, barcode_type="qr", content=text)
picture = dict(shapes, id="q2", qr_icon_source="data:image/gif;base64,R0lGODlhAQABAAAAACw=")
pdf = render_pdf("qr-shapes", [[shapes], [picture]], "--strict")
check(run("qpdf", "--check", pdf, ok=False).returncode == 0, "qpdf --check passes")
imgs = images(pdf)
check(len(imgs) == 1 and imgs[0][0] == 2, f"only the picture page has an image: {imgs}")
n = json.loads(fvdev("barcode", "qr", text).stdout)["modules"][0]
pgms = pages_gray(pdf)
check(len(pgms) == 2, "two pages rasterised")
if len(pgms) == 2:
    check(zbar(pgms[0]) == text, f"the shapes read as the text: {zbar(pgms[0])!r}")
    a, b = read_pgm(pgms[0]), read_pgm(pgms[1])
    # The picture's geometry: 11.811 pixels a mm, whole pixels a module, a
    # quiet zone of 4 modules, the code centred in the picture's square.
    x, y, w, h = box
    target = min(max(64, min(2400, int(v * 300 / 25.4))) for v in (w, h))
    t = n + 8
    s = max(1, target // t)
    side = max(target, t * s)
    off = 4 * s + (side - t * s) // 2
    mm = min(w, h)
    left, top = x + (w - mm) / 2, y + (h - mm) / 2
    dots = 300 / 25.4
    differ = []
    for i in range(-4, n + 4):
        for j in range(-4, n + 4):
            px = int((left + (off + s * (j + 0.5)) * mm / side) * dots)
            py = int((top + (off + s * (i + 0.5)) * mm / side) * dots)
            if abs(int(a[py, px]) - int(b[py, px])) > 8:
                differ.append((i, j, int(a[py, px]), int(b[py, px])))
    check(not differ, f"{(n + 8) ** 2} module centres agree: {differ[:5]}")
    dark = sum(1 for i in range(n) for j in range(n)
               if a[int((top + (off + s * (i + 0.5)) * mm / side) * dots),
                    int((left + (off + s * (j + 0.5)) * mm / side) * dots)] < 128)
    check(n * n // 4 < dark < n * n * 3 // 4, f"dark modules in number: {dark} of {n * n}")

# ---- every symbology read back by an independent reader -------------------------------

kinds = [("CODE128", "Folivant 128", "zbar", "Folivant 128"),
         ("ean13", "5901234123457", "zbar", "5901234123457"),
         ("EAN", "96385074", "zbar", "96385074"),
         ("code39", "FOLIVANT-42", "zbar", "FOLIVANT-42+"),
         ("datamatrix", "Folivant DM", "dmtx", "Folivant DM"),
         ("aztec", "Folivant Aztec", "zxing", "Folivant Aztec"),
         ("pdf417", "Folivant PDF417", "zxing", "Folivant PDF417"),
         ("something", "Generic QR", "zbar", "Generic QR")]
pages = [[element("b1", "barcode", 20, 20, 60, 30, barcode_type=k, content=t)] for k, t, _, _ in kinds]
pdf = render_pdf("kinds", pages, "--strict")
pgms = pages_gray(pdf)
check(len(pgms) == len(kinds), "every symbology page rasterised")
for (kind, t, reader, want), pgm in zip(kinds, pgms):
    if reader == "zbar":
        got = zbar(pgm)
    elif reader == "dmtx":
        got = run("dmtxread", "-n", "-N1", pgm, ok=False).stdout.strip()
    else:
        # The element's surroundings only: the reader's detector looks for
        # symbols of a size near the picture's.
        res = zxingcpp.read_barcode(read_pgm(pgm)[150:700, 150:1050].copy())
        got = res.text if res else ""
    check(got == want, f"{kind} {t!r}: read {got!r}, want {want!r}")

# ---- Data Matrix raster sizes -------------------------------------------------------------

for mm, px in [(20, 236), (3, 64), (300, 2400)]:
    pdf = render_pdf(f"dm{mm}", [[element("b1", "barcode", 0, 0, mm, mm, barcode_type="datamatrix", content="A")]])
    check(images(pdf) == [(1, px, px)], f"Data Matrix {mm} mm: {images(pdf)}")

# ---- failures: strict error or the grey box ------------------------------------------------

forced = element("b1", "barcode", 20, 20, 30, 30, barcode_type="qr", content="x" * 100, qr_version=1)
r = render_pdf("forced", [[forced]], "--strict", ok=False)
check(isinstance(r, subprocess.CompletedProcess) and r.returncode == 1 and
      r.stderr.strip() == 'render element "b1": failed to generate "qr" barcode: QR text does not fit version 1',
      f"forced version strict: {getattr(r, 'stderr', r)}")
grey = [211, 211, 211, 255]
ls = layers([[forced]])
check(len(ls) == 1 and ls[0].get("fill") == grey, f"forced version draws the grey box: {ls}")
empty = element("b1", "barcode", 20, 20, 30, 30, content="", binding={"field": "ref"})
check(isinstance(render_pdf("empty", [[empty]], "--strict", data={"ref": ""}), str), "empty binding exports")
ls = layers([[empty]], "--strict", data={"ref": ""})
check(len(ls) == 1 and ls[0].get("fill") == grey, f"empty binding draws the grey box: {ls}")
bad_ean = element("b1", "barcode", 20, 20, 30, 10, barcode_type="ean", content="5901234123458")
r = render_pdf("badean", [[bad_ean]], "--strict", ok=False)
check(isinstance(r, subprocess.CompletedProcess) and
      'render element "b1": failed to generate "ean" barcode: ' in r.stderr, f"bad EAN: {getattr(r, 'stderr', r)}")
ls = layers([[bad_ean]])
check(len(ls) == 1 and ls[0].get("fill") == grey, "bad EAN draws the grey box")

# ---- grids --------------------------------------------------------------------------------


def grid(**fields):
    g = dict(grid_rows=2, grid_columns=3, grid_inner_stroke_color="#000000", grid_inner_stroke_width=0.2,
             grid_outer_stroke_color="#000000", grid_outer_stroke_width=1)
    g.update(fields)
    return element("g1", "grid", 0, 0, 60, 40, **g)


def nums(d):
    return [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", d)]


ls = stroked(layers([[grid()]]))
check(len(ls) == 4, f"simple grid: four stroked paths, got {len(ls)}")
if len(ls) == 4:
    check([l["width"] for l in ls] == [0.2, 0.2, 0.2, 1], f"widths {[l['width'] for l in ls]}")
    # The local frame sits at the page's top-left: y = 297 - 40 = 257.
    # Replay matrices are [a, c, e, b, d, f].
    check([[l["m"][2], l["m"][5]] for l in ls[:3]] == [[0, 257]] * 3, "inner lines in the element frame")
    check(nums(ls[0]["d"]) == [20, 0, 20, 40] or nums(ls[0]["d"]) == [20, 0, 40], f"x = 20: {ls[0]['d']}")
    check(ls[2]["d"].startswith("M0 20"), f"y = 20: {ls[2]['d']}")
    check([ls[3]["m"][2], ls[3]["m"][5]] == [0.5, 257.5], f"border at (0.5, 0.5): {ls[3]['m']}")
ls = stroked(layers([[grid(grid_lines=[{"orientation": "horizontal", "row": 1, "column": 1, "enabled": False}])]]))
check(len(ls) == 2 + 4 + 1, f"inner override: {len(ls)} stroked paths")
check(not any(l["d"].startswith("M20 20H") for l in ls), "the middle third is gone")
ls = layers([[grid(grid_lines=[{"orientation": "vertical", "row": 0, "column": 0, "color": "#ff0000", "width": 3}])]])
red = [l for l in stroked(ls) if l["stroke"] == [255, 0, 0, 255]]
check(len(red) == 1 and red[0]["d"].startswith("M1.5 20"), f"red piece at x = 1.5: {red}")
check(any(l["d"].startswith("M1.5 39.5") for l in stroked(ls)), "top edge starts at x = 1.5")
patches = [l for l in ls if l.get("fill") == [0, 0, 0, 255] and not l.get("stroke")]
check(len(patches) == 4 and [patches[0]["m"][2], patches[0]["m"][5]] == [0, 296.5], f"corner patch at (0, 39.5): {patches[:1]}")
for bad, msg in [(dict(grid_rows=65), "grid dimensions must be between 1 and 64"),
                 (dict(grid_columns=0), "grid dimensions must be between 1 and 64")]:
    r = render_pdf("badgrid", [[grid(**bad)]], "--strict", ok=False)
    check(isinstance(r, subprocess.CompletedProcess) and r.stderr.strip() == f'render element "g1": {msg}',
          f"{bad}: {getattr(r, 'stderr', r)}")
nogrid = grid()
del nogrid["grid_rows"]
r = render_pdf("norows", [[nogrid]], "--strict", ok=False)
check(isinstance(r, subprocess.CompletedProcess) and "grid dimensions must be between 1 and 64" in r.stderr,
      "no grid_rows")
flat = grid()
flat["size"]["width"] = 0
r = render_pdf("flat", [[flat]], "--strict", ok=False)
check(isinstance(r, subprocess.CompletedProcess) and "grid width and height must be positive" in r.stderr, "width 0")
check(stroked(layers([[flat]])) == [], "a failed grid draws nothing")

# ---- tables -------------------------------------------------------------------------------

cols = [{"header": "Item", "field": "item", "width": 1}, {"header": "Qty", "field": "qty", "width": 1},
        {"header": "Price", "field": "price", "width": 2}]
stored = [{"item": "s%d" % i} for i in range(5)]
table = element("t1", "table", 10, 20, 100, 40, {"font_family": "DejaVu Sans", "header_background": "#eeeeee"},
                columns=cols, rows=stored, binding={"field": "lines"})
data = {"lines": [{"item": "Widget", "qty": 1500000, "price": None}, {"item": "Gadget", "qty": 2, "price": "9.50"},
                  {"item": "Gizmo", "qty": 3, "price": "1.25"}]}
pdf = render_pdf("table", [[table]], "--strict", data=data)
bbox = run("pdftotext", "-bbox", pdf, "-").stdout
words = re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>', bbox)
pos = {w: float(x) for x, w in words}
for word, x in [("Item", 32.31), ("Qty", 103.18), ("Price", 174.05)]:
    check(word in pos and abs(pos[word] - x) <= 0.05, f"{word} at {pos.get(word)}, want {x}")
texts = [w for _, w in words]
check("1500000" in texts, f"1500000 prints in full: {texts}")
check("Gizmo" in texts and not any(t.startswith("s") and t[1:].isdigit() for t in texts), "bound rows replace stored")
check("null" not in texts and "<nil>" not in texts, "a null value leaves its cell empty")
table["style"]["border_color"] = "#000"
table["rows"] = stored[:2]
del table["binding"]
check(len(stroked(layers([[table]]))) == 1 + 2 + 2, "border: outline, two row lines, two column lines")

finish_failures()
