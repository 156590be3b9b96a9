#!/usr/bin/env bash
# The data merge on the awkward data of tests/fixtures/merge (its README's
# table, row by row): every case runs `fvdev batch run` with the built-in
# classic invoice and checks the exit status, the JSON result (always on
# standard output), standard error and the text of the written PDFs.
set -uo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
fix="$(cd "$(dirname "$0")/../../tests/fixtures/merge" && pwd)"
cp "$fix"/* "$tmp/"
cd "$tmp" || exit 1
mkdir -p tmp && export TMPDIR="$tmp/tmp"
chmod u+w ./*
: >empty.csv
echo 'invoice.number,customer.name' >header-only.csv
echo '{"type":"csv","path":"empty.csv"}' >src-empty.json
echo '{"type":"csv","path":"header-only.csv"}' >src-header-only.json
echo '{"type":"json","path":"items16.json"}' >src-items16.json
jq '[.[0], .[0], .[0]]' one-invoice.json >three.json
echo 'a file' >a-file

fails=0
# case NAME EXIT JQ TEXT ARGS...: runs the merge into out-NAME; EXIT is
# 0 or 1; JQ a jq test on the result that must print true; TEXT a list of
# "grep pattern" that the text of every written PDF must match, "!pattern"
# one it must not ("" for none).
case_() {
  local name="$1" want_exit="$2" test="$3" texts="$4"; shift 4
  local out="out-$name" code=0
  "$FVDEV" batch run --template invoice.json --pattern 'I-{{invoice.number}}' --out "$out" "$@" \
    >"res-$name.json" 2>"res-$name.err" || code=$?
  [ "$code" -ne 0 ] && code=1
  local why=""
  [ "$code" = "$want_exit" ] || why="exit $code, want $want_exit"
  if ! jq -e . "res-$name.json" >/dev/null 2>&1 || [ "$(wc -l <"res-$name.json")" != 1 ]; then
    why="$why; no one-line JSON result"
  elif [ "$(jq -r "$test" "res-$name.json")" != true ]; then
    why="$why; result fails $test"
  fi
  # Every error and warning of the result is on standard error too.
  while IFS= read -r line; do
    grep -qxF -- "$line" "res-$name.err" || why="$why; not on stderr: $line"
  done < <(jq -r '(.errors // [])[] | "error: " + ., ((.warnings // [])[] | "warning: " + .)' "res-$name.json")
  if [ -n "$texts" ]; then
    for pdf in $(jq -r '(.files // [])[], (.mergedFile // empty)' "res-$name.json"); do
      local text
      text=$(pdftotext -layout "$pdf" - 2>/dev/null)
      grep -qF '{{' <<<"$text" && [[ "$texts" != *'{{'* ]] && why="$why; $pdf shows a placeholder"
      local p
      while IFS= read -r p; do
        [ -z "$p" ] && continue
        if [[ "$p" == '!'* ]]; then
          grep -qF -- "${p:1}" <<<"$text" && why="$why; $pdf shows ${p:1}"
        else
          grep -qF -- "$p" <<<"$text" || why="$why; $pdf lacks $p"
        fi
      done <<<"$texts"
    done
  fi
  if [ -n "$why" ]; then
    echo "FAIL $name:$why" >&2
    echo "  result: $(cat "res-$name.json")" >&2
    echo "  stderr: $(cat "res-$name.err")" >&2
    fails=$((fails + 1))
  fi
}

# badamount: record 2's unit price "n/a" (and amount "abc") fails it, named
# with its field: printed blank and left out of the sums it would make up an
# amount; record 3's tax rate "twenty" fails it (no file, no cut expression).
case_ badamount 1 '.succeeded == 1 and .failed == 2 and (.files | length) == 1
  and (.errors[0] == "record 2: in items[1]: {{currency(unit_price)}}: currency() met \"n/a\", not a number (items[1].unit_price is \"n/a\")")
  and (.errors[1] | test("^record 3: \\{\\{.*\\}\\}: cannot apply \"[*/]\" to non-numeric values"))
  and (.errors[1] | contains("invoice.tax_rate is \"twenty\""))' \
  'Northwind Trading Ltd' --source src-badamount.json
[ -e out-badamount/I-INV-2026-0002.pdf ] && { echo "FAIL badamount: the failed record's file exists" >&2; fails=$((fails + 1)); }
[ -e out-badamount/I-INV-2026-0003.pdf ] && { echo "FAIL badamount: the failed record's file exists" >&2; fails=$((fails + 1)); }
case_ badtax 1 '.succeeded == 0 and .failed == 1 and .files == null
  and (.errors[0] | contains("invoice.tax_rate is \"twenty\""))' \
  '' --source src-badtax.json --mapping mapping.json
