#!/usr/bin/python3
"""Pictures imported with the colours a reader shows. Each PDF of
tests/fixtures/pdf/make_picture_fixtures.py holds one picture over its whole
page; `fvdev pdfimport parse` imports it and the picture, composited over
white, is compared pixel by pixel with pdftoppm's render of the page at
72 dpi (one image pixel to one rendered pixel) inside its stripes of one
colour. The tolerance covers the
two readers' colour conversions (CMYK and Lab are converted naively here);
a negative, a black or a grey picture where colours belong is far outside
it. Pictures no reader can show are left out with a warning that names
the page."""
import base64
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
from clitest import ROOT, check, finish  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "pdf"))
import make_picture_fixtures as fixtures  # noqa: E402

# name: the largest difference of one channel from pdftoppm's pixel, or the
# words the warning holds when the picture is left out.
CASES = {
    "cmyk-jpeg": 24,
    "cmyk-jpeg-decode": 24,
    "rgb-jpeg-decode": 4,
    "separation": 2,
    "devicen": 2,
    "lab": 16,
    "indexed-lab": 16,
    "inline-mask": 2,
    "inline-jpeg-crlf": 4,
    "inline-named-separation": 2,
    "inline-jpeg-separation": 4,
    "inline-named-indexed": 16,
    "inline-indexed": 2,
    "jpx-decode": 2,
    "jpx-indexed": 2,
    "inline-lab": 16,
    "inline-separation": 24,
    "inline-devicen": 2,
    "inline-indexed-lab": 16,
    "inline-indexed-separation": 2,
    "indexed-separation": 2,
    "indexed-iccbased": 2,
    "inline-named-indexed-iccbased": 2,
    "jpx-cmyk": 24,
    "jpx-cmyk-jp2": 24,
    "jpx-unknown-opacity": 24,
    "unreadable-mask": "page 1: skipping image obj#5: unreadable soft mask",
    "four-byte-jpeg": "page 1: skipping image obj#5: not JPEG data",
    "inline-function-reference": "page 1: 1 inline image left out: unreadable inline colour space",
}

# Pictures kept as the file the PDF holds (no decoding), where the file read
# alone shows what the PDF shows; the rest are decoded to their samples.
KEPT_AS_FILE = {
    "cmyk-jpeg": False,  # inks under an Adobe marker: read alone, a negative
    "cmyk-jpeg-decode": True,  # inverted inks under /Decode [1 0 ...], as the marker says
    "rgb-jpeg-decode": False,
}


def rgba(path_or_bytes, d):
    """(w, h, [(r, g, b, a), ...]) of an image file, read by ImageMagick."""
    path = path_or_bytes
    if isinstance(path_or_bytes, bytes):
        path = os.path.join(d, "picture")
        with open(path, "wb") as f:
            f.write(path_or_bytes)
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True).stdout.split()
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]


def over_white(p):
    return tuple(round(c * p[3] / 255 + 255 * (255 - p[3]) / 255) for c in p[:3])


def frames(node, out):
    if isinstance(node, dict):
        if node.get("image_frame"):
            out.append(node["image_frame"])
        for v in node.values():
            frames(v, out)
    elif isinstance(node, list):
        for v in node:
            frames(v, out)
    return out


with tempfile.TemporaryDirectory() as d:
    fx = fixtures.make(d)
    check("every fixture has a case", sorted(fx), sorted(CASES))
    for name, want in sorted(CASES.items()):
        doc = json.loads(clitest.fvdev("pdfimport", "parse", fx[name]).stdout)
        warnings = doc["report"].get("warnings") or []
        placed = frames(doc["document"].get("pages", []), [])
        if isinstance(want, str):
            check(name + " left out", (len(placed), any(want in w for w in warnings)), (0, True))
            continue
        check(name + " placed", (len(placed), warnings), (1, []))
        if len(placed) != 1:
            continue
        asset = doc["document"]["assets"][placed[0]["asset_ref"]]
        if name in KEPT_AS_FILE:
            check(name + " kept as its file", asset["mime_type"] == "image/jpeg", KEPT_AS_FILE[name])
        w, h, ours = rgba(base64.b64decode(asset["embedded"]), d)
        subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", fx[name], os.path.join(d, "ref")], check=True)
        rw, rh, ref = rgba(os.path.join(d, "ref.png"), d)
        check(name + " size", (w, h), (rw, rh))
        if (w, h) != (rw, rh):
            continue
        # Within the stripes: the renderer blends a stripe's edge pixels
        # with their neighbours.
        inner = [i for i in range(w * h) if 0 < (i % w) % fixtures.STRIPE < fixtures.STRIPE - 1]
        worst = max(max(abs(a - b) for a, b in zip(over_white(ours[i]), ref[i][:3])) for i in inner)
        if worst > want:
            print("%s: ours %s\n  pdftoppm %s" % (name, [over_white(p) for p in ours[:w]], [q[:3] for q in ref[:w]]))
        print("%s: largest difference from pdftoppm %d (allowed %d)" % (name, worst, want))
        check(name + " pixels within %d of pdftoppm" % want, worst <= want, True)
finish()
