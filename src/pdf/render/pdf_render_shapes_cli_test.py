#!/usr/bin/python3
"""Shapes, gradient fills, drop shadows, the form-field look and page guides
end to end through `fvdev render`: the replay JSON of drawn pages, and the
PDF files checked with pdfimages, pdftotext and qpdf."""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, expect as check, fail, finish_failures, scratch_dir  # noqa: E402

# Rendered pages are large; leave nothing behind in the temporary folder.
tmp = scratch_dir("fv-shapes-")


def fvdev(*args):
    r = subprocess.run([FVDEV, *args], capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"fvdev {args}: exit {r.returncode}: {r.stderr}")
        return None
    return r.stdout


def element(eid, etype, x, y, w, h, style=None, **fields):
    e = {"id": eid, "type": etype, "position": {"x": x, "y": y}, "size": {"width": w, "height": h},
         "visible": True, "style": style or {}}
    e.update(fields)
    return e


def template(elements, **settings):
    s = {"page_size": "A4", "orientation": "portrait"}
    s.update(settings)
    return {"id": "t", "name": "T", "pages": [{"id": "p", "elements": elements}], "settings": s}


def write(name, obj):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        json.dump(obj, f)
    return path


def page(elements, *flags, data=None, **settings):
    args = ["render", "page", write("t.json", template(elements, **settings)), "0", *flags]
    if data is not None:
        args += ["--data", write("data.json", data)]
    out = fvdev(*args)
    return json.loads(out)["layers"] if out else []


def paths(layers):
    return [l for l in layers if l["kind"] == "path"]


def points(d):
    """The end points of an absolute SVG path of M, L, H, V and Z."""
    pts, cur = [], (0.0, 0.0)
    for op, nums in re.findall(r"([MLHVZz])([^MLHVZzACQ]*)", d):
        v = [float(n) for n in nums.replace(",", " ").split()]
        if op in "ML":
            cur = (v[0], v[1])
        elif op == "H":
            cur = (v[0], cur[1])
        elif op == "V":
            cur = (cur[0], v[0])
        else:
            continue
        pts.append(cur)
    return pts


def near(a, b, eps=1e-6):
    return len(a) == len(b) and all(abs(x - y) <= eps for x, y in zip(a, b))


def mapped_bounds(layer):
    m, b = layer["m"], layer["bounds"]
    xs = [m[0] * x + m[1] * y + m[2] for x in (b[0], b[2]) for y in (b[1], b[3])]
    ys = [m[3] * x + m[4] * y + m[5] for x in (b[0], b[2]) for y in (b[1], b[3])]
    return [min(xs), min(ys), max(xs), max(ys)]


RED = {"fill_color": "#ff0000"}

# ---- 1. outlines ---------------------------------------------------------------
ls = paths(page([element("c", "shape", 10, 20, 40, 20, RED, shape_type="circle")]))
check(len(ls) == 1 and near(mapped_bounds(ls[0]), [10, 257, 30, 277]), f"circle: {ls}")

ls = paths(page([element("p", "shape", 0, 0, 20, 20, RED, shape_type="polygon", shape_sides=2)]))
check(len(ls) == 1 and len(set(points(ls[0]["d"]))) == 6, f"hexagon: {ls}")

ls = paths(page([element("s", "shape", 0, 0, 20, 20, RED, shape_type="star", shape_points=0,
                         shape_inner_radius=1)]))
pts = sorted(set(points(ls[0]["d"]))) if ls else []
radii = sorted({round(((x - 10) ** 2 + (y - 10) ** 2) ** 0.5, 6) for x, y in pts})
check(len(pts) == 10 and radii == [5, 10], f"star: {pts} {radii}")

line_style = {"stroke_color": "#000000", "stroke_width": 1}
ls = paths(page([element("l", "shape", 0, 0, 40, 20, line_style, shape_type="line")]))
check(len(ls) == 1 and near([c for p in points(ls[0]["d"]) for c in p], [0, 0, 40, 20]), f"line: {ls}")

cmds = [{"op": "M", "pts": [0, 0]}, {"op": "L", "pts": [10, 0]}, {"op": "L", "pts": [10, 10]}, {"op": "Z"}]
ls = paths(page([element("u", "shape", 0, 0, 30, 20, RED, shape_type="custom", path_commands=cmds)]))
check(len(ls) == 1 and points(ls[0]["d"])[:3] == [(0, 20), (10, 20), (10, 10)], f"custom: {ls}")
ls = paths(page([element("u", "shape", 0, 0, 30, 20, RED, shape_type="custom",
                         path_commands=[{"op": "M", "pts": [5, 5]}])]))
