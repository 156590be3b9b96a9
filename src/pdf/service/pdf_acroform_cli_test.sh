#!/usr/bin/env bash
# Checks the AcroForm and form round-trip operations of `fvdev pdf`: the form
# description, fields read back with qpdf and pdftotext, content balancing,
# the round-trip metadata of an export (one section, Producer, read back),
# injection attempts and bad input. Run by ctest with FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../../tests/shlib/fvcheck.sh"

prefix() { [[ "$2" == "$1"* ]] && echo "$1" || echo "$2"; }  # prefix WANT GOT
leftovers() { find "$1" -maxdepth 1 -name '.folivant-form-*' | wc -l; }

template() {  # template OUT PAGES_JSON (a list of element lists)
  jq -n --argjson pages "$2" '{"id":"t1","name":"Forms","category":"custom","version":"1.4.0",
    "created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z","metadata":{},
    "settings":{"page_size":"A4","orientation":"portrait","margins":{"top":10,"right":10,"bottom":10,"left":10},
      "unit":"mm","background_color":"#ffffff"},
    "pages":[$pages | to_entries[] | {"id":"p\(.key)","order":.key,"elements":.value}]}' > "$1"
}
el() {  # el TYPE ID X Y W H EXTRA_JSON
  jq -nc --arg t "$1" --arg id "$2" --argjson x "$3" --argjson y "$4" --argjson w "$5" --argjson h "$6" \
    --argjson extra "${7:-{\}}" \
    '{"id":$id,"type":$t,"name":$id,"position":{"x":$x,"y":$y},"size":{"width":$w,"height":$h},
      "rotation":0,"visible":true,"locked":false,"zIndex":0,"style":{"font_size":10}} + $extra'
}
# A blank PDF of N A4 pages written by the generator.
blank() {  # blank OUT N
  local pages="[]"
  for ((i = 0; i < $2; i++)); do pages="$(jq -c '. + [[]]' <<<"$pages")"; done
  template "$WORK/blank.json" "$pages"
  "$FV" pdf generate "$WORK/blank.json" "$1" >/dev/null
}

# 4. The description.
template "$WORK/t.json" "[[],[$(el text_field e1 20 30 80 8 '{"field_name":"Last name"}'),$(el text_field low 20 100 80 3)]]"
P="$("$FV" pdf acroform-payload "$WORK/t.json")"
check "payload text field" '"p2_Last_name" [56.693,734.17435] 226.772 22.6772' \
  "$(jq -c '.pages["2"].content.textfield[0] | "\(.id|tojson) \(.pos|tojson) \(.width) \(.height)"' -r <<<"$P")"
check "payload 3mm" '12' "$(jq '.pages["2"].content.textfield[1].height' <<<"$P")"
template "$WORK/dd.json" "[[$(el dropdown_field dd 10 10 50 8),$(el radio_group wide 10 40 100 10 '{"options":["a","b","c"]}'),$(el radio_group narrow 10 60 50 10 '{"options":["a","b","c"]}')]]"
P="$("$FV" pdf acroform-payload "$WORK/dd.json")"
check "dropdown without options" '["Option"] "Option"' \
  "$(jq -c '.pages["1"].content.combobox[0] | "\(.options|tojson) \(.value|tojson)"' -r <<<"$P")"
check "radio 100mm" 'hor 70' "$(jq -r '.pages["1"].content.radiobuttongroup[0] | "\(.orientation) \(.buttons.label.width)"' <<<"$P")"
check "radio 50mm" 'vert 117' "$(jq -r '.pages["1"].content.radiobuttongroup[1] | "\(.orientation) \(.buttons.label.width)"' <<<"$P")"
template "$WORK/hidden.json" "[[$(el text_field h 10 10 50 8 '{"visible":false}')]]"
check "only invisible" 'null' "$("$FV" pdf acroform-payload "$WORK/hidden.json")"

# 5. Fields in a document.
cat > "$WORK/rec.json" <<'EOF'
{"person":{"last":"Lovelace"},"agree":true}
EOF
template "$WORK/form.json" "[[$(el text_field first 20 20 80 8 '{"default_value":"Ada"}')],
  [$(el text_field e1 20 30 80 8 '{"field_name":"Last name","binding":{"field":"person.last"}}'),
   $(el checkbox_field agree 20 50 6 6 '{"binding":{"field":"agree"}}')]]"
