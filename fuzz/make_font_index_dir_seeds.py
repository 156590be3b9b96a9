#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/font_index_dir.

Each seed is a folder's worth of font files for the font index, cut at
"@NEXT@" lines: small SFNT fonts made here (a 'name' table and an 'OS/2'
table, nothing else: all the index reads), a collection of two, damaged
ones (a table running past the end, a bad count) and files that are no
font, so the batched reads meet every outcome at once.

Usage: make_font_index_dir_seeds.py   (writes next to this script)
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "font_index_dir")
CUT = b"@NEXT@\n"


def name_table(names):
    """Format 0, Windows Unicode English: {nameID: text}."""
    records, storage = [], b""
    for nid, text in sorted(names.items()):
        data = text.encode("utf-16-be")
        records.append(struct.pack(">HHHHHH", 3, 1, 0x409, nid, len(data), len(storage)))
        storage += data
    head = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records))
    return head + b"".join(records) + storage


def os2_table(weight, width, italic):
    t = bytearray(78)
    struct.pack_into(">HhHH", t, 0, 0, 500, weight, width)
    struct.pack_into(">H", t, 62, 1 if italic else 0x40)
    return bytes(t)


def sfnt(tables, base=0):
    """An SFNT of the given {tag: bytes}, its offsets counted from base."""
    tags = sorted(tables)
    head = struct.pack(">IHHHH", 0x00010000, len(tags), 16, 0, 0)
    offset = 12 + 16 * len(tags)
    dirs, body = b"", b""
    for tag in tags:
        data = tables[tag]
        dirs += struct.pack(">4sIII", tag.encode(), 0, base + offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return head + dirs + body


def font(family, sub="Regular", weight=400, width=5, italic=False, typo=None):
    names = {1: family, 2: sub, 4: family + " " + sub, 6: (family + "-" + sub).replace(" ", "")}
    if typo:
        names[16] = typo
    return sfnt({"name": name_table(names), "OS/2": os2_table(weight, width, italic)})


def collection(fonts_args):
    n = len(fonts_args)
    header = 12 + 4 * n
    parts, offsets, at = [], [], header
    for args in fonts_args:
        # Offsets inside a collection count from the file's start.
        f = sfnt({"name": name_table({1: args[0], 2: args[1]}), "OS/2": os2_table(args[2], 5, False)}, base=at)
        offsets.append(at)
        parts.append(f)
        at += len(f)
    return struct.pack(">4sII", b"ttcf", 0x00010000, n) + b"".join(struct.pack(">I", o) for o in offsets) + b"".join(parts)


def seed(files):
    return CUT.join(files)


def main():
    os.makedirs(ROOT, exist_ok=True)
    family = [font("Seed Sans"), font("Seed Sans", "Bold", 700), font("Seed Sans", "Italic", 400, 5, True),
              font("Seed Sans", "Condensed Light", 300, 3, False, "Seed Sans Narrow")]
    good = font("Other Face", "Book", 450)
    damaged_count = bytearray(good)
    struct.pack_into(">H", damaged_count, 4, 500)
    cut_short = good[: len(good) // 2]
    seeds = {
        "family": seed(family * 4),
        "mixed": seed(family + [good, bytes(damaged_count), cut_short, b"not a font", b"", b"OTTO", b"true"] +
                      [font("F%d" % i) for i in range(8)]),
        "collection": seed([collection([("Coll A", "Regular", 400), ("Coll A", "Bold", 700)])] + family * 4),
        "many": seed([font("Many %d" % i, "Regular", 100 * (1 + i % 9)) for i in range(40)]),
        "one": family[0],
    }
    for name, data in seeds.items():
        with open(os.path.join(ROOT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
