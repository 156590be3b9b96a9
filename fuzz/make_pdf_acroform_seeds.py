#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_acroform: the PDFs of the form
and annotation import tests (tests/fixtures/pdf/make_annotation_fixtures.py:
a reportlab AcroForm, links and markup, widgets, a round-trip record, date
actions, damaged entries) and a few cut or edited ones.

Usage: make_pdf_acroform_seeds.py   (from the repository root)
"""
import os
import sys
import tempfile

OUT = "fuzz/corpus/pdf_acroform"


def main():
    sys.path.insert(0, "tests/fixtures/pdf")
    import make_annotation_fixtures
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        paths = make_annotation_fixtures.make(tmp)
        data = {}
        for name, path in paths.items():
            with open(path, "rb") as f:
                data[name] = f.read()
    seeds = dict(data)
    annots = data["annots.pdf"]
    seeds.update({
        # Cut short: the library rebuilds what it can of the cross references.
        "annots-cut.pdf": annots[: len(annots) * 2 // 3],
        # Every Rect an indirect reference to the page tree, every Parent to a widget.
        "annots-rect-pages.pdf": annots.replace(b"/Rect [", b"/Rect 2 0 R /X ["),
        "annots-parent-loop.pdf": annots.replace(b"/Parent 37 0 R", b"/Parent 36 0 R"),
        # QuadPoints and Dest arrays emptied, actions made names.
        "annots-empty.pdf": annots.replace(b"/QuadPoints [", b"/QuadPoints [] /X [").replace(b"/D [", b"/D [] /X ["),
        "roundtrip-damaged-record.pdf": data["roundtrip.pdf"].replace(b"/FolivantFormLayout <7b", b"/FolivantFormLayout <5b"),
    })
    for name, body in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(body)


if __name__ == "__main__":
    main()
