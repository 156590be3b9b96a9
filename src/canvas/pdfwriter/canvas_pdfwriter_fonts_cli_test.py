#!/usr/bin/env python3
"""Checks text and images written by `fvdev pdfw write` with independent
readers: poppler (pdffonts, pdftotext, pdftoppm, pdfimages), mupdf (mutool
extract, mutool draw), qpdf and fontTools (ttx and the library)."""
import atexit
import glob
import json
import os
import re
import subprocess
import sys
import shutil
import tempfile

from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, expect as check, finish_failures  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
SANS = DEJAVU + "DejaVuSans.ttf"
SANS_BOLD_OBLIQUE = DEJAVU + "DejaVuSans-BoldOblique.ttf"
CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def text_op(x, y, runs, **box):
    spec = {"runs": runs}
    spec.update(box)
    return ["DrawText", x, y, spec]


def write(tmp, name, ops, *flags, size=(210, 297)):
    src = os.path.join(tmp, name + ".json")
    out = os.path.join(tmp, name + ".pdf")
    with open(src, "w") as f:
        json.dump({"width": size[0], "height": size[1], "ops": ops}, f)
    r = run([FVDEV, "pdfw", "write", src, out, *flags])
    check(r.returncode == 0, f"{name}: write failed: {r.stderr.decode()}")
    r = run(["qpdf", "--check", out])
    check(r.returncode == 0 and b"No syntax or stream encoding errors found" in r.stdout,
          f"{name}: qpdf --check: {r.stdout.decode()} {r.stderr.decode()}")
    return out


def pdffonts(path):
    lines = run(["pdffonts", path]).stdout.decode().splitlines()[2:]
    rows = []
    for line in lines:
        # name, type (may hold spaces), encoding, emb, sub, uni, object, generation
        m = re.match(r"(\S+)\s+(.+?)\s{2,}(\S+)\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+$", line)
        if m:
            rows.append(m.groups())
    return rows


def untag(name):
    """The font name without its subset tag (six upper-case letters and "+"), None without one."""
    m = re.match(r"[A-Z]{6}\+(.+)$", name)
    return m.group(1) if m else None


def pdftotext(path):
    return run(["pdftotext", path, "-"]).stdout.decode()


def content(path):
    """The page content stream, decoded (the object /Contents names)."""
    r = run(["qpdf", "--json=2", "--json-key=pages", path])
    ref = json.loads(r.stdout)["pages"][0]["contents"][0]
    num = ref.split()[0]
    return run(["qpdf", f"--show-object={num}", "--filtered-stream-data", path]).stdout


def gray(path, res, *flags):
    """Page 1 rendered by pdftoppm as (width, height, bytes)."""
    data = run(["pdftoppm", "-r", str(res), "-gray", "-singlefile", *flags, path]).stdout
    return pgm(data)


def pgm(data):
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end():]


def dark_in(img, box_mm, res):
    """Dark pixels inside a box (x0, y0, x1, y1 in mm, y up from the bottom) of an A4 page."""
    w, h, px = img
    k = res / 25.4
    x0, x1 = int(box_mm[0] * k), int(box_mm[2] * k)
    y0, y1 = int((297 - box_mm[3]) * k), int((297 - box_mm[1]) * k)
    return sum(1 for y in range(max(y0, 0), min(y1, h)) for x in range(max(x0, 0), min(x1, w)) if px[y * w + x] < 128)


def pdfimages(path):
    rows = run(["pdfimages", "-list", path]).stdout.decode().splitlines()[2:]
    return [r.split() for r in rows]


