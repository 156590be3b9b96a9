#!/usr/bin/env bash
# The data merge at its edges, through `fvdev batch run` with the built-in
# invoices, one case a row: payment codes only with an amount a bank takes,
# by one rule in every language (read back with zbarimg, the refused total
# named as pdftotext finds it on the page), encoded CSV files larger than every buffer read
# to their last record (counted in the merged file with pdfinfo and
# pdftotext), twelve-digit totals that fit their boxes (the expected figure
# from Python's decimal module, the boxes from pdftotext -bbox), longer ones
# warned, and a run into a folder it cannot write (merged or one file per
# record) stopped before any record is rendered.
set -uo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$tmp" || exit 1
mkdir -p tmp && export TMPDIR="$tmp/tmp"
for t in de/invoices/modern-teal en/invoices/modern-teal en-US/invoices/modern-teal ja/invoices/modern-teal \
  hu/invoices/modern-teal pt-BR/invoices/modern-teal pt-BR/invoices/classic-blue hu/invoices/classic-blue pt-BR/invoices/compact-blue \
  hu/invoices/compact-blue en/invoices/compact-blue de/invoices/modern-blue en/invoices/classic-blue; do
  "$FVDEV" app builtin-file "templates/$t.json" >"$(echo "$t" | tr / -).json" || fail "export $t"
done

# record LANG NAME AMOUNT [QUANTITY PRICE]: the language's preview record
# with one item line of that amount (quantity 1 at that price unless
# given), as a one-record JSON source.
record() {
  jq --arg a "$3" --arg q "${4:-1}" --arg p "${5:-$3}" '[.items = [{position: "1", description: "Line",
    quantity: $q, unit: "x", unit_price: $p, amount: $a}]]' "$root/data/previewdata/${1%-US}.json" >"$2.json"
  echo "{\"type\": \"json\", \"path\": \"$2.json\"}" >"src-$2.json"
}
# total LANG AMOUNT: the printed total of one line of AMOUNT at the
# language's tax rate, in plain digits (rounded as the invoice rounds).
total() {
  python3 -c 'import decimal, json, sys
D = decimal.Decimal
rate = D(json.load(open(sys.argv[1]))["invoice"]["tax_rate"])
q = D(1) if sys.argv[3] == "0" else D("0.01")
a = D(sys.argv[2])
print((a + (a * rate / 100).quantize(q, rounding=decimal.ROUND_HALF_UP)).quantize(q))' \
    "$root/data/previewdata/${1%-US}.json" "$2" "$3"
}

fails=0
# case NAME EXIT JQ TEMPLATE ARGS...: runs the merge and checks the exit
# status (0 or 1) and that the JSON result passes JQ.
case_() {
  local name="$1" want_exit="$2" test="$3" template="$4"; shift 4
  local code=0 why=""
  "$FVDEV" batch run --template "$template" --out "out-$name" --pattern "I-$name" "$@" \
    >"res-$name.json" 2>"res-$name.err" || code=$?
  [ "$code" -ne 0 ] && code=1
  [ "$code" = "$want_exit" ] || why="exit $code, want $want_exit"
  if ! jq -e . "res-$name.json" >/dev/null 2>&1; then
    why="$why; no JSON result"
  elif [ "$(jq -r "$test" "res-$name.json")" != true ]; then
    why="$why; result fails $test"
  fi
  check_ "$name" "$why"
}
check_() {
  if [ -n "$2" ]; then
    echo "FAIL $1:$2" >&2
    [ -f "res-$1.json" ] && echo "  result: $(head -c 2000 "res-$1.json")" >&2
    fails=$((fails + 1))
  fi
}
# The payment code's lines as zbarimg reads them from the first page, "|"
# between them; empty when the page has no code.
qr() {
  pdftoppm -r 200 -png -f 1 -l 1 -singlefile "$1" "$1.qr" && zbarimg -q --raw "$1.qr.png" 2>/dev/null | tr '\n' '|'
}

