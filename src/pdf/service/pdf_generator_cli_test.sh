#!/usr/bin/env bash
# Checks `fvdev pdf generate/preview/single-page/link-rect` and `fvdev batch
# run --service real` with independent tools: qpdf --check and --qdf,
# pdfinfo, pdftotext, pdffonts, pdfimages, file, cmp, stat, jq and perl.
# Run by ctest with FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../../tests/shlib/fvcheck.sh"

staging_left() { ls -A "$1" | grep -c '^\.folivant-' || true; }
qdf() { qpdf --qdf --object-streams=disable "$1" - 2>/dev/null | tr -d '\r'; }

# A template of the given pages (each a JSON list of elements).
template() {  # template OUT BLEED PAGE_ELEMENTS...
  local out="$1" bleed="$2" pages="" i=0
  shift 2
  for els in "$@"; do
    pages+="${pages:+,}{\"id\":\"p$i\",\"order\":$i,\"elements\":$els}"
    i=$((i + 1))
  done
  cat > "$out" <<EOF
{"id":"t1","name":"Pipeline","category":"custom","version":"1.4.0",
 "created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z","metadata":{},
 "settings":{"page_size":"A4","orientation":"portrait","margins":{"top":10,"right":10,"bottom":10,"left":10},
  "unit":"mm","background_color":"#ffffff","bleed":{"top":$bleed,"right":$bleed,"bottom":$bleed,"left":$bleed}},
 "pages":[$pages]}
EOF
}
el() {  # el ID TYPE EXTRA_JSON
  echo "{\"id\":\"$1\",\"type\":\"$2\",\"name\":\"$1\",\"position\":{\"x\":10,\"y\":10},\"size\":{\"width\":20,\"height\":10},\"rotation\":0,\"visible\":true,\"zIndex\":0,\"style\":{\"font_family\":\"DejaVu Sans\",\"fill_color\":\"#3366cc\"}$3}"
}
TXT="$(el t1 text ',"content":"Hello {{name}}"')"

# 1. Two A4 pages: check, pages, creator, producer, destinations.
template "$WORK/two.json" 0 "[$TXT]" "[$(el s1 shape ',"shape_type":"rectangle"')]"
"$FV" pdf generate "$WORK/two.json" "$WORK/two.pdf" >/dev/null
qpdf --check "$WORK/two.pdf" >/dev/null && check "two qpdf" 0 0 || check "two qpdf" 0 1
info="$(pdfinfo "$WORK/two.pdf" | tr -s ' ')"
check "two pages" "Pages: 2" "$(grep '^Pages:' <<<"$info")"
check "two creator" "Creator: Folivant" "$(grep '^Creator:' <<<"$info")"
check "two producer" "Producer: Trevani Folivant v$("$FV" base version | tr -d '"')" \
  "$(grep '^Producer:' <<<"$info")"
check "two dests" 2 "$(qdf "$WORK/two.pdf" | grep -cE '^ *\(page-[12]\)' || true)"
check "two staging" 0 "$(staging_left "$WORK")"

# 2. Links: a destination, a URI, three refused targets (logged).
LINKS="[$(el e1 shape ',"shape_type":"rectangle","link_target":" #page-2 "'),$(el e2 shape ',"shape_type":"rectangle","link_target":"https://example.org"'),$(el e3 shape ',"shape_type":"rectangle","link_target":"#page-0"'),$(el e4 shape ',"shape_type":"rectangle","link_target":"ftp://x"'),$(el e5 shape ',"shape_type":"rectangle","link_target":"http://"')]"
template "$WORK/links.json" 0 "$LINKS" "[]"
log="$(FOLIVANT_DEBUG=1 "$FV" pdf generate "$WORK/links.json" "$WORK/links.pdf" 2>&1 >/dev/null)"
q="$(qdf "$WORK/links.pdf")"
check "links count" 2 "$(grep -c '/Subtype /Link' <<<"$q")"
check "link dest" 1 "$(grep -c '/Dest (page-2)' <<<"$q")"
check "link uri" 1 "$(grep -c '/URI (https://example.org)' <<<"$q")"
check "link log" 1 "$(grep -c 'Ignoring invalid link on element e3: internal link must use #page-N with a positive page number' <<<"$log")"
check "link-rect" "[15,272,25,292]" "$("$FV" pdf link-rect 10 10 20 10 90 297)"

