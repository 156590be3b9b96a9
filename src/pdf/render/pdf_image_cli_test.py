#!/usr/bin/python3
"""Image elements end to end through fvdev, checked with outside tools.

Fixtures are made here with ImageMagick, cwebp and exiftool: every format the
general decoder reads is compared with `convert 'FILE[0]'` pixel for pixel and
drawn at its pixel size; EXIF orientation, the fits and the opacity soft mask
are read back with pdfimages and pdftoppm; the data URL and header limits,
the print-resolution findings, the PSD path and the error texts of bad input
are checked exactly."""
import base64
import json
import os
import re
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, fail, finish_failures, scratch_dir  # noqa: E402

CONVERT = "/usr/bin/convert"
# Rendered pages are large; leave nothing behind in the temporary folder.
tmp = scratch_dir("image-cli-")


def path(name):
    return os.path.join(tmp, name)


def run(*args, env=None, stdin=None):
    return subprocess.run(list(args), capture_output=True, input=stdin, env=env, timeout=300)


def fv(*args, env=None):
    return run(FVDEV, *args, env=env)


def ok(r, what):
    if r.returncode != 0:
        fail(f"{what}: exit {r.returncode}: {r.stderr.decode(errors='replace')}")
        return False
    return True


def error_text(r, what):
    if r.returncode != 1:
        fail(f"{what}: want exit 1, got {r.returncode}")
    return r.stderr.decode(errors="replace").rstrip("\n")


def convert(*args):
    r = run(CONVERT, *args)
    if r.returncode != 0:
        raise SystemExit(f"convert {args}: {r.stderr.decode()}")


def rgba(file):
    """Straight 8-bit RGBA bytes of an image as ImageMagick reads it."""
    return run(CONVERT, file, "-depth", "8", "rgba:-").stdout


def data_url(file, media):
    with open(file, "rb") as f:
        return f"data:{media};base64," + base64.b64encode(f.read()).decode()


_blank = {}


def blank(kind):
    """A new template or image element from fvdev, made once per run."""
    if kind not in _blank:
        if kind == "template":
            r = fv("template", "new", "--id", "t1", "--name", "T", "--category", "custom", "--locale", "en")
        else:
            r = fv("model", "element", "image", "e1")
        _blank[kind] = r.stdout
    return json.loads(_blank[kind])


def template(elements, page_size="A4"):
    t = blank("template")
    t["settings"]["page_size"] = page_size
    t["settings"]["background_color"] = "#ffffff"
    t["pages"] = [{"id": "page-1", "order": 0, "elements": elements}]
    return t


def image_element(eid, source, x=20, y=20, w=50.8, h=50.8, fit="contain", opacity=None, binding=None):
    e = blank("element")
    e["id"] = eid
    e["position"] = {"x": x, "y": y}
    e["size"] = {"width": w, "height": h}
    e["source"] = source
    e["style"]["object_fit"] = fit
    if opacity is None:
        e["style"].pop("opacity", None)
    else:
        e["style"]["opacity"] = opacity
    if binding:
        e["binding"] = {"field": binding}
    return e


def write_template(name, elements):
    p = path(name)
    with open(p, "w") as f:
        json.dump(template(elements), f)
    return p


def render_pdf(name, elements, *flags):
    t = write_template(name + ".json", elements)
    out = path(name + ".pdf")
    return fv("render", "pdf", t, out, *flags), out


def pdfimages_list(pdf):
    """Rows of `pdfimages -list`: dicts with type, width, height, x-ppi, y-ppi."""
    r = run("pdfimages", "-list", pdf)
    rows = []
    for line in r.stdout.decode().splitlines()[2:]:
        f = line.split()
        rows.append({"type": f[2], "width": int(f[3]), "height": int(f[4]), "xppi": int(f[12]), "yppi": int(f[13])})
    return rows


def page_pixels(pdf, dpi=72):
    """(width, height, RGB bytes) of page 1 rasterised by pdftoppm."""
    base = path("page")
    run("pdftoppm", "-r", str(dpi), "-singlefile", "-png", pdf, base)
    w, h = map(int, run("identify", "-format", "%w %h", base + ".png").stdout.split())
    return w, h, run(CONVERT, base + ".png", "-depth", "8", "rgb:-").stdout


