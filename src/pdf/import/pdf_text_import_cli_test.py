#!/usr/bin/python3
"""Imported text and fonts of real producers' PDFs through `fvdev pdfimport`,
checked against pdftotext and `fvdev font inspect`:

- a page of running text printed by headless chromium: word recall of the
  imported text against pdftotext;
- five forms sharing the page's resources: one warning per broken font;
- embedded TrueType subsets from reportlab (DejaVu and Liberation), cairo
  (rsvg-convert) and our own PDF writer: every imported font passes
  `fvdev font inspect` and maps the characters the page shows;
- text decoding on hand-laid files: a Type 1 font without /Encoding read
  through its program's own encoding, ligature glyph names, WinAnsi's unused
  codes, a font on UniJIS-UCS2-H and Arabic drawn in visual order.

Every PDF is made here, at test time.
"""
import collections
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "pylib"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "fixtures", "pdf"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "font"))
import clitest  # noqa: E402
import pdfobjects  # noqa: E402
from clitest import check, finish  # noqa: E402
from type1_fixture import CharString, box, type1_font  # noqa: E402

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"


def fv(*args):
    return clitest.fvdev_json("pdfimport", *args)


def imported_text(pdf):
    """The texts of the imported text frames, in node order."""
    d = fv("parse", pdf)
    return clitest.frame_texts(d["document"]), d["report"]


def pdftotext(pdf):
    return subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout


def word_recall(pdf):
    want = collections.Counter(re.findall(r"\w+", pdftotext(pdf)))
    texts, _ = imported_text(pdf)
    got = collections.Counter(re.findall(r"\w+", " ".join(texts)))
    hit = sum(min(n, got[w]) for w, n in want.items())
    return hit / max(1, sum(want.values())), len(texts)


# ---- 1. running text ----

PROSE = (
    "The committee met on Tuesday to review the quarterly figures, which showed a modest increase in "
    "revenue across several regions. Members discussed whether the marketing budget should be raised, and "
    "several proposals were put forward for the coming year. After a long debate the chair summarised the "
    "main points: costs must stay within the agreed limits, new hires need approval, and every department "
    "reports its progress before the next meeting. "
)


def test_chromium(tmp):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        check("chromium present", False, True)
        return
    html = os.path.join(tmp, "prose.html")
    with open(html, "w") as f:
        f.write("<!doctype html><meta charset=utf-8><body style='font: 11pt serif; margin: 2cm'>")
        for i in range(6):
            f.write("<p>%s</p>" % (PROSE * 2))
    pdf = os.path.join(tmp, "prose.pdf")
    subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                    "--print-to-pdf=" + pdf, "file://" + html], capture_output=True, timeout=120)
    if not os.path.exists(pdf):
        check("chromium printed", False, True)
        return
    recall, frames = word_recall(pdf)
    print("chromium: word recall %.3f in %d frames" % (recall, frames))
    check("chromium: word recall at least 0.95", recall >= 0.95, True)


# ---- 2. forms sharing the page's resources ----

def shared_forms_pdf(path, forms=5):
    names = " ".join("/Fm%d %d 0 R" % (i, 10 + i) for i in range(forms))
    ttf = open(DEJAVU, "rb").read()
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 4 0 R /Contents 5 0 R >>",
        4: ("<< /Font << /F1 6 0 R /F2 8 0 R >> /XObject << %s >> >>" % names).encode(),
        5: (b"<< >>", b"/Fm0 Do BT /F1 12 Tf 10 10 Td (A) Tj ET"),
        6: b"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 65 /LastChar 65 /Widths [684] "
           b"/Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
        7: b"<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
           b"/Ascent 760 /Descent -240 /CapHeight 730 /StemV 80 /FontFile2 9 0 R >>",
        8: b"<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FontDescriptor << /FontName /Broken >> >>",
        9: (b"<< >>", ttf),
    }
    for i in range(forms):
        # Each form draws the next one; all share object 4.
        nxt = b"/Fm%d Do " % (i + 1) if i + 1 < forms else b""
        objs[10 + i] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources 4 0 R >>",
                        nxt + b"BT /F1 12 Tf 10 %d Td (A) Tj ET" % (40 + 25 * i))
    with open(path, "wb") as f:
        f.write(pdfobjects.build(objs))