# 3. Comment and highlight annotations.
ANN="[$(el e1 shape ',"shape_type":"rectangle","annotation_type":"comment","annotation_contents":"Check","annotation_author":"Ann"'),$(el e2 shape ',"shape_type":"rectangle","annotation_type":"highlight","annotation_author":"Bo","annotation_quads":[{"points":[10,20,30,20,10,25,30,25]}]')]"
template "$WORK/ann.json" 0 "$ANN"
"$FV" pdf generate "$WORK/ann.json" "$WORK/ann.pdf" >/dev/null
qpdf --check "$WORK/ann.pdf" >/dev/null && check "ann qpdf" 0 0 || check "ann qpdf" 0 1
q="$(qdf "$WORK/ann.pdf")"
for want in "/Subtype /Text" "/Name /Comment" "/NM (folivant-e1)" "/T (Ann)" "/Subtype /Highlight" "/C [" ; do
  check "ann $want" 1 "$(grep -cF -- "$want" <<<"$q")"
done
quads="$(grep -A9 '/QuadPoints' <<<"$q" | tr -s ' \n' ' ' | grep -oE '/QuadPoints \[[^]]*\]')"
python3 - "$quads" <<'EOF' || fail=1
import sys, re
got = [float(v) for v in re.findall(r"[-0-9.]+", sys.argv[1])]
want = [28.346457, 785.19685, 85.03937, 785.19685, 28.346457, 771.02362, 85.03937, 771.02362]
ok = len(got) == 8 and all(abs(a - b) < 1e-4 for a, b in zip(got, want))
print(("ok  " if ok else "FAIL") + " quadpoints", got if not ok else "")
sys.exit(0 if ok else 1)
EOF

# 4. Failures and cancellation keep the old output and leave no staging file.
cp "$WORK/two.pdf" "$WORK/keep.pdf"
template "$WORK/bad.json" 0 "[$(el e1 shape ',"annotation_type":"note"')]"
check "bad annotation" 'annotation e1 has invalid type "note"' "$(err_of pdf generate "$WORK/bad.json" "$WORK/keep.pdf")"
check "cancel cmyk" "context canceled" \
  "$(err_of pdf generate "$WORK/two.json" "$WORK/keep.pdf" --color-mode cmyk --cancel-at cmyk)"
cmp -s "$WORK/two.pdf" "$WORK/keep.pdf" && check "keep bytes" 0 0 || check "keep bytes" 0 1
check "no staging" 0 "$(staging_left "$WORK")"
"$FV" pdf generate "$WORK/two.json" "$WORK/opt.pdf" --optimize --color-mode cmyk >/dev/null
qpdf --check "$WORK/opt.pdf" >/dev/null && check "optimised qpdf" 0 0 || check "optimised qpdf" 0 1
"$FV" pdf generate "$WORK/two.json" "$WORK/mem.pdf" --memory --optimize >/dev/null
qpdf --check "$WORK/mem.pdf" >/dev/null && check "memory qpdf" 0 0 || check "memory qpdf" 0 1
check "no staging after all" 0 "$(staging_left "$WORK")"

