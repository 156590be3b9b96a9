#!/usr/bin/python3
"""Makes the test fonts of the rich-text layout into a folder.

Nothing made here is committed: every font is derived from a Debian font used
in place.

usage: make_layout_fonts.py OUTDIR

Fonts made:
  no-hyphen.ttf   DejaVu Sans without a "-": U+002D is taken out of every
                  character map, so a line-end soft hyphen has no glyph to
                  become
"""

import os
import sys

from fontTools.ttLib import TTFont

SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def no_hyphen(out):
    f = TTFont(SANS, recalcTimestamp=False)
    for table in f["cmap"].tables:
        table.cmap.pop(0x2D, None)
    f.save(out)


FONTS = {
    "no-hyphen.ttf": no_hyphen,
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, make in FONTS.items():
        make(os.path.join(outdir, name))


if __name__ == "__main__":
    main()