def main():
    tmp = tempfile.mkdtemp(prefix="pdfw-fonts-")
    # Rendered pages are large; leave nothing behind in the temporary folder.
    atexit.register(shutil.rmtree, tmp, True)
    fonts = os.path.join(tmp, "fonts")
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "make_text_fonts.py"), fonts], check=True)

    # 1. An embedded TrueType subset.
    hello = [text_op(10, 280, [{"font": SANS, "size": 12, "text": "Hello, world"}])]
    p = write(tmp, "hello", hello)
    check([(untag(r[0]),) + r[1:] for r in pdffonts(p)] ==
          [("DejaVuSans", "CID TrueType", "Identity-H", "yes", "yes", "yes")], f"hello fonts: {pdffonts(p)}")
    check(pdftotext(p).strip() == "Hello, world", f"hello text: {pdftotext(p)!r}")
    c = content(write(tmp, "hello-raw", hello, "--no-compress"))
    codes = b"".join(bytes([0, i]) for i in [1, 2, 3, 3, 4, 5, 6, 7, 4, 8, 3, 9])
    codes = codes.replace(b"\x00\x08", b"\x00\\b").replace(b"\x00\x09", b"\x00\\t")
    check(b" BT /F0 4.2333333 Tf 10 280 Td[(" + codes + b")]TJ ET" in b" " + c, f"hello content: {c!r}")
    two = write(tmp, "two-lines", [text_op(10, 280, [{"font": SANS, "size": 12, "text": "Hello, world\nHello"}],
                                           width=100)], "--no-compress")
    c2 = content(two)
    check(c2.count(b" Tf") == 1 and c2.count(b" BT") == 2, f"second line writes no Tf: {c2!r}")

    # 2. The embedded program: its tables and its outlines.
    ex = os.path.join(tmp, "extract")
    os.makedirs(ex)
    subprocess.run(["mutool", "extract", os.path.abspath(p)], cwd=ex, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    progs = glob.glob(os.path.join(ex, "font-*"))
    check(len(progs) == 1, f"extracted fonts: {progs}")
    if progs:
        listing = run(["ttx", "-l", progs[0]]).stdout.decode()
        tags = sorted(line.split()[0] for line in listing.splitlines()[3:] if line.strip())
        check(tags == sorted(["glyf", "loca", "head", "hhea", "hmtx", "maxp", "cvt", "fpgm", "prep"]),
              f"subset tables: {tags}")
        sub = TTFont(progs[0])
        check(sub["maxp"].numGlyphs == 10, f"numGlyphs {sub['maxp'].numGlyphs}")
        src = TTFont(SANS)
        cmap = src.getBestCmap()
        distinct = [".notdef"]
        for ch in "Hello, world":
            if cmap[ord(ch)] not in distinct:
                distinct.append(cmap[ord(ch)])
        sg, bg, order = src.getGlyphSet(), sub.getGlyphSet(), sub.getGlyphOrder()
        for i, name in enumerate(distinct):
            a, b = DecomposingRecordingPen(sg), DecomposingRecordingPen(bg)
            sg[name].draw(a)
            bg[order[i]].draw(b)
            check(a.value == b.value, f"glyph {i} is not DejaVu's {name}")
    img = gray(p, 72)
    check(dark_in(img, (9, 278, 40, 285), 72) > 20, "pdftoppm draws the text")
    drawn = run(["mutool", "draw", "-q", "-r", "72", "-c", "gray", "-F", "pgm", "-o", "-", p]).stdout
    check(dark_in(pgm(drawn), (9, 278, 40, 285), 72) > 20, "mutool draw draws the text")

    # 3. CFF outlines: CID-keyed (Noto Sans CJK) and name-keyed (Nimbus Sans).
    cff = write(tmp, "cff", [text_op(10, 280, [{"font": CJK, "index": 0, "size": 24, "text": "日本語"}]),
                             text_op(10, 250, [{"font": NIMBUS, "size": 24, "text": "Hello"}])])
    rows = pdffonts(cff)
    check(len(rows) == 2 and all(r[1] == "CID Type 0C (OT)" and r[3:] == ("yes", "yes", "yes") for r in rows),
          f"cff fonts: {rows}")
    t = pdftotext(cff)
    check("日本語" in t and "Hello" in t, f"cff text: {t!r}")
    img = gray(cff, 150)
    # Each glyph's box, 24 pt = 8.47 mm wide for the ideographs.
    for i in range(3):
        check(dark_in(img, (10 + i * 8.47, 279, 10 + (i + 1) * 8.47, 288), 150) > 30, f"ideograph {i} drawn")
    check(dark_in(img, (10, 249, 32, 257), 150) > 100, "Hello in Nimbus Sans drawn")

    # The subsetter on CFF outlines: same outlines and advances in the new
    # order; a CID-keyed font keeps CID = glyph index and the font dictionary
    # of each glyph.
    for path, gids in ((NIMBUS, [0, 40, 5, 60, 200]), (CJK, [0, 20000, 30000, 100, 65000])):
        out = os.path.join(tmp, os.path.basename(path) + ".sub.otf")
        r = run([FVDEV, "pdfw", "subset", path, "0", out, *map(str, gids)])
        check(r.returncode == 0, f"subset {path}: {r.stderr!r}")
        src, sub = TTFont(path, fontNumber=0, lazy=True), TTFont(out)
        sg, bg = src.getGlyphSet(), sub.getGlyphSet()
        so, bo = src.getGlyphOrder(), sub.getGlyphOrder()
        check(len(bo) == len(gids), f"{path}: {len(bo)} glyphs")
        for i, g in enumerate(gids):
            a, b = DecomposingRecordingPen(sg), DecomposingRecordingPen(bg)
            sg[so[g]].draw(a)
            bg[bo[i]].draw(b)
            check(a.value == b.value and sg[so[g]].width == bg[bo[i]].width, f"{path}: glyph {i} differs")
        top = sub["CFF "].cff.topDictIndex[0]
        if hasattr(top, "ROS"):
            check(bo[1:] == [f"cid{i:05d}" for i in range(1, len(gids))], f"CID charset: {bo}")
            stop = src["CFF "].cff.topDictIndex[0]
            # Only the font dictionaries in use, each glyph still under its own.
            used = sorted({stop.FDSelect.gidArray[g] for g in gids})
            check(len(top.FDArray) == len(used), f"font dictionaries: {len(top.FDArray)} for {used}")
            check([top.FDArray[top.FDSelect.gidArray[i]].FontName for i in range(len(gids))] ==
                  [stop.FDArray[stop.FDSelect.gidArray[g]].FontName for g in gids], "FDSelect rewritten")

    # 4. Width arrays and ToUnicode maps.
    r = run([FVDEV, "pdfw", "widths", "600", "500", "500", "500", "500", "500", "250", "300"]).stdout
    check(json.loads(r) == {"DW": 600, "W": "[1 5 500 6 [250 300 0]]"}, f"widths: {r!r}")
    r = run([FVDEV, "pdfw", "widths", "600", "500", "500", "500", "500", "250", "300"]).stdout
    check(json.loads(r)["W"] == "[1 [500 500 500 500 250 300 0]]", f"widths: {r!r}")
    r = run([FVDEV, "pdfw", "tounicode", "78", "79", "7A"]).stdout.decode()
    check("1 beginbfrange\n<0001> <0003> <0078> endbfrange" in r and "1 beginbfchar\n<0000> <FFFD> endbfchar" in r,
          f"tounicode: {r!r}")
    r = run([FVDEV, "pdfw", "tounicode", "1F600"]).stdout.decode()
    check("<0001> <D83DDE00>" in r, f"tounicode astral: {r!r}")

    # 5. Standard fonts, only for text the code page holds.
    std = write(tmp, "standard", [
        text_op(10, 280, [{"font": SANS_BOLD_OBLIQUE, "family": "Helvetica", "style": 262, "size": 12, "text": "Hello"}]),
        text_op(10, 270, [{"font": SANS_BOLD_OBLIQUE, "family": "Helvetica", "style": 262, "size": 12, "text": "日本"}])])
    rows = pdffonts(std)
    check(("Helvetica-BoldOblique", "Type 1", "WinAnsi", "no", "no", "no") in rows, f"standard fonts: {rows}")
    # The ideographs, which the face lacks, are drawn (and embedded) by the
    # installed face that has them.
    check(any((untag(r[0]) or "").startswith("NotoSansCJK") and r[1].startswith("CID") and r[3] == "yes" for r in rows),
          f"the CJK span is embedded: {rows}")
    check("Hello" in pdftotext(std), f"standard text: {pdftotext(std)!r}")
    # With a font that has the ideographs both spans come back as text.
    std2 = write(tmp, "standard-cjk", [
        text_op(10, 280, [{"font": CJK, "family": "Helvetica", "style": 262, "size": 12, "text": "Hello"}]),
        text_op(10, 270, [{"font": CJK, "family": "Helvetica", "style": 262, "size": 12, "text": "日本"}])])
    t = pdftotext(std2)
    check("Hello" in t and "日本" in t, f"both spans: {t!r}")
    check(any(r[0] == "Helvetica-BoldOblique" for r in pdffonts(std2)), f"standard: {pdffonts(std2)}")

    # 6. Faux bold: a text spec loads each font under the style it asks
    # for, so a synthesised face is not reachable from here (pdf_text_test.cpp).

    # 7. Images.
    def image_op(pixels=None, w=4, h=4, res=1):
        im = {"w": w, "h": h, "fill": "#336699"}
        if pixels:
            im["pixels"] = pixels
        return ["DrawImage", 10, 10, im, res]

    small = (100, 100)
    rows = pdfimages(write(tmp, "opaque", [image_op()], size=small))
    check([r[2] for r in rows] == ["image"], f"opaque: {rows}")
    rows = pdfimages(write(tmp, "alpha", [image_op([[1, 1, "#ff0000fe"]])], size=small))
    check([r[2] for r in rows] == ["image", "smask"], f"alpha: {rows}")
    rows = pdfimages(write(tmp, "jpeg", [image_op([[1, 1, "#ff0000fe"]])], "--jpeg", size=small))
    check([(r[2], r[8]) for r in rows] == [("image", "jpeg"), ("smask", "image")], f"jpeg: {rows}")
    rows = pdfimages(write(tmp, "twice", [image_op(), image_op()], size=small))
    check(len(rows) == 2, f"twice: {rows}")
    rot = write(tmp, "rotated", [["Rotate", 30], image_op()], "--no-compress", size=small)
    c = content(rot)
    check(re.search(rb" q [-\d. ]+ re W n [-\d. ]+ m [-\d. ]+ l [-\d. ]+ l [-\d. ]+ l h W n [-\d. ]+ cm /Im0 Do Q", c),
          f"rotated clip: {c!r}")
    rows = pdfimages(write(tmp, "wide", [image_op(w=65536, h=1, res=1000)], "--jpeg", size=small))
    check([(r[2], r[8]) for r in rows] == [("image", "image")], f"65536 x 1 lossless: {rows}")
    rows = pdfimages(write(tmp, "empty", [image_op(w=0, h=5)], size=small))
    check(rows == [], f"0 x 5: {rows}")

    # 8. A PostScript name that tries to break out of its PDF name.
    oa = write(tmp, "openaction", [text_op(10, 280, [{"font": os.path.join(fonts, "openaction-name.ttf"),
                                                      "size": 12, "text": "Hi"}])])
    check([untag(r[0]) for r in pdffonts(oa)] == ["XOpenAction"], f"openaction: {pdffonts(oa)}")
    root = json.loads(run(["qpdf", "--json=2", "--json-key=qpdf", oa]).stdout)["qpdf"][1]
    trailer = root["trailer"]["value"]
    catalog = root[f"obj:{trailer['/Root']}"]["value"]
    check("/OpenAction" not in catalog, f"catalog: {catalog}")

    # Bad input.
    out = os.path.join(tmp, "cff2.pdf")
    src = os.path.join(tmp, "cff2.json")
    with open(src, "w") as f:
        json.dump({"width": 210, "height": 297, "ops": [
            text_op(10, 280, [{"font": os.path.join(fonts, "cff2.otf"), "size": 12, "text": "A"}])]}, f)
    r = run([FVDEV, "pdfw", "write", src, out])
    check(r.returncode == 1 and b"font subsetting failed: subsetting CFF2 fonts not supported" in r.stderr,
          f"cff2: {r.returncode} {r.stderr!r}")
    check(not os.path.exists(out), "cff2: no output file")
    missing = write(tmp, "missing", [text_op(10, 280, [{"font": SANS, "size": 12, "text": "A\u4e00"}])], "--no-compress")
    data = open(missing, "rb").read()
    check(b"<0000> <FFFD>" in data, "a missing glyph is glyph 0, mapped to U+FFFD")

    return finish_failures("%d check(s) failed")


if __name__ == "__main__":
    sys.exit(main())
