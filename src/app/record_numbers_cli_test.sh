#!/bin/bash
# One record, the same digits on every road: the window's export (the bound
# ExportPDF on the scripted shell), `fvdev pdf generate --data` and
# `folivant-cli render` print a record's numbers as its JSON wrote them, in
# a text element and in the value (/V) of form fields bound to them, read
# back with pdftotext and qpdf.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
C="$T/cfg"

el() {  # TYPE ID Y EXTRA_JSON
  jq -nc --arg t "$1" --arg id "$2" --argjson y "$3" --argjson extra "$4" \
    '{"id":$id,"type":$t,"name":$id,"position":{"x":15,"y":$y},"size":{"width":180,"height":9},
      "visible":true,"zIndex":1,"style":{"font_family":"DejaVu Sans","font_size":9,"color":"#000000"}} + $extra'
}
"$F" template new --id rn --name Numbers --category invoice --locale en |
  jq -c --argjson els "[$(el text line 20 '{"content":"N={{n}} F={{f}} Q={{q}}"}'),
     $(el text_field fn 40 '{"field_name":"fn","binding":{"field":"n"}}'),
     $(el text_field ff 55 '{"field_name":"ff","binding":{"field":"f"}}'),
     $(el text_field fq 70 '{"field_name":"fq","binding":{"field":"q"}}')]" \
  '.pages = [{"id":"p0","order":0,"elements":$els}]' >"$T/rn.json"
cat >"$T/rec.json" <<'EOJ'
{"n": 12345678901234567, "f": 12345678901234.565, "q": "1.50"}
EOJ
WANT_TEXT="N=12345678901234567 F=12345678901234.565 Q=1.50"
WANT_V="12345678901234567|12345678901234.565|1.50"

fieldValues() {  # PDF: the /V of fn, ff and fq
  qpdf --json --json-key=acroform "$1" 2>/dev/null |
    jq -r '[.acroform.fields[] | {(.fullname): (.value | sub("^u:"; ""))}] | add | "\(.p1_fn)|\(.p1_ff)|\(.p1_fq)"'
}
checkRoad() {  # NAME PDF
  check "$1 text" "$WANT_TEXT" "$(pdftotext "$2" - 2>/dev/null | grep '^N=' | head -1)"
  check "$1 form values" "$WANT_V" "$(fieldValues "$2")"
}

# fvdev pdf generate --data
"$F" pdf generate "$T/rn.json" "$T/generate.pdf" --data "$T/rec.json" >/dev/null 2>"$T/gen.err" ||
  check generate-runs ok "$(cat "$T/gen.err")"
checkRoad "fvdev pdf generate" "$T/generate.pdf"

# folivant-cli render
"$F" folv write "$T/rn.json" "$T/rn.folv" >/dev/null
"$FOLIVANT_BIN/folivant-cli" render --template "$T/rn.folv" --data "$T/rec.json" --output "$T/cli.pdf" \
  >/dev/null 2>"$T/cli.err" || check cli-runs ok "$(cat "$T/cli.err")"
checkRoad "folivant-cli render" "$T/cli.pdf"

# The window's export, its record given in the call as the interface sends it.
"$F" store --dir "$C/Folivant" save "$T/rn.json" >/dev/null
XDG_CONFIG_HOME="$C" "$F" app run - >"$T/run.out" 2>"$T/run.err" <<EOS
[["startup"],["answer","$T/window.pdf"],["ExportPDF","rn",$(cat "$T/rec.json"),{}],["shutdown"]]
EOS
checkRoad "window export" "$T/window.pdf"

[ "$fails" -eq 0 ] && echo "all record number checks passed"
exit $((fails > 0))
