#!/usr/bin/python3
"""SVG drawings on screen and in print against rsvg-convert: small probes,
one construct each, drawn by rsvg-convert and by us through the raster road
(`fvdev svg raster`) and through PDF (`fvdev svg pdf`, rasterised by
pdftoppm and by mutool). Every picture is laid over white and compared
pixel by pixel: each probe must agree within 8 levels on 98% of its pixels
on every road. Lettered probes are drawn six times their size, where the
renderers' differing text smoothing (poppler's above all) weighs less
against what the construct draws. Probes on a coloured page are placed as a
picture on a template page of that colour and drawn through the page
renderer on both roads. The PDF's text layer is read back by pdftotext and
mutool.

Run with --report to print every share instead of failing.

Exits 77 (skipped) when rsvg-convert, pdftoppm, mutool or fvdev is missing."""
import base64
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys

import numpy
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, check, failure, finish, scratch_dir  # noqa: E402
import svg_compare  # noqa: E402

SKIP = 77
SHARE = 0.98
G = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
BG = '<rect width="100%" height="100%" fill="#fff"/>'

# Roads a probe is not held to, and why.
EXEMPT = {
    "the other blend modes": {
        "pdftoppm": "the PDF names each mode as /BM; poppler composites Saturation and Hue otherwise than "
                    "rsvg-convert and mutool (saturation of #c02080 over #7fc8d0: poppler #a9a9ff, "
                    "rsvg-convert, mutool and ours #4cdded)"},
}

