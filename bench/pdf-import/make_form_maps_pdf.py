#!/usr/bin/python3
"""Writes a PDF of PAGES pages (4 by default) and FORMS form XObjects (270 by
default) that list one another in their XObject maps: each form's own
resource dictionary names MAP other forms (135 by default, 36,450 map
entries in all) and one font, and its content shows a line of text and
draws two more (form i draws 2i+1 and 2i+2, so each is drawn once per page);
each page draws the first. For the time the
import takes per map entry against per distinct form.

Usage: make_form_maps_pdf.py OUT.pdf [FORMS] [MAP] [PAGES]
"""
import sys


def main():
    out = sys.argv[1]
    forms = int(sys.argv[2]) if len(sys.argv) > 2 else 270
    per_map = int(sys.argv[3]) if len(sys.argv) > 3 else 135
    pages = int(sys.argv[4]) if len(sys.argv) > 4 else 4

    # 1 catalog, 2 pages, 3 font, 4.. forms, then pages and their contents.
    font = 3
    first_form = 4
    first_page = first_form + forms
    objs = {}
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    for i in range(forms):
        names = []
        for k in range(per_map):
            j = (i + 1 + k) % forms
            names.append(b"/Fm%d %d 0 R" % (j, first_form + j))
        # A binary tree: each form drawn once, through the map of its parent.
        draws = b"".join(b"q 0.5 0 0 0.5 10 10 cm /Fm%d Do Q\n" % c for c in (2 * i + 1, 2 * i + 2)
                         if c < forms and c - i - 1 < per_map)
        data = b"BT /F1 9 Tf 10 %d Td (form %d text) Tj ET\n" % (20 + i % 50, i) + draws
        objs[first_form + i] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 600 800] "
                                b"/Resources << /Font << /F1 %d 0 R >> /XObject << %s >> >> /Length %d >>\n"
                                b"stream\n" % (font, b" ".join(names), len(data)) + data + b"\nendstream")
    kids = []
    for p in range(pages):
        page = first_page + 2 * p
        content = page + 1
        kids.append(b"%d 0 R" % page)
        names = b" ".join(b"/Fm%d %d 0 R" % (j, first_form + j) for j in range(min(forms, per_map)))
        data = b"q 1 0 0 1 0 0 cm /Fm0 Do Q\n"
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                      b"/Resources << /Font << /F1 %d 0 R >> /XObject << %s >> >> >>" % (content, font, names))
        objs[content] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
    objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), pages)

    pdf = bytearray(b"%PDF-1.7\n")
    size = max(objs) + 1
    offsets = [0] * size
    for num in sorted(objs):
        offsets[num] = len(pdf)
        pdf += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        pdf += b"%010d 00000 n \n" % offsets[num]
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(out, "wb") as f:
        f.write(pdf)


if __name__ == "__main__":
    main()