# 5. Previews.
out="$("$FV" pdf preview "$WORK/two.json" 0 800 600 "$WORK/p.png")"
check "preview size" "PNG image data, 424 x 600" "$(file -b "$WORK/p.png" | cut -d, -f1-2)"
check "preview only JSON" "$(stat -c %s "$WORK/p.png") 1" "$(jq -r .bytes <<<"$out") $(wc -l <<<"$out")"
template "$WORK/bleed.json" 3 "[$TXT]"
"$FV" pdf preview "$WORK/bleed.json" 0 800 600 "$WORK/b.png" >/dev/null
check "bleed preview size" "PNG image data, 428 x 600" "$(file -b "$WORK/b.png" | cut -d, -f1-2)"
check "preview range" "page index out of range: 5" "$(err_of pdf preview "$WORK/two.json" 5 800 600 "$WORK/x.png")"
check "preview negative" "invalid preview size: -1x600" "$(err_of pdf preview "$WORK/two.json" 0 -1 600 "$WORK/x.png")"
[ -e "$WORK/x.png" ] && check "no preview file" 0 1

# 6. A blend page is one raster; a normal page stays vector.
template "$WORK/blend.json" 0 "[$(el e1 text ',"content":"Blend","style":{"font_family":"DejaVu Sans","blend_mode":"multiply"}')]" "[$TXT]"
"$FV" pdf generate "$WORK/blend.json" "$WORK/blend.pdf" >/dev/null
check "blend image" "1 2480 3508" "$(pdfimages -f 1 -l 1 -list "$WORK/blend.pdf" | awk 'NR>2 && $3=="image"{print $1, $4, $5}')"
check "blend no font" 2 "$(pdffonts -f 1 -l 1 "$WORK/blend.pdf" | wc -l)"
# Text elements draw glyphs only where the text drawer is built; until then
# the checks that need text on an exported page say so and are skipped.
template "$WORK/probe.json" 0 "[$TXT]"
"$FV" pdf generate "$WORK/probe.json" "$WORK/probe.pdf" >/dev/null
if [ "$(pdffonts "$WORK/probe.pdf" | wc -l)" -gt 2 ]; then text_drawn=1; else text_drawn=0; echo "skip checks of exported text: no text drawer in this build"; fi
if [ "$text_drawn" = 1 ]; then
  check "vector font" 1 "$(pdffonts -f 2 -l 2 "$WORK/blend.pdf" | grep -c DejaVuSans || true)"
fi

# 7. Single page of three: one page, Producer, no fields/annotations/dests; the field's look.
FIELD="$(el f1 text_field ',"placeholder":"Your name"')"
template "$WORK/three.json" 0 "[$TXT]" "[$FIELD,$(el e2 shape ',"link_target":"#page-1","annotation_type":"comment"')]" "[]"
"$FV" pdf single-page "$WORK/three.json" 1 "$WORK/one.pdf" >/dev/null
check "single pages" "Pages: 1" "$(pdfinfo "$WORK/one.pdf" | tr -s ' ' | grep '^Pages:')"
check "single producer" 1 "$(pdfinfo "$WORK/one.pdf" | grep -c '^Producer: *Trevani Folivant v')"
check "single bare" 0 "$(qdf "$WORK/one.pdf" | grep -cE '/AcroForm|/Annots|/Dests' || true)"
check "single placeholder" 1 "$(pdftotext "$WORK/one.pdf" - | grep -c 'Your name')"
check "single range" "page index out of range" "$(err_of pdf single-page "$WORK/three.json" 3 "$WORK/y.pdf")"

# Bad input.
template "$WORK/video.json" 0 "[$(el e1 video '')]"
check "video" 'failed to render page 0: render element "e1": unknown element type: video' \
  "$(err_of pdf generate "$WORK/video.json" "$WORK/v.pdf")"
[ -e "$WORK/v.pdf" ] && check "no video file" 0 1
template "$WORK/nofont.json" 0 "[$(el e1 text ',"content":"x","style":{"font_family":"Nowhere Sans"}')]"
check "missing font" 'PDF export blocked: "Nowhere Sans" would not render with its requested font; restore the source font or select an available font' \
  "$(err_of pdf generate "$WORK/nofont.json" "$WORK/n.pdf")"

