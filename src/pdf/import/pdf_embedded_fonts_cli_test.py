#!/usr/bin/python3
"""Embedded fonts of imported PDFs through fvdev pdfimport (parse, fonts,
type1, cff-otf, charstring), checked with fontTools (also as the oracle of
every converted outline), hb-shape, pdffonts,
mutool extract and /usr/bin/time; with --chromium, every converted font is
loaded in headless chromium instead.

PDFs come from reportlab (a Type 1 face and a TrueType face), ghostscript
(its Type1C rewrite of the reportlab file) and a small writer below for the
hand-laid cases (forms, CID-keyed CFF, damaged and oversized programs).
Type 1 programs are written by src/platform/font/type1_fixture.py; the
NimbusSans program and its metrics are Debian's fonts-urw-base35, used in
place, and the CJK subset is cut from fonts-noto-cjk at test time.
"""
import base64
import hashlib
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "font"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "fixtures", "pdf"))
import pdfobjects  # noqa: E402
from type1_fixture import CharString, box, curve, type1_font  # noqa: E402

from fontTools import subset as ftsubset  # noqa: E402
from fontTools import t1Lib  # noqa: E402
from fontTools.misc.psCharStrings import T2CharString  # noqa: E402
from fontTools.pens.recordingPen import RecordingPen  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402

FV = os.path.join(os.environ.get("FOLIVANT_BIN", "build/bin"), "fvdev")
URW = "/usr/share/fonts/type1/urw-base35"
NIMBUS_T1 = URW + "/NimbusSans-Regular.t1"
NIMBUS_AFM = URW + "/NimbusSans-Regular.afm"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
HELLO = "[H=0+722|e=1+556|l=2+222|l=3+222|o=4+556]"
MIB32 = 32 << 20

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def fvdev(*args, ok=True):
    p = subprocess.run([FV, "pdfimport", *args], capture_output=True)
    if ok and p.returncode != 0:
        raise AssertionError("fvdev pdfimport %s: %s" % (args[0], p.stderr.decode()))
    return p


def fvjson(*args):
    return json.loads(fvdev(*args).stdout)


# ---- a small PDF writer for hand-laid files ----


def pdf_file(objects):
    """objects: list of bytes (dictionaries and arrays) or (dict bytes, stream data); object n is objects[n-1]."""
    return pdfobjects.build(objects)


def deflate_zeros(n):
    """A FlateDecode stream of n zero bytes, made in pieces."""
    c = zlib.compressobj(9)
    parts = []
    chunk = bytes(1 << 20)
    left = n
    while left > 0:
        take = min(left, len(chunk))
        parts.append(c.compress(chunk[:take]))
        left -= take
    parts.append(c.flush())
    return b"".join(parts)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# ---- fixtures ----


def reportlab_type1(tmp):
    """NimbusSans-Regular embedded as FontFile on two pages."""
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfgen import canvas

    data, _ = t1Lib.read(NIMBUS_T1)
    pfb = os.path.join(tmp, "NimbusSans-Regular.pfb")
    t1Lib.writePFB(pfb, data)
    face = pdfmetrics.EmbeddedType1Face(NIMBUS_AFM, pfb)
    pdfmetrics.registerTypeFace(face)
    pdfmetrics.registerFont(pdfmetrics.Font("NimbusSans-Regular", face.name, "WinAnsiEncoding"))
    path = os.path.join(tmp, "type1.pdf")
    c = canvas.Canvas(path)
    for page in (1, 2):
        c.setFont("NimbusSans-Regular", 24)
        c.drawString(72, 700, "Hello World %d" % page)
        c.showPage()
    c.save()
    return path


def reportlab_truetype(tmp):
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont as RLTTFont
    from reportlab.pdfgen import canvas

    pdfmetrics.registerFont(RLTTFont("DejaVuSans", DEJAVU))
    path = os.path.join(tmp, "truetype.pdf")
    c = canvas.Canvas(path)
    c.setFont("DejaVuSans", 20)
    c.drawString(72, 700, "Hello")
    c.showPage()
    c.save()
    return path


def ghostscript_type1c(tmp, src):
    path = os.path.join(tmp, "type1c.pdf")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", path, src], check=True)
    return path


