#!/usr/bin/python3
"""fvdev text against independent tools: hb-shape (HarfBuzz's own shaper
front end), fribidi (the bidi reference tool) and fontTools-made fonts.

Run by ctest with FOLIVANT_BIN pointing at the built binaries.
"""

import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV as BIN, expect as check, failures, finish_failures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "..", "scripts", "make_text_fonts.py")
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
SANS = DEJAVU + "DejaVuSans.ttf"
LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def fvdev(*args, ok=True):
    r = subprocess.run([BIN, "text", *args], capture_output=True, text=True)
    if ok and r.returncode != 0:
        failures.append("fvdev text %s: %s" % (" ".join(args), r.stderr.strip()))
        return None
    return r


def fvjson(*args):
    r = fvdev(*args)
    return json.loads(r.stdout) if r else None


def itemize_levels_script():
    check(fvjson("itemize", "123 abc αβγ") ==
          [{"script": "Latin", "level": 0, "text": "123 abc "}, {"script": "Greek", "level": 0, "text": "αβγ"}],
          "itemize latin greek")
    check(fvjson("itemize", "abc שלום def") ==
          [{"script": "Latin", "level": 0, "text": "abc "}, {"script": "Hebrew", "level": 1, "text": "שלום"},
           {"script": "Latin", "level": 0, "text": " def"}], "itemize hebrew")
    for line in ["abc שלום def", "שלום abc 123 עולם", "١٢٣ مرحبا (abc) x", "plain text", "a (b [ש] c) d"]:
        ours = fvdev("levels", line).stdout.split()
        ref = subprocess.run(["fribidi", "--levels", "--novisual", "--nobreak"], input=line + "\n",
                             capture_output=True, text=True).stdout.split()
        check(ours == ref, "levels %r: %s vs fribidi %s" % (line, ours, ref))
    check(fvdev("script", "Latn").stdout.strip() == '"Latin"', "script Latn")
    check(fvdev("script", "Cans").stdout.strip() == '"CanadianSyllabics"', "script Cans")


def shaping():
    texts = ["Hello, world", "fi ffl office", "שלום עולם", "αβγ δ", "a\u0301e\u0308", "مرحبا"]
    for t in texts:
        ours = fvjson("shape", SANS, t)
        ref = json.loads(subprocess.run(["hb-shape", "--no-glyph-names", "--cluster-level=1", "--utf8-clusters",
                                         "-O", "json", SANS, t], capture_output=True, text=True).stdout)
        keys = ["g", "cl", "ax", "ay", "dx", "dy"]
        got = [{k: g[k] for k in keys} for g in ours["glyphs"]] if ours else None
        want = [{k: g[k] for k in keys} for g in ref]
        check(got == want, "shape %r agrees with hb-shape" % t)
    fi = fvjson("shape", SANS, "fi")
    check(len(fi["glyphs"]) == 1 and fi["glyphs"][0]["text"] == "fi", "fi ligature")
    he = fvjson("shape", SANS, "שלום")
    check(he["direction"] == 5, "hebrew guessed right to left")
    check([g["text"] for g in he["glyphs"]] == ["ם", "ו", "ל", "ש"], "hebrew texts")
    check([g["cl"] for g in he["glyphs"]] == [6, 4, 2, 0], "hebrew clusters")
    lang = fvjson("shape", SANS, "abc", "--lang", "en_US", "--features", "liga=0,,kern")
    check(lang["language"] == "en-us", "language canonicalised")
    check(lang["features"] == 2, "two features")
    r = fvdev("shape", SANS, "abc", "--features", "kern,@@@")
    check(r.returncode == 0 and json.loads(r.stdout)["features"] == 1, "bad feature skipped")
    lines = r.stderr.splitlines()
    check(len(lines) == 1 and json.loads(lines[0])["msg"].startswith("error parsing feature '@@@': "),
          "bad feature reported through the log")


def fonts(made):
    base = fvjson("font", SANS)[0]
    check(base["name"] == "DejaVuSans" and base["unitsPerEm"] == 2048 and base["outlines"] == "TrueType",
          "DejaVu Sans font")
    for name in ["DejaVuSans.woff", "DejaVuSans.woff2", "DejaVuSans.eot"]:
        check(fvjson("font", os.path.join(made, name)) == [base], "%s equals the TTF" % name)
    check(fvjson("font", os.path.join(made, "two-faces.ttc"), "--index", "1")[0]["name"] == "DejaVuSans-Bold",
          "second face of the collection")
    check(fvjson("font", CJK)[0]["outlines"] == "CFF", "CJK collection face 0 is CFF")
    nameless = os.path.join(made, "nameless.ttf")
    check([f["name"] for f in fvjson("font", nameless, nameless)] == ["f0", "f1"], "unnamed fonts f0, f1")

    mm = 12 * 0.3527777777777778 / 2048
    m = base["metrics"]
    check(m["Ascent"] == 1901 * mm and m["Descent"] == 483 * mm and m["LineGap"] == 0, "DejaVu metrics")
    lib = fvjson("face", json.dumps({"fonts": [[LIBERATION, 0]], "size": 12, "style": 0, "variant": 0}))
    check(math.isclose(lib["Metrics"]["LineGap"], 67 * lib["MmPerEm"], rel_tol=1e-12), "Liberation line gap")
    check(math.isclose(lib["LineHeight"], lib["Metrics"]["LineHeight"] - lib["Metrics"]["LineGap"],
                       rel_tol=1e-12), "face line height without the gap")


