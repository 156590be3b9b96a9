#!/usr/bin/python3
"""The PDF import beside pdftotext on small generated files, one per kind of
file that has made the import costly:

  forms     270 form XObjects, each with resource dictionaries of its own
            naming the same twelve fonts (widths and a ToUnicode map each),
            one shading and one colour space
  links     one page with 10,000 link annotations (pdftotext refuses a page
            of more), every object (20,003) in one compressed object stream
            behind a cross-reference stream
  paths     one page of 3 MB of content: filled and stroked paths
  scan      one page that is a 1700 x 2200 RGB JPEG (a scan) and a line of text
  scancmyk  the same scan as a CMYK JPEG (Adobe's inverted inks under
            /Decode [1 0 1 0 1 0 1 0], as print preparation writes it),
            whose samples must become a PNG
  scan1     one page that is a 2480 x 3508 one-bit Flate image (a text scan)
  scanpred  one page that is a 1700 x 2200 RGB Flate image with PNG
            predictors (/Predictor 15, a scan as many scanners store it)
  tounicode a Type0 font whose ToUnicode map lists all 65,536 codes, on 5 pages
  tounirange the same map as one bfrange line (<0000> <FFFF> <0000>)
  shared    20 TrueType font dictionaries sharing one embedded 741 KB program
  text      a 400-page text document (52 lines a page, one text object each)

Each file is imported by `fvdev pdfimport progress FILE` (the import alone)
and read by `pdftotext FILE /dev/null`, interleaved RUNS times; printed per
file are the medians of CPU time (user + system) and peak resident memory of
both, their ratios and whether the import is within 2x pdftotext's CPU and
3x its memory (or below 40 MB). A CPU time below 0.05 s counts as within:
the timer's resolution is 0.01 s and both tools' own start takes about as
long.

Usage: corpus_ratio.py FVDEV [--runs R] [--only NAME ...] [--keep DIR]
"""
import argparse
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixtures", "pdf"))
import pdfobjects  # noqa: E402

WORDS = ("the quick brown fox jumps over lazy dog invoice amount total page line text import document "
         "folio leaf paper value number account record field table order customer street city").split()


def words(rnd, n):
    return " ".join(rnd.choice(WORDS) for _ in range(n))


# ---------------------------------------------------------------- forms

