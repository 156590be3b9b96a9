#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/type1 and fuzz/corpus/embedded_font:
small Type 1 programs made by src/platform/font/type1_fixture.py (binary
and hexadecimal private parts, PFB segments, accented composites, names the
glyph list does not know, .notdef out of place, a truncated program) and,
for the whole conversion, the same behind a kind byte plus bare CFF
programs built with fontTools from our own outlines; and one page for
fuzz/corpus/pdf_import that shows text in such fonts.

Usage: make_type1_seeds.py   (from the repository root)
"""
import io
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "platform", "font"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "pdf"))
import pdfobjects  # noqa: E402
from type1_fixture import CharString, box, curve, type1_font  # noqa: E402

from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.t2CharStringPen import T2CharStringPen  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402

TYPE1 = "fuzz/corpus/type1"
WHOLE = "fuzz/corpus/embedded_font"
IMPORT = "fuzz/corpus/pdf_import"


def seac_glyph():
    return "Aacute", CharString().hsbw(0, 600).seac(0, 100, 400, 65, 194)


def fractional():
    cs = CharString().hsbw(0, 500).rmoveto(10, 0).n(301).n(2).op(1212).n(0).op(5).rlineto(0, 300).closepath()
    return "B", cs.endchar()


def type1_seeds():
    base = [box(".notdef", 0, 0, 250), box("A", 0, 600, 600), box("acute", 100, 50, 300), curve("O", 700)]
    seeds = {
        "plain.t1": type1_font("Plain", base)[0],
        "hex.t1": type1_font("Hex", base, hexadecimal=True)[0],
        "segments.pfb": type1_font("Pfb", base, pfb=True)[0],
        "seac.t1": type1_font("Seac", base + [seac_glyph()])[0],
        "names.t1": type1_font(
            "Names", [box("A", 0, 10, 500), box(".notdef", 0, 0, 0), box("uni20AC", 0, 20, 500),
                      box("u1F600", 0, 20, 500), box("a.sc", 0, 20, 500), box("f_i", 0, 20, 500), fractional()])[0],
    }
    cut = type1_font("Cut", base)[0]
    seeds["truncated.t1"] = cut[: len(cut) * 2 // 3]
    return seeds


def cff_program():
    fb = FontBuilder(1000, isTTF=False)
    names = [".notdef", "A", "B", "a", "fi"]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0x61: "a"})
    charstrings = {}
    for i, name in enumerate(names):
        pen = T2CharStringPen(500, None)
        if i:
            pen.moveTo((0, 0))
            pen.lineTo((100 * i, 0))
            pen.curveTo((100 * i, 100), (50, 150), (0, 100))
            pen.closePath()
        charstrings[name] = pen.getCharString()
    fb.setupCFF("SeedCFF", {"FullName": "Seed CFF"}, charstrings, {})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    out = io.BytesIO()
    fb.save(out)
    font = TTFont(io.BytesIO(out.getvalue()))
    return font.getTableData("CFF ")


def pdf_file(objects):
    """Object n is objects[n-1]: dictionary bytes, or (dictionary bytes, stream data)."""
    return pdfobjects.build(objects, header=b"%PDF-1.7\n")


def import_seed(t1, lengths, cff):
    """A page showing text in an embedded Type 1 font (also inside a form
    without resources) and in a bare CFF font."""
    return pdf_file([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R /F2 8 0 R >> /XObject << /Fm0 11 0 R >> >> >>",
        (b"<< >>", b"BT /F1 24 Tf 10 150 Td (AO) Tj /F2 24 Tf 0 -40 Td (AB) Tj ET /Fm0 Do"),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Plain-Bold /Encoding /WinAnsiEncoding /FirstChar 65"
        b" /LastChar 79 /Widths [600 0 0 0 0 0 0 0 0 0 0 0 0 0 700] /FontDescriptor 6 0 R >>",
        b"<< /Type /FontDescriptor /FontName /Plain-Bold /Flags 32 /FontFile 7 0 R >>",
        (b"<< /Length1 %d /Length2 %d /Length3 %d >>" % lengths, t1),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /SeedCFF /Encoding << /Differences [66 /a] >>"
        b" /FontDescriptor 9 0 R >>",
        b"<< /Type /FontDescriptor /FontName /SeedCFF /Flags 32 /FontFile3 10 0 R >>",
        (b"<< /Subtype /Type1C >>", cff),
        (b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] >>", b"BT /F1 12 Tf 10 10 Td (A) Tj ET"),
    ])


def truetype_subset():
    """A TrueType program as subsetting producers embed it: outlines, metrics
    and a (3,0) character map of its own codes, no "OS/2", "name" or "post"."""
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0xF041: "A"})
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0)), pen.lineTo((500, 0)), pen.lineTo((250, 700)), pen.closePath()
    fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "A": pen.glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (500, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupMaxp()
    cmap = fb.font["cmap"]
    cmap.tables[0].platformID, cmap.tables[0].platEncID = 3, 0
    out = io.BytesIO()
    fb.font.save(out)
    return out.getvalue()


def main():
    os.makedirs(TYPE1, exist_ok=True)
    os.makedirs(WHOLE, exist_ok=True)
    t1 = type1_seeds()
    for name, data in t1.items():
        with open(os.path.join(TYPE1, name), "wb") as f:
            f.write(data)
    whole = {
        "type1-ascii": bytes([0]) + t1["plain.t1"],
        "type1-empty-encoding": bytes([4]) + t1["names.t1"],
        "type1-seac": bytes([0]) + t1["seac.t1"],
        "cff-ascii": bytes([1]) + cff_program(),
        "cff-empty-encoding": bytes([5]) + cff_program(),
        "cid-kind": bytes([2]) + cff_program(),
        "opentype": bytes([3]) + b"OTTO\x00\x00",
        "truetype-subset": bytes([8]) + truetype_subset(),
        "truetype-composite": bytes([8 | 16]) + truetype_subset(),
    }
    for name, data in whole.items():
        with open(os.path.join(WHOLE, name), "wb") as f:
            f.write(data)
    program, lengths = type1_font("Plain-Bold", [box(".notdef", 0, 0, 250), box("A", 0, 600, 600), curve("O", 700)])
    with open(os.path.join(IMPORT, "embedded-fonts.pdf"), "wb") as f:
        f.write(import_seed(program, lengths, cff_program()))
    print("wrote %d + %d + 1 seeds" % (len(t1), len(whole)))


if __name__ == "__main__":
    main()
