#!/usr/bin/env bash
# The icc area of fvdev, checked from the outside: the profile inside a PSD
# made by ImageMagick against the profile file (cmp) and exiftool; the
# conversion against lcms2's transicc; profiles with broken tags made by a
# few lines of Python.
set -euo pipefail

FV="${FOLIVANT_BIN:?}/fvdev"
G=/usr/share/color/icc/ghostscript
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
refuses() {  # refuses DESCRIPTION EXPECTED-STDERR CMD...
  local what=$1 want=$2
  shift 2
  if "$@" > "$work/out" 2> "$work/err"; then fail "$what: succeeded"; fi
  [ "$(cat "$work/err")" = "$want" ] || fail "$what: stderr $(cat "$work/err")"
}

# 1. The profile a PSD carries as resource 1039.
convert -size 6x4 gradient:red-blue -profile "$G/a98.icc" "$work/a98.psd"
"$FV" icc psd-profile "$work/a98.psd" > "$work/ours.icc"
cmp "$work/ours.icc" "$G/a98.icc" || fail "psd-profile differs from a98.icc"
exiftool -b -icc_profile "$work/a98.psd" > "$work/exif.icc"
cmp "$work/ours.icc" "$work/exif.icc" || fail "psd-profile differs from exiftool's"
convert -size 2x2 xc:gray "$work/plain.psd"
"$FV" icc psd-profile "$work/plain.psd" > "$work/none.icc"
[ ! -s "$work/none.icc" ] || fail "a PSD without a profile gave bytes"
refuses "not a PSD" "invalid PSD header" "$FV" icc psd-profile "$G/a98.icc"

# 2. Encoding and conversion.
[ "$("$FV" icc encode 0.0031308)" = 10 ] || fail "encode 0.0031308"
[ "$("$FV" icc encode 0.5)" = 188 ] || fail "encode 0.5"
[ "$("$FV" icc encode 1.5)" = 255 ] || fail "encode 1.5"
[ "$("$FV" icc encode -0.5)" = 0 ] || fail "encode -0.5"
[ "$("$FV" icc rgb "$G/scrgb.icc" 128 128 128)" = "188 188 188 255" ] || fail "scrgb mid grey"
[ "$("$FV" icc rgb "$G/scrgb.icc" 0 0 0 0)" = "0 0 0 0" ] || fail "transparent"
refuses "grey profile" "unsupported ICC color space or PCS" "$FV" icc rgb "$G/ps_gray.icc" 1 2 3

# A ramp through a98.icc, ours beside transicc (relative colorimetric).
: > "$work/ramp.txt"
: > "$work/ours.txt"
: > "$work/requests"
for v in $(seq 0 5 255); do
  for c in "$v $v $v" "$v 0 0" "0 $v 0" "0 0 $v" "$v 128 $((255 - v))"; do
    echo "$c" >> "$work/ramp.txt"
    # shellcheck disable=SC2086
    printf '{"args":["icc","rgb","%s","%s","%s","%s"]}\n' "$G/a98.icc" $c >> "$work/requests"
  done
done
# The 260 conversions in one fvdev process.
"$FV" --batch < "$work/requests" > "$work/answers"
[ "$(jq -s '[.[] | select(.code != 0)] | length' "$work/answers")" = 0 ] || fail "a ramp conversion failed"
jq -j '.stdout | @base64d' "$work/answers" > "$work/ours.txt"
transicc -t 1 -n -i "$G/a98.icc" -o '*sRGB' < "$work/ramp.txt" | grep -E '^-?[0-9]' > "$work/lcms.txt"
python3 - "$work/ours.txt" "$work/lcms.txt" <<'PY' || fail "a98 ramp differs from transicc by more than 1 level"
import sys
ours = [list(map(int, l.split()[:3])) for l in open(sys.argv[1])]
ref = [[min(255, max(0, round(float(x)))) for x in l.split()[:3]] for l in open(sys.argv[2])]
assert len(ours) == len(ref) > 0, (len(ours), len(ref))
worst = max(abs(a - b) for o, r in zip(ours, ref) for a, b in zip(o, r))
print("a98 ramp: largest difference", worst)
sys.exit(0 if worst <= 1 else 1)
PY

# Profiles with one fault each.
python3 - "$work" <<'PY'
import struct, sys
def s15(v): return struct.pack(">i", round(v * 65536))
def xyz(x, y, z): return b"XYZ \0\0\0\0" + s15(x) + s15(y) + s15(z)
def profile(tags, count=None):
    head = bytearray(128)
    head[16:20] = b"RGB "; head[20:24] = b"XYZ "; head[36:40] = b"acsp"
    n = len(tags) if count is None else count
    table, data = b"", b""
    start = 132 + 12 * len(tags)
    for sig, d in tags:
        table += sig + struct.pack(">II", start + len(data), len(d))
        data += d + b"\0" * (-len(d) % 4)
    body = bytes(head) + struct.pack(">I", n) + table + data
    return struct.pack(">I", len(body)) + body[4:]
curv = b"curv\0\0\0\0\0\0\0\0"
good = [(b"rXYZ", xyz(0.436, 0.222, 0.014)), (b"gXYZ", xyz(0.385, 0.717, 0.097)),
        (b"bXYZ", xyz(0.143, 0.061, 0.714)), (b"rTRC", curv), (b"gTRC", curv), (b"bTRC", curv)]
para5 = b"para\0\0\0\0\0\x05\0\0" + s15(1) * 7
open(sys.argv[1] + "/para5.icc", "wb").write(profile([good[0], good[1], good[2], (b"rTRC", para5), good[4], good[5]]))
open(sys.argv[1] + "/tags4097.icc", "wb").write(profile(good, 4097))
open(sys.argv[1] + "/curvshort.icc", "wb").write(profile(good[:4] + [(b"gTRC", b"curv\0\0\0\0\0\0\0\x05\0\0"), good[5]]))
open(sys.argv[1] + "/parashort.icc", "wb").write(profile(good[:5] + [(b"bTRC", b"para\0\0\0\0\0\x04\0\0" + s15(1) * 3)]))
PY
refuses "para type 5" "ICC rTRC: unsupported parametric curve type 5" "$FV" icc rgb "$work/para5.icc" 1 2 3
refuses "4097 tags" "invalid ICC tag table" "$FV" icc rgb "$work/tags4097.icc" 1 2 3
refuses "short curv" "ICC gTRC: truncated sampled curve" "$FV" icc rgb "$work/curvshort.icc" 1 2 3
refuses "short para" "ICC bTRC: truncated parametric curve" "$FV" icc rgb "$work/parashort.icc" 1 2 3

# A whole image through the profile keeps its size.
convert -size 5x3 gradient:red-blue "$work/in.png"
[ "$("$FV" icc convert "$G/a98.icc" "$work/in.png" "$work/out.png")" = '{"width":5,"height":3}' ] || fail convert
[ "$(identify -format '%wx%h' "$work/out.png")" = 5x3 ] || fail "converted size"
echo "icc fvdev checks passed"