def test_shared_forms(tmp):
    pdf = os.path.join(tmp, "forms.pdf")
    shared_forms_pdf(pdf)
    texts, report = imported_text(pdf)
    check("shared forms: one warning", report["warnings"],
          ["page 1: font F2 has no usable embedded program and will use a substitute"])
    check("shared forms: texts", sorted(texts), ["A"] * 6)
    out = os.path.join(tmp, "forms-fonts")
    fonts = fv("fonts", pdf, "1", out)
    check("shared forms: fonts listed once per dictionary", sorted(fonts["map"]), ["F1", "Fm0.F1"])


# ---- 3. embedded TrueType subsets ----

def inspect_all(label, pdf, tmp, must_map=""):
    """Imports the fonts of every page; each must pass font inspect."""
    out = tempfile.mkdtemp(dir=tmp)
    pages = int(re.search(r"Pages:\s+(\d+)", subprocess.run(["pdfinfo", pdf], capture_output=True,
                                                              text=True).stdout).group(1))
    warnings = []
    for p in range(1, pages + 1):
        warnings += fv("fonts", pdf, str(p), out)["warnings"]
    files = sorted(glob.glob(os.path.join(out, "*")))
    check(label + ": fonts imported", len(files) > 0, True)
    check(label + ": no warnings", warnings, [])
    passed = 0
    for f in files:
        p = clitest.fvdev("font", "inspect", f, ok=False)
        if p.returncode == 0:
            passed += 1
        else:
            print("%s: %s: %s" % (label, os.path.basename(f), p.stderr.decode().strip()))
    print("%s: %d of %d imported fonts pass font inspect" % (label, passed, len(files)))
    check(label + ": every font passes inspect", passed, len(files))
    if must_map:
        from fontTools.ttLib import TTFont
        mapped = set()
        for f in files:
            mapped |= set(TTFont(f).getBestCmap() or {})
        missing = [c for c in must_map if c != " " and ord(c) not in mapped]
        check(label + ": characters mapped", missing, [])
    return files


def export_with_imported_fonts(pdf, text, tmp):
    """A template whose texts use the imported families exports through the
    application with those fonts, and its text reads back."""
    work = tempfile.mkdtemp(dir=tmp)
    doc = fv("parse", pdf)["document"]
    with open(os.path.join(work, "doc.json"), "w") as f:
        json.dump(doc, f)
    families = sorted(doc["fonts"], key=lambda k: doc["fonts"][k]["postscript_name"])  # DejaVu, Liberation
    contents = [text, "Liberation serif text"]
    elements = [{"id": "e%d" % i, "type": "text", "name": "e%d" % i, "position": {"x": 20, "y": 20 + 20 * i},
                 "size": {"width": 150, "height": 14}, "visible": True, "zIndex": 1, "content": c,
                 "style": {"font_family": fam, "font_size": 14, "color": "#000000"}}
                for i, (c, fam) in enumerate(zip(contents, families))]
    t = clitest.fvdev_json("template", "new", "--id", "t1", "--name", "Imported", "--category", "invoice",
                           "--locale", "en")
    t["pages"] = [{"id": "p0", "order": 0, "elements": elements}]
    with open(os.path.join(work, "t1.json"), "w") as f:
        json.dump(t, f)
    cfg = os.path.join(work, "cfg")
    clitest.fvdev("store", "--dir", os.path.join(cfg, "Folivant"), "save", os.path.join(work, "t1.json"))
    out = os.path.join(work, "out.pdf")
    with open(os.path.join(work, "script.json"), "w") as f:
        json.dump([["startup"], ["cacheImportedFonts", os.path.join(work, "doc.json")], ["answer", out],
                   ["ExportPDF", "t1", {}, {}], ["shutdown"]], f)
    env = dict(os.environ, XDG_CONFIG_HOME=cfg)
    p = clitest.fvdev("app", "run", os.path.join(work, "script.json"), env=env, ok=False)
    steps = [json.loads(line) for line in p.stdout.decode().splitlines() if line.startswith("{")]
    export = [st for st in steps if st.get("step") == "ExportPDF"]
    check("export: no refusal", [st.get("error", "") for st in export], [""])
    if os.path.exists(out):
        got = subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True).stdout
        check("export: text reads back", [c in got for c in contents], [True, True])


