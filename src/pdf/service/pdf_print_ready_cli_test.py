#!/usr/bin/python3
"""Print-ready exports through fvdev, checked with outside tools: one
template made here (an Adobe RGB PNG and a profiled CMYK JPEG, a form field
with a colour, an SVG with darken and multiply blends, an SVG with what
cannot blend) exported in CMYK by `fvdev pdf generate` and by `fvdev batch
run` per record and merged, and in RGB.

Checked on every file: the output intent with the condition named (qpdf),
no RGB left in a CMYK file (qpdf's uncompressed objects, pdfimages -list),
the pictures' colours within 4 levels of LittleCMS through their profiles
(ImageMagick's conversion, against pdftoppm and mutool), the form field's
colours in CMYK, the blends within 8 levels of the preview (fvdev render png
against pdftoppm and mutool), and the warnings for what cannot be done.

Exits 77 (skipped) when ghostscript's ICC profiles or an outside tool is
missing."""
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, check, failure, finish, scratch_dir  # noqa: E402

SKIP = 77
PROFILES = "/usr/share/color/icc/ghostscript"
CONVERT = "/usr/bin/convert"
DPI = 72
tmp = scratch_dir("print-ready-")


def path(name):
    return os.path.join(tmp, name)


def run(*args, ok=True):
    r = subprocess.run(list(args), capture_output=True, timeout=300)
    if ok and r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args[:3]), r.stderr.decode(errors="replace")))
    return r


def read(name):
    with open(name, "rb") as f:
        return f.read()


# ---- the pictures ---------------------------------------------------------------------

PATCHES = [(200, 60, 30), (40, 160, 90), (90, 90, 220)]  # Adobe RGB numbers
INKS = [(10, 80, 90, 5), (70, 10, 20, 30), (0, 0, 0, 100)]  # percent C, M, Y, K
PATCH = 10  # pixels a side


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def adobe_png():
    """Three patches of Adobe RGB numbers, the profile in an iCCP chunk."""
    w, h = PATCH * len(PATCHES), PATCH
    rows = b""
    for _ in range(h):
        rows += b"\0" + b"".join(bytes(PATCHES[x // PATCH]) for x in range(w))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    iccp = b"Adobe RGB\0\0" + zlib.compress(read(os.path.join(PROFILES, "a98.icc")))
    data = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"iCCP", iccp)
            + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))
    with open(path("adobe.png"), "wb") as f:
        f.write(data)
    return path("adobe.png")


def cmyk_jpeg():
    """Three patches of inks in a CMYK JPEG carrying ghostscript's CMYK
    profile (assigned, not converted to)."""
    args = [CONVERT]
    for c, m, y, k in INKS:
        args += ["-size", "%dx%d" % (PATCH, PATCH), "xc:cmyk(%d%%,%d%%,%d%%,%d%%)" % (c, m, y, k)]
    args += ["+append", "-quality", "100", path("plain.jpg")]
    run(*args)
    run(CONVERT, path("plain.jpg"), "-profile", os.path.join(PROFILES, "default_cmyk.icc"), path("inks.jpg"))
    return path("inks.jpg")


def lcms_patches(picture):
    """Each patch's centre in sRGB, as LittleCMS (through ImageMagick)
    converts the picture through its own profile."""
    raw = run(CONVERT, picture, "-intent", "Perceptual", "-profile", os.path.join(PROFILES, "srgb.icc"),
              "-depth", "8", "rgb:-").stdout
    w = PATCH * 3
    out = []
    for i in range(3):
        at = 3 * ((PATCH // 2) * w + i * PATCH + PATCH // 2)
        out.append(tuple(raw[at:at + 3]))
    return out


def data_url(file, media):
    return "data:%s;base64,%s" % (media, base64.b64encode(read(file)).decode())


# ---- the template ---------------------------------------------------------------------

BLEND_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="120" height="40">'
             '<rect width="120" height="40" fill="#ff9999"/>'
             '<rect x="10" y="5" width="40" height="30" fill="#330000" style="mix-blend-mode:darken"/>'
             '<rect x="70" y="5" width="40" height="30" fill="#66cc33" style="mix-blend-mode:multiply"/></svg>')
CANNOT_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">'
              '<rect width="40" height="20" fill="#08f" style="mix-blend-mode:plus-lighter"/></svg>')

