#!/usr/bin/env bash
# Checks the blend-mode operations of `fvdev pdf`: resolution, one-pixel
# blends, whole-page composites (concurrent runs agree, the template file is
# not changed) and the memory bound of concurrent large pages.
# Run by ctest with FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../../tests/shlib/fvcheck.sh"

# 1. Resolution.
check "a4" '300 2480 3508' "$("$FV" pdf blend-resolution 210 297 | jq -r '"\(.dpi) \(.width) \(.height)"')"
check "1000mm" '203.2 8000 8000' "$("$FV" pdf blend-resolution 1000 1000 | jq -r '"\(.dpi*1e9|round/1e9) \(.width) \(.height)"')"
check "2822mm" 'true' "$("$FV" pdf blend-resolution 2822 2822 | jq '(.dpi-72.006)|fabs < 0.001')"
check "2823mm" 'page is too large for bounded blend-mode compositing' "$(err_of pdf blend-resolution 2823 2823)"
check "zero" 'blend compositing requires positive page dimensions' "$(err_of pdf blend-resolution 0 297)"

# 2. One pixel.
check "multiply" '[128,128,128,255]' "$("$FV" pdf blend '[255,255,255,255]' '[128,128,128,255]' multiply)"
for m in normal multiply screen overlay darken lighten; do
  check "alpha 0 $m" '[10,20,30,40]' "$("$FV" pdf blend '[10,20,30,40]' '[0,0,0,0]' $m)"
done

# 3. Pages.
template() {  # template OUT WIDTH HEIGHT SIZE ELEMENTS_JSON
  cat > "$1" <<EOF
{"id":"t1","name":"Blend","category":"custom","version":"1.4.0",
 "created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z","metadata":{},
 "settings":{"page_size":"$4","custom_width":$2,"custom_height":$3,"orientation":"portrait",
  "margins":{"top":10,"right":10,"bottom":10,"left":10},"unit":"mm","background_color":"#ffffff"},
 "pages":[{"id":"p0","order":0,"elements":$5}]}
EOF
}
rect() {  # rect ID MODE Z VISIBLE COLOR
  echo "{\"id\":\"$1\",\"type\":\"shape\",\"name\":\"$1\",\"shape_type\":\"rectangle\",\"position\":{\"x\":0,\"y\":0},\"size\":{\"width\":100,\"height\":100},\"rotation\":0,\"visible\":$4,\"zIndex\":$3,\"style\":{\"fill_color\":\"$5\",\"blend_mode\":\"$2\"}}"
}
template "$WORK/a4.json" 0 0 A4 "[$(rect top multiply 2 true '#808080'),$(rect under '' 1 true '#ff0000')]"
sum="$(sha256sum < "$WORK/a4.json")"
check "a4 composite" '2480 3508 [[128,0,0,255],[255,255,255,255]]' \
  "$("$FV" pdf composite "$WORK/a4.json" 1 "$WORK/a4.png" --at 100,100 --at 2000,3000 | jq -c '"\(.width) \(.height) \(.at)"' -r)"
check "a4 png" '2480 x 3508' "$(file -b "$WORK/a4.png" | grep -o '2480 x 3508')"
"$FV" pdf composite "$WORK/a4.json" 1 "$WORK/a4t.png" --threads 4 >/dev/null
check "threads agree" "$(cmp -s "$WORK/a4.png" "$WORK/a4t.png" && echo same)" same
check "template kept" "$sum" "$(sha256sum < "$WORK/a4.json")"

