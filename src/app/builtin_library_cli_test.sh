#!/bin/bash
# The built-in template library as a user meets it. `fvdev app builtin-check`
# exports every template of one language with that language's preview data
# in one process and reports the export preflight, text that outgrows its
# box, element counts, the geometry and the static texts of each; the checks
# below read those reports with jq and the PDFs with pdftotext and qpdf, over
# the whole catalogue at once (one table, not one test per template).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"

LANGS="en en-US de fr nl es ja it hu pt-PT pt-BR"
# Four languages export at a time.
printf '%s\n' $LANGS | xargs -P 4 -I{} bash -c \
  '"$0" app builtin-check "$2" "$1/pdf/$2" >"$1/$2.jsonl" 2>"$1/$2.err"; echo $? >"$1/$2.rc"' "$F" "$tmp" {}
for l in $LANGS; do
  check "export $l" "0 70" "$(cat "$tmp/$l.rc") $(jq -s '[.[] | select(has("pdf"))] | length' "$tmp/$l.jsonl")"
  [ -s "$tmp/$l.err" ] && sed "s/^/$l: /" "$tmp/$l.err" >&2
done
all() { cat "$tmp"/*.jsonl; }

# ---- 1. no placeholder is left unresolved in any exported page ------------------------
# One pdftotext run per language over its 70 files joined by pdfunite; only
# a language with a "{{" is read file by file to name the templates.
printf '%s\n' $LANGS | xargs -P 4 -I{} bash -c 'd="$0/pdf/$1"
  pdfunite $(find "$d" -name "*.pdf" | sort) "$0/$1.all.pdf" 2>/dev/null
  if pdftotext "$0/$1.all.pdf" - 2>/dev/null | grep -q "{{"; then
    for f in $(find "$d" -name "*.pdf" | sort); do
      pdftotext "$f" - 2>/dev/null | grep -q "{{" && echo "${f#"$0/pdf/"}"
    done
  fi; true' "$tmp" {} >"$tmp/unresolved"
check pdf-count 770 "$(find "$tmp/pdf" -name '*.pdf' | wc -l)"
check unresolved "" "$(sort "$tmp/unresolved")"

# ---- 2. the export preflight at 300 dpi finds nothing ---------------------------------
check preflight-fonts "" "$(all | jq -r 'select((.fonts // []) | length > 0) | "\(.path) \(.fonts | tostring)"')"
check preflight-images "" "$(all | jq -r 'select((.images // []) | length > 0) | "\(.path) \(.images | tostring)"')"

# ---- 3. every text fits its box with the preview data ---------------------------------
check text-fit "" "$(all | jq -r '.path as $p | (.overflow // [])[] | "\($p) \(.id) needs \(.need) mm of \(.height)"')"

# ---- 4. what the folders hold ---------------------------------------------------------
check invoices "" "$(all | jq -r 'select(.path | test("/invoices/")) |
  select((.items_table | not) or (.types.image // 0) < 1) | .path')"
check charts "11" "$(all | jq -r 'select((.types.chart // 0) > 0) | .path | split("/")[1]' | sort -u | wc -l)"
# A label sheet: a grid with one barcode in each of its labels.
check label-sheets "11" "$(all | jq -r 'select(.grid_barcodes >= 8 and (.path | test("/custom/label"))) |
  .path | split("/")[1]' | sort -u | wc -l)"
for l in $LANGS; do
  layouts=$(jq -r '.geometry' "$tmp/$l.jsonl" | sort -u | wc -l)
  [ "$layouts" -ge 20 ] || check "layouts $l" ">= 20" "$layouts"
done
# Forms: the exported AcroForm lists at least six fields of at least four
# kinds (text, multi-line text, checkbox, radio buttons, choice, signature).
find "$tmp/pdf" -path '*/forms/*.pdf' -print0 | xargs -0 -P 4 -n 20 bash -c 'for f; do
    kinds=$(qpdf --json --json-key=acroform "$f" | jq -r "[.acroform.fields[] |
      {name: .fullname, kind: (if .fieldtype == \"/Sig\" then \"signature\" elif .ischeckbox then \"checkbox\"
        elif .isradiobutton then \"radio\" elif .ischoice then \"choice\"
        elif ((.fieldflags // 0) / 4096 | floor) % 2 == 1 then \"multiline\" else \"text\" end)}] |
      \"\\([.[].name] | unique | length) \\([.[].kind] | unique | length)\"")
    read -r fields kinds <<<"$kinds"
    if [ "${fields:-0}" -lt 6 ] || [ "${kinds:-0}" -lt 4 ]; then echo "${f#*/pdf/} ($fields fields, $kinds kinds)"; fi
  done; true' _ >"$tmp/weak"
check form-pdfs 154 "$(find "$tmp/pdf" -path '*/forms/*.pdf' | wc -l)"
check acroforms "" "$(sort "$tmp/weak")"

# ---- 5. every language but English speaks its own language ----------------------------
for l in de fr nl es ja it hu pt-PT pt-BR; do
  untranslated=$(jq -rn --slurpfile en "$tmp/en.jsonl" --slurpfile lt "$tmp/$l.jsonl" --arg l "$l" '
    ($en | map({key: (.path | sub("^templates/en/"; "")), value: .texts}) | from_entries) as $E
    | $lt[] | (.path | sub("^templates/" + $l + "/"; "")) as $k | .texts as $t
    | select(($t | length) > 0)
    | ([$t[] | . as $x | select(any($E[$k][]; . == $x))] | length) as $same
    | select($same > 0.05 * ($t | length)) | "\($k): \($same) of \($t | length) as in English"')
  check "translated $l" "" "$untranslated"
done

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "ok"
