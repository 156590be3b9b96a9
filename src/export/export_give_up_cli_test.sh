#!/usr/bin/env bash
# A merge whose workers are stuck in a blocking read (a FIFO no one writes,
# read by every rendering of the stand-in service) when SIGTERM or SIGINT
# comes: the run gives up on them after its grace period, or at once on a
# second signal, instead of waiting for ever. It removes the files the
# stuck workers staged, leaves the files already in the folder as they
# were, prints a result naming the signal and a message saying it gave up,
# and exits 128 + the signal's number. The only waits are hang guards.
set -uo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
fix="$(cd "$(dirname "$0")/../../tests/fixtures/merge" && pwd)"
cd "$tmp" || exit 1
mkdir -p tmp && export TMPDIR="$tmp/tmp"
cp "$fix/invoice.json" "$fix/one-invoice.json" .
jq '[range(6) as $i | .[0] | .invoice.number = "INV-\($i)"]' one-invoice.json >six.json
mkfifo hold

# giveup NAME MODE-ARGS... -- SIGNAL STATUS REPEAT GRACE: starts the run with
# two workers held on the FIFO, waits until both hold a staged file (in the
# output folder, or the parts' folder of a merge), sends
# the signal (again every second when REPEAT is yes, until the run ends),
# then checks what is left.
giveup() {
  local name="$1"; shift
  local args=()
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  local sig="$1" want="$2" repeat="$3" grace="$4"
  local out="out-$name"
  mkdir -p "$out"
  # Files stored before the run: one of another name, one of the name
  # record 1 would be written to.
  echo "stored before" >"$out/kept.pdf"
  echo "stored before" >"$out/INV-0.pdf"
  "$FVDEV" batch run --service fake --hold-on hold --give-up-after "$grace" --template invoice.json \
    --records six.json --out "$out" --pattern '{{invoice.number}}' --concurrency 2 "${args[@]}" \
    >"res-$name.json" 2>"err-$name.txt" &
  local pid=$!
  pids+=("$pid")
  local n=0
  for _ in $(seq 1200); do
    n=$(find "$out" tmp -name '.folivant-*' -type f | wc -l)
    [ "$n" -ge 2 ] && break
    kill -0 "$pid" 2>/dev/null || fail "$name: ended before the workers held: $(tail -c 300 "err-$name.txt")"
    sleep 0.05
  done
  [ "$n" -ge 2 ] || fail "$name: the workers never held a staged file"
  kill "-$sig" "$pid"
  # Hang guard only: the run must end on its own well before it.
  local ended=no
  for _ in $(seq 1200); do
    kill -0 "$pid" 2>/dev/null || { ended=yes; break; }
    [ "$repeat" = yes ] && kill "-$sig" "$pid" 2>/dev/null
    sleep 0.05
    [ "$repeat" = yes ] && sleep 0.95
  done
  [ "$ended" = yes ] || { kill -9 "$pid"; fail "$name: still running 60 s after SIG$sig"; }
  local code=0
  wait "$pid" || code=$?
  [ "$code" = "$want" ] || fail "$name: exit $code, want $want; $(tail -c 300 "err-$name.txt")"
  jq -e --arg sig "SIG$sig" '.interrupted == $sig and .cancelled == true' "res-$name.json" >/dev/null ||
    fail "$name: result $(head -c 400 "res-$name.json")"
  # The result says what is on disk: nothing written by the run.
  local said="gave up on the records still rendering; 2 unfinished files removed; 0 files written stay"
  case " ${args[*]} " in
    *" merged "*) said="gave up on the records still rendering and the merge; 2 unfinished files removed; no merged file written" ;;
  esac
  grep -q "interrupted by SIG$sig: $said" "err-$name.txt" || fail "$name: stderr: $(tail -c 300 "err-$name.txt")"
  jq -e '.succeeded == 0 and .files == null and .mergedFile == null' "res-$name.json" >/dev/null ||
    fail "$name: result $(head -c 400 "res-$name.json")"
  local left
  left=$(find "$out" -name '.*' -type f; find tmp -mindepth 1 | head -3)
  [ -z "$left" ] || fail "$name: staged files left: $left"
  for kept in kept.pdf INV-0.pdf; do
    [ "$(cat "$out/$kept")" = "stored before" ] || fail "$name: $kept was changed"
  done
  [ "$(find "$out" -type f | wc -l)" = 2 ] || fail "$name: files written: $(ls -A "$out")"
}

# One signal: the run waits its grace period, then gives up.
giveup grace -- TERM 143 no 1
# A second signal gives up at once: the grace period is far past the guard.
giveup second -- INT 130 yes 3600
# A merge of parts: the parts' temporary folder is removed too.
giveup merged --mode merged --merged-name all -- TERM 143 no 1
echo PASS
