#!/usr/bin/env bash
# A merge ended by SIGTERM or SIGINT halfway: the run stops starting
# records, finishes the ones rendering, prints a valid JSON result naming
# the signal and what finished, exits 128 + the signal's number, and leaves
# no staged file behind; the files it lists are complete PDFs.
set -uo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
fix="$(cd "$(dirname "$0")/../../tests/fixtures/merge" && pwd)"
cd "$tmp" || exit 1
mkdir -p tmp && export TMPDIR="$tmp/tmp"
cp "$fix/invoice.json" "$fix/one-invoice.json" .
# 3,000 records: far more than the run reaches before the signal.
jq '[range(3000) as $i | .[0] | .invoice.number = "INV-\($i)"]' one-invoice.json >many.json

# interrupt NAME SIGNAL STATUS MODE-ARGS...: starts the merge, waits until
# ten records are finished, sends the signal, then checks what is left.
interrupt() {
  local name="$1" sig="$2" want="$3"; shift 3
  "$FVDEV" batch run --template invoice.json --records many.json --out "out-$name" --pattern '{{invoice.number}}' \
    --concurrency 2 --progress "$@" >"res-$name.json" 2>"err-$name.txt" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 600); do
    [ "$(grep -c '"current"' "err-$name.txt" 2>/dev/null)" -ge 10 ] && break
    sleep 0.1
  done
  kill "-$sig" "$pid"
  local code=0
  wait "$pid" || code=$?
  [ "$code" = "$want" ] || fail "$name: exit $code, want $want; $(tail -c 300 "err-$name.txt")"
  [ "$(wc -l <"res-$name.json")" = 1 ] || fail "$name: the result is not one line: $(head -c 300 "res-$name.json")"
  jq -e --arg sig "SIG$sig" '.interrupted == $sig and .cancelled == true and .succeeded >= 10 and .succeeded < 3000' \
    "res-$name.json" >/dev/null || fail "$name: result $(head -c 400 "res-$name.json")"
  grep -q "interrupted by SIG$sig" "err-$name.txt" || fail "$name: stderr does not name the signal"
  local left
  left=$(find "out-$name" tmp -name '.*' -type f | head -3)
  [ -z "$left" ] || fail "$name: staged files left: $left"
}

# One merged file: completed from the records finished, its staged file gone.
interrupt merged TERM 143 --mode merged --merged-name all
jq -e '.mergedFile != null' res-merged.json >/dev/null || fail "merged: no merged file"
qpdf --check out-merged/all.pdf >/dev/null || fail "merged: the merged file is damaged"
pages=$(qpdf --show-npages out-merged/all.pdf)
[ "$pages" = "$(jq .succeeded res-merged.json)" ] || fail "merged: $pages pages for $(jq .succeeded res-merged.json) records"

# One file per record: every file listed is there and whole, no other.
interrupt perrecord INT 130
[ "$(jq '.files | length' res-perrecord.json)" = "$(find out-perrecord -name '*.pdf' | wc -l)" ] ||
  fail "perrecord: files listed and on disk differ"
for f in $(jq -r '.files[]' res-perrecord.json); do
  qpdf --check "$f" >/dev/null || fail "perrecord: $f is damaged"
done
echo PASS
