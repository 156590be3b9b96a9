#!/usr/bin/python3
"""Makes font fixtures for tests from Debian's fonts, into one folder.

Each fixture is a Debian font with one property changed, so a test can check
exactly that property; nothing here is committed as a font file.

usage: make_font_fixtures.py OUTDIR [NAME...]   (no NAME: all fixtures)

Fixtures (from DejaVu Sans unless noted):
  fstype-0006.ttf, fstype-000c.ttf, fstype-0200.ttf   OS/2 fsType patched
  weight-1001.ttf                                      usWeightClass 1001
  width-1.ttf                                          usWidthClass 1
  fvar.ttf                                             a "fvar" table added (one wght axis)
  two-faces.ttc                                        DejaVu Sans + DejaVu Sans Bold
  dejavu.woff, dejavu.woff2                            compressed web fonts
  truncated.ttf                                        cut to 48,893 bytes
  locked-sans.ttf                                      renamed "Locked Sans", fsType 0x0002
  only-italic.ttf                                      DejaVu Sans Oblique renamed "Only Italic"
"""

import os
import shutil
import subprocess
import sys

from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._f_v_a_r import Axis
from fontTools.ttLib.ttCollection import TTCollection

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
SANS = DEJAVU + "DejaVuSans.ttf"


def load(path=SANS):
    return TTFont(path, recalcTimestamp=False)


def save(font, out):
    font.save(out, reorderTables=True)


def patched_os2(field, value):
    def make(out):
        f = load()
        setattr(f["OS/2"], field, value)
        save(f, out)
    return make


def add_fvar(out):
    f = load()
    fvar = newTable("fvar")
    axis = Axis()
    axis.axisTag, axis.minValue, axis.defaultValue, axis.maxValue = "wght", 400.0, 400.0, 700.0
    axis.axisNameID = f["name"].addName("Weight")
    fvar.axes = [axis]
    fvar.instances = []
    f["fvar"] = fvar
    save(f, out)


def two_faces(out):
    coll = TTCollection()
    coll.fonts = [load(SANS), load(DEJAVU + "DejaVuSans-Bold.ttf")]
    coll.save(out)


def woff(out):
    f = load()
    f.flavor = "woff"
    save(f, out)


def woff2(out):
    tmp = out + ".src.ttf"
    shutil.copyfile(SANS, tmp)
    subprocess.run(["woff2_compress", tmp], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace(out + ".src.woff2", out)
    os.remove(tmp)


def truncated(out):
    with open(SANS, "rb") as src:
        data = src.read(48893)
    with open(out, "wb") as dst:
        dst.write(data)


def renamed(source, family, ps_stem, fs_type=None):
    def make(out):
        f = load(source)
        names = f["name"]
        old_family = names.getDebugName(1)
        old_ps = names.getDebugName(6).split("-")[0]
        for rec in names.names:
            if rec.nameID in (1, 3, 4, 6, 16):
                text = rec.toUnicode().replace(old_family, family).replace(old_ps, ps_stem)
                names.setName(text, rec.nameID, rec.platformID, rec.platEncID, rec.langID)
        if fs_type is not None:
            f["OS/2"].fsType = fs_type
        save(f, out)
    return make


FIXTURES = {
    "fstype-0006.ttf": patched_os2("fsType", 0x0006),
    "fstype-000c.ttf": patched_os2("fsType", 0x000C),
    "fstype-0200.ttf": patched_os2("fsType", 0x0200),
    "weight-1001.ttf": patched_os2("usWeightClass", 1001),
    "width-1.ttf": patched_os2("usWidthClass", 1),
    "fvar.ttf": add_fvar,
    "two-faces.ttc": two_faces,
    "dejavu.woff": woff,
    "dejavu.woff2": woff2,
    "truncated.ttf": truncated,
    "locked-sans.ttf": renamed(SANS, "Locked Sans", "LockedSans", fs_type=0x0002),
    "only-italic.ttf": renamed(DEJAVU + "DejaVuSans-Oblique.ttf", "Only Italic", "OnlyItalic"),
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    names = sys.argv[2:] or sorted(FIXTURES)
    os.makedirs(out_dir, exist_ok=True)
    for name in names:
        if name not in FIXTURES:
            sys.exit(f"unknown fixture {name!r}")
        FIXTURES[name](os.path.join(out_dir, name))


if __name__ == "__main__":
    main()
