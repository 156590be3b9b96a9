#!/usr/bin/env bash
# A CMYK merge of 2,000 records ended by SIGTERM: whether the merge of the
# finished parts completes within the grace period or is given up on, the
# result says what is on disk. A merged file it names is whole and holds a
# page per record it counts; when it names none, there is none, and it
# counts no record as written. Nothing staged is left in the output folder
# or the temporary folder. The only waits are hang guards.
set -uo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
fix="$(cd "$(dirname "$0")/../../tests/fixtures/merge" && pwd)"
cd "$tmp" || exit 1
mkdir -p tmp && export TMPDIR="$tmp/tmp"
cp "$fix/invoice.json" "$fix/one-invoice.json" .
jq '[range(2000) as $i | .[0] | .invoice.number = "INV-\($i)"]' one-invoice.json >many.json

# interrupt NAME RECORDS GRACE: starts the merge, waits until RECORDS records
# are finished, sends SIGTERM, and checks the result against the disk.
interrupt() {
  local name="$1" records="$2" grace="$3"
  local out="out-$name"
  "$FVDEV" batch run --template invoice.json --records many.json --out "$out" --mode merged --color-mode cmyk \
    --give-up-after "$grace" --progress >"res-$name.json" 2>"err-$name.txt" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 1200); do
    [ "$(grep -c '"current"' "err-$name.txt" 2>/dev/null)" -ge "$records" ] && break
    sleep 0.05
  done
  kill -TERM "$pid"
  local ended=no
  for _ in $(seq 1200); do
    kill -0 "$pid" 2>/dev/null || { ended=yes; break; }
    sleep 0.05
  done
  [ "$ended" = yes ] || { kill -9 "$pid"; fail "$name: still running 60 s after SIGTERM"; }
  local code=0
  wait "$pid" || code=$?
  [ "$code" = 143 ] || fail "$name: exit $code; $(tail -c 300 "err-$name.txt")"
  [ "$(wc -l <"res-$name.json")" = 1 ] || fail "$name: the result is not one line: $(head -c 300 "res-$name.json")"
  jq -e '.interrupted == "SIGTERM" and .cancelled == true' "res-$name.json" >/dev/null ||
    fail "$name: result $(head -c 400 "res-$name.json")"
  local merged
  merged=$(jq -r '.mergedFile // empty' "res-$name.json")
  if [ -n "$merged" ]; then
    qpdf --check "$merged" >/dev/null || fail "$name: the merged file named is damaged"
    [ "$(qpdf --show-npages "$merged")" = "$(jq .succeeded "res-$name.json")" ] ||
      fail "$name: $(qpdf --show-npages "$merged") pages for $(jq .succeeded "res-$name.json") records"
  else
    [ "$(jq .succeeded "res-$name.json")" = 0 ] || fail "$name: records counted with no merged file"
    grep -q "no merged file written" "err-$name.txt" || fail "$name: stderr: $(tail -c 300 "err-$name.txt")"
  fi
  [ "$(find "$out" -type f | wc -l)" = "$([ -n "$merged" ] && echo 1 || echo 0)" ] ||
    fail "$name: files on disk: $(ls -A "$out")"
  local left
  left=$(find tmp -mindepth 1 | head -3)
  [ -z "$left" ] || fail "$name: staged files left: $left"
}

# SIGTERM early, the default grace: the few parts finished are merged.
interrupt early 20 5
# SIGTERM after many parts with no grace: the merge is given up on, or
# completes first; either way the result matches the disk.
interrupt late 400 0
echo PASS