def own_type1():
    return type1_font("Fixture-Bold", [box(".notdef", 0, 0, 250), box("A", 0, 600, 600), curve("O", 700),
                                       box("B", 50, 500, 650)])


def font_file_objects(program, lengths, first):
    """Objects of a Type 1 font with FontFile at object numbers first, first+1, first+2."""
    font = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Fixture-Bold /Encoding /WinAnsiEncoding"
            b" /FirstChar 65 /LastChar 66"
            b" /Widths [610 620] /FontDescriptor %d 0 R >>" % (first + 1))
    desc = (b"<< /Type /FontDescriptor /FontName /Fixture-Bold /Flags 32 /FontBBox [0 -200 1000 900]"
            b" /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile %d 0 R >>" % (first + 2))
    stream = (b"<< /Length1 %d /Length2 %d /Length3 %d >>" % lengths, program)
    return [font, desc, stream]


def forms_pdf(tmp):
    """F1 on the page, in form Fm0 and in form Fm1 (both without Resources)."""
    program, lengths = own_type1()
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 8 0 R /Fm1 9 0 R >> >> >>",
        (b"<< >>", b"BT /F1 12 Tf 72 700 Td (AB) Tj ET /Fm0 Do /Fm1 Do"),
    ]
    objs += font_file_objects(program, lengths, 5)
    form = b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>"
    objs += [(form, b"BT /F1 12 Tf 72 600 Td (A) Tj ET"), (form, b"BT /F1 12 Tf 72 500 Td (B) Tj ET")]
    path = os.path.join(tmp, "forms.pdf")
    write(path, pdf_file(objs))
    return path


def cff_of(otf_path):
    return TTFont(otf_path).getTableData("CFF ")


def damaged_pdf(tmp, cff):
    """F1 without program, F2 broken, F3 one byte past the limit, F4 at the limit, F5 a truncated CFF."""
    fonts = b" ".join(b"/F%d %d 0 R" % (i, 5 + 3 * (i - 1)) for i in range(1, 6))
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
        + fonts + b" >> >> >>",
        (b"<< >>", b"BT /F1 12 Tf (A) Tj /F2 12 Tf (A) Tj /F3 12 Tf (A) Tj /F4 12 Tf (A) Tj /F5 12 Tf (A) Tj ET"),
    ]
    streams = [
        None,
        (b"<< /Filter /FlateDecode >>", b"this is not deflate data"),
        (b"<< /Filter /FlateDecode >>", deflate_zeros(MIB32 + 1)),
        (b"<< /Filter /FlateDecode >>", deflate_zeros(MIB32)),
        (b"<< /Subtype /Type1C >>", cff[:-2]),
    ]
    keys = [None, b"FontFile", b"FontFile", b"FontFile", b"FontFile3"]
    for i in range(1, 6):
        n = 5 + 3 * (i - 1)
        objs.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Broken%d /FontDescriptor %d 0 R >>" % (i, n + 1))
        if keys[i - 1] is None:
            objs.append(b"<< /Type /FontDescriptor /FontName /Broken1 /Flags 32 >>")
            objs.append(b"null")
        else:
            objs.append(b"<< /Type /FontDescriptor /FontName /Broken%d /Flags 32 /%s %d 0 R >>" % (i, keys[i - 1], n + 2))
            objs.append(streams[i - 1])
    path = os.path.join(tmp, "damaged.pdf")
    write(path, pdf_file(objs))
    return path


def bomb_pdf(tmp):
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F3 4 0 R >> >> >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Bomb /FontDescriptor 5 0 R >>",
        b"<< /Type /FontDescriptor /FontName /Bomb /Flags 32 /FontFile 6 0 R >>",
        (b"<< /Filter /FlateDecode >>", deflate_zeros(512 << 20)),
    ]
    path = os.path.join(tmp, "bomb.pdf")
    write(path, pdf_file(objs))
    return path


CJK_TEXT = "\u65e5\u672c\u8a9e"


