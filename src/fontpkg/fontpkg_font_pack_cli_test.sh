#!/usr/bin/env bash
# Checks `fvdev font resolve|pack|bundle|bind-data|portable` on Debian's
# fonts with independent tools: jq and sha256sum. Fixtures come from
# scripts/make_font_fixtures.py. Run by ctest with FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../tests/shlib/fvcheck.sh"
SRC="$(cd "$(dirname "$0")/../.." && pwd)"
export FOLIVANT_FONT_CACHE_DIR="$WORK/cache"

err_of() { "$FV" font "$@" 2>&1 >/dev/null || true; }

# 1. Resolution on the installed fonts.
check "resolve Calibri" '["Calibri",[["Liberation Sans",false],["DejaVu Sans",false],["Carlito",false]]]' \
  "$("$FV" font resolve "Calibri, sans-serif" | jq -c '[.primary,[.candidates[]|[.family,.exact]]]')"
check "resolve empty" '["",[]]' "$("$FV" font resolve "" | jq -c '[.primary,.candidates]')"
check "dejavu cuts" '["regular","bold","italic","bold-italic"]' \
  "$("$FV" font resolve "Calibri, sans-serif" | jq -c '.candidates[]|select(.family=="DejaVu Sans")|.files|keys_unsorted')"

# 2. A package of DejaVu Sans.
OUT="$WORK/out"
"$FV" font pack "$OUT" "DejaVu Sans" > "$WORK/bindings.txt"
check "four files" 4 "$(ls "$OUT/fonts" | wc -l)"
for f in "$OUT"/fonts/*; do
  check "named by hash $(basename "$f")" "$(sha256sum "$f" | cut -c1-64).ttf" "$(basename "$f")"
done
check "compact manifest" 0 "$(tr -cd '\n' < "$OUT/fonts.json" | wc -c)"
check "face keys" '["path","size","media_type","format","sha256","family","postscript_name","style","weight","stretch","embedding"]' \
  "$(jq -c '[.faces[]|keys_unsorted]|unique|.[]' "$OUT/fonts.json")"
check "one binding, four cuts" '[1,["bold","bold-italic","italic","regular"]]' \
  "$(jq -c '[length, (.[0].faces|keys)]' "$OUT/bindings.json")"
check "printed bindings" "$(jq -c . "$OUT/bindings.json")" "$(jq -c . "$WORK/bindings.txt")"
total="$(cat "$OUT"/fonts/* | wc -c)"
check "bundle" "{\"len\":4,\"byte_size\":$total}" "$("$FV" font bundle "$OUT")"

# 3. Refusals.
/usr/bin/python3 "$SRC/scripts/make_font_fixtures.py" "$WORK/fx" locked-sans.ttf only-italic.ttf
check "missing" '"Foo" is not installed on this machine' "$(err_of pack "$WORK/o" Foo)"
check "restricted" '"Locked Sans" may not be embedded: the font declares restricted embedding' \
  "$(err_of pack --font-dir "$WORK/fx" "$WORK/o" "Locked Sans")"
check "no regular" '"Only Italic" has no regular face: Only Italic Oblique (weight 400) cannot serve as the regular face; install a regular cut or choose another font' \
  "$(err_of pack --font-dir "$WORK/fx" "$WORK/o" "Only Italic")"
head -c 11 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf > "$WORK/short.bin"
check "bind-data short" '"X" could not be packaged: font file is too short to be an SFNT container' \
  "$(err_of bind-data X "$WORK/short.bin")"
check "bind-data family" '"DejaVu Sans Mono"' \
  "$("$FV" font bind-data Mono /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf | jq -c .family)"

# 4. Damaged packages.
f="$(ls "$OUT/fonts" | head -1)"
id="$(jq -r --arg p "fonts/$f" '.faces|to_entries[]|select(.value.path==$p)|.key' "$OUT/fonts.json" | head -1)"
n="$(stat -c %s "$OUT/fonts/$f")"
cp -r "$OUT" "$WORK/grown"; printf x >> "$WORK/grown/fonts/$f"
check "grown" "font $id is $((n + 1)) bytes, the manifest declares $n" "$(err_of bundle "$WORK/grown")"
cp -r "$OUT" "$WORK/other"; printf Z | dd of="$WORK/other/fonts/$f" bs=1 seek=100 conv=notrunc status=none
check "other content" "font $id does not match its content hash" "$(err_of bundle "$WORK/other")"

# 5. Portable families: byte-wise sorted, holding the families named.
"$FV" font portable > "$WORK/portable.json"
check "portable sorted" "$(jq -r '.[]' "$WORK/portable.json" | LC_ALL=C sort)" "$(jq -r '.[]' "$WORK/portable.json")"
check "portable holds" '[true,true,true,true]' \
  "$(jq -c '[index("DejaVu Sans")!=null, index("Liberation Sans")!=null, index("Noto Sans JP")!=null, index("Noto Serif JP")!=null]' "$WORK/portable.json")"

exit $fail
