#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/barcode: one text per symbology (the
first byte selects it, see fuzz_barcode.cpp), good ones and refused ones.

Usage: make_barcode_seeds.py   (from the repository root)
"""
import os

OUT = "fuzz/corpus/barcode"

# Low three bits: 0 QR, 1 Aztec, 2 PDF417, 3 Data Matrix, 4 Code 39,
# 5 Code 128, 6 EAN, 7 QR module matrix (bits 5..7 a forced version / 5).
# Bits 3..4: the QR level.
SEEDS = {
    "qr-generic": (0x18, b"https://example.com/?q=1"),
    "aztec": (1, b"Hello Aztec"),
    "pdf417": (2, b"PDF417 \xc3\xa9"),
    "datamatrix": (3, b"A"),
    "code39-full-ascii": (4, b"Folivant-42 $%+/*\x00\x7f"),
    "code39-not-ascii": (4, b"caf\xc3\xa9"),
    "code128": (5, b"Folivant 128"),
    "ean13": (6, b"5901234123457"),
    "ean13-bad-check": (6, b"5901234123458"),
    "ean8-no-check": (6, b"9638507"),
    "qr-matrix-auto": (7, b"HELLO WORLD"),
    "qr-matrix-forced": (0x27, b"x" * 100),
    "qr-matrix-nul": (7, b"a\x00b"),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (sel, text) in SEEDS.items():
        with open(os.path.join(OUT, name + ".bin"), "wb") as f:
            f.write(bytes([sel]) + text)


if __name__ == "__main__":
    main()