def cid_pdf(tmp):
    """A Type0 font over a CID-keyed CFF subset of Noto Sans CJK JP, Identity-H, with ToUnicode."""
    font = TTFont(NOTO_CJK, fontNumber=0)
    cmap = font.getBestCmap()
    names = [cmap[ord(c)] for c in CJK_TEXT]
    order = font.getGlyphOrder()
    cids = [order.index(n) for n in names]
    opts = ftsubset.Options()
    opts.retain_gids = False
    opts.notdef_outline = True
    opts.layout_features = []
    opts.name_IDs = []
    sub = ftsubset.Subsetter(opts)
    sub.populate(glyphs=names)
    sub.subset(font)
    out = io.BytesIO()
    font.save(out)
    cff = TTFont(io.BytesIO(out.getvalue())).getTableData("CFF ")
    tounicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def\n"
    tounicode += "1 begincodespacerange <0000> <FFFF> endcodespacerange\n%d beginbfchar\n" % len(cids)
    for cid, ch in zip(cids, CJK_TEXT):
        tounicode += "<%04X> <%04X>\n" % (cid, ord(ch))
    tounicode += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n"
    shown = "".join("%04X" % c for c in cids)
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        (b"<< >>", b"BT /F1 24 Tf 72 700 Td <" + shown.encode() + b"> Tj ET"),
        b"<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansCJKjp-Regular /Encoding /Identity-H"
        b" /DescendantFonts [6 0 R] /ToUnicode 8 0 R >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Descendant-Name"
        b" /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /FontDescriptor 7 0 R >>",
        b"<< /Type /FontDescriptor /FontName /Descendant-Name /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0"
        b" /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 /FontFile3 9 0 R >>",
        (b"<< >>", tounicode.encode("ascii")),
        (b"<< /Subtype /CIDFontType0C >>", cff),
    ]
    path = os.path.join(tmp, "cid.pdf")
    write(path, pdf_file(objs))
    return path, cids


# ---- checks of written fonts ----


def sfnt_header(data):
    tag, n, sr, es, rs = struct.unpack(">4sHHHH", data[:12])
    tags = [data[12 + 16 * i : 16 + 16 * i].decode("latin-1") for i in range(n)]
    return tag, (n, sr, es, rs), tags


def word_sum(data):
    padded = data + bytes(-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF


def hb_shape(path, text, *extra):
    p = subprocess.run(["hb-shape", *extra, path, text], capture_output=True, text=True, check=True)
    return p.stdout.strip()


def fonts_of(pdf, page, out):
    os.makedirs(out, exist_ok=True)
    r = fvjson("fonts", pdf, str(page), out)
    return r, sorted(os.path.join(out, f) for f in os.listdir(out))


# ---- cases ----


def test_reportlab_type1(tmp, pdf):
    r = fvjson("parse", pdf)
    doc = r["document"]
    assets = doc.get("assets") or {}
    fonts = doc.get("fonts") or {}
    check(len(assets) == 1, "type1: one font asset, got %d" % len(assets))
    check(len(fonts) == 1, "type1: one fonts entry, got %d" % len(fonts))
    if len(assets) != 1 or len(fonts) != 1:
        return None
    (aid, asset), = assets.items()
    data = base64.b64decode(asset["embedded"])
    digest = hashlib.sha256(data).hexdigest()
    family = "FolivantPDF-" + digest[:16]
    check(aid == "font-" + digest[:32] and asset["id"] == aid, "type1: asset id from the digest: " + aid)
    check(asset["name"] == family, "type1: asset name " + asset["name"])
    check(asset["type"] == "font" and asset["mime_type"] == "font/otf", "type1: asset kind %r" % asset)
    ref = fonts.get(family)
    check(ref == {"family": family, "postscript_name": "NimbusSans-Regular", "style": "normal", "asset_ref": aid},
          "type1: font reference %r" % ref)
    styles = doc.get("character_styles") or {}
    check(styles and all(s.get("font_family") == family for s in styles.values()),
          "type1: every character style uses the family: %r" % [s.get("font_family") for s in styles.values()])
    check(not r["report"].get("warnings"), "type1: no warnings: %r" % r["report"].get("warnings"))
    path = os.path.join(tmp, "nimbus.otf")
    write(path, data)
    tag, fields, tags = sfnt_header(data)
    check(tag == b"OTTO", "type1: OTTO")
    check(tags == ["CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"], "type1: tables %r" % tags)
    check(fields == (9, 128, 3, 16), "type1: directory fields %r" % (fields,))
    check(word_sum(data) == 0xB1B0AFBA, "type1: file words sum to %08X" % word_sum(data))
    shaped = hb_shape(path, "Hello")
    check(shaped == HELLO, "type1: hb-shape Hello gave " + shaped)
    return path


def test_ghostscript_type1c(tmp, src):
    pdf = ghostscript_type1c(tmp, src)
    listing = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True).stdout
    check("Type 1C" in listing, "gs: pdffonts shows Type 1C:\n" + listing)
    r, files = fonts_of(pdf, 1, os.path.join(tmp, "gs-fonts"))
    check(r["warnings"] == [], "gs: no warnings %r" % r["warnings"])
    check(len(files) == 1 and files[0].endswith(".otf"), "gs: one .otf %r" % files)
    if len(files) != 1:
        return None
    # The subset serves both pages.
    shown = set("Hello World 1" "Hello World 2")
    cmap = TTFont(files[0]).getBestCmap() or {}
    check(set(chr(c) for c in cmap) == shown, "gs: cmap holds the shown characters, got %r" % sorted(cmap))
    shaped = hb_shape(files[0], "Hello")
    check(shaped == HELLO, "gs: hb-shape Hello gave " + shaped)
    return files[0]