def make_forms(out, forms=270, fonts=12, per_page=10):
    """Forms sharing fonts: every form carries its own resource dictionary
    (written out in the form, as producers that copy resources do) naming
    the same font objects, the same shading and the same colour space."""
    rnd = random.Random(6961)
    objs = {}
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    font0 = 3
    to_unicode = font0 + fonts
    function = to_unicode + 1
    shading = function + 1
    tint = shading + 1
    first_form = tint + 1
    widths = b" ".join(b"%d" % (400 + (c * 37) % 300) for c in range(32, 256))
    cmap = ["/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /F def",
            "1 begincodespacerange <00> <FF> endcodespacerange"]
    codes = list(range(32, 256))
    for i in range(0, len(codes), 100):
        block = codes[i:i + 100]
        cmap.append("%d beginbfchar" % len(block))
        cmap += ["<%02X> <%04X>" % (c, c if c < 128 else 0x400 + c) for c in block]
        cmap.append("endbfchar")
    cmap.append("endcmap CMapName currentdict /CMap defineresource pop end end")
    objs[to_unicode] = pdfobjects.stream(b"", "\n".join(cmap).encode(), True)
    for f in range(fonts):
        objs[font0 + f] = (b"<< /Type /Font /Subtype /TrueType /BaseFont /Shared%02d /FirstChar 32 /LastChar 255 "
                           b"/Widths [%s] /Encoding /WinAnsiEncoding /ToUnicode %d 0 R >>" % (f, widths, to_unicode))
    # A sampled function of 1,024 RGB samples for the shading, and a tint
    # transform for the colour space.
    samples = bytes(rnd.randrange(256) for _ in range(1024 * 3))
    objs[function] = pdfobjects.stream(b"/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [1024] "
                                       b"/BitsPerSample 8", samples, True)
    objs[shading] = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function %d 0 R "
                     b"/Extend [true true] >>" % function)
    objs[tint] = (b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.1 0.9 0 0.2] /N 1 >>")
    font_names = b" ".join(b"/F%d %d 0 R" % (f, font0 + f) for f in range(fonts))
    for i in range(forms):
        lines = []
        for k in range(6):
            lines.append("BT /F%d 8 Tf 10 %d Td (%s) Tj ET" % ((i + k) % fonts, 10 + k * 10, words(rnd, 8)))
        lines.append("q 0 0 200 4 re W n /Sh1 sh Q /CS1 cs 0.5 scn 0 70 200 2 re f")
        resources = (b"<< /Font << %s >> /Shading << /Sh1 %d 0 R >> "
                     b"/ColorSpace << /CS1 [/Separation /Spot /DeviceCMYK %d 0 R] >> >>" % (font_names, shading, tint))
        objs[first_form + i] = pdfobjects.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 210 80] /Resources %s"
                                                 % resources, "\n".join(lines).encode(), True)
    pages = (forms + per_page - 1) // per_page
    first_page = first_form + forms
    kids = []
    for p in range(pages):
        page, content = first_page + 2 * p, first_page + 2 * p + 1
        kids.append(b"%d 0 R" % page)
        names = b" ".join(b"/X%d %d 0 R" % (i, first_form + i) for i in range(p * per_page, min(forms, (p + 1) * per_page)))
        ops = "\n".join("q 1 0 0 1 %d %d cm /X%d Do Q" % (40 + (i % 2) * 260, 60 + ((i % per_page) // 2) * 140, i)
                        for i in range(p * per_page, min(forms, (p + 1) * per_page)))
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << %s >> >> "
                      b"/Contents %d 0 R >>" % (names, content))
        objs[content] = pdfobjects.stream(b"", ops.encode(), True)
    objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), pages)
    with open(out, "wb") as f:
        f.write(pdfobjects.build(objs))


# ---------------------------------------------------------------- links

def objstm_pdf(out, packed, streams):
    """`packed` objects in one object stream, `streams` ({num: raw object
    body}) written plainly, behind a cross-reference stream."""
    header, body = [], bytearray()
    for num in sorted(packed):
        header.append(b"%d %d" % (num, len(body)))
        body += packed[num] + b"\n"
    head = b" ".join(header) + b"\n"
    stm = zlib.compress(head + bytes(body), 6)
    objstm_num = max(list(packed) + list(streams)) + 1
    xref_num = objstm_num + 1
    pdf = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(streams):
        offsets[num] = len(pdf)
        pdf += b"%d 0 obj\n" % num + streams[num] + b"\nendobj\n"
    offsets[objstm_num] = len(pdf)
    pdf += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Length %d /Filter /FlateDecode >>\nstream\n"
            % (objstm_num, len(packed), len(head), len(stm)) + stm + b"\nendstream\nendobj\n")
    offsets[xref_num] = len(pdf)
    size = xref_num + 1
    index = {num: k for k, num in enumerate(sorted(packed))}
    rows = bytearray()
    for num in range(size):
        if num == 0:
            rows += struct.pack(">BII", 0, 0, 65535)
        elif num in index:
            rows += struct.pack(">BII", 2, objstm_num, index[num])
        elif num in offsets:
            rows += struct.pack(">BII", 1, offsets[num], 0)
        else:
            rows += struct.pack(">BII", 0, 0, 0)
    xz = zlib.compress(bytes(rows), 6)
    pdf += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 4] /Root 1 0 R /Length %d /Filter /FlateDecode >>\nstream\n"
            % (xref_num, size, len(xz)) + xz + b"\nendstream\nendobj\n")
    pdf += b"startxref\n%d\n%%%%EOF\n" % offsets[xref_num]
    with open(out, "wb") as f:
        f.write(pdf)