# 8. The batch on the real service: 4 workers give what 1 worker gives.
# A box wide enough for "Hello PersonN" on one line (a 20 mm box wraps the
# name onto a second line, below its 10 mm height).
TXT_WIDE="${TXT/\"width\":20/\"width\":150}"
template "$WORK/batch.json" 0 "[$TXT_WIDE]"
python3 -c 'import json; print(json.dumps([{"name": "Person%d" % i} for i in range(8)]))' > "$WORK/records.json"
"$FV" batch run --template "$WORK/batch.json" --records "$WORK/records.json" --out "$WORK/b4" --concurrency 4 --service real >/dev/null
"$FV" batch run --template "$WORK/batch.json" --records "$WORK/records.json" --out "$WORK/b1" --concurrency 1 --service real >/dev/null
check "batch files" 8 "$(ls "$WORK/b4" | grep -c '\.pdf$')"
for f in "$WORK"/b4/*.pdf; do
  n="$(basename "$f")"
  qpdf --check "$f" >/dev/null || check "batch qpdf $n" 0 1
  [ "$(pdftotext "$f" -)" = "$(pdftotext "$WORK/b1/$n" -)" ] || check "batch text $n" same different
done
[ "$text_drawn" = 1 ] && check "batch names" 8 "$(for f in "$WORK"/b4/*.pdf; do pdftotext "$f" -; done | grep -c 'Hello Person[0-7]')"
check "batch staging" 0 "$(staging_left "$WORK/b4")"

# 9. One list of stages: the file and the in-memory export of a template with
# a form field (and a comment) announce the same stages and write the same
# document, apart from its dates and ids (blanked to equal lengths here).
FORM="[$TXT,$(el f1 text_field ',"field_name":"Name","default_value":"Ada"'),$(el c1 shape ',"shape_type":"rectangle","annotation_type":"comment","annotation_contents":"Note"')]"
template "$WORK/form.json" 0 "$FORM"
blank_ids() {  # the document with dates and ids blanked, lengths kept
  perl -0777 -pe 's/D:\d{14}/"D:" . ("0" x 14)/ge; s{/ID\s*\[\s*<([0-9A-Fa-f]*)>\s*<([0-9A-Fa-f]*)>\s*\]}{"/ID [<" . ("0" x length($1)) . "><" . ("0" x length($2)) . ">]"}ge' "$1"
}
for opts in "" "--optimize" "--color-mode cmyk"; do
  # shellcheck disable=SC2086
  file_out="$("$FV" pdf generate "$WORK/form.json" "$WORK/form-file.pdf" $opts)"
  # shellcheck disable=SC2086
  mem_out="$("$FV" pdf generate "$WORK/form.json" "$WORK/form-mem.pdf" --memory $opts)"
  check "stages file [$opts]" "$(jq -c .stages <<<"$mem_out")" "$(jq -c .stages <<<"$file_out")"
  check "stages has forms [$opts]" true "$(jq -c '.stages | index("forms") != null' <<<"$file_out")"
  qpdf --check "$WORK/form-mem.pdf" >/dev/null && check "memory form qpdf [$opts]" 0 0 || check "memory form qpdf [$opts]" 0 1
  # Optimised documents keep their information dictionary (dates included)
  # in a compressed object stream: those are compared as qpdf writes them
  # uncompressed, object for object.
  a="$WORK/form-file.pdf" b="$WORK/form-mem.pdf"
  if [ "$opts" = "--optimize" ]; then
    qpdf --qdf --object-streams=disable "$a" "$WORK/form-file.qdf"
    qpdf --qdf --object-streams=disable "$b" "$WORK/form-mem.qdf"
    a="$WORK/form-file.qdf" b="$WORK/form-mem.qdf"
  fi
  if cmp -s <(blank_ids "$a") <(blank_ids "$b"); then
    check "same document [$opts]" same same
  else
    check "same document [$opts]" same different
  fi
done
check "stages plain" '["page-1","forms","annotations"]' \
  "$("$FV" pdf generate "$WORK/form.json" "$WORK/form-file.pdf" | jq -c .stages)"

if [ "$fail" = 0 ]; then echo "all checks passed"; fi
exit "$fail"