def pixel(pix, x, y):
    w, _, data = pix
    i = 3 * (y * w + x)
    return tuple(data[i:i + 3])


def mm_to_px(mm, dpi=72):
    return int(round(mm / 25.4 * dpi))


# ---- formats: decode equals ImageMagick, drawn at pixel size ----------------
convert("-size", "40x30", "gradient:#ff3000-#0040ff", "-fill", "#30c060", "-draw", "rectangle 5,5 20,15",
        "-depth", "8", "-type", "TrueColor", path("base.png"))
lossless = {
    "png": ["png"], "gif": ["gif"], "bmp": ["bmp"], "psd": ["psd", "-type", "TrueColor"], "psb": ["psb", "-type", "TrueColor"],
    "tiff": ["tif", "-define", "tiff:endian=lsb"], "tiff-mm": ["tif", "-define", "tiff:endian=msb"],
}
lossy = {"jpeg": ["jpg"], "jp2": ["jp2"], "j2k": ["j2k"]}
made = {}
for name, spec in {**lossless, **lossy}.items():
    out = path(f"f-{name}.{spec[0]}")
    convert(path("base.png"), *spec[1:], out)
    made[name] = out
made["webp"] = path("f.webp")
run("cwebp", "-quiet", "-lossless", path("base.png"), "-o", made["webp"])
lossless["webp"] = ["webp"]
made["bmp-rle"] = path("f-rle.bmp")
convert(path("base.png"), "-colors", "16", "-compress", "RLE", "BMP3:" + made["bmp-rle"])
lossless["bmp-rle"] = ["bmp"]
convert(path("base.png"), "-alpha", "set", "-channel", "A", "-evaluate", "set", "100%", "+channel",
        "-fill", "#00000000", "-draw", "color 0,0 point", path("alpha.png"))
made["png-alpha"] = path("alpha.png")
lossless["png-alpha"] = ["png"]

formats = {"png": "png", "gif": "gif", "bmp": "bmp", "psd": "psd", "psb": "psb", "tiff": "tiff",
           "tiff-mm": "tiff", "webp": "webp", "bmp-rle": "bmp", "png-alpha": "png", "jpeg": "jpeg",
           "jp2": "jp2", "j2k": "j2k"}
for name, file in made.items():
    out = path(f"dec-{name}.png")
    r = fv("image", "decode", file, out)
    if not ok(r, f"decode {name}"):
        continue
    rec = json.loads(r.stdout)
    if rec != {"format": formats[name], "width": 40, "height": 30}:
        fail(f"decode {name}: record {rec}")
    info = json.loads(fv("image", "info", file).stdout or "null")
    if info != rec:
        fail(f"info {name}: {info}")
    want, got = rgba(file + "[0]"), rgba(out)
    if len(want) != len(got):
        fail(f"decode {name}: {len(got)} bytes, ImageMagick {len(want)}")
        continue
    diff = max(abs(a - b) for a, b in zip(want, got))
    limit = 0 if name in lossless else 2
    if diff > limit:
        fail(f"decode {name}: differs from convert by {diff} (limit {limit})")
    mime = "image/" + formats[name]
    rr, pdf = render_pdf(f"fmt-{name}", [image_element("e1", data_url(file, mime), fit="none")], "--strict")
    if ok(rr, f"render {name}"):
        rows = pdfimages_list(pdf)
        if not rows or (rows[0]["width"], rows[0]["height"]) != (40, 30):
            fail(f"render {name}: pdfimages {rows}")

