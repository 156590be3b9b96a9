#!/usr/bin/python3
"""What the import makes of every fixture PDF stays the same while its cost
is worked on: each PDF the scripts of tests/fixtures/pdf write, and each PDF
kept under tests/fixtures/pdf-*, imported by `fvdev pdfimport parse`, is
compared with a table of digests (pdf_import_unchanged.json beside this
file). An image is compared by its pixels, not its bytes: each image asset
and data URL of the answer counts by its size and decoded RGBA samples (and
an asset's id, a digest of its bytes, by those too), so an image written
in another form (a JPEG kept as it was, a PNG in fewer bits) reads the same;
generated ids count by their counter alone, without the clock they carry,
and the document's times of making are left out.

A change that means to change what the import makes writes the table again:

    pdf_import_unchanged_cli_test.py --update [FVDEV]

(FVDEV: the fvdev whose answers the table holds; the built one by default).
"""
import base64
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
import pdf_fixture_scripts  # noqa: E402
from clitest import ROOT, check, finish  # noqa: E402
from PIL import Image  # noqa: E402

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pdf_import_unchanged.json")
FIXTURES = os.path.join(ROOT, "tests", "fixtures")

SCRIPTS = pdf_fixture_scripts.SCRIPTS


# Written differently each time (the image reportlab places is made afresh).
UNSTABLE = {"made/images/reportlab_jpeg.pdf"}


def fixture_pdfs(out):
    """{name: path} of every fixture PDF; names are relative to their folder."""
    scripts = os.path.join(FIXTURES, "pdf")
    for script, args in SCRIPTS:
        subprocess.run(["/usr/bin/python3", os.path.join(scripts, script), os.path.join(out, script[:-3]), *args],
                       check=True, capture_output=True)
    sys.path.insert(0, scripts)
    import make_image_import_fixtures  # noqa: E402 (it has no command line)
    os.makedirs(os.path.join(out, "images"))
    make_image_import_fixtures.make(os.path.join(out, "images"))
    found = {}
    for base, prefix in [(out, "made/")] + [(os.path.join(FIXTURES, d), d + "/") for d in sorted(os.listdir(FIXTURES))
                                            if d.startswith("pdf-")]:
        for dirpath, _dirs, files in os.walk(base):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                with open(path, "rb") as f:
                    if f.read(5) != b"%PDF-":
                        continue
                name = prefix + os.path.relpath(path, base)
                if name not in UNSTABLE:
                    found[name] = path
    return found


def pixels(url):
    """An image data URL as its size and a digest of its RGBA samples."""
    head, _, data = url.partition(",")
    return pixels_of(base64.b64decode(data) if head.endswith(";base64") else data.encode("latin-1"))


def pixels_of(raw):
    try:
        im = Image.open(io.BytesIO(raw))
        im.load()
    except Exception:  # not an image Pillow reads: compared by its bytes
        return "bytes:" + hashlib.sha256(raw).hexdigest()
    rgba = im.convert("RGBA")
    return "pixels:%dx%d:%s" % (rgba.width, rgba.height, hashlib.sha256(rgba.tobytes()).hexdigest())


# A generated id: its kind, the clock when it was made, and a counter of the
# process. The clock is left out.
GENERATED_ID = re.compile(r"\b([a-z_]+)-[0-9]{12,}-([0-9]+)\b")


def normalised(v, assets):
    if isinstance(v, dict):
        return {normalised(k, assets): normalised(w, assets) for k, w in v.items()}
    if isinstance(v, list):
        return [normalised(w, assets) for w in v]
    if isinstance(v, str):
        if v.startswith("data:image/"):
            return pixels(v)
        if v in assets:
            return assets[v]
        return GENERATED_ID.sub(r"\1-#\2", v)
    return v


def pictures_by_pixels(answer):
    """The document's image assets with their bytes as pixels, and the map
    from each asset id (a digest of its bytes) to one of its pixels."""
    ids = {}
    for key, asset in ((answer.get("document") or {}).get("assets") or {}).items():
        if isinstance(asset, dict) and str(asset.get("mime_type", "")).startswith("image/") and "embedded" in asset:
            asset["embedded"] = pixels_of(base64.b64decode(asset["embedded"]))
            ids[key] = "asset:" + asset["embedded"]
            if isinstance(asset.get("id"), str):
                ids[asset["id"]] = ids[key]
    return ids


def digest(fvdev, path):
    r = subprocess.run([fvdev, "pdfimport", "parse", path], capture_output=True, timeout=600)
    if r.returncode != 0:
        # Refused: the message is what stays the same.
        return "refused:" + hashlib.sha256(r.stderr.strip()).hexdigest()
    answer = json.loads(r.stdout.decode())
    answer = normalised(answer, pictures_by_pixels(answer))
    # The import's own clock.
    for key in ("created", "modified"):
        answer.get("document", {}).get("meta", {}).pop(key, None)
    text = json.dumps(answer, sort_keys=True, ensure_ascii=False, separators=(",", ":"))
    return hashlib.sha256(text.encode()).hexdigest()


def main():
    update = "--update" in sys.argv[1:]
    rest = [a for a in sys.argv[1:] if a != "--update"]
    fvdev = rest[0] if rest else clitest.FVDEV
    with tempfile.TemporaryDirectory() as tmp:
        pdfs = fixture_pdfs(tmp)
        got = {name: digest(fvdev, path) for name, path in sorted(pdfs.items())}
    if update:
        with open(TABLE, "w") as f:
            json.dump(got, f, indent=1, sort_keys=True)
            f.write("\n")
        print("%d digests written to %s" % (len(got), TABLE))
        return
    with open(TABLE) as f:
        want = json.load(f)
    check("fixtures found", sorted(got), sorted(want))
    for name in sorted(want):
        if name in got:
            check(name, got[name], want[name])
    finish()


if __name__ == "__main__":
    main()
