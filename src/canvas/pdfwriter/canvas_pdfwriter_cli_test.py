#!/usr/bin/env python3
"""Checks files from `fvdev pdfw write` with independent readers: qpdf,
poppler (pdfinfo, pdftoppm) and mupdf (mutool)."""
import atexit
import json
import os
import re
import subprocess
import sys
import shutil
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, expect as check, finish_failures  # noqa: E402


def run(args, env=None, stdin=None, stdout=subprocess.PIPE):
    e = dict(os.environ)
    if env:
        e.update(env)
    return subprocess.run(args, input=stdin, stdout=stdout, stderr=subprocess.PIPE, env=e)


def write(tmp, doc, name, *flags, env=None):
    src = os.path.join(tmp, name + ".json")
    out = os.path.join(tmp, name + ".pdf")
    with open(src, "w") as f:
        json.dump(doc, f)
    r = run([FVDEV, "pdfw", "write", src, out, *flags], env=env)
    check(r.returncode == 0, f"{name}: write failed: {r.stderr.decode()}")
    with open(out, "rb") as f:
        return out, f.read()


def qpdf_check(path, name):
    r = run(["qpdf", "--check", path])
    check(r.returncode == 0 and b"No syntax or stream encoding errors found" in r.stdout,
          f"{name}: qpdf --check: {r.stdout.decode()} {r.stderr.decode()}")


def qpdf_objects(path):
    r = run(["qpdf", "--json=2", "--json-key=qpdf", path])
    data = json.loads(r.stdout)
    objs = {}
    for k, v in data["qpdf"][1].items():
        m = re.match(r"obj:(\d+) 0 R", k)
        if m:
            objs[int(m.group(1))] = v.get("value", v.get("stream", {}).get("dict"))
    return objs


def stream4(path):
    r = run(["qpdf", "--show-object=4", "--filtered-stream-data", path])
    return r.stdout.decode("latin-1")


def pixels(path, res):
    r = run(["pdftoppm", "-r", str(res), path])
    data = r.stdout
    # P6 header: magic, width, height, maxval, then RGB bytes.
    parts = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h = int(parts.group(1)), int(parts.group(2))
    body = data[parts.end():]
    return lambda x, y: tuple(body[(y * w + x) * 3:(y * w + x) * 3 + 3])


def mutool_pixels(path, res, tmp):
    out = os.path.join(tmp, "mutool.ppm")
    run(["mutool", "draw", "-q", "-r", str(res), "-F", "ppm", "-o", out, path])
    with open(out, "rb") as f:
        data = f.read()
    parts = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w = int(parts.group(1))
    body = data[parts.end():]
    return lambda x, y: tuple(body[(y * w + x) * 3:(y * w + x) * 3 + 3])


