#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_post: the small PDFs of the
post-processing tests (tests/fixtures/pdf/make_pdf_fixtures.py, including
the qpdf-made cross-reference-stream and encrypted variants) and a few cut
or damaged ones around the trailer.

Usage: make_pdf_post_seeds.py   (from the repository root)
"""
import os
import shutil
import subprocess
import tempfile

OUT = "fuzz/corpus/pdf_post"
KEEP = ["info.pdf", "noinfo11.pdf", "eof-noline.pdf", "three.pdf", "inherited.pdf", "form.pdf",
        "noroot.pdf", "nomediabox.pdf", "xrefstream.pdf", "encrypted.pdf", "a4-rotm90.pdf"]


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", "tests/fixtures/pdf/make_pdf_fixtures.py", tmp], check=True)
        for name in KEEP:
            shutil.copy(os.path.join(tmp, name), os.path.join(OUT, name))
        with open(os.path.join(tmp, "info.pdf"), "rb") as f:
            info = f.read()
    seeds = {
        "cut-before-trailer.pdf": info[:info.rfind(b"trailer")],
        "startxref-letters.pdf": info[:info.rfind(b"startxref")] + b"startxref\nabc\n%%EOF\n",
        "startxref-huge.pdf": info[:info.rfind(b"startxref")] + b"startxref\n1234567890123456789012345\n%%EOF\n",
        "info-not-dict.pdf": info.replace(b"/Info 5 0 R", b"/Info 3 0 R"),
        "info-dangling.pdf": info.replace(b"/Info 5 0 R", b"/Info 40 0 R"),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