# Every road draws the page alike: the export, the preview and the one-page
# PDF show the grey multiplied over the red, within 2 levels.
cat > "$WORK/px.py" <<'PY'
import struct, sys, zlib
def pixel(path, x, y):
    data = open(path, "rb").read()
    if data.startswith(b"P6"):
        parts = data.split(maxsplit=4)
        w = int(parts[1]); off = (y * w + x) * 3
        return list(parts[4][off:off + 3])
    at, raw, w = 8, b"", 0
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8]); body = data[at + 8:at + 8 + n]; at += 12 + n
        if kind == b"IHDR": w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        if kind == b"IDAT": raw += body
    bpp = {2: 3, 6: 4}[ctype]; stride = w * bpp; raw = zlib.decompress(raw); rows, prev = [], bytearray(stride)
    for r in range(y + 1):
        f, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0; b = prev[i]; c = prev[i - bpp] if i >= bpp else 0
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + [0, a, b, (a + b) // 2, a if pa <= pb and pa <= pc else b if pb <= pc else c][f]) & 255
        prev = line
    return list(prev[x * bpp:x * bpp + 3])
print(" ".join(map(str, pixel(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))))
PY
"$FV" pdf generate "$WORK/a4.json" "$WORK/a4-export.pdf" >/dev/null
"$FV" pdf single-page "$WORK/a4.json" 0 "$WORK/a4-one.pdf" >/dev/null
"$FV" pdf preview "$WORK/a4.json" 0 420 594 "$WORK/a4-preview.png" >/dev/null
pdftoppm -r 50.8 -singlefile "$WORK/a4-export.pdf" "$WORK/a4-export"
pdftoppm -r 50.8 -singlefile "$WORK/a4-one.pdf" "$WORK/a4-one"
near() {  # near A B: every channel within 2 levels
  python3 -c 'import sys; a, b = sys.argv[1].split(), sys.argv[2].split(); print("yes" if all(abs(int(x) - int(y)) <= 2 for x, y in zip(a, b)) else "no: %s against %s" % (a, b))' "$1" "$2"
}
export_px="$(python3 "$WORK/px.py" "$WORK/a4-export.ppm" 100 100)"
check "blend export" yes "$(near "$export_px" "128 0 0")"
check "blend preview as exported" yes "$(near "$(python3 "$WORK/px.py" "$WORK/a4-preview.png" 100 100)" "$export_px")"
check "blend one page as exported" yes "$(near "$(python3 "$WORK/px.py" "$WORK/a4-one.ppm" 100 100)" "$export_px")"

template "$WORK/bad.json" 0 0 A4 "[$(rect e1 Multiply 0 true '#808080')]"
# An element that cannot be drawn follows the rule of every page: it fails
# the page with --strict, and is otherwise left out with a warning.
check "capital mode" 'render element "e1": unsupported blend mode "Multiply"' \
  "$(err_of pdf composite "$WORK/bad.json" 1 "$WORK/bad.png" --strict)"
check "capital mode loose" '[[255,255,255,255]]' \
  "$("$FV" pdf composite "$WORK/bad.json" 1 "$WORK/bad.png" --at 100,100 2>/dev/null | jq -c .at)"
template "$WORK/hidden.json" 0 0 A4 "[$(rect e1 Multiply 0 false '#808080')]"
"$FV" pdf composite "$WORK/hidden.json" 1 "$WORK/hidden.png" >/dev/null || { echo "FAIL invisible"; fail=1; }

# 4. Four concurrent 1000 mm pages stay within the pixel budget: 1.8 GB with
# the tool's own start-up footprint (about 20 MB), so what is measured is the
# peak above that footprint. Sanitizer builds multiply every allocation's
# cost, so there only the run itself is checked.
template "$WORK/big.json" 1000 1000 Custom "[$(rect top multiply 2 true '#808080')]"
base="$(/usr/bin/time -f %M "$FV" pdf blend-resolution 210 297 2>&1 >/dev/null | tail -1)"
kb="$(/usr/bin/time -f %M "$FV" pdf composite "$WORK/big.json" 1 "$WORK/big.png" --threads 4 2>&1 >/dev/null | tail -1)"
[ -s "$WORK/big.png" ] || { echo "FAIL large concurrent composite"; fail=1; }
if [ -z "${FOLIVANT_SANITIZER:-}" ]; then
  check "memory bound" true "$([ "$((kb - base))" -lt 1780000 ] && echo true || echo "false ($kb KB, $base KB at start)")"
fi

exit $fail
