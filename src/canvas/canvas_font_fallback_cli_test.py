#!/usr/bin/python3
"""Characters a face lacks, end to end: drawn by the installed face that has
them, however many faces that takes and in whatever order the characters
come, through `fvdev svg pdf`, `fvdev svg raster` and `folivant-cli render`
(a template text whose list ends in a generic family); characters no face
has left out and counted in one warning; a font without outlines (as a
colour bitmap font is) never failing an export. Checked with pdffonts,
pdftotext and pixels.

The fonts are made here (fontTools): 40 families "FvCover NN", each drawing
one private-use character U+E000+NN as a square, and "FvBitmap", mapping A,
B and U+E0F0 but holding no outlines. They sit in a font folder of their own
(XDG_DATA_HOME), beside the installed ones.

Table cells, an SVG picture placed in a template, form field looks and SVG
import warn the same way: one warning per element in the export's result, and an import
warning that fails `fvdev svgimport import --strict`."""
import base64
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "pylib"))
from clitest import FVDEV, fail, finish_failures, scratch_dir  # noqa: E402

from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402

CLI = os.path.join(os.path.dirname(FVDEV), "folivant-cli")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
tmp = scratch_dir("font-fallback-")
FACES = 40


def square(size):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, size))
    pen.lineTo((50 + size, size))
    pen.lineTo((50 + size, 0))
    pen.closePath()
    return pen.glyph()


def make_font(path, family, chars, outlines=True):
    fb = FontBuilder(1000, isTTF=True)
    names = [".notdef", "space"] + ["g%04X" % c for c in chars]
    fb.setupGlyphOrder(names)
    cmap = {0x20: "space"}
    cmap.update({c: "g%04X" % c for c in chars})
    fb.setupCharacterMap(cmap)
    glyphs = {".notdef": square(400), "space": TTGlyphPen(None).glyph()}
    glyphs.update({"g%04X" % c: square(600) for c in chars})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (700, 50) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, fsType=0)
    fb.setupPost()
    if not outlines:
        del fb.font["glyf"]
        del fb.font["loca"]
    fb.save(path)


os.makedirs(os.path.join(tmp, "fonts"))
for i in range(FACES):
    make_font(os.path.join(tmp, "fonts", "fvcover%02d.ttf" % i), "FvCover %02d" % i, [0xE000 + i])
make_font(os.path.join(tmp, "fonts", "fvbitmap.ttf"), "FvBitmap", [0x41, 0x42, 0xE0F0], outlines=False)
ENV = {**os.environ, "XDG_DATA_HOME": tmp, "XDG_CACHE_HOME": os.path.join(tmp, "cache")}
if ENV.get("FOLIVANT_FONT_DIRS"):  # a named font set (ctest's) names the made fonts' folder too
    ENV["FOLIVANT_FONT_DIRS"] += ":" + os.path.join(tmp, "fonts")

COVER = "".join(chr(0xE000 + i) for i in range(FACES))


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, env=ENV, timeout=300)


def fonts_of(pdf):
    r = subprocess.run(["pdffonts", pdf], capture_output=True, text=True)
    return [line.split()[0].split("+")[-1] for line in r.stdout.splitlines()[2:]]


def warning_lines(stderr):
    return [line for line in stderr.splitlines() if line.startswith("warning:")]


def svg_doc(*lines, family="DejaVu Sans"):
    texts = "".join('<text x="5" y="%d" font-family="%s" font-size="16">%s</text>' % (30 + 30 * i, family, t)
                    for i, t in enumerate(lines))
    return '<svg xmlns="http://www.w3.org/2000/svg" width="900" height="%d">%s</svg>' % (30 * len(lines) + 20, texts)


