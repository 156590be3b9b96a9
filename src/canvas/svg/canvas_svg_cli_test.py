#!/usr/bin/python3
"""`fvdev svg` end to end: the replay form, the exact error texts on standard
error with exit 1, the bounded hatch through the raster renderer, and a
cross-render of the committed fixtures (tests/fixtures/svg) against
rsvg-convert, both flattened on white and compared with ImageMagick."""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, fail, finish_failures, scratch_dir  # noqa: E402

CONVERT = "/usr/bin/convert"
COMPARE = "/usr/bin/compare"
RSVG = "/usr/bin/rsvg-convert"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "fixtures", "svg")
# Rendered pages are large; leave nothing behind in the temporary folder.
tmp = scratch_dir("svg-cli-")


def svg(*args, stdin=None, timeout=60):
    return subprocess.run([FVDEV, "svg", *args], capture_output=True, text=True, input=stdin, timeout=timeout)


def parse(doc):
    r = svg("parse", "-", stdin=doc)
    if r.returncode != 0:
        fail(f"parse {doc!r}: exit {r.returncode}: {r.stderr}")
        return None
    return json.loads(r.stdout)


def parse_error(doc):
    r = svg("parse", "-", stdin=doc)
    if r.returncode != 1 or r.stdout:
        fail(f"parse {doc!r}: want exit 1 and no output, got {r.returncode} {r.stdout!r}")
    return r.stderr.rstrip("\n")


# The replay form.
# Sizes are CSS pixels (96 per inch), the canvas millimetres.
j = parse('<svg width="96" height="48"><rect width="10" height="10"/></svg>')
px = 25.4 / 96
if j and ((round(j["W"], 9), round(j["H"], 9), j["layers"][0]["fill"]) != (25.4, 12.7, [0, 0, 0, 255]) or
          [round(v, 9) for v in j["layers"][0]["m"]] != [round(px, 9), 0, 0, 0, round(-px, 9), 12.7]):
    fail(f"root size: {j}")

# Exact error texts.
for doc, want in [("<html/>", "expected SVG tag")]:
    got = parse_error(doc)
    if got != want:
        fail(f"{doc!r}: want {want!r}, got {got!r}")
doc = '<svg width="10" height="10"><rect/></g></svg>'
lines = parse_error(doc).split("\n")
prefix = "invalid SVG on line 1 and column "
if len(lines) != 3 or not lines[0].startswith(prefix):
    fail(f"error form: {lines}")
else:
    col = int(lines[0][len(prefix):])
    shown = doc if len(doc) <= 60 else doc[:57] + "..."
    if lines[1] != "    1: " + shown or lines[2] != " " * (col + 6) + "^":
        fail(f"error context: {lines}")
for doc, begins in [("<svg>\0</svg>", "unexpected NULL character on line ")]:
    got = parse_error(doc)
    if not got.startswith(begins):
        fail(f"{doc!r}: want {begins!r}..., got {got!r}")
# One value that cannot be read never fails the document.
for doc in ['<svg viewBox="0;0;10;10"><rect width="10" height="10"/></svg>',
            '<svg width="10" height="10"><g transform="scale(1 2 3)"/><rect width="5rem" height="1" opacity="0.5mm"/></svg>']:
    r = svg("parse", "-", stdin=doc)
    if r.returncode != 0:
        fail(f"{doc!r}: {r.stderr}")

# Nested entity declarations expand only within the budget: a billion
# laughs is refused at once, with the reason.
decl = '<!ENTITY lol "lol">' + "".join(
    f'<!ENTITY lol{i} "{("&lol" + (str(i - 1) if i > 1 else "") + ";") * 10}">' for i in range(1, 10))
r = svg("parse", "-", stdin=f"<!DOCTYPE svg [{decl}]><svg width=\"10\" height=\"10\"><text>&lol9;</text></svg>", timeout=20)
if r.returncode == 0 or "entities expand to more than 1048576 characters" not in r.stderr:
    fail(f"entity document: {r.returncode} {r.stderr}")

# A hatch far too fine falls back to a plain fill in the line colour.
tiny = os.path.join(tmp, "tiny.svg")
with open(tiny, "w") as f:
    f.write('<svg width="100" height="100"><defs><pattern id="h" width="0.0001" height="0.0001">'
            '<line stroke="red"/></pattern></defs><rect width="100" height="100" fill="url(#h)"/></svg>')
r = svg("raster", tiny, "96", os.path.join(tmp, "tiny.png"), "--at", "50,50", timeout=60)
if r.returncode != 0 or json.loads(r.stdout)["at"] != [[255, 0, 0, 255]]:
    fail(f"tiny hatch: {r.returncode} {r.stdout} {r.stderr}")

