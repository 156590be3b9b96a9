#!/usr/bin/python3
"""fvdev pdfimport colorspace/function/calc/shading/extgstate/pattern/fit/
path-area and parse on tests/fixtures/pdf/make_paint_fixtures.py's
paint.pdf:

- colour spaces to sRGB (Lab, CMYK, Indexed, Separation, Pattern);
- functions of types 0, 2, 3 and 4 and the calculator's operators, with
  the bounds on stitching depth, procedure nesting and the operand stack;
- shadings to gradients (axial with a Domain, function-based, meshes, an
  unknown type with a BBox), the linear fit and path areas;
- graphics states, soft masks (luminosity, alpha, one image, the depth
  limit) and tiling patterns;
- the import: the "sh" gradient's stops against pdftoppm's pixels, a tile
  fill and a masked fill; a mask cycle through a form ends;
- a cairo file's soft masks (rsvg-convert): an opacity and a stop opacity
  carried, a mask element counted as discarded.
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
from clitest import ROOT, check, finish  # noqa: E402

MAKE = os.path.join(ROOT, "tests", "fixtures", "pdf", "make_paint_fixtures.py")


def near(name, got, want, tol=1e-5):
    def close(a, b):
        if isinstance(a, list) and isinstance(b, list):
            return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
        if isinstance(a, (int, float)) and isinstance(b, (int, float)):
            return abs(a - b) <= tol
        return a == b
    check(name, want if close(got, want) else got, want)


def run(*args, timeout=600):
    return clitest.fvdev("pdfimport", *args, ok=False, timeout=timeout)


def fv(*args):
    return clitest.fvdev_json("pdfimport", *args)


def fails(name, args, message):
    r = run(*args)
    check(name, (r.returncode, message in r.stderr.decode()), (1, True))


tmp = tempfile.mkdtemp()
subprocess.run([sys.executable, MAKE, tmp], check=True)
PDF = os.path.join(tmp, "paint.pdf")

# ---- colour spaces
INDEXED = "[/Indexed /DeviceRGB 255 <000000ff000000ff000000ff>]"
for name, obj, comps, want in [
    ("lab white", "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]", ["100", "0", "0"], [1, 1, 0.99981]),
    ("lab mid", "[/Lab << >>]", ["50", "0", "0"], [0.46635, 0.46633, 0.46623]),
    ("lab black", "[/Lab << >>]", ["0", "0", "0"], [0, 0, 0]),
    ("cmyk cyan", "/DeviceCMYK", ["1", "0", "0", "0"], [0, 1, 1]),
    ("cmyk black", "/DeviceCMYK", ["0", "0", "0", "1"], [0, 0, 0]),
    ("indexed 2.9", INDEXED, ["2.9"], [0, 1, 0]),
    ("indexed -0.5", INDEXED, ["-0.5"], [0, 0, 0]),
    ("separation short", "[/Separation /Spot /DeviceGray]", ["0.25"], [0.75, 0.75, 0.75]),
]:
    got = fv("colorspace", obj, *comps)
    near("colorspace " + name, got["rgb"], want, 1e-5)
check("indexed past table", fv("colorspace", INDEXED, "4"), {"components": 1, "rgb": None})
check("separation None", fv("colorspace", "[/Separation /None /DeviceGray << /FunctionType 2 >>]", "0.3"),
      {"components": 1, "rgb": None})
check("pattern space", fv("colorspace", "/Pattern"), None)
check("icc N 2 reads rgb", fv("colorspace", "--pdf", PDF, "[/ICCBased << /N 2 >>]"), {"components": 3})
check("devicen count", fv("colorspace", "[/DeviceN [/A /B] /DeviceGray << /FunctionType 2 >>]"), {"components": 2})

# ---- functions
check("exponential identity", fv("function", "<< /FunctionType 2 >>", "0.3"), [0.3])
STITCH = ("<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /C0 [0] /C1 [0] >> "
          "<< /FunctionType 2 /C0 [1] /C1 [1] >>] /Bounds [0.5] >>")
check("stitching at bound", fv("function", STITCH, "0.5"), [1])
check("sampled 8 bits", fv("function", "--pdf", PDF, "13 0 R", "0.5"), [0.5])
check("sampled 12 bits", fv("function", "--pdf", PDF, "14 0 R", "0.5"), [0])
for prog, m, inputs, want in [
    ("{ 2 copy }", "1", ["3", "4"], [4]),
    ("{ pop }", "2", ["0.5"], [0, 0]),
    ("{ 1 2 3 3 1 roll }", "4", ["0"], [0, 3, 1, 2]),
    ("{ 0 { 5 } { 7 } ifelse }", "1", [], [7]),
    ("{ 30 sin }", "1", [], [0.5]),
    ("{ -1 0 atan }", "1", [], [270]),
    ("{ add }", "1", [], [0]),
    ("{ 1 0 div 7 3 mod -7 2 idiv }", "3", [], [0, 1, -3]),
    ("{ 1 64 bitshift -8 -70 bitshift }", "2", [], [0, -1]),
]:
    near("calc " + prog, fv("calc", prog, m, *inputs), want, 1e-9)


def nested_stitch(levels):
    f = "<< /FunctionType 2 >>"
    for _ in range(levels):
        f = "<< /FunctionType 3 /Functions [%s] >>" % f
    return f


check("8 stitching levels load", fv("function", nested_stitch(8), "0.5"), [0.5])
fails("9 stitching levels", ["function", nested_stitch(9), "0.5"], "function does not load")
# nested procedures are only stacked, never run: the program loads and answers 0
check("64 procedures load", fv("calc", "{" * 64 + " 1 " + "}" * 64, "1"), [0])
fails("65 procedures", ["calc", "{" * 65 + " 1 " + "}" * 65, "1"], "function does not load")
check("99 pushes", fv("calc", "{ " + "1 " * 99 + "}", "1", "0")[0], 1)
fails("100 pushes", ["calc", "{ " + "1 " * 100 + "}", "1", "0"], "function evaluation failed")
fails("copy bomb", ["calc", "{ 1 1 copy 2 copy 4 copy 8 copy 16 copy 32 copy 64 copy }", "1"],
      "function evaluation failed")
fails("self-referencing stitching", ["function", "--pdf", PDF, "18 0 R", "0.5"], "function does not load")
for name, fn in [("self stitching", "18 0 R"), ("copy bomb", "19 0 R")]:
    check("separation over " + name,
          fv("colorspace", "--pdf", PDF, "[/Separation /S /DeviceRGB %s]" % fn, "0.25")["rgb"], [0.75, 0.75, 0.75])

# ---- shadings
ax = fv("shading", "--pdf", PDF, "12 0 R")
near("axial domain stops", ax["stops"], [[k / 8, 0.8 - 0.075 * k, 0, 0.2 + 0.075 * k] for k in range(9)])
check("axial three coords", fv("shading", "--pdf", PDF, "<< /ShadingType 2 /ColorSpace /DeviceRGB "
                                 "/Coords [0 0 1] /Function 11 0 R >>"), None)
check("axial without function", fv("shading", "--pdf", PDF, "<< /ShadingType 2 /ColorSpace /DeviceRGB "
                                     "/Coords [0 0 1 0] >>"), None)
check("type 8 bbox", fv("shading", "--pdf", PDF, "<< /ShadingType 8 /ColorSpace /DeviceRGB /BBox [100 50 0 0] >>"),
      {"type": "", "coords": [], "stops": [], "bounds": [0, 0, 100, 50]})
fb = fv("shading", "--pdf", PDF, "15 0 R")
near("function-based", [fb["coords"], fb["bounds"], fb["stops"]],
     [[10, 11, 12, 11], [10, 10, 12, 12], [[k / 8, k / 8, 0, 1 - k / 8] for k in range(9)]])
check("uniform mesh", fv("shading", "--pdf", PDF, "16 0 R"),
      {"type": "linear", "coords": [0, 25, 100, 25], "stops": [[0, 1, 0, 0], [1, 1, 0, 0]], "bounds": [0, 0, 100, 50]})
check("mesh flag 16 bits", fv("shading", "--pdf", PDF, "17 0 R"), None)

# ---- fit and path area
fit = fv("fit", "[[0,0,1,0,0],[0,10,1,0,0],[10,0,0,0,1],[10,10,0,0,1]]")
check("fit four", [fit["coords"], [s[1:] for s in fit["stops"]]], [[0, 5, 10, 5], [[1, 0, 0]] * 5 + [[0, 0, 1]] * 4])
check("fit two", fv("fit", "[[0,0,1,0,0],[10,10,0,0,1]]")["stops"], [[0, 0.5, 0, 0.5], [1, 0.5, 0, 0.5]])
check("fit one", fv("fit", "[[0,0,1,0,0]]"), None)
TRI = '[{"op":"M","pts":[0,0]},{"op":"L","pts":[10,0]},{"op":"L","pts":[0,10]},{"op":"Z"}]'
RING = ('[{"op":"M","pts":[0,0]},{"op":"L","pts":[10,0]},{"op":"L","pts":[10,10]},{"op":"L","pts":[0,10]},'
        '{"op":"Z"},{"op":"M","pts":[2,2]},{"op":"L","pts":[2,8]},{"op":"L","pts":[8,8]},{"op":"L","pts":[8,2]},'
        '{"op":"Z"}]')
check("area triangle", fv("path-area", TRI), 50)
check("area ring", fv("path-area", RING), 48)

# ---- graphics states and patterns
for obj, want in [
    ("<< /ca 1.5 >>", {"fill_alpha": 1}),
    ("<< /ca -0.2 /CA 0.4 >>", {"fill_alpha": 0, "stroke_alpha": 0.4}),
    ("<< /ca 13 0 R >>", {"fill_alpha": 0}),
    ("<< /BM /ColorDodge >>", {"blend_mode": "normal"}),
    ("<< /BM [/Multiply /Normal] >>", {"blend_mode": "normal"}),
    ("<< /BM /Multiply >>", {"blend_mode": "multiply"}),
    ("<< /SMask /None >>", {"soft_mask_alpha": 1, "soft_mask_image": 0}),
    # Masks that are not one value over their whole group are carried only
    # as their average, and marked lost; an unmeasurable one is lost alone.
    ("30 0 R", {"soft_mask_alpha": 0.5, "soft_mask_image": 0, "soft_mask_lost": True}),
    ("<< /SMask 33 0 R >>", {"soft_mask_alpha": 1, "soft_mask_image": 0, "soft_mask_lost": True}),
    ("<< /SMask 37 0 R >>", {"soft_mask_image": 36}),
    ("<< /SMask 40 0 R >>", {"soft_mask_lost": True}),
    # A group that paints one constant shading over its box ("sh", as cairo
    # writes an opacity), and one that paints a grey ramp.
    ("<< /SMask 81 0 R >>", {"soft_mask_alpha": 0.6, "soft_mask_image": 0}),
    ("<< /SMask 84 0 R >>", {"soft_mask_alpha": 0.5, "soft_mask_image": 0,
                             "soft_mask_gradient": [[k / 8, k / 8] for k in range(9)]}),
]:
    near("extgstate " + obj, fv("extgstate", "--pdf", PDF, obj), want)
check("mask at depth 5", fv("extgstate", "--pdf", PDF, "30 0 R", "--depth", "5"), {"soft_mask_lost": True})
check("mask cycle ends", run("extgstate", "--pdf", PDF, "53 0 R", timeout=60).returncode, 0)
check("tile colour", fv("pattern", "--pdf", PDF, "20 0 R"), {"matrix": [1, 0, 0, 1, 0, 0], "color": [0.25, 0, 0.75]})
check("uncoloured tile", fv("pattern", "--pdf", PDF, "21 0 R"), None)
check("shading pattern", fv("pattern", "--pdf", PDF, "<< /PatternType 2 /Matrix [2 0 0 2 0 0] /Shading 10 0 R >>")
      ["matrix"], [2, 0, 0, 2, 0, 0])
check("shading pattern that does not convert",
      fv("pattern", "--pdf", PDF, "<< /PatternType 2 /Shading << /ShadingType 2 >> >>"), None)

# ---- the import
r = run("parse", PDF, timeout=60)
check("parse ends with the mask cycle", r.returncode, 0)
doc = json.loads(r.stdout.decode())["document"]
shapes = []


def walk(n):
    if isinstance(n, dict):
        if n.get("type") == "shape":
            shapes.append(n)
            return
        for v in n.values():
            walk(v)
    elif isinstance(n, list):
        for v in n:
            walk(v)


walk(doc)
check("shape count", len(shapes), 4)
grad = shapes[0]["shape"]["fill"]
check("sh fill is a gradient", (grad["type"], grad["gradient"]["type"], len(grad["gradient"]["stops"])),
      ("gradient", "linear", 9))
subprocess.run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", PDF, os.path.join(tmp, "p")], check=True)
ppm = [f for f in os.listdir(tmp) if f.endswith(".ppm")][0]
with open(os.path.join(tmp, ppm), "rb") as f:
    data = f.read()
parts = data.split(b"\n", 3)
w, h = map(int, parts[1].split())
pixels = parts[3]
for s in grad["gradient"]["stops"]:
    x = min(int(s["position"] * 200), w - 1)
    off = (50 * w + x) * 3
    px = [pixels[off + k] / 255 for k in range(3)]
    c = s["color"]
    want = [c.get("r", 0), c.get("g", 0), c.get("b", 0)]
    ok = all(abs(a - b) <= 0.02 for a, b in zip(px, want))
    check("stop %.3f against pdftoppm" % s["position"], ok, True)
tile = shapes[1]["shape"]["fill"]
check("tile fill", (tile["type"], tile["color"].get("r"), tile["color"].get("g", 0), tile["color"].get("b")),
      ("solid", 0.25, 0, 0.75))
near("masked fill opacity", shapes[2]["opacity"], 0.5, 1e-9)

# ---- soft masks of a cairo file (rsvg-convert): an opacity and a stop
# opacity carried, a mask element counted as discarded
SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
<defs><linearGradient id="g"><stop offset="0" stop-color="red" stop-opacity="0"/>
<stop offset="1" stop-color="red" stop-opacity="1"/></linearGradient>
<linearGradient id="h"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>
<mask id="m"><circle cx="150" cy="50" r="30" fill="white"/></mask></defs>
<rect x="10" y="10" width="80" height="80" fill="url(#g)"/>
<rect x="110" y="10" width="80" height="80" fill="blue" mask="url(#m)"/>
<rect x="10" y="110" width="80" height="80" fill="url(#h)" fill-opacity="0.6"/>
</svg>"""
with open(os.path.join(tmp, "masks.svg"), "w") as f:
    f.write(SVG)
