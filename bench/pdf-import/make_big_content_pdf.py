#!/usr/bin/python3
"""Writes a one-page PDF whose single content stream is large, for the
import's memory per content byte: RUNS text runs and as many paths
(16,384 each by default, about 3.3 MB of content, stored uncompressed).

Usage: make_big_content_pdf.py OUT.pdf [RUNS]
"""
import random
import sys

WORDS = ("the quick brown fox jumps over lazy dog invoice amount total page line text import document "
         "folio leaf paper value number account record field table order customer street city").split()


def content(runs):
    rnd = random.Random(16)
    out = []
    for i in range(runs):
        x, y = 20 + (i % 7) * 80, 20 + (i // 7) % 560
        words = " ".join(rnd.choice(WORDS) for _ in range(9))
        out.append(f"BT /F1 6 Tf 1 0 0 1 {x} {y} Tm ({words}) Tj ET\n")
        r, g, b = (rnd.random() for _ in range(3))
        out.append(f"{r:.3f} {g:.3f} {b:.3f} rg {x} {y} m {x + 30.5} {y + 2.25} l "
                   f"{x + 40.125} {y + 10.5} {x + 20.75} {y + 12.25} {x + 5.5} {y + 6.75} c h f\n")
    return "".join(out).encode()


def main():
    out = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 16384
    data = content(runs)
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    pdf = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        pdf += b"%010d 00000 n \n" % o
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(out, "wb").write(pdf)


if __name__ == "__main__":
    main()
