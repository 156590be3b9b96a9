#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/form_metadata: stored form records
as JSON (usable, another version, damaged, a refused element) and small PDFs
carrying a record in their information dictionary as a hexadecimal string, a
literal string, a string object of its own, a number, or not at all.

Usage: make_form_metadata_seeds.py   (from the repository root)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "pdf"))
import pdfobjects  # noqa: E402

OUT = "fuzz/corpus/form_metadata"

ELEMENT = ('{"id":"e1","type":"text_field","name":"Name","position":{"x":20,"y":30},'
           '"size":{"width":80,"height":8},"rotation":0,"visible":true,"zIndex":0,'
           '"style":{"font_size":10},"field_name":"Last name","options":["a","b"]}')
GOOD = '{"version":1,"pages":{"1":{"p1_Last_name":%s},"2":{}}}' % ELEMENT


def pdf(info_entries, extra_objects=()):
    """A one-page PDF whose Info dictionary (object 4) holds info_entries."""
    objs = [b"<</Type/Catalog/Pages 2 0 R>>",
            b"<</Type/Pages/Kids[3 0 R]/Count 1>>",
            b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>",
            b"<<" + info_entries + b">>"] + list(extra_objects)
    return pdfobjects.build(objs, header=b"%PDF-1.7\n", trailer="<</Size {size}/Root 1 0 R/Info 4 0 R>>")


def literal(text):
    return b"(" + text.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def main():
    os.makedirs(OUT, exist_ok=True)
    good = GOOD.encode()
    seeds = {
        "record.json": good,
        "record-version2.json": good.replace(b'"version":1', b'"version":2'),
        "record-damaged.json": good[: len(good) // 2],
        "record-bad-element.json": b'{"version":1,"pages":{"1":{"p1_a":{"id":7}}}}',
        "record-no-pages.json": b'{"version":1}',
        "hex.pdf": pdf(b"/Producer(x)/FolivantFormLayout<" + good.hex().encode() + b">"),
        "literal.pdf": pdf(b"/FolivantFormLayout" + literal(good)),
        "indirect.pdf": pdf(b"/FolivantFormLayout 5 0 R", [literal(good)]),
        "number.pdf": pdf(b"/FolivantFormLayout 42"),
        "empty.pdf": pdf(b"/FolivantFormLayout()"),
        "none.pdf": pdf(b"/Producer(x)"),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
