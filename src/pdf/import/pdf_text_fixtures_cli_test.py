#!/usr/bin/python3
"""Imported text of small files that show how TeX, Ghostscript, groff and
Distiller write text (tests/fixtures/pdf-text, README there), one case per
file: the text frames `fvdev pdfimport parse` makes, against what pdftotext
reads (checked here as well, so the table stays true to it).

A case lists the frames it expects, in node order. "words" compares frames by
their words (runs of letters and digits, as a word-recall count reads them);
"exact" compares the frame texts as they are.
"""
import os
import re
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "pylib"))
import clitest  # noqa: E402
from clitest import check, finish  # noqa: E402

FIXTURES = os.path.join(ROOT, "tests", "fixtures", "pdf-text")
CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")

# file, frames, comparison, words pdftotext reads (None: the frames' words)
CASES = [
    ("tj-escaped-backslash.pdf", ["C:\\Windows\\System", "\\csname\\string\\author", "plain \\"], "exact", None),
    ("tj-tight-kern.pdf", ["A copy of the licence is available", "Normal spaces here", "Loose spaces here"],
     "exact", None),
    ("tj-leading-kern.pdf", ["See https://example.org/ for more."], "exact", None),
    # Codes a ToUnicode map leaves out come from /Differences; control case without a map.
    ("partial-tounicode.pdf", ["\u201celectronic paper,\u201d and \u2014 a first"], "exact", None),
    ("diff-quotes-nonembedded.pdf", ["\u201celectronic paper,\u201d and \u2014 dash"], "exact", None),
    ("type1c-own-encoding.pdf", ["first fish"], "exact", None),
    # Raised and lowered letters, sub- and superscripts stay on their line, in reading order.
    ("tex-logo.pdf", ["Typeset with TEX and LATEX in 2025.", "Indices: \u03bb1 \u2264 \u03bb2 and x2 + y 2 ."],
     "exact", None),
    # Spacing accents drawn over the next letter become the accented letter (pdftotext gives the dotless i
    # and a combining diaeresis, read here as its composition).
    # Right-to-left runs drawn glyph by glyph in reading order, each glyph moved left of the one before, read
    # in reading order (pdftotext parts the Arabic second word after its alef and gives the mixed line in an
    # RTL paragraph's order).
    ("rtl-cairo.pdf", ["\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                       "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "Version 2 \u05e9\u05dc\u05d5\u05dd"],
     "exact", ["\u0645\u0631\u062d\u0628\u0627", "\u0628\u0627", "\u0644\u0639\u0627\u0644\u0645",
               "\u05e9\u05dc\u05d5\u05dd", "\u05e2\u05d5\u05dc\u05dd", "\u05e9\u05dc\u05d5\u05dd", "Version",
               "2"]),
    ("ot1-accents.pdf", ["Caf\u00e9 owners and na\u00efve estimates; fa\u00e7ade, M\u00e1laga."], "exact", None),
]


def frames(pdf):
    d = clitest.fvdev_json("pdfimport", "parse", pdf)
    return clitest.frame_texts(d["document"]), d


def words(texts):
    return re.findall(r"\w+", " ".join(texts))


def main():
    for name, want, how, reader_words in CASES:
        pdf = os.path.join(FIXTURES, name)
        got, _ = frames(pdf)
        if how == "exact":
            check(name + " frames", got, want)
        else:
            check(name + " frame count", len(got), len(want))
            check(name + " words by frame", [words([t]) for t in got], [words([t]) for t in want])
        check(name + " no control characters", [t for t in got if CONTROL.search(t)], [])
        reader = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout
        reader = unicodedata.normalize("NFC", reader.replace("\u0131\u0308", "\u00ef"))
        check(name + " pdftotext", words([reader]), reader_words if reader_words is not None else words(want))
    # A form without resources draws through those of the content that draws it; the control case has
    # resources at every level. Both show the one image pdfimages lists.
    for name in ("form-no-resources.pdf", "nested-image-1.pdf"):
        pdf = os.path.join(FIXTURES, name)
        _, d = frames(pdf)
        images = [n for page in d["document"]["pages"] for n in page.get("nodes") or [] if n["type"] == "image_frame"]
        listed = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True, check=True).stdout
        check(name + " images", len(images), len(listed.splitlines()) - 2)
        check(name + " images placed", [[round(n["bounds"][k]) for k in "WH"] for n in images], [[100, 100]])
        check(name + " warnings", d["report"].get("warnings") or [], [])

    # The logo's lowered E and raised A keep their place as runs of the line's frame.
    _, d = frames(os.path.join(FIXTURES, "tex-logo.pdf"))
    doc = d["document"]
    first = next(n for n in doc["pages"][0]["nodes"] if n["type"] == "text_frame")
    runs = doc["stories"][first["text_frame"]["story_ref"]]["paragraphs"][0]["runs"]
    shifts = [(r["text"], round(doc["character_styles"][r["style_ref"]].get("baseline_shift", 0), 1)) for r in runs]
    check("tex-logo runs", shifts, [("Typeset with T", 0), ("E", -2.1), ("X and L", 0), ("A", 2.0), ("T", 0),
                                    ("E", -2.1), ("X in 2025.", 0)])
    finish()


if __name__ == "__main__":
    main()
