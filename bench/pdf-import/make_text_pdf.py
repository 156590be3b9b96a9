#!/usr/bin/python3
"""Writes a long text PDF for timing the PDF import end to end: PAGES pages
(800 by default) of running text in Helvetica, 52 lines a page, each line
drawn as its own text object as most producers do.

Usage: make_text_pdf.py OUT.pdf [PAGES]
"""
import random
import sys

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

WORDS = ("the quick brown fox jumps over lazy dog invoice amount total page line text import document "
         "folio leaf paper value number account record field table order customer street city").split()


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 800
    rnd = random.Random(77)
    c = canvas.Canvas(out, pagesize=A4, invariant=1)
    for p in range(pages):
        c.setFont("Helvetica", 10)
        y = 800
        for _ in range(52):
            c.drawString(50, y, " ".join(rnd.choice(WORDS) for _ in range(14)))
            y -= 14.5
        c.drawString(290, 30, str(p + 1))
        c.showPage()
    c.save()


if __name__ == "__main__":
    main()
