#!/usr/bin/python3
"""The SVG reader against rsvg-convert: small probe documents (one construct
each, one table; and the drawings of tests/fixtures/svg-probes-2 and
svg-probes-3, each showing one fault once seen, at their natural size) and real drawings from
Debian's icon themes, each drawn by both at the same pixel size and compared
pixel by pixel (premultiplied RGBA within 8 levels). Probes must agree on
98% of their pixels; over the real drawings the median share must reach
0.98 and 85% of the files 0.95. The probes-2 drawings whose text SVG import
outlines (import-font-*) must import.

Exits 77 (skipped) when rsvg-convert or fvdev is missing."""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, check, failure, finish, fvdev_batch, scratch_dir  # noqa: E402
import svg_compare  # noqa: E402

SKIP = 77
PROBE_SHARE = 0.98
CORPUS_MEDIAN = 0.98
CORPUS_GOOD = 0.95
CORPUS_GOOD_FILES = 0.85
CORPUS_MIN_FILES = 60

G = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
PROBES_2 = os.path.join(HERE, "..", "..", "..", "tests", "fixtures", "svg-probes-2")
# The third set: placement at fractional sizes, text properties, group
# opacity, spread methods, stop inheritance, ids, switch, encodings; the
# import-* drawings must also import.
PROBES_3 = os.path.join(HERE, "..", "..", "..", "tests", "fixtures", "svg-probes-3")
# Probes-2 drawings where rsvg-convert (2.54) is no reference: the bounds of
# the one layer drawn, and why.
OWN_CHECK = {
    "rem-unit.svg": ([0, 0, 80, 80], "rsvg-convert knows no rem and leaves the rect out; "
                                    "5rem is 80 px at the root's font size of 16 px, as browsers draw it"),
}