# SVG text: every fallback face found, in either order, through the PDF
# writer and the rasteriser; a character no face has left out and counted.
cases = [
    # name, lines, family, fonts wanted in the PDF (besides DejaVu Sans), warning wanted
    ("forward", ["A" + COVER + "B"], "DejaVu Sans", {"fvcover%02d" % i for i in range(FACES)}, None),
    ("reversed, in two texts", [COVER[::-1][:20], COVER[::-1][20:]], "DejaVu Sans",
     {"fvcover%02d" % i for i in range(FACES)}, None),
    ("no face has it", ["x\ue0ff\ue0ff y\ue0fe"], "DejaVu Sans", set(),
     "warning: 3 characters no installed font has were left out (U+E0FF, U+E0FE)"),
    ("a font without outlines", ["AB \ue0f0 x"], "FvBitmap", set(),
     "warning: 1 character no installed font has was left out (U+E0F0)"),
]
for name, lines, family, want_fonts, want_warning in cases:
    doc = os.path.join(tmp, "case.svg")
    with open(doc, "w") as f:
        f.write(svg_doc(*lines, family=family))
    pdf = os.path.join(tmp, "case.pdf")
    r = run(FVDEV, "svg", "pdf", doc, pdf)
    if r.returncode != 0:
        fail(f"{name}: svg pdf exit {r.returncode}: {r.stderr}")
        continue
    got = set(fonts_of(pdf))
    covers = {f for f in got if f.startswith("fvcover")}
    if covers != want_fonts:
        fail(f"{name}: fallback fonts in the PDF: missing {sorted(want_fonts - covers)}, extra {sorted(covers - want_fonts)}")
    if "fvbitmap" in {f.lower() for f in got}:
        fail(f"{name}: the font without outlines was embedded: {sorted(got)}")
    warnings = warning_lines(r.stderr)
    if warnings != ([want_warning] if want_warning else []):
        fail(f"{name}: warnings {warnings}, want {want_warning!r}")
    text = subprocess.run(["pdftotext", "-raw", pdf, "-"], capture_output=True, text=True).stdout
    for ch in "\ue0ff\ue0fe\ue0f0":
        if ch in text:
            fail(f"{name}: U+{ord(ch):04X}, which no face has, is in the PDF's text")
    if family == "FvBitmap" and text.split() != ["AB", "x"]:
        fail(f"{name}: text {text!r}, want the letters drawn by another face")
    png = os.path.join(tmp, "case.png")
    r = run(FVDEV, "svg", "raster", doc, "96", png)
    if r.returncode != 0:
        fail(f"{name}: svg raster exit {r.returncode}: {r.stderr}")

# Pixels: each private-use character draws a 600-unit square (9.6 px at
# 16 px); 40 of them cover far more ink than the two Latin letters.
doc = os.path.join(tmp, "ink.svg")
with open(doc, "w") as f:
    f.write(svg_doc(COVER))
r = run(FVDEV, "svg", "raster", doc, "96", os.path.join(tmp, "ink.png"),
        *sum((["--at", "%d,%d" % (5 + 11.2 * i + 6, 30 - 4)] for i in range(FACES)), []))
if r.returncode != 0:
    fail(f"ink: exit {r.returncode}: {r.stderr}")
else:
    at = json.loads(r.stdout)["at"]
    blank = [i for i, px in enumerate(at) if px[3] < 128]
    if blank:
        fail(f"ink: characters drawn as nothing at {blank}")

# A template text whose font list ends in a generic family: the family is
# not installed, sans-serif stands in, and what it lacks (Japanese, the
# private-use characters) comes from the faces that have it; what no face
# has is one warning of the export.
template = json.load(open(os.path.join(ROOT, "data", "samples", "sample-template.json")))
body = next(e for e in template["pages"][0]["elements"] if e["id"] == "body")
body["content"] = "Mixed " + COVER + " 中文 日本語 \ue0ff\ue0ff\ue0fe end"
body["size"] = {"width": 170, "height": 60}
body["style"]["font_family"] = "'HeiseiMin-W3', sans-serif"
template["pages"][0]["elements"] = [body]
tj = os.path.join(tmp, "t.json")
with open(tj, "w") as f:
    json.dump(template, f)
