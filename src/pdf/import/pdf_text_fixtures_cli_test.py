#!/usr/bin/python3
"""Imported text of small files that show how TeX, Ghostscript, groff, cairo,
Distiller and hand-laid writers set text (tests/fixtures/pdf-text and
tests/fixtures/pdf-text-2, READMEs there), one table, one case per file: the
text frames `fvdev pdfimport parse` makes, against what pdftotext reads
(checked here as well, so the table stays true to it). The set in
tests/fixtures/pdf-text-encodings adds TeX's OT1 and T1 layouts, glyph codes
numbered in order of use, layers that are off, radio values and text drawn
as a clip.

A case lists the frames it expects, in node order. "words" compares frames by
their words (runs of letters and digits, as a word-recall count reads them);
"exact" compares the frame texts as they are. For right-to-left lines the
frames are the lines in logical order (the source text of the SVG they were
drawn from), where pdftotext's own reading differs (listed separately).
"""
import json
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
FIXTURES3 = os.path.join(ROOT, "tests", "fixtures", "pdf-text-3")
FIXTURES4 = os.path.join(ROOT, "tests", "fixtures", "pdf-text-4")
FIXTURES5 = os.path.join(ROOT, "tests", "fixtures", "pdf-text-5")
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
    # ligature, named by its code in the TeX layout, reads as its letters (pdftotext drops it).
    ("2/t3-bitmap-y.pdf", ["High humidity, the first of May. Ninety, forty, sixty."], "words",
     ["High", "humidity", "the", "rst", "of", "May", "Ninety", "forty", "sixty"]),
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

# The third set (pdf-text-3): file, frames, words pdftotext reads (None: the frames' words), a warning expected
# (a text the report's warnings hold, or None for none about the text).
CASES3 = [
    # Character spacing, horizontal scaling and rise set inside q ... Q end with it.
    ("tc-q-restore.pdf", ["HEADING", "A1", "4.2", "The river was deep here"], None, None),
    ("tz-q-restore.pdf", ["NARROW HEADING", "Station A1 depth 4.2 metres"], None, None),
    ("ts-q-restore.pdf", ["RAISED", "Station A1 depth"], None, None),
    # An empty ToUnicode destination maps its code to nothing; the entries after it still apply, and its glyph's
    # width leaves the gap pdftotext reads as a space.
    ("tounicode-empty-dst.pdf", ["ABCD EF"], None, None),
    # Differences naming CID glyphs, no ToUnicode: no text (pdftotext gives the codes as control characters),
    # and a warning naming the font and the page.
    ("simple-cid-glyphnames.pdf", [], [], "page 1: font BAAAAA+NotoSerifCJKjp-Regular-VKana: no ToUnicode"),
    # The ideographs, not the Kangxi radicals the font's cmap lists for the same glyphs (pdftotext gives the
    # CIDs as control characters).
    ("cid-truetype-radical.pdf", ["\u65e5\u6587"], [], None),
    # The marked content's /ActualText stands for the cluster whose glyph maps to U+FFFD.
    ("devanagari-marks.pdf", ["\u0938\u092d\u0940 \u092e\u0928\u0941\u0937\u094d\u092f\u094b\u0902 "
                              "\u0915\u094b \u0917\u094c\u0930\u0935 \u0914\u0930 "
                              "\u0905\u0927\u093f\u0915\u093e\u0930\u094b\u0902 \u0915\u0947 "
                              "\u092e\u093e\u092e\u0932\u0947 \u092e\u0947\u0902",
                              "\u091c\u0928\u094d\u092e\u091c\u093e\u0924 "
                              "\u0938\u094d\u0935\u0924\u0902\u0924\u094d\u0930\u0924\u093e \u0914\u0930 "
                              "\u0938\u092e\u093e\u0928\u0924\u093e \u092a\u094d\u0930\u093e\u092a\u094d\u0924 "
                              "\u0939\u0948\u0964"], None, None),
    # The word space of KSC-EUC-H and the halfwidth space of 90ms-RKSJ-H as U+0020.
    ("predef-KSC-EUC-H.pdf", ["\uc11c\uc6b8 \uc0ac\ubb34\uc18c"], None, None),
    ("predef-90ms-RKSJ-H.pdf", ["\u65e5\u672c\u8a9e\u306e\u5831\u544a\u66f8 2024\u5e74"], None, None),
    # Vertical writing: the column is one line, turned by 90 degrees (checked below), and a warning says so.
    ("predef-90ms-RKSJ-V.pdf", ["\u7e26\u66f8\u304d\u306e\u65e5\u672c\u8a9e"], None,
     "page 1: font MS-Mincho writes vertically; each column was imported as a line turned by 90\u00b0"),
]

