#!/usr/bin/env bash
# Checks `fvdev batch run` end to end with outside tools: every per-record file
# passes qpdf --check and shows its record in pdftotext; a merged file has one
# page per record in record order; the private folder of parts is gone after
# the run; file names follow the patterns; failures and refusals give their
# texts.
set -euo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
mkdir -p "$tmp/tmp"
export TMPDIR="$tmp/tmp"
cd "$tmp"

echo '{"name":"Offer"}' >T.json
cat >R.json <<'JSON'
[{"customer":{"name":"Müller & Co"},"n":1000000,"none":null,"date":"12/05/24","k":"a"},
 {"customer":{"name":"Second (2)"},"n":2,"none":null,"date":"x","k":"a"},
 {"customer":{"name":"Third"},"n":3,"none":null,"date":"y","k":"a-1"}]
JSON
batch() { "$FVDEV" batch run --service fake --template T.json --records R.json "$@"; }
# The page text of record i (0-based) as the stand-in service writes it.
record_text() { jq -c --argjson i "$1" '.[$i]' R.json | python3 -c '
import json, sys
print(json.dumps(json.loads(sys.stdin.read()), separators=(",", ":"), sort_keys=True,
                 ensure_ascii=True).replace("&", "\\u0026"))'; }
page_text() { pdftotext -f "$2" -l "$2" "$1" - | tr -d '\n\f'; }

out=$(batch --out D1)
[ "$(jq -c . <<<"$out")" = '{"files":["D1/Offer-1.pdf","D1/Offer-2.pdf","D1/Offer-3.pdf"],"succeeded":3,"failed":0,"cancelled":false}' ] ||
  fail "per-record result: $out"
for i in 1 2 3; do
  qpdf --check "D1/Offer-$i.pdf" >/dev/null || fail "qpdf --check Offer-$i.pdf"
  [ "$(page_text "D1/Offer-$i.pdf" 1)" = "$(record_text $((i - 1)))" ] || fail "text of Offer-$i.pdf"
done
pdffonts D1/Offer-2.pdf | grep Courier >/dev/null || fail "not a standard 14 font"

out=$(batch --out D2 --mode merged --merged-name "Annual Report" --concurrency 2)
[ "$(jq -r .mergedFile <<<"$out")" = "D2/Annual Report.pdf" ] || fail "merged file: $out"
[ "$(jq -c .files <<<"$out")" = null ] || fail "merged files: $out"
qpdf --check "D2/Annual Report.pdf" >/dev/null || fail "qpdf --check merged"
pdfinfo "D2/Annual Report.pdf" | grep '^Pages: *3$' >/dev/null || fail "merged page count"
for i in 1 2 3; do
  [ "$(page_text "D2/Annual Report.pdf" $i)" = "$(record_text $((i - 1)))" ] || fail "merged page $i"
done
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in TMPDIR: $(ls -A "$TMPDIR")"

names() { batch --out D3 --pattern "$1" | jq -c '.files | map(ltrimstr("D3/"))'; }
[ "$(names '{{customer.name}}')" = '["M_ller _ Co.pdf","Second _2_.pdf","Third.pdf"]' ] || fail "customer names"
[ "$(names 'Invoice-{{ INDEX }}')" = '["Invoice-1.pdf","Invoice-2.pdf","Invoice-3.pdf"]' ] || fail "index"
[ "$(names '{{n}}')" = '["1e_06.pdf","2.pdf","3.pdf"]' ] || fail "float text"
[ "$(names '{{none}}')" = '["_nil_.pdf","_nil_-1.pdf","_nil_-2.pdf"]' ] || fail "null"
[ "$(names '{{date}}')" = '["24.pdf","x.pdf","y.pdf"]' ] || fail "slashes"
[ "$(names '{{k}}')" = '["a.pdf","a-1.pdf","a-1-1.pdf"]' ] || fail "clashing names"
[ "$(page_text D3/a-1-1.pdf 1)" = "$(record_text 2)" ] || fail "a-1-1.pdf holds the third record"

echo '[{"a":1},{"a":2}]' >R2.json
# Failed records: the result names them and the exit status is not 0.
if out=$("$FVDEV" batch run --service fake --template T.json --records R2.json --out D4 --fail 1,2 2>"$tmp/e4"); then
  fail "failed records should exit non-zero"
fi
# Records failed by one cause share a line.
[ "$(tail -1 "$tmp/e4")" = "2 of 2 records failed" ] && [ "$(grep -c "^error: records 1, 2: simulated render failure$" "$tmp/e4")" = 1 ] || fail "stderr of failed records: $(cat "$tmp/e4")"
[ "$(jq -c '[.files,.succeeded,.failed,.cancelled]' <<<"$out")" = '[null,0,2,false]' ] || fail "failures: $out"
[ "$(jq -c '.errors' <<<"$out")" = '["records 1, 2: simulated render failure"]' ] || fail "errors: $out"

expect_err() {  # expected-stderr command...
  local want="$1"; shift
  if "$@" >"$tmp/o" 2>"$tmp/e"; then fail "succeeded: $*"; fi
  [ "$(cat "$tmp/e")" = "$want" ] || fail "stderr of $*: got '$(cat "$tmp/e")', want '$want'"
}
if batch --out D5 --mode merged --fail 1,2,3 >"$tmp/o" 2>"$tmp/e"; then fail "merged with every record failing succeeded"; fi
[ "$(tail -1 "$tmp/e")" = "no records rendered successfully" ] || fail "stderr of merged failures: $(cat "$tmp/e")"
[ "$(jq -r .error "$tmp/o")" = "no records rendered successfully" ] || fail "result of merged failures: $(cat "$tmp/o")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in TMPDIR after failure: $(ls -A "$TMPDIR")"
expect_err "output path is not a directory: T.json" batch --out T.json
echo '[]' >E.json
expect_err "no records to export" "$FVDEV" batch run --service fake --template T.json --records E.json --out D6
# One failure among successes also exits non-zero, with the same result form.
if out=$(batch --out D7 --fail 2 2>/dev/null); then fail "one failed record should exit non-zero"; fi
[ "$(jq -c '[.files,.succeeded,.failed]' <<<"$out")" = '[["D7/Offer-1.pdf","D7/Offer-3.pdf"],2,1]' ] || fail "one failure: $out"
# --fail belongs to the stand-in; the real service is the default.
expect_err "--fail needs the stand-in service (--service fake)" "$FVDEV" batch run --template T.json --records R.json --out D8 --fail 1
echo "batch fvdev checks passed"