# (name, document, pixel width).
PROBES = [
    ("linear stops fading out over shapes", f'<svg {G} width="200" height="100">{BG}'
     '<rect x="20" y="10" width="60" height="80" fill="#c03"/><circle cx="150" cy="50" r="40" fill="#03c"/>'
     '<defs><linearGradient id="g"><stop offset="0" stop-color="#fff" stop-opacity="1"/>'
     '<stop offset="1" stop-color="#fff" stop-opacity="0"/></linearGradient></defs>'
     '<rect width="200" height="100" fill="url(#g)"/></svg>', 200),
    ("radial sheen of three stops", f'<svg {G} width="200" height="200">{BG}'
     '<rect x="40" y="40" width="120" height="120" fill="#284"/>'
     '<defs><radialGradient id="g" cx="0.4" cy="0.4" r="0.6"><stop offset="0" stop-color="#ff0" stop-opacity=".9"/>'
     '<stop offset=".5" stop-color="#f80" stop-opacity=".3"/><stop offset="1" stop-color="#00f" stop-opacity="0"/>'
     '</radialGradient></defs><circle cx="100" cy="100" r="90" fill="url(#g)"/></svg>', 200),
    ("glass: dark stops fading in a translucent group", f'<svg {G} width="200" height="100">{BG}'
     '<rect x="10" y="30" width="180" height="40" fill="#888"/>'
     '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#000" stop-opacity="0"/>'
     '<stop offset=".6" stop-color="#036" stop-opacity=".5"/><stop offset="1" stop-color="#000" stop-opacity=".9"/>'
     '</linearGradient></defs><g opacity=".7"><rect x="20" y="5" width="160" height="90" rx="10" fill="url(#g)" '
     'stroke="url(#g)" stroke-width="6"/></g></svg>', 200),
    ("stroked text", f'<svg {G} width="240" height="80">{BG}'
     '<text x="10" y="55" font-family="DejaVu Sans" font-size="48" fill="#fc0" stroke="#036" stroke-width="2">Ash</text>'
     '<text x="130" y="55" font-family="DejaVu Sans" font-size="48" fill="none" stroke="#c00" stroke-width="1.5">Ox</text></svg>', 1440),
    ("font shorthand", f'<svg {G} width="240" height="80">{BG}'
     '<text x="10" y="30" style="font: bold 20px \'DejaVu Serif\'">Serif bold</text>'
     '<text x="10" y="65" style="font: italic 400 24px/1.2 DejaVu Sans, sans-serif">Sans italic</text></svg>', 1440),
    ("weights 100, 300 and 900", f'<svg {G} width="240" height="120">{BG}'
     '<text x="10" y="30" font-family="DejaVu Sans" font-size="24" font-weight="100">Thin 100</text>'
     '<text x="10" y="65" font-family="DejaVu Sans" font-size="24" font-weight="300">Light 300</text>'
     '<text x="10" y="100" font-family="DejaVu Sans" font-size="24" font-weight="900">Black 900</text></svg>', 1440),
    ("CJK characters in a Latin face's text", f'<svg {G} width="240" height="60">{BG}'
     '<text x="10" y="42" font-family="DejaVu Sans" font-size="32">Ab 日本語</text></svg>', 1440),
    ("crispEdges on abutting rectangles", f'<svg {G} width="100" height="100" viewBox="0 0 33 33">{BG}'
     '<g shape-rendering="crispEdges">'
     + "".join('<rect x="%d" y="%d" width="1" height="1" fill="#%02x%02x80"/>' % (x, y, x * 7, y * 7)
               for x in range(33) for y in range(33))
     + '</g></svg>', 100),
    ("repeat with different end stops", f'<svg {G} width="200" height="100"><defs>'
     '<linearGradient id="l" x2="0.3" spreadMethod="repeat"><stop offset="0" stop-color="#c00"/>'
     '<stop offset="1" stop-color="#00c"/></linearGradient>'
     '<radialGradient id="r" r="0.3" spreadMethod="repeat"><stop offset="0" stop-color="#ff0"/>'
     '<stop offset="1" stop-color="#080"/></radialGradient></defs>'
     '<rect width="100" height="100" fill="url(#l)"/><rect x="100" width="100" height="100" fill="url(#r)"/>'
     '</svg>', 400),
    ("right-to-left anchors", f'<svg {G} width="240" height="100">{BG}'
     '<text x="230" y="30" direction="rtl" font-family="DejaVu Sans" font-size="24">start</text>'
     '<text x="10" y="60" direction="rtl" text-anchor="end" font-family="DejaVu Sans" font-size="24">end</text>'
     '<text x="120" y="90" direction="rtl" text-anchor="middle" font-family="DejaVu Sans" font-size="24">mid</text>'
     '</svg>', 1440),
    # The root's own font size counts in its width and height (rsvg-convert
    # reads no rem).
    ("root size in em of the root's own font size", f'<svg {G} width="12em" height="4em" font-size="20">{BG}'
     '<text x="10" y="50" font-family="DejaVu Sans" font-size="1.5em">Root em</text>'
     '<rect x="180" y="10" width="2em" height="2ex" fill="#36c"/></svg>', 1440),
    ("letter-spacing in percent of the viewport's width", f'<svg {G} width="400" height="80">{BG}'
     '<text x="10" y="50" font-family="DejaVu Sans" font-size="32" letter-spacing="5%">Spaced</text></svg>', 1600),
    ("tref to a group and to a desc", f'<svg {G} width="300" height="80">{BG}'
     '<defs><g id="g">Plain<rect width="1" height="1"/>Data</g><desc id="d">Desc</desc></defs>'
     '<text x="10" y="50" font-family="DejaVu Sans" font-size="32">A<tref xlink:href="#g"/>B<tref xlink:href="#d"/>'
     '</text></svg>', 1800),
    # A clip path in bounding-box units measures the group's geometry, its
    # hidden and unpainted shapes included, its display:none ones not.
    ("objectBoundingBox with hidden and unpainted children", f'<svg {G} width="200" height="200">{BG}'
     '<defs><clipPath id="c" clipPathUnits="objectBoundingBox"><rect width="0.5" height="1"/></clipPath></defs>'
     '<g clip-path="url(#c)"><rect x="20" y="20" width="80" height="70" fill="green"/>'
     '<rect x="100" y="20" width="80" height="70" visibility="hidden"/></g>'
     '<g clip-path="url(#c)"><rect x="20" y="110" width="80" height="70" fill="#36c"/>'
     '<rect x="100" y="110" width="80" height="70" fill="none"/><rect x="0" width="200" height="10" display="none"/></g>'
     '</svg>', 800),
    # The blend modes beyond the five, each a column over three bands, on
    # shapes, a group and text (drawn as its outlines, which blend).
    ("the other blend modes", f'<svg {G} width="260" height="100">{BG}'
     '<rect width="260" height="34" fill="#7fc8d0"/><rect y="34" width="260" height="33" fill="#d04a20"/>'
     '<rect y="67" width="260" height="33" fill="#404040"/>'
     '<rect x="8" y="8" width="16" height="84" fill="#a0c050" style="mix-blend-mode:color-dodge"/>'
     '<rect x="32" y="8" width="16" height="84" fill="#3060d0" style="mix-blend-mode:color-burn"/>'
     '<rect x="56" y="8" width="16" height="84" fill="#d08030" style="mix-blend-mode:hard-light"/>'
     '<rect x="80" y="8" width="16" height="84" fill="#a03050" style="mix-blend-mode:soft-light"/>'
     '<rect x="104" y="8" width="16" height="84" fill="#40a0f0" style="mix-blend-mode:difference"/>'
     '<rect x="128" y="8" width="16" height="84" fill="#f0d020" style="mix-blend-mode:exclusion"/>'
     '<rect x="152" y="8" width="16" height="84" fill="#20c040" style="mix-blend-mode:hue"/>'
     '<rect x="176" y="8" width="16" height="84" fill="#c02080" style="mix-blend-mode:saturation"/>'
     '<rect x="200" y="8" width="16" height="84" fill="#2040f0" style="mix-blend-mode:color"/>'
     '<rect x="224" y="8" width="16" height="84" fill="#f0f0a0" style="mix-blend-mode:luminosity"/>'
     '<g style="mix-blend-mode:exclusion"><rect x="248" y="8" width="8" height="40" fill="#0c8"/>'
     '<rect x="248" y="52" width="8" height="40" fill="#c80"/></g></svg>', 780),
    ("two inner stops", f'<svg {G} width="200" height="100">{BG}<defs>'
     '<linearGradient id="l"><stop offset=".3" stop-color="#c00"/><stop offset=".7" stop-color="#00c"/>'
     '</linearGradient><radialGradient id="r"><stop offset=".25" stop-color="#ff0"/>'
     '<stop offset=".75" stop-color="#080"/></radialGradient></defs>'
     '<rect width="100" height="100" fill="url(#l)"/><rect x="100" width="100" height="100" fill="url(#r)"/>'
     '</svg>', 400),
    ("stops at equal offsets", f'<svg {G} width="200" height="100">{BG}<defs>'
     '<linearGradient id="a"><stop offset="0" stop-color="#c00"/><stop offset=".5" stop-color="#c00"/>'
     '<stop offset=".5" stop-color="#0a0"/><stop offset="1" stop-color="#00c"/></linearGradient>'
     '<linearGradient id="b"><stop offset=".4" stop-color="#c00"/><stop offset=".4" stop-color="#fc0"/>'
     '<stop offset=".4" stop-color="#00c"/></linearGradient></defs>'
     '<rect width="200" height="50" fill="url(#a)"/><rect y="50" width="200" height="50" fill="url(#b)"/>'
     '</svg>', 400),
    ("linear repeat and reflect to the edge", f'<svg {G} width="200" height="100">{BG}<defs>'
     '<linearGradient id="p" x1=".4" x2=".6" spreadMethod="repeat"><stop offset="0" stop-color="#c00"/>'
     '<stop offset="1" stop-color="#00c"/></linearGradient>'
     '<linearGradient id="f" x1=".4" x2=".6" spreadMethod="reflect"><stop offset=".2" stop-color="#fc0"/>'
     '<stop offset=".8" stop-color="#063"/></linearGradient></defs>'
     '<rect width="200" height="50" fill="url(#p)"/><rect y="50" width="200" height="50" fill="url(#f)"/>'
     '</svg>', 400),
    ("radial repeat and reflect to the edge", f'<svg {G} width="200" height="100">{BG}<defs>'
     '<radialGradient id="p" r=".2" spreadMethod="repeat"><stop offset="0" stop-color="#c00"/>'
     '<stop offset="1" stop-color="#00c"/></radialGradient>'
     '<radialGradient id="f" r=".3" fx=".35" spreadMethod="reflect"><stop offset=".2" stop-color="#fc0"/>'
     '<stop offset=".8" stop-color="#063"/></radialGradient></defs>'
     '<rect width="100" height="100" fill="url(#p)"/><rect x="100" width="100" height="100" fill="url(#f)"/>'
     '</svg>', 400),
    # (Pattern fills draw text as they draw shapes, as line hatches of
    # their own spacing, which rsvg-convert draws otherwise: not probed.)
    ("gradient text", f'<svg {G} width="240" height="80">{BG}<defs>'
     '<linearGradient id="g"><stop offset="0" stop-color="#c00"/><stop offset="1" stop-color="#00c"/></linearGradient>'
     '</defs><text x="10" y="60" font-family="DejaVu Sans" font-size="60" font-weight="bold" fill="url(#g)">Grad</text>'
     '</svg>', 1440),
    ("clipped text", f'<svg {G} width="240" height="80">{BG}<defs>'
     '<clipPath id="c"><rect x="0" y="0" width="240" height="40"/></clipPath></defs>'
     '<text x="10" y="60" font-family="DejaVu Sans" font-size="60" font-weight="bold" fill="#036" clip-path="url(#c)">'
     'Clip</text></svg>', 1440),
    ("paint-order stroke on text", f'<svg {G} width="240" height="80">{BG}'
     '<text x="10" y="60" font-family="DejaVu Sans" font-size="56" fill="#fc0" stroke="#036" stroke-width="8"'
     ' paint-order="stroke">Halo</text></svg>', 1440),
    ("font-stretch choosing the face", f'<svg {G} width="300" height="80">{BG}'
     '<text x="10" y="35" font-family="DejaVu Sans" font-size="28" font-stretch="condensed">Condensed</text>'
     '<text x="10" y="70" font-family="DejaVu Serif" font-size="28" font-stretch="semi-condensed">Narrow</text>'
     '</svg>', 1800),
    ("xml:space and white space at the ends", f'<svg {G} width="300" height="100">{BG}'
     '<text x="150" y="30" font-family="DejaVu Sans" font-size="24" text-anchor="middle">  mid  </text>'
     '<text x="290" y="60" font-family="DejaVu Sans" font-size="24" text-anchor="end"> end </text>'
     '<text x="10" y="90" font-family="DejaVu Sans" font-size="24" xml:space="preserve">a   b  c</text>'
     '</svg>', 1800),
    ("blended text", f'<svg {G} width="200" height="70">{BG}<rect width="100" height="70" fill="#e0a020"/>'
     '<rect x="100" width="100" height="70" fill="#2050c0"/>'
     '<text x="10" y="50" font-family="DejaVu Sans" font-size="44" font-weight="bold" fill="#30b0f0"'
     ' style="mix-blend-mode:difference">Blend</text>'
     '<text x="130" y="30" font-family="DejaVu Sans" font-size="24" fill="#f00" style="mix-blend-mode:luminosity">Lu</text>'
     '</svg>', 1200),
]