# Translucent groups drawn as one layer, then their opacity applied: known
# premultiplied pixels (within 2 levels) where their shapes overlap.
GROUP_PIXELS = [
    ("translucent shapes in a translucent group",
     '<g opacity=".5"><rect width="60" height="100" fill="#00f" fill-opacity=".5"/>'
     '<rect x="40" width="60" height="100" fill="#f00" fill-opacity=".5"/></g>',
     [((20, 50), [0, 0, 64, 64]), ((50, 50), [64, 0, 32, 96]), ((80, 50), [64, 0, 0, 64])]),
    ("stroke over fill of a translucent shape",
     '<rect x="20" y="20" width="60" height="60" fill="#0f0" fill-opacity=".5" stroke="#00f" '
     'stroke-opacity=".5" stroke-width="20" opacity=".5"/>',
     [((15, 50), [0, 0, 64, 64]), ((25, 50), [0, 32, 64, 96]), ((50, 50), [0, 64, 0, 64])]),
    ("nested groups",
     '<g opacity=".5"><rect width="100" height="100" fill="#00f"/><g opacity=".5">'
     '<rect x="50" width="50" height="100" fill="#f00" fill-opacity=".5"/></g></g>',
     [((25, 50), [0, 0, 128, 128]), ((75, 50), [32, 0, 96, 128])]),
    ("a text in a translucent group",
     '<g opacity=".5"><rect width="100" height="100" fill="#f00" fill-opacity=".5"/>'
     '<text x="10" y="90" font-family="DejaVu Sans" font-size="100" fill="#00f" fill-opacity=".5">I</text></g>',
     [((24, 50), [32, 0, 64, 96]), ((60, 50), [64, 0, 0, 64])]),
]
for name, body, points in GROUP_PIXELS:
    doc = os.path.join(tmp, "group.svg")
    with open(doc, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">' + body + "</svg>")
    at = [a for (x, y), _ in points for a in ("--at", f"{x},{y}")]
    r = svg("raster", doc, "96", os.path.join(tmp, "group.png"), *at)
    got = json.loads(r.stdout)["at"] if r.returncode == 0 else None
    for i, (xy, want) in enumerate(points):
        if got is None or any(abs(a - b) > 2 for a, b in zip(got[i], want)):
            fail(f"{name} at {xy}: want {want}, got {got[i] if got else r.stderr}")

# The colour keywords against ImageMagick's table, through the reader. Only
# "gray" and "grey" differ there: ImageMagick keeps the X11 greys, SVG has 128.
src = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "svg_colors.cpp")).read()
keywords = re.findall(r'\{"([a-z]+)", \d+, \d+, \d+\}', src)
if len(keywords) != 147:
    fail(f"{len(keywords)} colour keywords")
doc = '<svg width="1" height="1">' + "".join(f'<rect width="1" height="1" fill="{k.upper()}"/>' for k in keywords) + "</svg>"
j = parse(doc)
if not j or len(j["layers"]) != 147:
    fail("colour keyword document")
for k, layer in zip(keywords, j["layers"] if j else []):
    want = [128, 128, 128] if k in ("gray", "grey") else None
    if want is None:
        out = subprocess.run([CONVERT, "xc:" + k, "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
        m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[1])
        want = [int(v) for v in m.groups()]
    if layer["fill"] != want + [255]:
        fail(f"colour {k}: {layer['fill']}, ImageMagick {want}")

# Cross-render against rsvg-convert: under 1% of the pixels differ.
for name in sorted(os.listdir(FIXTURES)):
    if not name.endswith(".svg"):
        continue
    src = os.path.join(FIXTURES, name)
    ours, ref = os.path.join(tmp, name + ".png"), os.path.join(tmp, name + ".ref.png")
    r = svg("raster", src, "96", ours)
    if r.returncode != 0:
        fail(f"{name}: raster: {r.stderr}")
        continue
    subprocess.run([RSVG, src, "-o", ref], check=True)
    flat = []
    for p in (ours, ref):
        out = p + ".flat.png"
        subprocess.run([CONVERT, p, "-background", "white", "-flatten", out], check=True)
        flat.append(out)
    size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", flat[0]], capture_output=True, text=True).stdout.split()
    size_ref = subprocess.run(["/usr/bin/identify", "-format", "%w %h", flat[1]], capture_output=True, text=True).stdout.split()
    if size != size_ref:
        fail(f"{name}: sizes {size} and {size_ref}")
        continue
    c = subprocess.run([COMPARE, "-metric", "AE", "-fuzz", "10%", flat[0], flat[1], "null:"],
                       capture_output=True, text=True)
    diff = float(c.stderr.split()[0])
    total = int(size[0]) * int(size[1])
    print(f"{name}: {diff:g} of {total} pixels differ")
    if diff >= 0.01 * total:
        fail(f"{name}: {diff:g} of {total} pixels differ")

finish_failures(None)
