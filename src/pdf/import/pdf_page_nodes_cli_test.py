#!/usr/bin/python3
"""Page content to document nodes through `fvdev pdfimport`, on the PDFs of
tests/fixtures/pdf/make_page_nodes_fixtures.py:

- reportlab text: frame bounds against pdftotext -bbox, the story and its
  character style; five lines drawn out of order read as pdftotext -layout;
- dot artwork compaction, thin rectangles and paths, fonts by base name,
  character spacing, opacity carried unchanged, a page without resources;
- a JPEG drawn three times: three frames on one asset whose id comes from
  the SHA-256 of the bytes pdfimages -j extracts; a missing image's warning;
- the block operations merge-text, text-bounds, tracking, font-family,
  font-style, compact and name.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
from clitest import ROOT, check, finish  # noqa: E402


def run(*args, stdin=None):
    return clitest.fvdev("pdfimport", *args, stdin=stdin).stdout.decode().strip()


def fv(*args, stdin=None):
    return clitest.fvdev_json("pdfimport", *args, stdin=stdin)


def rounded(d, places=2):
    return {k: round(v, places) for k, v in d.items()}


def parse(tmp, name):
    d = fv("parse", os.path.join(tmp, name))
    return d["document"], d["report"], d["document"]["pages"][0]["nodes"]


def style_of(doc, node):
    story = doc["stories"][node["text_frame"]["story_ref"]]
    runs = story["paragraphs"][0]["runs"]
    return runs, doc["character_styles"][runs[0]["style_ref"]]


def text_pages(tmp):
    doc, report, nodes = parse(tmp, "hello.pdf")
    check("hello: one node", [(n["type"], n["name"]) for n in nodes], [("text_frame", "Hello World")])
    n = nodes[0]
    # Helvetica without /Widths is measured by the standard metrics.
    check("hello: bounds", rounded(n["bounds"]), {"X": 100, "Y": 80, "W": 74.08, "H": 16.8})
    bbox = subprocess.run(["pdftotext", "-bbox", os.path.join(tmp, "hello.pdf"), "-"], capture_output=True,
                          text=True, check=True).stdout
    xmin = float(bbox.split('<word xMin="')[1].split('"')[0])
    check("hello: X is pdftotext's xMin", n["bounds"]["X"], xmin)
    check("hello: frame", (n["text_frame"]["columns"], n["text_frame"]["vertical_align"]), (1, "top"))
    runs, cs = style_of(doc, n)
    check("hello: run", [r["text"] for r in runs], ["Hello World"])
    check("hello: style", (cs["name"], cs["font_family"], cs["font_size"], "font_style" in cs),
          ("PDF Import Helvetica, sans-serif 12pt", "Helvetica, sans-serif", 12, False))
    check("hello: count", report["texts_extracted"], 1)

    _, _, nodes = parse(tmp, "lines.pdf")
    got = [n["name"] for n in sorted(nodes, key=lambda n: n["bounds"]["Y"])]
    layout = subprocess.run(["pdftotext", "-layout", os.path.join(tmp, "lines.pdf"), "-"], capture_output=True,
                            text=True, check=True).stdout
    want = [l.strip() for l in layout.splitlines() if l.strip()]
    check("lines: read as pdftotext -layout", got, want)
    check("lines: z_index is the position", [n["z_index"] for n in nodes], list(range(len(nodes))))


def artwork(tmp):
    def summary(name):
        _, _, nodes = parse(tmp, name)
        check(name + ": z_index is the position", [n["z_index"] for n in nodes], list(range(len(nodes))))
        return [(n["name"], len(n["shape"]["path"].get("commands") or [])) for n in nodes]

    check("40 dots", summary("dots40.pdf"), [("Imported vector artwork", 200)])
    check("31 dots", summary("dots31.pdf"), [("Rectangle %d" % i, 0) for i in range(1, 32)])
    check("3000 dots", summary("dots3000.pdf"), [("Imported vector artwork", 10240),
                                                 ("Imported vector artwork", 4760)])
    check("20 red, 1 blue, 40 red", len(summary("dots_mixed.pdf")), 22)
    tri = summary("triangles.pdf")
    check("32 triangles", tri, [("Imported vector artwork", 128)])
    _, _, nodes = parse(tmp, "triangles.pdf")
    ops = [c["op"] for c in nodes[0]["shape"]["path"]["commands"]]
    check("triangles: no second Z", ops[:8], ["M", "L", "L", "Z", "M", "L", "L", "Z"])

    _, _, nodes = parse(tmp, "thin.pdf")
    check("thin: kept", [(n["name"], round(n["bounds"]["W"], 2), round(n["bounds"]["H"], 2)) for n in nodes],
          [("Rectangle 1", 0.5, 0.5), ("Path 1", 0.2, 10)])


def fonts(tmp):
    doc, _, nodes = parse(tmp, "fonts.pdf")
    got = {}
    for n in nodes:
        _, cs = style_of(doc, n)
        got[n["name"]] = (cs["font_family"], cs.get("font_style"))
    check("fonts", got, {
        "Times italic": ("'Times New Roman', serif", "italic"),
        "Arial bold": ("'Arial-Bold', sans-serif", "bold"),
        "Courier plain": ("'Courier New', monospace", None),
        "DejaVu bold": ("'DejaVu Sans', sans-serif", "bold"),
        "Missing font": ("Helvetica, Arial, sans-serif", None),
    })
    check("fonts: white space gives no story or style", (len(doc["stories"]), len(doc["character_styles"])), (5, 5))

    doc, _, nodes = parse(tmp, "tracking.pdf")
    _, cs = style_of(doc, nodes[0])
    check("tracking: Tc 0.1", cs.get("tracking"), 10)
    check("tracking: bounds", rounded(nodes[0]["bounds"]), {"X": 50, "Y": 82, "W": 36.85, "H": 14})

    _, _, nodes = parse(tmp, "opacity.pdf")
    check("opacity carried unchanged", [(n["type"], n["opacity"]) for n in nodes],
          [("text_frame", 0), ("shape", 0), ("text_frame", 0.5), ("shape", 0.5)])

    _, report, nodes = parse(tmp, "nores.pdf")
    check("no resources: nodes", [n["type"] for n in nodes], ["text_frame", "shape", "shape"])


def images(tmp):
    doc, report, nodes = parse(tmp, "images.pdf")
    check("images: names", [n["name"] for n in nodes], ["Im1", "Im1 (2)", "Im1 (3)"])
    subprocess.run(["pdfimages", "-j", os.path.join(tmp, "images.pdf"), os.path.join(tmp, "img")], check=True,
                   capture_output=True)
    with open(os.path.join(tmp, "img-000.jpg"), "rb") as f:
        want = "asset-" + hashlib.sha256(f.read()).hexdigest()[:32]
    check("images: one asset", sorted({n["image_frame"]["asset_ref"] for n in nodes}), [want])
    check("images: mime", doc["assets"][want]["mime_type"], "image/jpeg")
    check("images: count", report["images_extracted"], 3)
    check("images: missing one", report["warnings"],
          ['page 1: image "ImX" drawn at (100, 592) 50\u00d750 pt could not be extracted'])

    d = fv("parse", os.path.join(tmp, "images2.pdf"))
    pages = d["document"]["pages"]
    check("two pages: one asset", len(d["document"]["assets"]), 1)
    check("two pages: frames", [[(n["name"], n["image_frame"]["asset_ref"]) for n in p["nodes"]] for p in pages],
          [[("Im1", want)], [("Pic", want)]])


def operations():
    b = lambda order, x, text, adv: {"Order": order, "X": x, "Y": 100, "FontName": "F1", "FontSize": 10,
                                     "Text": text, "Advance": adv}
    for gap, want in ((2, [("ab cd", 7)]), (1, [("abcd", 7)]), (16, [("ab", 7), ("cd", 8)])):
        out = fv("merge-text", "-", "800", stdin=json.dumps([b(7, 0, "ab", 20), b(8, 20 + gap, "cd", 20)]).encode())
        check("merge-text gap %d" % gap, [(x["Text"], x["Order"]) for x in out], want)
    words = [b(i, x, t, 6 * len(t)) for i, (x, t) in enumerate(((0, "one"), (20, "two"), (40, "three"), (72, "four")))]
    out = fv("merge-text", "-", "800", stdin=json.dumps(words).encode())
    check("merge-text four words", [(x["Text"], x["Order"]) for x in out], [("one two three four", 0)])
    blk = json.dumps({"X": 50, "Y": 100, "FontSize": 10, "Text": "abcde"}).encode()
    check("text-bounds", rounded(fv("text-bounds", "-", "595", stdin=blk)), {"X": 50, "Y": 90, "W": 42, "H": 14})
    for extra, want in ((0.05, 1), (0.04, None)):
        blk = json.dumps({"FontSize": 10, "Text": "abcde", "Extra": extra}).encode()
        check("tracking %s" % extra, fv("tracking", "-", stdin=blk), want)
    check("font-family Times-Italic", run("font-family", "Times-Italic"), "'Times New Roman', serif")
    check("font-family missing", run("font-family", "-"), "Helvetica, Arial, sans-serif")
    check("font-style", [run("font-style", n) for n in ("A-BoldItalic", "A-It", "ABoldIt", "Arial")],
          ["bold_italic", "italic", "bold", "normal"])
    check("name", [run("name", t, "30") for t in ("one\ntwo", "x" * 40, "   ")], ["one", "x" * 29 + "\u2026", "Text"])
    dot = lambda i: {"id": "n%d" % i, "name": "Rectangle %d" % i, "type": "shape", "layer_id": "L", "z_index": i,
                     "transform": [1, 0, 0, 1, 0, 0], "bounds": {"X": i * 2, "Y": 0, "W": 1, "H": 1},
                     "opacity": 1, "blend_mode": "normal",
                     "shape": {"path": {"commands": [], "closed": False}, "fill_rule": "non_zero",
                               "fill": {"type": "solid", "color": {"space": "rgb", "r": 1, "alpha": 1}}}}
    out = fv("compact", "-", stdin=json.dumps([dot(i) for i in range(32)]).encode())
    check("compact 32", [(n["name"], len(n["shape"]["path"]["commands"])) for n in out],
          [("Imported vector artwork", 160)])
    out = fv("compact", "-", stdin=json.dumps([dot(i) for i in range(31)]).encode())
    check("compact 31", len(out), 31)

    # Bad input: a clear error, nothing on standard output.
    for args, stdin, want in ((["merge-text", "-", "800"], b"{}", "blocks: want a list"),
                              (["merge-text", "-", "800"], b'[{"X":"a"}]', "block: X is not a number"),
                              (["text-bounds", "-", "wide"], b"{}", 'not a number: "wide"'),
                              (["compact", "-"], b"[1]", "decode node")):
        r = clitest.fvdev("pdfimport", *args, stdin=stdin, ok=False)
        check("bad input %s %s" % (args[0], stdin), (r.returncode != 0, want in r.stderr.decode(), r.stdout), (True, True, b""))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests/fixtures/pdf/make_page_nodes_fixtures.py"),
                        tmp], check=True)
        text_pages(tmp)
        artwork(tmp)
        fonts(tmp)
        images(tmp)
    operations()
    finish()


if __name__ == "__main__":
    main()