check(len(ls) == 1 and ls[0]["bounds"] == [0, 0, 30, 20], f"lone M: {ls}")
ls = paths(page([element("u", "shape", 0, 0, 30, 20, RED, shape_type="custom",
                         path_commands=[{"op": "M", "pts": [0, 0]}, {"op": "A", "pts": [1, 1, 0, 0, 1, 5, 5]},
                                        {"op": "L", "pts": [10, 10]}])]))
check(len(ls) == 1 and points(ls[0]["d"]) == [(0, 20), (10, 10)], f"A skipped: {ls}")

# ---- 2. gradients ----------------------------------------------------------------
out = fvdev("render", "gradient", '{"type":"linear","angle":90,"stops":[]}', "20", "10")
check(out is not None and json.loads(out) == [10, 0, 0, 10, 10, 0], f"gradient geometry: {out}")
stops = [{"position": 0, "color": "#ff0000"}, {"position": 1, "color": "#0000ff"}]
grad = {"type": "linear", "angle": 90, "stops": stops}
stroke = {"stroke_color": "#000000", "stroke_width": 0.5}
ls = paths(page([element("g", "shape", 0, 0, 20, 10, stroke, fill_gradient=grad)]))
check(len(ls) == 1 and isinstance(ls[0]["fill"], dict) and ls[0]["fill"].get("linear") == [10, 10, 10, 0],
      f"gradient fill: {ls}")
ls = paths(page([element("g", "shape", 0, 0, 20, 10, stroke, fill_gradient={**grad, "stops": stops[:1]})]))
check(len(ls) == 1 and ls[0]["fill"] is None and ls[0]["stroke"] == [0, 0, 0, 255], f"one stop: {ls}")

# ---- 3. a translucent gradient in a PDF ---------------------------------------------
pdf = os.path.join(tmp, "gradient.pdf")
tpath = write("tg.json", template([element("g", "shape", 10, 20, 20, 10, {**stroke, "fill_color": "#00ff00",
                                                                            "opacity": 0.5},
                                           shape_type="rect", fill_gradient=grad)]))
if fvdev("render", "pdf", tpath, pdf) is not None:
    lst = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True).stdout.splitlines()[2:]
    rows = [r.split() for r in lst]
    check(len(rows) == 2 and rows[0][2:5] == ["image", "113", "57"] and rows[1][2:5] == ["smask", "113", "57"],
          f"pdfimages: {lst}")
    qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, "-"], capture_output=True).stdout
    check(b"/CA .50196078" in qdf, "stroke opacity state missing")
    chk = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
    check(chk.returncode == 0, f"qpdf --check: {chk.stdout} {chk.stderr}")

# ---- 4. shadows ----------------------------------------------------------------------
out = fvdev("render", "shadow", '{"shadow":true}')
check(out is not None and json.loads(out) == {"draw": True, "color": [0, 0, 0, 90], "offset": 1, "blur": 1.5},
      f"shadow: {out}")
ls = paths(page([element("s", "shape", 10, 20, 20, 10, {**RED, "shadow": True}, shape_type="ellipse")]))
check(len(ls) == 8, f"shadow passes: {len(ls)}")
if len(ls) == 8:
    check([l["width"] for l in ls[:7]] == [3, 2.5, 2, 1.5, 1, 0.5, 0], f"pass widths {[l['width'] for l in ls]}")
    check(all(l["fill"] == [0, 0, 0, 13] and l["stroke"] == [0, 0, 0, 13] for l in ls[:7]), "pass colours")
    check(all(near(l["m"][2::3], [ls[7]["m"][2] + 1, ls[7]["m"][5] - 1]) for l in ls[:7]), "pass shift")
    check(ls[7]["fill"] == [255, 0, 0, 255], "shape after its shadow")
ls = paths(page([element("s", "shape", 0, 0, 20, 10, {**RED, "shadow": True, "shadow_color": "#00000003"})]))
check(len(ls) == 8 and all(l["fill"][3] == 1 for l in ls[:7]), f"alpha 1 passes: {ls[:1]}")
ls = paths(page([element("s", "shape", 0, 0, 20, 10, {**RED, "shadow": True, "shadow_offset": 2,
                                                       "shadow_blur": -4})]))
check(len(ls) == 2 and ls[0]["fill"] == [0, 0, 0, 90] and ls[0]["stroke"] is None, f"hard shadow: {ls}")
ls = paths(page([element("s", "shape", 0, 0, 20, 10, {**RED, "shadow": True, "border_radius": 50},
                         shape_type="rect")]))