# ---- EXIF orientation -------------------------------------------------------
convert("-size", "400x300", "xc:#2060c0", "-fill", "#e02020", "-draw", "rectangle 0,250 60,299", path("o.jpg"))
for order in ("II", "MM"):
    f = path(f"o-{order}.jpg")
    with open(path("o.jpg"), "rb") as src, open(f, "wb") as dst:
        dst.write(src.read())
    run("exiftool", "-q", "-overwrite_original", f"-ExifByteOrder={order}", "-Orientation#=6", f)
    r = fv("image", "orientation", f)
    if r.stdout.decode().strip() != "6":
        fail(f"orientation {order}: {r.stdout!r}")
    r, pdf = render_pdf(f"orient-{order}", [image_element("e1", data_url(f, "image/jpeg"), w=60, h=80)], "--strict")
    if ok(r, f"render orientation {order}"):
        rows = pdfimages_list(pdf)
        if not rows or (rows[0]["width"], rows[0]["height"]) != (300, 400):
            fail(f"orientation {order}: pdfimages {rows}")
        # The red corner (bottom-left as stored) becomes the upright top-left.
        pix = page_pixels(pdf)
        if pixel(pix, mm_to_px(20 + 1), mm_to_px(20 + 1))[0] < 200:
            fail(f"orientation {order}: top-left is {pixel(pix, mm_to_px(21), mm_to_px(21))}")
convert("-size", "400x300", "xc:#2060c0", path("o.png"))
run("exiftool", "-q", "-overwrite_original", "-Orientation#=6", path("o.png"))
run("cwebp", "-quiet", path("o.png"), "-o", path("o.webp"))
run("exiftool", "-q", "-overwrite_original", "-Orientation#=6", path("o.webp"))
for f, mime in ((path("o.png"), "image/png"), (path("o.webp"), "image/webp")):
    if fv("image", "orientation", f).stdout.decode().strip() != "1":
        fail(f"orientation of {f} is not 1")
    r, pdf = render_pdf("orient-other", [image_element("e1", data_url(f, mime))], "--strict")
    if ok(r, f"render {f}"):
        rows = pdfimages_list(pdf)
        if not rows or (rows[0]["width"], rows[0]["height"]) != (400, 300):
            fail(f"{f}: turned: pdfimages {rows}")

# ---- data URL limits ------------------------------------------------------------
payload = base64.b64encode(bytes(33554432)).decode()
if len(payload) != 44739244:
    fail(f"payload length {len(payload)}")
with open(path("big.url"), "w") as f:
    f.write("data:image/png;base64," + payload)
r = fv("render", "dataurl", path("big.url"))
if ok(r, "dataurl at the limit") and json.loads(r.stdout) != {"mediaType": "image/png", "size": 33554432}:
    fail(f"dataurl at the limit: {r.stdout}")
with open(path("big.url"), "a") as f:
    f.write("A")
got = error_text(fv("render", "dataurl", path("big.url")), "dataurl past the limit")
if got != "image data URL exceeds the 32 MiB limit":
    fail(f"dataurl past the limit: {got!r}")
del payload
r = run(FVDEV, "render", "dataurl", "-", stdin=b"Data:image/png;base64,AAAA")
if error_text(r, "capital D") != "not a data URL":
    fail(f"capital D: {r.stderr!r}")
r = run(FVDEV, "render", "dataurl", "-", stdin=b"data:;base64,AAAA")
if ok(r, "empty header") and json.loads(r.stdout) != {"mediaType": "application/octet-stream", "size": 3}:
    fail(f"empty header: {r.stdout}")

bad = image_element("e1", "Data:image/png;base64,AAAA", x=20, y=20, w=50, h=50)
r, _ = render_pdf("bad-url", [bad], "--strict")
got = error_text(r, "strict bad URL")
if got != 'render element "e1": failed to parse image data URL: not a data URL':
    fail(f"strict bad URL: {got!r}")
r, pdf = render_pdf("bad-url-loose", [bad])
if ok(r, "bad URL without strict"):
    if pixel(page_pixels(pdf), mm_to_px(45), mm_to_px(45)) != (211, 211, 211):
        fail("bad URL: no placeholder grey in the box")

# ---- header check: the render limit and its memory --------------------------


def png_header(w, h):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    chunk = struct.pack(">I", 13) + b"IHDR" + ihdr + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
    return b"\x89PNG\r\n\x1a\n" + chunk