# ---- payment codes: one rule in every language and currency ---------------
# A total a bank takes draws the code: its amount in euros in German, no
# amount line elsewhere (the code knows only euros). A credit note, a zero
# total, an empty invoice and a total above 999,999,999.99 get no code in
# every language, and one warning naming the total as the invoice prints it
# (the same text pdftotext finds on the page); the record is still written.
# (pdftotext and the result give no-break spaces; they are read as blanks.)
printed() { pdftotext "$1" - 2>/dev/null | sed 's/\xc2\xa0/ /g; s/\xe2\x80\xaf/ /g'; }
blanks() { jq -r "$1"' | gsub("[\u00a0\u202f]"; " ")' "$2"; }
while IFS='|' read -r lang paid credit zero; do
  tpl="$lang-invoices-modern-teal.json"
  record "$lang" "paid-$lang" 100.00
  case_ "paid-$lang" 0 '.succeeded == 1 and ((.warnings // []) | map(select(contains("so no payment code is drawn"))) == [])' \
    "$tpl" --source "src-paid-$lang.json"
  [ "$(qr "out-paid-$lang/I-paid-$lang.pdf" | cut -d'|' -f1,8)" = "BCD|$paid" ] ||
    check_ "paid-$lang" " code $(qr "out-paid-$lang/I-paid-$lang.pdf")"
  record "$lang" "credit-$lang" -1234.50
  record "$lang" "zero-$lang" 0.00
  jq '.[0].items = []' "credit-$lang.json" >"empty-$lang.json"
  echo "{\"type\": \"json\", \"path\": \"empty-$lang.json\"}" >"src-empty-$lang.json"
  for c in "credit|$credit|negative" "zero|$zero|zero" "empty|$zero|zero"; do
    IFS='|' read -r kind amount why <<<"$c"
    name="$kind-$lang"
    case_ "$name" 0 '.succeeded == 1 and .failed == 0' "$tpl" --source "src-$name.json"
    want="record 1: payment code \"payment code\": the amount \"$amount\" is $why, so no payment code is drawn"
    got=$(blanks '.warnings // [] | map(select(contains("payment code \"payment code\""))) | join("\n")' "res-$name.json")
    [ "$got" = "$want" ] || check_ "$name" " warning '$got', want '$want'"
    printed "out-$name/I-$name.pdf" | grep -qF -- "$amount" || check_ "$name" " '$amount' is not on the page"
    [ -z "$(qr "out-$name/I-$name.pdf")" ] || check_ "$name" " a payment code is drawn: $(qr "out-$name/I-$name.pdf")"
  done
done <<'ROWS'
en||-£1,481.40|£0.00
en-US||-$1,481.40|$0.00
ja||-¥1,359|¥0
hu||-1 568 Ft|0 Ft
pt-BR||-R$ 1.456,71|R$ 0,00
de|EUR119.00|-1.469,06 €|0,00 €
ROWS
# Above what the code allows, in euros and in pounds.
for c in 'de|1.071.000.000,00 €' 'en|£1,080,000,000.00'; do
  IFS='|' read -r lang amount <<<"$c"
  name="billion-$lang"
  record "$lang" "$name" 900000000.00
  case_ "$name" 0 '.succeeded == 1' "$lang-invoices-modern-teal.json" --source "src-$name.json"
  want="record 1: payment code \"payment code\": the amount \"$amount\" is above 999,999,999.99, the most a payment code carries, so no payment code is drawn"
  got=$(blanks '.warnings // [] | map(select(contains("payment code \"payment code\""))) | join("\n")' "res-$name.json")
  [ "$got" = "$want" ] || check_ "$name" " warning '$got', want '$want'"
  [ -z "$(qr "out-$name/I-$name.pdf")" ] || check_ "$name" " a payment code is drawn"
done

# ---- encoded CSV files larger than every buffer: every record -------------
# 120 records of 2 KB each, a euro sign, dashes and accents on every line
# (more bytes in UTF-8 than in the file, falling on every buffer offset).
python3 - <<'PY'
rows = ["Invoice no,Customer,Tax rate,Note"]
for i in range(1, 121):
    rows.append("INV-%04d,Müller – %d €,20,%s" % (i, i, ("é€–x" * 512)[: 2000 - i]))
text = "\n".join(rows) + "\n"
open("cp1252.csv", "wb").write(text.encode("cp1252"))
open("utf16.csv", "wb").write(text.encode("utf-16"))
PY
[ "$(stat -c %s cp1252.csv)" -gt 200000 ] && [ "$(stat -c %s utf16.csv)" -gt 400000 ] || fail "CSV sizes"
echo '{"Invoice no": "invoice.number", "Customer": "customer.name", "Tax rate": "invoice.tax_rate"}' >enc-mapping.json
echo '{"type": "csv", "path": "cp1252.csv", "encoding": "windows-1252"}' >src-cp1252.json
echo '{"type": "csv", "path": "utf16.csv"}' >src-utf16.json
for name in cp1252 utf16; do
  case_ "$name" 0 '.succeeded == 120 and .failed == 0' en-invoices-classic-blue.json \
    --source "src-$name.json" --mapping enc-mapping.json --mode merged --merged-name all
  pdf="out-$name/all.pdf"
  [ "$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')" = 120 ] || check_ "$name" " not 120 pages"
  text=$(pdftotext "$pdf" - 2>/dev/null)
  grep -qF "Müller – 120 €" <<<"$text" || check_ "$name" " the last customer is not printed"
done
# ISO-8859-1 declared on that Windows-1252 file: read, with a warning
# naming the likely encoding.
echo '{"type": "csv", "path": "cp1252.csv", "encoding": "iso-8859-1"}' >src-latin1.json
case_ latin1 0 '.succeeded == 120 and (.warnings | map(select(contains("probably windows-1252"))) | length) == 1' \
  en-invoices-classic-blue.json --source src-latin1.json --mapping enc-mapping.json --mode merged --merged-name all

