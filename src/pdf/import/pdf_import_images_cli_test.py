#!/usr/bin/python3
"""Imported images through `fvdev pdfimport` on the PDFs of
tests/fixtures/pdf/make_image_import_fixtures.py: image objects to data URLs
(JPEG kept as pdfimages -j extracts it, soft masks, explicit masks, colour
keys, pictures left out for short or oversized masks), the XObject name map, the
picture steps, inline images and their filters and sample layouts. Pixels
are read back with ImageMagick."""
import base64
import json
import os
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
from clitest import FVDEV, ROOT, check, finish  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "pdf"))
import make_image_import_fixtures as fixtures  # noqa: E402


def run(*args, env=None, ok=True):
    return clitest.fvdev("pdfimport", *args, env=env, ok=ok)


def js(*args, **kw):
    return clitest.fvdev_json("pdfimport", *args, **kw)


def rgba(path):
    """(w, h, [(r,g,b,a)...]) of an image file."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True).stdout.split()
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]


def data_url(path, mime="image/png"):
    with open(path, "rb") as f:
        return "data:%s;base64,%s" % (mime, base64.b64encode(f.read()).decode())


with tempfile.TemporaryDirectory() as d:
    fx = fixtures.make(d)
    out = os.path.join(d, "out")

    # 1. An RGB DCT image is kept byte for byte, as pdfimages -j extracts it.
    check("jpeg mime", js("image", fx["jpeg"], "5", out), {"mime_type": "image/jpeg"})
    subprocess.run(["pdfimages", "-j", fx["jpeg"], os.path.join(d, "pi")], check=True)
    with open(out, "rb") as a, open(os.path.join(d, "pi-000.jpg"), "rb") as b:
        check("jpeg bytes", a.read(), b.read())

    # A CMYK JPEG becomes a PNG of its samples read as the inks they store:
    # inside a PDF the Adobe marker does not invert them (no /Decode array
    # does), so this file, which ImageMagick stored inverted, is the
    # negative of ImageMagick's own reading, as pdftoppm and mutool show it.
    check("cmyk jpeg mime", js("image", fx["cmykjpeg"], "5", out), {"mime_type": "image/png"})
    im = os.path.join(d, "cmyk_ref.png")
    subprocess.run(["convert", os.path.join(d, "cmyk.jpg"), "-negate", "-colorspace", "sRGB", im], check=True)
    r = subprocess.run(["compare", "-fuzz", "2%", "-metric", "AE", out, im, "null:"], capture_output=True)
    check("cmyk jpeg pixels", r.stderr.decode().split()[0] if r.stderr else "", "0")
    # A JPX image becomes a PNG of its size.
    check("jpx mime", js("image", fx["jpx"], "5", out), {"mime_type": "image/png"})
    check("jpx size", rgba(out)[:2], (7, 5))
    # Three placements of one image: three frames on one asset.
    doc = json.loads(run("parse", fx["thrice"]).stdout)
    frames = []
    def walk(o):
        if isinstance(o, dict):
            if o.get("type") == "image_frame" or "image_frame" in o:
                frames.append(o)
            for v in o.values():
                walk(v)
        elif isinstance(o, list):
            for v in o:
                walk(v)
    walk(doc["document"])
    check("thrice names", sorted(f.get("name") for f in frames), ["Im1", "Im1 (2)", "Im1 (3)"])
    check("thrice extracted", doc["report"].get("images_extracted"), 3)
    lst = subprocess.run(["pdfimages", "-list", fx["thrice"]], capture_output=True, check=True).stdout.decode()
    check("thrice pdfimages rows", len(lst.strip().splitlines()) - 2, 3)

    # 7. reencode: a CMYK TIFF matches ImageMagick; PSD, PSB, JP2 and J2K give PNGs of their size.
    tif = os.path.join(d, "cmyk.tif")
    subprocess.run(["convert", "-size", "9x5", "gradient:orange-navy", "-colorspace", "CMYK", "-depth", "8", tif], check=True)
    check("reencode TIF", js("reencode", "TIF", "4", tif, out), {"mime_type": "image/png"})
    im = os.path.join(d, "tif_ref.png")
    subprocess.run(["convert", tif, "-colorspace", "sRGB", im], check=True)
    r = subprocess.run(["compare", "-fuzz", "2%", "-metric", "AE", out, im, "null:"], capture_output=True)
    check("reencode TIF pixels", r.stderr.decode().split()[0] if r.stderr else "", "0")
    for ext in ("psd", "psb", "jp2", "j2k"):
        srcf = os.path.join(d, "re." + ext)
        subprocess.run(["convert", "-size", "11x6", "gradient:red-green", srcf], check=True)
        check("reencode " + ext, js("reencode", ext, "3", srcf, out), {"mime_type": "image/png"})
        check("reencode %s size" % ext, rgba(out)[:2], (11, 6))
    junk = os.path.join(d, "junk")
    with open(junk, "wb") as f:
        f.write(b"not an image at all")
    r = run("reencode", "XYZ", "3", junk, out, ok=False)
    check("reencode XYZ", r.stderr.decode().find('unsupported image format "XYZ": image decode: ') >= 0, True)

    # 2. Soft mask 4 x 4 on 2 x 2: each base pixel repeated 2 x 2, alpha the mask.
    check("smask mime", js("image", fx["smask"], "5", out), {"mime_type": "image/png"})
    w, h, px = rgba(out)
    check("smask size", (w, h), (4, 4))
    check("smask alpha", [p[3] for p in px], list(range(0, 256, 16)))
    base = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    want = [base[(y // 2) * 2 + x // 2] for y in range(4) for x in range(4)]
    # Every pixel keeps its colour, also where the mask makes it fully
    # transparent (the first: red with alpha 0).
    check("smask colours", [p[:3] for p in px], want)
    check("smask transparent red", px[0], (255, 0, 0, 0))

    # Explicit 1-bit masks and a colour key.
    for name, alpha in (("mask", [0, 255, 0, 255]), ("mask_decode", [255, 0, 255, 0]),
                        ("colorkey", [0, 255, 255, 255])):
        js("image", fx[name], "5", out)
        check(name + " alpha", [p[3] for p in rgba(out)[2]], alpha)

    # A mask that cannot be read leaves its picture out, with the reason,
    # rather than painting it opaque over what the mask would show: short
    # mask data, and a 20000 x 20000 soft mask (refused, not allocated).
    r = run("image", fx["shortmask"], "5", out, ok=False)
    check("short mask refused", (r.returncode != 0, "unreadable soft mask: decode mask samples: short mask data: "
                                 "got 3 bytes, need 4" in r.stderr.decode()), (True, True))
    r = run("image", fx["hugemask"], "5", out, ok=False)
    check("huge mask refused", (r.returncode != 0, "exceeds the import limit" in r.stderr.decode()), (True, True))

    # Declared sizes past the pixel cap are refused before any buffer.
    def peak_kb(*args):
        # Sanitizer builds take several times the memory: the bounds hold in
        # the regular build, so there the peak is not measured.
        if not os.path.exists("/usr/bin/time") or os.environ.get("FOLIVANT_SANITIZER"):
            return 0, run(*args, ok=False)
        r = subprocess.run(["/usr/bin/time", "-f", "%M", FVDEV, "pdfimport", *args], capture_output=True, timeout=600)
        return int(r.stderr.decode().strip().splitlines()[-1]), r
    kb, r = peak_kb("image", fx["hugeimage"], "5", out)
    check("huge image refused", (r.returncode != 0, "exceeds the import limit" in r.stderr.decode()), (True, True))
    check("huge image memory", kb < 600 * 1024, True)
    kb, r = peak_kb("image", fx["hugemask"], "5", out)
    check("huge mask memory", (r.returncode != 0, kb < 300 * 1024), (True, True))
    bomb = os.path.join(d, "bomb")
    co = zlib.compressobj()
    with open(bomb, "wb") as f:
        chunk = bytes(1 << 20)
        for _ in range(600):
            f.write(co.compress(chunk))
        f.write(co.flush())
    kb, r = peak_kb("filter", "Fl", bomb, out)
    check("flate bomb refused", r.returncode != 0, True)
    check("flate bomb memory", kb < 900 * 1024, True)
    os.remove(bomb)

    # A chained-filter bomb (four RunLength stages) on a 1 x 1 image and its
    # soft mask: only the bytes the picture needs are decoded.
    kb, r = peak_kb("image", fx["chainbomb"], "5", out)
    check("chain bomb read", (r.returncode, kb < 100 * 1024), (0, True))
    check("chain bomb pixel", rgba(out), (1, 1, [(129, 129, 129, 129)]))
    # ReportLab's JPEG under [/ASCII85Decode /DCTDecode] is kept as the JPEG
    # pdfimages -j extracts.
    doc = json.loads(run("parse", fx["reportlab_jpeg"]).stdout)
    check("reportlab jpeg extracted", doc["report"].get("images_extracted"), 1)
    jpegs = [a for a in doc["document"].get("assets", {}).values() if a.get("mime_type") == "image/jpeg"]
    subprocess.run(["pdfimages", "-j", fx["reportlab_jpeg"], os.path.join(d, "rl")], check=True)
    with open(os.path.join(d, "rl-000.jpg"), "rb") as f:
        check("reportlab jpeg bytes", [base64.b64decode(a["embedded"]) for a in jpegs], [f.read()])

    # 8. The XObject name map with the form's images qualified.
    check("xobjects", js("xobjects", fx["forms"], "1"), {"Fm1": 30, "Fm1.Im0": 18, "Im1": 10, "Im2": 11})
    # A form met again is listed under each name but walked once, under the
    # first name it was met by.
    shared = {"Fm0": 30}
    prefix = "Fm0."
    for n in range(31, 36):
        shared[prefix + "A"] = shared[prefix + "B"] = n
        prefix += "A."
    shared[prefix + "Im0"] = 18
    check("xobjects shared forms", js("xobjects", fx["sharedforms"], "1"), shared)

    # 5. Picture steps.
    src = os.path.join(d, "p15.png")
    subprocess.run(["convert", "-size", "15x4", "gradient:red-blue", src], check=True)
    url = os.path.join(d, "u15")
    with open(url, "w") as f:
        f.write(data_url(src))
    check("crop", js("picture", "crop", url, out, "0.1", "0", "0.1", "0"), {"same": False})
    check("crop width", rgba(out)[:2], (11, 4))
    r = run("picture", "crop", url, out, "0.5", "0", "0.5", "0", ok=False)
    check("crop nothing", (r.returncode != 0, "crop leaves no pixels" in r.stderr.decode()), (True, True))
    check("crop same", js("picture", "crop", url, out, "0", "0", "0", "0"), {"same": True})
    check("clip same", js("picture", "clip", url, out, "[[[0,0],[1,0],[1,1],[0,1]]]"), {"same": True})
    check("clip half", js("picture", "clip", url, out, "[[[0,0],[0.5,0],[0.5,1],[0,1]]]"), {"same": False})
    check("clip half alpha", [p[3] for p in rgba(out)[2][:15]], [255] * 7 + [0] * 8)
    js("picture", "mirror", url, out)
    flop = os.path.join(d, "flop.png")
    subprocess.run(["convert", src, "-flop", flop], check=True)
    check("mirror", rgba(out), rgba(flop))
    bw = os.path.join(d, "bw.png")
    subprocess.run(["convert", "-size", "1x1", "xc:black", "-size", "1x1", "xc:white", "+append", bw], check=True)
    with open(url, "w") as f:
        f.write(data_url(bw))
    js("picture", "stencil", url, out, "1", "0", "0")
    check("stencil", rgba(out)[2], [(255, 0, 0, 255), (0, 0, 0, 0)])

    # A stencil image decodes black where painted; the stencil step paints it.
    js("image", fx["stencil"], "5", out)
    with open(url, "w") as f:
        f.write(data_url(out))
    js("picture", "stencil", url, out, "1", "0", "0")
    # Bits 11110000: samples 0 are painted.
    check("stencil image", rgba(out)[2], [(0, 0, 0, 0)] * 4 + [(255, 0, 0, 255)] * 4)

    # 3. Inline images.
    tok = "BI /W 2 /H 2 /CS /G /BPC 8 ID \\x00\\x40\\x80\\xff EI"
    got = js("inline", tok, "--out", out)
    check("inline grey", (got["read"], got["mime_type"], got["px"]), (True, "image/png", [2, 2]))
    check("inline grey pixels", [p[0] for p in rgba(out)[2]], [0, 0x40, 0x80, 0xff])
    check("inline short", js("inline", "BI /W 2 /H 2 /CS /G /BPC 8 ID \\x00\\x40\\x80 EI"), {"read": False})
    check("inline IDX", js("inline", "BI /W 2 /H 2 /IDX 5 /CS /G ID"), {"read": False})
    with open(os.path.join(d, "src.jpg"), "rb") as f:
        jpg = f.read()
    got = js("inline", "BI /W 8 /H 6 /CS /RGB /BPC 8 /F [/AHx /DCT] ID " + jpg.hex() + "> EI", "--out", out)
    check("inline dct", (got["read"], got["mime_type"], got["px"]), (True, "image/jpeg", [8, 6]))
    with open(out, "rb") as f:
        check("inline dct bytes", f.read(), jpg)
    check("inline lzw", js("inline", "BI /W 2 /H 2 /CS /G /F /LZW ID abcd EI"), {"read": False})
    got = js("inline", "BI /W 2 /H 2 /IM true ID \\x00\\x40\\x80\\xff EI", "--out", out)
    check("inline stencil", (got["read"], [p[3] for p in rgba(out)[2]]), (True, [255, 255, 255, 0]))
    got = js("inline", tok, "--ctm", "100,0,0,50,10,20")
    check("inline ctm", (got["x"], got["y"], got["width"], got["height"]), (10, 20, 100, 50))
    fl = "".join("\\x%02x" % b for b in zlib.compress(bytes([1, 2, 3, 4])))
    got = js("inline", "BI /W 2 /H 2 /CS /G /F /Fl ID " + fl + " EI", "--out", out)
    check("inline flate", [p[0] for p in rgba(out)[2]] if got["read"] else None, [1, 2, 3, 4])

    # 4. Filters and sample layouts.
    def filt(name, data):
        i = os.path.join(d, "fin")
        with open(i, "wb") as f:
            f.write(data)
        r = run("filter", name, i, out, ok=False)
        if r.returncode != 0:
            return ("error", r.stderr.decode())
        with open(out, "rb") as f:
            return f.read()
    check("AHx", filt("AHx", b"A>"), b"\xa0")
    text = b"The quick brown fox jumps over the lazy dog \x00\x00\x00\x00!"
    check("A85", filt("A85", base64.a85encode(text, adobe=False) + b"~>"), text)
    check("RL", filt("RL", b"\x02abc\xfex\x80z"), b"abcxxx")
    original = bytes(range(256)) * 64
    z = zlib.compress(original)
    half = filt("Fl", z[:len(z) // 2])
    check("Fl half", isinstance(half, bytes) and len(half) > 0 and original.startswith(half), True)
    check("Fl garbage", filt("Fl", b"garbage")[0], "error")

    def samples(data, w, h, bpc, cs):
        i = os.path.join(d, "sin")
        with open(i, "wb") as f:
            f.write(data)
        r = run("samples", i, str(w), str(h), str(bpc), cs, out, ok=False)
        return r.returncode, r.stderr.decode()
    check("samples rgb4", 'unsupported inline image: cs="RGB" bpc=4' in samples(b"\0" * 12, 2, 2, 4, "/RGB")[1], True)
    check("samples I", 'unsupported inline colour space "I"' in samples(b"\0" * 4, 2, 2, 8, "/I")[1], True)
    check("samples short", "short gray sample data" in samples(b"\0" * 3, 2, 2, 8, "/G")[1], True)
    check("samples cmyk", samples(bytes([0, 0, 0, 0, 255, 0, 0, 0]), 2, 1, 8, "/CMYK")[0], 0)
    check("samples cmyk pixels", [p[:3] for p in rgba(out)[2]], [(255, 255, 255), (0, 255, 255)])

    # CCITT fax: ImageMagick's Group 4 and Group 3 TIFF strips against its own pixels.
    def tiff_strip(path):
        import struct
        with open(path, "rb") as f:
            t = f.read()
        e = "<" if t[:2] == b"II" else ">"
        off = struct.unpack(e + "I", t[4:8])[0]
        tags = {}
        for i in range(struct.unpack(e + "H", t[off:off + 2])[0]):
            ent = t[off + 2 + 12 * i: off + 14 + 12 * i]
            tag, typ, cnt = struct.unpack(e + "HHI", ent[:8])
            sz = 2 if typ == 3 else 4
            if cnt * sz <= 4:
                v = [struct.unpack(e + ("H" if sz == 2 else "I"), ent[8 + sz * k: 8 + sz * (k + 1)])[0] for k in range(cnt)]
            else:
                at = struct.unpack(e + "I", ent[8:12])[0]
                v = [struct.unpack(e + ("H" if sz == 2 else "I"), t[at + sz * k: at + sz * (k + 1)])[0] for k in range(cnt)]
            tags[tag] = v
        return b"".join(t[o:o + c] for o, c in zip(tags[273], tags[279]))

    small = os.path.join(d, "g4.tif")
    subprocess.run(["convert", "-size", "8x2", "xc:white", "-fill", "black", "-draw", "point 0,0 point 2,0 point 4,0 point 5,0",
                    "-draw", "point 4,1 point 5,1 point 6,1 point 7,1", "-compress", "Group4", small], check=True)
    strip = tiff_strip(small)
    sin = os.path.join(d, "strip")
    with open(sin, "wb") as f:
        f.write(strip)
    r = run("filter", "CCF", sin, out, "--parms", "<< /K -1 >>", "--width", "8", "--height", "2")
    with open(out, "rb") as f:
        check("ccf 8x2", f.read().hex(), "53f0")
    r = run("filter", "CCF", sin, out, "--parms", "<< /K -1 /Columns 0 >>", ok=False)
    check("ccf no columns", "ccitt: no column count" in r.stderr.decode(), True)
    hexed = "".join("\\x%02x" % b for b in strip)
    got = js("inline", "BI /W 8 /H 2 /F /CCF /DP << /K -1 >> ID " + hexed + " EI", "--out", out)
    check("inline ccf", got.get("px"), [8, 2])
    check("inline ccf pixels", [p[0] for p in rgba(out)[2]], [0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0])
    check("inline ccf rgb", js("inline", "BI /W 8 /H 2 /CS /RGB /F /CCF /DP << /K -1 >> ID " + hexed + " EI"), {"read": False})
    big = os.path.join(d, "big4.tif")
    subprocess.run(["convert", "-size", "300x40", "xc:white", "-fill", "black", "-draw", "circle 50,20 60,30",
                    "+noise", "Impulse", "-threshold", "50%", "-compress", "Group4", big], check=True)
    ref = subprocess.run(["convert", big, "-depth", "1", "gray:-"], capture_output=True, check=True).stdout
    big3 = os.path.join(d, "big3.tif")
    subprocess.run(["convert", big, "-compress", "Fax", big3], check=True)
    for name, tif, k in (("g4", big, "-1"), ("g3", big3, "0")):
        with open(sin, "wb") as f:
            f.write(tiff_strip(tif))
        run("filter", "CCF", sin, out, "--parms", "<< /K %s >>" % k, "--width", "300", "--height", "40")
        with open(out, "rb") as f:
            check("ccf " + name + " noise", f.read() == ref, True)

finish()