# The bound is 100 MB with the tool's own start-up footprint (about 20 MB;
# ten times that with the sanitizers), so it applies to the peak above the
# footprint of checking a 1x1 header.
def peak_kb(f):
    r = run("/usr/bin/time", "-v", FVDEV, "render", "image-check", f)
    return r, int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))


with open(path("hdr-1x1.png"), "wb") as out:
    out.write(png_header(1, 1))
_, base_kb = peak_kb(path("hdr-1x1.png"))
for (w, h), want in (((20000, 1677), None), ((20000, 1678), "image dimensions 20000x1678 exceed the 32 megapixel render limit"),
                     ((20001, 1), "image dimensions 20001x1 exceed the 32 megapixel render limit")):
    f = path(f"hdr-{w}x{h}.png")
    with open(f, "wb") as out:
        out.write(png_header(w, h))
    r, rss = peak_kb(f)
    if rss - base_kb > 80 * 1024:
        fail(f"image-check {w}x{h}: peak RSS {rss} kB ({base_kb} kB for a 1x1 header)")
    if want is None:
        if r.returncode != 0 or r.stdout.decode().strip() != '{"ok":true}':
            fail(f"image-check {w}x{h}: {r.stdout!r} {r.stderr[-200:]!r}")
    elif r.returncode != 1 or want not in r.stderr.decode():
        fail(f"image-check {w}x{h}: want {want!r}, got {r.stderr[-300:]!r}")

# ---- fits at 96 DPI, and cover cut at the box --------------------------------------
convert("-size", "200x100", "xc:#ff0000", path("fit.png"))
convert("-size", "96x96", "xc:#ff0000", path("fit96.png"))
for fit, file, want in (("contain", "fit.png", (100, 100)), ("cover", "fit.png", (50, 50)),
                        ("fill", "fit.png", (100, 50)), ("scale-down", "fit.png", (100, 100)),
                        ("none", "fit96.png", (96, 96))):
    r, pdf = render_pdf(f"fit-{fit}", [image_element("e1", data_url(path(file), "image/png"), fit=fit)], "--strict")
    if not ok(r, f"fit {fit}"):
        continue
    rows = pdfimages_list(pdf)
    if not rows or (rows[0]["xppi"], rows[0]["yppi"]) != want:
        fail(f"fit {fit}: pdfimages {rows}, want ppi {want}")
    if fit == "cover":
        pix = page_pixels(pdf, dpi=144)
        inside = pixel(pix, mm_to_px(20 + 25.4, 144), mm_to_px(20 + 25.4, 144))
        if inside != (255, 0, 0):
            fail(f"cover: inside is {inside}")
        for mx in (19.5, 71.3):
            p = pixel(pix, mm_to_px(mx, 144), mm_to_px(20 + 25.4, 144))
            if p != (255, 255, 255):
                fail(f"cover: pixel at x={mx} mm outside the box is {p}")

# ---- opacity: a soft mask of 128 ----------------------------------------------------
for opacity, want_mask in ((0.5, True), (0, False), (None, False)):
    r, pdf = render_pdf("opacity", [image_element("e1", data_url(path("fit96.png"), "image/png"), opacity=opacity)],
                        "--strict")
    if not ok(r, f"opacity {opacity}"):
        continue
    rows = pdfimages_list(pdf)
    masks = [x for x in rows if x["type"] == "smask"]
    if bool(masks) != want_mask:
        fail(f"opacity {opacity}: pdfimages {rows}")
    if masks:
        run("pdfimages", "-png", pdf, path("op"))
        values = set(run(CONVERT, path("op-001.png"), "-depth", "8", "gray:-").stdout)
        if values != {128}:
            fail(f"opacity 0.5: soft mask values {sorted(values)[:5]}")

