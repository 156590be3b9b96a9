#!/usr/bin/python3
"""The CFF reader and the OpenType table builders through `fvdev pdfimport`
(cff, cff-dict, otf-table), checked against fontTools and hb-shape: real CFF
programs taken from fonts-urw-base35 and fonts-noto-cjk (one re-encoded by
fontTools with its own encoding), hand-made broken programs, and OpenType
files written around a real CFF that fontTools must read with its checksum
checks on, hb-shape must shape and headless chromium must load."""
import base64
import io
import json
import logging
import os
import re
import struct
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont, newTable

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
from clitest import check, finish  # noqa: E402

NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"

logging.getLogger("fontTools").setLevel(logging.ERROR)  # "created" 0 is written on purpose


def fvdev(*args, stdin=None, ok=True):
    return clitest.fvdev("pdfimport", *args, stdin=stdin, ok=ok)


def json_out(*args, stdin=None):
    return clitest.fvdev_json("pdfimport", *args, stdin=stdin)


def error_of(*args):
    r = fvdev(*args, ok=False)
    return (r.returncode, r.stderr.decode().strip())


def table(kind, params):
    r = fvdev("otf-table", kind, "-", stdin=json.dumps(params).encode())
    v = json.loads(r.stdout)
    return None if v is None else bytes.fromhex(v)


def word_sum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def index(items, off_size=1):
    out = struct.pack(">H", len(items))
    if not items:
        return out
    offs = [1]
    for it in items:
        offs.append(offs[-1] + len(it))
    out += bytes([off_size])
    for o in offs:
        out += o.to_bytes(off_size, "big")
    return out + b"".join(items)


def write(tmp, name, data):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def broken_programs(tmp):
    check("3 bytes", error_of("cff", write(tmp, "three.cff", b"\x01\x00\x04")), (1, "cff program is 3 bytes"))
    check("offSize 5", error_of("cff", write(tmp, "off5.cff", b"\x01\x00\x04\x01\x00\x01\x05" + b"\0" * 12)),
          (1, "cff name index: index offset size is 5"))
    # A well-formed program whose CharStrings INDEX is empty.
    head = b"\x01\x00\x04\x01" + index([b"T"])
    top_len = len(index([b"\x1d\0\0\0\0\x11"]))
    cs_at = len(head) + top_len + 2 + 2
    top = b"\x1d" + struct.pack(">i", cs_at) + b"\x11"
    prog = head + index([top]) + index([]) + index([]) + index([])
    check("0 glyphs", error_of("cff", write(tmp, "empty.cff", prog)), (1, "cff declares 0 glyphs"))
    cut = bytearray(prog)
    cut[-1] = 3  # CharStrings count 3 with nothing after it
    check("truncated", error_of("cff", write(tmp, "cut.cff", bytes(cut))), (1, "cff charstrings: index declares 3 entries"))


def dicts():
    check("-32768", json_out("cff-dict", "1C 80 00 05"), {"5": [-32768]})
    check("-2.25", json_out("cff-dict", "1EE2A25F05"), {"5": [-2.25]})
    check("0.001", json_out("cff-dict", "1E1C3F05"), {"5": [0.001]})
    check("reserved", error_of("cff-dict", "16"), (1, "dict uses reserved byte 22"))
    check("escape", json_out("cff-dict", "8B8C0C07F7000C1E"), {"1207": [0, 1], "1230": [108]})


def real_programs(tmp):
    font = TTFont(NIMBUS)
    raw = font.reader["CFF "]
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    got = json_out("cff", write(tmp, "nimbus.cff", raw))
    order = font.getGlyphOrder()
    check("nimbus glyphs", got["glyphs"], len(order))
    check("nimbus cid", got["cid"], False)
    check("nimbus names", got["names"], order)
    check("nimbus charset", len(got["charset"]), len(order))
    check("nimbus bbox", got["bbox"], [float(v) for v in top.FontBBox])
    check("nimbus encoding", got["encoding"], None)

    # fontTools writes its own encoding (custom codes for A and B).
    enc = [".notdef"] * 256
    enc[0x41] = "B"
    enc[0x42] = "A"
    enc[0xE9] = "eacute"
    top.Encoding = enc
    buf = io.BytesIO()
    cff.compile(buf, font)
    got = json_out("cff", write(tmp, "encoded.cff", buf.getvalue()))
    # fontTools writes code 0 for the unencoded glyphs it lists between
    # encoded ones; the last of them keeps code 0.
    got["encoding"].pop("0", None)
    check("encoding", got["encoding"],
          {"65": order.index("B"), "66": order.index("A"), "233": order.index("eacute")})
    check("encoding names", got["names"], order)

    if os.path.exists(NOTO_CJK):
        cjk = TTFont(NOTO_CJK, fontNumber=0, lazy=True)
        got = json_out("cff", write(tmp, "cjk.cff", cjk.reader["CFF "]))
        check("cjk glyphs", got["glyphs"], cjk["maxp"].numGlyphs)
        check("cjk cid", (got["cid"], got["names"], got["encoding"]), (True, [], None))
        cids = [0 if g == ".notdef" else int(g[3:]) for g in cjk.getGlyphOrder()]
        check("cjk charset", got["charset"], cids)


