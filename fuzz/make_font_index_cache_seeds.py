#!/usr/bin/python3
"""Writes the seed caches kept in fuzz/corpus/font_index_cache.

Cache files of the font index as fuzz_font_index_cache.cpp reads them: the
font folder holds face.ttf (10 bytes, modified at 1000000000 s), and "@DIR@"
stands for the folder. Seeds: a cache that matches (its face is taken), one
whose stamp differs (the file is read again), an older version, and damaged
ones (wrong types, out-of-range weight, width and index, a face without a
family, truncated JSON), each of which is ignored whole.

Usage: make_font_index_cache_seeds.py   (writes next to this script)
"""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "font_index_cache")
PATH = "@DIR@/face.ttf"
STAMP = {"size": 10, "mtime_ns": str(1000000000 * 10**9)}


def face(family="Fuzz Sans", sub="Regular", index=0, weight=400, width=5, italic=False):
    return [family, sub, family + " " + sub, family.replace(" ", "") + "-" + sub, family, "", index, weight,
            width, italic]


def cache(faces, version=2, stamp=STAMP, path=PATH):
    return json.dumps({"version": version, "files": [dict(path=path, faces=faces, **stamp)]})


SEEDS = {
    "match": cache([face()]),
    "collection": cache([face(), face(sub="Bold Italic", index=1, weight=700, italic=True),
                         face(family="Fuzz Narrow", index=2, width=3)]),
    "stale-stamp": cache([face()], stamp={"size": 11, "mtime_ns": "1"}),
    "other-file": cache([face()], path="@DIR@/missing.ttf"),
    "version-1": json.dumps({"version": 1, "files": [dict(path=PATH, faces=[face()[:4]], **STAMP)]}),
    "weight-zero": cache([face(weight=0)]),
    "width-ten": cache([face(width=10)]),
    "index-negative": cache([face(index=-1)]),
    "index-fraction": cache([face(index=0.5)]),
    "no-family": cache([face(family="")]),
    "italic-text": cache([face()[:9] + ["yes"]]),
    "short-face": cache([face()[:6]]),
    "mtime-number": cache([face()], stamp={"size": 10, "mtime_ns": 1000000000 * 10**9}),
    "truncated": cache([face()])[:40],
    "not-json": "font-index\n",
}


def main():
    os.makedirs(ROOT, exist_ok=True)
    for name, text in SEEDS.items():
        with open(os.path.join(ROOT, name + ".json"), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
