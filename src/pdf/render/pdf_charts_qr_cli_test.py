#!/usr/bin/python3
"""Charts and styled QR codes end to end through `fvdev render`: chart points,
the chart SVG and its texts, label fitting in a real font, a chart in a PDF
(pdftotext, qpdf --check), and styled QR codes read back with zbarimg."""
import base64
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, expect as check, fail, finish_failures, scratch_dir  # noqa: E402

MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
# Rendered pages are large; leave nothing behind in the temporary folder.
tmp = scratch_dir("fv-charts-")


def fvdev(*args):
    r = subprocess.run([FVDEV, *args], capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"fvdev {args[:3]}: exit {r.returncode}: {r.stderr}")
        return None
    return r.stdout


def write(name, obj):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        json.dump(obj, f)
    return path


def chart(**fields):
    e = {"id": "c", "type": "chart", "position": {"x": 10, "y": 10}, "size": {"width": 80, "height": 50},
         "visible": True, "style": {}}
    e.update(fields)
    return e


def points(elem, data=None):
    args = ["render", "chart-points", json.dumps(elem)]
    if data is not None:
        args += ["--data", write("data.json", data)]
    out = fvdev(*args)
    return json.loads(out) if out else None


def svg(elem, data=None):
    args = ["render", "chart-svg", json.dumps(elem)]
    if data is not None:
        args += ["--data", write("data.json", data)]
    out = fvdev(*args)
    return json.loads(out) if out else {"svg": "", "texts": []}


Q_TEXT = '[{"label":"Q1","value":"12.5"},{"label":"Q2","value":7}]'
BOUND = {"binding": {"field": "sales"}}

# ---- 1. chart points ------------------------------------------------------------------
p = points(chart(chart_data=[{"label": str(i), "value": i} for i in range(30)]))
check(p is not None and len(p) == 24, f"30 static points: {p and len(p)}")
check(points(chart(chart_data=[{"label": "a", "value": 5}, {"label": "b", "value": -1}])) ==
      [{"label": "a", "value": 5}], "5 and -1")
check(points(chart(**BOUND), {"sales": Q_TEXT}) ==
      [{"label": "Q1", "value": 12.5}, {"label": "Q2", "value": 7}], "bound JSON text")
check(points(chart(**BOUND), {"sales": [{"label": "a"}, {"label": "b", "value": True},
                                         {"label": 2024, "value": 3}, 5, {"value": "x"}]}) ==
      [{"label": "2024", "value": 3}], "missing, true, non-record and text values skipped; number label")
big = Q_TEXT[:-1] + "," + " " * (65537 - len(Q_TEXT) - 1) + "]"
check(len(big) == 65537 and points(chart(**BOUND), {"sales": big}) == [], "65,537 bytes of JSON text")
check(points(chart(**BOUND), {"sales": " " * (65536 - len(Q_TEXT)) + Q_TEXT}) is not None and
      len(points(chart(**BOUND), {"sales": " " * (65536 - len(Q_TEXT)) + Q_TEXT})) == 2, "65,536 bytes read")
own = [{"label": "own", "value": 1}]
check(points(chart(chart_data=own, **BOUND), {"other": 1}) == [], "absent bound field ignores own points")
check(points(chart(chart_data=own, **BOUND), {"sales": "not json"}) == [], "unusable bound text")
check(points(chart(chart_data=own, **BOUND)) == own, "no record: own points")
many = [{"value": "x"}] * 256 + [{"label": "late", "value": 1}]
check(points(chart(**BOUND), {"sales": many}) == [], "only the first 256 entries are looked at")
check(points(chart(chart_label_field="k", chart_value_field="n", **BOUND),
             {"sales": [{"k": "a", "n": " 4 "}, {"k": None, "n": 2}]}) ==
      [{"label": "a", "value": 4}, {"label": "", "value": 2}], "own keys, trimmed text, null label")

# ---- 2. chart SVG and texts ------------------------------------------------------------
three = [{"label": "a", "value": 1}, {"label": "b", "value": 2}, {"label": "c", "value": 3}]
d = svg(chart(chart_colors=["#123456", "red"], chart_data=three))
fills = re.findall(r'<rect [^>]*fill="([^"]+)"', d["svg"])
check(fills == ["#123456", "#0F766E", "#123456"], f"bar fills {fills}")
check(d["svg"].startswith('<svg xmlns="http://www.w3.org/2000/svg" width="80mm" height="50mm" '
                          'viewBox="0 0 80 50">') and d["svg"].endswith("</svg>"), "svg root")
