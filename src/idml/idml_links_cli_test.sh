#!/usr/bin/env bash
# Image previews and linked assets of the idml area, checked from the
# outside: PSD and TIFF files made by ImageMagick (and libtiff's tiffcp)
# compared pixel by pixel with ImageMagick's own reading, an EPSI file made by
# ghostscript's ps2epsi measured with identify, and packages made with
# Python's zipfile resolved with JSON checked by jq.
set -euo pipefail

FV="${FOLIVANT_BIN:?}/fvdev"
G=/usr/share/color/icc/ghostscript
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check() {  # check DESCRIPTION JQ-FILTER FILE
  [ "$(jq -e "$2" "$3")" = "true" ] || fail "$1: $(cat "$3")"
}
refuses() {  # refuses DESCRIPTION EXPECTED-STDERR CMD...
  local what=$1 want=$2
  shift 2
  if "$@" > "$work/out" 2> "$work/err"; then fail "$what: succeeded"; fi
  [ "$(cat "$work/err")" = "$want" ] || fail "$what: stderr $(cat "$work/err")"
}
same_pixels() {  # same_pixels DESCRIPTION OURS.png REFERENCE FUZZ
  local n
  n=$(compare -metric AE -fuzz "$4" "$2" "$3" null: 2>&1 || true)
  [ "$n" = 0 ] || fail "$1: $n pixels differ"
}

# 3. PSD and TIFF to PNG against ImageMagick.
convert -size 23x17 gradient:red-blue -swirl 90 "$work/src.png"
for depth in 8 16; do
  fuzz=0; [ "$depth" = 16 ] && fuzz=1%
  for space in rgb gray; do
    for comp in None RLE; do
      f="$work/$space-$depth-$comp.psd"
      convert "$work/src.png" -colorspace "$space" -depth "$depth" -compress "$comp" "$f"
      "$FV" idml psd-png "$f" "$work/ours.png" > "$work/size.json" 2> "$work/log"
      [ "$(cat "$work/size.json")" = '{"width":23,"height":17}' ] || fail "psd-png size $f"
      grep -q '\[IDML Import\] Converted PSD (23x17) to PNG' "$work/log" || fail "psd log line: $(cat "$work/log")"
      convert "$f[0]" "$work/ref.png"
      same_pixels "psd $space $depth $comp" "$work/ours.png" "$work/ref.png" "$fuzz"
    done
  done
done
convert "$work/src.png" -depth 8 -compress None "$work/plain.tif"
for comp in lzw zip packbits; do
  tiffcp -c "$comp" "$work/plain.tif" "$work/$comp.tif"
  "$FV" idml tiff-png "$work/$comp.tif" "$work/ours.png" > "$work/size.json" 2> "$work/log"
  [ "$(cat "$work/size.json")" = '{"width":23,"height":17}' ] || fail "tiff-png size $comp"
  grep -q '\[IDML Import\] Converted TIFF (23x17) to PNG' "$work/log" || fail "tiff log line"
  convert "$work/$comp.tif[0]" "$work/ref.png"
  same_pixels "tiff $comp" "$work/ours.png" "$work/ref.png" 0
done

# A PSD whose header declares 30000 x 30000: refused early, in little memory.
python3 - "$work/huge.psd" <<'PY'
import struct, sys
open(sys.argv[1], "wb").write(b"8BPS" + struct.pack(">H6sHIIHH", 1, b"", 3, 30000, 30000, 8, 3)
                              + struct.pack(">III", 0, 0, 0) + b"\0\0" + b"\0" * 64)
PY
if /usr/bin/time -v "$FV" idml psd-png "$work/huge.psd" "$work/x.png" > /dev/null 2> "$work/err"; then
  fail "huge PSD converted"
fi
grep -q '^PSD decode: ' "$work/err" || fail "huge PSD: $(cat "$work/err")"
rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/err")
# The bound applies above the tool's own start-up footprint, which a
# sanitizer build multiplies.
base=$(/usr/bin/time -f %M "$FV" pdf blend-resolution 210 297 2>&1 >/dev/null | tail -1)
[ "$((rss - base))" -lt 204800 ] || fail "huge PSD used $rss KiB (start-up $base KiB)"

