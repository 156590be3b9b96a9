#!/usr/bin/env bash
# Checks `fvdev render` and `fvdev pdf` against independent tools: pdftotext,
# pdffonts, qpdf --check, jq and sha256sum. Templates are written here; font
# fixtures come from Debian's fonts (scripts/make_font_fixtures.py).
# Run by ctest with FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../../tests/shlib/fvcheck.sh"
SRC="$(cd "$(dirname "$0")/../../.." && pwd)"

# A template of N empty pages with the given elements on page 0 and the
# given header and footer texts.
template() {  # template OUT PAGES ELEMENTS_JSON HEADER FOOTER
  local pages="" i
  for ((i = 0; i < $2; i++)); do
    local els='[]'
    [ "$i" = 0 ] && els="$3"
    pages+="${pages:+,}{\"id\":\"p$i\",\"order\":$i,\"elements\":$els}"
  done
  cat > "$1" <<EOF
{"id":"t1","name":"Accept","category":"custom","version":"1.4.0",
 "created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z","metadata":{},
 "settings":{"page_size":"A4","orientation":"portrait","margins":{"top":10,"right":10,"bottom":10,"left":10},
  "unit":"mm","background_color":"#ffffff",
  "header_footer":{"header":{"enabled":true,"content":"$4","alignment":"left","font_size":10,"color":"#000000"},
                   "footer":{"enabled":true,"content":"$5","alignment":"center","font_size":0,"color":"#333333"}}},
 "pages":[$pages]}
EOF
}

E1='[{"id":"e1","type":"shape","name":"e1","position":{"x":10,"y":20},"size":{"width":30,"height":40},"rotation":90,"visible":true,"zIndex":0,"style":{},"condition":"a =="}]'

# 1. The element frame in the debug diagnostics; a broken condition draws.
template "$WORK/rot.json" 1 "$E1" "" ""
details="$(FOLIVANT_DEBUG=1 "$FV" render page "$WORK/rot.json" 0 2>&1 >/dev/null | jq -r 'select(.msg=="PDF diagnostic")|.detail')"
for want in "  Canvas Position (mm): x=10.00, y=237.00" "  Rotation center: (15.00, 20.00)" \
  "  View after rotation: [[0.0000, 1.0000, 5.0000], [-1.0000, 0.0000, 272.0000]]" \
  '[Render] element e1 condition "a ==": unexpected end of expression'; do
  check "diagnostic $want" 1 "$(grep -cxF -- "$want" <<<"$details")"
done

# 2. An unknown type: a warning in a preview, the page's error with --strict.
template "$WORK/video.json" 1 "${E1//shape/video}" "" ""
check "video warning" '"unknown element type: video" "e1"' \
  "$("$FV" render page "$WORK/video.json" 0 2>&1 >/dev/null | jq -r 'select(.msg=="element render failed")|"\(.error|tojson) \(.element_id|tojson)"')"
check "video strict" 'render element "e1": unknown element type: video' \
  "$(err_of render page "$WORK/video.json" 0 --strict)"
"$FV" render page "$WORK/video.json" 0 --strict >/dev/null 2>&1 && check "video strict exit" 1 0

# 3. Header and footer through the PDF writer.
template "$WORK/three.json" 3 '[]' '{{ page.number }}' 'Page {{page.number}} of {{page.count}}'
"$FV" render pdf "$WORK/three.json" "$WORK/three.pdf"
page2="$(pdftotext -f 2 -l 2 "$WORK/three.pdf" -)"
check "footer tokens" 1 "$(grep -cxF 'Page 2 of 3' <<<"$page2")"
check "header blanks kept" 1 "$(grep -cxF '{{ page.number }}' <<<"$page2")"
check "embedded subset" 1 "$(pdffonts "$WORK/three.pdf" | awk 'NR>2 && $1 ~ /\+LiberationSans$/ && $(NF-3)=="yes" && $(NF-2)=="yes"' | wc -l)"
qpdf --check "$WORK/three.pdf" >/dev/null || check "qpdf --check" ok failed

# 7. Page indexes and the guard.
check "index 3" "page index out of range: 3" "$(err_of render page "$WORK/three.json" 3)"
check "index -1" "page index out of range: -1" "$(err_of render page "$WORK/three.json" -1)"
check "guard" "PDF generation panicked: boom" "$(err_of pdf guard "PDF generation" boom)"

# 8. Eight drawings at once agree with one, and the template is untouched.
sum="$(sha256sum < "$WORK/three.json")"
check "threads" "$("$FV" render page "$WORK/three.json" 0)" "$("$FV" render page "$WORK/three.json" 0 --threads 8)"
check "template unchanged" "$sum" "$(sha256sum < "$WORK/three.json")"