# ---- print resolution --------------------------------------------------------------------
convert("-size", "1000x800", "xc:#808080", path("res.png"))
res_url = data_url(path("res.png"), "image/png")
svg_url = "data:image/svg+xml;base64," + base64.b64encode(b'<svg width="10" height="10"></svg>').decode()
hidden = image_element("hidden", res_url, w=200, h=200)
hidden["visible"] = False
t = write_template("res.json", [
    image_element("warn", res_url, w=100, h=100), image_element("err", res_url, w=200, h=200),
    image_element("bound", res_url, binding="photo"), image_element("svg", svg_url),
    image_element("empty", ""), image_element("invalid", "nope"), hidden])
r = fv("render", "image-resolution", t)
if ok(r, "image-resolution"):
    got = [(f["elementId"], f["level"], f["effectiveDpi"], f["message"]) for f in json.loads(r.stdout)]
    want = [("bound", "info", 0, "image resolution depends on the bound merge record; check source images before printing"),
            ("err", "error", 102, "1000x800px placed at 200.0x200.0mm prints at 102 DPI, below the 300 DPI target"),
            ("warn", "warn", 203, "1000x800px placed at 100.0x100.0mm prints at 203 DPI, below the 300 DPI target")]
    if got != want:
        fail(f"image-resolution: {got}")

# ---- PSD ------------------------------------------------------------------------------------
env = dict(os.environ, FOLIVANT_DEBUG="1")
r = fv("render", "psd", made["psd"], path("psd.png"), env=env)
if ok(r, "render psd"):
    if rgba(path("psd.png")) != rgba(made["psd"] + "[0]"):
        fail("render psd differs from convert")
    if b"[PSD]" in r.stderr:
        fail(f"render psd logged {r.stderr!r}")

# ---- bad input ---------------------------------------------------------------------------------
with open(path("bound.json"), "w") as f:
    json.dump({"photo": 5}, f)
r, _ = render_pdf("bound-number", [image_element("e1", res_url, binding="photo")], "--strict", "--data", path("bound.json"))
got = error_text(r, "bound number")
if got != 'render element "e1": image binding "photo" must contain an image data URL string':
    fail(f"bound number: {got!r}")

plain_svg = "data:image/svg+xml,<svg width='10' height='10'></svg>"
r, _ = render_pdf("svg-plain", [image_element("e1", plain_svg)], "--strict")
got = error_text(r, "plain SVG payload")
if not got.startswith('render element "e1": failed to parse image data URL: failed to decode base64: '):
    fail(f"plain SVG payload: {got!r}")
rootless = "data:image/svg+xml;base64," + base64.b64encode(b"<g></g>").decode()
r, _ = render_pdf("svg-rootless", [image_element("e1", rootless, opacity=0.5)], "--strict")
if error_text(r, "rootless SVG") != 'render element "e1": apply SVG opacity: missing svg root element':
    fail(f"rootless SVG at 0.5: {r.stderr!r}")
r, _ = render_pdf("svg-rootless1", [image_element("e1", rootless, opacity=1)], "--strict")
if not error_text(r, "rootless SVG at 1").startswith('render element "e1": failed to parse SVG: '):
    fail(f"rootless SVG at 1: {r.stderr!r}")

# Uncompressed, the pixels first and the directory after them: the cut loses both.
convert(path("base.png"), "-compress", "none", path("plain.tif"))
with open(path("plain.tif"), "rb") as f:
    tiff = f.read()