# Probes placed as a picture on a template page of their size coloured
# page_colour, drawn through the page renderer on screen (`fvdev render
# png`) and in print (`fvdev render pdf`); the reference is rsvg-convert's
# drawing laid over the page colour: (name, document, pixel width, page_colour).
PAGED = [
    # The drawing is one group of its own: screen and multiply over nothing
    # of the drawing's draw their colour, whatever the page beneath.
    ("screen and multiply over a coloured page", f'<svg {G} width="200" height="100">'
     '<rect x="10" y="10" width="80" height="80" fill="#c03" style="mix-blend-mode:screen"/>'
     '<rect x="110" y="10" width="80" height="80" fill="#3c9" style="mix-blend-mode:multiply"/>'
     '<rect x="50" y="30" width="100" height="40" fill="#36c" style="mix-blend-mode:screen"/></svg>', 400,
     "#f0c020"),
]

# Probes of the PDF's text layer: (name, document, the text pdftotext must
# find). mutool's text must hold the same characters (it keeps right-to-
# left text in visual order), neither holds presentation forms or U+FFFD.
TEXT_LAYER = [
    ("stroked-only text", f'<svg {G} width="240" height="80">'
     '<text x="10" y="50" font-family="DejaVu Sans" font-size="30" fill="none" stroke="#c00">Outlined</text></svg>',
     "Outlined"),
    ("gradient and clipped text", f'<svg {G} width="240" height="80"><defs><linearGradient id="g">'
     '<stop offset="0" stop-color="#c00"/><stop offset="1" stop-color="#00c"/></linearGradient>'
     '<clipPath id="c"><rect width="240" height="30"/></clipPath></defs>'
     '<text x="10" y="40" font-family="DejaVu Sans" font-size="30" fill="url(#g)">Shaded</text>'
     '<text x="10" y="75" font-family="DejaVu Sans" font-size="30" clip-path="url(#c)">Cut</text></svg>',
     "Shaded Cut"),
    ("Arabic in its logical characters", f'<svg {G} width="300" height="80">'
     '<text x="10" y="50" font-family="DejaVu Sans" font-size="30">\u0645\u0631\u062d\u0628\u0627 '
     '\u0628\u0627\u0644\u0639\u0627\u0644\u0645</text></svg>',
     "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"),
]