# The fourth set (pdf-text-4, made again here by its script): file, frames, warnings, words pdftotext reads
# (None: the frames' words).
CASES4 = [
    # Letters set a show each, a little apart (0.15, 0.33 and 0.38 em) read as words; letters half an em apart
    # are words each; a short last line (too few letters to measure) spaces its letters as the line above.
    ("letter-by-letter.pdf", ["the various parts", "letter by letter", "set apart widely", "N O P Q R", "the end",
                              "of it."],
     [], None),
    # Vertical advances from the font's W2: the column's second show, placed where half-em digits end the first,
    # continues it (one em a code would overlap them and break the column). Columns are named in a warning.
    ("vertical-w2.pdf", ["\u7e26\u66f8\u304d2024\u5e74\u306e\u5831\u544a", "\u4e8c\u884c\u76ee\u3067\u3059"],
     ["page 1: font FixtureMincho writes vertically; each column was imported as a line turned by 90\u00b0"], None),
    # Forms start from their caller's text state (font, size, character spacing) and leave it as it was.
    ("form-text-state.pdf", ["Caller font", "Spaced", "Own state", "After the forms"], [], None),
]

# The fifth set (pdf-text-5, made again here by its script): file, frames, warnings, words pdftotext reads (None:
# the frames' words). What each writer leaves between letters decides words, one rule for all.
HEBREW = ["\u05d4\u05d3\u05d5\u05d7", "\u05d4\u05e9\u05e0\u05ea\u05d9", "\u05d4\u05d5\u05d2\u05e9"]
ARABIC = ["\u0627\u0644\u062a\u0642\u0631\u064a\u0631", "\u0627\u0644\u0633\u0646\u0648\u064a",
          "\u062c\u0627\u0647\u0632"]
CASES5 = [
    # Shared strings keep their gaps as written: thin spaces between digit groups after a wider word space, and
    # words 0.2 em apart after a typewriter word 0.35 em away, stay words; a space squeezed to a kern is none,
    # one narrowed a little stays.
    ("word-gaps.pdf", ["Telefon: 0 12 34 56 78", "[BUGS] prepended to the subject of your message",
                       "Search for PATTERNS in each file", "words narrowed a little stay apart"], [], None),
    # Letters placed one by one, unevenly (up to 0.13 em apart), with word gaps of 0.3, 0.5 and 0.8 em, and a TJ
    # adjusted at every glyph: whole words (pdftotext splits them).
    ("placed-letters.pdf", ["the various offices reported"] * 3 + ["letters placed by one array"], [],
     ["the", "v", "ari", "ous", "of", "fic", "es", "rep", "ort", "ed"] * 3 +
     ["lett", "ers", "p", "laced", "b", "y", "one", "a", "rray"]),
    # A word continued in a new string where the character spacing of the one before spans a wide gap, also
    # after a ligature's glyph (spaced once, after its last letter), and the word gap after such a word.
    ("split-word.pdf", ["TAR July 13, 2020", "$ find /tmp -name core", "into file. If file does not exist"], [],
     ["find", "tmp", "name", "core", "into", "file", "If", "file", "does", "not", "exist", "TAR", "July", "13",
      "2020"]),
    # Hebrew and Arabic recognised words (invisible), drawn from their right ends through a mirrored matrix or
    # from their left ends: lines in the order read (pdftotext reverses the words placed from their left ends).
    ("rtl-ocr.pdf", [" ".join(HEBREW), " ".join(ARABIC), " ".join(HEBREW)],
     ['page 1: 43 characters of invisible text (text render mode 3) imported into the hidden layer "Invisible text"'],
     [HEBREW[0], HEBREW[1], ARABIC[0], HEBREW[0][::-1], HEBREW[2], ARABIC[1], HEBREW[1][::-1], HEBREW[2][::-1],
      ARABIC[2]]),
    # Vertical comma and full stop forms keep their columns whole (one frame a column, turned).
    ("vertical-punctuation.pdf", ["\u4eca\u65e5\u306f\ufe11\u6674\u308c\ufe12", "\u660e\u65e5\u3082\u6674\u308c\ufe12"],
     ["page 1: font PlacedMincho writes vertically; each column was imported as a line turned by 90\u00b0"],
     ["\u660e", "\u65e5", "\u3082", "\u6674", "\u308c", "\u4eca", "\u65e5", "\u306f", "\u6674", "\u308c"]),
    # A table's column of single kanji, one a row, on a page whose text runs across: a frame a cell, not a column.
    ("kanji-table.pdf", ["Regional offices and their staff", "\u6771", "\u897f", "\u5357", "\u5317",
                         "Tokyo office, 12 staff", "Osaka branch, 8 staff", "Fukuoka branch, 5 staff",
                         "Sapporo branch, 4 staff"], [],
     ["Regional", "offices", "and", "their", "staff", "\u6771", "Tokyo", "office", "12", "staff", "\u897f", "Osaka",
      "branch", "8", "staff", "\u5357", "Fukuoka", "branch", "5", "staff", "\u5317", "Sapporo", "branch", "4",
      "staff"]),
]