blank "$WORK/blank2.pdf" 2
cp "$WORK/blank2.pdf" "$WORK/blank2.orig"
for mode in file memory; do
  flag=""; [ "$mode" = memory ] && flag=--memory
  "$FV" pdf acroform "$WORK/blank2.pdf" "$WORK/f-$mode.pdf" "$WORK/form.json" --data "$WORK/rec.json" $flag
  check "$mode qpdf check" 0 "$(qpdf --check "$WORK/f-$mode.pdf" >/dev/null 2>&1; echo $?)"
  J="$(qpdf --json=2 --json-key=acroform "$WORK/f-$mode.pdf")"
  check "$mode text field" '/Tx u:Lovelace' \
    "$(jq -r '.acroform.fields[] | select(.fullname=="p2_Last_name") | "\(.fieldtype) \(.value)"' <<<"$J")"
  check "$mode checkbox on" 'true /Yes /Yes' \
    "$(jq -r '.acroform.fields[] | select(.fullname=="p2_agree") | "\(.ischeckbox) \(.value) \(.annotation.appearancestate)"' <<<"$J")"
  check "$mode pdftotext" 'Ada|Lovelace' "$(pdftotext "$WORK/f-$mode.pdf" - | grep -oE 'Ada|Lovelace' | paste -sd'|')"
  check "$mode input kept" same "$(cmp -s "$WORK/blank2.pdf" "$WORK/blank2.orig" && echo same)"
done
check "stages agree" same "$(cmp -s "$WORK/f-file.pdf" "$WORK/f-memory.pdf" && echo same)"
check "no staging left" 0 "$(leftovers "$WORK")"

"$FV" pdf balance "$WORK/blank2.pdf" "$WORK/bal.pdf"
check "balance qpdf check" 0 "$(qpdf --check "$WORK/bal.pdf" >/dev/null 2>&1; echo $?)"
stream() { qpdf --show-object="$(cut -d' ' -f1 <<<"$2")" --filtered-stream-data "$1" | od -An -c | tr -s ' ' | sed 's/^ //'; }
B="$(qpdf --json=2 --json-key=pages "$WORK/bal.pdf")"
O="$(qpdf --json=2 --json-key=pages "$WORK/blank2.pdf")"
# Every page's Contents: [first, old..., last], first and last the same objects on every page.
check "balanced contents" 'true' "$(jq --argjson old "$O" '[.pages[].contents] as $cs
  | ([$old.pages[].contents] | map(length)) as $n
  | ([range(0; $cs|length) | $cs[.] | length] == ($n | map(. + 2)))
  and ([$cs[] | .[0]] | unique | length == 1) and ([$cs[] | .[-1]] | unique | length == 1)' <<<"$B")"
# The old streams keep their bytes and order between the two.
for i in 0 1; do
  check "old content page $((i + 1))" "$(for r in $(jq -r ".pages[$i].contents[]" <<<"$O"); do stream "$WORK/blank2.pdf" "$r"; done | sha256sum)" \
    "$(for r in $(jq -r ".pages[$i].contents[1:-1][]" <<<"$B"); do stream "$WORK/bal.pdf" "$r"; done | sha256sum)"
done
check "opening stream" 'q \n' "$(stream "$WORK/bal.pdf" "$(jq -r '.pages[0].contents[0]' <<<"$B")")"
check "closing stream" '\n Q \n' "$(stream "$WORK/bal.pdf" "$(jq -r '.pages[0].contents[-1]' <<<"$B")")"