with open(path("trunc.tif"), "wb") as f:
    f.write(tiff[: struct.unpack("<I", tiff[4:8])[0] // 2])
r, _ = render_pdf("tiff-trunc", [image_element("e1", data_url(path("trunc.tif"), "image/tiff"))], "--strict")
got = error_text(r, "truncated TIFF")
if not re.fullmatch(r'render element "e1": failed to decode image \(TIFF fallback\): tiff: .+ \(original: tiff: .+\)', got):
    fail(f"truncated TIFF: {got!r}")
for name in ("png", "jpeg", "gif"):
    with open(made[name], "rb") as f:
        data = bytearray(f.read())
    for cut in (len(data) // 2, len(data) - 3):
        broken = bytes(data[:cut])
        with open(path("broken"), "wb") as f:
            f.write(broken)
        r = fv("image", "decode", path("broken"), path("broken.png"))
        if r.returncode != 1 or not r.stderr:
            fail(f"corrupt {name} cut at {cut}: exit {r.returncode}")

# ---- translucent SVG groups: transparency groups in the PDF -------------------
# The PDF rasterised by pdftoppm and by mutool against our own rasteriser's
# page: at least 99% of the pixels of each image box within 8 levels. The
# groups hold translucent shapes, strokes, text and nested groups, and
# shadings (placed in the form's space, which is easy to get wrong).
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "fixtures", "svg")
shaded = path("shaded-groups.svg")
with open(shaded, "w") as f:
    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="160"><defs>'
            '<linearGradient id="l"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>'
            '<radialGradient id="r"><stop offset="0" stop-color="yellow"/><stop offset="1" stop-color="green"/></radialGradient>'
            '</defs><g opacity=".6"><rect x="10" y="10" width="120" height="60" fill="url(#l)"/>'
            '<circle cx="120" cy="90" r="50" fill="url(#r)"/><g opacity=".5" transform="rotate(15 60 120)">'
            '<rect x="20" y="100" width="100" height="40" fill="url(#l)"/>'
            '<rect x="60" y="110" width="60" height="40" fill="url(#r)"/></g></g>'
            '<rect x="150" y="10" width="40" height="140" fill="url(#l)"/></svg>')
boxes = [(10, 10, 120, 100), (30, 150, 150, 120)]
elements = [image_element("g1", data_url(os.path.join(FIXTURES, "translucent-groups.svg"), "image/svg+xml"),
                          *boxes[0], fit="fill"),
            image_element("g2", data_url(shaded, "image/svg+xml"), *boxes[1], fit="contain")]
r, pdf = render_pdf("svg-groups", elements, "--strict")
if ok(r, "SVG groups to PDF"):
    chk = run("qpdf", "--check", pdf)
    if chk.returncode != 0:
        fail(f"SVG groups: qpdf --check: {chk.stdout.decode()}")
    doc = run("qpdf", "--qdf", "--object-streams=disable", pdf, "-").stdout
    if doc.count(b"/Subtype /Form") != 6:
        fail(f"SVG groups: want 6 group forms, got {doc.count(b'/Subtype /Form')}")
    ours = path("svg-groups-ours.png")
    r = fv("render", "png", path("svg-groups.json"), "0", "72", ours)
    ok(r, "SVG groups raster")
    w, h = map(int, run("identify", "-format", "%w %h", ours).stdout.split())
    want = run(CONVERT, ours, "-background", "white", "-flatten", "-depth", "8", "rgb:-").stdout
    mutool = path("svg-groups-mutool.png")
    run("mutool", "draw", "-q", "-r", "72", "-o", mutool, pdf)
    mw, mh = map(int, run("identify", "-format", "%w %h", mutool).stdout.split())
    for tool, got, held in (("pdftoppm", page_pixels(pdf), boxes),
                            ("mutool", (mw, mh, run(CONVERT, mutool, "-background", "white", "-flatten", "-depth",
                                                    "8", "rgb:-").stdout), boxes)):
        # Either may round the page a pixel wider.
        if abs(got[0] - w) > 1 or abs(got[1] - h) > 1:
            fail(f"SVG groups, {tool}: page {got[0]}x{got[1]}, ours {w}x{h}")
            continue
        for x, y, bw, bh in held:
            x0, y0, x1, y1 = mm_to_px(x), mm_to_px(y), mm_to_px(x + bw), mm_to_px(y + bh)
            good = 0
            for py in range(y0, y1):
                for px in range(x0, x1):
                    i, j = 3 * (py * w + px), 3 * (py * got[0] + px)
                    if all(abs(a - b) <= 8 for a, b in zip(want[i:i + 3], got[2][j:j + 3])):
                        good += 1
            share = good / ((x1 - x0) * (y1 - y0))
            print(f"SVG groups, {tool}, box at {x},{y}: {share:.4f}")
            if share < 0.99:
                fail(f"SVG groups, {tool}, box at {x},{y}: {share:.4f} of the pixels within 8 levels")

finish_failures("%d failed", "image cli: all checks passed")