# 4. Artwork previews.
cat > "$work/t.eps" <<'PS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 40 20
%%EndComments
newpath 0 0 moveto 40 20 lineto stroke
showpage
%%EOF
PS
ps2epsi "$work/t.eps" "$work/t.epsi"
read -r w h _ < <(sed -n 's/^%%BeginPreview: //p' "$work/t.epsi")
"$FV" idml preview "$work/t.epsi" "$work/p.png" > /dev/null
[ "$(identify -format '%wx%h' "$work/p.png")" = "${w}x${h}" ] || fail "epsi preview size"
# With debug logging on, a preview found by the EPSI step is timed twice.
FOLIVANT_DEBUG=1 "$FV" idml preview "$work/t.epsi" "$work/p.png" > /dev/null 2> "$work/log"
jq -s -e '[.[] | select(.msg == "operation timing" and .operation == "image.convert") | .source_format] | sort == ["epsi", "postscript"]' "$work/log" > /dev/null \
  || fail "preview timings: $(cat "$work/log")"
refuses "no preview" "Illustrator thumbnail unavailable: Illustrator thumbnail not found; EPSI preview not found; binary EPS TIFF preview unavailable: binary EPS header not found" \
  "$FV" idml preview "$work/t.eps" "$work/p.png"
[ "$("$FV" idml rle FD0341FDFD42 5)" = 414141fd42 ] || fail rle
refuses "rle marker" "Illustrator thumbnail RLE marker is truncated" "$FV" idml rle FD 5
refuses "rle run" "Illustrator thumbnail RLE run is truncated" "$FV" idml rle FD03 5

# 5. Linked assets.
mkdir -p "$work/Proj/Links" "$work/proj" "$work/sib"
convert -size 7x5 xc:orange "$work/photo.jpg"
convert -size 9x4 gradient:red-blue -profile "$G/a98.icc" "$work/Proj/shot.psd"
convert -size 3x3 xc:green "$work/sib/out.png"
convert -size 3x3 xc:green "$work/proj/x.png"
convert -size 2x2 xc:blue "$work/Proj/100%.png"
python3 - "$work" <<'PY'
import sys, zipfile
w = sys.argv[1]
def spread(uris):
    links = "".join(f'<Rectangle><Image><Link LinkResourceURI="{u}"/></Image></Rectangle>' for u in uris)
    return f'<?xml version="1.0" encoding="UTF-8"?><idPkg:Spread xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging"><Spread>{links}</Spread></idPkg:Spread>'
with zipfile.ZipFile(w + "/Proj/doc.idml", "w") as z:
    z.write(w + "/photo.jpg", "Links/photo.jpg")
    for i in range(8):
        z.write(w + "/photo.jpg", f"Links/p{i}.jpg")
    eight = [f"file:///E:/Art/p{i}.jpg" for i in range(8)]
    z.writestr("Spreads/eight.xml", spread(eight[:5]))
    z.writestr("Spreads/eight2.xml", spread(eight[3:] + ["missing.png", "missing.png"]))
    z.writestr("Spreads/one.xml", spread(["file:///E:/Art/p1.jpg", "file:///E:/Art/p1.jpg"]))
PY
pkg="$work/Proj/doc.idml"
"$FV" idml resolve "$pkg" file:///E:/Docs/Links/photo.jpg > "$work/r.json"
w=$(identify -format '%w' "$work/photo.jpg")
h=$(identify -format '%h' "$work/photo.jpg")
check "package entry" ".links[\"file:///E:/Docs/Links/photo.jpg\"] as \$id | .assets[\$id] | .name == \"photo.jpg\" and (has(\"link_path\") | not) and .width_px == $w and .height_px == $h and .mime_type == \"image/jpeg\"" "$work/r.json"

"$FV" idml resolve "$pkg" ../sib/out.png > "$work/r.json"
check "outside" '.links["../sib/out.png"] == "" and .report.Warnings == ["linked image is outside the IDML directory and was not read: ../sib/out.png"] and .report.ExternalLinks == ["../sib/out.png"] and .report.UnresolvedLinks == null' "$work/r.json"
"$FV" idml resolve "$pkg" --allow-external ../sib/out.png > "$work/r.json"
check "outside allowed" ".assets[.links[\"../sib/out.png\"]].link_path == \"$work/sib/out.png\" and .report.Warnings == null" "$work/r.json"