def faces(made):
    def face(fonts, style=0, variant=0, size=12):
        return fvjson("face", json.dumps({"fonts": fonts, "size": size, "style": style, "variant": variant}))

    f = face([[SANS, 0], [DEJAVU + "DejaVuSans-Oblique.ttf", 256]], style=6)
    check(f["font"] == 0 and f["FauxBold"] == 0.02, "bold from regular and oblique")
    check(face([[SANS, 0]], style=256)["FauxItalic"] == 0.3, "faux italic 0.3")
    it = face([[os.path.join(made, "italic-12.ttf"), 256]], style=0)
    check(math.isclose(it["FauxItalic"], -math.tan(math.radians(12)), rel_tol=1e-12), "upright from -12 italic")
    black = face([[SANS, 0]], style=8, variant=2)
    check(black["Style"] == 8 and math.isclose(black["FauxBold"], 0.06, rel_tol=1e-12), "superscript of black")
    zero = os.path.join(made, "zero-os2.ttf")
    sup = face([[zero, 0]], variant=2)
    check(math.isclose(sup["Size"], 0.583 * 12 * 0.3527777777777778, rel_tol=1e-12) and sup["YOffset"] == 566,
          "superscript of zero OS/2 font")
    check(face([[zero, 0]], variant=1)["YOffset"] == -566, "subscript of zero OS/2 font")
    r = fvdev("face", json.dumps({"fonts": [], "size": 12}), ok=False)
    check(r.returncode == 1 and r.stderr.strip() == "font family is empty", "empty family fault")


def find_system():
    cases = [("DejaVu Sans", "6", "DejaVuSans-Bold.ttf"), ("DejaVu Sans", "4", "DejaVuSans.ttf"),
             ("DejaVu Sans", "5", "DejaVuSans-Bold.ttf"), ("DejaVu Sans", "0", "DejaVuSans.ttf")]
    for name, style, want in cases:
        got = fvjson("find-system", name, style, "--font-dir", DEJAVU)
        check(got == DEJAVU + want, "find-system %s %s: %s" % (name, style, got))
    check(fvjson("find-system", "sans-serif", "0") == DEJAVU + "DejaVuSans.ttf", "generic sans-serif")
    r = fvdev("find-system", "NoSuchFont", "0", ok=False)
    check(r.returncode == 1 and r.stderr.strip() == "failed to find font 'NoSuchFont'", "missing family")


def bad_input(made, tmp):
    def write(name, data):
        path = os.path.join(tmp, name)
        with open(path, "wb") as fh:
            fh.write(data)
        return path

    def cut(name):
        data = open(os.path.join(made, name), "rb").read()
        return write("cut-" + name, data[: len(data) // 2])

    cases = [
        (write("empty.ttf", b""), "font file is empty"),
        (write("random.bin", bytes((i * 7919 + 13) % 251 for i in range(500))), "unrecognized font file format"),
        (cut("DejaVuSans.woff"), "WOFF: "),
        (cut("DejaVuSans.woff2"), "WOFF2: "),
        (cut("DejaVuSans.eot"), "EOT: "),
        ("/nonexistent/x.ttf", "failed to load font file '/nonexistent/x.ttf': "),
    ]
    for path, prefix in cases:
        r = fvdev("font", path, ok=False)
        check(r.returncode == 1 and r.stderr.startswith(prefix), "bad font %s: %r" % (path, r.stderr))
    r = fvdev("font", os.path.join(made, "two-faces.ttc"), "--index", "2", ok=False)
    check(r.returncode == 1 and r.stderr.strip() == "font face 2 does not exist", "index out of range")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        made = os.path.join(tmp, "fonts")
        subprocess.run(["/usr/bin/python3", SCRIPT, made], check=True)
        itemize_levels_script()
        shaping()
        fonts(made)
        faces(made)
        find_system()
        bad_input(made, tmp)
    finish_failures()


if __name__ == "__main__":
    main()