# Element boxes in mm: x, y, w, h.
BOXES = {"adobe": (10, 10, 60, 20), "inks": (10, 40, 60, 20), "field": (10, 70, 80, 10),
         "blends": (10, 90, 120, 40), "cannot": (140, 90, 40, 20)}


def element(eid, kind, extra):
    x, y, w, h = BOXES[eid]
    e = {"id": eid, "type": kind, "name": eid, "position": {"x": x, "y": y}, "size": {"width": w, "height": h},
         "rotation": 0, "visible": True, "locked": False, "zIndex": 0, "style": {"font_size": 10}}
    e.update(extra)
    return e


def template(adobe, inks):
    svg = lambda text: "data:image/svg+xml;base64," + base64.b64encode(text.encode()).decode()  # noqa: E731
    elements = [
        element("adobe", "image", {"source": data_url(adobe, "image/png"), "style": {"object_fit": "fill"}}),
        element("inks", "image", {"source": data_url(inks, "image/jpeg"), "style": {"object_fit": "fill"}}),
        element("field", "text_field", {"default_value": "Ada", "style": {"font_size": 10, "color": "#c02040"}}),
        element("blends", "image", {"source": svg(BLEND_SVG), "style": {"object_fit": "fill"}}),
        element("cannot", "image", {"source": svg(CANNOT_SVG), "style": {"object_fit": "fill"}}),
    ]
    t = {"id": "t1", "name": "Print", "category": "custom", "version": "1.4.0",
         "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z", "metadata": {},
         "settings": {"page_size": "A4", "orientation": "portrait",
                      "margins": {"top": 10, "right": 10, "bottom": 10, "left": 10}, "unit": "mm",
                      "background_color": "#ffffff"},
         "pages": [{"id": "p0", "order": 0, "elements": elements}]}
    with open(path("t.json"), "w") as f:
        json.dump(t, f)
    return path("t.json")


def px(mm):
    return int(round(mm / 25.4 * DPI))


def patch_points(eid, count):
    """The pixel centres of `count` equal columns of an element's box."""
    x, y, w, h = BOXES[eid]
    return [(px(x + w * (i + 0.5) / count), px(y + h / 2)) for i in range(count)]


BLEND_POINTS = [(px(10 + 30), px(90 + 20)), (px(10 + 90), px(90 + 20)), (px(10 + 5), px(90 + 20))]


# ---- reading the files back -----------------------------------------------------------

def pixels_of(pdf, tool):
    """The first page at DPI as (width, bytes of RGB) by pdftoppm or mutool."""
    out = path("page-%s" % tool)
    if tool == "pdftoppm":
        run("pdftoppm", "-r", str(DPI), "-f", "1", "-l", "1", "-singlefile", "-png", pdf, out)
        out += ".png"
    else:
        out += ".png"
        run("mutool", "draw", "-q", "-r", str(DPI), "-c", "rgb", "-o", out, pdf, "1")
    raw = run(CONVERT, out, "-depth", "8", "rgb:-").stdout
    width = int(run("identify", "-format", "%w", out).stdout)
    return width, raw


def at(page, point):
    width, raw = page
    i = 3 * (point[1] * width + point[0])
    return tuple(raw[i:i + 3])


def near(a, b, levels):
    return max(abs(x - y) for x, y in zip(a, b)) <= levels


def qpdf_objects(pdf):
    j = json.loads(run("qpdf", "--json=2", "--json-key=qpdf", pdf).stdout)
    return j["qpdf"][1]


def output_conditions(pdf):
    objects = qpdf_objects(pdf)

    def value(ref):
        return objects.get("obj:" + ref, {}).get("value") if isinstance(ref, str) else ref

    root = value(objects["trailer"]["value"]["/Root"])
    intents = value(root.get("/OutputIntents", []))
    return [value(i).get("/OutputConditionIdentifier") for i in intents]


