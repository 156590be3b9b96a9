#!/bin/bash
# folivant-bench invoice: the shared peer harness checks our files for N = 1
# and 100 in both modes (page counts, embedded subset fonts, the first and
# last record's number, customer and total, the logo, the QR codes), then
# the bad inputs: a record with missing fields renders, a records file that
# is not an array of objects and an OUTDIR that is a file fail with exit 1
# before anything is written, an empty array writes nothing. No timing here.
#
#   bench_invoice_verify_cli_test.sh PEERS_DIR      (PEERS_DIR holds peers.py and data/)
set -u
peers=${1:?peers folder}
bin=${FOLIVANT_BIN:-build/bin}/folivant-bench
if [ ! -f "$peers/peers.py" ]; then
  echo "SKIP: the shared peer benchmark folder $peers is absent (configure FOLIVANT_PEERS_DIR)"
  exit 77
fi
tmp=$(mktemp -d /tmp/fv-bench-verify.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }

# ---- the harness's checks ------------------------------------------------------
if ! python3 "$peers/peers.py" verify --only folivant --counts 1,100 --out "$tmp/peers" \
    --tool "folivant=$bin invoice --workers 4"; then
  fail "peers.py verify"
fi

# ---- a record with missing fields renders with the template's fallbacks --------
cat > "$tmp/missing.json" <<'EOF'
[{"invoice_number":"INV-MISSING-1","items":[{"description":"Only a name"},{"qty":2,"unit_price":1234.5}]},
 {"date":"2026-02-01","customer":{"name":"No Number AG"}}]
EOF
out=$("$bin" invoice "$tmp/missing.json" "$tmp/missing" --mode both --workers 2 2>"$tmp/err")
rc=$?
[ $rc -eq 0 ] || fail "missing fields: exit $rc: $(cat "$tmp/err")"
[ "$(echo "$out" | grep -c '"pages":2')" = 2 ] || fail "missing fields: two pages per mode: $out"
pdf="$tmp/missing/invoices-2.pdf"
if [ -f "$pdf" ]; then
  text=$(pdftotext -layout "$pdf" -)
  grep -q "INV-MISSING-1" <<<"$text" || fail "missing fields: invoice number shown"
  grep -q "2,469.00" <<<"$text" || fail "missing fields: the amount of the complete item"
  grep -q "Total: 2,469.00" <<<"$text" || fail "missing fields: total of the priced items"
  grep -q "No Number AG" <<<"$text" || fail "missing fields: second record's customer"
  grep -q "{{" <<<"$text" && fail "missing fields: a placeholder left in the text"
  qpdf --check "$pdf" >/dev/null || fail "missing fields: qpdf --check"
else
  fail "missing fields: no merged file"
fi

# ---- bad records files: exit 1, clear message, nothing written -----------------
printf '{"records": []}' > "$tmp/object.json"
printf '[1, 2]' > "$tmp/numbers.json"
printf '[{"invoice_number": ' > "$tmp/broken.json"
for f in object numbers broken; do
  "$bin" invoice "$tmp/$f.json" "$tmp/out-$f" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  [ $rc -eq 1 ] || fail "$f: exit $rc"
  grep -q "read records $tmp/$f.json" "$tmp/err" || fail "$f: message names the file: $(cat "$tmp/err")"
  [ ! -e "$tmp/out-$f" ] || fail "$f: output folder created"
  [ ! -s "$tmp/out" ] || fail "$f: printed a result line"
done
grep -q "not a JSON array of objects" <(
  "$bin" invoice "$tmp/numbers.json" "$tmp/x" 2>&1) || fail "numbers: says what is wrong"

# ---- an OUTDIR that is a file: exit 1 before rendering, path in the message ----
echo keep > "$tmp/afile"
"$bin" invoice "$peers/data/records-1.json" "$tmp/afile" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ $rc -eq 1 ] || fail "outdir file: exit $rc"
grep -q "output path is not a directory: $tmp/afile" "$tmp/err" || fail "outdir file: $(cat "$tmp/err")"
[ "$(cat "$tmp/afile")" = keep ] || fail "outdir file: the file changed"
# A folder below a file cannot be created either.
"$bin" invoice "$peers/data/records-1.json" "$tmp/afile/sub" >"$tmp/out" 2>"$tmp/err"
[ $? -eq 1 ] && grep -q "$tmp/afile/sub" "$tmp/err" || fail "outdir below a file: $(cat "$tmp/err")"

# ---- an empty array: the zero lines and no files --------------------------------
printf '[]' > "$tmp/empty.json"
out=$("$bin" invoice "$tmp/empty.json" "$tmp/empty-out" 2>"$tmp/err")
rc=$?
[ $rc -eq 0 ] || fail "empty: exit $rc: $(cat "$tmp/err")"
[ "$(echo "$out" | grep -c '"records":0,')" = 2 ] || fail "empty: two zero lines: $out"
[ ! -e "$tmp/empty-out" ] || fail "empty: output folder created"

# ---- usage ------------------------------------------------------------------------
"$bin" invoice "$tmp/empty.json" >/dev/null 2>"$tmp/err"
[ $? -eq 1 ] && grep -q "usage: folivant-bench invoice" "$tmp/err" || fail "usage"
"$bin" invoice "$tmp/empty.json" "$tmp/x" --mode sideways >/dev/null 2>"$tmp/err"
[ $? -eq 1 ] && grep -q 'unknown mode "sideways"' "$tmp/err" || fail "bad mode: $(cat "$tmp/err")"

# No staging or part files anywhere in what the runs wrote.
left=$(find "$tmp" -name '.folivant-*' | head -5)
[ -z "$left" ] || fail "staging files left: $left"

[ $fails -eq 0 ] && echo "bench invoice verify: all checks passed"
[ $fails -eq 0 ]
