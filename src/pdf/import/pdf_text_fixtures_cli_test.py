#!/usr/bin/python3
"""Imported text of small files that show how TeX, Ghostscript, groff, cairo,
Distiller and hand-laid writers set text (tests/fixtures/pdf-text and
tests/fixtures/pdf-text-2, READMEs there), one table, one case per file: the
text frames `fvdev pdfimport parse` makes, against what pdftotext reads
(checked here as well, so the table stays true to it).

A case lists the frames it expects, in node order. "words" compares frames by
their words (runs of letters and digits, as a word-recall count reads them);
"exact" compares the frame texts as they are. For right-to-left lines the
frames are the lines in logical order (the source text of the SVG they were
drawn from), where pdftotext's own reading differs (listed separately).
"""
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "pylib"))
import clitest  # noqa: E402
from clitest import check, finish  # noqa: E402

FIXTURES = os.path.join(ROOT, "tests", "fixtures", "pdf-text")
FIXTURES2 = os.path.join(ROOT, "tests", "fixtures", "pdf-text-2")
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
    # The second set (pdf-text-2).
    # Word spaces made by character spacing (Ghostscript's groff output) and by a TJ adjustment at the end of
    # an array before the next show (gropdf).
    ("2/tc-gap-spaces.pdf", ["can be given in three styles.", "In traditional style, the first argument."],
     "exact", None),
    ("2/tj-trailing-kern.pdf", ["Using groff and mom to produce", "Same font"], "exact", None),
    # Letter-spaced lines (by Tc and by TJ adjustments) stay whole words.
    ("2/letter-spaced.pdf", ["Letter spaced office heading", "Tracked by adjustments", "QUARTERLY REPORT 2026"],
     "exact", None),
    # Times-Roman without /Widths measured by the standard metrics; the lowered E keeps its line.
    ("2/base14-no-widths.pdf", ["ages like hyperref and more", "ages like hyperref and",
                                "arise from converting TEX strings to the PDF"], "exact", None),
    # Symbol and ZapfDingbats by their built-in encodings.
    ("2/symbol-zapf.pdf", ["Greek: \u03b1\u03b2\u03b3 \u03c0\u03a3",
                           "Squares: \u25a0\u25a0\u25a0 stars: \u2605\u2729\u272a"], "exact", None),
    # A Type0 font whose embedded CMap reads one byte a code; GBK bytes on the predefined GBK-EUC-H (Adobe-GB1).
    ("2/onebyte-cmap.pdf", ["Hello world from a one byte CMap"], "exact", None),
    ("2/predefined-cmap.pdf", ["\u4e2d\u6587\u5b57\u4f53"], "exact", None),
    # Type 3 bitmap glyphs measured through their FontMatrix: the comma after y stays after it. The fi
    # ligature has no character (pdftotext drops it too).
    ("2/t3-bitmap-y.pdf", ["High humidity, the rst of May. Ninety, forty, sixty."], "words", None),
    # Tall glyphs (a big operator with its limits, TeX's big delimiters) keep their line whole, in frames of
    # their own after it (pdftotext reads them on a line of their own above it).
    ("2/inline-maths.pdf", ["Let f (x) = k=0 ak xk with ak \u2208 R and \u03b1 + \u03b2 \u2264 \u03b3.", "Pn",
                            "The variance \u03c3 2 = E[X 2 ] \u2212 (E[X])2 is small.",
                            "Plain line with xi and y 2 only."], "exact",
     ["Pn", "Let", "f", "x", "k", "0", "ak", "xk", "with", "ak", "R", "and", "\u03b1", "\u03b2", "\u03b3", "The",
      "variance", "\u03c3", "2", "E", "X", "2", "E", "X", "2", "is", "small", "Plain", "line", "with", "xi", "and",
      "y", "2", "only"]),
    ("2/big-delims.pdf", ["Degree D = deg P (x) and a and ab .", "h i",
                          "Angles \u27e8x, y\u27e9 and guards \u27e8\u2217amsart\u27e9."], "exact",
     ["h", "i", "Degree", "D", "deg", "P", "x", "and", "a", "and", "ab", "Angles", "x", "y", "and", "guards",
      "amsart"]),
    # Right-to-left lines with digits, and Arabic with vowel marks drawn on their own: one frame a line in
    # logical order, lam-alef spelled out as pdftotext does (pdftotext splits the marks off).
    ("2/rtl-digits.pdf", ["\u05d4\u05d8\u05e7\u05e1\u05d8 \u05e0\u05db\u05ea\u05d1 \u05de\u05d9\u05de\u05d9\u05df "
                          "\u05dc\u05e9\u05de\u05d0\u05dc, \u05d5\u05d4\u05de\u05e1\u05e4\u05e8\u05d9\u05dd 2026 "
                          "\u05d5-42 \u05e0\u05e9\u05d0\u05e8\u05d9\u05dd.",
                          "\u05d4\u05de\u05d7\u05d9\u05e8 \u05d4\u05d5\u05d0 120 \u05e9\u05e7\u05dc\u05d9\u05dd "
                          "\u05dc\u05db\u05dc \u05e2\u05de\u05d5\u05d3.",
                          "\u064a\u0628\u0644\u063a \u0627\u0644\u0633\u0639\u0631 120 \u0631\u064a\u0627\u0644\u0627 "
                          "\u0644\u0643\u0644 \u0635\u0641\u062d\u0629."], "exact", "svg"),
    ("2/arabic-marks.pdf", ["\u064a\u0648\u0644\u062f \u062c\u0645\u064a\u0639 \u0627\u0644\u0646\u0627\u0633 "
                            "\u0623\u062d\u0631\u0627\u0631\u064b\u0627 \u0645\u062a\u0633\u0627\u0648\u064a\u0646 "
                            "\u0641\u064a \u0627\u0644\u0643\u0631\u0627\u0645\u0629",
                            "\u0645\u064e\u062f\u0652\u0631\u064e\u0633\u064e\u0629\u064c "
                            "\u0643\u064e\u0628\u0650\u064a\u0631\u064e\u0629\u064c"], "exact", "svg"),
]