check(len(ls) == 8 and "A" in ls[0]["d"] and "A" not in ls[7]["d"] and "C" not in ls[7]["d"],
      f"rounded shadow, square shape: {[l['d'] for l in ls[:1] + ls[7:]]}")
ls = paths(page([element("l", "shape", 0, 0, 20, 10, {**line_style, "shadow": True}, shape_type="line"),
                 element("f", "text_field", 0, 30, 20, 10, {"shadow": True}),
                 element("t", "text", 0, 60, 20, 10, {"shadow": True}, content="x")]))
check(len(ls) == 2, f"no shadow for a line, a form field or a text: {len(ls)} path layers")

# ---- 5. form fields --------------------------------------------------------------------
layers = page([element("f", "text_field", 10, 50, 60, 10, placeholder="Your name here")])
check([l["kind"] for l in layers] == ["path", "text"], f"text field layers: {layers}")
if layers:
    check(layers[0]["fill"] == [255, 255, 255, 255] and layers[0]["stroke"] == [148, 163, 184, 255]
          and layers[0]["width"] == 0.4, f"text field box: {layers[0]}")
layers = page([element("f", "text_field", 10, 50, 60, 10, {"opacity": 0.5}, placeholder="x")])
check(layers and layers[0]["fill"] == [128, 128, 128, 128] and layers[0]["stroke"][3] == 128, f"half: {layers}")
pdf = os.path.join(tmp, "form.pdf")
tpath = write("tf.json", template([element("f", "text_field", 10, 50, 60, 10, placeholder="Your name here")]))
if fvdev("render", "pdf", tpath, pdf) is not None:
    txt = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
    check("Your name here" in txt, f"pdftotext: {txt!r}")
    qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, "-"], capture_output=True).stdout
    check(b".06666667 .09411765 .15294118 rg" in qdf, "placeholder colour #111827 missing")
box = element("c", "checkbox_field", 0, 0, 10, 10, binding={"field": "ok"})
ls = paths(page([box], data={"ok": True}))
check(len(ls) == 2 and near([c for p in points(ls[1]["d"]) for c in p], [2, 5, 4.5, 2, 8, 8])
      and abs(ls[1]["width"] - 0.6) < 1e-9, f"tick: {ls}")
ls = paths(page([box], data={"ok": "true"}))
check(len(ls) == 1, f"text true gives no tick: {ls}")

# ---- 6. page guides -----------------------------------------------------------------------
margins = {"top": 10, "right": 10, "bottom": 10, "left": 10}
bleed = {"top": 3, "right": 3, "bottom": 3, "left": 3}
ls = paths(page([], "--guides", margins=margins, bleed=bleed))
check(len(ls) == 2, f"guides: {ls}")
if len(ls) == 2:
    check(ls[0]["stroke"] == [183, 0, 101, 204] and ls[0]["width"] == 0.25 and ls[0]["dashes"] == [12, 8]
          and near(mapped_bounds(ls[0]), [0, 0, 210, 297]), f"trim: {ls[0]}")
    check(ls[1]["stroke"] == [0, 107, 132, 170] and ls[1]["dashes"] == [8]
          and near(mapped_bounds(ls[1]), [10, 10, 200, 287]), f"margin box: {ls[1]}")
ls = paths(page([], "--guides", margins=margins, folds={"type": "bifold"}))
check(len(ls) == 2 and ls[1]["stroke"] == [50, 50, 50, 187] and ls[1]["dashes"] == [16, 6, 4, 6]
      and near(mapped_bounds(ls[1]), [105, 0, 105, 297]), f"fold: {ls}")
check(len(paths(page([], "--guides", margins=margins))) == 1, "margin box only")
check(paths(page([], margins=margins, bleed=bleed)) == [], "no guides without --guides")

# ---- bad input never fails the drawers ----------------------------------------------------
out = fvdev("render", "page", write("bad.json", template([
    element("a", "shape", 0, 0, 0.01, 0.01, {"opacity": 0.5}, fill_gradient=grad),
    element("b", "shape", 0, 0, 20, 10, RED, shape_type="polygon", shape_sides=10 ** 15),
    element("c", "shape", 0, 0, 20, 10, RED, shape_type="custom",
            path_commands=[{"op": "Q", "pts": [1]}, {"op": "", "pts": []}])])), "0", "--strict")
check(out is not None, "bad input")

finish_failures()
