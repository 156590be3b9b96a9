#!/usr/bin/env bash
# PDF import through `fvdev pdfimport`: page sizes against pdfinfo, stage
# reports and cancellation, file errors, the report's discarded features and
# warnings, the content limit and decode bombs (peak memory through
# /usr/bin/time), base fonts, form XObjects and optional content. Run by
# ctest with FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../../tests/shlib/fvcheck.sh"
HERE="$(cd "$(dirname "$0")" && pwd)"

/usr/bin/python3 "$HERE/../../../tests/fixtures/pdf/make_import_fixtures.py" "$WORK"
F="$WORK"

# 1. Sizes as pdfinfo reports them, sides swapped at 90 and 270.
want=$(pdfinfo -f 1 -l 4 "$F/sizes.pdf" | awk '
  /^Page +[0-9]+ size:/ { w[$2] = $4; h[$2] = $6 }
  /^Page +[0-9]+ rot:/  { r[$2] = $4 }
  END { s = "["; for (i = 1; i <= 4; i++) { if (r[i] == 90 || r[i] == 270) { t = w[i]; w[i] = h[i]; h[i] = t }
        s = s (i > 1 ? "," : "") "[" w[i] "," h[i] "]" } print s "]" }')
check "sizes match pdfinfo" "[[595,842],[200,100],[200,100],[612,792]]" "$want"
check "imported sizes" "$want" "$("$FV" pdfimport parse "$F/sizes.pdf" | jq -c '[.document.pages[] | [.width, .height]]')"
check "geometry of page 2" '{"width":200,"height":100,"base":[0,-1,1,0,-20,110],"user_unit":1}' \
  "$("$FV" pdfimport geometry "$F/sizes.pdf" 2)"
check "user unit on the root" '{"width":1224,"height":1584,"base":[2,0,0,2,0,0],"user_unit":2}' \
  "$("$FV" pdfimport geometry "$F/userunit.pdf" 1)"

# 2. Stage reports and cancellation.
check "progress of three pages" \
  '["reading",0,0] ["forms",0,0] ["images",0,0] ["pages",0,3] ["pages",1,3] ["pages",2,3] ["completed",3,3]' \
  "$("$FV" pdfimport progress "$F/three.pdf" | jq -c '[.stage, .current, .total]' | tr '\n' ' ' | sed 's/ $//')"
for k in 5 7; do
  set +e
  out=$("$FV" pdfimport progress "$F/three.pdf" --cancel-after $k 2>"$WORK/err")
  rc=$?
  set -e
  check "cancel after $k: lines" "$k" "$(printf '%s\n' "$out" | wc -l)"
  check "cancel after $k: error" "context canceled" "$(cat "$WORK/err")"
  check "cancel after $k: status" "1" "$rc"
done

# 3. Errors.
check "a folder" "invalid PDF file: path is a directory" "$(err_of pdfimport parse "$WORK")"
got=$(err_of pdfimport progress "$F/random.bin")
check "random bytes" "invalid PDF file: failed to read/validate PDF: " "${got:0:47}"
check "random bytes: only reading" '{"stage":"reading","current":0,"total":0}' \
  "$("$FV" pdfimport progress "$F/random.bin" 2>/dev/null || true)"
check "empty page tree" "invalid PDF file: PDF has no pages" "$(err_of pdfimport parse "$F/nopages.pdf")"
got=$(err_of pdfimport parse "$WORK/missing.pdf")
check "missing path" "cannot access file: " "${got:0:20}"

# 4. Report: discarded features, warnings, titles.
check "outline and tags" '[{"kind":"document_outline","count":1},{"kind":"tagged_structure","count":1}]' \
  "$("$FV" pdfimport parse "$F/outline-tagged.pdf" | jq -c .report.discarded)"
check "no warnings" 'null false' "$("$FV" pdfimport parse "$F/sizes.pdf" | jq -c '.report.warnings, (.report | has("discarded"))' | tr '\n' ' ' | sed 's/ $//')"
check "title with dots" '"annual.report"' "$("$FV" pdfimport parse "$F/annual.report.pdf" | jq -c .document.meta.title)"
check "dot in the folder" '"plain"' "$("$FV" pdfimport parse "$F/a.b/plain" | jq -c .document.meta.title)"

# 5. The content limit and bombs.
check "content one past the limit" \
  '["page 1: content read: decoded page content exceeds the 67108864 byte import limit"] [[300,400]]' \
  "$("$FV" pdfimport parse "$F/content-64m1.pdf" | jq -c '.report.warnings, [.document.pages[] | [.width, .height]]' | tr '\n' ' ' | sed 's/ $//')"
check "content at the limit" "null" "$("$FV" pdfimport parse "$F/content-64m.pdf" | jq -c .report.warnings)"
for op in "parse $F/bomb.pdf" "xobject $F/bomb.pdf 1 Bomb"; do
  /usr/bin/time -f "%M" -o "$WORK/mem" "$FV" pdfimport $op >"$WORK/out"
  kb=$(tail -1 "$WORK/mem")
  [ -n "${FOLIVANT_SANITIZER:-}" ] || check "bomb below 200 MB: $op" "yes" "$([ "$kb" -lt 204800 ] && echo yes || echo "no ($kb KB)")"
done
check "bomb form" "null" "$(cat "$WORK/out")"

# 6. Base fonts and form XObjects.
check "base fonts, inherited" '{"F1":"Helvetica","F2":"Times-Roman"}' "$("$FV" pdfimport basefonts "$F/basefonts.pdf" 1)"
check "base fonts, page wins" '{"F1":"Helvetica","F2":"Times-Roman"}' "$("$FV" pdfimport basefonts "$F/basefonts.pdf" 2)"
X="$F/xobjects.pdf"
check "five-number matrix" '[1,0,0,1,0,0]' "$("$FV" pdfimport xobject "$X" 1 Five | jq -c .matrix)"
check "swapped bbox" '[0,0,100,100]' "$("$FV" pdfimport xobject "$X" 1 Swapped | jq -c .bbox)"
check "empty bbox" 'null' "$("$FV" pdfimport xobject "$X" 1 Empty | jq -c .bbox)"
check "transparency group" 'true' "$("$FV" pdfimport xobject "$X" 1 Group | jq -c .transparency_group)"
check "an image is no form" 'null' "$("$FV" pdfimport xobject "$X" 1 Img)"
check "an undecodable form" 'null' "$("$FV" pdfimport xobject "$X" 1 Broken)"
check "borrowed resources" '"(inner) Tj"' "$("$FV" pdfimport xobject "$X" 1 NoRes Inner | jq -c .content)"
check "chain to X9" 'false' "$("$FV" pdfimport xobject "$X" 1 X1 X2 X3 X4 X5 X6 X7 X8 X9 | jq -c .resolver)"
check "chain to X10" 'null' "$("$FV" pdfimport xobject "$X" 1 X1 X2 X3 X4 X5 X6 X7 X8 X9 X10)"
check "stream within its limit" '(inner) Tj' "$("$FV" pdfimport stream "$X" 16 10)"
check "stream past its limit" 'decoded stream exceeds the 9 byte limit' "$(err_of pdfimport stream "$X" 16 9)"

# 7. Optional content.
check "oc" '{"hidden":[6,7],"properties":["MCAllOff","MCAllOn","MCSingle","MCg7"],"xobjects":["Hid"]}' \
  "$("$FV" pdfimport oc "$F/oc.pdf" 1)"

exit $fail
