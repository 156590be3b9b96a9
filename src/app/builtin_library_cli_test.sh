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

# ---- 6. invoices: 15 item lines fit above the totals, nothing overlaps -----------------
# Every invoice design (one file of each) in every language (US Letter is
# the shortest page, German has twelve preview lines, Japanese its own face),
# with the preview data and with the same data grown to 15 lines. pdftotext -bbox
# lists the words; builtin_page_words.py names overlapping words and words
# off the page, and every line's description (marked " L1" to " L15") must be
# on the page.
root="$(cd "$(dirname "$0")/../.." && pwd)"
python3 "$root/scripts/make_builtin_templates.py" "$root/data/builtins" "$tmp/tpl" || check make-templates 0 1
DESIGNS="classic-blue modern-blue modern-teal compact-blue"
for l in $LANGS; do
  src="$root/data/previewdata/${l%-US}.json"
  cp "$src" "$tmp/$l.preview.json"
  jq '.items as $it | .items = [range(0; 15) as $i | $it[$i % ($it | length)] |
    .position = ($i + 1 | tostring) | .description += " L\($i + 1)"]' "$src" >"$tmp/$l.15.json"
done
for l in $LANGS; do for d in $DESIGNS; do for n in preview 15; do
  echo "$l $d $n"
done; done; done | xargs -P 4 -L 1 bash -c '
  out="$0/inv-$2-$3-$4"
  "$1" pdf generate "$0/tpl/$2/invoices/$3.json" "$out.pdf" --data "$0/$2.$4.json" >/dev/null 2>"$out.err" &&
    pdftotext -bbox "$out.pdf" "$out.html"' "$tmp" "$F"
check invoice-pdfs 88 "$(ls "$tmp"/inv-*.html 2>/dev/null | wc -l)"
check invoice-overlaps "" "$(python3 "$root/src/app/builtin_page_words.py" "$tmp"/inv-*.html | sed "s|$tmp/||")"
missing=$(python3 "$root/src/app/builtin_page_words.py" --words "$tmp"/inv-*-15.html | while read -r f words; do
  for i in $(seq 1 15); do
    case " $words " in *" L$i "*) ;; *) echo "${f#"$tmp/"} lacks line $i" ;; esac
  done