# 6. The round-trip metadata: the export writes it, with the Producer, into
# the document writer's own information dictionary; no update follows.
"$FV" pdf generate "$WORK/form.json" "$WORK/m-file.pdf" >/dev/null
"$FV" pdf generate "$WORK/form.json" "$WORK/m-memory.pdf" --memory >/dev/null
for mode in file memory; do
  check "$mode meta qpdf check" 0 "$(qpdf --check "$WORK/m-$mode.pdf" >/dev/null 2>&1; echo $?)"
  check "$mode one section" 1 "$(grep -ac '%%EOF' "$WORK/m-$mode.pdf")"
  check "$mode producer" "Trevani Folivant v$("$FV" base version)" "$(pdfinfo "$WORK/m-$mode.pdf" | sed -n 's/^Producer: *//p')"
  check "$mode read back" "$(jq -c '{"1":{"p1_first":.pages[0].elements[0]},"2":{"p2_Last_name":.pages[1].elements[0],"p2_agree":.pages[1].elements[1]}}' "$WORK/form.json" | jq -S -c .)" \
    "$("$FV" pdf form-meta read "$WORK/m-$mode.pdf" | jq -S -c .)"
done
check "read without record" 'null' "$("$FV" pdf form-meta read "$WORK/f-file.pdf")"

# A stored record of version 2, damaged JSON or a non-string value reads as null.
for v in '<7b2276657273696f6e223a322c227061676573223a7b7d7d>' '<7b2276657273696f6e223a31>' '42'; do
  python3 - "$WORK/blank2.pdf" "$WORK/rec-bad.pdf" "$v" <<'EOF'
import re, sys
data = open(sys.argv[1], "rb").read()
start = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
m = re.search(rb"/Root (\d+ \d+ R)", data[data.rfind(b"trailer"):]) or re.search(rb"/Root (\d+ \d+ R)", data)
size = int(re.findall(rb"/Size (\d+)", data)[-1])
obj = b"%d 0 obj\n<</FolivantFormLayout %s>>\nendobj\n" % (size, sys.argv[3].encode())
off = len(data)
xref = b"xref\n%d 1\n%010d 00000 n \n" % (size, off)
trailer = b"trailer\n<</Size %d/Root %s/Info %d 0 R/Prev %d>>\nstartxref\n%d\n%%%%EOF\n" % (size + 1, m.group(1), size, start, off + len(obj))
open(sys.argv[2], "wb").write(data + obj + xref + trailer)
EOF
  check "unusable record $v" 'null' "$("$FV" pdf form-meta read "$WORK/rec-bad.pdf")"
done

# 7. Injection.
template "$WORK/inject.json" "[[$(el text_field evil 20 20 120 10 "$(jq -nc '{"default_value":"x) Tj /F1 99 Tf (y\\"}')"),
  $(el radio_group rg 20 60 100 10 '{"options":["one","two"],"style":{"font_size":10,"color":"0 0 1 rg) Tj"}}')]]"
blank "$WORK/blank1.pdf" 1
"$FV" pdf acroform "$WORK/blank1.pdf" "$WORK/inject.pdf" "$WORK/inject.json"
check "inject qpdf check" 0 "$(qpdf --check "$WORK/inject.pdf" >/dev/null 2>&1; echo $?)"
check "inject value exact" 'x) Tj /F1 99 Tf (y\' \
  "$(qpdf --json=2 --json-key=acroform "$WORK/inject.pdf" | jq -r '.acroform.fields[] | select(.fullname=="p1_evil") | .value | sub("^u:"; "")')"
check "inject pdftotext" 1 "$(pdftotext "$WORK/inject.pdf" - | grep -cF 'x) Tj /F1 99 Tf (y\' || true)"
check "inject colour absent" 0 "$(qpdf --qdf --object-streams=disable "$WORK/inject.pdf" - | grep -acF '0 0 1 rg) Tj' || true)"
check "inject labels black" 2 "$(qpdf --qdf --object-streams=disable "$WORK/inject.pdf" - | grep -ac '/FvFormHelv1* 10 Tf 0 0 0 rg' || true)"