# Right-to-left fixtures: the SVG each was drawn from, whose text elements are the lines in logical order.
SVG_SOURCES = {"2/rtl-digits.pdf": "rtl-digits.svg", "2/arabic-marks.pdf": "marks.svg"}


def fixture(name):
    return os.path.join(FIXTURES2, name[2:]) if name.startswith("2/") else os.path.join(FIXTURES, name)


def frames(pdf):
    d = clitest.fvdev_json("pdfimport", "parse", pdf)
    return clitest.frame_texts(d["document"]), d


def words(texts):
    return re.findall(r"\w+", " ".join(texts))


def main():
    for name, want, how, reader_words in CASES:
        pdf = fixture(name)
        got, _ = frames(pdf)
        if how == "exact":
            check(name + " frames", got, want)
        else:
            check(name + " frame count", len(got), len(want))
            check(name + " words by frame", [words([t]) for t in got], [words([t]) for t in want])
        check(name + " no control characters", [t for t in got if CONTROL.search(t)], [])
        if reader_words == "svg":
            # pdftotext reads these lines otherwise; the drawing's source text is the reference.
            svg = open(os.path.join(FIXTURES2, SVG_SOURCES[name]), encoding="utf-8").read()
            check(name + " source lines", [unicodedata.normalize("NFC", t) for t in re.findall(r"<text[^>]*>([^<]*)</text>", svg)],
                  [t.replace("\ufefb", "\u0644\u0627") for t in want])
            continue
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
    # A Type0 font that nothing decodes (Identity-H, no ToUnicode, no collection, no program): no text, never
    # its bytes as Latin-1, and a warning naming the font and the page.
    with tempfile.TemporaryDirectory() as tmp:
        pdf = os.path.join(tmp, "undecodable.pdf")
        font = ("<< /Type /Font /Subtype /Type0 /BaseFont /NoTable /Encoding /Identity-H /DescendantFonts [<< /Type "
                "/Font /Subtype /CIDFontType2 /BaseFont /NoTable /CIDSystemInfo << /Registry (Adobe) /Ordering "
                "(Identity) /Supplement 0 >> >>] >>")
        subprocess.run(["/usr/bin/python3", os.path.join(FIXTURES2, "mkpdf.py"), pdf,
                        "BT /F1 12 Tf 72 700 Td <D6D0CEC4> Tj ET", font], check=True, cwd=tmp)
        got, d = frames(pdf)
        check("undecodable frames", got, [])
        check("undecodable warnings", d["report"].get("warnings"),
              ["page 1: font NoTable: no ToUnicode map, character collection or glyph names decode its text; the "
               "text is left out"])
        # 100 forms sharing one resource dictionary (made here: the script embeds a Debian font in place).
        pdf = os.path.join(tmp, "forms-shared20-100.pdf")
        subprocess.run(["/usr/bin/python3", os.path.join(FIXTURES2, "mk_cmap_forms.py"), "forms-shared", pdf, "100",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "20"], check=True, cwd=tmp)
        got, _ = frames(pdf)
        check("forms-shared frames", got, ["Form %d" % i for i in range(100)])
        reader = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout
        check("forms-shared pdftotext", sorted(words([reader])), sorted(words(got)))
    finish()


if __name__ == "__main__":
    main()
