#!/usr/bin/python3
"""Writes the font fuzz seeds into OUTDIR, cut from Debian's fonts at test time
(no font file is kept in the repository).

Each seed is small (a few glyphs) so that mutations land in the structures the
readers walk: TrueType and CFF OpenType subsets, the same as WOFF and WOFF2, a
collection of both, EOT wrappers (plain and XOR-obfuscated), and a few
synthetic SFNT headers that lie about their tables.

Usage: make_font_seeds.py OUTDIR
"""
import io
import logging
import os
import struct
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"


def cut(path, text):
    font = TTFont(path, recalcTimestamp=False)
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = False
    options.hinting = False
    sub = subset.Subsetter(options)
    sub.populate(text=text)
    sub.subset(font)
    return font


def save(font, flavor=None):
    font.flavor = flavor
    out = io.BytesIO()
    font.save(out)
    font.flavor = None
    return out.getvalue()


def utf16(s):
    b = s.encode("utf-16-le")
    return struct.pack("<H", len(b)) + b


def eot(sfnt, xor):
    """An uncompressed EOT of version 0x00020001 around the SFNT bytes."""
    data = bytes(b ^ 0x50 for b in sfnt) if xor else sfnt
    flags = 0x10000000 if xor else 0
    names = b"".join(
        (b"" if i == 0 else b"\0\0") + utf16(n)
        for i, n in enumerate(["Seed", "Regular", "Version 1.0", "Seed Regular"]))
    root = b"\0\0" + utf16("")
    fixed = struct.pack("<IIII", 0, len(data), 0x00020001, flags)
    fixed += bytes(10)                                # PANOSE
    fixed += struct.pack("<BBIH", 1, 0, 400, 0)       # charset, italic, weight, fsType
    fixed += struct.pack("<H", 0x504C)                # magic at offset 34
    fixed += struct.pack("<IIIIII", 1, 0, 0, 0, 1, 0)  # Unicode and code page ranges
    fixed += struct.pack("<IIIIIH", 0, 0, 0, 0, 0, 0)  # checksum adjustment, reserved, padding
    assert len(fixed) == 82, len(fixed)
    body = fixed + names + root + data
    return struct.pack("<I", len(body)) + body[4:]


def synthetic():
    """SFNT headers whose directories promise more than the bytes hold."""
    seeds = {}
    seeds["sfnt-no-tables"] = struct.pack(">IHHHH", 0x00010000, 0, 0, 0, 0)
    head_entry = b"head" + struct.pack(">III", 0, 12 + 16, 54)
    seeds["sfnt-head-truncated"] = struct.pack(">IHHHH", 0x00010000, 1, 16, 0, 0) + head_entry + bytes(20)
    seeds["sfnt-many-tables"] = struct.pack(">IHHHH", 0x4F54544F, 0xFFFF, 0, 0, 0) + bytes(32)
    seeds["ttc-offsets-outside"] = b"ttcf" + struct.pack(">HHI", 1, 0, 2) + struct.pack(">II", 20, 0x7FFFFFF0)
    seeds["woff-header-only"] = b"wOFF" + struct.pack(">IIHHIHHIIIII", 0x00010000, 44, 1, 0, 100, 1, 0,
                                                      0, 0, 0, 0, 0)
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    ttf = cut(DEJAVU, "AVa é.")
    otf = cut(NIMBUS, "AVa")
    seeds = {
        "dejavu-subset.ttf": save(ttf),
        "dejavu-subset.woff": save(ttf, "woff"),
        "dejavu-subset.woff2": save(ttf, "woff2"),
        "nimbus-subset.otf": save(otf),
        "nimbus-subset.woff": save(otf, "woff"),
        "nimbus-subset.woff2": save(otf, "woff2"),
    }
    collection = TTCollection()
    collection.fonts = [TTFont(io.BytesIO(seeds["dejavu-subset.ttf"])),
                        TTFont(io.BytesIO(seeds["nimbus-subset.otf"]))]
    buf = io.BytesIO()
    collection.save(buf)
    seeds["two-faces.ttc"] = buf.getvalue()
    seeds["dejavu-subset.eot"] = eot(seeds["dejavu-subset.ttf"], xor=False)
    seeds["dejavu-subset-xor.eot"] = eot(seeds["dejavu-subset.ttf"], xor=True)
    seeds.update(synthetic())

    for name, data in sorted(seeds.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
