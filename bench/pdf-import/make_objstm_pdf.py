#!/usr/bin/python3
"""Writes a one-page PDF whose objects (catalog, page tree, page, font and
OBJECTS private data objects shaped like structure elements, 65,000 by
default, reached only through the catalog's /PieceInfo) all sit in one compressed
object stream behind a cross-reference stream, with one content stream of
RUNS paths and a text line every 25 of them (5,200 by default, about 3.3 MB).
For the import's memory when reading one object would parse the whole
object stream: nothing but the page and its font is needed to import it.

Usage: make_objstm_pdf.py OUT.pdf [OBJECTS] [RUNS]
"""
import random
import struct
import sys
import zlib


def content(runs):
    """A drawing: RUNS filled paths of twelve curves each, and a text line
    every 25 paths, on lines of their own (text piled on one spot makes
    text extractors slow for reasons of their own)."""
    rnd = random.Random(16)
    out = []
    for i in range(runs):
        if i % 25 == 0:
            line = i // 25
            out.append(f"BT /F1 6 Tf 1 0 0 1 {20 + (line // 110) * 100} {770 - (line % 110) * 7} Tm "
                       f"(label {line} of the drawing) Tj ET\n")
        x, y = rnd.uniform(20, 560), rnd.uniform(20, 740)
        pts = " ".join(f"{x + rnd.uniform(-30, 30):.3f} {y + rnd.uniform(-30, 30):.3f}" for _ in range(3))
        curves = " c ".join(pts for _ in range(12))
        out.append(f"{rnd.random():.3f} {rnd.random():.3f} {rnd.random():.3f} rg {x:.3f} {y:.3f} m {curves} c h f\n")
    return "".join(out).encode()


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 65000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5200
    data = content(runs)

    # Object numbers: 1 catalog, 2 pages, 3 page, 4 font, 5 structure tree
    # root, 6.. structure elements; then the content stream, the object
    # stream and the cross-reference stream.
    first_elem = 6
    content_num = first_elem + count
    objstm_num = content_num + 1
    xref_num = objstm_num + 1
    packed = {
        1: b"<< /Type /Catalog /Pages 2 0 R /PieceInfo << /Folivant << /Private 5 0 R >> >> >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
           b"/Resources << /Font << /F1 4 0 R >> >> /StructParents 0 >>" % content_num,
        4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        5: b"<< /K [%s] >>" % b" ".join(b"%d 0 R" % n for n in range(first_elem, first_elem + min(count, 64))),
    }
    for i in range(count):
        num = first_elem + i
        parent = 5 if i < 64 else first_elem + (i - 64) // 8
        kids = b" ".join(b"%d 0 R" % k for k in range(first_elem + 64 + i * 8, min(first_elem + 64 + i * 8 + 8, first_elem + count)))
        packed[num] = (b"<< /S /Span /P %d 0 R /Pg 3 0 R /K [%s %d] "
                       b"/A << /O /Layout /BBox [%d.5 %d.25 %d.75 %d.5] /Placement /Inline >> "
                       b"/ActualText (element %d) >>" % (parent, kids, i, i % 600, i % 700, i % 600 + 40, i % 700 + 9, i))
    header = []
    body = bytearray()
    for num in sorted(packed):
        header.append(b"%d %d" % (num, len(body)))
        body += packed[num] + b"\n"
    head = b" ".join(header) + b"\n"
    stm = zlib.compress(head + bytes(body), 6)

    pdf = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    offsets[content_num] = len(pdf)
    zdata = zlib.compress(data, 6)
    pdf += b"%d 0 obj\n<< /Length %d /Filter /FlateDecode >>\nstream\n" % (content_num, len(zdata)) + zdata + b"\nendstream\nendobj\n"
    offsets[objstm_num] = len(pdf)
    pdf += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Length %d /Filter /FlateDecode >>\nstream\n"
            % (objstm_num, len(packed), len(head), len(stm)) + stm + b"\nendstream\nendobj\n")
    offsets[xref_num] = len(pdf)
    size = xref_num + 1
    rows = bytearray()
    index_in_stream = {num: k for k, num in enumerate(sorted(packed))}
    for num in range(size):
        if num == 0:
            rows += struct.pack(">BIH", 0, 0, 65535)
        elif num in index_in_stream:
            rows += struct.pack(">BIH", 2, objstm_num, index_in_stream[num])
        else:
            rows += struct.pack(">BIH", 1, offsets[num], 0)
    xz = zlib.compress(bytes(rows), 6)
    pdf += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d /Filter /FlateDecode >>\nstream\n"
            % (xref_num, size, len(xz)) + xz + b"\nendstream\nendobj\n")
    pdf += b"startxref\n%d\n%%%%EOF\n" % offsets[xref_num]
    with open(out, "wb") as f:
        f.write(pdf)


if __name__ == "__main__":
    main()
