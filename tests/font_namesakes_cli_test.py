#!/usr/bin/python3
"""A test's result does not depend on the machine's fonts: the tests run with
the font set ctest names (FOLIVANT_FONT_DIRS, cmake/Folivant.cmake), so a
font another package or the user installs is not read.

The machine with more fonts is made here: the user's font folders
(XDG_DATA_HOME/fonts and ~/.fonts) hold namesakes of the fixtures' fonts, a
file for every font name pdffonts lists in the committed fixture PDFs
(cmex10.ttf among them, the name of big-delims.pdf's font that is not
converted) and a face whose family is "DejaVu Sans", each drawing other
glyphs. Then
  1. without the named set the namesakes are read: the import of
     big-delims.pdf changes (so the folder is a real threat), and
  2. with it pdf_import_unchanged_cli_test, which digests the import of every
     fixture PDF, passes unchanged.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "pylib"))
import clitest  # noqa: E402
from clitest import ROOT, check, finish  # noqa: E402
from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402

BIG_DELIMS = os.path.join(ROOT, "tests", "fixtures", "pdf-text-2", "big-delims.pdf")
UNCHANGED = os.path.join(ROOT, "src", "pdf", "import", "pdf_import_unchanged_cli_test.py")


def fixture_font_names():
    """The font names the committed fixture PDFs use, subset tags removed."""
    names = set()
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "fixtures", "**", "*.pdf"), recursive=True)):
        r = subprocess.run(["pdffonts", path], capture_output=True, text=True, errors="replace")
        for line in r.stdout.splitlines()[2:]:
            name = re.sub(r"^[A-Z]{6}\+", "", line.split()[0]) if line.split() else ""
            if re.fullmatch(r"[A-Za-z0-9_.-]+", name):
                names.add(name)
    return sorted(names)


def namesake(path, family, full):
    """A small face of FAMILY whose full and PostScript names are FULL, its
    glyphs squares: a font named like one a fixture uses but drawing other
    shapes."""
    fb = FontBuilder(1000, isTTF=True)
    names = [".notdef", "space"] + ["g%04X" % c for c in range(0x21, 0x7F)]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({c: "g%04X" % c for c in range(0x21, 0x7F)} | {0x20: "space"})
    pen = TTGlyphPen(None)
    for x, y in ((50, 0), (50, 900), (950, 900), (950, 0)):
        (pen.lineTo if x != 50 or y != 0 else pen.moveTo)((x, y))
    pen.closePath()
    square = pen.glyph()
    fb.setupGlyf({n: square if n != "space" else TTGlyphPen(None).glyph() for n in names})
    fb.setupHorizontalMetrics({n: (1000, 50) for n in names})
    fb.setupHorizontalHeader(ascent=900, descent=-100)
    fb.setupNameTable({"familyName": family, "styleName": "Regular", "fullName": full, "psName": full})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-100, usWinAscent=900, usWinDescent=100, fsType=0)
    fb.setupPost()
    fb.save(path)


def make_namesakes(folder, names):
    """One face per font name, in a file of that name (cmex10.ttf), with
    that full and PostScript name; and a face of the family "DejaVu Sans"."""
    os.makedirs(folder)
    for name in names:
        namesake(os.path.join(folder, name.lower() + ".ttf"), name.lower(), name)
    namesake(os.path.join(folder, "zz-dejavu-sans.ttf"), "DejaVu Sans", "DejaVuSans")


def import_of(env):
    """fvdev's exit status and answer on big-delims.pdf, the clock that
    generated ids carry left out."""
    r = subprocess.run([clitest.FVDEV, "pdfimport", "parse", BIG_DELIMS], capture_output=True, env=env, timeout=600)
    return r.returncode, re.sub(rb"-\d{12,}-", b"-", r.stdout)


def main():
    named = os.environ.get("FOLIVANT_FONT_DIRS", "")
    if not named:
        print("FAIL: FOLIVANT_FONT_DIRS is not set; ctest names the tests' font set")
        return 1
    tmp = tempfile.mkdtemp(prefix="font_namesakes.")
    try:
        names = fixture_font_names()
        check("cmex10 among the fixtures' font names", "CMEX10" in names, True)
        home = os.path.join(tmp, "home")
        make_namesakes(os.path.join(tmp, "data", "fonts"), names)
        make_namesakes(os.path.join(home, ".fonts"), names)
        machine = {**os.environ, "HOME": home, "XDG_DATA_HOME": os.path.join(tmp, "data"),
                   "XDG_CACHE_HOME": os.path.join(tmp, "cache")}
        bare = {k: v for k, v in machine.items() if k != "FOLIVANT_FONT_DIRS"}
        without, with_set = import_of(bare), import_of(machine)
        check("big-delims imported", (without[0], with_set[0]), (0, 0))
        check("the namesakes change the import when the font set is not named", without[1] != with_set[1], True)
        r = subprocess.run([sys.executable, UNCHANGED], capture_output=True, text=True, env=machine, timeout=3000)
        if r.returncode != 0:
            print(r.stdout[-4000:] + r.stderr[-2000:])
        check("pdf_import_unchanged_cli_test beside the namesakes", r.returncode, 0)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
