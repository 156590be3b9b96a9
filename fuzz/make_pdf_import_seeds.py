#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_import: the small PDFs of the
import tests (tests/fixtures/pdf/make_import_fixtures.py: page boxes, user
units, inherited fonts, form XObjects, optional content, damaged pages, a
reportlab file with an outline and tags), a few cut or edited ones, and the
page-node pages (tests/fixtures/pdf/make_page_nodes_fixtures.py).

Besides, what ordinary producers write (the producers the tests use): the
TeX, cairo and hand-laid files of tests/fixtures/pdf-text, Ghostscript's PDF
of a groff page, cairo's (rsvg-convert) of an SVG with text, gradients and
an opacity, the project's own writer (build/bin/fvdev pdfw write, when
built), a form-heavy page (forms sharing one resource dictionary, nested
forms, a transparency group) and the damaged and locked files of
tests/fixtures/pdf-damaged. Seeds stay under 16 KB each.

Usage: make_pdf_import_seeds.py   (from the repository root)
"""
import json
import os
import shutil
import subprocess
import tempfile

OUT = "fuzz/corpus/pdf_import"
KEEP = ["sizes.pdf", "userunit.pdf", "userunit-bad.pdf", "nopages.pdf", "basefonts.pdf", "xobjects.pdf",
        "oc.pdf", "oc-off.pdf", "damaged.pdf", "deep-page.pdf", "three.pdf", "outline-tagged.pdf"]
NODE_SEEDS = ["lines.pdf", "dots40.pdf", "triangles.pdf", "thin.pdf", "fonts.pdf", "images.pdf", "opacity.pdf",
              "nores.pdf"]
IMAGE_SEEDS = ["smask", "mask", "mask_decode", "colorkey", "shortmask", "hugemask", "hugeimage", "forms", "stencil",
               "thrice", "chainbomb", "reportlab_jpeg"]


def cycle(data):
    """The chain's last form (written last) names the first."""
    data = data.replace(b"(last) Tj", b"/X1 Do   ")
    at = data.rfind(b"/Resources << >>")
    return data[:at] + b"/Resources << /XObject << /X1 20 0 R >> >>" + data[at + len(b"/Resources << >>"):]


MAX_SEED = 16384
TEXT_FIXTURES = "tests/fixtures/pdf-text"
FVDEV = "build/bin/fvdev"

GROFF_PAGE = b""".sp 2
.ps 14
Seeds from a groff page
.ps 10
.sp
Running text with \\fBbold\\fP and \\fIitalic\\fP words, \\(lqquoted\\(rq, an accent: caf\\[e aa]
and a \\s+2bigger\\s0 word.
.ti 2
\\(bu An indented line
.ce
centred
"""

CAIRO_SVG = b"""<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120">
<defs><linearGradient id="g"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f" stop-opacity="0.5"/></linearGradient>
<clipPath id="c"><circle cx="60" cy="60" r="40"/></clipPath></defs>
<rect x="5" y="5" width="190" height="110" fill="url(#g)"/>
<g clip-path="url(#c)" opacity="0.6"><path d="M10 10 C 40 90 80 0 120 60 Z" fill="#0a0" stroke="#000" stroke-width="2"/></g>
<text x="20" y="100" font-family="DejaVu Sans" font-size="14">Cairo text &#233;t&#233;</text>
</svg>"""

WRITER_PAGES = {"pages": [{"width": 210, "height": 297, "ops": [
    ["SetFillColor", "#ff0000"], ["DrawPath", 10, 10, "M0 0H50V30H0z"],
    ["SetFillColor", "#0000ff"], ["DrawPath", 70, 20, "M0 0L20 30L40 0z"]]}]}


def forms_heavy():
    """Twelve forms naming one resource dictionary (its fonts under several
    names, every form in its XObject table), two of them drawing others,
    one a transparency group."""
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths ["
               + b" 556" * 95 + b"] /Encoding << /Differences [65 /A /B /fi] >> >>",
            6: b"<< /Type /ExtGState /ca 0.5 >>"}
    names = b" ".join(b"/X%d %d 0 R" % (i, 10 + i) for i in range(12))
    objs[7] = b"<< /Font << /F1 5 0 R /F2 5 0 R /F3 5 0 R >> /ExtGState << /G0 6 0 R >> /XObject << " + names + b" >> >>"
    for i in range(12):
        body = b"BT /F%d 9 Tf %d %d Td (Form %d AB) Tj ET" % (1 + i % 3, 30 + (i % 4) * 130, 700 - (i // 4) * 40, i)
        if i in (3, 7):
            body += b" q 0.5 0 0 0.5 10 10 cm /X%d Do Q" % (i + 1)
        extra = b" /Group << /S /Transparency >>" if i == 5 else b""
        objs[10 + i] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources 7 0 R" + extra
                        + b" /Length %d >>\nstream\n" % len(body) + body + b"\nendstream")
    content = b" ".join(b"q /G0 gs /X%d Do Q" % i if i % 5 == 0 else b"/X%d Do" % i for i in range(12))
    objs[4] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
    objs[3] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 7 0 R >>"
    return classic(objs)


def flate_predicted(bad_row=False):
    """A 24 x 16 RGB and a 40 x 12 one-bit grey image, Flate with PNG
    predictors (rows of every filter type) that the import keeps as stored;
    with bad_row, one row's filter type is past 4."""
    import zlib

    def rows(w, h, bpp_bytes, row_bytes):
        out = bytearray()
        for y in range(h):
            out.append(5 if bad_row and y == 3 else y % 5)
            out += bytes((x * 37 + y * 11) & 255 for x in range(row_bytes))
        return zlib.compress(bytes(out), 6)

    rgb = rows(24, 16, 3, 72)
    grey = rows(40, 12, 1, 5)
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}
    content = b"q 240 0 0 160 20 600 cm /Im1 Do Q q 400 0 0 120 20 400 cm /Im2 Do Q"
    objs[3] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /XObject << /Im1 5 0 R /Im2 6 0 R >> >> >>")
    objs[4] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
    objs[5] = (b"<< /Type /XObject /Subtype /Image /Width 24 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
               b"/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 24 >> "
               b"/Length %d >>\nstream\n" % len(rgb) + rgb + b"\nendstream")
    objs[6] = (b"<< /Type /XObject /Subtype /Image /Width 40 /Height 12 /ColorSpace /DeviceGray /BitsPerComponent 1 "
               b"/Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 40 /BitsPerComponent 1 >>] "
               b"/Length %d >>\nstream\n" % len(grey) + grey + b"\nendstream")
    return classic(objs)


