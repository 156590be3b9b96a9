#!/usr/bin/python3
"""Text an import must not lose or run together without a word, one table:
the text frames `fvdev pdfimport parse` makes and the warnings it gives, for
the shared fixtures of ../shared/fixtures/pdf-text-3 (README there) and the
files of tests/fixtures/pdf-left-out (made again here by its script), beside
what pdftotext reads of them where it reads them right.

A case: file, frames in node order, the warnings expected (the report's
whole list), the words the reader reads ("frames": the frames' words;
"frame characters": the frames' characters, white space aside; None: not
compared, the reader reading those bytes otherwise), and the reader,
pdftotext unless "mutool" is named (where pdftotext reads the file wrong).
Frames of invisible text must be on the hidden layer, and only they.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "pylib"))
import clitest  # noqa: E402
from clitest import check, finish  # noqa: E402

SHARED = os.path.join(ROOT, "..", "shared", "fixtures", "pdf-text-3")
LEFT_OUT = os.path.join(ROOT, "tests", "fixtures", "pdf-left-out")
BENCH = os.path.join(ROOT, "bench", "pdf-import")

CASES = [
    # Single letters half an em apart are words, as a table of one glyph per cell is.
    ("shared/gap-uniform-tj.pdf", ["N O P Q R", "one two six ten"], [], "frames"),
    # A ToUnicode map inheriting the collection's map through usecmap, whatever registry the font names.
    ("shared/tounicode-usecmap-unidocs.pdf", ["\ud55c\uad6d\uc5b4", "Latin line after it"],
     ["page 1: font F1 has no usable embedded program and will use a substitute"], "frames"),
    ("shared/tounicode-usecmap.pdf", ["\ud55c\uad6d\uc5b4", "Latin line after it"],
     ["page 1: font F1 has no usable embedded program and will use a substitute"], "frames"),
    # Invisible text (a scan's text layer) is kept in the hidden layer and counted, directly and in a TJ array.
    ("invisible-text.pdf", ["Visible line", "Hidden OCR text", "on two lines"],
     ['page 1: 23 characters of invisible text (text render mode 3) imported into the hidden layer "Invisible text"'],
     "frames"),
    # A scanned page: the recognised words over the page image, all in the hidden layer.
    ("scan-ocr.pdf", ["Minutes of the harbour board", "held on the fourth of March", "present: five members"],
     ['page 1: 65 characters of invisible text (text render mode 3) imported into the hidden layer "Invisible text"'],
     "frames"),
    # Vertical Japanese placed glyph by glyph with a horizontal font: one frame per column, right to left.
    ("vertical-placed.pdf", ["\u5ddd\u306e\u8abf\u67fb\u306f", "\u6625\u306b\u59cb\u307e\u308a",
                             "\u307e\u3057\u305f\u3002"],
     ["page 1: font F1 has no usable embedded program and will use a substitute",
      "page 1: font PlacedMincho writes vertically; each column was imported as a line turned by 90\u00b0"],
     "frame characters", "mutool"),
    # Letters placed one by one with uneven gaps inside words: the words stay whole (pdftotext splits them).
    ("uneven-gaps.pdf", ["the various offices reported"], [], "frames", "mutool"),
    # A TeX bitmap font naming its glyphs by code, ligatures at 27-31; a glyph nothing decodes is counted.
    # Both readers drop the ligatures.
    ("type3-ligatures.pdf", ["efficient flow first off baffle", "nextbox"],
     ["page 1: font F1: no ToUnicode map, character collection or glyph names decode 1 glyph; left out"],
     ["e", "cient", "ow", "rst", "o", "ba", "e", "next", "box"]),
    # Three Type 3 fonts with descriptors but no program: one substitute warning counting the others.
    ("type3-substitutes.pdf", ["aaa"],
     ["page 1: font F1 has no usable embedded program and will use a substitute (as do 2 more Type 3 fonts)"],
     "frames"),
    # Identity-H without ToUnicode, the codes being the characters, over a program with a Unicode cmap.
    ("identity-unicode-codes.pdf", ["Gr\u00fc\u00dfe aus K\u00f6ln"], [], "frames"),
    # The same over a subset program without a cmap: the codes, mapped to glyphs one by one, are the characters.
    ("identity-unicode-subset.pdf", ["Gr\u00fc\u00dfe aus K\u00f6ln"], [], "frames"),
    # GBK bytes in a TrueType face named 宋体 in GBK, declared WinAnsi, read as GBK (pdftotext gives Latin-1).
    ("gbk-winansi-truetype.pdf", ["\u4e2d\u6587 GBK 2026"],
     ["page 1: font F1 has no usable embedded program and will use a substitute"], None),
    # Dot leaders closer than the word gaps do not set the line's letter gap; a subscript keeps its line.
    ("dot-leaders.pdf", ["Research question . . . . . . . . . . . . . . . . . . . . . 12", "CO2 emissions rise"], [],
     "frames"),
    # A free text annotation's text and a signature's visible text are named where they are left out.
    ("annotations-text.pdf", ["Body text"],
     ['page 1: free text annotation 1: its text (27 characters) left out: "Reviewer note: check totals"',
      'page 1: signature field "Approval": the text its appearance shows is left out'],
     ["Body", "text", "Reviewer", "note", "check", "totals", "Signed", "by", "A", "Signer"]),
]


def words(texts):
    return re.findall(r"\w+", " ".join(texts))


def hidden_frames(doc):
    """The texts of the frames on layers that are neither visible nor printed, in node order; each such layer
    must be the invisible text's."""
    hidden = {l["id"]: l["name"] for l in doc.get("layers") or [] if not l["visible"] and not l["printable"]}
    for name in hidden.values():
        check("hidden layer name", name, "Invisible text")
    out = []
    for page in doc["pages"]:
        for n in page.get("nodes") or []:
            if n["type"] == "text_frame" and n["layer_id"] in hidden:
                story = doc["stories"][n["text_frame"]["story_ref"]]
                out.append("\n".join("".join(r["text"] for r in p["runs"]) for p in story["paragraphs"]))
    return out