def rgb_left(pdf):
    """What a CMYK file still says in RGB: colour operators in its content
    and strings, DeviceRGB spaces, and images pdfimages lists as RGB."""
    qdf = run("qpdf", "--qdf", "--object-streams=disable", "--decode-level=generalized", pdf, "-").stdout
    found = []
    for obj in re.split(rb"\nendobj\n", qdf):
        head, _, data = obj.partition(b"\nstream\n")
        # Pictures, fonts and profiles hold bytes, not operators.
        if data and re.search(rb"/Subtype /(Image|Type1C|CIDFontType0C|OpenType)|/Length[123] |/N [134]\b", head):
            data = b""
        text = head + data
        if re.search(rb"(?<![\w/])(rg|RG)(?![\w])", text):
            found.append("rg operator")
        if b"/DeviceRGB" in text:
            found.append("DeviceRGB")
    for line in run("pdfimages", "-list", pdf).stdout.decode().splitlines()[2:]:
        cols = line.split()
        if len(cols) > 5 and cols[2] in ("image", "smask") and cols[5] not in ("cmyk", "gray", "index", "icc"):
            found.append("image in " + cols[5])
    return sorted(set(found))


def field_colours(pdf):
    """The widget's /DA and /MK of the field, as qpdf reads them."""
    for obj in qpdf_objects(pdf).values():
        v = obj.get("value") if isinstance(obj, dict) else None
        if isinstance(v, dict) and v.get("/Subtype") == "/Widget":
            return v.get("/DA"), v.get("/MK")
    return None, None


def compare(name, got, want, levels):
    if all(near(g, w, levels) for g, w in zip(got, want)):
        check(name, True, True)
    else:
        failure(name, "got %s, want %s (within %d levels)" % (got, want, levels))


