#!/usr/bin/python3
"""Writes the CFF fuzz seeds into OUTDIR: bare CFF programs as PDF files embed
them ("FontFile3"), cut at test time from Debian's fonts (no font file is kept
in the repository): small name-keyed subsets of NimbusSans (standard and own
encodings) and a CID-keyed subset of Noto Sans CJK. With --handmade, writes
the small hand-made programs kept in fuzz/corpus/cff instead (every charset
and encoding format, a CID-keyed top DICT, real numbers in DICTs).

Usage: make_cff_seeds.py OUTDIR | make_cff_seeds.py --handmade OUTDIR
"""
import io
import logging
import os
import struct
import sys

NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def index(items):
    out = struct.pack(">H", len(items))
    if not items:
        return out
    offs = [1]
    for it in items:
        offs.append(offs[-1] + len(it))
    return out + b"\x02" + b"".join(struct.pack(">H", o) for o in offs) + b"".join(items)


def num(v):
    return b"\x1d" + struct.pack(">i", v)


def program(glyphs, charset=b"", encoding=b"", strings=(), cid=False, extra=b""):
    """header, Name, Top DICT, String and Global Subr INDEXes, charset,
    encoding, CharStrings (each glyph an endchar)."""
    def top(cs_at, enc_at, charstrings_at):
        d = extra
        if cid:
            d += num(391) + num(392) + num(0) + b"\x0c\x1e"
        if charset:
            d += num(cs_at) + b"\x0f"
        if encoding:
            d += num(enc_at) + b"\x10"
        return d + num(charstrings_at) + b"\x11"

    head = b"\x01\x00\x04\x01" + index([b"Seed"])
    rest = index([s.encode() for s in strings]) + index([])
    cs_at = len(head) + len(index([top(0, 0, 0)])) + len(rest)
    enc_at = cs_at + len(charset)
    charstrings_at = enc_at + len(encoding)
    return (head + index([top(cs_at, enc_at, charstrings_at)]) + rest + charset + encoding +
            index([b"\x0e"] * glyphs))


def handmade():
    bbox = b"\xf7\x00\x1e\xe2\xa2\x5f\x1e\x1c\x3f\xfa\x7c\x05"  # 108 -2.25 0.001 1000 FontBBox
    return {
        "charset0-encoding0": program(4, b"\x00\x00\x22\x00\x23\x01\x87", b"\x00\x03\x41\x42\x43",
                                      ["Alpha.alt"], extra=bbox),
        "charset1-encoding1": program(5, b"\x01\x00\x22\x03", b"\x81\x02\x41\x01\x61\x00\x01\x20\x41", extra=bbox),
        "charset2-cid": program(3, b"\x02\x4e\xfc\x00\x01", cid=True),
        "identity": program(2),
        "fontmatrix-real": program(1, extra=b"\x1e\x1c\x3f\x8b\x8b\x1e\x1c\x3f\x8b\x8b\x0c\x07"),
    }


def cut(path, text, index_=0, encoding=None):
    from fontTools import subset
    from fontTools.ttLib import TTFont

    font = TTFont(path, fontNumber=index_)
    options = subset.Options()
    options.hinting = False
    options.layout_features = []
    options.notdef_outline = True
    sub = subset.Subsetter(options)
    sub.populate(text=text)
    sub.subset(font)
    cff = font["CFF "].cff
    if encoding:
        enc = [".notdef"] * 256
        for code, name in encoding.items():
            enc[code] = name
        cff.topDictIndex[0].Encoding = enc
    out = io.BytesIO()
    cff.compile(out, font)
    return out.getvalue()


def main():
    args = sys.argv[1:]
    made = "--handmade" in args
    args = [a for a in args if a != "--handmade"]
    if len(args) != 1:
        sys.exit(__doc__)
    out = args[0]
    os.makedirs(out, exist_ok=True)
    if made:
        seeds = handmade()
    else:
        logging.disable(logging.WARNING)
        seeds = {
            "nimbus-hello": cut(NIMBUS, "Hello"),
            "nimbus-encoded": cut(NIMBUS, "ABab", encoding={0x41: "A", 0x42: "B", 0x61: "a", 0xE1: "b"}),
            "noto-cjk-cid": cut(NOTO_CJK, "日本語"),
        }
    for name, data in seeds.items():
        with open(os.path.join(out, name + ".cff"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
