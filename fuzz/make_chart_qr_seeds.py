#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/chart_qr: bound chart data texts
(records, odd values, labels of many code points, a non-array) behind a 0 byte,
a small PNG logo behind a 1 byte, and data URLs (PNG, GIF media type, broken
base64) behind a 2 byte.

Usage: make_chart_qr_seeds.py   (from the repository root)
"""
import base64
import json
import os
import struct
import zlib

OUT = "fuzz/corpus/chart_qr"


def png(w, h):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes([30, 144, 255, 255]) * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "records": b"\0" + json.dumps([{"label": "Q1", "value": "12.5"}, {"label": 2024, "value": 7},
                                       {"label": None, "value": 0}, {"value": True}]).encode(),
        "labels": b"\0" + json.dumps([{"label": "\u00e4" * 40, "value": 1e-05},
                                      {"label": "x", "value": 1.5e6}]).encode(),
        "mixed": b"\0" + b'[null, {"value": -1}, {"value": " 3 "}, 4]',
        "object": b"\0" + b'{"label": "a", "value": 1}',
        "logo": b"\1" + png(4, 3),
        "url": b"\2" + b"data:image/png;base64," + base64.b64encode(png(2, 2)),
        "gif": b"\2" + b"data:image/gif;base64,R0lGODlhAQABAAAAACw=",
        "broken": b"\2" + b"data:image/jpeg;base64,@@@",
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