# TeX's own encodings, codes in order of use, layers that are off, radio values, text as a clip (pdf-text-encodings,
# made again here by its script): file, frames as (layer, text) in node order, warnings, words pdftotext reads
# (None: the frames' words; where pdftotext misreads, the generator's words are the reference).
CASES_ENC = [
    # OT1 bitmap fonts naming glyphs by code: Ø, Œ, Æ, ø, œ at 27-31 are letters, the ligatures sit at 11-15; the
    # ring of \AA over the A, then words set with adjustments keep their spaces (pdftotext drops what it cannot
    # name).
    ("ot1-bitmap.pdf", [("Layer 1", "Øyvind met Œdipus and the Ægean office"),
                        ("Layer 1", "søster cœur first fluff"),
                        ("Layer 1", "Åland is the rest of this line")], [],
     ["yvind", "met", "dipus", "and", "the", "gean", "o", "ce", "s", "ster", "c", "ur", "rst", "u", "Aland", "is",
      "the", "rest", "of", "this", "line"]),
    # The same in a Type 1 font naming its glyphs: \AA no longer runs its line together.
    ("ot1-type1.pdf", [("Layer 1", "Øyvind met Œdipus and the Ægean office"),
                       ("Layer 1", "Åland is the rest of this line")], [], None),
    # T1 (Cork): accented letters above 127, the ligatures at 27-31.
    ("t1-bitmap.pdf", [("Layer 1", "Åland and Øyvind the first Œuvre")], [],
     ["Åland", "and", "Øyvind", "the", "rst", "uvre"]),
    # Glyph codes numbered from 0x21 in order of use are no characters: no "!\"#$%", the font named instead.
    ("sequential-codes.pdf", [("Layer 1", "A line in Helvetica")],
     ["page 1: font SequentialGothic: no ToUnicode map, character collection or glyph names decode its text; the "
      "text is left out"], ["A", "line", "in", "Helvetica"]),
    # Text on a layer that is off (a marked section and a form): on a hidden layer of its name, counted; the
    # rectangles on it are not drawn. pdftotext leaves it out.
    ("off-layer.pdf", [("Layer 1", "Visible line"), ("Answers", "Hidden answer key"),
                       ("Answers", "Draft note in a form")],
     ["page 1: 31 characters of text on the layer \"Answers\", which is off, imported into a hidden layer of that "
      "name"], ["Visible", "line"]),
    ("radio-group.pdf", [("Layer 1", "Boat type")], [], None),
    # Text drawn as a clip and painted through: visible in the fill's colour, no page-sized shape; a gradient
    # gives its middle colour and a warning; a picture painted through it (directly or in a form) is left out and
    # warned, one outside the text's box clipped away.
    ("clip-text.pdf", [("Layer 1", "Painted through"), ("Layer 1", "Gradient heading"),
                       ("Layer 1", "Picture through"), ("Layer 1", "Form through"), ("Layer 1", "Plain line")],
     ["page 1: 15 characters of text filled with a gradient imported in one colour, the gradient's middle",
      "page 1: pictures painted through text used as a clip left out (1); the text shows in its fill colour"],
     None),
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


def text_frames(d):
    return [n for page in d["document"]["pages"] for n in page.get("nodes") or [] if n["type"] == "text_frame"]


def third_set():
    for name, want, reader_words, warning in CASES3:
        pdf = os.path.join(FIXTURES3, name)
        got, d = frames(pdf)
        check("3/" + name + " frames", got, want)
        check("3/" + name + " no control characters", [t for t in got if CONTROL.search(t)], [])
        warnings = [w for w in d["report"].get("warnings") or [] if "substitute" not in w]
        check("3/" + name + " warnings", [w for w in warnings if warning is None or not w.startswith(warning)], [])
        if warning is not None:
            check("3/" + name + " warned", any(w.startswith(warning) for w in warnings), True)
        reader = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True,
                                check=True).stdout
        check("3/" + name + " pdftotext", words([reader]), reader_words if reader_words is not None else words(want))
        bounds = [[round(n["bounds"][k]) for k in "XYWH"] for n in text_frames(d)]
        if name == "tc-q-restore.pdf":
            # The heading's spacing does not widen the lines after it.
            check("3/tc-q-restore A1 width", bounds[1][2] < 30, True)
        if name in ("tz-q-restore.pdf", "ts-q-restore.pdf"):
            # The line's width is its own 140 pt (scaled back to 100 %), its baseline at 700 (no rise).
            check("3/" + name + " line top", bounds[1][1], 842 - 700 - 11)
        if name == "tz-q-restore.pdf":
            check("3/tz-q-restore line width", bounds[1][2] > 140, True)
        if name == "predef-90ms-RKSJ-V.pdf":
            # One column, down from 700 at x 72: a frame turned by 90 degrees over it.
            n = text_frames(d)[0]
            check("3/vertical turned", [round(v, 3) for v in n["transform"][:4]], [0, 1, -1, 0])
            b = n["bounds"]
            check("3/vertical column centre", (abs(b["X"] + b["W"] / 2 - 72) < 2, b["Y"] + b["H"] / 2 > 842 - 700), (True, True))


