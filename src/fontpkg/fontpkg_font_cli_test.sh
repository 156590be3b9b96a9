#!/usr/bin/env bash
# Checks `fvdev font` against independent tools: fc-query, ttx, sha256sum,
# fc-list, and fixtures made by scripts/make_font_fixtures.py from Debian's
# fonts. Run by ctest with FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../tests/shlib/fvcheck.sh"
SRC="$(cd "$(dirname "$0")/../.." && pwd)"
DEJAVU=/usr/share/fonts/truetype/dejavu
NIMBUS=/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf
PY=/usr/bin/python3
export FOLIVANT_FONT_CACHE_DIR="$WORK/cache"

err_of() { "$FV" font "$@" 2>&1 >/dev/null || true; }
json() { $PY -c "import json,sys; d=json.load(sys.stdin); print($1)"; }

$PY "$SRC/scripts/make_font_fixtures.py" "$WORK/fx"

# 1. Inspection agrees with fc-query and ttx.
out="$("$FV" font inspect "$DEJAVU/DejaVuSans.ttf")"
check "dejavu inspect" \
  '["ttf", [0, "DejaVu Sans", "Book", "DejaVuSans", "normal", 400, "normal", "installable", false]]' \
  "$(echo "$out" | json 'json.dumps([d["format"], [d["faces"][0][k] for k in ("index","family","subfamily","postscript","style","weight","stretch","embedding","variable")]])')"
check "dejavu family = fc-query" "$(fc-query -f '%{family[0]}' "$DEJAVU/DejaVuSans.ttf")" "$(echo "$out" | json 'd["faces"][0]["family"]')"
check "dejavu style = fc-query" "$(fc-query -f '%{style[0]}' "$DEJAVU/DejaVuSans.ttf")" "$(echo "$out" | json 'd["faces"][0]["subfamily"]')"
ttx -q -t OS/2 -o "$WORK/os2.ttx" "$DEJAVU/DejaVuSans.ttf"
ttxval() { $PY -c "import re,sys; print(re.search(r'<$1 value=\"([^\"]*)\"', open('$WORK/os2.ttx').read()).group(1))"; }
check "weight = ttx" "$(ttxval usWeightClass)" "$(echo "$out" | json 'd["faces"][0]["weight"]')"
check "width 5 = normal" "5 normal" "$(ttxval usWidthClass) $(echo "$out" | json 'd["faces"][0]["stretch"]')"
check "fsType 0 = installable" "00000000 00000000 installable" "$(ttxval fsType) $(echo "$out" | json 'd["faces"][0]["embedding"]')"
check "fsSelection = normal" "00000000 01000000 normal" "$(ttxval fsSelection) $(echo "$out" | json 'd["faces"][0]["style"]')"
check "nimbus otf" '["otf", "print-preview"]' "$("$FV" font inspect "$NIMBUS" | json 'json.dumps([d["format"], d["faces"][0]["embedding"]])')"
check "two-face ttc" '["ttc", [0, 1], ["DejaVu Sans", "DejaVu Sans"]]' \
  "$("$FV" font inspect "$WORK/fx/two-faces.ttc" | json 'json.dumps([d["format"], [f["index"] for f in d["faces"]], [f["family"] for f in d["faces"]]])')"

# 2. Exact errors.
head -c 11 "$DEJAVU/DejaVuSans.ttf" > "$WORK/short.bin"
check "11 bytes" "font file is too short to be an SFNT container" "$(err_of inspect "$WORK/short.bin")"
head -c 67108865 /dev/zero > "$WORK/big.bin"
check "64 MiB + 1" "font file is 67108865 bytes, limit is 67108864" "$(err_of inspect "$WORK/big.bin")"
rm -f "$WORK/big.bin"
printf 'ttcf\x00\x01\x00\x00\x00\x00\x00\x00' > "$WORK/ttc0.bin"
check "0 faces" "font collection declares 0 faces" "$(err_of inspect "$WORK/ttc0.bin")"
check "truncated" 'font table "OS/2" points outside the file' "$(err_of inspect "$WORK/fx/truncated.ttf")"
got="$(err_of inspect "$WORK/fx/dejavu.woff2")"
check "woff2 prefix" "failed to parse font file: " "${got:0:27}"
got="$(err_of inspect "$WORK/fx/dejavu.woff")"
check "woff prefix" "failed to parse font file: " "${got:0:27}"