def test_cid_cff(tmp):
    pdf, cids = cid_pdf(tmp)
    r, files = fonts_of(pdf, 1, os.path.join(tmp, "cid-fonts"))
    check(r["warnings"] == [], "cid: no warnings %r" % r["warnings"])
    check(list(r["map"]) == ["F1"], "cid: map %r" % r["map"])
    check(len(files) == 1, "cid: one file %r" % files)
    if len(files) != 1:
        return None
    check(cids == [20220, 20758, 37860], "cid: the subset's source CIDs %r" % cids)
    f = TTFont(files[0])
    charset = f["CFF "].cff[0].charset  # glyph names "cidNNNNN"
    shaped = hb_shape(files[0], CJK_TEXT, "--no-glyph-names")
    glyphs = [int(m.group(1)) for m in re.finditer(r"(\d+)=\d+\+(\d+)", shaped)]
    advances = [int(m.group(2)) for m in re.finditer(r"(\d+)=\d+\+(\d+)", shaped)]
    got = [int(charset[g][3:]) if charset[g].startswith("cid") else -1 for g in glyphs]
    check(got == [20220, 20758, 37860], "cid: hb-shape glyphs are CIDs %r (%s)" % (got, shaped))
    check(advances == [1000, 1000, 1000], "cid: advances %r" % advances)
    # The PostScript name comes from the Type0 font, not its descendant.
    doc = fvjson("parse", pdf)["document"]
    refs = list((doc.get("fonts") or {}).values())
    check(len(refs) == 1 and refs[0]["postscript_name"] == "NotoSansCJKjp-Regular", "cid: reference %r" % refs)
    return files[0]


def test_truetype_kept(tmp):
    pdf = reportlab_truetype(tmp)
    r, files = fonts_of(pdf, 1, os.path.join(tmp, "ttf-fonts"))
    check(len(files) == 1 and files[0].endswith(".ttf"), "ttf: one .ttf %r" % files)
    ex = os.path.join(tmp, "extract")
    os.makedirs(ex)
    subprocess.run(["mutool", "extract", pdf], cwd=ex, check=True, capture_output=True)
    extracted = [os.path.join(ex, f) for f in os.listdir(ex) if f.endswith(".ttf")]
    check(len(extracted) == 1, "ttf: mutool extract wrote %r" % os.listdir(ex))
    if len(files) == 1 and len(extracted) == 1:
        # The subset lacks what a font of its own needs: its outlines are
        # kept, the rest is completed, so the file passes font inspect and
        # maps the page's characters.
        stored, original = TTFont(files[0]), TTFont(extracted[0])
        for tag in ("glyf", "loca"):
            check(stored.reader[tag] == original.reader[tag], "ttf: %s kept as extracted" % tag)
        check(subprocess.run([FV, "font", "inspect", files[0]], capture_output=True).returncode == 0,
              "ttf: the stored program passes font inspect")
        check(set("Helo") <= {chr(c) for c in stored.getBestCmap()}, "ttf: cmap %r" % stored.getBestCmap())
    doc = fvjson("parse", pdf)["document"]
    assets = list((doc.get("assets") or {}).values())
    check(len(assets) == 1 and assets[0]["mime_type"] == "font/ttf", "ttf: asset %r" %
          [(a["id"], a["mime_type"]) for a in assets])