folv = os.path.join(tmp, "t.folv")
r = run(FVDEV, "folv", "write", tj, folv)
if r.returncode != 0:
    fail(f"folv write: {r.stderr}")
else:
    pdf = os.path.join(tmp, "t.pdf")
    r = run(CLI, "render", "--template", folv, "--data", os.path.join(ROOT, "data", "samples", "sample-record.json"),
            "--output", pdf)
    answer = json.loads(r.stdout) if r.stdout.strip() else {}
    if not answer.get("ok"):
        fail(f"render: {r.stdout} {r.stderr}")
    else:
        want = ['text "Body": 3 characters no installed font has were left out (U+E0FF, U+E0FE)']
        if answer.get("warnings") != want:
            fail(f"render warnings {answer.get('warnings')}, want {want}")
        got = fonts_of(pdf)
        if not any("CJK" in f for f in got):
            fail(f"render: no CJK face drew the Japanese: {got}")
        covers = {f for f in got if f.startswith("fvcover")}
        if len(covers) != FACES:
            fail(f"render: {len(covers)} of {FACES} fallback faces in the PDF")
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
        if "中文 日本語" not in text or "\ue0ff" in text:
            fail(f"render: text {text!r}")

# What no face has in a table's cells, in an SVG picture placed in a
# template and in an SVG picture's texts: one warning per element in the
# export's result (the drawn text warned as above).
cells = {"id": "cells", "type": "table", "position": {"x": 20, "y": 100}, "size": {"width": 120, "height": 30},
         "visible": True, "style": {"font_family": "DejaVu Sans"},
         "columns": [{"header": "Item \ue0ff", "field": "item", "width": 1}],
         "rows": [{"item": "a \ue0fe\ue0fe"}, {"item": "b " + chr(0xE000)}]}
picture_svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="20"><text x="2" y="15" '
               'font-family="DejaVu Sans" font-size="12">Pic \ue0fd\ue0fd</text></svg>')
picture = {"id": "pic", "type": "image", "position": {"x": 20, "y": 140}, "size": {"width": 60, "height": 12},
           "visible": True, "style": {}, "name": "Logo",
           "source": "data:image/svg+xml;base64," + base64.b64encode(picture_svg.encode()).decode()}
template["pages"][0]["elements"] = [cells, picture]
with open(tj, "w") as f:
    json.dump(template, f)
r = run(FVDEV, "folv", "write", tj, folv)
if r.returncode != 0:
    fail(f"folv write (table and picture): {r.stderr}")
else:
    pdf = os.path.join(tmp, "t2.pdf")
    r = run(CLI, "render", "--template", folv, "--data", os.path.join(ROOT, "data", "samples", "sample-record.json"),
            "--output", pdf)
    answer = json.loads(r.stdout) if r.stdout.strip() else {}
    want = ['table "cells": 3 characters no installed font has were left out (U+E0FF, U+E0FE)',
            'image "Logo": 2 characters no installed font has were left out (U+E0FD)']
    if not answer.get("ok"):
        fail(f"render (table and picture): {r.stdout} {r.stderr}")
    elif sorted(answer.get("warnings") or []) != sorted(want):
        fail(f"render warnings (table and picture) {answer.get('warnings')}, want {want}")
    else:
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
        if "Item" not in text or "\ue0ff" in text or "\ue0fe" in text:
            fail(f"render (table and picture): text {text!r}")
        if not any(f.startswith("fvcover00") for f in fonts_of(pdf)):
            fail(f"render (table): U+E000 not drawn by its face: {fonts_of(pdf)}")