done)
check invoice-15-lines "" "$missing"
# Amounts are formatted by the template's format locale: the 15-line German
# invoice shows unit prices with their cents and the euro sign, and totals
# computed from the lines (subtotal + 19 % tax); pdftotext gives the no-break
# space before the sign as a space.
want=$(python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
s = sum(float(i["amount"]) for i in d["items"])
print(f"{s + round(s * 0.19, 2):,.2f}".translate(str.maketrans(",.", ".,")))' "$tmp/de.15.json")
check invoice-de-total "yes" "$(pdftotext "$tmp/inv-de-classic-blue-15.pdf" - | grep -q -F "$want €" && echo yes)"
check invoice-de-price "yes" "$(pdftotext "$tmp/inv-de-classic-blue-15.pdf" - | grep -q -F "1,20 €" && echo yes)"

# ---- 7. Japanese certificates show the recipient's name ------------------------------
name=$(jq -r '.certificate.recipient' "$root/data/previewdata/ja.json" | tr -d ' ')
for f in "$tmp"/pdf/ja/custom/certificate-*.pdf; do
  pdftotext "$f" - | tr -d ' \n' | grep -q -F "$name" || echo "${f#"$tmp/pdf/"}"
done >"$tmp/noname"
check ja-certificate-names "" "$(cat "$tmp/noname")"

# ---- 8. the payment code: a European payment QR payload ----------------------------
# BIC, name, IBAN without spaces, the amount in euros where the template's
# currency is the euro, and the invoice number as the remittance text (line
# 11); the structured reference (line 10) stays empty.
for l in $LANGS; do for f in "$tmp"/pdf/$l/invoices/modern-{teal,purple,orange}.pdf; do echo "$l $f"; done; done |
  xargs -P 4 -L 1 bash -c 'pdftoppm -r 200 -png -singlefile "$2" "$2.qr" &&
    zbarimg -q --raw "$2.qr.png" 2>/dev/null >"$2.payload"; true' _
for l in $LANGS; do
  pre="$root/data/previewdata/${l%-US}.json"
  case $l in de|fr|nl|es|it|pt-PT) euro=1 ;; *) euro=0 ;; esac
  want_amount=$([ $euro = 1 ] && jq -r '(.invoice.tax_rate | tonumber) as $r | ([.items[].amount | tonumber] | add) as $s |
    ($s * $r / 100 * 100 | round / 100) as $t | ($s + $t) * 100 | round | tostring | "EUR" + .[:-2] + "." + .[-2:]' "$pre")
  for f in "$tmp"/pdf/$l/invoices/modern-{teal,purple,orange}.pdf; do
    got=$(awk 'NR==1||NR==4||NR==7||NR==8||NR==10||NR==11' "$f.payload" | tr '\n' '|')
    want="BCD|SCT|$(jq -r '.bank.iban' "$pre" | tr -d ' ')|$want_amount||$(jq -r '.invoice.number' "$pre")|"
    [ "$l" = ja ] || [ "$l" = pt-BR ] && want="BCD|SCT|$(jq -r '.bank.iban' "$pre")|$want_amount||$(jq -r '.invoice.number' "$pre")|"
    check "payment-code ${f#"$tmp/pdf/"}" "$want" "$got"
  done
done
# A record without bank details leaves those lines empty: no placeholder;
# the beneficiary is then the company's name.
jq 'del(.bank)' "$root/data/previewdata/de.json" >"$tmp/nobank.json"
"$F" pdf generate "$tmp/tpl/de/invoices/modern-teal.json" "$tmp/nobank.pdf" --data "$tmp/nobank.json" >/dev/null
pdftoppm -r 200 -png -singlefile "$tmp/nobank.pdf" "$tmp/nobank" && zbarimg -q --raw "$tmp/nobank.png" 2>/dev/null >"$tmp/nobank.payload"
check payment-code-no-bank "BCD|002|1|SCT||$(jq -r '.company.name' "$tmp/nobank.json")||" \
  "$(head -8 "$tmp/nobank.payload" | sed -n '1,7p' | tr '\n' '|')"

# ---- 9. the merge guide, followed as written ---------------------------------------
# docs/merging-data.md: the CSV's header and first row, the source
# configuration and the mapping are taken from the guide itself; 20 rows
# give 20 invoices and one merged file of 20 pages, each with its own number
# and customer; a JSON file gives item lines and totals; files that cannot
# be written gives a non-zero exit with the failures in the result.
guide="$root/docs/merging-data.md"
mkdir -p "$tmp/merge" && cd "$tmp/merge" || exit 1
"$F" app builtin-file templates/en/invoices/classic-blue.json >invoice.json
awk '/^## 2\./ {on = 1} on && /^    Invoice no,/ {print substr($0, 5); getline; print substr($0, 5); exit}' "$guide" >head.csv
{ head -1 head.csv
  for i in $(seq 1 20); do tail -1 head.csv | sed "s/INV-2026-0001/INV-2026-$(printf %04d "$i")/; s/Hart & Co/Customer $i/"; done
} >invoices.csv
awk '/^## 3\./ {on = 1} on && /^    \{"type": "csv"/ {print substr($0, 5); exit}' "$guide" >source.json
awk '/^## 4\./ {on = 1} on && /^    \{$/ {m = 1} m {print substr($0, 5)} m && /^    \}$/ {exit}' "$guide" >mapping.json
check guide-pieces "21 csv 11" "$(wc -l <invoices.csv) $(jq -r .type source.json) $(jq length mapping.json)"
per=$(eval "$(awk '/^## 6\./ {on = 1} on && /^    \$F batch run/ && !done {c = substr($0, 5); getline; c = c " " substr($0, 5); print c; done = 1}' "$guide" | tr -d '\\')")
check guide-per-record "20 0" "$(jq -r '"\(.succeeded) \(.failed)"' <<<"$per")"
check guide-files 20 "$(ls pdf/Invoice-INV-2026-*.pdf 2>/dev/null | wc -l)"
merged=$(eval "$(awk '/^## 6\./ {on = 1} on && /^    \$F batch run/ {n++; if (n == 2) {c = substr($0, 5); getline; print c " " substr($0, 5)}}' "$guide" | tr -d '\\')")
check guide-merged "merged/invoices.pdf 20" "$(jq -r .mergedFile <<<"$merged") $(pdfinfo merged/invoices.pdf | awk '/^Pages:/ {print $2}')"
check guide-record-17 "yes" "$(pdftotext pdf/Invoice-INV-2026-0017.pdf - | grep -q 'Customer 17' && pdftotext pdf/Invoice-INV-2026-0017.pdf - | grep -q 'INV-2026-0017' && echo yes)"
check guide-unresolved "" "$(pdftotext merged/invoices.pdf - | grep -o '{{[^}]*}}' | sort -u)"
qpdf --check merged/invoices.pdf >/dev/null || check guide-qpdf ok failed
# Item lines from a JSON file: the records of the CSV with the preview's lines.
jq -n --slurpfile p "$root/data/previewdata/en.json" '[range(1; 4) as $i | $p[0] | .invoice.number = "J-\($i)"]' >invoices.json
echo '{"type": "json", "path": "invoices.json"}' >json-source.json
"$F" batch run --template invoice.json --source json-source.json --out json >/dev/null
check guide-json-items "yes" "$(pdftotext json/*-2.pdf - | grep -q 'Consulting' && pdftotext json/*-2.pdf - | grep -q -F '£2,208.00' && echo yes)"
# Files that cannot be written: every record fails, the exit is non-zero
# and the result says so. (The file names are taken by folders; a folder
# that cannot be written at all stops the run before any record, which
# merge_money_edges_cli_test checks.)
mkdir ro
for i in $(seq 1 20); do mkdir "ro/Invoice-INV-2026-$(printf %04d "$i").pdf"; done
if out=$("$F" batch run --template invoice.json --source source.json --mapping mapping.json --out ro \
         --pattern 'Invoice-{{invoice.number}}' 2>err); then check guide-ro-exit non-zero 0; fi
check guide-ro-result "0 20" "$(jq -r '"\(.succeeded) \(.failed)"' <<<"$out")"
check guide-ro-stderr "20 of 20 records failed" "$(tail -1 err)"
check guide-ro-stderr-records 20 "$(grep -c '^error: record [0-9]*: ' err)"
# The result on failure, as the guide describes it: an output path that is a
# file, and a CSV with only its header line, give the JSON result with the
# error in it.
echo x >a-file
out=$("$F" batch run --template invoice.json --source source.json --mapping mapping.json --out a-file 2>/dev/null)
check guide-result-error "output path is not a directory: a-file" "$(jq -r .error <<<"$out")"
head -1 invoices.csv >header.csv
echo '{"type": "csv", "path": "header.csv"}' >header-source.json
out=$("$F" batch run --template invoice.json --source header-source.json --out none 2>/dev/null)
check guide-result-no-records "no records to export 0" "$(jq -r '"\(.error) \(.succeeded)"' <<<"$out")"
# The CSV rows carry no item lines: the warning names the field once.
check guide-items-warning 'field items: no record has it, so its placeholders are printed as written' \
  "$(jq -r '.warnings[]' <<<"$per" | grep items)"
chmod 755 ro
cd - >/dev/null || exit 1

# ---- 10. form fields show what the preview shows ----------------------------------
# Field values and option labels beyond Windows-1252 (every Japanese form)
# are drawn in an embedded font: no "?" in a form's text unless its
# template holds one, every file passes qpdf --check, and every choice
# field's value is read back as Unicode by qpdf and appears in pdftotext.
for f in "$tmp"/pdf/*/forms/*.pdf; do
  rel=${f#"$tmp/pdf/"}
  if pdftotext "$f" - | grep -q '?' && ! grep -q '?' "$tmp/tpl/${rel%.pdf}.json"; then echo "$rel shows ?"; fi
done >"$tmp/question"
check form-question-marks "" "$(cat "$tmp/question")"
for f in "$tmp"/pdf/ja/forms/*.pdf; do
  qpdf --check "$f" >/dev/null 2>&1 || echo "${f#"$tmp/pdf/"} qpdf --check"
  text=$(pdftotext "$f" - | tr -d ' \n')
  qpdf --json --json-key=acroform "$f" | jq -r '.acroform.fields[] | select(.ischoice) | .value | sub("^u:"; "")' |
    while read -r v; do
      case "$text" in *"$(tr -d ' ' <<<"$v")"*) ;; *) echo "${f#"$tmp/pdf/"}: value $v not shown" ;; esac
    done
done >"$tmp/jaforms"
check ja-forms "" "$(cat "$tmp/jaforms")"
check ja-choice-values-japanese 14 "$(for f in "$tmp"/pdf/ja/forms/*.pdf; do
  qpdf --json --json-key=acroform "$f" | jq -r '[.acroform.fields[] | select(.ischoice) | .value] | first // ""'; done |
  grep -cP '[\x{3040}-\x{30FF}\x{4E00}-\x{9FFF}]')"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "ok"