def presentation_or_replacement(text):
    return [hex(ord(c)) for c in text if 0xFB00 <= ord(c) <= 0xFDFF or 0xFE70 <= ord(c) <= 0xFEFE or c == "\ufffd"]


def text_layer(tmp, i):
    """None when the text layer holds the probe's text, else why not."""
    name, text, want = TEXT_LAYER[i]
    work = os.path.join(tmp, "t%02d" % i)
    os.makedirs(work, exist_ok=True)
    svg, pdf = os.path.join(work, "probe.svg"), os.path.join(work, "probe.pdf")
    with open(svg, "w", encoding="utf-8") as f:
        f.write(text)
    r = run(FVDEV, "svg", "pdf", svg, pdf)
    if r.returncode != 0:
        return "fvdev svg pdf: " + r.stderr.decode(errors="replace")
    marks = dict.fromkeys(map(ord, "\u202a\u202b\u202c\u200e\u200f"))
    poppler = " ".join(run("pdftotext", pdf, "-").stdout.decode().translate(marks).split())
    mu = " ".join(run("mutool", "draw", "-q", "-F", "txt", pdf).stdout.decode().translate(marks).split())
    if poppler != want:
        return "pdftotext: %r, want %r" % (poppler, want)
    if sorted(mu.replace(" ", "")) != sorted(want.replace(" ", "")):
        return "mutool: %r, want the characters of %r" % (mu, want)
    bad = presentation_or_replacement(poppler + mu)
    if bad:
        return "presentation forms or U+FFFD: %s" % bad
    return None