# 8. Values and labels beyond the code page are drawn in an embedded subset:
# the element's own family when it has every glyph, else the built-in
# Japanese face; values the code page holds stay in Helvetica. A character
# that no face has is left out (the face that has the rest draws it), and
# the export still succeeds. One case a line: name#element#the embedded font pdffonts names
# ("-" for none)#the lines pdftotext shows, joined by "|".
with_style() { jq -c --arg f "$1" '. + {"style":{"font_size":10,"font_family":$f}}'; }
while IFS='#' read -r name element want_font want_text; do
  template "$WORK/u.json" "[[$element]]"
  "$FV" pdf acroform "$WORK/blank1.pdf" "$WORK/u.pdf" "$WORK/u.json"
  check "unicode $name qpdf check" 0 "$(qpdf --check "$WORK/u.pdf" >/dev/null 2>&1; echo $?)"
  fonts=$(pdffonts "$WORK/u.pdf" | awk 'NR > 2 && /Identity-H/ {sub(/^[A-Z]+\+/, "", $1); print $1}' | sort -u | paste -sd,)
  check "unicode $name font" "$want_font" "${fonts:--}"
  check "unicode $name text" "$want_text" "$(pdftotext "$WORK/u.pdf" - | tr -d '\f' | grep -v '^\s*$' | paste -sd'|')"
done <<CASES
latin-1 value#$(el text_field t 20 20 120 10 "$(jq -nc '{"default_value":"Grüße, Müller €5"}' | with_style 'DejaVu Sans')")#-#Grüße, Müller €5
greek in the element's family#$(el text_field t 20 20 120 10 "$(jq -nc '{"default_value":"Καλημέρα"}' | with_style 'DejaVu Sans')")#DejaVuSans#Καλημέρα
japanese value, family without it#$(el text_field t 20 20 120 10 "$(jq -nc '{"default_value":"山田 花子"}' | with_style 'DejaVu Sans')")#NotoSansJP-Regular#山田 花子
japanese lines of a text area#$(el textarea_field t 20 20 120 30 "$(jq -nc '{"default_value":"一行目\n二行目"}' | with_style 'Noto Sans JP')")#NotoSansJP-Regular#一行目|二行目
japanese choice#$(el dropdown_field t 20 20 120 10 "$(jq -nc '{"options":["東京","大阪"],"default_value":"大阪"}' | with_style 'Noto Sans JP')")#NotoSansJP-Regular#大阪
japanese radio labels#$(el radio_group t 20 20 120 10 "$(jq -nc '{"options":["はい","いいえ"]}' | with_style 'Noto Sans JP')")#NotoSansJP-Regular#はい|いいえ
no face has it#$(el text_field t 20 20 120 10 "$(jq -nc '{"default_value":"a\ud80c\udc00b"}' | with_style 'DejaVu Sans')")#DejaVuSans#ab
CASES
# The value itself stays Unicode for a form filler.
template "$WORK/u.json" "[[$(el text_field t 20 20 120 10 "$(jq -nc '{"default_value":"山田 花子"}')")]]"
"$FV" pdf acroform "$WORK/blank1.pdf" "$WORK/u.pdf" "$WORK/u.json"
check "unicode value for a filler" 'u:山田 花子' \
  "$(qpdf --json=2 --json-key=acroform "$WORK/u.pdf" | jq -r '.acroform.fields[] | select(.fullname=="p1_t") | .value')"

# Bad input.
printf '%%PDF-1.4\nnot really\n' > "$WORK/damaged.pdf"
cp "$WORK/damaged.pdf" "$WORK/damaged.orig"
check "damaged" 'read pdf for acroform: ' "$(prefix 'read pdf for acroform: ' "$(err_of pdf acroform "$WORK/damaged.pdf" "$WORK/d-out.pdf" "$WORK/form.json")")"
check "damaged memory" 'read pdf for acroform: ' "$(prefix 'read pdf for acroform: ' "$(err_of pdf acroform "$WORK/damaged.pdf" "$WORK/d-out.pdf" "$WORK/form.json" --memory)")"
check "damaged untouched" same "$(cmp -s "$WORK/damaged.pdf" "$WORK/damaged.orig" && echo same)"
touch "$WORK/plain"
check "output folder is a file" 'create balanced form PDF: ' \
  "$(prefix 'create balanced form PDF: ' "$(err_of pdf acroform "$WORK/blank2.pdf" "$WORK/plain/out.pdf" "$WORK/form.json")")"
check "no staging left after failures" 0 "$(leftovers "$WORK")"
check "inputs untouched" same "$(cmp -s "$WORK/blank2.pdf" "$WORK/blank2.orig" && echo same)"

exit $fail
