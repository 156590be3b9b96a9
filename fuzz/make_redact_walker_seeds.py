#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/redact_walker: content streams that
reach every branch of the redaction walker (text in each font, TJ arrays,
quotes, paths inside, across and outside the rectangles, clips, images,
forms, inline images, marked content with ActualText).

Usage: make_redact_walker_seeds.py   (from the repository root)
"""
import os

OUT = "fuzz/corpus/redact_walker"

SEEDS = {
    "text.txt": b"BT /F1 10 Tf 100 120 Td (AB A) Tj [(A) -500 (BA)] TJ 12 TL (A) ' 1 2 (AA) \" ET",
    "fonts.txt": b"BT /F2 10 Tf 90 110 Td <00410042> Tj /F3 20 Tf (AA) Tj /F4 8 Tf (x) Tj /F9 0 Tf (A) Tj ET",
    "paths.txt": b"1 0 0 rg 110 110 10 10 re f 0 0 m 300 310 l S 90 90 200 100 re W n 90 90 30 30 re W f* 0 0 5 5 re B",
    "xobjects.txt": b"q 50 0 0 50 120 120 cm /Im0 Do Q q 200 0 0 200 50 50 cm /Im1 Do Q q 1 0 0 1 90 90 cm /Fm0 Do /Fm9 Do Q",
    "inline.txt": b"q 80 0 0 80 90 90 cm BI /W 1 /H 1 ID abc EI Q BI ID xy EI z EI",
    "marked.txt": b"/Span <</ActualText (S) /Alt (a)>> BDC BT /F1 10 Tf 100 120 Td (A) Tj ET EMC /P /MC0 BDC EMC EMC",
    "state.txt": b"q 2 0 0 2 0 0 cm Q Q q 0 0 0 0 0 0 cm BT /F1 10 Tf (A) Tj ET",
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
