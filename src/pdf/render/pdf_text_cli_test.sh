#!/usr/bin/env bash
# Text elements through `fvdev render`: lines, baselines, letter spacing, the
# fixed-lines breaker, rich runs and placeholders, checked against
# pdftotext, pdffonts and jq. Run by ctest with FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../../tests/shlib/fvcheck.sh"

near() {  # near A B TOL -> 1 when |A-B| <= TOL
  awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; print (d <= t) ? 1 : 0 }'
}

# A one-page A4 template holding the given elements, in the given locale.
template() {  # template OUT ELEMENTS_JSON [LOCALE]
  cat > "$1" <<EOF
{"id":"t1","name":"Text","category":"custom","version":"1.4.0","locale":"${3:-en}",
 "created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z","metadata":{},
 "settings":{"page_size":"A4","orientation":"portrait","margins":{"top":10,"right":10,"bottom":10,"left":10},
  "unit":"mm","background_color":"#ffffff"},
 "pages":[{"id":"p0","order":0,"elements":$2}]}
EOF
}
# A text element e1 at (20, 20) with the given size, style and extra fields.
text_el() {  # text_el W H STYLE_JSON EXTRA_JSON_FIELDS
  echo "{\"id\":\"e1\",\"type\":\"text\",\"name\":\"e1\",\"position\":{\"x\":20,\"y\":20},\"size\":{\"width\":$1,\"height\":$2},\"visible\":true,\"zIndex\":0,\"style\":$3,$4}"
}

PARA="Typographical conventions considerably influence readability; hyphenation distributes whitespace uniformly across justified paragraphs."

# 1. A justified, hyphenated paragraph through the PDF writer.
template "$WORK/just.json" "[$(text_el 30 120 '{"font_family":"DejaVu Sans","font_size":10,"alignment":"justify","color":"#000000"}' "\"content\":\"$PARA\"")]"
"$FV" render pdf "$WORK/just.json" "$WORK/just.pdf"
layout="$(pdftotext -layout "$WORK/just.pdf" -)"
check "hyphenated lines end in -" 1 "$( [ "$(grep -c -- '-$' <<<"$layout")" -gt 0 ] && echo 1 || echo 0)"
check "no soft hyphen in the PDF text" 0 "$(pdftotext "$WORK/just.pdf" - | grep -c $'\u00AD' || true)"
lines="$("$FV" render text-lines "$WORK/just.json" 0 e1)"
check "justify flags" "false" "$(jq -c '[.lines[].justify] | (.[-1]) ' <<<"$lines")"
check "justify before last" "true" "$(jq -c '[.lines[:-1][].justify] | all' <<<"$lines")"
check "path box" '"box"' "$(jq -c .path <<<"$lines")"

# 2. The first baseline of the box path.
for lh in "1.5:4.6405436" "0:4.0055436" "-1:4.0055436"; do
  template "$WORK/b.json" "[$(text_el 60 20 "{\"font_family\":\"DejaVu Sans\",\"font_size\":12,\"line_height\":${lh%%:*}}" '"content":"Baseline"')]"
  got="$("$FV" render text-lines "$WORK/b.json" 0 e1 | jq '.lines[0].baseline')"
  check "baseline line_height ${lh%%:*}" 1 "$(near "$got" "$(awk -v d="${lh#*:}" 'BEGIN{printf "%.9f", 20 - d}')" 1e-6)"
done

# 3. Letter spacing 2 pt.
SPACED="Spaced words Incomprehensibilities here and more words that run on below the box"
for align in justify right center; do
  template "$WORK/s-$align.json" "[$(text_el 30 5 "{\"font_family\":\"DejaVu Sans\",\"font_size\":10,\"letter_spacing\":2,\"alignment\":\"$align\",\"hyphenation\":\"none\"}" "\"content\":\"$SPACED\"")]"
  "$FV" render text-lines "$WORK/s-$align.json" 0 e1 > "$WORK/s-$align.out"
done
check "spaced path" '"spaced"' "$(jq -c .path "$WORK/s-justify.out")"
check "justify draws at x 0" "[0]" "$(jq -c '[.lines[].x] | unique' "$WORK/s-justify.out")"
# Right-aligned lines end where twice the centred start puts them: x = W - width.
check "right = W - width" "true" "$(jq -s -c '[.[0].lines, .[1].lines] | transpose | map((.[0].x - 2 * .[1].x) | fabs < 1e-9) | all' "$WORK/s-right.out" "$WORK/s-center.out")"
check "long word alone" 1 "$(jq '[.lines[] | select(.text == "Incomprehensibilities")] | length' "$WORK/s-justify.out")"
check "lines below the box" true "$(jq '.lines[-1].baseline < 0' "$WORK/s-justify.out")"

# 5. Rich text runs.
RICH="$(text_el 60 20 '{"font_family":"DejaVu Sans","font_size":12}' '"content":"Hello","text_runs":[{"text":"Hel"},{"text":"lo","bold":true}]')"
template "$WORK/rich.json" "[$RICH]"
"$FV" render pdf "$WORK/rich.json" "$WORK/rich.pdf" --strict
fonts="$(pdffonts "$WORK/rich.pdf" | awk 'NR>2 {print $1}' | sed 's/^[A-Z]*+//' | sort | tr '\n' ' ')"
check "rich fonts" "DejaVuSans DejaVuSans-Bold " "$fonts"
check "rich text" "Hello" "$(pdftotext "$WORK/rich.pdf" - | tr -d '\f' | sed '/^$/d')"
template "$WORK/bad.json" "[${RICH/\"lo\",\"bold\"/\"lO\",\"bold\"}]"
check "runs must match" 'render element "e1": formatted runs must match text content and stay within the run limit' \
  "$(err_of render page "$WORK/bad.json" 0 --strict)"
