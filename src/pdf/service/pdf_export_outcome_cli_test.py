#!/usr/bin/python3
"""What an export tells its user, through the real command line
(folivant-cli render), `fvdev batch run` in both modes and `fvdev pdf
generate`, checked with outside tools: a page composited for its blend modes
is named in the warnings (pdftotext finds no text), a CMYK export holds no
RGB image (pdfimages, qpdf), an SVG's mix-blend-mode comes out blended
(pdftoppm against rsvg-convert), a failed optimisation is a warning, a blend
page with a broken picture follows the rule of plain pages, and every
finished file gets one mode."""
import base64
import json
import os
import re
import stat
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, check, failure, finish, scratch_dir  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
BIN = os.path.dirname(FVDEV)
CLI = os.path.join(BIN, "folivant-cli")
tmp = scratch_dir("fv-outcome-")
SAMPLE = json.load(open(os.path.join(ROOT, "data", "samples", "sample-template.json")))
COMPOSITED = "page %d is composited as one picture for its blend modes; its text cannot be selected"


def run(*args, stdin=None):
    return subprocess.run(list(args), capture_output=True, text=True, input=stdin, timeout=600)


def path(name):
    return os.path.join(tmp, name)


def template(name, elements):
    """The sample's settings and fonts with one page of these elements: JSON
    and a portable package beside it."""
    t = dict(SAMPLE)
    t["name"] = name
    t["pages"] = [{"id": "p0", "order": 0, "elements": elements}]
    with open(path(name + ".json"), "w") as f:
        json.dump(t, f)
    r = run(FVDEV, "folv", "write", path(name + ".json"), path(name + ".folv"))
    if r.returncode != 0:
        failure("folv write " + name, r.stderr)
    return path(name + ".json")


def text(eid, y, content):
    return {"id": eid, "type": "text", "name": eid, "position": {"x": 20, "y": y}, "size": {"width": 170, "height": 6},
            "visible": True, "zIndex": 1, "content": content,
            "style": {"font_family": "DejaVu Sans", "font_size": 10, "color": "#000000"}}


def square(eid, mode, color="#808080"):
    return {"id": eid, "type": "shape", "name": eid, "shape_type": "rectangle", "position": {"x": 20, "y": 20},
            "size": {"width": 40, "height": 40}, "visible": True, "zIndex": 5,
            "style": {"fill_color": color, "blend_mode": mode}}


def image(eid, source, x=120, y=20, w=40, h=40):
    return {"id": eid, "type": "image", "name": eid, "position": {"x": x, "y": y}, "size": {"width": w, "height": h},
            "visible": True, "zIndex": 2, "source": source, "object_fit": "fill"}


def png(width, height, rows):
    """An 8-bit RGB PNG of rows of (r, g, b) pixels."""
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def cli_render(name, data="{}"):
    out = path(name + "-cli.pdf")
    r = run(CLI, "render", "--template", path(name + ".folv"), "--data", "-", "--output", out, stdin=data)
    try:
        answer = json.loads(r.stdout if r.returncode == 0 else r.stderr)
    except ValueError:
        answer = {"unreadable": r.stdout + r.stderr}
    return r.returncode, answer, out


def batch(name, mode, *more):
    out = path(name + "-" + mode)
    recs = path(name + "-records.json")
    with open(recs, "w") as f:
        json.dump([{"n": 1}, {"n": 2}], f)
    r = run(FVDEV, "batch", "run", "--template", path(name + ".json"), "--records", recs, "--out", out,
            "--mode", mode, *more)
    try:
        return r.returncode, json.loads(r.stdout.splitlines()[0]), out
    except (ValueError, IndexError):
        return r.returncode, {"unreadable": r.stdout + r.stderr}, out


def generate(name, *more):
    out = path(name + "-gen.pdf")
    r = run(FVDEV, "pdf", "generate", path(name + ".json"), out, *more)
    try:
        return r.returncode, json.loads(r.stdout), out
    except ValueError:
        return r.returncode, {"unreadable": r.stdout + r.stderr}, out


def pdftext(pdf):
    return run("pdftotext", pdf, "-").stdout.strip()