# (name, document[, pixel width]): one construct each. Most are compared 128
# pixels wide; curved and lettered ones wider, where the two renderers'
# anti-aliased edges weigh less against what the construct draws.
PROBES = [
    ("size in px", f'<svg {G} width="48" height="24"><rect x="4" y="4" width="20" height="10" fill="#c00"/></svg>'),
    ("size in mm with viewBox", f'<svg {G} width="20mm" height="10mm" viewBox="0 0 20 10"><rect x="2" y="2" width="8" height="6" fill="navy"/></svg>'),
    ("lengths in in, pt, pc, cm, mm", f'<svg {G} width="1in" height="72pt"><rect width="0.5in" height="3pc" fill="teal"/>'
     '<rect x="1.27cm" y="12.7mm" width="36pt" height="0.25in" fill="orange"/></svg>'),
    ("em, ex and font-size keywords", f'<svg {G} width="64" height="64" style="font-size:medium">'
     '<rect width="2em" height="1em" fill="green"/><g font-size="8px"><rect y="32" width="4em" height="2ex" fill="blue"/></g></svg>'),
    ("percentages", f'<svg {G} width="80" height="40"><rect x="25%" y="10%" width="50%" height="50%" fill="purple"/>'
     '<circle cx="10%" cy="80%" r="5%" fill="red"/></svg>'),
    ("preserveAspectRatio default meet", f'<svg {G} width="100" height="50" viewBox="0 0 10 10"><rect width="10" height="10" fill="#39f"/></svg>'),
    ("preserveAspectRatio xMinYMax slice", f'<svg {G} width="100" height="50" viewBox="0 0 10 10" preserveAspectRatio="xMinYMax slice">'
     '<rect width="10" height="5" fill="#f93"/><rect y="5" width="10" height="5" fill="#393"/></svg>'),
    ("preserveAspectRatio none", f'<svg {G} width="100" height="50" viewBox="0 0 10 10" preserveAspectRatio="none"><circle cx="5" cy="5" r="4" fill="#909"/></svg>', 256),
    ("only width given", f'<svg {G} width="40" viewBox="0 0 10 20"><rect width="10" height="10" fill="#0a0"/><rect y="10" width="5" height="10" fill="#a00"/></svg>'),
    ("tspan runs", f'<svg {G} width="240" height="60"><rect width="240" height="60" fill="#eee"/>'
     '<text x="4" y="44" font-family="DejaVu Sans" font-weight="bold" font-size="40" fill="#000">ab<tspan fill="#c00">cd</tspan>'
     '<tspan dx="8" fill="#00c">e</tspan><tspan x="200" y="50" fill="#080">g</tspan></text></svg>', 512),
    ("stop-color in a style attribute", f'<svg {G} width="64" height="64"><defs><linearGradient id="g">'
     '<stop offset="0" style="stop-color:#ff0000;stop-opacity:1"/><stop offset="1" style="stop-color:#0000ff"/></linearGradient></defs>'
     '<rect width="64" height="64" fill="url(#g)"/></svg>'),
    ("gradient stops through xlink:href", f'<svg {G} width="64" height="64"><defs><linearGradient id="s">'
     '<stop offset="0" stop-color="#fc0"/><stop offset="1" stop-color="#063"/></linearGradient>'
     '<linearGradient id="g" xlink:href="#s" x1="0" y1="0" x2="0" y2="1"/></defs><rect width="64" height="64" fill="url(#g)"/></svg>'),
    ("gradient through href", f'<svg {G} width="64" height="64"><defs><linearGradient id="s">'
     '<stop offset="0" stop-color="#0cf"/><stop offset="1" stop-color="#603"/></linearGradient>'
     '<radialGradient id="g" href="#s" cx="0.3" cy="0.3" r="0.7"/></defs><circle cx="32" cy="32" r="30" fill="url(#g)"/></svg>'),
    ("gradientTransform", f'<svg {G} width="64" height="64"><defs><linearGradient id="g" gradientTransform="rotate(45 0.5 0.5)">'
     '<stop offset="0" stop-color="#000"/><stop offset="1" stop-color="#fff"/></linearGradient></defs>'
     '<rect x="8" y="8" width="48" height="32" fill="url(#g)"/></svg>'),
    ("objectBoundingBox plain numbers", f'<svg {G} width="64" height="64"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">'
     '<stop offset="0.2" stop-color="#f00"/><stop offset="0.8" stop-color="#ff0"/></linearGradient></defs>'
     '<ellipse cx="32" cy="32" rx="28" ry="16" fill="url(#g)"/></svg>'),
    ("userSpaceOnUse on a placed rect", f'<svg {G} width="64" height="64"><defs><linearGradient id="g" gradientUnits="userSpaceOnUse" x1="20" y1="0" x2="60" y2="0">'
     '<stop offset="0" stop-color="#080"/><stop offset="1" stop-color="#8f8"/></linearGradient></defs>'
     '<rect x="20" y="10" width="40" height="40" fill="url(#g)"/><circle cx="12" cy="52" r="8" fill="url(#g)"/></svg>'),
    ("radial gradient with focus and stretched space", f'<svg {G} width="64" height="64"><defs><radialGradient id="g" gradientUnits="userSpaceOnUse" cx="32" cy="32" r="20" fx="24" fy="28" gradientTransform="matrix(1.5 0 0 0.8 -16 6)">'
     '<stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#a0a"/></radialGradient></defs>'
     '<rect width="64" height="64" fill="url(#g)" stroke="url(#g)" stroke-width="4"/></svg>'),
    ("currentColor", f'<svg {G} width="64" height="64" color="#d40"><rect width="30" height="30" fill="currentColor"/>'
     '<g style="color:#04d"><circle cx="45" cy="45" r="15" fill="none" stroke="currentColor" stroke-width="4"/></g></svg>'),
    ("transparent and paint fallbacks", f'<svg {G} width="64" height="64"><rect width="64" height="64" fill="#ccc"/>'
     '<rect width="30" height="30" fill="transparent" stroke="#000"/><rect x="32" width="30" height="30" fill="url(#missing) #0a0"/>'
     '<rect y="32" width="30" height="30" fill="url(#missing)"/><rect x="32" y="32" width="30" height="30" fill="url(#missing) none" stroke="red"/></svg>'),
    ("CSS colour forms", f'<svg {G} width="80" height="40"><rect width="10" height="40" fill="rgba(255,0,0,0.5)"/>'
     '<rect x="10" width="10" height="40" fill="hsl(120, 100%, 25%)"/><rect x="20" width="10" height="40" fill="hsla(240,100%,50%,0.4)"/>'
     '<rect x="30" width="10" height="40" fill="#f008"/><rect x="40" width="10" height="40" fill="#00ff0080"/>'
     '<rect x="50" width="10" height="40" fill="rgb(20%, 40%, 60%)"/><rect x="60" width="10" height="40" fill="DarkOrchid"/>'
     '<rect x="70" width="10" height="40" fill="rgb(10 200 30 / 50%)"/></svg>'),
    ("viewBox with odd separators", f'<svg {G} width="64" height="64" viewBox="0,0,  32\n32"><rect x="4" y="4" width="24" height="12" fill="#369"/></svg>'),
    ("cascade order", f'<svg {G} width="64" height="64"><style>rect {{ fill: #0a0 }} #s {{ fill: #00f }}</style>'
     '<rect width="30" height="30" fill="#f00"/><rect id="s" x="32" width="30" height="30" fill="#f00"/>'
     '<rect y="32" width="30" height="30" fill="#f00" style="fill:#fc0"/><rect x="32" y="32" width="30" height="30" class="c"/></svg>'),
    ("rx and ry", f'<svg {G} width="64" height="64"><rect x="4" y="4" width="56" height="24" rx="20" ry="6" fill="#a50"/>'
     '<rect x="4" y="34" width="56" height="26" ry="12" fill="#05a"/></svg>'),
    ("never-rendered containers, display and visibility", f'<svg {G} width="64" height="64">'
     '<symbol id="y"><rect width="64" height="64" fill="#000"/></symbol><clipPath id="c"><rect width="64" height="64"/></clipPath>'
     '<rect width="20" height="20" fill="#f00" display="none"/><g style="display:none"><rect width="64" height="64"/></g>'
     '<g visibility="hidden"><rect width="30" height="30" fill="#000"/><rect x="32" width="30" height="30" fill="#0a0" visibility="visible"/></g>'
     '<rect y="40" width="64" height="10" fill="#00a"/></svg>'),
    ("pattern that cannot paint: its fallback, else nothing", f'<svg {G} width="64" height="64"><defs><pattern id="p" width="0" height="8" patternUnits="userSpaceOnUse">'
     '<rect width="4" height="4" fill="#000"/></pattern><pattern id="q"/></defs>'
     '<rect width="30" height="30" fill="url(#p) #c60"/><rect x="32" width="30" height="30" fill="url(#p)" stroke="#00f"/>'
     '<rect y="32" width="30" height="30" fill="url(#q) #0c6"/><rect x="32" y="32" width="30" height="30" fill="url(#q)" stroke="#00f"/></svg>'),
    ("opacity", f'<svg {G} width="64" height="64"><rect width="64" height="64" fill="#fff"/>'
     '<rect width="30" height="30" fill="#00f" opacity="0.5"/><rect x="32" width="30" height="30" fill="#00f" opacity="0"/>'
     '<g opacity="0.5"><rect y="32" width="14" height="30" fill="#f00"/><rect x="16" y="32" width="14" height="30" fill="#0f0" fill-opacity="0.5"/></g>'
     '<rect x="36" y="36" width="22" height="22" fill="#ff0" stroke="#000" stroke-width="6" stroke-opacity="0.3"/></svg>'),
    ("translucent shapes, strokes, gradients and groups in translucent groups", f'<svg {G} width="64" height="64">'
     '<defs><linearGradient id="tg"><stop offset="0" stop-color="#0a0" stop-opacity=".3"/><stop offset="1" stop-color="#a0a"/></linearGradient></defs>'
     '<g opacity=".6"><rect width="40" height="40" fill="#00f" fill-opacity=".5"/><rect x="20" y="20" width="40" height="40" fill="url(#tg)"/>'
     '<circle cx="20" cy="44" r="12" fill="#f80" fill-opacity=".6" stroke="#000" stroke-opacity=".5" stroke-width="6"/>'
     '<g opacity=".5"><rect x="30" width="30" height="30" fill="#f00"/><rect x="40" y="10" width="22" height="40" fill="#0ff" fill-opacity=".5"/></g></g></svg>'),
    ("fill-rule evenodd", f'<svg {G} width="64" height="64"><path fill-rule="evenodd" fill="#606" d="M4 4H60V60H4Z M16 16H48V48H16Z"/></svg>'),
    ("use of shapes, groups and symbols", f'<svg {G} width="64" height="64"><defs><rect id="r" width="10" height="10" fill="#c00"/>'
     '<g id="g"><circle cx="5" cy="5" r="5" fill="#0c0"/></g><symbol id="s" viewBox="0 0 10 10"><path d="M0 10L5 0L10 10Z" fill="#00c"/></symbol></defs>'
     '<use xlink:href="#r" x="2" y="2"/><use href="#g" x="30" y="2" transform="scale(1.5)"/><use xlink:href="#s" x="4" y="30" width="30" height="30"/>'
     '<use xlink:href="#r" x="44" y="44" fill="#000"/></svg>'),
    ("clip-path", f'<svg {G} width="64" height="64"><defs><clipPath id="u"><circle cx="16" cy="16" r="14"/></clipPath>'
     '<clipPath id="b" clipPathUnits="objectBoundingBox"><rect x="0.25" y="0" width="0.5" height="1"/></clipPath></defs>'
     '<rect width="32" height="32" fill="#08f" clip-path="url(#u)"/><g clip-path="url(#b)"><rect x="32" y="32" width="32" height="32" fill="#f80" stroke="#000" stroke-width="4"/></g></svg>'),
    ("path data up to its first error", f'<svg {G} width="64" height="64"><path d="M4 4L60 4L60 60L4 60Z M 20 20 L 40 x" fill="#4a4"/></svg>'),
    ("number lists with commas and signs", f'<svg {G} width="64" height="64"><polygon points="4,4 60,4,60 60 4-30" fill="#a4a"/>'
     '<rect width="10" height="10" transform="translate(40,40)rotate(45,5,5)" fill="#440"/></svg>'),
    ("font family not installed", f'<svg {G} width="100" height="100"><rect x="10" y="60" width="80" height="30" fill="#0000ff"/>'
     '<text x="10" y="40" font-family="Arial" font-size="20">Hi</text></svg>', 100),
    ("font family list", f'<svg {G} width="100" height="100"><rect x="10" y="60" width="80" height="30" fill="#0000ff"/>'
     '<text x="10" y="40" font-family="Arial, sans-serif" font-size="20">Hi</text></svg>', 100),
    ("Times-metric stand-in", f'<svg {G} width="200" height="60"><text x="10" y="40" font-family="Times,serif" font-size="28">usize Box</text></svg>', 200),
    ("lengths with white space", f'<svg {G} width="100" height="100"><rect x=" 10" y="10 " width="80" height="80" fill="#00aa00"/>'
     '<ellipse cx="50" cy="50" rx=" 8" ry="7" fill="#ffffff"/></svg>', 100),
    ("stop opacity alone", f'<svg {G} width="200" height="100"><defs><linearGradient id="g" x1="0" y1="0" x2="200" y2="0" gradientUnits="userSpaceOnUse">'
     '<stop stop-color="#1ba2b1" stop-opacity=".6" offset="0"/><stop stop-color="#168997" stop-opacity="0" offset="1"/></linearGradient></defs>'
     '<rect width="200" height="100" fill="url(#g)"/></svg>', 200),
    ("stops of different opacity", f'<svg {G} width="200" height="100"><defs><linearGradient id="g" x1="0" y1="0" x2="200" y2="0" gradientUnits="userSpaceOnUse">'
     '<stop offset="0" style="stop-color:#ff0000;stop-opacity:0"/><stop offset="1" style="stop-color:#b47136;stop-opacity:0.41"/></linearGradient></defs>'
     '<rect width="200" height="100" fill="#ffffff"/><rect width="200" height="100" fill="url(#g)"/></svg>', 200),
    ("radial stops fading out", f'<svg {G} width="200" height="200"><rect width="200" height="200" fill="#3366cc"/>'
     '<defs><radialGradient id="g" cx="100" cy="100" r="90" gradientUnits="userSpaceOnUse"><stop offset="0" style="stop-color:#ffffff;stop-opacity:1"/>'
     '<stop offset="1" style="stop-color:#ffffff;stop-opacity:0"/></radialGradient></defs><circle cx="100" cy="100" r="90" fill="url(#g)"/></svg>', 200),
    ("two stops at the end of a radial", f'<svg {G} width="200" height="200"><defs><radialGradient id="g" cx="60" cy="100" r="80" gradientUnits="userSpaceOnUse">'
     '<stop offset="0" style="stop-color:#002723;stop-opacity:1"/><stop offset="1" style="stop-color:#000000;stop-opacity:0.498"/>'
     '<stop offset="1" style="stop-color:#ffffff;stop-opacity:0"/></radialGradient></defs>'
     '<rect width="200" height="200" fill="#ffffff"/><rect width="200" height="200" fill="url(#g)"/></svg>', 200),
    ("hard stop in the middle", f'<svg {G} width="200" height="50"><defs><linearGradient id="g" x1="0" y1="0" x2="200" y2="0" gradientUnits="userSpaceOnUse">'
     '<stop offset="0" stop-color="#ff0000"/><stop offset="0.5" stop-color="#0000ff"/><stop offset="0.5" stop-color="#00ff00"/>'
     '<stop offset="1" stop-color="#00ff00"/></linearGradient></defs><rect width="200" height="50" fill="url(#g)"/></svg>', 200),
    ("two stops at the end", f'<svg {G} width="200" height="50"><defs><linearGradient id="g" x1="0" y1="0" x2="150" y2="0" gradientUnits="userSpaceOnUse">'
     '<stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/><stop offset="1" stop-color="#00ff00"/></linearGradient></defs>'
     '<rect width="200" height="50" fill="url(#g)"/></svg>', 200),
    ("two stops at the start", f'<svg {G} width="200" height="50"><defs><linearGradient id="g" x1="50" y1="0" x2="200" y2="0" gradientUnits="userSpaceOnUse">'
     '<stop offset="0" stop-color="#00ff00"/><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/></linearGradient></defs>'
     '<rect width="200" height="50" fill="url(#g)"/></svg>', 200),
    ("mix-blend-mode", f'<svg {G} width="200" height="100"><rect width="200" height="60" fill="#7fc8d0"/>'
     '<rect y="30" width="200" height="30" fill="#d04a20" opacity="0.6"/>'
     '<rect x="5" y="10" width="30" height="80" fill="#0a3050" style="mix-blend-mode:multiply"/>'
     '<g style="mix-blend-mode:screen"><rect x="45" y="10" width="30" height="80" fill="#0a3050"/></g>'
     '<rect x="85" y="10" width="30" height="80" fill="#a03050" style="mix-blend-mode:overlay;fill-opacity:0.7"/>'
     '<rect x="125" y="10" width="30" height="80" fill="#a0c050" style="mix-blend-mode:darken"/>'
     '<path d="M165 10h30v80h-30z" fill="url(#missing) #a03050" stroke="#fff" style="mix-blend-mode:lighten"/></svg>', 200),
    ("isolated groups blend with their own content", f'<svg {G} width="200" height="100"><rect width="200" height="100" fill="#7fc8d0"/>'
     '<g style="isolation:isolate"><rect x="10" y="10" width="80" height="80" fill="#d04a20" style="mix-blend-mode:multiply"/></g>'
     '<g opacity="0.8"><rect x="110" y="10" width="80" height="80" fill="#d04a20" style="mix-blend-mode:screen"/></g>'
     '<g style="isolation:isolate"><rect x="20" y="40" width="160" height="20" fill="#204ad0"/>'
     '<circle cx="100" cy="50" r="30" fill="#ffcc00" stroke="#0c0" stroke-width="4" style="mix-blend-mode:multiply"/></g></svg>', 200),
    # Wide characters (ideographs, kana, Hangul, full-width letters, CJK
    # punctuation in its vertical form) stand upright on vertical lines and
    # advance by their vertical advance; Latin letters are turned.
    ("upright CJK on vertical lines", f'<svg {G} width="160" height="380"><rect width="160" height="380" fill="#fff"/>'
     '<text x="40" y="10" writing-mode="tb" font-family="Noto Sans CJK JP" font-size="25">漢字かな「カナ」。한글ＡＢ</text>'
     '<text x="110" y="10" style="writing-mode:vertical-rl" font-family="Noto Sans CJK JP" font-size="25" fill="#00c">日本語のSVG、ー</text></svg>', 160),
    ("flowRoot is not drawn", f'<svg {G} width="64" height="64"><flowRoot><flowRegion><rect width="64" height="64"/></flowRegion></flowRoot>'
     '<rect x="10" y="10" width="20" height="20" fill="#0aa"/></svg>'),
]