def main():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", os.path.join(LEFT_OUT, "mk_left_out.py"), tmp], check=True)
        for name in os.listdir(tmp):
            with open(os.path.join(tmp, name), "rb") as made, open(os.path.join(LEFT_OUT, name), "rb") as kept:
                check(name + " as its script makes it", made.read() == kept.read(), True)
        for name, want, warnings, reader_words, *other in CASES:
            pdf = os.path.join(SHARED, name[7:]) if name.startswith("shared/") else os.path.join(LEFT_OUT, name)
            d = clitest.fvdev_json("pdfimport", "parse", pdf)
            check(name + " frames", clitest.frame_texts(d["document"]), want)
            check(name + " warnings", d["report"].get("warnings") or [], warnings)
            check(name + " frames on the hidden layer", hidden_frames(d["document"]),
                  [t for t in want if t != "Visible line"] if "invisible" in name or "ocr" in name else [])
            if reader_words is None:
                continue
            reader_name = other[0] if other else "pdftotext"
            command = (["mutool", "draw", "-q", "-F", "txt", pdf] if reader_name == "mutool"
                       else ["pdftotext", "-enc", "UTF-8", pdf, "-"])
            reader = subprocess.run(command, capture_output=True, text=True, check=True).stdout
            if reader_words == "frame characters":
                check(name + " " + reader_name, re.sub(r"\s", "", reader), "".join(want))
                continue
            check(name + " " + reader_name, words([reader]), words(want) if reader_words == "frames" else reader_words)

        # Thousands of objects in one object stream are read one at a time as needed: the page reads as it
        # does when the objects are parsed all at once (qpdf rewriting the file without object streams).
        packed = os.path.join(tmp, "objstm.pdf")
        plain = os.path.join(tmp, "plain.pdf")
        subprocess.run(["/usr/bin/python3", os.path.join(BENCH, "make_objstm_pdf.py"), packed, "1500", "60"],
                       check=True)
        subprocess.run(["qpdf", "--object-streams=disable", packed, plain], check=True)
        got = clitest.frame_texts(clitest.fvdev_json("pdfimport", "parse", packed)["document"])
        check("object stream frames", got, clitest.frame_texts(clitest.fvdev_json("pdfimport", "parse", plain)["document"]))
        check("object stream frame count", len(got), 3)
    finish()


if __name__ == "__main__":
    main()