def fourth_set():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", os.path.join(FIXTURES4, "mk_text_4.py"), tmp], check=True)
        for name in os.listdir(tmp):
            with open(os.path.join(tmp, name), "rb") as made, open(os.path.join(FIXTURES4, name), "rb") as kept:
                check("4/" + name + " as its script makes it", made.read() == kept.read(), True)
    for name, want, warnings, reader_words in CASES4:
        pdf = os.path.join(FIXTURES4, name)
        got, d = frames(pdf)
        check("4/" + name + " frames", got, want)
        check("4/" + name + " warnings", d["report"].get("warnings") or [], warnings)
        reader = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True,
                                check=True).stdout
        check("4/" + name + " pdftotext", words([reader]), reader_words or words(want))
        if name == "form-text-state.pdf":
            doc = d["document"]
            styles = []
            for n in text_frames(d):
                run = doc["stories"][n["text_frame"]["story_ref"]]["paragraphs"][0]["runs"][0]
                st = doc["character_styles"][run["style_ref"]]
                styles.append((st["font_family"], st["font_size"], st.get("tracking")))
            # The first form shows in the page's F1 (Helvetica), not the Courier its own resources call F1.
            check("4/form-text-state styles", styles, [(styles[3][0], 14, None), (styles[1][0], 12, 166.7),
                                                       (styles[2][0], 20, 250), (styles[0][0], 14, None)])
            check("4/form-text-state caller's family", styles[0][0], "Helvetica, sans-serif")
        if name == "vertical-w2.pdf":
            # The first column runs 9 ems of 12 pt down from 700 (3 + 4 halves + 4): its turned frame is as long,
            # not 11 ems.
            n = text_frames(d)[0]
            check("4/vertical-w2 turned", [round(v, 3) for v in n["transform"][:4]], [0, 1, -1, 0])
            check("4/vertical-w2 column length", 108 <= n["bounds"]["W"] < 126, True)


