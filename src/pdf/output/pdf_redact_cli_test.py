#!/usr/bin/python3
"""fvdev pdf redaction end to end on the PDFs of
tests/fixtures/pdf/make_redact_fixtures.py, checked with independent tools:
pdftotext (text and its -bbox positions), pdfimages (-list and -png, pixels
compared with ImageMagick), qpdf (--check, --json, --qdf), mutool show,
ghostscript and pdftoppm + compare for pages that must not change.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
from clitest import FVDEV, ROOT, check, failure, finish  # noqa: E402

FIXTURES = os.path.join(ROOT, "tests", "fixtures", "pdf", "make_redact_fixtures.py")
K = 2.83465


def run(*args, ok=True):
    r = subprocess.run(list(args), capture_output=True)
    if ok and r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r


def fvdev(*args, ok=True):
    return clitest.fvdev("pdf", *args, ok=ok)


def text(*args):
    return run(*args).stdout.decode(errors="replace")


def region(page, x0, y0, x1, y1, height=792):
    """A region from page points (lower-left origin) to millimetres from the top-left."""
    return {"page": page, "x": x0 / K, "y": (height - y1) / K, "width": (x1 - x0) / K, "height": (y1 - y0) / K}


def redact(tmp, name, regions, *extra, ok=True):
    rj = os.path.join(tmp, name + ".regions.json")
    with open(rj, "w") as f:
        json.dump(regions, f)
    out = os.path.join(tmp, name + ".out.pdf")
    r = fvdev("redact", os.path.join(tmp, name + ".pdf"), out, rj, *extra, ok=ok)
    return out, (json.loads(r.stdout) if r.returncode == 0 else r)


def qdf(path):
    return run("qpdf", "--qdf", "--object-streams=disable", path, "-").stdout


def scalars(_tmp):
    for args, want in [
        (["number", "12.5"], "12.5000"), (["number", "1e-5"], "0.0000"), (["number", "1234.56789"], "1234.5679"),
        (["number", "inf"], "0"), (["invert", "2", "0", "0", "4", "10", "20"], "0.5 0 0 0.25 -5 -5"),
        (["invert", "1", "0", "0", "1e-13", "0", "0"], "singular"), (["string-bytes", "<48 65>"], "4865"),
        (["string-bytes", "<ABC>"], "abc0"), (["string-bytes", "<41ZZ>"], "41"), (["string-bytes", "()"], ""),
    ]:
        check(" ".join(args), fvdev(*args).stdout.decode().strip(), want)
    check("array-items", json.loads(fvdev("array-items", "(a) 120 (b) /Name <0041>").stdout),
          ["(a)", "120", "(b)", "<0041>"])
    check("number of text fails", fvdev("number", "x", ok=False).returncode, 1)


def name_page(tmp):
    src = os.path.join(tmp, "name.pdf")
    before = {w: b for b, w in re.findall(r'<word (xMin="[^"]*" yMin="[^"]*")[^>]*>([^<]*)</word>',
                                          text("pdftotext", "-bbox", src, "-"))}
    reg = [region(1, 110, 690, 200, 715)]
    out, rep = redact(tmp, "name", reg)
    words = {w: b for b, w in re.findall(r'<word (xMin="[^"]*" yMin="[^"]*")[^>]*>([^<]*)</word>',
                                         text("pdftotext", "-bbox", out, "-"))}
    check("name: Name: stays where it was", words.get("Name:"), before["Name:"])
    check("name: no John or Smith", ("John" in words, "Smith" in words), (False, False))
    check("name: report", (rep["pages_affected"], rep["text_runs_redacted"], rep["warnings"]), (1, 1, None))
    check("name: qpdf --check", run("qpdf", "--check", out, ok=False).returncode, 0)
    check("name: output is private", oct(os.stat(out).st_mode & 0o777), oct(0o600))
    g = run("gs", "-q", "-o", "/dev/null", "-sDEVICE=nullpage", out, ok=False)
    check("name: ghostscript", (g.returncode, (g.stdout + g.stderr).decode(errors="replace")), (0, ""))
    # From an input whose last section is a cross-reference stream: the
    # Producer update after the redacted body is a stream as well.
    run("qpdf", "--object-streams=generate", src, os.path.join(tmp, "name-xs.pdf"))
    out, rep = redact(tmp, "name-xs", reg)
    data = open(out, "rb").read()
    start = int(json.loads(run(FVDEV, "pdf", "startxref", out).stdout)["offset"])
    check("name xs: stream section", re.match(rb"\s*\d+\s+\d+\s+obj\s*<<.*?/Type\s*/XRef", data[start:start + 300], re.S)
          is not None, True)
    check("name xs: qpdf --check", run("qpdf", "--check", out, ok=False).returncode, 0)
    g = run("gs", "-q", "-o", "/dev/null", "-sDEVICE=nullpage", out, ok=False)
    check("name xs: ghostscript", (g.returncode, (g.stdout + g.stderr).decode(errors="replace")), (0, ""))
    check("name xs: pdfinfo Producer", "Trevani Folivant v" in text("pdfinfo", out), True)
    m = run("mutool", "info", out, ok=False)
    check("name xs: mutool info", (m.returncode, re.search(rb"(?i)error|warning", m.stderr) is None), (0, True))
    check("name xs: no John", "John" in text("pdftotext", out, "-"), False)
    out, rep = redact(tmp, "name", reg, "--box", "--fill", "#FF000080")
    content = qdf(out).decode("latin-1")
    check("name: box colour", "q\n0.5020 0.0000 0.0000 rg\n" in content or "q 0.5020 0.0000 0.0000 rg" in content, True)
    check("name: box after the content", bool(re.search(r"re f\s+Q\s+endstream", content)), True)


def rotated(tmp):
    # Turned by 90 degrees the visible page is 792 x 612 and user (x, y)
    # shows at (y, 612 - x): "John" (x 110.7 to 136.7) lies at 475 to 501.
    out, rep = redact(tmp, "name-rot", [region(1, 690, 474, 715, 502, height=612)])
    words = text("pdftotext", out, "-").split()
    check("rotated page: John gone, Smith and Name: stay", words, ["Name:", "Smith"])


def walker(tmp):
    rects = os.path.join(tmp, "rects.json")
    with open(rects, "w") as f:
        json.dump([{"x0": 107.5, "y0": 95, "x1": 112.5, "y1": 110}], f)
    got = json.loads(fvdev("redact-content", os.path.join(tmp, "walker.pdf"), "1", rects).stdout)
    check("walker content", got["content"], "BT /F1 10 Tf 100 100 Td [<58> -667.0000 <5A>] TJ ET")
    check("walker stats", (got["stats"]["textRuns"], got["stats"]["glyphs"]), (1, 1))
    metrics = json.loads(fvdev("font-metrics", os.path.join(tmp, "walker.pdf"), "1").stdout)
    check("font-metrics", (metrics["F1"]["codeLen"], metrics["F1"]["widths"]["89"], metrics["F1"]["defaultWidth"]),
          (1, 667, 0))
    check("page-geometry", json.loads(fvdev("page-geometry", os.path.join(tmp, "walker.pdf"), "1").stdout),
          {"width": 612, "height": 792, "base": [1, 0, 0, 1, 0, 0]})
    # Type0 (Identity-H), Type 3, a predefined CMap and a font without widths.
    with open(rects, "w") as f:
        json.dump([{"x0": 104, "y0": 390, "x1": 112, "y1": 710}], f)
    got = json.loads(fvdev("redact-content", os.path.join(tmp, "fonts.pdf"), "1", rects).stdout)
    c = got["content"]
    check("Type0 widths from W", "/T0 10 Tf 100 700 Td [-1600.0000 <0002>] TJ" in c, True)
    check("Type 3 through its FontMatrix", "/T3 10 Tf 100 600 Td [-1500.0000 <61>] TJ" in c, True)
    with open(rects, "w") as f:
        json.dump([{"x0": 106, "y0": 290, "x1": 110, "y1": 310}], f)
    got2 = json.loads(fvdev("redact-content", os.path.join(tmp, "fonts.pdf"), "1", rects).stdout)
    check("embedded CMap: codes split by its ranges", "/CM 10 Tf 100 300 Td [<41> -600.0000 <42>] TJ" in got2["content"],
          True)
    check("unmeasurable fonts: whole operation and warning",
          [w for w in got["stats"]["warnings"]],
          ['text in font "JP" could not be measured; the whole text operation was removed',
           'text in font "NW" could not be measured; the whole text operation was removed'])


def images(tmp):
    out, rep = redact(tmp, "images", [region(1, 90, 290, 350, 560)])
    listed = [l.split() for l in text("pdfimages", "-list", out).splitlines()[2:]]
    check("images: one image left on page 1, one on page 2", [l[0] for l in listed], ["1", "2"])
    check("images: Im0 gone from the resources", b"/Im0 " in qdf(out), False)
    d = os.path.join(tmp, "img")
    os.makedirs(d, exist_ok=True)
    run("pdfimages", "-png", os.path.join(tmp, "images.pdf"), os.path.join(d, "in"))
    run("pdfimages", "-png", out, os.path.join(d, "out"))

    def pixels(p):
        return text("convert", p, "-depth", "8", "txt:-").splitlines()[1:]

    orig = pixels(os.path.join(d, "in-001.png"))
    copy = pixels(os.path.join(d, "out-000.png"))
    left = [l for l in copy if int(l.split(",")[0]) < 10]
    right = [(a.split(":")[1], b.split(":")[1]) for a, b in zip(orig, copy) if int(a.split(",")[0]) >= 10]
    check("images: covered pixels black", all("(0,0,0)" in l for l in left) and len(left) == 200, True)
    check("images: the rest unchanged", all(a == b for a, b in right) and len(right) == 200, True)
    check("images: page 2 keeps every pixel",
          run("compare", "-metric", "AE", os.path.join(d, "in-002.png"), os.path.join(d, "out-001.png"), "null:",
              ok=False).stderr.strip(), b"0")
    out, rep = redact(tmp, "images", [region(1, 90, 290, 350, 560)], "--box", "--fill", "#00FF00")
    run("pdfimages", "-png", "-f", "1", "-l", "1", out, os.path.join(d, "box"))
    boxed = [l for l in pixels(os.path.join(d, "box-000.png")) if int(l.split(",")[0]) < 10]
    check("images: covered pixels in the box colour", all("(0,255,0)" in l for l in boxed) and len(boxed) == 200, True)


def shared_images(tmp):
    out, rep = redact(tmp, "shared-images", [region(1, 90, 490, 160, 560)])
    pages = [l.split()[0] for l in text("pdfimages", "-list", out).splitlines()[2:]]
    check("shared resources: page 1 lost Im0, page 2 still draws it", pages, ["2"])
    d = os.path.join(tmp, "render")
    os.makedirs(d, exist_ok=True)
    run("pdftoppm", "-r", "50", "-f", "2", "-l", "2", "-png", "-singlefile", os.path.join(tmp, "shared-images.pdf"),
        os.path.join(d, "sa"))
    run("pdftoppm", "-r", "50", "-f", "2", "-l", "2", "-png", "-singlefile", out, os.path.join(d, "sb"))
    check("shared resources: page 2 pixel-identical",
          run("compare", "-metric", "AE", os.path.join(d, "sa.png"), os.path.join(d, "sb.png"), "null:",
              ok=False).stderr.strip(), b"0")


def ocr(tmp):
    out, rep = redact(tmp, "ocr", [region(1, 90, 590, 320, 710)])
    inside = text("pdftotext", "-x", "90", "-y", "82", "-W", "230", "-H", "120", out, "-")
    check("ocr: nothing under the region", inside.strip(), "")
    all_text = text("pdftotext", out, "-")
    check("ocr: no Secret or Covert, Visible stays",
          ("Secret" in all_text, "Covert" in all_text, "Visible" in all_text), (False, False, True))
    check("ocr: no replacement text left in the file",
          (b"Secret" in qdf(out), b"Covert" in qdf(out), b"witness" in qdf(out)), (False, False, False))
    check("ocr: no ActualText in the content", "ActualText" in text("mutool", "show", out, "pages/1/Contents"), False)
    check("ocr: no thumbnail", "Thumb" in text("mutool", "show", out, "pages/1"), False)
    check("ocr: image gone", len(text("pdfimages", "-list", out).splitlines()), 2)


def forms(tmp):
    src = os.path.join(tmp, "forms.pdf")
    out, rep = redact(tmp, "forms", [region(1, 290, 290, 410, 330)])
    page1 = text("pdftotext", "-f", "1", "-l", "1", out, "-")
    check("forms: form text gone, footer stays", ("FormSecret" in page1, "Nested" in page1, "Footer" in page1),
          (False, False, True))
    check("forms: /Fm0 left page 1's resources", "/Fm0 " in text("mutool", "show", out, "pages/1/Resources"), False)
    d = os.path.join(tmp, "render")
    os.makedirs(d, exist_ok=True)
    for p in ("2", "3"):
        run("pdftoppm", "-r", "50", "-f", p, "-l", p, "-png", "-singlefile", src, os.path.join(d, "a" + p))
        run("pdftoppm", "-r", "50", "-f", p, "-l", p, "-png", "-singlefile", out, os.path.join(d, "b" + p))
        check("forms: page %s pixel-identical" % p,
              run("compare", "-metric", "AE", os.path.join(d, "a%s.png" % p), os.path.join(d, "b%s.png" % p), "null:",
                  ok=False).stderr.strip(), b"0")


def annots(tmp):
    out, rep = redact(tmp, "annots", [region(1, 150, 500, 200, 519.9), region(2, 150, 505, 250, 515)])
    check("annots: two deleted", rep["annotations_removed"], 2)
    check("annots: the edge-touching link stays", "(http://b)" in text("mutool", "show", out, "pages/1/Annots/1/A"),
          True)
    check("annots: page 2 lost /Annots", "Annots" in text("mutool", "show", out, "pages/2"), False)


def acroform(tmp):
    out, rep = redact(tmp, "acroform", [region(1, 90, 390, 210, 530)])
    j = json.loads(run("qpdf", "--json", out).stdout)
    names = [f["fullname"] for f in j["acroform"]["fields"]]
    check("acroform: ssn gone, pair kept", names, ["pair"])
    check("acroform: pair keeps its page-2 widget and value",
          [(f["pageposfrom1"], f["value"]) for f in j["acroform"]["fields"]], [(2, "u:shared")])
    check("acroform: no object holds the value", b"123-45" in qdf(out), False)
    check("acroform: pdftotext lacks it", "123-45" in text("pdftotext", out, "-"), False)
    out, rep = redact(tmp, "acroform-tagged", [region(1, 90, 390, 210, 530)])
    check("acroform tagged: neither structure nor XFA keeps the value", b"123-45" in qdf(out), False)
    check("acroform tagged: qpdf --check", run("qpdf", "--check", out, ok=False).returncode, 0)


def inline(tmp):
    out, rep = redact(tmp, "inline", [region(1, 60, 290, 200, 320)])
    check("inline: copied byte for byte", b"BI /W 8 /H 1 /BPC 8 /CS /G ID A EI BCD EI Q" in qdf(out), True)
    bad = os.path.join(tmp, "inline-bad.out.pdf")
    out, r = redact(tmp, "inline-bad", [region(1, 60, 290, 200, 320)], ok=False)
    check("inline: no end fails the page", (r.returncode, r.stderr.decode().startswith("page 1: ")), (1, True))
    check("inline: nothing written", os.path.exists(bad), False)


def bad_input(tmp):
    src = os.path.join(tmp, "name.pdf")
    empty = os.path.join(tmp, "empty.pdf")
    open(empty, "wb").close()
    textfile = os.path.join(tmp, "text.pdf")
    with open(textfile, "w") as f:
        f.write("not a pdf at all\n")
    big = os.path.join(tmp, "big.pdf")
    with open(big, "wb") as f:
        f.truncate(268435457)
    one = [region(1, 10, 10, 50, 50)]
    cases = [
        ("empty", empty, one, "no PDF data supplied"),
        ("no regions", src, [], "no redaction regions supplied"),
        ("page 0, past the end, zero width", src,
         [dict(one[0], page=0), dict(one[0], page=2), dict(one[0], width=0)],
         "no redaction regions fall on a page of this document"),
        ("too large", big, one, 'file "%s" exceeds the 268435456 byte limit' % big),
        ("text", textfile, one, "read pdf: "),
    ]
    for name, path, regions, want in cases:
        rj = os.path.join(tmp, "bad.json")
        with open(rj, "w") as f:
            json.dump(regions, f)
        out = os.path.join(tmp, "bad.out.pdf")
        r = fvdev("redact", path, out, rj, ok=False)
        check("bad input %s" % name, (r.returncode, r.stderr.decode().startswith(want), os.path.exists(out)),
              (1, True, False))
    rj = os.path.join(tmp, "bad.json")
    with open(rj, "w") as f:
        json.dump(one, f)
    before = open(src, "rb").read()
    r = fvdev("redact", src, os.path.join(tmp, "no-such-dir", "out.pdf"), rj, ok=False)
    check("unwritable OUT", (r.returncode, r.stderr.decode().startswith("write ")), (1, True))
    check("input unchanged", open(src, "rb").read(), before)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        run(sys.executable, FIXTURES, tmp)
        for step in (scalars, name_page, rotated, walker, images, shared_images, ocr, forms, annots, acroform, inline, bad_input):
            try:
                step(tmp)
            except Exception as e:  # one broken step must not hide the others
                failure(step.__name__, e)
    finish()


if __name__ == "__main__":
    main()
