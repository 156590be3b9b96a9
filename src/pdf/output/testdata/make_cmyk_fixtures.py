#!/usr/bin/env python3
"""Writes the CMYK conversion fixtures into the directory given.

content.pdf  colour operators, ICC spaces of N 3 and N 4, a comment
images.pdf   an RGB image on three pages, 16-bit, Indexed, CMYK, DCT and
             Decode-inverted images
shadings.pdf type 2 with Range, a sampled function, two shadings sharing
             one type 2 function, a tiling pattern, an annotation appearance
forms.pdf    a chain of 14 nested forms
inline.pdf   an inline image whose data holds " EI "
inline_bad.pdf an inline image that no EI fits
grey.pdf     grey fills and strokes only
shared.pdf   one content stream shared by two pages, two output intents
"""
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "tests" / "fixtures" / "pdf"))
import pdfobjects  # noqa: E402

OUT = Path(sys.argv[1])
OUT.mkdir(parents=True, exist_ok=True)
RGB_ICC = Path("/usr/share/color/icc/ghostscript/default_rgb.icc").read_bytes()
CMYK_ICC = Path("/usr/share/color/icc/ghostscript/default_cmyk.icc").read_bytes()


def write_pdf(name, objects):
    """objects: list of bytes, object i+1; object 1 is the catalog."""
    (OUT / name).write_bytes(pdfobjects.build(objects))


def page(parent, contents, res, extra=b""):
    return (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 100 100] /Contents %s /Resources %s %s >>"
            % (parent, contents, res, extra))


# content.pdf: 1 catalog, 2 pages, 3 page, 4 content, 5 ICC N3, 6 ICC N4
content = (b"1 0 0 rg 0.25 G % a comment\n0 0 50 50 re B\n"
           b"/CS0 cs 0.2 0.4 0.6 scn 10 10 20 20 re f\n"
           b"/CS1 cs 0.1 0.2 0.3 0.4 scn 30 30 20 20 re f\n"
           b"0 g 50 50 10 10 re f 1 g 60 60 10 10 re f 0.5 G 0 0 m 100 100 l S\n")
write_pdf("content.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    page(2, b"4 0 R", b"<< /ColorSpace << /CS0 [/ICCBased 5 0 R] /CS1 [/ICCBased 6 0 R] >> >>"),
    pdfobjects.stream(b"", content),
    pdfobjects.stream(b"/N 3", RGB_ICC, True),
    pdfobjects.stream(b"/N 4", CMYK_ICC, True),
])

# images.pdf
jpeg = OUT / "red.jpg"
subprocess.run(["gs", "-q", "-sDEVICE=jpeg", "-g8x8", "-o", str(jpeg), "-c",
                "1 0 0 setrgbcolor 0 0 8 8 rectfill showpage"], check=True)
jpeg_bytes = jpeg.read_bytes()
jpeg.unlink()
draw = b"q 50 0 0 50 0 0 cm /Im0 Do Q q 10 0 0 10 60 0 cm /Im1 Do Q q 10 0 0 10 60 20 cm /Im2 Do Q " \
       b"q 10 0 0 10 60 40 cm /Im3 Do Q q 10 0 0 10 60 60 cm /Im4 Do Q q 50 0 0 50 0 50 cm /Im5 Do Q"
imgres = b"<< /XObject << /Im0 7 0 R /Im1 8 0 R /Im2 9 0 R /Im3 10 0 R /Im4 11 0 R /Im5 12 0 R >> >>"
write_pdf("images.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
    page(2, b"6 0 R", imgres),
    page(2, b"6 0 R", imgres),
    page(2, b"6 0 R", imgres),
    pdfobjects.stream(b"", draw),
    pdfobjects.stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
           bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128]), True),
    pdfobjects.stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16",
           bytes(6), True),
    pdfobjects.stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 0 <ff0000>] "
           b"/BitsPerComponent 8", bytes(1), True),
    pdfobjects.stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
           bytes(4), True),
    pdfobjects.stream(b"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           b"/Filter /DCTDecode", jpeg_bytes),
    pdfobjects.stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           b"/Decode [1 0 1 0 1 0]", bytes(12), True),
])

# shadings.pdf: 6 type-2 function with Range, 7 sampled function, 8 shared type-2
sh_content = b"q /Sh0 sh Q q /Sh1 sh Q q 0 0 50 50 re W n /Sh2 sh Q q 50 50 50 50 re W n /Sh3 sh Q " \
             b"/Pattern cs /P0 scn 0 50 50 50 re f"
write_pdf("shadings.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    page(2, b"4 0 R", b"<< /Shading << /Sh0 9 0 R /Sh1 10 0 R /Sh2 11 0 R /Sh3 12 0 R >> "
                      b"/Pattern << /P0 13 0 R >> >>", b"/Annots [15 0 R]"),
    pdfobjects.stream(b"", sh_content),
    b"null",
    b"<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 /Range [0 1 0 1 0 1] >>",
    pdfobjects.stream(b"/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] /BitsPerSample 8",
           bytes([255, 0, 0, 0, 0, 255])),
    b"<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 1 0] /N 1 >>",
    b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 6 0 R >>",
    b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 7 0 R >>",
    b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 8 0 R >>",
    b"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 50] /Function 8 0 R >>",
    pdfobjects.stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
           b"/Resources << >>", b"0 0 1 rg 0 0 5 5 re f"),
    pdfobjects.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0.5 g 0 0 10 10 re f"),
    b"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 14 0 R >> >>",
])

# forms.pdf: forms 4..17, each drawing the next
forms = []
for i in range(14):
    num = 4 + i
    nxt = b"/F Do" if i < 13 else b""
    res = b"/Resources << /XObject << /F %d 0 R >> >>" % (num + 1) if i < 13 else b""
    forms.append(pdfobjects.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + res,
                        b"1 0 0 rg 0 0 10 10 re f " + nxt))
write_pdf("forms.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    page(2, b"18 0 R", b"<< /XObject << /F 4 0 R >> >>"),
] + forms + [pdfobjects.stream(b"", b"/F Do")])

# inline.pdf: the data holds " EI " (4x1 grey: bytes 20 45 49 20); inline_bad.pdf:
# data shorter than its dictionary says, so no EI fits.

inline1 = b"q 0 1 0 rg BI /W 4 /H 1 /CS /G /BPC 8 ID  EI EI Q"
inline2 = b"q 1 0 0 rg BI /W 9 /H 9 /CS /G /BPC 8 ID ab EI Q"
write_pdf("inline.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    page(2, b"4 0 R", b"<< >>"),
    pdfobjects.stream(b"", inline1),
])
write_pdf("inline_bad.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    page(2, b"4 0 R", b"<< >>"),
    pdfobjects.stream(b"", inline2),
])

# shared.pdf: one content stream on two pages; two output intents
write_pdf("shared.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R /OutputIntents [6 0 R 7 0 R] >>",
    b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    page(2, b"5 0 R", b"<< >>"),
    page(2, b"5 0 R", b"<< >>"),
    pdfobjects.stream(b"", b"0 0 1 rg 0 0 100 100 re f"),
    b"<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (A) >>",
    b"<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (B) >>",
])

# grey.pdf: grey fills and strokes only
write_pdf("grey.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    page(2, b"4 0 R", b"<< >>"),
    pdfobjects.stream(b"", b"0.3 g 0 0 50 50 re f 0.6 G 4 w 0 0 m 100 100 l S /DeviceGray cs 0.5 sc 50 50 50 50 re f"),
])
