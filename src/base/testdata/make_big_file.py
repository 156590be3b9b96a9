#!/usr/bin/env python3
"""Writes SIZE bytes of reproducible, non-repeating data to PATH.

Used to make the large embedded-file test input at build time, so no large
file is committed. Block i is SHA-256 of "folivant-embed-" followed by i as
8 little-endian bytes.
"""
import hashlib
import os
import sys


def main() -> None:
    path, size = sys.argv[1], int(sys.argv[2])
    out = bytearray()
    i = 0
    while len(out) < size:
        out += hashlib.sha256(b"folivant-embed-" + i.to_bytes(8, "little")).digest()
        i += 1
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out[:size])
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
