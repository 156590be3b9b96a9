#!/usr/bin/python3
"""Writes the seed caches kept in fuzz/corpus/font_index_cache.

Cache files of the font index as fuzz_font_index_cache.cpp reads them: the
font folder (modified at 1100000000 s) holds face.ttf (10 bytes, modified at
1000000000 s), and "@DIR@" stands for the folder. The caches are listed at
4000000000 s, so they are less than a day old (a cache listed over a day ago
is checked whole). Seeds: a cache whose folder time matches (its listing and
faces are taken unchecked), one listed long ago, one whose file was modified
about the time of the listing (its size and time checked), one whose folder
time differs but whose file matches (the file's faces are taken), one whose
file differs (read again), faces sharing a coverage (the characters they
draw), an older version, and damaged ones (wrong numbers, out-of-range
weight, width and index, a face without a family, names out of order, bad
escapes, coverages out of range or unknown, text after the end, truncated),
each of which is ignored whole.

Usage: make_font_index_cache_seeds.py   (writes next to this script)
"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "font_index_cache")
FOLDER_NS = 1100000000 * 10**9
FILE = "f 10 %d face.ttf" % (1000000000 * 10**9)
LISTED_NS = 4000000000 * 10**9
LISTED = "listed %d" % LISTED_NS


def face(family="Fuzz Sans", sub="Regular", index=0, weight=400, width=5, italic=0, outlines=1, embeddable=1,
         coverage=-1):
    names = [family, sub, family + " " + sub, family.replace(" ", "") + "-" + sub, family, ""]
    return "F %s %s %s %s %s %s %s\t%s" % (index, weight, width, italic, outlines, embeddable, coverage,
                                        "\t".join(names))


# Latin letters, digits and the euro sign; CJK ideographs.
LATIN = "C 30:9,7:19,6:19,20ac:0"
CJK = "C 4e00:51ff"


def cache(entries, folder_ns=FOLDER_NS, head="folivant-font-index 4", listed=LISTED, folder="@DIR@"):
    return "\n".join([head, listed, "D %d %s" % (folder_ns, folder)] + entries + ["end", ""])


SEEDS = {
    "trusted": cache([FILE, LATIN, face(coverage=0)]),
    "shared-coverage": cache([FILE, LATIN, face(coverage=0), CJK, face(sub="Bold", index=1, weight=700, coverage=1),
                              face(sub="Bitmap", index=2, outlines=0, embeddable=0, coverage=0)], folder_ns=1),
    "coverage-unknown": cache([FILE, face(coverage=0)]),
    "coverage-past-end": cache([FILE, "C 10fff0:10", face(coverage=0)]),
    "coverage-cut": cache([FILE, "C 41:19,", face(coverage=0)]),
    "outlines-two": cache([FILE, face(outlines=2)]),
    "version-3": cache([FILE, "F 0 400 5 0\tFuzz Sans\tRegular\t\t\tFuzz Sans\t"], head="folivant-font-index 3"),
    "trusted-listing": cache(["d sub", "f 1 1 gone.otf", face(family="Gone"), "n later.ttc", "w web.woff2"]),
    "listed-long-ago": cache([FILE, face()], listed="listed %d" % (FOLDER_NS + 10 * 10**9)),
    "unsettled-file": cache(["f 10 %d face.ttf" % (LISTED_NS - 10**9), face()]),
    "listed-again": cache([FILE, face()], folder_ns=1),
    "collection": cache([FILE, face(), face(sub="Bold Italic", index=1, weight=700, italic=1),
                         face(family="Fuzz Narrow", index=2, width=3)], folder_ns=1),
    "escapes": cache([FILE, face(family="Tab\\tNew\\nBack\\\\")], folder_ns=1),
    "stale-stamp": cache(["f 11 1 face.ttf", face()], folder_ns=1),
    "unsettled": cache([FILE, face()], listed="listed %d" % FOLDER_NS),
    "other-folder": cache([FILE, face()], folder="@DIR@/sub"),
    "version-2": cache([FILE, face()], head="folivant-font-index 2"),
    "weight-zero": cache([FILE, face(weight=0)]),
    "width-ten": cache([FILE, face(width=10)]),
    "index-negative": cache([FILE, face(index=-1)]),
    "index-twice": cache([FILE, face(), face()]),
    "leading-zero": cache([FILE, face(weight="0400")]),
    "no-family": cache([FILE, face(family="")]),
    "italic-text": cache([FILE, face(italic="yes")]),
    "short-face": cache([FILE, "F 0 400 5 0 1 1 -1\tFuzz Sans\tRegular"]),
    "bad-escape": cache([FILE, face(family="Fuzz\\x")]),
    "out-of-order": cache(["f 1 1 z.ttf", FILE, face()]),
    "web-as-name": cache(["w face.ttf"]),
    "slash-name": cache(["f 10 1 sub/face.ttf", face()]),
    "face-first": cache([face(), FILE]),
    "after-end": cache([FILE, face()]) + "D 1 /x\n",
    "truncated": cache([FILE, face()])[:60],
    "json": '{"version":2,"files":[]}',
}


def main():
    os.makedirs(ROOT, exist_ok=True)
    for name in os.listdir(ROOT):
        if name.endswith(".json"):
            os.remove(os.path.join(ROOT, name))
    for name, text in SEEDS.items():
        with open(os.path.join(ROOT, name), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
