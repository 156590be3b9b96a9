#!/usr/bin/env bash
# The data merge on the text and rows of ../shared/fixtures/merge-2 (its
# README's table): a CSV in another encoding, a short row, names and item
# descriptions longer than their boxes. Each case runs `fvdev batch run`
# with a built-in invoice and checks the exit status, the JSON result and
# the text of the written PDFs: nothing is printed wrong or left out
# without a warning naming it.
set -uo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
fix="$(cd "$(dirname "$0")/../../../shared/fixtures/merge-2" && pwd)"
cp "$fix"/*.csv "$fix"/*.json "$tmp/"
cd "$tmp" || exit 1
mkdir -p tmp && export TMPDIR="$tmp/tmp"
"$FVDEV" app builtin-file templates/en/invoices/classic-blue.json >invoice.json || fail "export the invoice"
"$FVDEV" app builtin-file templates/ja/invoices/classic-blue.json >invoice-ja.json || fail "export the ja invoice"
src() { echo "{\"type\": \"$1\", \"path\": \"$2\"${3:+, \"encoding\": \"$3\"}}" >"src-$4.json"; }
src csv cp1252.csv "" cp1252
src csv cp1252.csv windows-1252 cp1252-declared
src csv short-row.csv "" short-row
src json long-text.json "" long-text
src json silent-cuts.json "" silent-cuts

fails=0
# case NAME EXIT JQ TEXT TEMPLATE ARGS...: as merge_fixtures_cli_test's
# cases; TEXT lines must be in the first written PDF's text ("!x": must not).
case_() {
  local name="$1" want_exit="$2" test="$3" texts="$4" template="$5"; shift 5
  local code=0 why=""
  "$FVDEV" batch run --template "$template" --source "src-$name.json" --out "out-$name" \
    --pattern 'I-{{invoice.number}}' "$@" >"res-$name.json" 2>"res-$name.err" || code=$?
  [ "$code" -ne 0 ] && code=1
  [ "$code" = "$want_exit" ] || why="exit $code, want $want_exit"
  if ! jq -e . "res-$name.json" >/dev/null 2>&1; then
    why="$why; no JSON result"
  elif [ "$(jq -r "$test" "res-$name.json")" != true ]; then
    why="$why; result fails $test"
  fi
  local pdf text p
  pdf=$(jq -r '(.files // [])[0] // empty' "res-$name.json")
  if [ -n "$texts" ]; then
    text=$(pdftotext -raw "$pdf" - 2>/dev/null | tr '\n' ' ')
    while IFS= read -r p; do
      [ -z "$p" ] && continue
      if [[ "$p" == '!'* ]]; then
        grep -qF -- "${p:1}" <<<"$text" && why="$why; $pdf shows ${p:1}"
      else
        grep -qF -- "$p" <<<"$text" || why="$why; $pdf lacks $p"
      fi
    done <<<"$texts"
  fi
  if [ -n "$why" ]; then
    echo "FAIL $name:$why" >&2
    echo "  result: $(head -c 2000 "res-$name.json")" >&2
    fails=$((fails + 1))
  fi
}

# cp1252: refused with the line and byte of the first byte that is not
# UTF-8, nothing written; read whole once its encoding is named.
case_ cp1252 1 '.succeeded == 0 and .files == null
  and (.error | test("line 2, byte 311: 0xE9 is not UTF-8"))' '' invoice.json --mapping mapping.json
case_ cp1252-declared 0 '.failed == 0 and .succeeded >= 1' \
  $'Société Générale\n!\xEF\xBF\xBD' invoice.json --mapping mapping.json
# short-row: record 2's short row named with its line, the counts and the
# first columns left empty; the record still prints, its missing cells empty.
case_ short-row 0 '.succeeded >= 2
  and (.warnings | map(select(test("^record 2 \\(line 3\\): 18 cells where the header has 24, so \"company.vat_id\", \"bank.name\""))) | length) == 1' \
  '' invoice.json --mapping mapping.json
# long-text and silent-cuts: the address prints whole (name, street,
# postcode, city and country); a description wider than its column is
# named with its element, row and first words cut, and counted.
case_ long-text 0 '.textsCut >= 1
  and (.warnings | map(select(test("^record 1: table \"items\" \\(row 1, column \"Description\"\\): the text does not fit its box and is cut before \"gloss, double-sided,"))) | length) == 1' \
  $'United Kingdom\nBristol\nBS1 5TR\n82 Harbour Road' invoice.json
case_ silent-cuts 0 '.succeeded >= 1' $'United Kingdom\nBristol' invoice.json
cp src-silent-cuts.json src-silent-cuts-ja.json
case_ silent-cuts-ja 0 '.succeeded >= 1' $'United Kingdom\nBristol' invoice-ja.json

[ "$fails" -eq 0 ] || fail "$fails case(s) failed"
echo PASS