# 3. OS/2 variants.
field() { "$FV" font inspect "$WORK/fx/$1" | json "d['faces'][0]['$2']"; }
check "fsType 0006" restricted "$(field fstype-0006.ttf embedding)"
check "fsType 000C" editable "$(field fstype-000c.ttf embedding)"
check "fsType 0200" bitmap-only "$(field fstype-0200.ttf embedding)"
check "weight 1001" 400 "$(field weight-1001.ttf weight)"
check "width 1" ultra-condensed "$(field width-1.ttf stretch)"
check "fvar" True "$(field fvar.ttf variable)"

# 4. Identifiers and validation.
H="$(sha256sum "$DEJAVU/DejaVuSans.ttf" | cut -d' ' -f1)"
check "hash" "$H" "$("$FV" font hash "$DEJAVU/DejaVuSans.ttf")"
check "face-id" "$(printf '%s|0|' "$H" | sha256sum | cut -d' ' -f1)" "$("$FV" font face-id "$H" 0)"
check "face-id variations" "$(printf '%s|1|wght=700' "$H" | sha256sum | cut -d' ' -f1)" "$("$FV" font face-id "$H" 1 wght=700)"
check "binding-ref" "$(printf 'Req|Fam|regular=a|bold=|italic=b|bold-italic=' | sha256sum | cut -d' ' -f1)" \
  "$("$FV" font binding-ref Req Fam regular=a italic=b)"
echo '{"version":"2","faces":{}}' > "$WORK/m2.json"
check "manifest version" 'unsupported font manifest version "2"' "$(err_of validate-manifest "$WORK/m2.json")"
$PY - "$WORK" "$H" <<'PYEOF'
import hashlib, json, sys
work, h = sys.argv[1], sys.argv[2]
def face(i, fmt="ttf", media="font/ttf"):
    return {"path": f"fonts/{h}.{fmt}", "size": 757076, "media_type": media, "format": fmt, "sha256": h,
            "family": "DejaVu Sans", "style": "normal", "weight": 400, "stretch": "normal",
            "face_index": i, "embedding": "installable"}
fid = lambda i: hashlib.sha256(f"{h}|{i}|".encode()).hexdigest()
json.dump({"version": "1", "faces": {fid(i): face(i) for i in range(257)}}, open(f"{work}/m257.json", "w"))
json.dump({"version": "1", "faces": {fid(i): face(i) for i in range(256)}}, open(f"{work}/m256.json", "w"))
json.dump({"version": "1", "faces": {fid(1): face(1, "ttc", "font/ttf")}}, open(f"{work}/mttc.json", "w"))
json.dump({"version": "1", "faces": {fid(0): face(0)}}, open(f"{work}/m1.json", "w"))
faces = {"regular": fid(0), "semibold": fid(0)}
text = "Req|Fam|regular=" + fid(0) + "|bold=|italic=|bold-italic="
ref = hashlib.sha256(text.encode()).hexdigest()
json.dump({"ref": ref, "requested": "Req", "family": "Fam", "faces": faces}, open(f"{work}/b-semibold.json", "w"))
open(f"{work}/ids.txt", "w").write(fid(1) + " " + ref + "\n")
PYEOF
read -r TTC_ID REF < "$WORK/ids.txt"
check "257 faces" "font manifest holds 257 faces, limit is 256" "$(err_of validate-manifest "$WORK/m257.json")"
check "256 faces" '{"ok":true}' "$("$FV" font validate-manifest "$WORK/m256.json")"
check "ttc media type" "font $TTC_ID declares media type \"font/ttf\" for a ttc file" "$(err_of validate-manifest "$WORK/mttc.json")"
check "semibold" "font binding $REF names an unknown cut \"semibold\"" "$(err_of validate-binding "$WORK/m1.json" "$WORK/b-semibold.json")"