runs() {  # runs N -> a rich element of N runs "a"
  python3 -c "import json,sys; n=int(sys.argv[1]); print(json.dumps({'id':'e1','type':'text','name':'e1','position':{'x':0,'y':0},'size':{'width':200,'height':20},'visible':True,'zIndex':0,'style':{'font_family':'DejaVu Sans','hyphenation':'none'},'content':'a'*n,'text_runs':[{'text':'a'}]*n}))" "$1"
}
template "$WORK/r4096.json" "[$(runs 4096)]"
check "4096 runs draw" ok "$("$FV" render page "$WORK/r4096.json" 0 --strict >/dev/null && echo ok)"
template "$WORK/r4097.json" "[$(runs 4097)]"
check "4097 runs refused" 'render element "e1": formatted runs must match text content and stay within the run limit' \
  "$(err_of render page "$WORK/r4097.json" 0 --strict)"

# 6. Placeholders inside runs.
DEAR="$(text_el 80 20 '{"font_family":"DejaVu Sans","font_size":12}' '"content":"Dear {{name}}!","text_runs":[{"text":"Dear "},{"text":"{{name}}","bold":true},{"text":"!"}]')"
template "$WORK/dear.json" "[$DEAR]"
echo '{"name":"Ann"}' > "$WORK/ann.json"
echo '{"name":""}' > "$WORK/none.json"
check "placeholder line" '["Dear Ann!"]' "$("$FV" render text-lines "$WORK/dear.json" 0 e1 --data "$WORK/ann.json" | jq -c '[.lines[].text]')"
"$FV" render pdf "$WORK/dear.json" "$WORK/dear.pdf" --data "$WORK/ann.json" --strict
check "placeholder bold" 1 "$(pdffonts "$WORK/dear.pdf" | grep -c 'DejaVuSans-Bold' || true)"
check "empty value merges" '["Dear !"]' "$("$FV" render text-lines "$WORK/dear.json" 0 e1 --data "$WORK/none.json" | jq -c '[.lines[].text]')"
"$FV" render pdf "$WORK/dear.json" "$WORK/none.pdf" --data "$WORK/none.json" --strict
check "no bold face" 0 "$(pdffonts "$WORK/none.pdf" | grep -c 'DejaVuSans-Bold' || true)"

# 7. Hyphenation switch, the Japanese default family and the text shadow.
LONG="Extraordinarily sophisticated hyphenation"
for h in none None; do
  template "$WORK/h.json" "[$(text_el 25 100 "{\"font_family\":\"DejaVu Sans\",\"font_size\":10,\"hyphenation\":\"$h\"}" "\"content\":\"$LONG\"")]"
  "$FV" render text-lines "$WORK/h.json" 0 e1 > "$WORK/h-$h.out"
done
check "none: no hyphen" 0 "$(jq '[.lines[].text | select(endswith("-"))] | length' "$WORK/h-none.out")"
check "None hyphenates" true "$(jq '[.lines[].text | select(endswith("-"))] | length > 0' "$WORK/h-None.out")"
template "$WORK/ja.json" "[$(text_el 60 20 '{"font_size":12}' '"content":"日本語のテキスト"')]" ja
"$FV" render pdf "$WORK/ja.json" "$WORK/ja.pdf" --strict
check "ja default family" 1 "$(pdffonts "$WORK/ja.pdf" | grep -c 'NotoSansJP' || true)"
template "$WORK/sh.json" "[$(text_el 60 20 '{"font_family":"DejaVu Sans","font_size":12,"shadow":true,"shadow_offset":2,"shadow_color":"#ff0000"}' '"content":"Shadow"')]"
page="$("$FV" render page "$WORK/sh.json" 0)"
check "shadow first, shifted (2, -2)" '[2,-2]' \
  "$(jq -c '[.layers[] | select(.kind == "text")] | [(.[0].m[2] - .[1].m[2]), (.[0].m[5] - .[1].m[5])] | map(. * 1e6 | round / 1e6)' <<<"$page")"

# Bad input.
mkdir -p "$WORK/nofonts"
check "no fonts strict" 1 "$(err_of render page "$WORK/sh.json" 0 --strict --font-dir "$WORK/nofonts" | grep -c '^render element "e1": failed to load font: ')"
check "no fonts text-lines" 1 "$(err_of render text-lines "$WORK/sh.json" 0 e1 --font-dir "$WORK/nofonts" | grep -c '^failed to load font: ')"
template "$WORK/empty.json" "[$(text_el 60 20 '{"font_size":0}' '"content":""')]"
check "empty content" '{"path":"box","lines":[]}' "$("$FV" render text-lines "$WORK/empty.json" 0 e1 --font-dir "$WORK/nofonts")"
template "$WORK/zero.json" "[$(text_el 60 20 '{"font_family":"DejaVu Sans","font_size":0}' '"content":"Twelve"')]"
check "size 0 is 12 pt" "$("$FV" render text-lines "$WORK/b.json" 0 e1 | jq '.lines[0].baseline')" \
  "$("$FV" render text-lines "$WORK/zero.json" 0 e1 | jq '.lines[0].baseline')"
check "missing element" "element not found: e9" "$(err_of render text-lines "$WORK/zero.json" 0 e9)"

exit $fail