# Form field looks: what the embedded face has is drawn (Japanese from the
# built-in face), what no face has is left out of the look and warned once
# per field; a field the standard font draws whole warns nothing.
fields = [
    {"id": "name", "type": "text_field", "name": "Name", "field_name": "name", "position": {"x": 20, "y": 20},
     "size": {"width": 120, "height": 10}, "visible": True, "style": {"font_family": "DejaVu Sans"},
     "default_value": "Name 日本 \ue0ff\ue0ff\ue0fe"},
    {"id": "choice", "type": "radio_group", "name": "Choice", "field_name": "choice", "position": {"x": 20, "y": 40},
     "size": {"width": 160, "height": 10}, "visible": True, "style": {}, "options": ["Ja \ue0fd", "Nein"]},
    {"id": "plain", "type": "text_field", "name": "Plain", "field_name": "plain", "position": {"x": 20, "y": 60},
     "size": {"width": 120, "height": 10}, "visible": True, "style": {}, "default_value": "Grüße 5 €"},
]
template["pages"][0]["elements"] = fields
with open(tj, "w") as f:
    json.dump(template, f)
r = run(FVDEV, "folv", "write", tj, folv)
if r.returncode != 0:
    fail(f"folv write (form fields): {r.stderr}")
else:
    pdf = os.path.join(tmp, "t3.pdf")
    r = run(CLI, "render", "--template", folv, "--data", os.path.join(ROOT, "data", "samples", "sample-record.json"),
            "--output", pdf)
    answer = json.loads(r.stdout) if r.stdout.strip() else {}
    want = ['text_field "Name": 3 characters no installed font has were left out (U+E0FF, U+E0FE)',
            'radio_group "Choice": 1 character no installed font has was left out (U+E0FD)']
    if not answer.get("ok"):
        fail(f"render (form fields): {r.stdout} {r.stderr}")
    elif sorted(answer.get("warnings") or []) != sorted(want):
        fail(f"render warnings (form fields) {answer.get('warnings')}, want {want}")
    else:
        # The looks' text as a reader extracts it: pdftotext leaves widget
        # appearances out, so the appearance streams are read through mutool.
        shown = subprocess.run(["mutool", "draw", "-F", "txt", "-o", "-", pdf], capture_output=True,
                               text=True).stdout
        if "日本" not in shown or "Grüße" not in shown or any(c in shown for c in "\ue0ff\ue0fe\ue0fd"):
            fail(f"render (form fields): looks' text {shown!r}")

# SVG import: what no face has is a warning of the import, and --strict
# fails on it; a drawing whose characters all have a face imports quietly.
doc = os.path.join(tmp, "import.svg")
with open(doc, "w") as f:
    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="20" viewBox="0 0 100 20">'
            '<text x="2" y="15" font-family="DejaVu Sans" font-size="12" fill="#000">Ab \ue0fc\ue0fc'
            + chr(0xE001) + '</text></svg>')
r = run(FVDEV, "svgimport", "import", doc)
want = "warning: 2 characters no installed font has were left out (U+E0FC)"
if r.returncode != 0 or warning_lines(r.stderr) != [want]:
    fail(f"svgimport: exit {r.returncode}, warnings {warning_lines(r.stderr)}, want {want!r}")
elif not json.loads(r.stdout):
    fail("svgimport: no elements")
r = run(FVDEV, "svgimport", "import", "--strict", doc)
if r.returncode == 0 or "U+E0FC" not in r.stderr:
    fail(f"svgimport --strict: exit {r.returncode}: {r.stderr}")
with open(doc, "w") as f:
    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="20" viewBox="0 0 100 20">'
            '<text x="2" y="15" font-family="DejaVu Sans" font-size="12" fill="#000">Ab ' + chr(0xE001) +
            '</text></svg>')
r = run(FVDEV, "svgimport", "import", "--strict", doc)
if r.returncode != 0 or warning_lines(r.stderr):
    fail(f"svgimport --strict, all drawn: exit {r.returncode}: {r.stderr}")

finish_failures()