# Probes whose construct rsvg-convert draws otherwise, each with the same
# drawing written out as rsvg draws it: (name, document, reference, width).
# rsvg-convert's initial font size is 12px where ours is CSS's medium, 16px;
# it draws small-caps as lower case with a face without small capitals,
# which are made from the capitals at 0.7 of the size here.
REFERENCED = [
    ("root font size in em, ex and percent of medium",
     f'<svg {G} width="10em" height="3em" font-size="2em">{BG}<rect x="6em" width="4em" height="3em" fill="#36c"/>'
     '<text x="10" y="60" font-family="DejaVu Sans" font-size="75%">Em <tspan font-size="1.5ex">ex</tspan></text>'
     '</svg>',
     f'<svg {G} width="320" height="96" font-size="32">{BG}<rect x="192" width="128" height="96" fill="#36c"/>'
     '<text x="10" y="60" font-family="DejaVu Sans" font-size="24">Em <tspan font-size="18">ex</tspan></text>'
     '</svg>', 1920),
    ("small-caps", f'<svg {G} width="300" height="80">{BG}<text x="10" y="50" font-family="DejaVu Sans"'
     ' font-size="40" font-variant="small-caps">Small Caps 1</text></svg>',
     f'<svg {G} width="300" height="80">{BG}<text x="10" y="50" font-family="DejaVu Sans" font-size="40">'
     'S<tspan font-size="28">MALL</tspan> C<tspan font-size="28">APS</tspan> 1</text></svg>', 1800),
    ("small-caps in the font shorthand", f'<svg {G} width="300" height="80">{BG}<text x="10" y="50"'
     ' style="font: small-caps 40px \'DejaVu Serif\'">Shorthand</text></svg>',
     f'<svg {G} width="300" height="80">{BG}<text x="10" y="50" font-family="DejaVu Serif" font-size="40">'
     'S<tspan font-size="28">HORTHAND</tspan></text></svg>', 1800),
]