# ---- twelve-digit totals fit their boxes; longer ones are warned ----------
# fits NAME LANG DIGITS: the printed total is the decimal module's, no text
# was cut or runs past its box, and no two words of the page overlap.
fits() {
  local name="$1" lang="$2" digits="$3" want got
  want=$(total "$lang" 700000000000.00 "$digits")
  pdftotext -bbox "out-$name/I-$name.pdf" "out-$name/words.html"
  # The lines of the page's right half, digits only: one is the total.
  got=$(python3 -c 'import re, sys
words = re.findall(r"<word xMin=\"([\d.]+)\" yMin=\"([\d.]+)\"[^>]*>(.*?)</word>", open(sys.argv[1]).read())
lines = {}
for x, y, t in words:
    if float(x) > 290:
        lines.setdefault(round(float(y)), []).append(re.sub(r"\D", "", t))
print("\n".join("".join(v) for v in lines.values()))' "out-$name/words.html" | grep -cx "${want//./}")
  [ "$got" -ge 1 ] || check_ "$name" " total $want not printed whole"
  local bad
  bad=$(python3 "$root/src/app/builtin_page_words.py" "out-$name/words.html")
  [ -z "$bad" ] || check_ "$name" " $bad"
}
for c in "big-ptbr-classic pt-BR pt-BR-invoices-classic-blue 2" "big-hu-classic hu hu-invoices-classic-blue 0" \
  "big-ptbr-compact pt-BR pt-BR-invoices-compact-blue 2" "big-hu-compact hu hu-invoices-compact-blue 0" \
  "big-de-modern de de-invoices-modern-blue 2"; do
  read -r name lang tpl digits <<<"$c"
  # Only the amount is that long: the quantity and unit price columns are
  # not made for twelve digits (nothing checks that the line multiplies).
  record "$lang" "$name" 700000000000.00 1 7.00
  case_ "$name" 0 '.succeeded == 1 and .textsCut == null and .warnings == null' "$tpl.json" --source "src-$name.json"
  fits "$name" "$lang" "$digits"
done
# Fifteen digits run past the compact design's total and amount column: the
# run warns of each (counted in textsCut) and still writes the record.
record en huge 700000000000000.00 1 7.00
case_ huge 0 '.succeeded == 1 and .textsCut >= 1
  and (.warnings | map(select(contains("runs past it") or contains("does not fit its box"))) | length) >= 1' \
  en-invoices-compact-blue.json --source src-huge.json

# ---- every cell that does not fit, each named -----------------------------
# One line whose description is cut and whose negative unit price and amount
# are too wide for their columns: three warnings, one per cell, and the
# amounts drawn whole (running past their cells), never cut to their sign.
jq '[.items = [{position: "1", description: "Consulting and design of the new headquarters reception area, second phase, with travel",
  quantity: "2", unit: "x", unit_price: "-3500000000000.00", amount: "-7000000000000.00"},
  {position: "2", description: "Travel", quantity: "1", unit: "x", unit_price: "1.00", amount: "1.00"}]]' \
  "$root/data/previewdata/en.json" >cells.json
echo '{"type": "json", "path": "cells.json"}' >src-cells.json
case_ cells 0 '.succeeded == 1 and .textsCut == 3 and (.warnings | map(select(startswith("record 1: table \"items\" (row 1, column "))
  | sub(" \\(row 1, column "; "|") | sub("\\): the text (does not fit its box and is cut before|is wider than its box and runs past it:) "; "|"))
  == ["record 1: table \"items\"|\"Description\"|\"headquarters reception area, second phase, with...\"",
      "record 1: table \"items\"|\"Unit price\"|\"-£3,500,000,000,000.00\"",
      "record 1: table \"items\"|\"Amount\"|\"-£7,000,000,000,000.00\""])' \
  en-invoices-classic-blue.json --source src-cells.json
[ "$(printed out-cells/I-cells.pdf | grep -cxF -e '-£3,500,000,000,000.00' -e '-£7,000,000,000,000.00')" = 2 ] ||
  check_ cells " the unit price and amount are not printed whole: $(printed out-cells/I-cells.pdf | grep -F -- '-£' | tr '\n' ' ')"
printed out-cells/I-cells.pdf | grep -qx -- '-' && check_ cells " an amount is cut to its sign"

# ---- a run into a folder it cannot write ---------------------------------
# Stopped before any record is rendered, merged or one file per record:
# nothing succeeded or failed, the error names the folder. (Root writes into
# read-only folders, so there a kernel folder stands in.)
if [ "$(id -u)" = 0 ]; then ro=/sys; else mkdir ro && chmod 555 ro && ro=ro; fi
for mode in merged perRecord; do
  code=0
  "$FVDEV" batch run --template en-invoices-classic-blue.json --source src-paid-de.json --out "$ro" --mode "$mode" \
    >"res-ro-$mode.json" 2>"res-ro-$mode.err" || code=$?
  [ "$code" -ne 0 ] && [ "$(jq -r '"\(.succeeded) \(.failed) \(.error | startswith("output directory cannot be written: create a file in '"$ro"': "))"' "res-ro-$mode.json")" = "0 0 true" ] ||
    check_ "ro-$mode" " exit $code, $(cat "res-ro-$mode.json")"
done

[ "$fails" -eq 0 ] || fail "$fails case(s) failed"
echo PASS