def make_links(out, links=10000):
    """One page, `links` link annotations with an action object each."""
    rnd = random.Random(1978317)
    first = 6
    content = 5
    packed = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }
    annots = []
    for i in range(links):
        a, act = first + 2 * i, first + 2 * i + 1
        x, y = 20 + (i % 64) * 9, 20 + (i // 64) % 740
        annots.append(b"%d 0 R" % a)
        packed[a] = (b"<< /Type /Annot /Subtype /Link /Rect [%d %d %d %d] /Border [0 0 0] /H /I /F 4 /P 3 0 R "
                     b"/A %d 0 R >>" % (x, y, x + 8, y + 8, act))
        packed[act] = b"<< /S /URI /URI (https://example.org/doc/%d/section-%d) >>" % (i, i % 97)
    packed[3] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                 b"/Contents %d 0 R /Annots [%s] >>" % (content, b" ".join(annots)))
    text = "\n".join("BT /F1 6 Tf 20 %d Td (%s) Tj ET" % (780 - 7 * k, words(rnd, 16)) for k in range(100))
    streams = {content: pdfobjects.stream(b"", text.encode(), True)}
    objstm_pdf(out, packed, streams)


# ---------------------------------------------------------------- paths

def make_paths(out, paths=40000):
    """One page of about 3 MB of path content, stored compressed."""
    rnd = random.Random(12810)
    ops = []
    for i in range(paths):
        x, y = rnd.uniform(20, 580), rnd.uniform(20, 760)
        if i % 3 == 0:
            ops.append("%.3f %.3f %.3f rg %.2f %.2f %.2f %.2f re f" % (rnd.random(), rnd.random(), rnd.random(),
                                                                       x, y, rnd.uniform(1, 9), rnd.uniform(1, 9)))
        else:
            pts = " ".join("%.3f %.3f %s" % (x + rnd.uniform(-9, 9), y + rnd.uniform(-9, 9), "l")
                           for _ in range(4))
            curve = "%.3f %.3f %.3f %.3f %.3f %.3f c" % tuple(v + rnd.uniform(-9, 9) for v in (x, y, x, y, x, y))
            ops.append("0.%d w %.3f %.3f m %s %s h %s" % (i % 9 + 1, x, y, pts, curve, "S" if i % 2 else "B"))
    data = "\n".join(ops).encode()
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        4: pdfobjects.stream(b"", data, True),
    }
    with open(out, "wb") as f:
        f.write(pdfobjects.build(objs))


# ---------------------------------------------------------------- scan

def jpeg_scan(w, h):
    from PIL import Image, ImageDraw  # the system's Pillow (python3-pil)
    import io
    rnd = random.Random(58)
    im = Image.effect_noise((w, h), 24).convert("RGB").point(lambda v: 200 + v // 5)
    d = ImageDraw.Draw(im)
    for line in range(60):
        y = 120 + line * 33
        x = 150
        for _ in range(14):
            n = rnd.randint(30, 110)
            d.rectangle([x, y, x + n, y + 14], fill=(rnd.randint(10, 60),) * 3)
            x += n + 18
            if x > w - 200:
                break
    buf = io.BytesIO()
    im.save(buf, "JPEG", quality=80)
    return buf.getvalue()


def make_scan(out, w=1700, h=2200):
    jpg = jpeg_scan(w, h)
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            b"/Resources << /XObject << /Im0 5 0 R >> /Font << /F1 6 0 R >> >> >>"),
        4: pdfobjects.stream(b"", b"q 612 0 0 792 0 0 cm /Im0 Do Q BT /F1 9 Tf 40 20 Td (Scanned page 1) Tj ET"),
        5: pdfobjects.stream_object(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                                    b"/BitsPerComponent 8 /Filter /DCTDecode >>" % (w, h), jpg),
        6: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }
    with open(out, "wb") as f:
        f.write(pdfobjects.build(objs))


def make_scan_cmyk(out, w=1700, h=2200):
    from PIL import Image  # the system's Pillow (python3-pil)
    import io
    buf = io.BytesIO()
    # Pillow writes CMYK with an Adobe marker and the inks inverted.
    Image.open(io.BytesIO(jpeg_scan(w, h))).convert("CMYK").save(buf, "JPEG", quality=80)
    image_page(out, 612, 792, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceCMYK "
               b"/BitsPerComponent 8 /Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0] >>" % (w, h), buf.getvalue())