# A circle's anti-aliased edge at 1x and 4x: the share of its edge pixels
# within 8 levels. Curves flattened coarsely lose coverage all along the
# edge. The reference's coverage is off the exact area by up to 16 levels
# even along straight slanted edges (where ours stays within 3), so the
# shares cannot reach 1.
CIRCLE = f'<svg {G} width="200" height="200" viewBox="0 0 200 200"><circle cx="100" cy="100" r="90" fill="#000"/></svg>'
CIRCLE_EDGE = [(200, 0.95), (800, 0.90)]


def main():
    if not os.path.exists(svg_compare.RSVG):
        print("SKIP: rsvg-convert is not installed (Debian package librsvg2-bin)")
        return SKIP
    if not os.path.exists(FVDEV):
        print("SKIP: fvdev is not built at %s" % FVDEV)
        return SKIP
    tmp = scratch_dir("svg-vs-rsvg-")

    # The canvas size: 48 px wide is 12.7 mm.
    doc = os.path.join(tmp, "size.svg")
    with open(doc, "w") as f:
        f.write(PROBES[0][1])
    got = json.loads(subprocess.run([FVDEV, "svg", "parse", doc], capture_output=True, check=True).stdout)
    check("48 px canvas width in mm", round(got["W"], 6), 12.7)
    check("24 px canvas height in mm", round(got["H"], 6), 6.35)

    # Hundreds of drawings: fvdev's operations run in one process per thread.
    def batched(*args):
        return fvdev_batch(*args, ok=False)

    def probe(i):
        name, text = PROBES[i][0], PROBES[i][1]
        width = PROBES[i][2] if len(PROBES[i]) > 2 else 128
        work = os.path.join(tmp, "p%02d" % i)
        os.makedirs(work, exist_ok=True)
        path = os.path.join(work, "probe.svg")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return name, svg_compare.compare(FVDEV, path, width_px=width, workdir=work, run_fvdev=batched)

    def real(i, path):
        work = os.path.join(tmp, "c%03d" % i)
        os.makedirs(work, exist_ok=True)
        return path, svg_compare.compare(FVDEV, path, workdir=work, run_fvdev=batched)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for name, (share, why) in pool.map(probe, range(len(PROBES))):
            if share is None:
                failure("probe %s" % name, why)
            else:
                check("probe %s within 8 levels on >= %.2f of pixels (%.4f)" % (name, PROBE_SHARE, share),
                      share >= PROBE_SHARE, True)

        def probe_file(name, folder=PROBES_2):
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                width = int(re.search(r'<(?:svg:)?svg[^>]*\swidth="(\d+)"', f.read()).group(1))
            work = os.path.join(tmp, "f-%s-%s" % (os.path.basename(folder), name))
            os.makedirs(work, exist_ok=True)
            return name, svg_compare.compare(FVDEV, path, width_px=width, workdir=work, run_fvdev=batched)

        names = sorted(n for n in os.listdir(PROBES_2) if n.endswith(".svg"))
        drawn = [n for n in names if not n.startswith("import-font-") and n not in OWN_CHECK]
        for name, (bounds, why) in OWN_CHECK.items():
            got = json.loads(batched("svg", "parse", os.path.join(PROBES_2, name)).stdout)
            check("probe file %s (%s)" % (name, why), [l["bounds"] for l in got["layers"]], [bounds])
        for name, (share, why) in pool.map(probe_file, drawn):
            if share is None:
                failure("probe file %s" % name, why)
            else:
                check("probe file %s within 8 levels on >= %.2f of pixels (%.4f)" % (name, PROBE_SHARE, share),
                      share >= PROBE_SHARE, True)
        names3 = sorted(n for n in os.listdir(PROBES_3) if n.endswith(".svg"))
        for name, (share, why) in pool.map(lambda n: probe_file(n, PROBES_3), names3):
            if share is None:
                failure("probe-3 file %s" % name, why)
            else:
                check("probe-3 file %s within 8 levels on >= %.2f of pixels (%.4f)" % (name, PROBE_SHARE, share),
                      share >= PROBE_SHARE, True)
        for name in names3:
            if name.startswith("import-"):
                r = batched("svgimport", "import", os.path.join(PROBES_3, name))
                check("SVG import of %s (%s)" % (name, r.stderr.decode(errors="replace").strip()[:120]),
                      r.returncode, 0)
        for name in names:
            if name.startswith("import-font-"):
                r = batched("svgimport", "import", os.path.join(PROBES_2, name))
                check("SVG import of %s (%s)" % (name, r.stderr.decode(errors="replace").strip()[:120]),
                      r.returncode, 0)

        def edges(i):
            width, _ = CIRCLE_EDGE[i]
            work = os.path.join(tmp, "e%d" % i)
            os.makedirs(work, exist_ok=True)
            path = os.path.join(work, "circle.svg")
            with open(path, "w") as f:
                f.write(CIRCLE)
            return svg_compare.compare(FVDEV, path, width_px=width, workdir=work, run_fvdev=batched,
                                       measure=svg_compare.edge_share_within)

        for i, (share, why) in zip(range(len(CIRCLE_EDGE)), pool.map(edges, range(len(CIRCLE_EDGE)))):
            width, want = CIRCLE_EDGE[i]
            if share is None:
                failure("circle edge at %d px" % width, why)
            else:
                check("circle edge at %d px within 8 levels on >= %.2f of edge pixels (%.4f)" % (width, want, share),
                      share >= want, True)

        files = svg_compare.corpus()
        if len(files) < CORPUS_MIN_FILES:
            failure("corpus", "only %d icon-theme SVGs found; scripts/install-deps.sh installs "
                    "adwaita-icon-theme, papirus-icon-theme and breeze-icon-theme" % len(files))
        else:
            shares = []
            for path, (share, why) in pool.map(lambda a: real(*a), enumerate(files)):
                if share is None:
                    failure("corpus file %s" % path, why)
                    share = 0.0
                shares.append(share)
            med = svg_compare.median(shares)
            good = sum(s >= CORPUS_GOOD for s in shares)
            print("corpus: %d files, median %.4f, >= 0.95: %d, >= 0.99: %d" % (
                len(shares), med, good, sum(s >= 0.99 for s in shares)))
            for path, s in sorted(zip(files, shares), key=lambda x: x[1])[:10]:
                print("  lowest: %.4f %s" % (s, path))
            check("corpus median share >= %.2f (%.4f)" % (CORPUS_MEDIAN, med), med >= CORPUS_MEDIAN, True)
            check("corpus files at >= %.2f: %d of %d" % (CORPUS_GOOD, good, len(shares)),
                  good >= CORPUS_GOOD_FILES * len(shares), True)
    shutil.rmtree(tmp, ignore_errors=True)
    finish()


if __name__ == "__main__":
    sys.exit(main())