# 5. Built-in faces: modes, name, digest, repair, errors.
export FOLIVANT_FONT_CACHE_DIR="$WORK/new/cache"
p="$( (umask 077; "$FV" font builtin notosansjp) )"
base="$(basename "$p")"
check "builtin dir" "$WORK/new/cache" "$(dirname "$p")"
check "builtin name" "1" "$(echo "$base" | grep -cE '^[0-9a-f]{12}-NotoSansJP-Regular\.otf$')"
check "builtin modes" "755 644" "$(stat -c %a "$WORK/new/cache") $(stat -c %a "$p")"
check "builtin digest" "${base:0:12}" "$(sha256sum "$p" | cut -c1-12)"
check "builtin fc-query" "Noto Sans JP|CFF" "$(fc-query -f '%{family[0]}|%{fontformat}' "$p")"
good="$(sha256sum "$p" | cut -d' ' -f1)"
printf 'damage' | dd of="$p" bs=1 seek=1000 conv=notrunc status=none
"$FV" font builtin notosansjp > /dev/null
check "builtin repaired" "$good" "$(sha256sum "$p" | cut -d' ' -f1)"
check "serif" "Noto Serif JP|CFF" "$(fc-query -f '%{family[0]}|%{fontformat}' "$("$FV" font builtin notoserifjp)")"
touch "$WORK/afile"
got="$(FOLIVANT_FONT_CACHE_DIR="$WORK/afile" "$FV" font builtin notosansjp 2>&1 >/dev/null || true)"
check "cache is a file" "creating bundled font cache: " "${got:0:29}"
check "no temporary files" "0" "$(find "$WORK" -name '.folivant-font-*' | wc -l)"

# 6. The index on a temporary tree.
T="$WORK/tree"; mkdir -p "$T/sub"
cp "$DEJAVU/DejaVuSans.ttf" "$T/a.ttf"; cp "$DEJAVU/DejaVuSans-Bold.ttf" "$T/b.ttf"
check "find family" "$T/a.ttf" "$("$FV" font find --font-dir "$T" "DejaVu Sans")"
check "find face" "$T/b.ttf" "$("$FV" font find --font-dir "$T" "DejaVu Sans Bold")"
check "find postscript" "$T/b.ttf" "$("$FV" font find --font-dir "$T" DejaVuSans-Bold)"
check "find file name" "$T/b.ttf" "$("$FV" font find --font-dir "$T" B)"
check "find empty" "font file not found: " "$("$FV" font find --font-dir "$T" "" 2>&1 >/dev/null || true)"
check "families" '["DejaVu Sans"]' "$("$FV" font families --font-dir "$T" | json 'json.dumps(d)')"
cp "$DEJAVU/DejaVuSans.ttf" "$T/NotoSansJP.ttf"
check "builtin first" "$(dirname "$p")" "$(dirname "$("$FV" font find --font-dir "$T" "Noto Sans JP")")"
cp "$DEJAVU/DejaVuSans.ttf" "$T/x.ttf"; cp "$DEJAVU/DejaVuSans.ttf" "$T/sub/x.otf"
check "walk order" "$T/sub/x.otf" "$("$FV" font find --font-dir "$T" x)"

# 7. The default folders: every family is one fc-list knows.
fc-list : family | tr ',' '\n' | sort -u > "$WORK/fc-families.txt"
"$FV" font families | json '"\n".join(d)' | sort -u > "$WORK/our-families.txt"
check "families within fc-list" "" "$(comm -23 "$WORK/our-families.txt" "$WORK/fc-families.txt")"
check "families not empty" "1" "$(grep -c '^DejaVu Sans$' "$WORK/our-families.txt")"

exit $fail