ALL = ([(name, text, None, width, None) for name, text, width in PROBES]
       + [(name, text, ref, width, None) for name, text, ref, width in REFERENCED]
       + [(name, text, None, width, page) for name, text, width, page in PAGED])


def flattened(path, under=(255, 255, 255)):
    """RGB over a colour (white) of a PNG, as a numpy array (height, width, 3)."""
    with Image.open(path) as im:
        rgba = numpy.asarray(im.convert("RGBA"), dtype=numpy.float64)
    a = rgba[:, :, 3:4] / 255.0
    return numpy.rint(rgba[:, :, :3] * a + numpy.array(under, dtype=numpy.float64) * (1 - a)).astype(numpy.int16)


def page_template(svg, page, work):
    """A template of one page of the drawing's size in the colour page, the
    drawing filling it as a picture; its path and the page's width in mm."""
    r = run(FVDEV, "svg", "parse", svg)
    if r.returncode != 0:
        raise RuntimeError("fvdev svg parse: " + r.stderr.decode(errors="replace"))
    size = json.loads(r.stdout)
    t = json.loads(run(FVDEV, "template", "new", "--id", "t1", "--name", "T", "--category", "custom",
                       "--locale", "en").stdout)
    t["settings"].update(page_size="Custom", custom_width=size["W"], custom_height=size["H"],
                         background_color=page)
    e = json.loads(run(FVDEV, "model", "element", "image", "e1").stdout)
    with open(svg, "rb") as f:
        e["source"] = "data:image/svg+xml;base64," + base64.b64encode(f.read()).decode()
    e["size"] = {"width": size["W"], "height": size["H"]}
    e["style"]["object_fit"] = "fill"
    t["pages"] = [{"id": "page-1", "order": 0, "elements": [e]}]
    path = os.path.join(work, "page.json")
    with open(path, "w") as f:
        json.dump(t, f)
    return path, size["W"]


def share(ref, got):
    h, w = min(ref.shape[0], got.shape[0]), min(ref.shape[1], got.shape[1])
    close = (numpy.abs(ref[:h, :w] - got[:h, :w]) <= svg_compare.TOLERANCE).all(axis=2)
    return int(numpy.count_nonzero(close)) / float(ref.shape[0] * ref.shape[1])


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=120)


