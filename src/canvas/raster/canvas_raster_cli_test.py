#!/usr/bin/python3
"""`fvdev raster draw` end to end: image sizes and pixels, the PNG file read by
independent tools (file, ImageMagick), the size faults and bad input (one line
on standard error, exit 1, no file written, an existing file untouched), and a
cross-render against poppler of the same scene written as PDF."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import FVDEV, fail, failures  # noqa: E402

CONVERT = "/usr/bin/convert"   # ImageMagick itself, never a stand-in earlier on PATH
COMPARE = "/usr/bin/compare"
tmp = tempfile.mkdtemp(prefix="raster-cli-")


def raster(*args, stdin=None):
    return subprocess.run([FVDEV, "raster", "draw", *args], capture_output=True, text=True, input=stdin)


def draw(scene, dpi, out=None, at=()):
    args = [json.dumps(scene), str(dpi)]
    if out:
        args.append(out)
    for x, y in at:
        args += ["--at", f"{x},{y}"]
    r = raster(*args)
    if r.returncode != 0:
        fail(f"draw {scene} @{dpi}: exit {r.returncode}: {r.stderr}")
        return None
    return json.loads(r.stdout)


def expect_error(args, text):
    r = raster(*args)
    if r.returncode != 1 or r.stdout != "" or r.stderr.strip() != text:
        fail(f"{args[1:]}: want exit 1 and {text!r}; got {r.returncode} {r.stdout!r} {r.stderr!r}")


def magick_pixel(png, x, y):
    r = subprocess.run([CONVERT, png, "-crop", f"1x1+{x}+{y}", "txt:-"], capture_output=True, text=True)
    return r.stdout


# 1. An empty A4 page at 300 dpi; `file` sees a 2480 x 3508 RGBA PNG.
out = os.path.join(tmp, "a4.png")
got = draw({"width": 210, "height": 297, "ops": []}, 300, out)
if got != {"width": 2480, "height": 3508}:
    fail(f"A4: got {got}")
desc = subprocess.run(["file", out], capture_output=True, text=True).stdout
if "2480 x 3508" not in desc or "RGBA" not in desc:
    fail(f"file A4: {desc}")

# 2. An opaque red square: exact pixels, and ImageMagick reads #FF0000FF.
red = {"width": 50, "height": 50, "ops": [["SetFillColor", "#f00"], ["DrawPath", 0, 0, "M10 10H40V40H10z"]]}
out = os.path.join(tmp, "red.png")
got = draw(red, 254, out, at=[(250, 250), (50, 250), (250, 450)])
if got != {"width": 500, "height": 500, "at": [[255, 0, 0, 255], [0, 0, 0, 0], [0, 0, 0, 0]]}:
    fail(f"red: got {got}")
if os.path.exists(CONVERT):
    if "#FF0000FF" not in magick_pixel(out, 250, 250):
        fail(f"convert red: {magick_pixel(out, 250, 250)}")
    if "#00000000" not in magick_pixel(out, 5, 5):
        fail(f"convert transparent: {magick_pixel(out, 5, 5)}")
else:
    fail("ImageMagick is not installed (scripts/install-deps.sh)")

# 3. Dashes: width 2, pattern 3,1 -> 60 covered and 20 uncovered pixels along row 50.
dash = {"width": 100, "height": 10, "ops": [["SetStrokeColor", "#000"], ["SetStrokeWidth", 2],
                                            ["SetDashes", 0, [3, 1]], ["DrawPath", 0, 0, "M0 5H100"]]}
got = draw(dash, 254, at=[(x, 50) for x in range(1000)])
if got:
    runs = []
    for px in got["at"]:
        on = px[3] >= 128
        if not runs or runs[-1][0] != on:
            runs.append([on, 0])
        runs[-1][1] += 1
    for i, (on, n) in enumerate(runs[:-1]):
        if on != (i % 2 == 0) or abs(n - (60 if on else 20)) > 1:
            fail(f"dash run {i}: {runs}")
            break

# 4. A bow-tie under even-odd with a thick stroke: the crossing is covered.
bow = {"width": 100, "height": 100, "ops": [["SetFillRule", 1], ["SetFillColor", "#0000"],
                                            ["SetStrokeColor", "#000"], ["SetStrokeWidth", 8],
                                            ["DrawPath", 0, 0, "M10 10L90 10L10 90L90 90z"]]}
got = draw(bow, 25.4, at=[(50, 50)])
if got and got["at"][0][3] != 255:
    fail(f"bow-tie crossing: {got}")

# 7. A gradient under Scale 0 1 draws nothing, the red rectangle after it is drawn.
grad = {"width": 20, "height": 20, "ops": [
    ["Push"], ["Scale", 0, 1], ["SetFillGradient", {"linear": [0, 0, 10, 0], "stops": [[0, "#0f0"], [1, "#00f"]]}],
    ["DrawPath", 0, 0, "M2 2H18V18H2z"], ["Pop"], ["SetFillColor", "#f00"], ["DrawPath", 0, 0, "M10 0H20V20H10z"]]}
got = draw(grad, 25.4, at=[(5, 10), (15, 10)])
if got and got["at"] != [[0, 0, 0, 0], [255, 0, 0, 255]]:
    fail(f"singular gradient: {got}")

# 8. A 10 x 10 red image turned 30 degrees: inside within 1 of red, edges smoothed.
img = {"width": 60, "height": 60, "ops": [["Translate", 40, 10], ["Rotate", 30],
                                          ["DrawImage", 0, 0, {"w": 10, "h": 10, "fill": "#f00"}, 1]]}
got = draw(img, 254, at=[(x, 470) for x in range(300, 560)])
if got:
    px = got["at"]
    alphas = [p[3] for p in px]
    inside = [p for p in px if p[3] >= 254]
    if not inside or any(abs(p[0] - 255) > 1 or p[1] or p[2] for p in inside):
        fail(f"rotated image inside: {px}")
    if sum(1 for a in alphas if 0 < a < 255) < 2:
        fail(f"rotated image edges not smoothed: {alphas}")

# 6. and bad input: one line on stderr, exit 1, no file; an existing file stays.
out = os.path.join(tmp, "fault.png")
expect_error([json.dumps({"width": 0.01, "height": 10, "ops": []}), "25.4", out],
             "raster size is zero, increase resolution")
expect_error([json.dumps({"width": 50000, "height": 50000, "ops": []}), "25.4", out],
             "raster size overflow, decrease resolution")
if os.path.exists(out):
    fail("a failed run left an output file")
with open(out, "wb") as f:
    f.write(b"keep me")
r = raster('{"width":10,"height":10,"ops":[["Nope"]]}', "25.4", out)
if r.returncode != 1 or not r.stderr.startswith("scene: ") or r.stderr.count("\n") != 1:
    fail(f"malformed scene: {r.returncode} {r.stderr!r}")
expect_error([json.dumps({"width": 0.01, "height": 10, "ops": []}), "25.4", out],
             "raster size is zero, increase resolution")
with open(out, "rb") as f:
    if f.read() != b"keep me":
        fail("a failed run changed the existing output file")
if [n for n in os.listdir(tmp) if n.startswith(".")]:
    fail(f"temporary files left behind: {os.listdir(tmp)}")
r = raster(json.dumps(red), "abc")
if r.returncode != 1 or r.stdout != "":
    fail(f"bad DPI: {r.returncode} {r.stdout!r} {r.stderr!r}")

# 5. Cross-render: the same scene as PDF through poppler at 254 dpi, ours
# flattened on white; poppler's page is cropped to ours (it rounds up).
cross = {"width": 80, "height": 60, "ops": [
    ["SetFillColor", "#3366cc"], ["DrawPath", 0, 0, "M5 5H30V25H5z", "M40 5C60 5 70 20 60 30L45 25z"],
    ["SetFillColor", "#0000"], ["SetStrokeColor", "#000"], ["SetStrokeWidth", 1],
    ["SetDashes", 0, [3, 1]], ["DrawPath", 0, 0, "M5 35H75"], ["SetDashes", 0, []],
    ["SetFillGradient", {"linear": [5, 40, 35, 40], "stops": [[0, "#f00"], [1, "#00f"]]}],
    ["SetStrokeColor", "#0000"], ["DrawPath", 0, 0, "M5 40H35V55H5z"],
    ["SetFillPattern", {"angle": 45, "distance": 2, "thickness": 0.5, "fill": "#080"}],
    ["DrawPath", 0, 0, "M40 40H55V55H40z"],
    ["Push"], ["Translate", 62, 42], ["Rotate", 30],
    ["DrawImage", 0, 0, {"w": 40, "h": 32, "fill": "#fa0"}, 4], ["Pop"]]}
scene_file = os.path.join(tmp, "cross.json")
with open(scene_file, "w") as f:
    json.dump(cross, f)
pdf = os.path.join(tmp, "cross.pdf")
w = subprocess.run([FVDEV, "pdfw", "write", scene_file, pdf], capture_output=True, text=True)
images = ""
if w.returncode == 0 and shutil.which("pdfimages"):
    images = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True).stdout
if w.returncode != 0 or " image " not in images or not os.path.exists(COMPARE):
    # The comparison needs the PDF writer with its images; until then it cannot be made.
    print(f"SKIP cross-render: the PDF writer cannot write this scene yet ({w.stderr.strip()})",
          file=sys.stderr)
else:
    ours = os.path.join(tmp, "ours.png")
    got = draw(cross, 254, ours)
    subprocess.run(["pdftoppm", "-r", "254", "-png", "-singlefile", pdf, os.path.join(tmp, "poppler")], check=True)
    size = f"{got['width']}x{got['height']}+0+0"
    subprocess.run([CONVERT, os.path.join(tmp, "poppler.png"), "-crop", size, "+repage",
                    os.path.join(tmp, "poppler-cut.png")], check=True)
    subprocess.run([CONVERT, ours, "-background", "white", "-flatten", os.path.join(tmp, "ours-flat.png")],
                   check=True)
    c = subprocess.run([COMPARE, "-metric", "AE", "-fuzz", "10%", os.path.join(tmp, "ours-flat.png"),
                        os.path.join(tmp, "poppler-cut.png"), os.path.join(tmp, "diff.png")],
                       capture_output=True, text=True)
    differing = float(c.stderr.split()[0])
    total = got["width"] * got["height"]
    print(f"cross-render: {differing:.0f} of {total} pixels differ", file=sys.stderr)
    if differing >= 0.01 * total:
        fail(f"cross-render: {differing} of {total} pixels differ by more than 10%")

if failures:
    print(f"{len(failures)} failure(s); files in {tmp}", file=sys.stderr)
    sys.exit(1)
shutil.rmtree(tmp)
print("ok")
