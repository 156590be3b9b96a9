#!/usr/bin/python3
"""fvdev pdfcontent end to end: tokens, unescape, show, estimate, cmap,
encodings, glyph and matrix on hand-written input, and on PDFs made by
reportlab and re-distilled by ghostscript:

- every page's content rewritten as its tokens joined by single spaces
  (through qpdf's QDF form and fix-qdf) still passes qpdf --check and
  renders pixel-identically with pdftoppm;
- the shown strings of every Tj, ', " and TJ, decoded in order with the
  page's fonts, give pdftotext -raw's text (white space removed).
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
from clitest import ROOT, check, finish  # noqa: E402


def fvdev(*args, stdin=None):
    return clitest.fvdev("pdfcontent", *args, stdin=stdin).stdout.decode()


def fvjson(*args, stdin=None):
    return clitest.fvdev_json("pdfcontent", *args, stdin=stdin)


def tokens_of(data):
    return [t.encode("latin-1") for t in fvjson("tokens", "-", stdin=data)]


def hand_written():
    for data, want in [
        (b"[(a]b) 5]TJ", ["[(a]b) 5]", "TJ"]),
        (b"/A/B", ["/A", "/B"]),
        (b"BI /W 1 ID xy EI Q", ["BI /W 1 ID xy EI", "Q"]),
        (b"<<abc", ["<<ab", "c"]),
        (b"q % comment\r\n1 0 0 rg", ["q", "1", "0", "0", "rg"]),
        (b"(\xe9\x00)", ["(\xe9\x00)"]),
    ]:
        check("tokens %r" % data, fvjson("tokens", "-", stdin=data), want)
    check("tokens --spans", fvjson("tokens", "--spans", "-", stdin=b"1 0 0 rg"), [[0, 1], [2, 3], [4, 5], [6, 8]])
    with tempfile.NamedTemporaryFile() as f:
        f.write(b"(" * (8 << 20))
        f.flush()
        check("8 MiB of ( is one token", len(fvjson("tokens", f.name)), 1)

    for body, want in [(b"\\101", "41"), (b"\\777", "ff"), (b"\\\r\n", ""), (b"\\q", "71"), (b"a\\", "61")]:
        check("unescape %r" % body, fvdev("unescape", "-", stdin=body).strip(), want)

    for args, want in [
        # The gap is kept, not turned into a space: a line judges its word spaces.
        (["F1", "10", "[(A) -250 (B)]"], {"text": "AB", "advance": 12.5, "extra": 2.5}),
        (["F1", "10", "[(A) -50 (B)]"], {"text": "AB", "advance": 10.5, "extra": 0.5}),
        (["F1", "10", "[-300]"], {"text": "", "advance": 3, "extra": 3}),
        (["F1", "10", "<FEFF0041>"], {"text": "A", "measured": False, "advance": 0, "extra": 0}),
    ]:
        check("show %s" % args, fvjson("show", *args), want)
    check("estimate", fvjson("estimate", "abcd", "10"), {"advance": 20, "extra": 0})
    check("estimate spaced", fvjson("estimate", "a b", "10", "--tw", "2", "--tc", "1", "--th", "0.5"),
          {"advance": 10, "extra": 2.5})

    for cmap, want in [
        (b"1 beginbfrange <20> <22> <0041> endbfrange", {"codeLen": 1, "m": {"32": "A", "33": "B", "34": "C"}}),
        (b"beginbfchar <000041> <0041> endbfchar", {"codeLen": 3, "m": {"65": "A"}}),
        (b"beginbfrange <0000> <10000> <0041> endbfrange", {"codeLen": 0, "m": {}}),
        (b"beginbfchar <41> <4G> endbfchar beginbfrange <zz> endbfrange", {"codeLen": 0, "m": {}}),
    ]:
        check("cmap %r" % cmap, fvjson("cmap", "-", stdin=cmap), want)

    glyphs = fvdev("glyph", "f_f_i", "uni0041", "u1F600", "one.sc", ".notdef", "g123").splitlines()
    check("glyph", [json.loads(g) for g in glyphs], ["ffi", "A", "\U0001F600", "1", None, None])
    check("matrix", fvjson("matrix", "2 0 0 4 10 20", "0 1 -1 0 0 0"), [0, 2, -4, 0, -20, 10])
    check("invert", fvjson("invert", "2 0 0 4 10 20"), [0.5, 0, 0, 0.25, -5, -5])
    check("invert singular", fvjson("invert", "1 0 0 1e-13 0 0"), None)


def fonts_page(fx):
    pdf = os.path.join(fx, "fonts.pdf")
    encs = fvjson("encodings", pdf, "1")
    # Helvetica without /Encoding (F1) or naming StandardEncoding (S) reads
    # through the standard encoding, as does a Differences array without a
    # base.
    # A font nothing maps (Big) is kept with no texts, by name, so that its strings giving no text are reported.
    check("encodings: fonts present", sorted(encs), ["Big", "D", "Edge", "F1", "S", "T0", "TT", "W"])
    check("encodings: nothing maps Big", encs["Big"]["m"], {})
    for name in ("F1", "S"):
        check("standard encoding of " + name, [encs[name]["m"].get(k) for k in ("65", "39", "96", "174", "128")],
              ["A", "\u2019", "\u2018", "fi", None])
    check("WinAnsi with an empty ToUnicode", (encs["W"]["codeLen"], len(encs["W"]["m"]), encs["W"]["m"]["128"]),
          (1, 256, "\u20ac"))
    check("Differences", (encs["D"]["codeLen"], [encs["D"]["m"].get(k) for k in ("32", "33", "34", "40", "39", "65")]),
          (1, [" ", "A", "B", "C", "\u2019", "A"]))
    check("Type0 with a 1-byte map", encs["T0"]["codeLen"], 2)
    check("TrueType with a 2-byte map", encs["TT"]["codeLen"], 1)
    check("ToUnicode of exactly 64 MiB", encs["Edge"]["m"], {"65": "Z"})
    show = ["show", "--pdf", pdf, "--page", "1", "F1", "10"]
    check("show measured", fvjson(*show, "(AB)"), {"text": "AB", "measured": True, "advance": 13, "extra": 0})
    check("show tc scale", fvjson(*show, "(AB)", "--tc", "1", "--scale", "2"),
          {"text": "AB", "measured": True, "advance": 30, "extra": 4})
    check("show tw", fvjson(*show, "(A B)", "--tw", "2"), {"text": "A B", "measured": True, "advance": 20, "extra": 2})
    check("show encoded", fvjson("show", "--pdf", pdf, "--page", "1", "D", "10", "(!\"()")["text"], "ABC")


CONTENT = re.compile(rb"(%% Contents for page \d+\n(?:%%[^\n]*\n)*\d+ 0 obj\n<<.*?>>\nstream\n)(.*?)(\nendstream)", re.S)


def rewrite(src, work):
    """The file with every page content stream replaced by its tokens joined
    by single spaces; also answers the original content streams."""
    base = os.path.join(work, os.path.basename(src))
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", src, base + ".qdf"], check=True)
    qdf = open(base + ".qdf", "rb").read()
    contents = []

    def joined(m):
        contents.append(m.group(2))
        return m.group(1) + b" ".join(tokens_of(m.group(2))) + m.group(3)

    out = CONTENT.sub(joined, qdf)
    with open(base + ".joined.qdf", "wb") as f:
        f.write(out)
    fixed = subprocess.run(["fix-qdf", base + ".joined.qdf"], check=True, capture_output=True).stdout
    with open(base + ".joined.pdf", "wb") as f:
        f.write(fixed)
    return base + ".joined.pdf", contents


def render(pdf):
    return subprocess.run(["pdftoppm", "-r", "100", pdf], check=True, capture_output=True).stdout


def round_trip(fx, work):
    for name in ("helvetica", "helvetica-gs", "dejavu", "dejavu-gs"):
        src = os.path.join(fx, name + ".pdf")
        out, contents = rewrite(src, work)
        check("%s: content streams found" % name, len(contents) > 0, True)
        joined = [b" ".join(tokens_of(c)) for c in contents]
        check("%s: rewrite changed the bytes" % name, joined != contents, True)
        r = subprocess.run(["qpdf", "--check", out], capture_output=True)
        check("%s: qpdf --check" % name, r.returncode, 0)
        check("%s: renders pixel-identically" % name, render(out) == render(src), True)
    # The inline image survives as one token.
    _, contents = rewrite(os.path.join(fx, "helvetica.pdf"), work)
    images = [t for c in contents for t in tokens_of(c) if t.startswith(b"BI") and t.endswith(b"EI")]
    check("helvetica: one inline image token", len(images), 1)


def shown_text(pdf, content):
    tokens = tokens_of(content)
    font = ""
    texts = []
    for i, t in enumerate(tokens):
        if t == b"Tf" and i >= 2:
            font = tokens[i - 2].decode("latin-1").lstrip("/")
        elif t in (b"Tj", b"'", b'"', b"TJ") and i >= 1:
            show = fvjson("show", "--pdf", pdf, "--page", "1", font, "10", tokens[i - 1].decode("latin-1"))
            texts.append(show["text"])
    return "".join(texts)


def squeeze(s):
    return re.sub(r"\s+", "", s)


def shown_strings(fx, work):
    # The ghostscript copy of the DejaVu page has no ToUnicode map and no
    # Encoding, so its codes mean nothing without the embedded font's cmap.
    for name in ("helvetica", "helvetica-gs", "dejavu"):
        src = os.path.join(fx, name + ".pdf")
        _, contents = rewrite(src, work)
        ours = squeeze("".join(shown_text(src, c) for c in contents))
        theirs = squeeze(subprocess.run(["pdftotext", "-raw", src, "-"], check=True,
                                        capture_output=True).stdout.decode())
        check("%s: shown strings match pdftotext" % name, ours, theirs)


def main():
    hand_written()
    with tempfile.TemporaryDirectory() as work:
        fx = os.path.join(work, "fixtures")
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "fixtures", "pdf", "make_content_fixtures.py"),
                        fx], check=True)
        fonts_page(fx)
        round_trip(fx, work)
        shown_strings(fx, work)
    finish()


if __name__ == "__main__":
    main()
