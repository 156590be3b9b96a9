#!/usr/bin/python3
"""A PDF heavy with images for the import's image path: every page places a
few shared image objects several times each, with the picture steps a
placement can need (soft mask of the image, stencil paint in two colours,
colour key, a graphics-state soft mask, clip path, mirror, crop by a clip
rectangle) and two inline images, one clipped.

    python3 bench/pdf-import/make_image_pdf.py OUT.pdf [PAGES [SIDE]]

PAGES (default 20) pages; images of SIDE × SIDE pixels (default 256).
"""
import math
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures", "pdf"))
import pdfobjects  # noqa: E402


def image(w, h, cs, bpc, data, extra=b""):
    return pdfobjects.stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s "
                             b"/BitsPerComponent %d " % (w, h, cs, bpc) + extra, data, True)


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 256
    n = side
    rgb = bytearray()
    alpha = bytearray()
    grey = bytearray()
    for y in range(n):
        for x in range(n):
            rgb += bytes([(x * 255) // n, (y * 255) // n, ((x ^ y) * 7) & 255])
            alpha += bytes([int(127.5 + 127.5 * math.sin(x / 9.0) * math.cos(y / 7.0))])
            grey += bytes([(x * 3 + y * 5) & 255])
    stencil = bytearray()
    for y in range(n):
        row = 0
        bits = bytearray()
        for x in range(n):
            row = (row << 1) | (1 if (x // 8 + y // 8) % 2 else 0)
            if x % 8 == 7:
                bits.append(row)
                row = 0
        if n % 8:
            bits.append(row << (8 - n % 8))
        stencil += bits
    objs = {
        10: image(n, n, b"/DeviceRGB", 8, bytes(rgb), b"/SMask 11 0 R"),
        11: image(n, n, b"/DeviceGray", 8, bytes(alpha)),
        12: pdfobjects.stream(b"/Type /XObject /Subtype /Image /ImageMask true /Width %d /Height %d" % (n, n),
                              bytes(stencil), True),
        13: image(n, n, b"/DeviceGray", 8, bytes(grey), b"/Mask [0 60]"),
        14: image(n, n, b"/DeviceRGB", 8, bytes(rgb)),
        15: image(n // 2, n // 2, b"/DeviceGray", 8, bytes(alpha[: (n // 2) * (n // 2)])),
        16: b"<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 17 0 R >> >>",
        17: pdfobjects.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceGray >> "
                              b"/Resources << /XObject << /M 15 0 R >> >>", b"q 1 0 0 1 0 0 cm /M Do Q"),
    }
    inline = zlib.compress(bytes(grey[: 32 * 32]))
    kids = []
    num = 100
    for p in range(pages):
        content = []
        # The soft-masked image three times, one mirrored, one under a
        # triangle clip.
        content.append(b"q 120 0 0 120 20 600 cm /A Do Q")
        content.append(b"q -120 0 0 120 280 600 cm /A Do Q")
        content.append(b"q 300 600 m 420 600 l 360 720 l h W n 120 0 0 120 300 600 cm /A Do Q")
        # The stencil in two colours and cropped by a rectangle.
        content.append(b"q 1 0 0 rg 100 0 0 100 20 450 cm /S Do Q")
        content.append(b"q 0 0 1 rg 100 0 0 100 140 450 cm /S Do Q")
        content.append(b"q 0 0.5 0 rg 260 450 50 100 re W n 100 0 0 100 260 450 cm /S Do Q")
        # The colour key image, and the plain image under a soft mask.
        content.append(b"q 100 0 0 100 20 300 cm /K Do Q")
        content.append(b"q /GS1 gs 100 0 0 100 140 300 cm /P Do Q")
        content.append(b"q 100 0 0 100 260 300 cm /P Do Q")
        # Inline images, the second under a circle-like clip.
        ii = b"BI /W 32 /H 32 /CS /G /BPC 8 /F /Fl ID " + inline + b" EI"
        content.append(b"q 80 0 0 80 20 150 cm " + ii + b" Q")
        content.append(b"q 180 150 m 260 150 l 260 230 l 220 250 l 180 230 l h W n 80 0 0 80 180 150 cm " + ii + b" Q")
        data = b"\n".join(content)
        objs[num + 1] = pdfobjects.stream(b"", data, True)
        objs[num] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /A 10 0 R "
                     b"/S 12 0 R /K 13 0 R /P 14 0 R >> /ExtGState << /GS1 16 0 R >> >> /Contents %d 0 R >>" % (num + 1))
        kids.append(b"%d 0 R" % num)
        num += 2
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    with open(out, "wb") as f:
        f.write(pdfobjects.build(objs))


if __name__ == "__main__":
    main()