def main():
    tmp = tempfile.mkdtemp(prefix="pdfw-test-")
    # Rendered pages are large; leave nothing behind in the temporary folder.
    atexit.register(shutil.rmtree, tmp, True)
    empty = {"width": 210, "height": 297, "ops": []}

    # 1. The empty A4 page.
    path, b = write(tmp, empty, "empty")
    check(b[:19].hex() == "255044462d312e370a25c5a6c79fc48bc6a10a", "header bytes")
    order = [b.find(b"\n%d 0 obj" % n) if n != 4 else b.find(b"4 0 obj") for n in (4, 5, 1, 2, 3)]
    check(order == sorted(order) and order[0] == 19, f"object order {order}")
    check(b"<</Type/Page/Contents 4 0 R/Group<</Type/Group/CS/DeviceRGB/I true/S/Transparency>>"
          b"/MediaBox[0 0 595.27559 841.88976]/Parent 3 0 R/Resources<<>>>>" in b, "page dictionary")
    check(b"trailer\n<</Info 2 0 R/Root 1 0 R/Size 6>>" in b, "trailer")
    xref = b[b.rfind(b"\nxref\n") + 6:b.rfind(b"trailer")]
    lines = xref.split(b"\n", 1)[1]
    check(len(lines) == 6 * 20 and all(lines[i + 18:i + 20] == b" \n" for i in range(0, 120, 20)),
          "xref entries of 20 bytes")
    qpdf_check(path, "empty")
    info = run(["pdfinfo", path]).stdout.decode()
    check(re.search(r"Page size:\s+595.276 x 841.89 pts \(A4\)", info) is not None, "pdfinfo size")
    check(re.search(r"Producer:\s+Trevani PDF 4.2.1", info) is not None, "pdfinfo producer")

    # 2. Number form and names.
    for v, want in [("0.000000004", "0"), ("0.5", ".5"), ("-0.5", "-.5"),
                    ("2.8346456692913384", "2.8346457"), ("595.2755905511812", "595.27559"),
                    ("0.123456789", ".12345679"), ("0.000000005", ".00000001"),
                    ("3000000000", "3000000000.0"), ("NaN", "0"), ("-Inf", "0")]:
        got = run([FVDEV, "pdfw", "dec", v]).stdout.decode().strip()
        check(got == want, f"dec {v}: {got!r} want {want!r}")
    got = run([FVDEV, "pdfw", "name", "a b/c#"]).stdout.decode().strip()
    check(got == "/a#20b#2Fc#23", f"name: {got!r}")

    # 3. Information texts and the creation date.
    path, b = write(tmp, {"pages": [empty], "info": {"title": "Größe"}}, "info")
    check(b"/Title(\xfe\xff\x00G\x00r\x00\xf6\x00\xdf\x00e)" in b, "UTF-16 title bytes")
    check(re.search(r"Title:\s+Größe\n", run(["pdfinfo", path]).stdout.decode()), "pdfinfo title Größe")
    path, b = write(tmp, {"pages": [empty], "info": {"title": "čapek"}}, "capek")
    check(b"\x01\\r" in b and b"\x01\r" not in b, "CR byte of č escaped")
    check(re.search(r"Title:\s+čapek\n", run(["pdfinfo", path]).stdout.decode()), "pdfinfo title čapek")
    for tz, end in [("Asia/Kolkata", b"+05'30')"), ("UTC", b"Z)")]:
        _, b = write(tmp, empty, "tz", env={"TZ": tz})
        m = re.search(rb"/CreationDate\((D:\d{14}[^)]*\))", b)
        check(m is not None and m.group(1).endswith(end), f"CreationDate under {tz}: {m and m.group(1)}")

    # 4. Destinations, outlines and links.
    page = dict(empty)
    page["anchors"] = [["page-2", [0, 0, 0, 0]], ["page-1", [10, 20, 60, 80]]]
    page["outlines"] = [["e1", 0, 0], ["e2", 1, 100], ["e3", 2, 0], ["e4", 0, 10]]
    page["links"] = [["#page-2", [0, 0, 10, 10]], ["https://example.org", [0, 10, 10, 20]]]
    path, b = write(tmp, page, "nav")
    qpdf_check(path, "nav")
    objs = qpdf_objects(path)
    cat = objs[1]
    names = cat["/Names"]["/Dests"]["/Names"]
    check(names[0] == "u:page-1" and names[2] == "u:page-2", f"name tree order {names}")
    d1 = objs[int(names[1].split()[0])]["/D"]
    d2 = objs[int(names[3].split()[0])]["/D"]
    check(d1 == ["5 0 R", "/FitR", 28.346457, 56.692913, 170.07874, 226.77165], f"FitR {d1}")
    check(d2 == ["5 0 R", "/Fit"], f"Fit {d2}")
    by_title = {v["/Title"][2:]: v for v in objs.values()
                if isinstance(v, dict) and "/Title" in v}
    check(by_title["e1"].get("/Count") == 2 and by_title["e2"].get("/Count") == 1,
          "outline counts e1 e2")
    check("/Count" not in by_title["e3"] and "/Count" not in by_title["e4"], "no counts e3 e4")
    root = objs[int(cat["/Outlines"].split()[0])]
    check(root.get("/Count") == 4, f"root count {root}")
    annots = objs[5]["/Annots"]
    check(annots[0].get("/Dest") == "u:page-2", f"link dest {annots[0]}")
    check(annots[1]["/A"] == {"/S": "/URI", "/URI": "u:https://example.org"}, f"uri {annots[1]}")

    # 5. Page content, read back by qpdf.
    red = ["SetFillColor", "#ff000080"]
    sq = ["DrawPath", 0, 0, "M0 0H1V1H0z"]
    path, _ = write(tmp, {"pages": [{"width": 50, "height": 50, "ops": [red, sq, sq, ["SetFillColor", "#00ff0040"], sq]},
                                    {"width": 50, "height": 50, "ops": [red, sq]}]},
                    "alpha", "--no-compress")
    s = stream4(path)
    check(s.count("1 0 0 rg /A0 gs") == 1 and "/A1 gs" in s, f"opacity states: {s}")
    check("/A0<</CA .50196078/ca .50196078>>" in open(path, "rb").read().decode("latin-1"), "A0 dictionary")
    check("1 0 0 rg /A0 gs" in run(["qpdf", "--show-object=6", "--filtered-stream-data", path]).stdout.decode(),
          "second page starts at A0")
    stroke = [["SetFillColor", "transparent"], ["SetStrokeColor", "#000"], ["SetStrokeWidth", 2],
              ["SetDashes", 0, [3, 1]], ["DrawPath", 0, 0, "M0 0H10"]]
    path, _ = write(tmp, {"width": 50, "height": 50, "ops": stroke}, "dash", "--no-compress")
    s = stream4(path)
    check(" 2 w" in s and "[6 2] 0 d" in s, f"native dashes: {s}")
    path, _ = write(tmp, {"width": 50, "height": 50, "ops": [["Scale", 2, 1]] + stroke}, "outlined", "--no-compress")
    s = stream4(path)
    check(not any(op in s for op in (" w", " J", " j", " d")) and s.endswith(" f"), f"outlined stroke: {s}")
    qpdf_check(path, "outlined")
    grad = {"linear": [0, 0, 10, 0], "stops": [[0, "#000"], [0.3, "#f00"], [1, "#fff"]]}
    path, b = write(tmp, {"width": 50, "height": 50, "ops": [["SetFillGradient", grad], sq]}, "grad3", "--no-compress")
    check(b"/Bounds[.3]" in b and b"/Encode[0 1 0 1]" in b, "three-stop function")

    # The opacity is one state for fill and stroke: an opaque stroke in the
    # initial black sets its own after a translucent fill, and a fill
    # repeating its translucent colour sets it again after an opaque stroke.
    doc = {"width": 100, "height": 50, "ops": [
        ["SetFillColor", "#ff000080"], ["DrawPath", 0, 0, "M5 5H45V45H5z"],
        ["SetFillColor", "#0000"], ["SetStrokeColor", "#000"], ["SetStrokeWidth", 2],
        ["DrawPath", 0, 0, "M5 48H45"],
        ["SetStrokeColor", "#00f"], ["DrawPath", 0, 0, "M55 2H95"],
        ["SetFillColor", "#ff000080"], ["SetStrokeColor", "#0000"], ["DrawPath", 0, 0, "M55 5H95V45H55z"]]}
    path, _ = write(tmp, doc, "alpha-shared", "--no-compress")
    s = stream4(path)
    check(re.search(r"/A0 gs [^/]* f /A1 gs [^/]* S [^/]* S /A0 gs [^/]* f$", s) is not None, f"opacity per paint: {s}")
    qpdf_check(path, "alpha-shared")
    for name, px in [("pdftoppm", pixels(path, 72)), ("mutool", mutool_pixels(path, 72, tmp))]:
        # At 72 dpi a millimetre is 2.83 pixels, rows counted from the top.
        for x, y in [(71, 71), (212, 71)]:
            got = px(x, y)
            check(got[0] == 255 and all(abs(c - 127) <= 3 for c in got[1:]), f"{name}: half red at {x},{y}: {got}")
        check(px(71, 6) == (0, 0, 0), f"{name}: opaque black line {px(71, 6)}")
        check(px(212, 136) == (0, 0, 255), f"{name}: opaque blue line {px(212, 136)}")

    # 6. Rendering with poppler and mupdf.
    grad2 = {"linear": [50, 10, 90, 10], "stops": [[0, "#000"], [1, "#fff"]]}
    doc = {"width": 100, "height": 100, "ops": [
        ["SetFillColor", "#ff0000"], ["DrawPath", 0, 0, "M10 10H40V40H10z"],
        ["SetFillGradient", grad2], ["DrawPath", 0, 0, "M50 10H90V40H50z"]]}
    path, _ = write(tmp, doc, "render")
    px = pixels(path, 72)
    check(px(70, 212) == (255, 0, 0), f"red square pixel {px(70, 212)}")
    check(all(abs(c - 128) <= 3 for c in px(198, 212)), f"gradient pixel {px(198, 212)}")
    hatch = {"angle": 0, "distance": 2, "thickness": 0.5, "fill": "#f00"}
    path, _ = write(tmp, {"width": 10, "height": 10, "ops": [
        ["SetFillPattern", hatch], ["DrawPath", 0, 0, "M.5 .5H9.5V9.5H.5z"]]}, "hatch")
    px = pixels(path, 254)
    check(px(50, 80) == (255, 0, 0), f"hatch band pixel {px(50, 80)}")
    check(px(50, 70) == (255, 255, 255), f"hatch gap pixel {px(50, 70)}")
    for name in ("render", "hatch", "nav", "outlined"):
        r = run(["mutool", "draw", "-q", "-o", "/dev/null", os.path.join(tmp, name + ".pdf")])
        err = [l for l in r.stderr.decode().splitlines() if l.strip() and "ICC" not in l]
        check(r.returncode == 0 and not err, f"mutool {name}: {r.stderr.decode()}")

    # 7. A failing standard output.
    src = os.path.join(tmp, "empty.json")
    with open("/dev/full", "wb") as full:
        r = run([FVDEV, "pdfw", "write", src, "-"], stdout=full)
    check(r.returncode == 1 and b"write" in r.stderr and b"space" in r.stderr,
          f"/dev/full: {r.returncode} {r.stderr!r}")

    # Bad input: infinite coordinates, hostile texts, malformed documents.
    path, b = write(tmp, {"width": 50, "height": 50, "ops": [
        ["Scale", 1e308, 1e308], ["SetStrokeColor", "#000"], ["DrawPath", 0, 0, "M0 0L10 10L20 0"]]},
        "inf", "--no-compress")
    s = stream4(path)
    check(re.search(r"(?i)nan|inf", s) is None and " 0 0 m 0 0 l" in s, f"no non-finite tokens: {s[:200]}")
    qpdf_check(path, "inf")
    hostile = "a(b)\\c\rd\ne/f>>g"
    page = dict(empty)
    page["anchors"] = [[hostile, [0, 0, 0, 0]]]
    page["links"] = [["#" + hostile, [0, 0, 1, 1]], ["http://x/>>/y)", [0, 0, 1, 1]]]
    page["outlines"] = [[hostile, 0, 0]]
    path, b = write(tmp, {"pages": [page], "info": {"title": hostile}}, "hostile")
    qpdf_check(path, "hostile")
    objs = qpdf_objects(path)
    annots = objs[5]["/Annots"]
    check(annots[0]["/Dest"] == "u:" + hostile, f"hostile dest {annots[0]}")
    check(annots[1]["/A"]["/URI"] == "u:http://x/>>/y)", f"hostile uri {annots[1]}")
    check(any(isinstance(v, dict) and v.get("/Title") == "u:" + hostile for v in objs.values()),
          "hostile outline title")
    check(objs[1]["/Names"]["/Dests"]["/Names"][0] == "u:" + hostile, "hostile anchor name")

    out = os.path.join(tmp, "kept.pdf")
    with open(out, "wb") as f:
        f.write(b"old bytes")
    for bad in ['{"width": 10', '{"pages": [{"width": 10}]}', '[1,2]',
                '{"width":10,"height":10,"ops":[["Nope"]]}',
                '{"width":10,"height":10,"links":[["x",[1,2]]]}']:
        src = os.path.join(tmp, "bad.json")
        with open(src, "w") as f:
            f.write(bad)
        for target in (out, os.path.join(tmp, "never.pdf")):
            r = run([FVDEV, "pdfw", "write", src, target])
            check(r.returncode == 1 and r.stderr.strip() and b"\n" not in r.stderr.strip(),
                  f"bad doc {bad}: {r.returncode} {r.stderr!r}")
        check(open(out, "rb").read() == b"old bytes", f"existing output kept for {bad}")
        check(not os.path.exists(os.path.join(tmp, "never.pdf")), f"no output for {bad}")
    leftovers = [n for n in os.listdir(tmp) if n.endswith(".tmp")]
    check(not leftovers, f"temporary files left: {leftovers}")

    return finish_failures("%d check(s) failed")


if __name__ == "__main__":
    sys.exit(main())