check(d["svg"].count("<line ") == 5, "five grid lines")
d = svg(chart(size={"width": 60, "height": 40}, chart_data=[{"label": f"L{i}", "value": i + 1} for i in range(20)]))
check([t["text"] for t in d["texts"]] == ["L0", "L4", "L8", "L12", "L16", "L19"],
      f"category labels {[t['text'] for t in d['texts']]}")
check(all(t["color"] == "#475569" and t["align"] == "center" for t in d["texts"]), "category label colour")
d = svg(chart(chart_data=[{"label": "ABCDEFGHIJKLMNOPQRST", "value": 1}]))
check(d["texts"][0]["text"] == "ABCDEFGHIJKLMNO\u2026", f"long label {d['texts'][0]['text']}")
d = svg(chart(chart_type="pie", chart_show_legend=True, chart_data=[{"label": "a", "value": 0},
                                                                   {"label": "b", "value": 0}]))
check('fill="#E2E8F0"' in d["svg"] and [t["text"] for t in d["texts"]] == ["a", "b"], "all-zero pie")
d = svg(chart(chart_type="pie", chart_data=[{"label": "a", "value": 4}]))
check(d["svg"].count("<circle") == 1 and 'fill="#2563EB"' in d["svg"] and "<path" not in d["svg"], "one-value pie")
d = svg(chart(chart_type="donut", chart_show_legend=True, chart_show_values=True,
              chart_data=[{"label": "z", "value": 0}, {"label": "x", "value": 1.5}, {"label": "y", "value": 1e-05}]))
check('fill="#0F766E"' in d["svg"] and 'fill="#2563EB"' not in d["svg"].split("<rect")[0],
      "a zero slice uses up its colour")
check([t["text"] for t in d["texts"]] == ["z  0", "x  1.5", "y  0.00001"], f"legend {d['texts']}")
check('fill="#FFFFFF"' in d["svg"], "donut hole")
d = svg(chart(chart_type="line", chart_show_values=True, chart_data=three))
check(d["svg"].count("<path") == 1 and d["svg"].count("<circle") == 3, "line and dots")
check([t["text"] for t in d["texts"]] == ["a", "1", "b", "2", "c", "3"], "values follow their labels")
check(svg(chart(size={"width": 0, "height": 10}, chart_data=three))["svg"] == "", "zero width")

# ---- 3. a bound bar chart in a PDF -------------------------------------------------------
tmpl = {"id": "t", "name": "T", "pages": [{"id": "p", "elements": [chart(**BOUND)]}],
        "settings": {"page_size": "A4", "orientation": "portrait"}}
pdf = os.path.join(tmp, "chart.pdf")
if fvdev("render", "pdf", write("t.json", tmpl), pdf, "--data", write("rec.json", {"sales": Q_TEXT}),
         "--strict") is not None:
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
    check("Q1" in text and "Q2" in text, f"pdftotext: {text!r}")
    check(subprocess.run(["qpdf", "--check", pdf], capture_output=True).returncode == 0, "qpdf --check")

# ---- 4. fitting ---------------------------------------------------------------------------
for width, want in [("12", "ABC\u2026"), ("12.05", "ABCD\u2026"), ("2.5", "\u2026"), ("2", ""),
                    ("30", "ABCDEFGHIJ"), ("0", "")]:
    out = fvdev("render", "fit-text", MONO, "4", width, "ABCDEFGHIJ")
    check(out == want + "\n", f"fit-text {width}: {out!r}")

# ---- 5.-7. styled QR codes ------------------------------------------------------------------


def qr(text, target, name, *more):
    more = list(more)
    if "--element" in more:  # through a file: logos make long elements
        i = more.index("--element") + 1
        more[i] = write(name + ".element.json", json.loads(more[i]))
    out = fvdev("render", "qr", text, str(target), os.path.join(tmp, name), *more)
    return json.loads(out) if out else {}


def same(a, b):
    return subprocess.run(["cmp", "-s", os.path.join(tmp, a), os.path.join(tmp, b)]).returncode == 0


def zbar(name):
    return subprocess.run(["zbarimg", "--raw", "-q", os.path.join(tmp, name)], capture_output=True,
                          text=True).stdout.strip()