def reportlab_pdf(path, text):
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas
    pdfmetrics.registerFont(TTFont("DejaVu", DEJAVU))
    pdfmetrics.registerFont(TTFont("Liberation", LIBERATION))
    c = canvas.Canvas(path, pagesize=(300, 200))
    c.setFont("DejaVu", 14)
    c.drawString(20, 150, text)
    c.setFont("Liberation", 14)
    c.drawString(20, 100, "Liberation serif text")
    c.save()


def test_truetype(tmp):
    text = "Größe Ελληνικά"
    pdf = os.path.join(tmp, "reportlab-ttf.pdf")
    reportlab_pdf(pdf, text)
    inspect_all("reportlab", pdf, tmp, must_map=text)
    texts, _ = imported_text(pdf)
    check("reportlab: text", text in texts, True)
    export_with_imported_fonts(pdf, text, tmp)

    svg = os.path.join(tmp, "cairo.svg")
    with open(svg, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="300" height="100">'
                '<text x="10" y="40" font-family="DejaVu Sans" font-size="20">Cairo subset Größe</text>'
                '<text x="10" y="80" font-family="Liberation Serif" font-size="20">second face</text></svg>')
    cairo = os.path.join(tmp, "cairo.pdf")
    subprocess.run(["rsvg-convert", "--format=pdf", "-o", cairo, svg], check=True)
    inspect_all("cairo", cairo, tmp, must_map="Cairo subset Größe")

    # Our own writer's subsets.
    scene = os.path.join(tmp, "ours.json")
    with open(scene, "w") as f:
        json.dump({"width": 210, "height": 100, "ops": [
            ["DrawText", 10, 50, {"runs": [{"font": DEJAVU, "size": 12, "text": "Our writer Größe"}]}],
            ["DrawText", 10, 80, {"runs": [{"font": LIBERATION, "size": 12, "text": "second face"}]}]]}, f)
    ours = os.path.join(tmp, "ours.pdf")
    clitest.fvdev("pdfw", "write", scene, ours)
    inspect_all("own writer", ours, tmp, must_map="Our writer Größe")


# ---- 4. Type 1 operands beyond 16 bits ----

def test_type1_operand(tmp):
    glyphs = [box(".notdef", 0, 0, 250), ("A", CharString().hsbw(0, 600).rmoveto(0, 0).rlineto(40000, 0)
                                          .rlineto(0, 100).closepath().endchar())]
    prog, _ = type1_font("Wide", glyphs)
    font = os.path.join(tmp, "wide.pfa")
    with open(font, "wb") as f:
        f.write(prog)
    p = clitest.fvdev("pdfimport", "type1", font, os.path.join(tmp, "wide.otf"), "--encoding", '{"65":"A"}', ok=False)
    check("type1 40000: error", (p.returncode, p.stderr.decode().strip()),
          (1, 'glyph "A": charstring operand 40000 is outside -32768..32767'))
    # 80000 / 2 leaves 40000 as well; 80000 / 4 fits.
    for divisor, ok in ((2, False), (4, True)):
        g = CharString().hsbw(0, 600).rmoveto(0, 0).n(80000).n(divisor).op(1212).n(0).op(5).closepath().endchar()
        prog, _ = type1_font("Div", [box(".notdef", 0, 0, 250), ("A", g)])
        with open(font, "wb") as f:
            f.write(prog)
        p = clitest.fvdev("pdfimport", "type1", font, os.path.join(tmp, "div.otf"), "--encoding", '{"65":"A"}',
                          ok=False)
        check("type1 div %d" % divisor, p.returncode == 0, ok)


