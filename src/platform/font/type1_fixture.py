"""Writes small Type 1 font programs for tests and fuzz seeds, so that no
font file is kept in the repository and a case gets exactly the glyphs it
needs (the C++ tests use type1_test_fonts.h, the same layout).

    from type1_fixture import CharString, type1_font, box
    data = type1_font("Test", [box(".notdef", 0, 0, 250), box("A", 0, 600, 600)])

`type1_font` returns the program as a PDF embeds it (clear text, then the
eexec-encrypted private part in binary or hexadecimal, then the zeros and
cleartomark) and, with pfb=True, as PFB segments. The three lengths a PDF
FontFile stream declares are returned beside it.
"""
import struct


class CharString:
    def __init__(self):
        self.b = bytearray()

    def n(self, v):
        if -107 <= v <= 107:
            self.b.append(v + 139)
        elif 108 <= v <= 1131:
            self.b += bytes([247 + ((v - 108) >> 8), (v - 108) & 0xFF])
        elif -1131 <= v <= -108:
            self.b += bytes([251 + ((-v - 108) >> 8), (-v - 108) & 0xFF])
        else:
            self.b.append(255)
            self.b += struct.pack(">i", v)
        return self

    def op(self, code):
        if code >= 1200:
            self.b += bytes([12, code - 1200])
        else:
            self.b.append(code)
        return self

    def hsbw(self, sbx, wx):
        return self.n(sbx).n(wx).op(13)

    def rmoveto(self, dx, dy):
        return self.n(dx).n(dy).op(21)

    def rlineto(self, dx, dy):
        return self.n(dx).n(dy).op(5)

    def rrcurveto(self, *d):
        for v in d:
            self.n(v)
        return self.op(8)

    def closepath(self):
        return self.op(9)

    def endchar(self):
        return self.op(14)

    def seac(self, asb, adx, ady, base, accent):
        return self.n(asb).n(adx).n(ady).n(base).n(accent).op(1206)

    def div(self, a, b):
        return self.n(a).n(b).op(1212)


def encrypt(plain, r, skip=4):
    out = bytearray()
    for c in bytes(skip) + bytes(plain):
        cipher = c ^ (r >> 8)
        r = ((cipher + r) * 52845 + 22719) & 0xFFFF
        out.append(cipher)
    return bytes(out)


def box(name, x, size, width):
    """A square of side `size` at (x, 0); a glyph without outline when size is 0."""
    cs = CharString().hsbw(0, width)
    if size:
        cs.rmoveto(x, 0).rlineto(size, 0).rlineto(0, size).rlineto(-size, 0).closepath()
    return name, cs.endchar()


def curve(name, width):
    """A closed shape with two cubic curves."""
    cs = CharString().hsbw(20, width).rmoveto(30, 0)
    cs.rrcurveto(100, 0, 150, 150, 0, 300).rrcurveto(-100, 0, -150, -150, 0, -300).closepath().endchar()
    return name, cs


def type1_font(font_name, glyphs, hexadecimal=False, pfb=False):
    """Returns (program bytes, (Length1, Length2, Length3))."""
    clear = (
        "%%!PS-AdobeFont-1.0: %s 001.000\n"
        "11 dict begin\n"
        "/FontInfo 1 dict dup begin /FullName (%s) readonly def end readonly def\n"
        "/FontName /%s def\n/PaintType 0 def\n/FontType 1 def\n"
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
        "/FontBBox {0 -200 1000 900} readonly def\n"
        "/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n" % (font_name, font_name, font_name)
    ).encode("ascii")
    priv = bytearray(
        b"dup /Private 8 dict dup begin\n"
        b"/RD {string currentfile exch readstring pop} executeonly def\n"
        b"/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n"
        b"/lenIV 4 def\n/MinFeature {16 16} def\n/password 5839 def\n/BlueValues [] def\n/Subrs 0 array ND\n"
    )
    priv += b"2 index /CharStrings %d dict dup begin\n" % len(glyphs)
    for name, cs in glyphs:
        enc = encrypt(cs.b, 4330)
        priv += b"/%s %d RD " % (name.encode("ascii"), len(enc)) + enc + b" ND\n"
    priv += b"end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
    priv += b"mark currentfile closefile\n"
    secret = encrypt(priv, 55665)
    if hexadecimal:
        h = secret.hex()
        secret = ("\n".join(h[i : i + 64] for i in range(0, len(h), 64)) + "\n").encode("ascii")
    trailer = (("0" * 64 + "\n") * 8 + "cleartomark\n").encode("ascii")
    if pfb:
        seg = lambda kind, data: bytes([0x80, kind]) + struct.pack("<I", len(data)) + data
        return seg(1, clear) + seg(2, secret) + seg(1, trailer) + b"\x80\x03", (len(clear), len(secret), len(trailer))
    return clear + secret + trailer, (len(clear), len(secret), len(trailer))