g = qr("x", 300, "v2.png", "--version", "2")
check([g.get(k) for k in ("modules", "moduleSize", "side", "offset")] == [25, 9, 300, 37], f"version 2: {g}")
g = qr("x", 64, "v40.png", "--version", "40")
check([g.get(k) for k in ("modules", "moduleSize", "side", "offset")] == [177, 1, 185, 4], f"version 40: {g}")
qr("x", 300, "q0.png", "--version", "2", "--element", json.dumps({"qr_quiet_zone": 0}))
qr("x", 300, "q20.png", "--version", "2", "--element", json.dumps({"qr_quiet_zone": 20}))
qr("x", 300, "q12.png", "--version", "2", "--element", json.dumps({"qr_quiet_zone": 12}))
check(same("q0.png", "v2.png") and same("q20.png", "q12.png"), "quiet zone limits")
check(zbar("v2.png") == "x", "plain code reads back")


def png_logo(w, h, name, fmt="png"):
    path = os.path.join(tmp, name)
    subprocess.run(["convert", "-size", f"{w}x{h}", "xc:#1e90ff", path], check=True)
    with open(path, "rb") as f:
        return f"data:image/{fmt};base64," + base64.b64encode(f.read()).decode()


styled = {"qr_module_shape": " Dots ", "qr_finder_style": "rounded", "qr_icon_size": 20,
          "qr_icon_source": png_logo(40, 40, "logo.png")}
qr("INV-2026-000001", 600, "styled.png", "--level", "H", "--element", json.dumps(styled))
check(zbar("styled.png") == "INV-2026-000001", "styled code with logo reads back")
check(not same("styled.png", "v2.png"), "styled differs")
qr("INV-2026-000001", 600, "rounded.png", "--element", json.dumps({"qr_module_shape": "rounded"}))
check(zbar("rounded.png") == "INV-2026-000001", "rounded modules read back")
# Circle finders (21 modules of 20 px at offset 90): the corner of the finder
# box is light, the ring at 3 modules from its centre dark, the gap at 2 light,
# the disc at its centre dark.
g = qr("INV-2026-000001", 600, "circle.png", "--element", json.dumps({"qr_finder_style": "circle"}),
       "--at", "90,90", "--at", "160,100", "--at", "160,120", "--at", "160,160")
check(g.get("at") == [[255, 255, 255, 255], [0, 0, 0, 255], [255, 255, 255, 255], [0, 0, 0, 255]],
      f"circle finder {g.get('at')}")
qr("x", 300, "diamond.png", "--version", "2", "--element", json.dumps({"qr_module_shape": "diamond"}))
check(same("diamond.png", "v2.png"), "unknown module shape draws squares")

g = qr("x", 300, "colors.png", "--version", "2", "--at", "0,0", "--at", "37,37", "--element",
       json.dumps({"style": {"fill_color": "transparent", "color": "#ff000000"}}))
check(g.get("at") == [[255, 255, 255, 255], [0, 0, 0, 255]], f"colour fallbacks {g.get('at')}")
g = qr("x", 300, "half.png", "--version", "2", "--at", "37,37", "--at", "0,0", "--element",
       json.dumps({"style": {"fill_color": "#00ff0080", "color": "#ff000080"}}))
check(g.get("at") == [[255, 0, 0, 255], [0, 255, 0, 255]], f"half-transparent colours made opaque {g.get('at')}")

base_el = {"style": {"fill_color": "#ffff00"}}
logo = png_logo(30, 30, "l30.png")
at = ["--at", "114,150", "--at", "185,150", "--at", "113,150", "--at", "150,150", "--at", "119,150"]
g = qr("x", 300, "icon.png", "--version", "2", *at, "--element",
       json.dumps({**base_el, "qr_icon_size": 50, "qr_icon_source": logo}))
px = g.get("at", [])
check(len(px) == 5 and px[0] == [255, 255, 0, 255] and px[1] == [255, 255, 0, 255], f"plate edges {px}")
check(len(px) == 5 and px[3] == [30, 144, 255, 255] and px[4] == [255, 255, 0, 255], f"logo box {px}")
qr("x", 300, "noicon.png", "--version", "2", "--element", json.dumps(base_el))
for name, src in [("gif", png_logo(30, 30, "l.gif", "gif")),
                  ("wide", png_logo(5000, 10, "wide.png")),
                  ("long", "data:image/png;base64," + "A" * 3145728),
                  ("junk", "data:image/png;base64," + base64.b64encode(b"not an image").decode())]:
    qr("x", 300, f"icon-{name}.png", "--version", "2", "--element",
       json.dumps({**base_el, "qr_icon_source": src}))
    check(same(f"icon-{name}.png", "noicon.png"), f"unusable logo {name} left out")

finish_failures()