# ---- 5. text decoding ----

def page_pdf(path, fonts, content, extra=None):
    """One page with the font dictionaries {name: object number} and the
    given objects (numbers from 5)."""
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << %s >> >> "
            "/Contents 4 0 R >>" % " ".join("/%s %d 0 R" % kv for kv in fonts.items())).encode(),
        4: (b"<< >>", content),
    }
    objs.update(extra or {})
    with open(path, "wb") as f:
        f.write(pdfobjects.build(objs))


def type1_with_encoding(encoding):
    """A Type 1 program whose own Encoding array is `encoding` (code -> name),
    each glyph a box."""
    names = sorted(set(encoding.values()))
    glyphs = [box(".notdef", 0, 0, 250)] + [box(n, 0, 400, 500) for n in names]
    prog, lengths = type1_font("Math", glyphs)
    enc = "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for " + " ".join(
        "dup %d /%s put" % (c, n) for c, n in sorted(encoding.items())) + " readonly def"
    clear_end = prog.index(b"currentfile eexec")
    head = prog[:clear_end].replace(b"/Encoding StandardEncoding def", enc.encode())
    return head + prog[clear_end:], (len(head), lengths[1], lengths[2])


def symbolic_truetype():
    """A TrueType program whose only character map is a (3,0) subtable at
    0xF061 and 0xF062, with the glyph names alpha and beta."""
    import io
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "alpha", "beta"])
    fb.setupCharacterMap({0xF061: "alpha", 0xF062: "beta"})
    glyphs = {}
    for name in (".notdef", "alpha", "beta"):
        pen = TTGlyphPen(None)
        pen.moveTo((0, 0)), pen.lineTo((500, 0)), pen.lineTo((250, 700)), pen.closePath()
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (500, 0) for n in glyphs})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Sym", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    cmap = fb.font["cmap"]
    cmap.tables = [t for t in cmap.tables if t.platformID == 3]
    cmap.tables[0].platEncID = 0
    out = io.BytesIO()
    fb.font.save(out)
    return out.getvalue()