# missingcol: the column no record has is named once for the batch.
case_ missingcol 0 '.succeeded == 3 and ([.warnings[] | select(contains("invoice.number"))] ==
  ["field invoice.number: no record has it, so its placeholders are printed as written"])' \
  '' --source src-missingcol.json --mapping mapping.json
# Dotted columns fill their fields without a mapping and with an empty one;
# a cell that reads as a number is printed as written. These files have no
# tax rate, so the invoice's tax cannot be computed: as they stand each
# record fails, naming the field; with a tax-rate column added they print.
for f in csv-phone-invoice csv-typing csv-quoted; do
  sed '1s/$/,invoice.tax_rate/; 2,$s/$/,20/' "$f.csv" >"$f-tax.csv"
  echo "{\"type\":\"csv\",\"path\":\"$f-tax.csv\"}" >"$f-tax-src.json"
done
for m in none empty; do
  args=(); [ "$m" = empty ] && args+=(--mapping empty-mapping.json)
  case_ "phone-$m-as-is" 1 '.succeeded == 0 and .failed == 1 and (.errors[0] | contains("(invoice.tax_rate is missing)"))' \
    '' --source csv-phone-invoice-src.json "${args[@]}"
  case_ "phone-$m" 0 '.succeeded == 1 and (.files[0] | endswith("I-1E3.pdf"))' \
    $'+44 20 7946 0321\n1E3\n007\n!442079460321\n{{bank.iban}}' --source csv-phone-invoice-tax-src.json "${args[@]}"
done
case_ typing-as-is 1 '.failed == 1 and (.errors[0] | contains("(invoice.tax_rate is missing)"))' '' \
  --source csv-typing-src.json --mapping empty-mapping.json
case_ typing 0 '.succeeded == 1' $'12345678901234567890\n114 55\nStockholm\n+44 20 7946 0321\n!12345678901234567168\n!11455\n{{bank.iban}}' \
  --source csv-typing-tax-src.json --mapping empty-mapping.json
case_ quoted 0 '.succeeded == 1' $'+44 20 7946 0321\n!442079460321\n{{bank.iban}}' --source csv-quoted-tax-src.json --mapping empty-mapping.json
# brokenquote: the open quote named with its line and the records it took
# (the damaged record itself lacks its tax rate, which the quote took).
case_ brokenquote 1 '.succeeded == 1 and .failed == 1 and (.warnings[0] | startswith("line 3: a quoted field is never closed"))
  and (.warnings[0] | contains("the 2 lines after it"))' '' --source src-brokenquote.json --mapping mapping.json
# vat-halfcent: 23 % of 314.50 is 72.34, as an accountant rounds.
case_ vat 0 '.succeeded == 1' $'72.34\n!72.33' --source vat-halfcent-src.json
# items16: the record whose table does not fit is named with the counts.
case_ items16 0 '.succeeded == 1 and (.warnings | index("record 1: table \"items\" has 16 rows, its element holds 15; the rest are drawn below it") != null)' \
  '' --source src-items16.json
# A merged file that cannot be written: every record failed, with the cause
# (one line for the records of one cause).
mkdir -p out-mergedfail/invoices.pdf
case_ mergedfail 1 '.succeeded == 0 and .failed == 3 and (.errors | length) == 1 and .mergedFile == null
  and (.error | startswith("merge: ")) and (.errors[0] | startswith("records 1, 2, 3: merge: "))' \
  '' --records three.json --mode merged --merged-name invoices
# Runs that fail before any record: the result with the error in it.
case_ notdir 1 '.succeeded == 0 and .failed == 0 and .error == "output path is not a directory: a-file"' '' \
  --source src-badtax.json --mapping mapping.json --out a-file
case_ emptycsv 1 '.succeeded == 0 and .error == "no records to export"' '' --source src-empty.json
case_ headeronly 1 '.succeeded == 0 and .error == "no records to export"' '' --source src-header-only.json
# The whole run of merged mode on good data: one file, no warnings.
case_ merged 0 '.succeeded == 3 and .failed == 0 and .warnings == null and (.mergedFile | endswith("all.pdf"))' \
  'INV-2026-0001' --records three.json --mode merged --merged-name all

[ "$fails" -eq 0 ] || fail "$fails case(s) failed"
echo PASS
