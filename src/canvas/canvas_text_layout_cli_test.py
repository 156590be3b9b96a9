#!/usr/bin/python3
"""fvdev text items, break, layout and line, and the scene's DrawText,
checked against hb-shape (HarfBuzz's own shaper front end) and fontTools.

Run by ctest with FOLIVANT_BIN pointing at the built binaries.
"""

import json
import os
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "pylib"))
from clitest import FVDEV as BIN, expect as check, failures, finish_failures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "make_layout_fonts.py")
SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
MM_PER_PT = 0.3527777777777778


def fvdev(area, *args, ok=True):
    r = subprocess.run([BIN, area, *args], capture_output=True, text=True)
    if ok and r.returncode != 0:
        failures.append("fvdev %s %s: %s" % (area, " ".join(args), r.stderr.strip()))
        return None
    return r


def fvjson(*args):
    r = fvdev("text", *args)
    return json.loads(r.stdout) if r else None


def near(a, b, eps=1e-9):
    return abs(a - b) <= eps


def hb_advances(text, font=SANS):
    out = subprocess.run(["hb-shape", "--output-format=json", font, text], capture_output=True, text=True,
                         check=True).stdout
    return [g["ax"] for g in json.loads(out)]


def layout(runs, **box):
    spec = dict(box)
    spec["runs"] = [dict({"font": SANS, "size": 12}, **r) for r in runs]
    return fvjson("layout", json.dumps(spec))


def items():
    upem = TTFont(SANS)["head"].unitsPerEm
    mm_per_unit = 12 * MM_PER_PT / upem
    got = fvjson("items", SANS, "12", "ab")
    check([i["t"] for i in got] == ["Box", "Box", "Glue", "Penalty"], "items ab kinds")
    check(all(set(i) == {"t", "w", "y", "z", "p", "f", "n"} for i in got), "items keys")
    check(got[0]["w"] == 0 and got[0]["n"] == 0, "items ab indent box")
    check(got[1]["n"] == 2 and near(got[1]["w"], sum(hb_advances("ab")) * mm_per_unit), "items ab box width")
    check(got[2]["w"] == 0 and got[2]["y"] == 1000 and got[3]["p"] == -1000, "items ab end")

    got = fvjson("items", SANS, "12", "a. b", "--justify")
    glue = [i for i in got if i["t"] == "Glue" and i["n"] == 1][0]
    check(near(glue["y"], 1.5 * glue["w"]) and near(glue["z"], glue["w"] / 9), "justified space after a full stop")

    got = fvjson("items", SANS, "12", "extra\u00adordinary")
    seq = [(i["t"], i["y"] if i["t"] == "Glue" else i["p"]) for i in got[2:6]]
    check(seq == [("Penalty", 1000), ("Glue", 15), ("Penalty", 500), ("Glue", -15)], "soft hyphen ragged %s" % seq)
    hy = got[4]
    hyphen = TTFont(SANS)
    adv = hyphen["hmtx"][hyphen.getBestCmap()[0x2D]][0]
    check(hy["f"] is True and hy["n"] == 1 and near(hy["w"], adv * mm_per_unit), "soft hyphen penalty")

    got = fvjson("items", SANS, "12", "日本")
    check([(i["t"], i["y"], i["p"]) for i in got[1:6]] ==
          [("Box", 0, 0), ("Glue", 15, 0), ("Penalty", 0, 0), ("Glue", -15, 0), ("Box", 0, 0)], "han items")

    got = fvjson("items", SANS, "12", "a\r\nb")
    forced = [i for i in got if i["t"] == "Penalty" and i["p"] == -1000]
    check(len(forced) == 2 and forced[0]["n"] == 2, "crlf is one forced break")


def breaks():
    def brk(items, width, *flags):
        return fvjson("break", json.dumps(items), str(width), *flags)

    para = [{"t": "Box", "w": 10}, {"t": "Glue", "y": 5}, {"t": "Penalty", "p": -1000}]
    check(brk(para, 25, "--tolerance", "5") ==
          [{"position": 2, "width": 10, "stretch": 5, "shrink": 0, "ratio": 3}], "break tolerance 5")
    got = brk(para, 25, "--tolerance", "0")
    check(len(got) == 1 and got[0]["position"] == 2 and got[0]["ratio"] == 0, "break tolerance 0 means 2")
    got = brk([{"t": "Box", "w": 30}, {"t": "Glue", "y": 1000}, {"t": "Penalty", "p": -1000}], 20)
    check(len(got) == 1 and got[0]["position"] == 2 and got[0]["width"] == 30 and got[0]["ratio"] == 0,
          "overfull word")
    got = brk([{"t": "Box", "w": 10}, {"t": "Glue", "y": 1000}], 20)
    check([b["position"] for b in got] == [1], "no final forced break")
    for bad in ["[", "{}", '[{"t":"Kern"}]', '[{"w":"x"}]']:
        r = fvdev("text", "break", bad, "10", ok=False)
        check(r.returncode == 1 and r.stderr.strip() and not r.stdout, "bad items %s" % bad)