def test_forms(tmp):
    pdf = forms_pdf(tmp)
    r, files = fonts_of(pdf, 1, os.path.join(tmp, "form-fonts"))
    check(sorted(r["map"]) == ["F1", "Fm0.F1", "Fm1.F1"], "forms: keys %r" % sorted(r["map"]))
    check(len({v["family"] for v in r["map"].values()}) == 1, "forms: one family %r" % r["map"])
    check(all(v["style"] == "bold" for v in r["map"].values()), "forms: style from Fixture-Bold %r" % r["map"])
    check(r["warnings"] == [], "forms: no warnings %r" % r["warnings"])
    check(len(files) == 1, "forms: one file %r" % files)
    if files:
        f = TTFont(files[0])
        # The encoding reaches A, O and B. Widths from the PDF: A 610, B 620,
        # O the missing width (0), and so .notdef, which code 0's text (the
        # code point 0 of names the glyph list does not know) reaches.
        check(f.getGlyphOrder() == [".notdef", "A", "O", "B"], "forms: glyphs %r" % f.getGlyphOrder())
        check([f["hmtx"][g][0] for g in f.getGlyphOrder()] == [0, 610, 0, 620], "forms: advances %r" % [f["hmtx"][g][0] for g in f.getGlyphOrder()])
        check(f["name"].getDebugName(1) == "Fixture-Bold", "forms: family name %r" % f["name"].getDebugName(1))
    return files[0] if files else None


def test_damaged(tmp, otf):
    pdf = damaged_pdf(tmp, cff_of(otf))
    r, files = fonts_of(pdf, 1, os.path.join(tmp, "damaged-fonts"))
    w = r["warnings"]
    want = [
        "page 1: font F1 has no usable embedded program and will use a substitute",
        "page 1: embedded font F2 could not be decoded",
        "page 1: embedded font F3 exceeds the 32 MiB import limit",
        "page 1: embedded font F4 (Type1) could not be converted: not a Type 1 font program",
    ]
    check(w[:4] == want, "damaged: warnings %r" % w)
    check(len(w) == 5 and w[4].startswith("page 1: embedded font F5 (Type1C) could not be converted: "
                                         "cff charstrings: index entry "), "damaged: F5 %r" % w[4:])
    check(r["map"] == {} and files == [], "damaged: nothing imported %r %r" % (r["map"], files))


def test_bomb(tmp):
    pdf = bomb_pdf(tmp)
    out = os.path.join(tmp, "bomb-fonts")
    os.makedirs(out)
    p = subprocess.run(["/usr/bin/time", "-v", FV, "pdfimport", "fonts", pdf, "1", out], capture_output=True,
                       text=True)
    check(p.returncode == 0, "bomb: fvdev failed: " + p.stderr[-500:])
    r = json.loads(p.stdout)
    check(r["warnings"] == ["page 1: embedded font F3 exceeds the 32 MiB import limit"], "bomb: %r" % r["warnings"])
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    rss = int(m.group(1)) if m else 1 << 40
    if not os.environ.get("FOLIVANT_SANITIZER"):  # sanitizer builds take several times the memory
        check(rss < 300 * 1000, "bomb: peak RSS %d kB" % rss)


