#!/usr/bin/python3
"""Derives the program's two built-in Japanese faces from Debian's fonts-noto-cjk.

From each Regular collection the face whose family is "Noto Sans CJK JP" /
"Noto Serif CJK JP" (chosen by name, not by index) is subset to Japanese
coverage, renamed to "Noto Sans JP" / "Noto Serif JP" in every record of name
IDs 1, 4, 6 and 16 (all languages) and in its CFF table, and saved as
NotoSansJP-Regular.otf / NotoSerifJP-Regular.otf.

Japanese coverage: every code point of the source face that the Japanese
standard encodings represent (JIS X 0213:2004 through EUC-JIS-2004, and
CP932), plus ASCII and Latin-1. The default layout features and the
Japanese width and vertical-writing ones stay; "locl" (which only switches to
other regions' glyph forms) and the alternates features go.

The output is byte-stable: the head table keeps the source's timestamps and
nothing else depends on the clock.

usage: derive_builtin_fonts.py [--source-dir DIR] [--only FILE] OUTDIR
(--only names one output file, so a build can derive the two in parallel.)
"""

import argparse
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection

FACES = [
    # (source collection, family in the collection, new family, PostScript stem, output file)
    ("NotoSansCJK-Regular.ttc", "Noto Sans CJK JP", "Noto Sans JP", "NotoSansJP", "NotoSansJP-Regular.otf"),
    ("NotoSerifCJK-Regular.ttc", "Noto Serif CJK JP", "Noto Serif JP", "NotoSerifJP", "NotoSerifJP-Regular.otf"),
]

RENAMED_IDS = (1, 4, 6, 16)

JAPANESE_FEATURES = ["vert", "vrt2", "vkna", "vkrn", "vpal", "vhal", "palt", "halt", "pwid", "fwid", "hwid",
                     "kern"]


def japanese(cp):
    if cp < 0x100:
        return cp >= 0x20
    ch = chr(cp)
    for codec in ("euc_jis_2004", "cp932"):
        try:
            ch.encode(codec)
            return True
        except UnicodeEncodeError:
            pass
    return False


def find_face(path, family):
    coll = TTCollection(path)
    for font in coll.fonts:
        if font["name"].getDebugName(1) == family:
            return font
    sys.exit(f"{path}: no face of family {family!r}")


def derive(source_dir, out_dir, src_file, src_family, family, ps_stem, out_file):
    font = find_face(os.path.join(source_dir, src_file), src_family)
    src_ps = font["name"].getDebugName(6)  # e.g. NotoSansCJKjp-Regular
    src_stem = src_ps.split("-")[0]

    keep = sorted(cp for cp in font.getBestCmap() if japanese(cp))
    opts = subset.Options()
    # The default features, without locl (the other regions' glyph variants),
    # plus the Japanese width and vertical-writing features.
    opts.layout_features = [f for f in opts.layout_features if f != "locl"] + JAPANESE_FEATURES
    opts.name_IDs = ["*"]
    opts.name_languages = ["*"]
    opts.name_legacy = True
    opts.notdef_outline = True
    opts.glyph_names = False
    opts.hinting = True
    opts.desubroutinize = False
    opts.recalc_timestamp = False
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=keep)
    sub.subset(font)

    names = font["name"]
    for rec in names.names:
        if rec.nameID not in RENAMED_IDS:
            continue
        text = rec.toUnicode().replace(src_family, family).replace(src_stem, ps_stem)
        names.setName(text, rec.nameID, rec.platformID, rec.platEncID, rec.langID)
    cff = font["CFF "].cff
    new_ps = src_ps.replace(src_stem, ps_stem)
    cff.fontNames = [new_ps]
    top = cff.topDictIndex[0]
    for attr in ("FullName", "FamilyName"):
        if hasattr(top, attr):
            setattr(top, attr, getattr(top, attr).replace(src_family, family))

    if names.getDebugName(1) != family or names.getDebugName(6) != ps_stem + "-Regular":
        sys.exit(f"{out_file}: renaming failed")
    font.recalcTimestamp = False  # keep the source's head.modified
    tmp = os.path.join(out_dir, "." + out_file + ".tmp")
    font.save(tmp, reorderTables=True)
    os.replace(tmp, os.path.join(out_dir, out_file))
    print(f"{out_file}: {len(keep)} code points, {len(font.getGlyphOrder())} glyphs")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-dir", default="/usr/share/fonts/opentype/noto")
    ap.add_argument("--only", choices=[f[4] for f in FACES])
    ap.add_argument("out_dir")
    a = ap.parse_args()
    os.makedirs(a.out_dir, exist_ok=True)
    for face in FACES:
        if a.only and face[4] != a.only:
            continue
        derive(a.source_dir, a.out_dir, *face)


if __name__ == "__main__":
    main()