def check_cmyk_pictures(what, pdf, want_adobe, want_inks):
    """The inks written for each picture are the export's conversion of
    what LittleCMS makes of the picture through its profile."""
    rows = [line.split() for line in run("pdfimages", "-list", pdf).stdout.decode().splitlines()[2:]]
    prefix = path("img")
    for old in os.listdir(tmp):
        if old.startswith("img-"):
            os.remove(os.path.join(tmp, old))
    run("pdfimages", "-tiff", pdf, prefix)
    pictures = []
    for i, cols in enumerate(rows):
        if cols[2] == "image" and cols[3] == str(PATCH * 3) and cols[4] == str(PATCH):
            pictures.append("%s-%03d.tif" % (prefix, i))
    check(what + ": two pictures in CMYK", [r[5] for r in rows if r[2] == "image"][:2], ["cmyk", "cmyk"])
    if len(pictures) < 2:
        failure(what + ": pictures", "pdfimages found %d" % len(pictures))
        return
    for name, file, want in (("Adobe RGB", pictures[0], want_adobe), ("profiled CMYK", pictures[1], want_inks)):
        raw = run(CONVERT, file, "-depth", "8", "cmyk:-").stdout
        got = []
        for i in range(3):
            at_ = 4 * ((PATCH // 2) * PATCH * 3 + i * PATCH + PATCH // 2)
            got.append(tuple(raw[at_:at_ + 4]))
        # Inks near full black stretch an RGB level over several: the
        # colours they stand for are compared, back through the same
        # arithmetic.
        back = [tuple(round(255 * (1 - c / 255) * (1 - k / 255)) for c in (c_, m, y)) for c_, m, y, k in got]
        compare("%s: %s picture's inks" % (what, name), back, want, 4)


# ---- the roads ------------------------------------------------------------------------

def main():
    for tool in (CONVERT, shutil.which("qpdf"), shutil.which("pdftoppm"), shutil.which("mutool"),
                 shutil.which("pdfimages"), shutil.which("identify")):
        if not tool or not os.path.exists(tool):
            print("an outside tool is missing")
            return SKIP
    if not os.path.exists(os.path.join(PROFILES, "a98.icc")) or not os.path.exists(os.path.join(PROFILES, "default_cmyk.icc")):
        print("ghostscript's ICC profiles are not installed")
        return SKIP
    if not os.path.exists(FVDEV):
        return SKIP

    adobe, inks = adobe_png(), cmyk_jpeg()
    want_adobe, want_inks = lcms_patches(adobe), lcms_patches(inks)
    t = template(adobe, inks)
    with open(path("records.json"), "w") as f:
        json.dump([{"n": 1}, {"n": 2}], f)

    preview = path("preview.png")
    shown = json.loads(run(FVDEV, "render", "png", t, "0", str(DPI), preview,
                           *sum((["--at", "%d,%d" % p] for p in BLEND_POINTS), [])).stdout)
    preview_blends = [tuple(p[:3]) for p in shown["at"]]

    # (road, file, colour mode, condition wanted, warnings)
    files = []
    r = run(FVDEV, "pdf", "generate", t, path("single-cmyk.pdf"), "--color-mode", "cmyk")
    files.append(("pdf generate", path("single-cmyk.pdf"), "cmyk", "CGATS TR 001", json.loads(r.stdout).get("warnings", [])))
    r = run(FVDEV, "pdf", "generate", t, path("single-rgb.pdf"))
    files.append(("pdf generate RGB", path("single-rgb.pdf"), "rgb", None, json.loads(r.stdout).get("warnings", [])))
    for mode in ("perRecord", "merged"):
        out = path("batch-" + mode)
        r = run(FVDEV, "batch", "run", "--template", t, "--records", path("records.json"), "--out", out,
                "--mode", mode, "--color-mode", "cmyk", "--intent-condition", "FOGRA39")
        result = json.loads(r.stdout)
        names = [result["mergedFile"]] if mode == "merged" else result["files"]
        check("batch %s: files" % mode, len(names), 1 if mode == "merged" else 2)
        for name in names:
            files.append(("batch " + mode, name, "cmyk", "FOGRA39", result.get("warnings", [])))

    for road, pdf, mode, condition, warnings in files:
        what = "%s (%s)" % (road, os.path.basename(pdf))
        check(what + ": qpdf --check", run("qpdf", "--check", pdf, ok=False).returncode, 0)
        check(what + ": output intents", output_conditions(pdf), ["u:" + condition] if condition else [])
        # Every road tells what cannot be done, naming the picture.
        check(what + ": blend warning",
              any('image "cannot"' in w and "plus-lighter" in w for w in warnings), True)
        if mode == "cmyk":
            check(what + ": no RGB left", rgb_left(pdf), [])
            da, mk = field_colours(pdf)
            check(what + ": field /DA in CMYK", bool(da) and da.endswith(" k") and " rg" not in da, True)
            check(what + ": field /MK in CMYK", mk is not None and all(
                len(v) == 4 for k, v in mk.items() if k in ("/BC", "/BG")), True)
        if mode == "cmyk":
            check_cmyk_pictures(what, pdf, want_adobe, want_inks)
        for tool in ("pdftoppm", "mutool"):
            page = pixels_of(pdf, tool)
            if mode == "rgb":
                for name, want, points in (("Adobe RGB", want_adobe, patch_points("adobe", 3)),
                                           ("profiled CMYK", want_inks, patch_points("inks", 3))):
                    compare("%s: %s picture by %s" % (what, name, tool), [at(page, p) for p in points], want, 4)
            # In a CMYK file the viewer turns the inks into RGB its own way
            # (poppler with a CMYK profile of its own, mutool through one
            # into the ICC-based blending space): darken, where the blending
            # space alone decides, is held to the preview by mutool, which
            # composites in the group's space.
            points, want = (BLEND_POINTS, preview_blends) if mode == "rgb" else (BLEND_POINTS[:1], preview_blends[:1])
            if mode == "rgb" or tool == "mutool":
                compare("%s: blends by %s" % (what, tool), [at(page, p) for p in points], want, 8)
    finish()


if __name__ == "__main__":
    sys.exit(main())
