#!/usr/bin/python3
"""fvdev pdfimport interpret/records and the geometry operations, on
hand-written content streams and on the PDFs of
tests/fixtures/pdf/make_interpreter_fixtures.py:

- painting, clipping, text and image records of single streams;
- forms (matrix, font name prefix, group alpha), nesting depth, hidden
  optional content and the page budget on hand-laid pages;
- on a reportlab page, the filled and stroked records number as mutool
  trace's fill_path and stroke_path, and every run's origin is the first
  character's origin of mutool draw -F stext (y flipped);
- the saved-state limit: overflowing "q"s restore nothing, and a million
  nested "q"s over a long clip path stay within 512 MB;
- on every PDF of tests/fixtures/pdf, the records' fill colours hold the
  colour of every shape the import makes of the page.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
import pdf_fixture_scripts  # noqa: E402
from clitest import FVDEV, ROOT, check, finish  # noqa: E402


def near(name, got, want, tol=1e-6):
    ok = len(got) == len(want) and all(abs(a - b) <= tol for a, b in zip(got, want))
    check(name, got if not ok else want, want)


def fvdev(*args, stdin=None):
    return clitest.fvdev_json("pdfimport", *args, stdin=stdin)


def interpret(content, *opts):
    return fvdev("interpret", "-", *opts, stdin=content.encode("latin-1"))


def box(r):
    return [r["X"], r["Y"], r["W"], r["H"]]


def cmds(path):
    return [(c["op"], [round(v, 6) for v in c["pts"]]) for c in path["Commands"]]


def painting():
    d = interpret("10 20 100 50 re f")
    check("rect count", (len(d["rects"]), len(d["paths"]), len(d["texts"]), len(d["images"])), (1, 0, 0, 0))
    r = d["rects"][0]
    check("rect", (r["Order"], box(r), r["HasFill"], r["HasStroke"], [r["FillR"], r["FillG"], r["FillB"]],
                   r["Opacity"], r["BlendMode"]), (0, [10, 20, 100, 50], True, False, [0, 0, 0], 1, "normal"))
    check("quarter turn", box(interpret("0 1 -1 0 0 0 cm 10 20 100 50 re f")["rects"][0]), [-70, 10, 50, 100])
    d = interpret("0.70710678 0.70710678 -0.70710678 0.70710678 0 0 cm 10 20 100 50 re f")
    check("45 degrees", (len(d["rects"]), [c[0] for c in cmds(d["paths"][0])]), (0, ["M", "L", "L", "L", "Z"]))
    r = interpret("2 w 2 0 0 2 0 0 cm 10 10 50 50 re S")["rects"][0]
    check("stroked rect", (r["StrokeWidth"], box(r), r["StrokeCap"], r["StrokeJoin"], r["MiterLimit"], r["HasFill"]),
          (4, [20, 20, 100, 100], "butt", "miter", 10, False))
    p = interpret("q 1 2 3 4 5 cm 0 0 10 10 re f")["paths"][0]
    check("q read as 0", cmds(p), [("M", [4, 5]), ("L", [4, 15]), ("L", [24, 45]), ("L", [24, 35]), ("Z", [])])
    check("cm at the start ignored", box(interpret("1 2 3 4 5 cm 0 0 10 10 re f")["rects"][0]), [0, 0, 10, 10])
    check("two rects one path", len(cmds(interpret("0 0 1 1 re 5 5 1 1 re f")["paths"][0])), 10)
    # Bad operands: nothing fails.
    d = interpret("/a /b /c /d re f Q Q EMC foo 1 2 xx (s) Tj 0 0 m 1 1 l")
    check("names read as 0", [box(r) for r in d["rects"]], [[0, 0, 0, 0]])
    d = interpret("0.2 0.4 0.6 sc 0 0 5 5 re f 0.5 0.5 sc 0 0 5 5 re f 2 w 0 0 0 1 sc 0 0 5 5 re f")
    check("sc colours", [[r["FillR"], r["FillG"], r["FillB"]] for r in d["rects"]],
          [[0.2, 0.4, 0.6], [0.2, 0.4, 0.6], [0, 0, 0]])


def clipping():
    check("clip", box(interpret("0 0 100 100 re W n 50 50 100 100 re f")["rects"][0]), [50, 50, 50, 50])
    check("clip restored", box(interpret("q 0 0 100 100 re W n Q 50 50 100 100 re f")["rects"][0]),
          [50, 50, 100, 100])
    check("pending clip survives Q", box(interpret("q 0 0 100 100 re W Q n 50 50 100 100 re f")["rects"][0]),
          [50, 50, 50, 50])
    d = interpret("0 0 10 10 re W n 10.5 0 m 10.9 0 l 10.9 5 l f 1 1 2 2 re f")
    check("cut path uses an order number", (len(d["paths"]), [r["Order"] for r in d["rects"]]), (0, [1]))
    d = interpret("0 0 10 10 re W n 50 50 5 5 re f 1 1 2 2 re f")
    check("rect outside uses no number", [r["Order"] for r in d["rects"]], [0])


def text():
    t = interpret("BT /F1 12 Tf 100 700 Td (x) Tj ET")["texts"][0]
    check("run", (t["X"], t["Y"], t["FontName"], t["FontSize"], t["Advance"], t["Rotation"], t["ShearX"], t["Order"],
                  t["Text"]), (100, 700, "F1", 12, 6, 0, 0, 0, "x"))
    check("rise", interpret("BT /F1 12 Tf 3 Ts 100 700 Td (x) Tj ET")["texts"][0]["Y"], 703)
    d = interpret("BT /F1 10 Tf 100 700 Td 3 Tr (ab) Tj 0 Tr (cd) Tj ET")
    check("invisible run", [(t["Text"], t["X"], t.get("Invisible", False)) for t in d["texts"]],
          [("ab", 100, True), ("cd", 110, False)])
    d = interpret("2 0 0 2 0 0 cm BT /F1 10 Tf 100 700 Td (ab) Tj (cd) Tj ET")
    check("scaled runs", [(t["X"], t["FontSize"]) for t in d["texts"]], [(200, 20), (220, 20)])
    check("upwards", interpret("BT /F1 10 Tf 0 1 -1 0 100 700 Tm (ab) Tj ET")["texts"][0]["Rotation"], 270)
    check("Tj outside BT", interpret("/F1 10 Tf (ab) Tj")["texts"], [])
    d = interpret("BT /F1 10 Tf 1 0 0.25 1 0 0 Tm (a) Tj 1 0 0.6 1 0 0 Tm (b) Tj ET")
    check("shear", [t["ShearX"] for t in d["texts"]], [0.25, 0])
    d = interpret("BT /F1 10 Tf 0 0 Td T* (a) Tj 0 -14 TD T* (b) Tj ET")
    check("leading", [t["Y"] for t in d["texts"]], [-12, -40])


def images():
    i = interpret("q -10 0 0 20 100 200 cm /Im1 Do Q")["images"][0]
    check("mirrored", (i["Mirrored"], i["Rotation"], [i["X"], i["Y"], i["Width"], i["Height"]], i["Name"]),
          (True, 0, [90, 200, 10, 20], "Im1"))
    i = interpret("0 0 100 100 re W n q 50 0 0 50 75 25 cm /Im1 Do Q")["images"][0]
    check("crop", (i["Crop"], [i["X"], i["Y"], i["Width"], i["Height"]], i["ClipMask"]),
          ({"Left": 0, "Top": 0, "Right": 0.5, "Bottom": 0}, [75, 25, 25, 50], []))
    s = 14.142135623730951
    for off, kept in ((0.5, True), (1.5, False)):
        e = 100 + off + s
        d = interpret("0 0 100 100 re W n q %r %r %r %r %r 10 cm /Im1 Do Q" % (s, s, -s, s, e), "--box", "0,0,200,200")
        check("turned image %.1f pt out" % off, len(d["images"]), 1 if kept else 0)
        if kept:
            i = d["images"][0]
            check("turned image", (i["Rotation"], len(i["ClipMask"]), len(i["ClipMask"][0]["Points"]),
                                   i["ClipViewport"] is not None, i["Crop"]), (315, 1, 8, True, None))
    d = interpret("q 0 0 10 10 re W n Q q 0.5 0 0 10 0 0 cm /Im1 Do Q", "--flip", "100")
    check("flip drops thin image", d["images"], [])
    d = interpret("q 20 0 0 10 0 5 cm /Im1 Do Q 0 0 m 0.1 10 l S", "--flip", "100")
    check("flip", ([i["Y"] for i in d["images"]], [cmds(p) for p in d["paths"]]),
          ([85], [[("M", [0, 100]), ("L", [0.1, 90])]]))


def geometry():
    def path_file(cmds_):
        return json.dumps([{"op": o, "pts": p} for o, p in cmds_]).encode()

    check("path-bounds", fvdev("path-bounds", "-", stdin=path_file([("M", [0, 0]), ("C", [0, 10, 10, 10, 10, 0])])),
          [0, 0, 10, 7.5])
    check("cubic-extrema turn", fvdev("cubic-extrema", "0", "10", "10", "0"), [0.5])
    check("cubic-extrema none", fvdev("cubic-extrema", "0", "1", "2", "3"), [])
    got = fvdev("clip-path", "0", "1", "0", "0", "10", "10", "-",
                stdin=path_file([("M", [5, 5]), ("L", [15, 5]), ("L", [5, 9])]))
    check("clip-path open triangle", [(c["op"], c["pts"]) for c in got],
          [("M", [5, 5]), ("L", [10, 5]), ("M", [10, 7]), ("L", [5, 9])])
    got = fvdev("clip-path", "1", "0", "0", "0", "10", "10", "-",
                stdin=path_file([("M", [20, 20]), ("L", [30, 20]), ("L", [30, 30]), ("Z", [])]))
    check("clip-path outside", got, [])
    g = fvdev("image-geometry", "10", "0", "0", "-20", "5", "30")
    check("vertical flip", (g["Mirrored"], g["Rotation"]), (True, 180))
    g = fvdev("image-geometry", "0", "1", "-1", "0", "0", "0")
    check("quarter turn image", g["Rotation"], 270)


def forms(fx):
    pdf = os.path.join(fx, "forms.pdf")
    d = fvdev("records", pdf, "1")
    check("form rect", box(d["rects"][0]), [10, 10, 20, 20])
    check("form font", [t["FontName"] for t in d["texts"]], ["Fm0.F1"])
    d = fvdev("records", pdf, "2")
    check("group alpha", [r["Opacity"] for r in d["rects"]], [0.5, 0.4, 0.5, 0.8])
    check("ten nested forms", len(fvdev("records", pdf, "3")["rects"]), 8)
    d = fvdev("records", pdf, "4")
    check("hidden section", [(box(r), r["FillR"], r["FillG"]) for r in d["rects"]], [([20, 20, 10, 10], 1, 0)])
    d = fvdev("records", pdf, "5")
    check("fan-out bomb", d["budget_exhausted"], True)
    warnings = fvdev("parse", pdf)["report"]["warnings"]
    check("pipeline warns once for the bomb",
          [w for w in warnings if "work limit" in w],
          ["page 5: import work limit reached; the rest of the page was skipped"])
    # The ninth of the ten nested forms is past the limit: named with its
    # page and depth, once a page however often such a form is drawn.
    check("forms past the nesting limit named", [w for w in warnings if "nested" in w], [
        "page 3: form XObject N.N.N.N.N.N.N.N.N nested 9 deep left out with what it draws (forms are read 8 deep)",
        "page 5: form XObject X.X.X.X.X.X.X.X.X nested 9 deep left out with what it draws (forms are read 8 deep); "
        "89997 such forms drawn",
        "page 7: form XObject S.S.S.S.S.S.S.S.S nested 9 deep left out with what it draws (forms are read 8 deep)"])
    d = fvdev("records", pdf, "6")
    check("form drawn 1000 times", (d["budget_exhausted"], len(d["rects"])), (False, 1000))
    d = fvdev("records", pdf, "8")
    check("graphics states", [(r["Opacity"], r["BlendMode"]) for r in d["rects"]],
          [(1, "multiply"), (0, "normal"), (0.3, "normal"), (0, "normal"), (0, "normal")])
    d = fvdev("records", pdf, "7")
    check("form drawing itself", (d["budget_exhausted"], len(d["rects"])), (False, 8))


def reportlab(fx):
    pdf = os.path.join(fx, "reportlab.pdf")
    d = fvdev("records", pdf, "1")
    trace = subprocess.run(["mutool", "trace", pdf], capture_output=True, text=True, check=True).stdout
    painted = d["rects"] + d["paths"]
    check("fills as mutool", sum(r["HasFill"] for r in painted), trace.count("<fill_path"))
    check("strokes as mutool", sum(r["HasStroke"] for r in painted), trace.count("<stroke_path"))
    stext = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf], capture_output=True, text=True,
                           check=True).stdout
    height = 500
    firsts = []
    for line in re.findall(r"<line .*?</line>", stext, re.S):
        m = re.search(r'<char [^>]*x="([-\d.]+)" y="([-\d.]+)"', line)
        firsts.append((float(m.group(1)), float(m.group(2))))
    check("runs as stext lines", len(d["texts"]), len(firsts))
    turned = 0
    for t in d["texts"]:
        ok = any(abs(t["X"] - x) <= 0.01 and abs(height - t["Y"] - y) <= 0.01 for x, y in firsts)
        check("origin of %r" % t["Text"], ok, True)
        turned += t["Rotation"] != 0
    check("a turned run", turned, 1)


def saved_states():
    d = interpret("q " * 4096 + "0 1 0 rg " + "q " * 10 + "Q " * 10 + "0 0 10 10 re f")
    r = d["rects"][0]
    check("overflowing q restore nothing", [r["FillR"], r["FillG"], r["FillB"]], [0, 1, 0])
    d = interpret("q " * 4096 + "q Q Q 0 1 0 rg Q 0 0 10 10 re f")
    r = d["rects"][0]
    check("saved states still restore", [r["FillR"], r["FillG"]], [0, 0])
    clip = "0 0 m " + " ".join("%d %d l" % (i % 100, i // 100) for i in range(10000)) + " h W n "
    # The bound applies above the tool's own start-up footprint, which a
    # sanitizer build multiplies: measure both runs the same way.
    def peak_kib(content):
        r = subprocess.run(["/usr/bin/time", "-f", "%M", FVDEV, "pdfimport", "interpret", "-"],
                           input=content.encode("latin-1"), capture_output=True, timeout=600)
        if r.returncode != 0:
            raise RuntimeError("fvdev interpret: %s" % r.stderr.decode(errors="replace"))
        return json.loads(r.stdout.decode()), int(r.stderr.decode().strip().splitlines()[-1])
    _, base = peak_kib("0 0 10 10 re f")
    d, peak = peak_kib(clip + "q " * 1000000 + "1 1 10 10 re f")
    check("million q", len(d["rects"]), 1)
    check("million q within 512 MB", peak - base < 512 * 1024, True)


FIXTURE_SCRIPTS = pdf_fixture_scripts.SCRIPTS


def import_fixtures(out):
    """Every PDF the fixture scripts write, by path relative to `out`."""
    fixtures = os.path.join(ROOT, "tests", "fixtures", "pdf")
    for script, args in FIXTURE_SCRIPTS:
        d = os.path.join(out, script[:-3])
        subprocess.run(["/usr/bin/python3", os.path.join(fixtures, script), d, *args], check=True,
                       capture_output=True)
    sys.path.insert(0, fixtures)
    import make_image_import_fixtures  # noqa: E402 (it has no command line)
    os.makedirs(os.path.join(out, "images"))
    make_image_import_fixtures.make(os.path.join(out, "images"))
    found = []
    for dirpath, _dirs, files in os.walk(out):
        for name in sorted(files):
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                if f.read(5) == b"%PDF-":
                    found.append(path)
    return sorted(found)


def colour(c):
    return tuple(round(c.get(k, 0) * 255) for k in ("r", "g", "b"))


def records_agree_with_import(out):
    """The records operation sets a page up as the import does: the solid
    fill of every shape the import makes is a fill colour of the page's
    records (an indexed colour too, where a copy of the set-up without
    colour spaces read white)."""
    pdfs = import_fixtures(out)
    check("fixtures found", len(pdfs) > 40, True)
    for pdf in pdfs:
        r = clitest.fvdev("pdfimport", "parse", pdf, ok=False)
        if r.returncode != 0:
            continue  # refused as a whole: no page to compare
        doc = json.loads(r.stdout.decode())["document"]
        for n, page in enumerate(doc.get("pages") or [], start=1):
            imported = set()

            def walk(v):
                if isinstance(v, dict):
                    fill = (v.get("shape") or {}).get("fill") or {} if v.get("type") == "shape" else {}
                    if fill.get("type") == "solid":
                        imported.add(colour(fill["color"]))
                    for w in v.values():
                        walk(w)
                elif isinstance(v, list):
                    for w in v:
                        walk(w)
            walk(page.get("nodes"))
            if not imported:
                continue
            d = fvdev("records", pdf, str(n))
            recorded = {(round(p["FillR"] * 255), round(p["FillG"] * 255), round(p["FillB"] * 255))
                        for p in d["rects"] + d["paths"] if p["HasFill"]}
            check("%s page %d colours" % (os.path.relpath(pdf, out), n), imported - recorded, set())
    indexed = fvdev("records", os.path.join(out, "make_paint_fixtures", "indexed.pdf"), "1")
    check("indexed colour", [(r["FillR"], r["FillG"], r["FillB"]) for r in indexed["rects"]], [(0, 1, 0)])


def main():
    with tempfile.TemporaryDirectory() as tmp:
        records_agree_with_import(os.path.join(tmp, "all"))
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests/fixtures/pdf/make_interpreter_fixtures.py"), tmp],
                       check=True)
        for f in (painting, clipping, text, images, geometry, saved_states):
            f()
        forms(tmp)
        reportlab(tmp)
    finish()


if __name__ == "__main__":
    main()
