#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/filtered_rows: two bytes choosing
the image (rows - 1 modulo 32, row bytes modulo 64), then a zlib stream of
its filtered rows, compressed each way zlib can (stored, fixed codes, dynamic
codes, runs only) and a few that inflate refuses.

Usage: make_filtered_rows_seeds.py   (from the repository root)
"""
import os
import zlib

OUT = "fuzz/corpus/filtered_rows"


def rows(height, row_bytes, seed):
    out = bytearray()
    for y in range(height):
        out.append((y + seed) % 5)
        out += bytes(((x * 7 + y * 3 + seed) % 11) * (x % 3) for x in range(row_bytes))
    return bytes(out)


def compressed(data, level, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=15):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
    return c.compress(data) + c.flush()


SEEDS = {}
for name, (h, w, level, strategy, wbits) in {
        "stored": (4, 9, 0, zlib.Z_DEFAULT_STRATEGY, 15),
        "fixed": (3, 20, 6, zlib.Z_FIXED, 15),
        "dynamic": (31, 63, 9, zlib.Z_DEFAULT_STRATEGY, 15),
        "huffman_only": (16, 40, 6, zlib.Z_HUFFMAN_ONLY, 15),
        "runs": (12, 50, 6, zlib.Z_RLE, 15),
        "small_window": (20, 60, 6, zlib.Z_DEFAULT_STRATEGY, 9),
        "empty_rows": (8, 0, 6, zlib.Z_DEFAULT_STRATEGY, 15)}.items():
    SEEDS[name + ".bin"] = bytes([h - 1, w]) + compressed(rows(h, w, len(name)), level, strategy, wbits)
good = SEEDS["dynamic.bin"]
SEEDS["bad_checksum.bin"] = good[:-1] + bytes([good[-1] ^ 1])
SEEDS["trailing.bin"] = good + b"\0"
SEEDS["filter_type_7.bin"] = bytes([0, 3]) + zlib.compress(b"\x07abc")

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
