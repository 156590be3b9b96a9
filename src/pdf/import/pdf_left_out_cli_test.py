#!/usr/bin/python3
"""Text an import must not lose or run together without a word, one table:
the text frames `fvdev pdfimport parse` makes and the warnings it gives, for
the shared fixtures of ../shared/fixtures/pdf-text-3 (README there) and the
files of tests/fixtures/pdf-left-out (made again here by its script), beside
what pdftotext reads of them where it reads them right.

A case: file, frames in node order, the warnings expected (the report's
whole list), and the words pdftotext reads ("frames": the frames' words;
None: not compared, pdftotext reading those bytes otherwise).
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
    # Invisible text (a scan's text layer) is counted, directly and in a TJ array.
    ("invisible-text.pdf", ["Visible line"],
     ["page 1: 23 characters of invisible text (text render mode 3) left out"], ["Visible", "line", "Hidden", "OCR",
                                                                                "text", "on", "two", "lines"]),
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


def main():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", os.path.join(LEFT_OUT, "mk_left_out.py"), tmp], check=True)
        for name in os.listdir(tmp):
            with open(os.path.join(tmp, name), "rb") as made, open(os.path.join(LEFT_OUT, name), "rb") as kept:
                check(name + " as its script makes it", made.read() == kept.read(), True)
        for name, want, warnings, reader_words in CASES:
            pdf = os.path.join(SHARED, name[7:]) if name.startswith("shared/") else os.path.join(LEFT_OUT, name)
            d = clitest.fvdev_json("pdfimport", "parse", pdf)
            check(name + " frames", clitest.frame_texts(d["document"]), want)
            check(name + " warnings", d["report"].get("warnings") or [], warnings)
            if reader_words is None:
                continue
            reader = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True,
                                    check=True).stdout
            check(name + " pdftotext", words([reader]), words(want) if reader_words == "frames" else reader_words)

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