def classic(objs):
    """A PDF of the numbered objects with a classic cross-reference table."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}
    for num in sorted(objs):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
    xref = len(out)
    size = max(objs) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num] if num in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def producer_seeds(tmp):
    """name -> path of the files ordinary producers write."""
    out = {}
    for name in sorted(os.listdir(TEXT_FIXTURES)):
        path = os.path.join(TEXT_FIXTURES, name)
        if name.endswith(".pdf") and os.path.getsize(path) <= MAX_SEED:
            out["text-" + name] = path
    groff = os.path.join(tmp, "groff.pdf")
    ps = subprocess.run(["groff", "-Tps"], input=GROFF_PAGE, capture_output=True, check=True).stdout
    subprocess.run(["ps2pdf", "-", groff], input=ps, check=True)
    out["groff-gs.pdf"] = groff
    svg = os.path.join(tmp, "cairo.svg")
    with open(svg, "wb") as f:
        f.write(CAIRO_SVG)
    cairo = os.path.join(tmp, "cairo.pdf")
    subprocess.run(["rsvg-convert", "-f", "pdf", "-o", cairo, svg], check=True)
    out["cairo.pdf"] = cairo
    if os.path.exists(FVDEV):
        pages = os.path.join(tmp, "pages.json")
        with open(pages, "w") as f:
            json.dump(WRITER_PAGES, f)
        writer = os.path.join(tmp, "writer.pdf")
        subprocess.run([FVDEV, "pdfw", "write", pages, writer], check=True)
        out["writer.pdf"] = writer
    heavy = os.path.join(tmp, "forms-heavy.pdf")
    with open(heavy, "wb") as f:
        f.write(forms_heavy())
    out["forms-heavy.pdf"] = heavy
    for kind in ("loop", "trailer", "efopen"):
        path = os.path.join(tmp, "damaged-%s.pdf" % kind)
        subprocess.run(["/usr/bin/python3", "tests/fixtures/pdf-damaged/mk_damaged_pdfs.py", kind, path], check=True)
        out["damaged-%s.pdf" % kind] = path
    return {name: path for name, path in out.items() if os.path.getsize(path) <= MAX_SEED}


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, path in producer_seeds(tmp).items():
            shutil.copy(path, os.path.join(OUT, name))
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", "tests/fixtures/pdf/make_import_fixtures.py", tmp] + KEEP, check=True)
        for name in KEEP:
            shutil.copy(os.path.join(tmp, name), os.path.join(OUT, name))
        with open(os.path.join(tmp, "xobjects.pdf"), "rb") as f:
            xobjects = f.read()
        with open(os.path.join(tmp, "oc.pdf"), "rb") as f:
            oc = f.read()
    seeds = {
        # The chain's last form names the first: a cycle only the depth limit ends.
        "xobjects-cycle.pdf": cycle(xobjects),
        "xobjects-cut.pdf": xobjects[: len(xobjects) // 2],
        "oc-ocmd-self.pdf": oc.replace(b"/OCGs [5 0 R 6 0 R] /P /AllOn", b"/OCGs 10 0 R /P /AllOn   "),
        # Flate images whose stored rows are kept as the PNG's, and one that
        # must be decoded (a filter type past 4).
        "images-flate-predicted.pdf": flate_predicted(),
        "images-flate-predicted-bad-row.pdf": flate_predicted(bad_row=True),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    # Pages that reach every node kind: text frames, rectangles, paths, dot
    # artwork merged into one shape, image frames and a missing image.
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", "tests/fixtures/pdf/make_page_nodes_fixtures.py", tmp], check=True)
        for name in NODE_SEEDS:
            shutil.copy(os.path.join(tmp, name), os.path.join(OUT, "nodes-" + name))
    # Images with soft masks, explicit masks, colour keys, stencils, forms
    # and declared sizes past the pixel cap
    # (tests/fixtures/pdf/make_image_import_fixtures.py).
    import sys
    sys.path.insert(0, "tests/fixtures/pdf")
    import make_image_import_fixtures
    with tempfile.TemporaryDirectory() as tmp:
        for name, path in make_image_import_fixtures.make(tmp).items():
            if name in IMAGE_SEEDS:
                shutil.copy(path, os.path.join(OUT, "images-" + name + ".pdf"))


if __name__ == "__main__":
    main()
