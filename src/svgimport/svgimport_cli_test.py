#!/usr/bin/python3
"""fvdev svgimport against outside tools.

Geometry: rsvg-convert renders each fixture and an SVG rebuilt from the
imported elements (paths in millimetres, one user unit per millimetre);
ImageMagick's compare counts the pixels that differ. Text: the outline of a
run starts where hb-shape's advances and the glyph's xMin from fontTools put
it. Rewrites are compared byte for byte with cmp.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

BIN = os.environ.get("FOLIVANT_BIN", "build/bin")
FVDEV = os.path.join(BIN, "fvdev")
DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu"
DEJAVU = os.path.join(DEJAVU_DIR, "DejaVuSans.ttf")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "pylib"))
from clitest import expect as check, finish_failures  # noqa: E402


def fvdev(*args, data=None):
    p = subprocess.run([FVDEV, "svgimport", *args], input=data, capture_output=True)
    return p.returncode, p.stdout, p.stderr.decode()


def imported(doc):
    code, out, err = fvdev("import", "--font-dir", DEJAVU_DIR, "-", data=doc.encode())
    if code != 0:
        raise AssertionError("import failed: " + err)
    return json.loads(out)


def refused(doc, want, what):
    data = doc if isinstance(doc, bytes) else doc.encode()
    code, out, err = fvdev("import", "--font-dir", DEJAVU_DIR, "-", data=data)
    check(code == 1 and err.strip() == want and out == b"", "%s: got %d %r" % (what, code, err.strip()))


def mm_doc(w, h, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%smm" height="%smm" viewBox="0 0 %s %s">%s</svg>'
            % (w, h, w, h, body))


# ---- 1. one rectangle, two rectangles ---------------------------------------------------------
els = imported(mm_doc(210, 297, '<rect x="10" y="20" width="20" height="30"/>'))
check(len(els) == 1, "one element")
e = els[0]
check(e["position"] == {"x": 0, "y": 0}, "position %r" % e["position"])
check(abs(e["size"]["width"] - 20) < 1e-9 and abs(e["size"]["height"] - 30) < 1e-9, "size %r" % e["size"])
check(e["name"] == "SVG Path 1" and e["zIndex"] == 1 and e["type"] == "shape", "name/zIndex/type")
check(e["shape_type"] == "custom" and e["fill_rule"] == "non_zero", "shape_type/fill_rule")
check(re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", e["id"]) is not None, "uuid")
check([c["op"] for c in e["path_commands"]] == ["M", "L", "L", "L", "Z"], "ops")
els = imported(mm_doc(210, 297, '<rect x="10" y="20" width="20" height="30"/><rect x="40" y="20" width="5" height="5"/>'))
xs = [x["position"]["x"] for x in els]
check(len(xs) == 2 and xs[0] == 0 and abs(xs[1] - 30) < 1e-9, "two positions %r" % xs)

# ---- 2. refusals --------------------------------------------------------------------------------
rect = '<rect width="5" height="5"/>'
refused(mm_doc(10, 10, '<image/>'), "SVG <image> is not editable as a path; convert it to paths first", "image")
refused('<!DOCTYPE svg [<!ELEMENT svg ANY>]>' + mm_doc(10, 10, rect), "SVG document declarations are unsupported", "doctype")
refused(mm_doc(10, 10, '<rect width="1" height="1" opacity="0.5"/>'),
        "SVG opacity is not editable as a path; remove or flatten it first", "opacity")
refused(mm_doc(10, 10, '<rect width="1" height="1" fill="notacolor"/>'),
        "SVG paint is unsupported; use a hex, rgb, or supported named color", "paint")
refused('<svg width="100mm" height="100mm" viewBox="0 0 200 100">' + rect + '</svg>',
        'SVG viewport and viewBox aspect ratios differ; make them match or set preserveAspectRatio="none" before import',
        "aspect")
refused(mm_doc(10, 10, '<path d="M1 1H4" stroke="red" transform="scale(2,1)"/>'),
        "SVG stroke uses a non-uniform or sheared transform; outline the stroke before import", "scale stroke")
refused(mm_doc(10, 10, '<path d="M1 1H4" stroke="red" stroke-miterlimit="0.5"/>'),
        "SVG stroke-miterlimit must be a finite number from 1 to 1000", "miterlimit")
refused(b"", "SVG must be between 1 byte and 8 MiB", "empty")
refused(b" " * 8388609, "SVG must be between 1 byte and 8 MiB", "too large")
refused(mm_doc(10, 10, '<text font-family="No Such Font" font-size="3">A</text>'),
        'SVG text font "No Such Font" is unavailable; install the requested face or convert text to paths', "font")

# ---- 3. limits ----------------------------------------------------------------------------------
def preflight_err(doc):
    code, out, err = fvdev("preflight", "-", data=doc.encode())
    return "" if code == 0 else err.strip()


check(preflight_err(mm_doc(10, 10, rect * 1000)) == "", "1000 shapes")
check(preflight_err(mm_doc(10, 10, rect * 1001)) == "SVG exceeds the 1000 shape limit", "1001 shapes")
d = "M0 0" + " 1 1" * 24999
check(preflight_err(mm_doc(10, 10, '<path d="%s"/><path d="%s"/>' % (d, d))) == "", "50000 commands")
check(preflight_err(mm_doc(10, 10, '<path d="%s"/><path d="%s 1 1"/>' % (d, d)))
      == "SVG exceeds the 50000 path-command limit", "50001 commands")
check(preflight_err(mm_doc(10, 10, "<text>%s</text>" % ("x" * 4096))) == "", "4096 characters")
check(preflight_err(mm_doc(10, 10, "<text>%s</text>" % ("x" * 4097))) == "SVG exceeds the 4096 text-character limit",
      "4097 characters")

# ---- 4. text outlining against hb-shape and fontTools --------------------------------------------
src = ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><text x="10" y="20" font-family="DejaVu Sans" '
       'font-size="12">Hi<tspan fill="#00f">!</tspan></text></svg>')
code, out, err = fvdev("outline", "--font-dir", DEJAVU_DIR, "-", data=src.encode())
check(code == 0, "outline: " + err)
m = re.fullmatch(r'<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">'
                 r'<g><path d="([^"]+)"/><path d="([^"]+)" fill="#00f"/></g></svg>', out.decode())
check(m is not None, "outline markup: %r" % out[:300])


def path_xs(d):
    xs = []
    for cmd, args in re.findall(r"([MLHVQCAZz])([^MLHVQCAZz]*)", d):
        nums = [float(n) for n in re.findall(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", args)]
        if cmd == "H":
            xs += nums
        elif cmd in "MLQC":
            xs += nums[0::2]
    return xs


if m:
    shaped = json.loads(subprocess.run(["hb-shape", "--output-format=json", DEJAVU, "Hi"], capture_output=True,
                                       check=True).stdout)
    advance = sum(g["ax"] for g in shaped)
    from fontTools.ttLib import TTFont
    font = TTFont(DEJAVU)
    upem = font["head"].unitsPerEm
    xmin = font["glyf"][font.getBestCmap()[ord("!")]].xMin
    want = 10 + advance * 12 / upem + xmin * 12 / upem
    got = min(path_xs(m.group(2)))
    check(abs(got - want) < 0.01, "second run starts at %.4f, want %.4f" % (got, want))

# ---- 5. geometry against rsvg-convert --------------------------------------------------------------
# A small square at the top-left corner pins the artwork's origin, so the
# rebuilt drawing lands where the source drew it.
PIN = '<rect width="0.5" height="0.5" fill="#000"/>'
fixtures = {
    "rect": '<rect x="10" y="12" width="50" height="30" fill="#3366cc" stroke="#000" stroke-width="2"/>',
    "circle": '<circle cx="50" cy="50" r="30" fill="#cc3333"/>',
    "arc": '<path d="M20 60 A30 20 15 1 1 80 60 Z" fill="#33aa55" stroke="#222" stroke-width="1.5"/>',
    "rotate": '<g transform="rotate(30 50 50)"><path d="M20 50 H80 V70" fill="none" stroke="#aa00aa" '
              'stroke-width="4" stroke-linejoin="round" stroke-linecap="round"/></g>',
    "polygon": '<polygon points="50,10 90,90 10,90" fill="#ffaa00" stroke="#000" stroke-width="3" '
               'stroke-linejoin="miter" stroke-miterlimit="10"/>',
    "polyline": '<polyline points="10,80 30,20 50,80 70,20 90,80" fill="none" stroke="#0088aa" stroke-width="3" '
                'stroke-linecap="square" stroke-linejoin="bevel"/>',
    # Plain values the import accepts: initial values, transparent, and
    # currentColor through color.
    "initial values": '<g style="display:inline;opacity:1"><rect x="10" y="10" width="80" height="80" '
                      'style="fill:#00aa00;fill-opacity:1;fill-rule:nonzero;stroke:#000;stroke-dasharray:none;'
                      'stroke-opacity:1"/></g>',
    "transparent": '<rect x="10" y="10" width="80" height="80" fill="#00aa00" stroke="transparent" stroke-width="6"/>',
    "currentColor": '<g color="#aa5500"><rect x="10" y="10" width="40" height="80" fill="currentColor"/>'
                    '<circle cx="70" cy="50" r="20" fill="none" stroke="currentColor" stroke-width="4"/></g>'
                    '<rect x="60" y="80" width="10" height="10" fill="currentColor"/>',
}


def rebuild(elements):
    parts = []
    for el in elements:
        x, y = el["position"]["x"], el["position"]["y"]
        d = ""
        for c in el["path_commands"]:
            pts = c.get("pts", [])
            d += c["op"] + " ".join(repr(v + (x if i % 2 == 0 else y)) for i, v in enumerate(pts)) + " "
        s = el["style"]
        attrs = 'fill="%s" stroke="%s" stroke-width="%r"' % (
            s.get("fill_color", "transparent"), s.get("stroke_color", "transparent"), s.get("stroke_width", 0))
        if s.get("stroke_cap"):
            attrs += ' stroke-linecap="%s"' % s["stroke_cap"]
        if s.get("stroke_join"):
            attrs += ' stroke-linejoin="%s"' % s["stroke_join"]
        if s.get("miter_limit"):
            attrs += ' stroke-miterlimit="%r"' % s["miter_limit"]
        parts.append('<path d="%s" %s/>' % (d.strip(), attrs.replace('"transparent"', '"none"')))
    return mm_doc(100, 100, "".join(parts))


with tempfile.TemporaryDirectory() as tmp:
    for name, body in fixtures.items():
        source = mm_doc(100, 100, PIN + body)
        els = imported(source)
        if name == "circle":
            ops = "".join(c["op"] for c in els[1]["path_commands"])
            check(re.fullmatch(r"MC+Z", ops) is not None, "circle ops %s" % ops)
        pngs = []
        for which, doc in (("src", source), ("out", rebuild(els))):
            svg_path = os.path.join(tmp, "%s-%s.svg" % (name, which))
            png = os.path.join(tmp, "%s-%s.png" % (name, which))
            with open(svg_path, "w") as f:
                f.write(doc)
            subprocess.run(["rsvg-convert", "-w", "400", "-h", "400", "-b", "white", "-o", png, svg_path], check=True)
            pngs.append(png)
        p = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", pngs[0], pngs[1], "null:"],
                           capture_output=True, text=True)
        differing = float(p.stderr.split()[0])
        check(differing < 0.01 * 400 * 400, "%s: %d pixels differ" % (name, differing))

    # ---- 6. byte-exact rewrites -------------------------------------------------------------------
    def rewrite(op, doc, *extra):
        src_path = os.path.join(tmp, "in.svg")
        with open(src_path, "wb") as f:
            f.write(doc)
        code, out, err = fvdev(op, *extra, src_path)
        check(code == 0, "%s: %s" % (op, err))
        return out

    def same(a, b, what):
        pa, pb = os.path.join(tmp, "a.svg"), os.path.join(tmp, "b.svg")
        with open(pa, "wb") as f:
            f.write(a)
        with open(pb, "wb") as f:
            f.write(b)
        check(subprocess.run(["cmp", "-s", pa, pb]).returncode == 0, "%s: %r != %r" % (what, a[:200], b[:200]))

    doc = b'<?xml version="1.0"?>\n<!-- x -->\n<svg  viewBox="0,0,100,50"\n width="1">\t<rect/></svg>\n'
    same(rewrite("preflight", doc), doc.replace(b"0,0,100,50", b"0 0 100 50"), "viewBox commas")
    doc = b"<svg viewBox='0 0 1000000 2'><g/></svg>"
    same(rewrite("preflight", doc), b"<svg viewBox='0 0 1e+06 2'><g/></svg>", "viewBox exponent")
    doc = b'<svg xmlns="http://www.w3.org/2000/svg">\n  <path d="M0 0L1 1" stroke="red"/>  <!-- c -->\n</svg>'
    same(rewrite("outline", doc, "--font-dir", DEJAVU_DIR), doc, "outline unchanged")
    same(rewrite("miter", doc), doc, "miter unchanged")
    doc = b'<svg><g stroke-linejoin="round">\n<path d="M0 0" stroke-miterlimit="4"/></g></svg>'
    same(rewrite("miter", doc), doc.replace(b'"4"/>', b'"4" stroke-linejoin="round"/>'), "miter join added")

# ---- 7. colours, strokes and lengths ---------------------------------------------------------------
els = imported(mm_doc(10, 10, '<rect width="1" height="1" fill="#ff000080"/>'
                             '<path d="M1 3H5V5" fill="none" stroke="red" stroke-linecap="round" stroke-linejoin="round"/>'
                             '<path d="M1 6H5V8" fill="none" stroke="red" stroke-miterlimit="4"/>'))
check(els[0]["style"]["fill_color"] == "#ff000080", "fill alpha")
check(els[1]["style"].get("stroke_cap") == "round" and els[1]["style"].get("stroke_join") == "round"
      and "miter_limit" not in els[1]["style"], "round style %r" % els[1]["style"])
check(els[2]["style"].get("stroke_join") == "miter" and els[2]["style"].get("miter_limit") == 4,
      "miter style %r" % els[2]["style"])
for text, want in (("6pc", "25.399999999999995"), ("100", "26.458333333333332")):
    code, out, err = fvdev("length", text)
    check(code == 0 and out.decode().strip() == want, "length %s: %r" % (text, out))

finish_failures("%d failures")