def image_page(out, page_w, page_h, image_dict, data):
    """One page filled by one image XObject."""
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R "
            b"/Resources << /XObject << /Im0 5 0 R >> >> >>" % (page_w, page_h)),
        4: pdfobjects.stream(b"", b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (page_w, page_h)),
        5: pdfobjects.stream_object(image_dict, data),
    }
    with open(out, "wb") as f:
        f.write(pdfobjects.build(objs))


def make_scan_bilevel(out, w=2480, h=3508):
    """A 300 dpi A4 scan as most office scanners store text pages: one bit
    a pixel, Flate-compressed, and a line of text."""
    rnd = random.Random(300)
    row_bytes = (w + 7) // 8
    blank = b"\xff" * row_bytes
    rows = []
    for y in range(h):
        band = (y - 300) % 50
        if 300 <= y < h - 300 and band < 18:
            # a line of "words": runs of black bits with white gaps
            r = bytearray(blank)
            x = 250
            seed = (y - 300) // 50
            lr = random.Random(seed)
            while x < w - 250:
                n = lr.randint(40, 160)
                for b in range(x // 8, min(row_bytes, (x + n) // 8)):
                    r[b] = rnd.choice((0x00, 0x00, 0x81, 0xc3))
                x += n + lr.randint(15, 30)
            rows.append(bytes(r))
        else:
            rows.append(blank)
    image_page(out, 595, 842, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
               b"/BitsPerComponent 1 /Filter /FlateDecode >>" % (w, h), zlib.compress(b"".join(rows), 6))


def make_scan_predicted(out, w=1700, h=2200):
    """A colour scan stored losslessly as many scanners do: 8-bit RGB rows,
    each with its PNG filter (Sub or Up, chosen per row), Flate-compressed
    with /Predictor 15."""
    from PIL import Image  # the system's Pillow (python3-pil)
    im = Image.effect_noise((w, h), 12).convert("RGB").point(lambda v: 210 + v // 8)
    px = im.tobytes()
    stride = w * 3
    rows = []
    prev = bytes(stride)
    for y in range(h):
        row = px[y * stride:(y + 1) * stride]
        if y % 2:
            rows.append(b"\x02" + bytes((a - b) & 255 for a, b in zip(row, prev)))
        else:
            rows.append(b"\x01" + row[:3] + bytes((row[i] - row[i - 3]) & 255 for i in range(3, stride)))
        prev = row
    image_page(out, 612, 792, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8 /Filter /FlateDecode "
               b"/DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns %d >> >>" % (w, h, w),
               zlib.compress(b"".join(rows), 6))


# ---------------------------------------------------------------- tounicode

def make_tounicode(out, pages=5, fonts=2):
    """Type0 fonts (Identity-H, a CIDFontType2 not embedded) whose ToUnicode
    maps list every two-byte code, as some producers write them."""
    rnd = random.Random(64)
    lines = ["/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
             "/CMapName /Adobe-Identity-UCS def /CMapType 2 def",
             "1 begincodespacerange <0000> <FFFF> endcodespacerange"]
    for block in range(0, 65536, 100):
        n = min(100, 65536 - block)
        lines.append("%d beginbfchar" % n)
        for c in range(block, block + n):
            u = c if not 0xD800 <= c <= 0xDFFF else 0xFFFD
            lines.append("<%04X> <%04X>" % (c, u))
        lines.append("endbfchar")
    lines.append("endcmap CMapName currentdict /CMap defineresource pop end end")
    cmap = "\n".join(lines).encode()
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    n = 3
    font_refs = []
    for f in range(fonts):
        font, desc, tu = n, n + 1, n + 2
        n += 3
        objs[font] = (b"<< /Type /Font /Subtype /Type0 /BaseFont /Wide%d /Encoding /Identity-H "
                      b"/DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>" % (f, desc, tu))
        objs[desc] = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide%d /CIDToGIDMap /Identity "
                      b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 "
                      b"/W [32 [250] 65 [650 600 620 700]] >>" % f)
        objs[tu] = pdfobjects.stream(b"", cmap, True)
        font_refs.append(font)
    kids = []
    fontdict = b" ".join(b"/F%d %d 0 R" % (k, r) for k, r in enumerate(font_refs))
    for p in range(pages):
        page, content = n, n + 1
        n += 2
        kids.append(b"%d 0 R" % page)
        ops = []
        for k in range(50):
            text = words(rnd, 10)
            hexed = "".join("%04X" % ord(ch) for ch in text)
            ops.append("BT /F%d 10 Tf 40 %d Td <%s> Tj ET" % (k % fonts, 760 - 14 * k, hexed))
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << %s >> >> "
                      b"/Contents %d 0 R >>" % (fontdict, content))
        objs[content] = pdfobjects.stream(b"", "\n".join(ops).encode(), True)
    objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), pages)
    with open(out, "wb") as f:
        f.write(pdfobjects.build(objs))