def layouts():
    t = layout([{"text": "a\r\nb"}], width=50)
    check(len(t["lines"]) == 2, "crlf two lines")

    for align in ["Right", "Center"]:
        t = layout([{"text": "Hello there\nworld"}], width=0, align=align)
        check(t["overflowsX"], "width 0 overflows")
        for line in t["lines"]:
            start = line["spans"][0]["x"]
            end = max(s["x"] + s["width"] for s in line["spans"])
            check(near(end if align == "Right" else (start + end) / 2, 0), "width 0 %s" % align)

    text = ("Knuth and Plass set every line of a paragraph at once, choosing breaks that keep the spaces even "
            "across all the lines of the text.")
    t = layout([{"text": text}], width=70, align="Justify")
    check(len(t["lines"]) >= 3, "justified lines")
    for line in t["lines"][:-1]:
        last = line["spans"][-1]
        check(near(last["x"] + last["width"], 70), "justified line reaches the width")

    t = layout([{"text": "ab cd ef gh"}], width=-50)
    check(all(line["spans"][0]["x"] == -50 for line in t["lines"]), "negative width")

    paras = "One.\nTwo two.\nThree.\nFour four four.\nFive."
    ts = layout([{"text": paras}], width=60, height=11, **{"continue": True})
    check(len(ts) > 1 and all(t["overflowsY"] for t in ts[:-1]) and not ts[-1]["overflowsY"], "continuation")
    check("".join(t["text"] for t in ts) == paras, "continuation text")

    t = layout([{"text": ""}], width=50, height=5)
    check(t["lines"] == [] and t["width"] == 0 and t["height"] == 0 and not t["overflowsY"], "empty layout")

    r = fvdev("text", "layout", json.dumps({"runs": [{"font": SANS, "text": "a"}], "align": "Sideways"}), ok=False)
    check(r.returncode == 1 and "unknown alignment" in r.stderr, "unknown align")
    r = fvdev("text", "layout", "{\"runs\":", ok=False)
    check(r.returncode == 1 and r.stderr.strip(), "malformed spec")

    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", SCRIPT, tmp], check=True)
        font = os.path.join(tmp, "no-hyphen.ttf")
        check(0x2D not in TTFont(font).getBestCmap(), "no-hyphen font lacks -")
        t = layout([{"font": font, "text": "extra\u00adordinary"}], width=18)
        check(len(t["lines"]) == 2 and t["lines"][0]["spans"][-1]["glyphs"][-1] == 0, "soft hyphen without -: glyph 0")


def lines():
    font = fvjson("font", SANS, "--size", "12")[0]["metrics"]
    t = fvjson("line", SANS, "12", "a\n")
    check(len(t["lines"]) == 1, "line a\\n")
    check(near(t["height"], 2 * (font["Ascent"] + font["Descent"] + font["LineGap"]) - font["LineGap"]),
          "line height")

    t = fvjson("line", SANS, "12", "שלום 123 עולם")
    spans = t["lines"][0]["spans"]
    check(len(spans) == 3, "hebrew spans")
    shalom = [s for s in spans if "שלום" in s["text"]][0]
    check(shalom["x"] == max(s["x"] for s in spans), "hebrew first word rightmost")

    t = fvjson("line", SANS, "12", "Hello, world")
    upem = TTFont(SANS)["head"].unitsPerEm
    want = sum(hb_advances("Hello, world")) * 12 * MM_PER_PT / upem
    check(near(t["width"], want), "line width %r vs hb-shape %r" % (t["width"], want))

    t = fvjson("line", SANS, "12", "ab", "--align", "Right")
    check(near(t["lines"][0]["spans"][-1]["x"] + t["lines"][0]["spans"][-1]["width"], 0), "line right")


def scene():
    spec = {"runs": [{"font": SANS, "size": 12, "text": "Hello world"}], "width": 40}
    sc = {"width": 100, "height": 100, "ops": [["DrawText", 10, 90, spec],
                                               ["DrawText", 10, 50, {"runs": spec["runs"], "align": "Center"}]]}
    r = fvdev("draw", "replay", json.dumps(sc))
    if r is None:
        return
    layers = json.loads(r.stdout)["layers"]
    texts = [l for l in layers if l["kind"] == "text"]
    check(len(texts) == 2, "scene draws two texts")
    if len(texts) == 2:
        b = texts[1]["bounds"]
        check(near((b[0] + b[2]) / 2, 0), "scene line centred on its origin")


def main():
    items()
    breaks()
    layouts()
    lines()
    scene()
    finish_failures()


if __name__ == "__main__":
    main()
