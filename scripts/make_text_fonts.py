#!/usr/bin/python3
"""Makes the test fonts of the text engine (fonts, faces, shaping) into a folder.

Nothing made here is committed: every font is derived from a Debian font used
in place, or built from scratch with fontTools.

usage: make_text_fonts.py OUTDIR

Fonts made (from DejaVu Sans unless noted):
  DejaVuSans.woff, DejaVuSans.woff2, DejaVuSans.eot   the same font in the web and
                                                      embedded containers (EOT:
                                                      version 2.1, uncompressed)
  DejaVuSans.xor.eot                                  EOT with XOR-obfuscated data
  two-faces.ttc                                       DejaVu Sans + DejaVu Sans Bold
  nameless.ttf                                        every name record removed
  italic-12.ttf                                       DejaVu Sans Oblique, italic angle -12
  zero-os2.ttf                                        a 1000-unit font built from scratch
                                                      whose OS/2 sub/superscript fields are 0

Fonts of the PDF writer's tests (see pdf_writer_fonts):
  openaction-name.ttf                                 DejaVu Sans whose PostScript name is
                                                      "X>>/OpenAction<<"
  cff2.otf                                            a 1000-unit CFF2 font built from scratch
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
SANS = DEJAVU + "DejaVuSans.ttf"


def load(path=SANS):
    return TTFont(path, recalcTimestamp=False)


def woff(out):
    f = load()
    f.flavor = "woff"
    f.save(out)


def woff2(out):
    # fontTools needs the brotli module for WOFF2; Debian's woff2 tool does not.
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "DejaVuSans.ttf")
        shutil.copyfile(SANS, src)
        subprocess.run(["woff2_compress", src], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(tmp, "DejaVuSans.woff2"), out)


def utf16le_name(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data)) + data


def eot(out, xor=False):
    font = open(SANS, "rb").read()
    f = load()
    os2 = f["OS/2"]
    names = f["name"]
    family = names.getDebugName(1) or ""
    style = names.getDebugName(2) or ""
    version = names.getDebugName(5) or ""
    full = names.getDebugName(4) or ""
    flags = 0x10000000 if xor else 0
    data = bytes(b ^ 0x50 for b in font) if xor else font
    panose = os2.panose
    fixed = struct.pack(
        "<IIII10sBBIHH4I2IIIIII",
        0, len(data), 0x00020001, flags,
        bytes([panose.bFamilyType, panose.bSerifStyle, panose.bWeight, panose.bProportion,
               panose.bContrast, panose.bStrokeVariation, panose.bArmStyle, panose.bLetterForm,
               panose.bMidline, panose.bXHeight]),
        1, 1 if os2.fsSelection & 1 else 0, os2.usWeightClass, os2.fsType, 0x504C,
        os2.ulUnicodeRange1, os2.ulUnicodeRange2, os2.ulUnicodeRange3, os2.ulUnicodeRange4,
        os2.ulCodePageRange1, os2.ulCodePageRange2,
        f["head"].checkSumAdjustment, 0, 0, 0, 0)
    body = struct.pack("<H", 0) + utf16le_name(family)
    body += struct.pack("<H", 0) + utf16le_name(style)
    body += struct.pack("<H", 0) + utf16le_name(version)
    body += struct.pack("<H", 0) + utf16le_name(full)
    body += struct.pack("<H", 0) + utf16le_name("")  # root string
    total = len(fixed) + len(body) + len(data)
    header = struct.pack("<I", total) + fixed[4:]
    with open(out, "wb") as fh:
        fh.write(header + body + data)


def ttc(out):
    c = TTCollection()
    c.fonts = [load(), load(DEJAVU + "DejaVuSans-Bold.ttf")]
    c.save(out)


def nameless(out):
    f = load()
    f["name"].names = []
    f.save(out)


def italic12(out):
    f = load(DEJAVU + "DejaVuSans-Oblique.ttf")
    f["post"].italicAngle = -12.0
    f.save(out)


def box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def zero_os2(out):
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef", "space", "A"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A"})
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(None)
        if name == ".notdef":
            box(pen, 50, 0, 450, 700)
        elif name == "A":
            box(pen, 0, 0, 600, 700)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({".notdef": (500, 50), "space": (250, 0), "A": (600, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Zero Scripts", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                ySubscriptXSize=0, ySubscriptYSize=0, ySubscriptXOffset=0, ySubscriptYOffset=0,
                ySuperscriptXSize=0, ySuperscriptYSize=0, ySuperscriptXOffset=0, ySuperscriptYOffset=0,
                sxHeight=500, sCapHeight=700)
    fb.setupPost()
    fb.save(out)


FONTS = {
    "DejaVuSans.woff": woff,
    "DejaVuSans.woff2": woff2,
    "DejaVuSans.eot": eot,
    "DejaVuSans.xor.eot": lambda out: eot(out, xor=True),
    "two-faces.ttc": ttc,
    "nameless.ttf": nameless,
    "italic-12.ttf": italic12,
    "zero-os2.ttf": zero_os2,
}


def openaction_name(out):
    # A name that would close the font dictionary and open an action if a
    # writer copied it into a PDF name unescaped.
    f = load()
    for rec in f["name"].names:
        if rec.nameID == 6:
            rec.string = "X>>/OpenAction<<"
    f.save(out)


def cff2(out):
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    fb = FontBuilder(1000, isTTF=False)
    order = [".notdef", "space", "A"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A"})
    charstrings = {}
    for name in order:
        pen = T2CharStringPen(None, None, CFF2=True)
        if name == ".notdef":
            box(pen, 50, 0, 450, 700)
        elif name == "A":
            box(pen, 0, 0, 600, 700)
        charstrings[name] = pen.getCharString()
    fb.setupCFF2(charstrings)
    fb.setupHorizontalMetrics({".notdef": (500, 50), "space": (250, 0), "A": (600, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Two Charstrings", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.save(out)


def pdf_writer_fonts():
    return {
        "openaction-name.ttf": openaction_name,
        "cff2.otf": cff2,
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, make in {**FONTS, **pdf_writer_fonts()}.items():
        make(os.path.join(outdir, name))


if __name__ == "__main__":
    main()