# ---------------------------------------------------------------- text

def make_text(out, pages=400):
    """Running text, one text object a line, 52 lines a page; the font is
    Helvetica without widths (the standard metrics measure it)."""
    rnd = random.Random(397)
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    kids = []
    n = 4
    for p in range(pages):
        page, content = n, n + 1
        n += 2
        kids.append(b"%d 0 R" % page)
        ops = []
        y = 800
        for _ in range(52):
            ops.append("BT /F1 10 Tf 1 0 0 1 50 %.1f Tm (%s) Tj ET" % (y, words(rnd, 14)))
            y -= 14.5
        ops.append("BT /F1 10 Tf 1 0 0 1 290 30 Tm (%d) Tj ET" % (p + 1))
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                      b"/Contents %d 0 R >>" % content)
        objs[content] = pdfobjects.stream(b"", "\n".join(ops).encode(), True)
    objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), pages)
    with open(out, "wb") as f:
        f.write(pdfobjects.build(objs))


# ---------------------------------------------------------------- shared program and one-range map

def make_shared_program(out, fonts=20, pages=5, program="/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"):
    """Twenty TrueType font dictionaries (each its own name, WinAnsi, the
    same widths) sharing one embedded program, as writers that make a font
    resource per use do; every font shows a line on every page."""
    rnd = random.Random(2020)
    data = open(program, "rb").read()
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            3: pdfobjects.stream(b"/Length1 %d" % len(data), data, True),
            4: (b"<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
                b"/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 3 0 R >>")}
    widths = b" ".join(b"%d" % (500 + (c * 13) % 200) for c in range(32, 127))
    n = 5
    font_refs = []
    for f in range(fonts):
        objs[n] = (b"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 "
                   b"/Widths [%s] /Encoding /WinAnsiEncoding /FontDescriptor 4 0 R >>" % widths)
        font_refs.append(n)
        n += 1
    fontdict = b" ".join(b"/F%d %d 0 R" % (k, r) for k, r in enumerate(font_refs))
    kids = []
    for p in range(pages):
        page, content = n, n + 1
        n += 2
        kids.append(b"%d 0 R" % page)
        ops = ["BT /F%d 10 Tf 40 %d Td (%s) Tj ET" % (k, 760 - 14 * k, words(rnd, 10)) for k in range(fonts)]
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << %s >> >> "
                      b"/Contents %d 0 R >>" % (fontdict, content))
        objs[content] = pdfobjects.stream(b"", "\n".join(ops).encode(), True)
    objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), pages)
    with open(out, "wb") as f:
        f.write(pdfobjects.build(objs))


