#!/usr/bin/python3
"""The `fvdev draw` operations end to end: documented results, and bad input
giving one clear line on standard error, exit status 1 and nothing on
standard output (faults included)."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "pylib"))
from clitest import FVDEV, fail, finish_failures  # noqa: E402


def draw(*args, stdin=None):
    return subprocess.run([FVDEV, "draw", *args], capture_output=True, text=True, input=stdin)


def expect(args, want):
    r = draw(*args)
    if r.returncode != 0:
        fail(f"{args}: exit {r.returncode}: {r.stderr}")
        return None
    got = json.loads(r.stdout)
    if want is not None and got != want:
        fail(f"{args}: got {got}, want {want}")
    return got


def expect_error(args, text, stdin=None):
    r = draw(*args, stdin=stdin)
    if r.returncode != 1 or r.stdout != "" or text not in r.stderr or r.stderr.count("\n") != 1:
        fail(f"{args}: want exit 1, empty stdout and {text!r}; got {r.returncode} {r.stdout!r} {r.stderr!r}")


def scene(ops, **extra):
    return json.dumps({"width": 100, "height": 50, "ops": ops, **extra})


expect(["hex", "#f00"], [255, 0, 0, 255])
expect(["hex", "ff000080"], [128, 0, 0, 128])
expect(["hex", "#f008"], [136, 0, 0, 136])
expect(["hex", "12345"], [0, 0, 0, 255])
expect(["grad", '[[0,"#000"],[1,"#fff"]]', "0.5"],
       {"stops": [[0, [0, 0, 0, 255]], [1, [255, 255, 255, 255]]], "at": [127, 127, 127, 255]})
got = expect(["grad", '[[0.5,"#f00"],[0,"#000"],[1,"#fff"]]'], None)
if got and [s[0] for s in got["stops"]] != [0, 0.5, 1]:
    fail(f"stop order {got}")
expect(["grad", '[[0,"#000"],[1,"#fff"]]', "--radial", "0,0,0,0,0,10", "--at", "5,0"],
       {"stops": [[0, [0, 0, 0, 255]], [1, [255, 255, 255, 255]]], "at": [127, 127, 127, 255]})

# Coordinate system 3, the view order, z order and the state stack.
got = expect(["replay", scene([["SetCoordSystem", 3], ["DrawPath", 10, 10, "M0 0H1V1z"]])], None)
if got and got["layers"][0]["m"] != [1, 0, 10, 0, -1, 40]:
    fail(f"coordinate system 3: {got}")
got = expect(["replay", scene([["Translate", 10, 0], ["Scale", 2, 2], ["DrawPath", 0, 0, "M0 0H1"]])], None)
if got and got["layers"][0]["m"] != [2, 0, 10, 0, 2, 0]:
    fail(f"view order: {got}")
got = expect(["replay", scene([["SetZIndex", 5], ["DrawPath", 0, 0, "M0 0H1V1z"],
                               ["DrawPath", 0, 0, "M0 0H2V2z"], ["SetZIndex", -1],
                               ["Push"], ["SetFillColor", "#f00"], ["Pop"], ["Pop"],
                               ["DrawPath", 0, 0, "M0 0H3V3z"]])], None)
if got:
    if [(l["z"], l["d"]) for l in got["layers"]] != [(-1, "M0 0H3V3z"), (5, "M0 0H1V1z"), (5, "M0 0H2V2z")]:
        fail(f"z order: {got}")
    if got["layers"][0]["fill"] != [0, 0, 0, 255]:
        fail(f"Pop did not restore the fill: {got}")
# The dash check sees the pattern scaled by the stroke width.
got = expect(["replay", scene([["SetStrokeColor", "#000"], ["SetStrokeWidth", 0.25],
                               ["SetDashes", 1.5, [1, 3]], ["DrawPath", 0, 0, "M0 0H1"]])], None)
if got:
    l = got["layers"][0]
    if l["stroke"] != [0, 0, 0, 255] or l["dashes"] != [1, 3] or l["offset"] != 1.5:
        fail(f"dash check: {l}")
# A scene from standard input and from a file.
r = draw("replay", "-", stdin=scene([["DrawPath", 0, 0, "M0 0H1V1z"]], fit=0))
if r.returncode != 0 or json.loads(r.stdout)["W"] != 1:
    fail(f"replay from stdin: {r.stdout} {r.stderr}")

expect(["fit-image", "200", "100", "0", "0", "50", "50", "contain"],
       {"rect": [0, 12.5, 50, 37.5], "sub": [0, 0, 200, 100], "m": [0.25, 0, 0, 0, 0.25, 12.5]})
expect(["fit-image", "200", "100", "0", "0", "50", "50", "cover"],
       {"rect": [0, 0, 50, 50], "sub": [50, 0, 150, 100], "m": [0.5, 0, 0, 0, 0.5, 0]})
expect(["fit-image", "200", "100", "0", "0", "50", "50", "fill"],
       {"rect": [0, 0, 50, 50], "sub": [0, 0, 200, 100], "m": [0.25, 0, 0, 0, 0.5, 0]})

expect(["tile", "0", "2", "0", "M0.5 0.5H9.5V9.5H0.5z"],
       {"lines": 5, "dropped": False, "subpaths": 4, "bounds": [0.5, 2, 9.5, 8]})
expect(["tile", "0", "0.0001", "0", "M0 0H100V100H0z"],
       {"lines": 1000001, "dropped": True, "subpaths": 1, "bounds": [0, 0, 100, 100]})
expect(["resolution", "254"], {"dpmm": 10, "dpi": 254})

# Bad input.
expect_error(["replay", scene([["SetFillPattern", {"angle": 0, "distance": 1, "thickness": 0,
                                                    "fill": {"angle": 0, "distance": 1, "thickness": 0,
                                                             "fill": "#000"}}]])],
             "hatch paint cannot be pattern")
expect_error(["replay", '{"width":1'], "scene: invalid JSON")
expect_error(["replay", scene([["Spin", 3]])], 'unknown operation "Spin"')
expect_error(["replay", scene([["Translate", 1]])], "ops[0] Translate: want 2 arguments, got 1")
expect_error(["replay", scene([["DrawPath", 0, 0, "M0 0 X"]])], "ops[0] DrawPath: bad path: ")
expect_error(["replay", "/nonexistent/scene.json"], "no such file or directory")
expect_error(["fit-image", "2", "2", "0", "0", "1", "1", "squash"], 'unknown fit mode "squash"')
expect_error(["grad", "[[0]]"], "stops: want [OFFSET")

finish_failures(None, "draw cli: ok")