def test_charstrings_and_type1(tmp):
    cases = [
        (["A", "250", "[]"], "F78E0E"),
        (["A", "250", '[["M",0,0],["L",0.4,0],["L",0.8,0],["L",1.2,0]]'], "F78E8B8B158B8B058C8B058B8B050E"),
    ]
    for args, want in cases:
        got = json.loads(fvdev("charstring", *args).stdout)
        check(got == want, "charstring %r: %s" % (args, got))
    two = json.loads(fvdev("charstring", "A", "0", '[["M",10,0],["L",20,0],["M",30,5],["L",30,10]]').stdout)
    check(two == "8B958B15958B059590158B90050E", "charstring two contours: " + two)
    p = fvdev("charstring", "A", "0", '[["M",0,0],["L",40000,0]]', ok=False)
    check(p.returncode == 1 and p.stderr.decode().strip() ==
          'glyph "A": charstring operand 40000 is outside -32768..32767', "charstring 40000: %r" % p.stderr)

    out = os.path.join(tmp, "ab.otf")
    r = fvjson("type1", NIMBUS_T1, out, "--encoding", '{"65":"A","66":"B"}')
    check(r == {"glyphs": 3}, "type1 A B: %r" % r)
    f = TTFont(out)
    check(f.getGlyphOrder() == [".notdef", "B", "A"], "type1 A B: charset %r" % f.getGlyphOrder())
    check(f.getBestCmap() == {0x41: "A", 0x42: "B"}, "type1 A B: cmap %r" % f.getBestCmap())
    # The PDF's widths win for the glyphs its codes reach.
    r = fvjson("type1", NIMBUS_T1, out, "--encoding", '{"1":"fi"}', "--widths", '{"default":0,"widths":{"1":900}}')
    f = TTFont(out)
    check(r == {"glyphs": 3} and [f["hmtx"][g][0] for g in ("f", "i")] == [900, 900], "type1 fi: widths")
    p = fvdev("type1", NIMBUS_T1, out, "--encoding", '{"1":"\u4e00"}', ok=False)
    check(p.stderr.decode().strip() == "Type 1 font has no glyphs used by the PDF", "type1 none: %r" % p.stderr)
    p = fvdev("type1", NIMBUS_AFM, out, ok=False)
    check(p.stderr.decode().strip() == "not a Type 1 font program", "type1 afm: %r" % p.stderr)


def test_cff_without_code_points(tmp, otf):
    """A bare CFF whose codes reach no single code point still gets a cmap."""
    cff = os.path.join(tmp, "nomap.cff")
    write(cff, cff_of(otf))
    out = os.path.join(tmp, "nomap.otf")
    r = fvjson("cff-otf", cff, out, "--encoding", '{"65":"AB"}')
    check(r["glyphs"] >= 2, "nomap: glyphs %r" % r)
    f = TTFont(out)
    check("cmap" in f and (f.getBestCmap() or {}) == {}, "nomap: a cmap that maps nothing")
    return out


def cff_index(data, p):
    """The entries of the CFF INDEX at p."""
    count = struct.unpack(">H", data[p : p + 2])[0]
    if count == 0:
        return []
    size = data[p + 2]
    offs = [int.from_bytes(data[p + 3 + i * size : p + 3 + (i + 1) * size], "big") for i in range(count + 1)]
    base = p + 2 + size * (count + 1)
    return [data[base + offs[i] : base + offs[i + 1]] for i in range(count)]


def contours(recording):
    """Outline pieces with whole-unit points, without the line that closes a contour."""
    out = []
    for op, args in recording:
        if op == "moveTo":
            out.append([("M", tuple(round(v) for v in args[0]))])
        elif op in ("lineTo", "curveTo", "qCurveTo") and out:
            out[-1].append((op, tuple(tuple(round(v) for v in a) for a in args)))
    for c in out:
        if len(c) > 1 and c[-1][0] == "lineTo" and c[-1][1][-1] == c[0][1]:
            c.pop()
    return out


def test_outlines_against_fonttools(tmp):
    """Every glyph of a few URW fonts, converted, draws as fontTools draws the Type 1 original."""
    import types

    # The program has no Private DICT, so its defaults apply.
    defaults = types.SimpleNamespace(nominalWidthX=0, defaultWidthX=0)
    for name in ("NimbusSans-Regular", "C059-BdIta", "NimbusMonoPS-Regular", "StandardSymbolsPS"):
        src = os.path.join(URW, name + ".t1")
        out = os.path.join(tmp, name + ".otf")
        fvjson("type1", src, out)
        f = TTFont(out)
        order = f.getGlyphOrder()
        charstrings = cff_index(f.reader["CFF "], f["CFF "].cff.topDictIndex[0].rawDict["CharStrings"])
        original = t1Lib.T1Font(src).getGlyphSet()
        differ = []
        for glyph, code in zip(order, charstrings):
            converted = T2CharString(bytecode=code, private=defaults, globalSubrs=[])
            pen = RecordingPen()
            converted.draw(pen)
            want = RecordingPen()
            original[glyph].draw(want)
            if contours(pen.value) != contours(want.value) or converted.width != round(original[glyph].width):
                differ.append(glyph)
        check(len(order) > 150 and not differ, "outlines of %s: %d glyphs, differing %r" % (name, len(order),
                                                                                       differ[:5]))