def mode_of(p):
    return oct(stat.S_IMODE(os.stat(p).st_mode)) if os.path.exists(p) else "missing"


# ---- 1. a blend page says what it became ----------------------------------------
lines = [text("t%d" % i, 70 + 4 * i, "Line %d of the letter" % i) for i in range(50)]
template("blend", lines + [square("sq", "multiply")])
template("plain", lines + [square("sq", "normal")])

code, answer, out = cli_render("blend")
check("cli blend exit", code, 0)
check("cli blend warnings", answer.get("warnings"), [COMPOSITED % 1])
check("cli blend text", pdftext(out), "")
check("cli blend mode", mode_of(out), "0o644")
code, answer, out = cli_render("plain")
check("cli plain warnings", answer.get("warnings"), None)
check("cli plain text", "Line 49 of the letter" in pdftext(out), True)
check("cli plain mode", mode_of(out), "0o644")

for mode in ("perRecord", "merged"):
    code, result, out = batch("blend", mode)
    check("batch %s blend exit" % mode, code, 0)
    check("batch %s blend counts" % mode, (result.get("succeeded"), result.get("failed")), (2, 0))
    check("batch %s blend warnings" % mode, result.get("warnings"),
          ["record 1: " + COMPOSITED % 1, "record 2: " + COMPOSITED % 1])
    files = result.get("files") or [result.get("mergedFile")]
    check("batch %s modes" % mode, sorted({mode_of(f) for f in files}), ["0o644"])
    code, result, out = batch("plain", mode)
    check("batch %s plain warnings" % mode, result.get("warnings"), None)

# ---- 2. a CMYK export is CMYK throughout ------------------------------------------
two_colour = png(8, 8, [[(200, 30, 30) if (x + y) % 2 else (255, 255, 255) for x in range(8)] for y in range(8)])
photo = png(8, 8, [[(x * 30, y * 30, 90) for x in range(8)] for y in range(8)])
qr = {"id": "qr", "type": "barcode", "name": "qr", "position": {"x": 20, "y": 100}, "size": {"width": 30, "height": 30},
      "visible": True, "zIndex": 1, "barcode_type": "qr", "content": "https://example.org/cmyk"}
template("cmyk", [qr, image("two", "data:image/png;base64," + base64.b64encode(two_colour).decode()),
                  image("photo", "data:image/png;base64," + base64.b64encode(photo).decode(), y=70)])
with open(path("sample.json"), "w") as f:
    json.dump(SAMPLE, f)


def image_spaces(pdf):
    """pdfimages' colour column, and the base space of every Indexed image
    (qpdf's JSON), of the images drawn on pages."""
    listed = run("pdfimages", "-list", pdf).stdout.splitlines()[2:]
    colours = sorted({row.split()[5] for row in listed if row.split()[2] == "image"})
    doc = json.loads(run("qpdf", "--json=2", "--json-key=qpdf", pdf).stdout)["qpdf"][1]
    bases = set()
    for obj in doc.values():
        value = obj.get("value") if isinstance(obj, dict) and "value" in obj else obj
        stream = obj.get("stream") if isinstance(obj, dict) else None
        d = stream.get("dict") if stream else (value if isinstance(value, dict) else None)
        if not d or d.get("/Subtype") != "/Image":
            continue
        cs = d.get("/ColorSpace")
        if isinstance(cs, list) and cs and cs[0] in ("/Indexed", "/I"):
            bases.add(cs[1] if isinstance(cs[1], str) else json.dumps(cs[1]))
    return colours, sorted(bases)


code, answer, out = generate("cmyk")
before = image_spaces(out)
check("rgb export has rgb and indexed images", ("rgb" in before[0], "index" in before[0]), (True, True))
for name, pdf in (("generate cmyk", generate("cmyk", "--color-mode", "cmyk")),
                  ("generate sample", generate("sample", "--color-mode", "cmyk"))):
    code, answer, out = pdf
    check(name + " exit", code, 0)
    colours, bases = image_spaces(out)
    check(name + " no rgb image", [c for c in colours if c not in ("cmyk", "index", "gray")], [])
    check(name + " indexed over cmyk", [b for b in bases if b != "/DeviceCMYK"], [])
    check(name + " no warnings", answer.get("warnings"), None)
