#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_paint (the paint fixture with
its shadings, meshes, masks and patterns on the first page's resources) and
fuzz/corpus/pdf_calc (calculator programs: the first byte picks the output
count and inputs).

Usage (from the repository root): fuzz/make_pdf_paint_seeds.py
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAINT = os.path.join(ROOT, "fuzz", "corpus", "pdf_paint")
CALC = os.path.join(ROOT, "fuzz", "corpus", "pdf_calc")

PROGRAMS = [
    b"\x00{ 2 copy add }",
    b"\x09{ 1 2 3 3 1 roll }",
    b"\x0a{ 0 { 5 } { 7 } ifelse }",
    b"\x00{ 30 sin -1 0 atan }",
    b"\x00{ 1 1 copy 2 copy 4 copy 8 copy 16 copy 32 copy 64 copy }",
    b"\x01{ 1 64 bitshift -8 -70 bitshift 7 0 idiv 7 0 mod not }",
    b"\x00" + b"{" * 70 + b" 1 " + b"}" * 70,
    b"\x0b{ dup 0.5 gt { pop 1 } if index copy roll exch }",
]


def main():
    os.makedirs(PAINT, exist_ok=True)
    os.makedirs(CALC, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(ROOT, "tests", "fixtures", "pdf", "make_paint_fixtures.py"), tmp],
                       check=True)
        with open(os.path.join(tmp, "paint.pdf"), "rb") as f:
            data = f.read()
    with open(os.path.join(PAINT, "paint.pdf"), "wb") as f:
        f.write(data)
    for i, p in enumerate(PROGRAMS):
        with open(os.path.join(CALC, "prog%02d" % i), "wb") as f:
            f.write(p)


if __name__ == "__main__":
    main()