def fifth_set():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", os.path.join(FIXTURES5, "mk_text_5.py"), tmp], check=True)
        for name in os.listdir(tmp):
            with open(os.path.join(tmp, name), "rb") as made, open(os.path.join(FIXTURES5, name), "rb") as kept:
                check("5/" + name + " as its script makes it", made.read() == kept.read(), True)
    for name, want, warnings, reader_words in CASES5:
        pdf = os.path.join(FIXTURES5, name)
        got, d = frames(pdf)
        check("5/" + name + " frames", got, want)
        check("5/" + name + " warnings", d["report"].get("warnings") or [], warnings)
        reader = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True,
                                check=True).stdout
        check("5/" + name + " pdftotext", words([reader]), reader_words or words(want))
        if name == "rtl-ocr.pdf":
            # Right-to-left words drawn through a mirrored matrix make upright lines, right-aligned where the
            # words stand (the first word's box ends at 520), on the hidden layer.
            nodes = text_frames(d)
            check("5/rtl-ocr upright", [[round(v, 3) for v in n["transform"][:4]] for n in nodes], [[1, 0, 0, 1]] * 3)
            check("5/rtl-ocr right ends", [abs(n["bounds"]["X"] + n["bounds"]["W"] - 520) < 16 for n in nodes],
                  [True] * 3)
def encodings_set():
    folder = os.path.join(ROOT, "tests", "fixtures", "pdf-text-encodings")
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", os.path.join(folder, "mk_text_encodings.py"), tmp], check=True)
        for name in sorted(os.listdir(tmp)):
            with open(os.path.join(tmp, name), "rb") as made, open(os.path.join(folder, name), "rb") as kept:
                check("enc/" + name + " as its script makes it", made.read() == kept.read(), True)
    for name, want, warnings, reader_words in CASES_ENC:
        pdf = os.path.join(folder, name)
        got, d = frames(pdf)
        doc = d["document"]
        layers = {l["id"]: l for l in doc.get("layers") or []}
        nodes = [n for page in doc["pages"] for n in page.get("nodes") or []]
        check("enc/" + name + " frames", list(zip([layers[n["layer_id"]]["name"] for n in text_frames(d)], got)),
              want)
        check("enc/" + name + " warnings", d["report"].get("warnings") or [], warnings)
        reader = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True,
                                check=True).stdout
        reader = unicodedata.normalize("NFC", reader)
        check("enc/" + name + " pdftotext", words([reader]),
              reader_words if reader_words is not None else words([t for _, t in want]))
        if name == "off-layer.pdf":
            off = next(l for l in layers.values() if l["name"] == "Answers")
            check("enc/off-layer hidden, unprinted", (off.get("visible", True), off.get("printable", True)),
                  (False, False))
            check("enc/off-layer nothing painted", [n["type"] for n in nodes], ["text_frame"] * 3)
        if name == "radio-group.pdf":
            # The export value of the chosen button (its state names index Opt), and a group whose states are
            # the values themselves; qpdf lists the states as they are.
            fields = [(n["form_field"]["field_name"], n["form_field"].get("value"), n["form_field"].get("type"))
                      for n in nodes if n["type"] == "form_field"]
            check("enc/radio values", fields, [("boat", "trawler", "radio_group"), ("gear", "gillnet", "radio_group")])
            listed = subprocess.run(["qpdf", "--json", pdf], capture_output=True, text=True, check=True).stdout
            check("enc/radio qpdf states", sorted({(f["fullname"], f["value"]) for f in json.loads(listed)["acroform"]["fields"]}),
                  [("boat", "/1"), ("gear", "/gillnet")])
        if name == "clip-text.pdf":
            check("enc/clip-text no shapes", [n["type"] for n in nodes], ["text_frame"] * 5)
            colours = []
            for n in text_frames(d):
                run = doc["stories"][n["text_frame"]["story_ref"]]["paragraphs"][0]["runs"][0]
                c = doc["character_styles"][run["style_ref"]].get("fill_color")
                colours.append(c and [round(c.get(k, 0), 2) for k in "rgb"])
            check("enc/clip-text colours", colours, [[0.8, 0.1, 0.1], [0.5, 0, 0.5], [0, 0, 0], [0, 0.5, 0], None])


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
    third_set()
    fourth_set()
    fifth_set()
    encodings_set()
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