code, result, out = batch("cmyk", "perRecord", "--color-mode", "cmyk")
check("batch cmyk", (code, result.get("warnings")), (0, None))
colours, bases = image_spaces(result["files"][0])
check("batch cmyk images", ([c for c in colours if c not in ("cmyk", "index", "gray")], bases), ([], ["/DeviceCMYK"]))

# ---- 3. an SVG's mix-blend-mode in PDF --------------------------------------------
svg = (b'<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">'
       b'<rect width="100" height="100" fill="#ff0000"/>'
       b'<rect width="50" height="100" fill="#808080" style="mix-blend-mode:multiply"/>'
       b'<rect x="50" width="50" height="100" fill="#3366cc" style="mix-blend-mode:screen"/></svg>')
with open(path("blend.svg"), "wb") as f:
    f.write(svg)
template("svg", [image("pic", "data:image/svg+xml;base64," + base64.b64encode(svg).decode(), x=0, y=0, w=100, h=100)])
code, answer, out = generate("svg")
check("svg export exit", code, 0)
check("svg export warnings", answer.get("warnings"), None)
run("pdftoppm", "-r", "25.4", "-singlefile", out, path("svg-pdf"))
run("rsvg-convert", "-o", path("svg-rsvg.png"), path("blend.svg"))


def ppm_pixel(p, x, y):
    data = open(p, "rb").read()
    parts = data.split(maxsplit=4)
    w = int(parts[1])
    at = (y * w + x) * 3
    return list(parts[4][at:at + 3])


def png_pixel(p, x, y):
    """Pixel (x, y) of an 8-bit RGB or RGBA PNG, its colour over white."""
    data, at, raw = open(p, "rb").read(), 8, b""
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        if kind == b"IDAT":
            raw += body
    bpp = {2: 3, 6: 4}[ctype]
    stride, raw, prev = w * bpp, zlib.decompress(raw), bytearray(w * bpp)
    for r in range(y + 1):
        f, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            pred = [0, a, b, (a + b) // 2, a if pa <= pb and pa <= pc else b if pb <= pc else c][f]
            line[i] = (line[i] + pred) & 255
        prev = line
    px = list(prev[x * bpp:x * bpp + bpp])
    alpha = px[3] / 255 if bpp == 4 else 1
    return [round(v * alpha + 255 * (1 - alpha)) for v in px[:3]]


for x, y in ((25, 50), (75, 50)):
    got, want = ppm_pixel(path("svg-pdf.ppm"), x, y), png_pixel(path("svg-rsvg.png"), x, y)
    check("svg blend at %d,%d within 8 levels of rsvg-convert" % (x, y),
          all(abs(a - b) <= 8 for a, b in zip(got, want)) and len(want) == 3, True)
    if not all(abs(a - b) <= 8 for a, b in zip(got, want)):
        print("  pdf %s rsvg %s" % (got, want))

# ---- 4. a failed optimisation is a warning ----------------------------------------
code, answer, out = generate("plain", "--optimize", "--spoil-at", "optimize")
check("failed optimisation exit", code, 0)
warnings = answer.get("warnings") or []
check("failed optimisation warning",
      len(warnings) == 1 and warnings[0].startswith("PDF optimization failed; the document is not optimized: "), True)

# ---- 5. a broken picture on a blend page follows the rule of plain pages ------------
broken = image("bad", "Data:image/png;base64,AAAA")
template("broken-blend", [broken, square("sq", "multiply")])
template("broken-plain", [broken, square("sq", "normal")])
element_error = 'render element "bad": failed to parse image data URL: not a data URL'
for name in ("broken-blend", "broken-plain"):
    r = run(FVDEV, "pdf", "preview", path(name + ".json"), "0", "210", "297", path(name + ".png"))
    check(name + " preview", (r.returncode, '"element render failed"' in r.stderr or r.returncode == 0), (0, True))
    code, answer, out = cli_render(name)
    message = (answer.get("error") or {}).get("message", "")
    check(name + " export names the element", (code != 0, message.endswith(element_error)), (True, True))
    if not message.endswith(element_error):
        print("  " + json.dumps(answer))

finish()
