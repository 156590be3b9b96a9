#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_object_uncached: small classic
PDFs whose objects hold every kind of value the uncached reading parses
(numbers in their odd spellings, escaped names, literal and hex strings,
nesting, entries that are or lead to null), the objects it leaves to the
library (a stream, a reference as a whole object, a repeated key, damage) and
an incremental update.

Usage: make_pdf_object_uncached_seeds.py   (from the repository root)
"""
import os
import sys

OUT = "fuzz/corpus/pdf_object_uncached"

sys.path.insert(0, "tests/fixtures/pdf")
import pdfobjects  # noqa: E402

CATALOG = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [] /Count 0 >>"}


def classic(objects):
    objs = dict(CATALOG)
    objs.update(objects)
    return pdfobjects.build(objs)


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "numbers.pdf": classic({3: b"[1 -2 +3 0.5 -.25 4. +.5 007 -0 123456789012 3.14159265358979323846 1e5]"}),
        "strings.pdf": classic({3: b"<< /A#20B /x#2Fy /S (a\\(b\\)c\\n\\101\\\r\nd) /H <48 656c6C6f> /B <00ff> "
                                   b"/O <414> /N (a (b) c) /E () >>"}),
        "nulls.pdf": classic({3: b"<< /N null /ToNull 4 0 R /ToMissing 99 0 R /Keep 5 0 R /Arr [null 4 0 R 99 0 R] >>",
                              4: b"null", 5: b"<< /Deep [[[<< /K [1 2 3] >>]]] /T true /F false >>"}),
        "library.pdf": classic({3: b"<< /Length 3 >>\nstream\nabc\nendstream", 4: b"5 0 R", 5: b"<< /C 4 0 R /S 3 0 R >>",
                                6: b"<< /K 1 /K 2 >>", 7: b"<< /K >>", 8: b"[1 2 foo]", 9: b"99999999999999999999999",
                                10: b"<< /R 0 0 R /R2 1 -1 R >>"}),
    }
    base = classic({3: b"<< /Old true >>"})
    prev = int(base[base.rindex(b"startxref") + 10:].split()[0])
    at = len(base)
    update = b"3 0 obj\n<< /New 1 /A 2 0 R >>\nendobj\n"
    xref = at + len(update)
    seeds["update.pdf"] = (base + update + b"xref\n3 1\n%010d 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Prev %d >>\n"
                           b"startxref\n%d\n%%%%EOF\n" % (at, prev, xref))
    for name, body in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(body)


if __name__ == "__main__":
    main()