def cmap_and_name():
    abc = table("cmap", {"65": 1, "66": 2, "67": 3})
    check("abc header", abc[:4].hex().upper(), "00000002")
    check("abc records", struct.unpack(">HHIHHI", abc[4:20]), (3, 1, 0x14, 3, 10, 0x34))
    check("abc idDelta", abc[0x14 + 16 + 4 * 2:0x14 + 16 + 4 * 2 + 2].hex().upper(), "FFC0")
    check("abc group", struct.unpack(">III", abc[0x34 + 16:0x34 + 28]), (0x41, 0x43, 1))
    high = table("cmap", {str(0xFFFF): 4, str(0x1F600): 5})
    check("high records", struct.unpack(">HHHHI", high[:12]), (0, 1, 3, 10, 12))

    def records(runs):
        t = table("cmap", {str(1 + 2 * i): 1 for i in range(runs)})
        return [struct.unpack(">HH", t[4 + 8 * k:8 + 8 * k]) for k in range(struct.unpack(">H", t[2:4])[0])], t

    recs, t4 = records(8188)
    check("8188 runs", recs, [(3, 1), (3, 10)])
    check("8188 length", struct.unpack(">H", t4[22:24])[0], 16 + 8 * 8189)
    recs, t12 = records(8189)
    check("8189 runs", recs, [(3, 10)])
    # fontTools reads both the same way.
    font = TTFont()
    font.setGlyphOrder([".notdef", "one"])
    for runs, data in ((8188, t4), (8189, t12)):
        cmap = newTable("cmap")
        cmap.decompile(data, font)
        want = {1 + 2 * i: 1 for i in range(runs)}
        for sub in cmap.tables:
            check("fontTools cmap %d format %d" % (runs, sub.format),
                  {k: font.getGlyphID(v) for k, v in sub.cmap.items()}, want)

    check("no cmap", table("cmap", {"0": 5, "65": 0, str(0x110000): 3}), None)
    name = table("name", {"1": "A", "2": "", "6": "B"})
    check("name", name.hex().upper(), "00000002001E000300010409000100020000000300010409000600020002" "00410042")
    check("no name", table("name", {"2": ""}), None)