def make_tounicode_range(out, pages=5, fonts=2):
    """Type0 fonts (Identity-H, not embedded) whose ToUnicode maps give all
    65,536 codes in one bfrange line, <0000> <FFFF> <0000>, as some writers
    do for every font."""
    rnd = random.Random(65)
    cmap = "\n".join(["/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
                      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def",
                      "1 begincodespacerange <0000> <FFFF> endcodespacerange",
                      "1 beginbfrange <0000> <FFFF> <0000> endbfrange",
                      "endcmap CMapName currentdict /CMap defineresource pop end end"]).encode()
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    n = 3
    font_refs = []
    for f in range(fonts):
        font, desc, tu = n, n + 1, n + 2
        n += 3
        objs[font] = (b"<< /Type /Font /Subtype /Type0 /BaseFont /Wide%d /Encoding /Identity-H "
                      b"/DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>" % (f, desc, tu))
        objs[desc] = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide%d /CIDToGIDMap /Identity "
                      b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 >>" % f)
        objs[tu] = pdfobjects.stream(b"", cmap, True)
        font_refs.append(font)
    kids = []
    fontdict = b" ".join(b"/F%d %d 0 R" % (k, r) for k, r in enumerate(font_refs))
    for p in range(pages):
        page, content = n, n + 1
        n += 2
        kids.append(b"%d 0 R" % page)
        ops = []
        for k in range(50):
            hexed = "".join("%04X" % ord(ch) for ch in words(rnd, 10))
            ops.append("BT /F%d 10 Tf 40 %d Td <%s> Tj ET" % (k % fonts, 760 - 14 * k, hexed))
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << %s >> >> "
                      b"/Contents %d 0 R >>" % (fontdict, content))
        objs[content] = pdfobjects.stream(b"", "\n".join(ops).encode(), True)
    objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), pages)
    with open(out, "wb") as f:
        f.write(pdfobjects.build(objs))


MAKERS = [("forms", make_forms), ("links", make_links), ("paths", make_paths), ("scan", make_scan),
          ("scancmyk", make_scan_cmyk), ("scan1", make_scan_bilevel),
          ("scanpred", make_scan_predicted),
          ("tounicode", make_tounicode), ("tounirange", make_tounicode_range), ("shared", make_shared_program),
          ("text", make_text)]


def measured(cmd):
    """CPU seconds (user + system) and peak resident KiB of one run."""
    r = subprocess.run(["/usr/bin/time", "-f", "TIME %U %S %M"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, check=False)
    last = [l for l in r.stderr.decode(errors="replace").splitlines() if l.startswith("TIME ")]
    if r.returncode != 0 or not last:
        raise RuntimeError("%s failed: %s" % (" ".join(cmd), r.stderr.decode(errors="replace")[-500:]))
    _, user, system, peak = last[-1].split()
    return float(user) + float(system), int(peak)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("fvdev")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", nargs="*", default=None)
    ap.add_argument("--keep", help="write the files here and keep them")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        folder = args.keep or tmp
        os.makedirs(folder, exist_ok=True)
        print("%-10s %9s %10s %9s %10s %6s %6s  %s" % ("file", "cpu s", "peak KB", "p2t cpu", "p2t KB", "cpu x",
                                                      "mem x", "within"))
        all_ok = True
        for name, make in MAKERS:
            if args.only and name not in args.only:
                continue
            path = os.path.join(folder, name + ".pdf")
            if not os.path.exists(path):
                make(path)
            ours, theirs = [], []
            for _ in range(args.runs):
                ours.append(measured([args.fvdev, "pdfimport", "progress", path]))
                theirs.append(measured(["pdftotext", path, "/dev/null"]))
            cpu = statistics.median(c for c, _ in ours)
            mem = statistics.median(m for _, m in ours)
            pcpu = statistics.median(c for c, _ in theirs)
            pmem = statistics.median(m for _, m in theirs)
            cx = cpu / pcpu if pcpu > 0 else float("inf")
            mx = mem / pmem
            ok = (cpu <= 2 * pcpu or cpu < 0.05) and (mem <= 3 * pmem or mem < 40 * 1024)
            all_ok &= ok
            print("%-10s %9.3f %10d %9.3f %10d %6.2f %6.2f  %s" % (name, cpu, mem, pcpu, pmem, cx, mx,
                                                                   "yes" if ok else "NO"), flush=True)
        print("all within: %s" % ("yes" if all_ok else "no"))


if __name__ == "__main__":
    main()