"$FV" idml resolve "$pkg" shot.psd > "$work/r.json"
check "psd with profile" '.links["shot.psd"] as $id | .assets[$id] as $img | .assets[$img.profile_ref] as $icc | $icc.type == "icc" and $icc.name == "shot.psd ICC profile" and $icc.mime_type == "application/vnd.iccprofile" and $img.preview_mime_type == "image/png" and $img.width_px == 9' "$work/r.json"
[ "$(jq -r '.assets[.assets[.links["shot.psd"]].profile_ref].embedded_sha256' "$work/r.json")" = "$(sha256sum < "$G/a98.icc" | cut -d' ' -f1)" ] || fail "icc asset bytes"

truncate -s 104857600 "$work/Proj/big.dat"
truncate -s 104857601 "$work/Proj/bigger.dat"
"$FV" idml resolve "$pkg" big.dat bigger.dat > "$work/r.json"
check "byte limit" ".assets[.links[\"big.dat\"]].embedded_size == 104857600 and .report.Warnings == [\"linked image \\\"$work/Proj/bigger.dat\\\" exceeds the 104857600 byte limit\"]" "$work/r.json"

"$FV" idml resolve "$pkg" http://host/x.png > "$work/r.json"
check "http" '.report.Warnings == ["could not resolve linked image \"http://host/x.png\": unsupported URI scheme \"http\""] and .report.UnresolvedLinks == ["http://host/x.png"]' "$work/r.json"

# 6. Prefetch.
"$FV" idml prewarm "$pkg" --progress Spreads/eight.xml Spreads/eight2.xml > "$work/r.json" 2> "$work/progress"
grep '"stage"' "$work/progress" > "$work/p.jsonl" || true
[ "$(head -1 "$work/p.jsonl")" = '{"stage":"assets","current":0,"total":9}' ] || fail "first progress: $(cat "$work/progress")"
[ "$(tail -n +2 "$work/p.jsonl" | jq -s 'map(.current) | sort == [1,2,3,4,5,6,7,8,9] and all(.[]; true)')" = true ] || fail "progress steps"
check "prewarm" '(.assets | length) == 8 and (.report.Warnings | length) == 1 and .report.UnresolvedLinks == ["missing.png"] and ([.links[]] | map(select(. != "")) | length) == 8' "$work/r.json"
"$FV" idml prewarm "$pkg" --progress Spreads/one.xml > "$work/r.json" 2> "$work/progress"
! grep -q '"stage"' "$work/progress" || fail "one link reported progress"
check "one link" '(.assets | length) == 1' "$work/r.json"

# 7. The hardened reads.
"$FV" idml resolve "$pkg" ../proj/x.png > "$work/r.json"
check "case-different sibling" '.report.ExternalLinks == ["../proj/x.png"]' "$work/r.json"
mkfifo "$work/Proj/pipe.png"
timeout 10 "$FV" idml resolve "$pkg" pipe.png > "$work/r.json" || fail "fifo blocked"
check "fifo" '.report.Warnings[0] | startswith("could not read linked image")' "$work/r.json"
timeout 10 "$FV" idml resolve "$pkg" --allow-external file:///dev/zero > "$work/r.json" || fail "device read"
check "device" '.report.Warnings[0] | startswith("could not read linked image \"/dev/zero\"")' "$work/r.json"
"$FV" idml resolve "$pkg" 100%25.png > "$work/r.json"
check "decoded once" ".assets[.links[\"100%25.png\"]].link_path == \"$work/Proj/100%.png\"" "$work/r.json"
ln -s ../sib/out.png "$work/Proj/leak.png"
"$FV" idml resolve "$pkg" leak.png > "$work/r.json"
check "symlink out" '.report.ExternalLinks == ["leak.png"]' "$work/r.json"
"$FV" idml resolve "$pkg" file:///E:/Docs/pic.png > "$work/r.json"
check "drive form on disk" '.report.UnresolvedLinks == ["file:///E:/Docs/pic.png"] and (.report.Warnings[0] | contains("drive path"))' "$work/r.json"
echo "idml links fvdev checks passed"