# 4. Colours, font styles and value texts.
for c in "#abc:[170,187,204,255]" "abc:[170,187,204,255]" "#11223344:[17,34,51,68]" "#1234:[0,0,0,255]" \
  "##fff:[0,0,0,255]" "Transparent:[0,0,0,255]" "red:[0,0,0,255]" "#12zz56:[18,0,0,255]" ":[0,0,0,0]"; do
  check "color ${c%%:*}" "${c#*:}" "$("$FV" render color "${c%%:*}")"
done
check "font-style" 262 "$("$FV" render font-style " Bold " ITALIC)"
check "value float" "1500000" "$("$FV" render value 1500000)"
check "value map" "map[a:1 b:x]" "$("$FV" render value '{"b":"x","a":1}')"
echo '{"a":{"b":[1,null]},"n":null}' > "$WORK/rec.json"
check "field list" '{"found":true,"text":"[1 ]"}' "$("$FV" render field "$WORK/rec.json" a.b)"
check "field no index" '{"found":false,"text":""}' "$("$FV" render field "$WORK/rec.json" a.b.0)"

# 5. Export font resolution.
check "substituted" '["DejaVu Sans","substituted","\"Foo\" is not installed; \"DejaVu Sans\" was used instead"]' \
  "$("$FV" pdf resolve-font "Foo, DejaVu Sans" | jq -c '[.family,.report.level,.report.message]')"
check "exact" '["dejavu sans",null]' "$("$FV" pdf resolve-font "dejavu sans" | jq -c '[.family,.report]')"
check "empty" '["missing","\"\" names no font family"]' \
  "$("$FV" pdf resolve-font "" 2>/dev/null | jq -c '[.report.level,.report.message]' || true)"
check "empty stderr" "font not found: " "$(err_of pdf resolve-font "")"
/usr/bin/python3 "$SRC/scripts/make_font_fixtures.py" "$WORK/fx" only-italic.ttf
check "no regular" '"Only Italic" has no regular face; select an available named face or install the regular cut' \
  "$("$FV" pdf resolve-font --font-dir "$WORK/fx" "Only Italic" 2>/dev/null | jq -r '.report.message' || true)"
mkdir -p "$WORK/rb"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$WORK/rb/"
"$FV" font pack --font-dir "$WORK/rb" "$WORK/pack" "DejaVu Sans" >/dev/null
ref="$(jq -r '.[0].ref' "$WORK/pack/bindings.json")"
check "bound family" '{"family":"DejaVu Sans","styles":[0,6]}' "$("$FV" pdf bound-family "$WORK/pack" "$ref")"

# 6. The template font check.
template "$WORK/nopages.json" 0 '[]' "" ""
check "no pages" '[]' "$("$FV" pdf check-fonts "$WORK/nopages.json" | jq -c .)"
check "portable default" '[{"pageIndex":0,"elementId":"","elementName":"Template default font"}]' \
  "$("$FV" pdf check-fonts "$WORK/nopages.json" --portable | jq -c '[.[].affectedElements[]]')"
T2='[{"id":"b","type":"text","name":"B","position":{"x":0,"y":0},"size":{"width":10,"height":10},"visible":true,"zIndex":0,"style":{"font_family":"B Font"},"content":"x"},
     {"id":"a","type":"text","name":"A","position":{"x":0,"y":0},"size":{"width":10,"height":10},"visible":true,"zIndex":0,"style":{"font_family":"A Font"},"content":"x"},
     {"id":"a2","type":"text","name":"A2","position":{"x":0,"y":0},"size":{"width":10,"height":10},"visible":true,"zIndex":0,"style":{"font_family":"A Font"},"content":"x"}]'
template "$WORK/missing.json" 1 "$T2" "" ""
check "one record per family" '[["A Font",["a","a2"]],["B Font",["b"]]]' \
  "$("$FV" pdf check-fonts "$WORK/missing.json" | jq -c '[.[]|[.requested,[.affectedElements[].elementId]]]')"
check "validate blocked" 'PDF export blocked: "A Font", "B Font" would not render with its requested font; restore the source font or select an available font' \
  "$(err_of pdf validate-fonts "$WORK/missing.json")"
check "validate ok" '{"ok":true}' "$("$FV" pdf validate-fonts "$WORK/three.json")"

# Bad input: the default family cannot load without any font folder.
mkdir -p "$WORK/nofonts"
check "no fonts strict" 1 "$(err_of render page "$WORK/three.json" 0 --strict --font-dir "$WORK/nofonts" | grep -c '^render page header font: failed to load font: ')"

exit $fail