def wrapped_font(tmp):
    src = TTFont(NIMBUS)
    raw = src.reader["CFF "]
    order = src.getGlyphOrder()
    advances = [src["hmtx"][g][0] for g in order]
    best = src.getBestCmap()
    gids = {cp: order.index(g) for cp, g in best.items()}
    names = {"1": "Folivant Test", "2": "Regular", "3": "Folivant Test", "4": "Folivant Test", "5": "Version 1.0",
             "6": "FolivantTest"}
    tables = {
        "CFF ": raw,
        "head": table("head", {"xMin": -210, "yMin": -299, "xMax": 1032, "yMax": 1075}),
        "hhea": table("hhea", {"advances": advances}),
        "hmtx": table("hmtx", {"advances": advances}),
        "maxp": table("maxp", {"glyphs": len(order)}),
        "post": table("post", {"italicAngle": 0}),
        "name": table("name", names),
        "OS/2": table("os2", {}),
        "cmap": table("cmap", {str(k): v for k, v in gids.items()}),
    }
    data = fvdev("otf-table", "sfnt", "-", stdin=json.dumps({k: v.hex() for k, v in tables.items()}).encode()).stdout
    otf = bytes.fromhex(json.loads(data))
    path = write(tmp, "wrapped.otf", otf)

    check("file sum", word_sum(otf), 0xB1B0AFBA)
    num, search, sel, shift = struct.unpack(">HHHH", otf[4:12])
    check("directory", (otf[:4], num, search, sel, shift), (b"OTTO", 9, 128, 3, 16))
    tags = [otf[12 + 16 * i:16 + 16 * i].decode() for i in range(num)]
    check("order", tags, ["CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"])

    font = TTFont(path, checkChecksums=2)  # fails on a wrong table checksum
    xml = io.StringIO()
    font.saveXML(xml)  # decompiles every table
    check("glyph order", font.getGlyphOrder(), order)
    check("cmap", font.getBestCmap(), best)
    check("advances", [font["hmtx"][g][0] for g in order], advances)
    check("hhea", (font["hhea"].numberOfHMetrics, font["hhea"].advanceWidthMax), (len(order), max(advances)))
    check("maxp", (font["maxp"].tableVersion, font["maxp"].numGlyphs), (0x5000, len(order)))
    check("head", (font["head"].unitsPerEm, font["head"].xMin, font["head"].yMax, font["head"].magicNumber),
          (1000, -210, 1075, 0x5F0F3CF5))
    os2 = font["OS/2"]
    check("OS/2", (os2.version, os2.usWeightClass, os2.fsSelection, os2.achVendID, os2.sTypoDescender,
                   os2.usWinDescent), (4, 400, 0xC0, "FOLV", -200, 200))
    check("post", (font["post"].formatType, font["post"].italicAngle), (3.0, 0.0))
    check("name", font["name"].getDebugName(6), "FolivantTest")

    r = subprocess.run(["hb-shape", "--no-glyph-names", "--output-format=json", path, "Hello"], capture_output=True,
                       timeout=60)
    shaped = json.loads(r.stdout)
    check("hb-shape", [(g["g"], g["cl"], g["ax"]) for g in shaped],
          [(gids[ord(c)], i, advances[gids[ord(c)]]) for i, c in enumerate("Hello")])
    check("hb-shape advances", [g["ax"] for g in shaped], [722, 556, 222, 222, 556])

    # A font no code point reaches keeps a minimal cmap.
    tables["cmap"] = table("cmap-minimal", {})
    data = fvdev("otf-table", "sfnt", "-", stdin=json.dumps({k: v.hex() for k, v in tables.items()}).encode()).stdout
    path = write(tmp, "minimal.otf", bytes.fromhex(json.loads(data)))
    font = TTFont(path, checkChecksums=2)
    font.saveXML(io.StringIO())
    check("minimal cmap", [(t.platformID, t.platEncID, t.format, t.cmap) for t in font["cmap"].tables],
          [(3, 1, 4, {})])
    check("minimal sum", word_sum(bytes.fromhex(json.loads(data))), 0xB1B0AFBA)

    # Past 8,189 format 4 segments only the (3,10) record is written.
    tables["cmap"] = table("cmap", {str(1 + 2 * i): 1 + i % 800 for i in range(8189)})
    data = fvdev("otf-table", "sfnt", "-", stdin=json.dumps({k: v.hex() for k, v in tables.items()}).encode()).stdout
    write(tmp, "format12.otf", bytes.fromhex(json.loads(data)))
    browser_loads(tmp, ["wrapped.otf", "minimal.otf", "format12.otf"])


def browser_loads(tmp, names):
    """Each font through FontFace in headless chromium: its status, or the
    error the browser's font sanitiser gives."""
    if subprocess.run(["sh", "-c", "command -v chromium"], capture_output=True).returncode != 0:
        print("chromium not installed: browser checks skipped")
        return
    js = ""
    for i, name in enumerate(names):
        with open(os.path.join(tmp, name), "rb") as f:
            b64 = base64.b64encode(f.read()).decode()
        js += ("new FontFace('f%d','url(data:font/otf;base64,%s)').load().then("
               "f=>document.body.setAttribute('data-f%d',f.status),"
               "e=>document.body.setAttribute('data-f%d','error'));" % (i, b64, i, i))
    page = write(tmp, "fonts.html", ("<html><body><script>%s</script></body></html>" % js).encode())
    r = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--user-data-dir=" + os.path.join(tmp, "profile"), "--virtual-time-budget=10000",
                        "--dump-dom", "file://" + page], capture_output=True, timeout=120)
    dom = r.stdout.decode(errors="replace")
    for i, name in enumerate(names):
        m = re.search(r'data-f%d="([^"]*)"' % i, dom)
        check("chromium " + name, m.group(1) if m else None, "loaded")


def main():
    with tempfile.TemporaryDirectory(prefix="cff-otf-") as tmp:
        broken_programs(tmp)
        dicts()
        real_programs(tmp)
        cmap_and_name()
        wrapped_font(tmp)
    finish()


if __name__ == "__main__":
    main()