cairo = os.path.join(tmp, "masks.pdf")
subprocess.run(["rsvg-convert", "--format=pdf", "-o", cairo, os.path.join(tmp, "masks.svg")], check=True)
check("cairo writes soft masks", b"/SMask" in subprocess.run(["qpdf", "--qdf", "--object-streams=disable", cairo, "-"],
                                                          capture_output=True).stdout, True)
r = run("parse", cairo)
got = json.loads(r.stdout.decode())
shapes = []
walk(got["document"])
fills = [s["shape"].get("fill", {}) for s in shapes]
grads = [f["gradient"] for f in fills if f.get("type") == "gradient"]
check("cairo gradients", len(grads), 2)
# The stop opacity becomes the stops' alpha; the fill opacity of the second
# gradient multiplies its stops (or stands as the node's opacity).
near("stop opacity", [s["color"].get("alpha", 0) for s in grads[0]["stops"]][::len(grads[0]["stops"]) - 1], [0, 1], 1e-3)
second = [s for s in shapes if s["shape"].get("fill", {}).get("gradient") is grads[1]][0]
alphas = {round(s["color"].get("alpha", 0) * second.get("opacity", 0), 4) for s in grads[1]["stops"]}
check("fill opacity carried", alphas, {0.6})
check("mask element discarded", [d for d in got["report"].get("discarded", []) if d["kind"] == "soft_mask"],
      [{"kind": "soft_mask", "count": 1}])

finish()
