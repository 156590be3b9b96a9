#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_interpreter: hand-written
content streams around the interpreter's edges (operands by position,
clips, saved states, forms drawing themselves, hidden sections, colours,
patterns, shadings, text) and the page contents of the reportlab page of
tests/fixtures/pdf/make_interpreter_fixtures.py.

Besides, the page contents of what ordinary producers write, as the PDF
import seeds hold them (make_pdf_import_seeds.py: TeX, cairo, Ghostscript
of groff, the project's own writer, a form-heavy page), each under 16 KB.

Usage: make_pdf_interpreter_seeds.py   (from the repository root)
"""
import os
import re
import subprocess
import tempfile

OUT = "fuzz/corpus/pdf_interpreter"

SEEDS = {
    "paint.txt": b"10 20 100 50 re f 0 1 -1 0 0 0 cm 2 w 1 J 2 j 4 M 0 0 5 5 re S 0 0 m 1 1 l 2 2 3 3 4 4 c "
                 b"5 5 6 6 v 7 7 8 8 y h B* b b* s F f*",
    "operands.txt": b"1 2 3 4 5 cm q 1 2 3 4 5 cm /a /b re f 1e400 -1e400 0 0 re f Q Q Q EMC d0 d1 ri i BX EX",
    "clip.txt": b"q 0 0 100 100 re W Q n 50 50 100 100 re f 0 0 10 10 re W* n 10.5 0 m 10.9 0 l 10.9 5 l f "
                b"q 0 0 0 0 re W n 1 1 2 2 re f Q 200 200 m 300 300 l W n 0 0 1 1 re f",
    "forms.txt": b"q 2 0 0 2 0 0 cm /G0 gs /Fm0 Do /Hx Do Q /OC /L1 BDC 1 0 0 rg /Fm0 Do 0 0 1 1 re f EMC "
                 b"0 0 1 1 re f",
    "colour.txt": b"/CS0 cs 0.1 0.2 0.3 sc /CS1 CS 0.5 SC /P0 scn 0 0 9 9 re f /P1 scn 0 0 9 9 re f /P1 SCN "
                  b"0 0 9 9 re S 0.2 0.4 0.6 sc 0 0 0 1 k 1 0 0 0 K 0.5 g 0.5 G 1 0 0 rg 0 1 0 RG /Sh0 sh "
                  b"0 0 50 50 re W n /Sh1 sh",
    "text.txt": b"BT /F1 12 Tf 3 Ts 100 700 Td (x) Tj 3 Tr (ab) Tj 0 Tr 50 Tz 2 Tc 3 Tw 14 TL T* (cd) ' "
                b"1 2 (ef) \" [(A) -250 (B)] TJ 0 1 -1 0 100 700 Tm (up) Tj 1 0 0.25 1 0 0 Tm <4142> Tj ET",
    "images.txt": b"q -10 0 0 20 100 200 cm /Im1 Do Q 0 0 100 100 re W n q 50 0 0 50 75 25 cm /Im1 Do Q "
                  b"q 14.1 14.1 -14.1 14.1 114.6 10 cm /Im2 Do Q q 0 0 0 0 0 0 cm /Im3 Do Q "
                  b"BI /W 1 /H 1 /BPC 8 /CS /G ID \x00 EI",
    "saves.txt": b"q " * 4100 + b"0 1 0 rg " + b"Q " * 4100 + b"0 0 1 1 re f",
    "unterminated.txt": b"BT /F1 12 Tf (never closed",
}


def page_contents(pdf, tmp):
    """The decoded content of each page of `pdf`, in page order."""
    qdf = os.path.join(tmp, "page.qdf")
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, qdf], check=True, capture_output=True)
    data = open(qdf, "rb").read()
    return [m.group(1) for m in re.finditer(rb"%% Contents for page \d+\n.*?\nstream\n(.*?)\nendstream", data, re.S)]


def producer_seeds():
    import sys
    sys.path.insert(0, "fuzz")
    import make_pdf_import_seeds
    with tempfile.TemporaryDirectory() as tmp:
        for name, path in make_pdf_import_seeds.producer_seeds(tmp).items():
            if name.startswith("damaged-"):
                continue
            for i, content in enumerate(page_contents(path, tmp)):
                if 0 < len(content) <= make_pdf_import_seeds.MAX_SEED:
                    with open(os.path.join(OUT, "%s-page%d.txt" % (name[:-4], i + 1)), "wb") as f:
                        f.write(content)


def main():
    os.makedirs(OUT, exist_ok=True)
    producer_seeds()
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", "tests/fixtures/pdf/make_interpreter_fixtures.py", tmp], check=True)
        qdf = os.path.join(tmp, "reportlab.qdf")
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", os.path.join(tmp, "reportlab.pdf"), qdf],
                       check=True)
        data = open(qdf, "rb").read()
        for i, m in enumerate(re.finditer(rb"%% Contents for page \d+\n.*?\nstream\n(.*?)\nendstream", data, re.S)):
            with open(os.path.join(OUT, "reportlab-page%d.txt" % (i + 1)), "wb") as f:
                f.write(m.group(1))


if __name__ == "__main__":
    main()