def probe(tmp, i):
    """{road: share} or a failure text."""
    name, text, ref_text, width, page = ALL[i]
    work = os.path.join(tmp, "p%02d" % i)
    os.makedirs(work, exist_ok=True)
    svg = os.path.join(work, "probe.svg")
    with open(svg, "w", encoding="utf-8") as f:
        f.write(text)
    ref_svg = svg
    if ref_text is not None:
        ref_svg = os.path.join(work, "reference.svg")
        with open(ref_svg, "w", encoding="utf-8") as f:
            f.write(ref_text)
    ref_png = os.path.join(work, "ref.png")
    r = run(svg_compare.RSVG, "-w", str(width), "-o", ref_png, ref_svg)
    if r.returncode != 0:
        return "rsvg-convert: " + r.stderr.decode(errors="replace")
    under = tuple(int(page[k:k + 2], 16) for k in (1, 3, 5)) if page else (255, 255, 255)
    ref = flattened(ref_png, under)
    h = ref.shape[0]
    out = {}
    pdf = os.path.join(work, "probe.pdf")
    if page:
        try:
            tpl, mm = page_template(svg, page, work)
        except RuntimeError as e:
            return str(e)
        png = os.path.join(work, "raster.png")
        r = run(FVDEV, "render", "png", tpl, "0", repr(width * 25.4 / mm), png)
        if r.returncode != 0:
            return "fvdev render png: " + r.stderr.decode(errors="replace")
        out["raster"] = share(ref, flattened(png))
        r = run(FVDEV, "render", "pdf", tpl, pdf)
        if r.returncode != 0:
            return "fvdev render pdf: " + r.stderr.decode(errors="replace")
    elif ref_text is None:
        raster_share, why = svg_compare.compare(FVDEV, svg, width_px=width, workdir=work)
        if raster_share is None:
            return why
        out["raster"] = raster_share
    else:
        # The probe drawn at the reference's pixel width.
        r = run(FVDEV, "svg", "parse", svg)
        if r.returncode != 0:
            return "fvdev svg parse: " + r.stderr.decode(errors="replace")
        png = os.path.join(work, "raster.png")
        r = run(FVDEV, "svg", "raster", svg, repr(width * 25.4 / json.loads(r.stdout)["W"]), png)
        if r.returncode != 0:
            return "fvdev svg raster: " + r.stderr.decode(errors="replace")
        out["raster"] = share(ref, flattened(png))
    if not page:
        r = run(FVDEV, "svg", "pdf", svg, pdf)
        if r.returncode != 0:
            return "fvdev svg pdf: " + r.stderr.decode(errors="replace")
    r = run("qpdf", "--check", pdf) if shutil.which("qpdf") else None
    if r is not None and r.returncode != 0:
        return "qpdf --check: " + r.stdout.decode(errors="replace")
    base = os.path.join(work, "poppler")
    r = run("pdftoppm", "-png", "-singlefile", "-scale-to-x", str(width), "-scale-to-y", str(h), pdf, base)
    if r.returncode != 0:
        return "pdftoppm: " + r.stderr.decode(errors="replace")
    out["pdftoppm"] = share(ref, flattened(base + ".png"))
    mu = os.path.join(work, "mutool.png")
    r = run("mutool", "draw", "-q", "-w", str(width), "-h", str(h), "-o", mu, pdf)
    if r.returncode != 0:
        return "mutool: " + r.stderr.decode(errors="replace")
    out["mutool"] = share(ref, flattened(mu))
    return out


def main():
    report = "--report" in sys.argv
    for tool in (svg_compare.RSVG, shutil.which("pdftoppm"), shutil.which("mutool"), FVDEV):
        if not tool or not os.path.exists(tool):
            print("SKIP: %s is missing (rsvg-convert, pdftoppm, mutool and fvdev are needed)" % tool)
            return SKIP
    tmp = scratch_dir("svg-print-vs-rsvg-")
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = list(pool.map(lambda i: probe(tmp, i), range(len(ALL))))
        layers = list(pool.map(lambda i: text_layer(tmp, i), range(len(TEXT_LAYER))))
    for (name, _, _), why in zip(TEXT_LAYER, layers):
        if report:
            print("%-50s text      %s" % (name, why or "ok"))
        else:
            check("text layer of %s (%s)" % (name, why or "ok"), why, None)
    for (name, _, _, _, _), got in zip(ALL, results):
        if isinstance(got, str):
            failure("probe %s" % name, got.strip()[:300])
            continue
        for road, s in got.items():
            if road in EXEMPT.get(name, {}):
                print("probe %s through %s: %.4f, not held (%s)" % (name, road, s, EXEMPT[name][road]))
                continue
            if report:
                print("%-50s %-9s %.4f" % (name, road, s))
            else:
                check("probe %s through %s within 8 levels on >= %.2f of pixels (%.4f)" % (name, road, SHARE, s),
                      s >= SHARE, True)
    shutil.rmtree(tmp, ignore_errors=True)
    if report:
        return 0
    finish()


if __name__ == "__main__":
    sys.exit(main())
