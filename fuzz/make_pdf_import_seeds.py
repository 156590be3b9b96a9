#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_import: the small PDFs of the
import tests (tests/fixtures/pdf/make_import_fixtures.py: page boxes, user
units, inherited fonts, form XObjects, optional content, damaged pages, a
reportlab file with an outline and tags), a few cut or edited ones, and the
page-node pages (tests/fixtures/pdf/make_page_nodes_fixtures.py).

Usage: make_pdf_import_seeds.py   (from the repository root)
"""
import os
import shutil
import subprocess
import tempfile

OUT = "fuzz/corpus/pdf_import"
KEEP = ["sizes.pdf", "userunit.pdf", "userunit-bad.pdf", "nopages.pdf", "basefonts.pdf", "xobjects.pdf",
        "oc.pdf", "oc-off.pdf", "damaged.pdf", "deep-page.pdf", "three.pdf", "outline-tagged.pdf"]
NODE_SEEDS = ["lines.pdf", "dots40.pdf", "triangles.pdf", "thin.pdf", "fonts.pdf", "images.pdf", "opacity.pdf",
              "nores.pdf"]
IMAGE_SEEDS = ["smask", "mask", "mask_decode", "colorkey", "shortmask", "hugemask", "hugeimage", "forms", "stencil",
               "thrice", "chainbomb", "reportlab_jpeg"]


def cycle(data):
    """The chain's last form (written last) names the first."""
    data = data.replace(b"(last) Tj", b"/X1 Do   ")
    at = data.rfind(b"/Resources << >>")
    return data[:at] + b"/Resources << /XObject << /X1 20 0 R >> >>" + data[at + len(b"/Resources << >>"):]


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", "tests/fixtures/pdf/make_import_fixtures.py", tmp] + KEEP, check=True)
        for name in KEEP:
            shutil.copy(os.path.join(tmp, name), os.path.join(OUT, name))
        with open(os.path.join(tmp, "xobjects.pdf"), "rb") as f:
            xobjects = f.read()
        with open(os.path.join(tmp, "oc.pdf"), "rb") as f:
            oc = f.read()
    seeds = {
        # The chain's last form names the first: a cycle only the depth limit ends.
        "xobjects-cycle.pdf": cycle(xobjects),
        "xobjects-cut.pdf": xobjects[: len(xobjects) // 2],
        "oc-ocmd-self.pdf": oc.replace(b"/OCGs [5 0 R 6 0 R] /P /AllOn", b"/OCGs 10 0 R /P /AllOn   "),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    # Pages that reach every node kind: text frames, rectangles, paths, dot
    # artwork merged into one shape, image frames and a missing image.
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", "tests/fixtures/pdf/make_page_nodes_fixtures.py", tmp], check=True)
        for name in NODE_SEEDS:
            shutil.copy(os.path.join(tmp, name), os.path.join(OUT, "nodes-" + name))
    # Images with soft masks, explicit masks, colour keys, stencils, forms
    # and declared sizes past the pixel cap
    # (tests/fixtures/pdf/make_image_import_fixtures.py).
    import sys
    sys.path.insert(0, "tests/fixtures/pdf")
    import make_image_import_fixtures
    with tempfile.TemporaryDirectory() as tmp:
        for name, path in make_image_import_fixtures.make(tmp).items():
            if name in IMAGE_SEEDS:
                shutil.copy(path, os.path.join(OUT, "images-" + name + ".pdf"))


if __name__ == "__main__":
    main()