def converted_fonts(tmp):
    """Every kind of converted font, for the browser."""
    src = reportlab_type1(tmp)
    out = []
    d = os.path.join(tmp, "parse-fonts")
    r, files = fonts_of(src, 1, d)
    out += files
    out.append(test_ghostscript_type1c(tmp, src))
    out.append(test_cid_cff(tmp))
    own = test_forms(tmp)
    out.append(own)
    out.append(test_cff_without_code_points(tmp, own))
    empty = os.path.join(tmp, "all-glyphs.otf")
    fvjson("type1", NIMBUS_T1, empty)
    out.append(empty)
    # A Type 1 font whose glyph names the glyph list does not know: no code
    # point reaches a glyph.
    odd = os.path.join(tmp, "odd.t1")
    write(odd, type1_font("Odd", [box(".notdef", 0, 0, 0), box("x.alt", 0, 300, 500), curve("y.alt", 600)])[0])
    odd_otf = os.path.join(tmp, "odd.otf")
    fvjson("type1", odd, odd_otf)
    check((TTFont(odd_otf).getBestCmap() or {}) == {}, "odd: a cmap that maps nothing")
    out.append(odd_otf)
    return [f for f in out if f]


def run_chromium(tmp):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        print("SKIP: chromium is not installed")
        return
    fonts = converted_fonts(tmp)
    check(len(fonts) >= 7, "chromium: fonts to load %r" % fonts)
    entries = []
    for i, path in enumerate(fonts):
        with open(path, "rb") as f:
            entries.append((os.path.basename(path), base64.b64encode(f.read()).decode()))
    # A FontFace made from bytes is parsed when it is constructed, so its
    # status is final at once: nothing waits on a timer.
    html = "<!doctype html><html><body><pre id=out></pre><script>\nconst fonts = %s;\n" % json.dumps(entries)
    html += """let lines = [];
for (const [name, b64] of fonts) {
  const bin = atob(b64); const buf = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
  let status;
  try { status = new FontFace('f' + lines.length, buf.buffer).status; } catch (e) { status = 'throw ' + e; }
  lines.push('FO' + 'NT ' + name + ' ' + status);
}
document.getElementById('out').textContent = lines.join('\\n') + '\\nALL' + ' READ';
</script></body></html>"""
    page = os.path.join(tmp, "fonts.html")
    with open(page, "w") as f:
        f.write(html)
    profile = os.path.join(tmp, "profile")
    p = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                        "--dump-dom", "file://" + page], capture_output=True, text=True)
    # The markers are put together by the script, so its own text never
    # matches them.
    check("ALL READ" in p.stdout, "chromium: the page ran (%s)" % p.stderr[-800:])
    m = re.search(r'<pre id="out">(.*?)</pre>', p.stdout, re.S)
    statuses = re.findall(r"^FONT (\S+) (\S+)$", m.group(1) if m else "", re.M)
    check(len(statuses) == len(fonts), "chromium: %d statuses for %d fonts" % (len(statuses), len(fonts)))
    for name, status in statuses:
        check(status == "loaded", "chromium: %s is %s" % (name, status))
        print("chromium:", name, status)


def main():
    tmp = tempfile.mkdtemp(prefix="fv-embedded-fonts-")
    try:
        if "--chromium" in sys.argv:
            run_chromium(tmp)
        else:
            test_charstrings_and_type1(tmp)
            test_outlines_against_fonttools(tmp)
            src = reportlab_type1(tmp)
            test_reportlab_type1(tmp, src)
            test_ghostscript_type1c(tmp, src)
            test_cid_cff(tmp)
            test_truetype_kept(tmp)
            own = test_forms(tmp)
            test_damaged(tmp, own)
            test_bomb(tmp)
            test_cff_without_code_points(tmp, own)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