def test_decoding(tmp):
    # A math font without /Encoding: its program's encoding decides.
    prog, (l1, l2, l3) = type1_with_encoding({0: "minus", 15: "bullet", 58: "period", 102: "braceleft",
                                              103: "braceright"})
    pdf = os.path.join(tmp, "builtin.pdf")
    page_pdf(pdf, {"F1": 5}, b"BT /F1 12 Tf 20 100 Td <000F3A6667> Tj ET", {
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Math /FontDescriptor 6 0 R >>",
        6: b"<< /Type /FontDescriptor /FontName /Math /Flags 4 /FontBBox [0 0 500 500] /ItalicAngle 0 "
           b"/Ascent 500 /Descent 0 /CapHeight 500 /StemV 50 /FontFile 7 0 R >>",
        7: (b"<< /Length1 %d /Length2 %d /Length3 %d >>" % (l1, l2, l3), prog),
    })
    texts, _ = imported_text(pdf)
    check("built-in encoding", texts, ["\u2212\u2022.{}"])

    # A URW program whose own encoding is not the standard one.
    symbol = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1"
    if os.path.exists(symbol):
        pdf = os.path.join(tmp, "symbol.pdf")
        page_pdf(pdf, {"F1": 5}, b"BT /F1 12 Tf 20 100 Td (abg) Tj ET", {
            5: b"<< /Type /Font /Subtype /Type1 /BaseFont /StandardSymbolsPS /FontDescriptor 6 0 R >>",
            6: b"<< /Type /FontDescriptor /FontName /StandardSymbolsPS /Flags 4 /FontBBox [0 0 1000 1000] "
               b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>",
            7: (b"<< >>", open(symbol, "rb").read()),
        })
        texts, _ = imported_text(pdf)
        check("URW symbol encoding", texts, ["\u03b1\u03b2\u03b3"])

    # A symbolic TrueType font without /Encoding: its (3,0) subtable and
    # glyph names.
    pdf = os.path.join(tmp, "symbolic.pdf")
    page_pdf(pdf, {"F1": 5}, b"BT /F1 12 Tf 20 100 Td (ab) Tj ET", {
        5: b"<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FontDescriptor 6 0 R >>",
        6: b"<< /Type /FontDescriptor /FontName /Sym /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
           b"/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
        7: (b"<< >>", symbolic_truetype()),
    })
    texts, _ = imported_text(pdf)
    check("symbolic TrueType", texts, ["\u03b1\u03b2"])

    # Ligature glyph names, WinAnsi's unused codes.
    pdf = os.path.join(tmp, "names.pdf")
    page_pdf(pdf, {"F1": 5, "F2": 6}, b"BT /F1 12 Tf 20 150 Td (o\\001 e\\001ect o\\002ce \\003) Tj ET "
                                      b"BT /F2 12 Tf 20 100 Td (\\177 item \\225 two) Tj ET", {
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman "
           b"/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /ff /ffi /ffl] >> >>",
        6: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    })
    texts, _ = imported_text(pdf)
    check("ligatures and bullets", texts, ["off effect office ffl", "\u2022 item \u2022 two"])

    # A font that is not embedded, on a predefined Unicode CMap.
    pdf = os.path.join(tmp, "unijis.pdf")
    page_pdf(pdf, {"F1": 5}, b"BT /F1 12 Tf 20 100 Td <65E5672C8A9E> Tj ET", {
        5: b"<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPro-Regular /Encoding /UniJIS-UCS2-H "
           b"/DescendantFonts [6 0 R] >>",
        6: b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPro-Regular "
           b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >> /FontDescriptor 7 0 R >>",
        7: b"<< /Type /FontDescriptor /FontName /KozMinPro-Regular /Flags 4 /FontBBox [0 0 1000 1000] "
           b"/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>",
    })
    texts, _ = imported_text(pdf)
    check("UniJIS-UCS2-H", texts, ["\u65e5\u672c\u8a9e"])

    # Arabic drawn in visual order (the last letter first), in two pieces.
    word = "\u0627\u0644\u0639\u0631\u0628\u064a\u0629"  # العربية
    codes = {ch: i + 1 for i, ch in enumerate(word)}
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /A def "
            "1 begincodespacerange <00> <FF> endcodespacerange %d beginbfchar %s endbfchar endcmap "
            "CMapName currentdict /CMap defineresource pop end end" % (
                len(codes), " ".join("<%02X> <%04X>" % (c, ord(ch)) for ch, c in codes.items())))
    visual = [codes[ch] for ch in reversed(word)]
    hexes = lambda cs: "".join("%02X" % c for c in cs)
    content = ("BT /F1 12 Tf 100 100 Td <%s> Tj <%s> Tj ET" % (hexes(visual[:3]), hexes(visual[3:]))).encode()
    pdf = os.path.join(tmp, "arabic.pdf")
    page_pdf(pdf, {"F1": 5}, content, {
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
        6: (b"<< >>", cmap.encode()),
    })
    texts, _ = imported_text(pdf)
    check("Arabic in logical order", texts, [word])


def main():
    tmp = tempfile.mkdtemp(prefix="text-import-")
    try:
        for t in (test_shared_forms, test_type1_operand, test_decoding, test_truetype, test_chromium):
            t(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
