#!/usr/bin/env bash
# The update and printing operations through `fvdev app run`: a loopback
# HTTPS feed (test CA and publisher CA made by openssl) serving the feed, the
# installer and its signature; a private CUPS scheduler with a default queue
# "PDF" writing to a file. Checked with jq, pdftotext and lpstat.
set -euo pipefail
FVDEV="${FOLIVANT_BIN:?}/fvdev"
SRC="$(cd "$(dirname "$0")" && pwd)"
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/../../tests/shlib/private_cups.sh"
export XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" HOME="$tmp/home" TMPDIR="$tmp/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME" "$TMPDIR"

# ---- print-name and print-job -------------------------------------------------------
[ "$("$FVDEV" app print-name 'Q3/2025: Invoice <final>')" = "Q32025 Invoice final" ] || fail "print-name"
[ "$("$FVDEV" app print-name '請求書')" = "document" ] || fail "print-name of a Japanese name"
cat > "$tmp/a5.json" <<'JSON'
{"id":"t-a5","name":"A5","version":"1","settings":{"page_size":"A5","orientation":"landscape"},"pages":[]}
JSON
echo '{"media":""}' > "$tmp/job.json"
got=$("$FVDEV" app print-job "$tmp/a5.json" "$tmp/job.json")
[ "$got" = '{"printer":"","copies":0,"pageRange":"","duplex":false,"landscape":true,"media":"A5"}' ] \
  || fail "print-job: $got"

# ---- the update feed -----------------------------------------------------------------
pki="$tmp/pki"
bash "$SRC/../platform/os/testdata/make_signing_fixtures.sh" "$pki" >/dev/null
feed="$tmp/feed"
mkdir -p "$feed"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
python3 "$SRC/../update/testdata/feed_server.py" "$feed" "$pki/server.pem" "$pki/server.key" "$port" "$(free_port)" &
pids+=($!)
base="https://127.0.0.1:$port"
for _ in $(seq 600); do curl -s --cacert "$pki/ca.pem" -o /dev/null "$base/" && break; sleep 0.1; done

cat > "$feed/inst.run" <<SH
#!/bin/sh
echo "\$*" > "$tmp/installer-args.tmp" && mv "$tmp/installer-args.tmp" "$tmp/installer-args"
SH
sign() { openssl cms -sign -binary -outform DER -in "$1" -signer "$pki/$2.pem" -inkey "$pki/$2.key" -out "$1.p7s"; }
manifest() {
  printf '{"version":"999.0.0","downloadUrl":"%s/inst.run","sha256":"%s","size":%d}' "$base" \
    "$(sha256sum "$feed/inst.run" | cut -d' ' -f1)" "$(stat -c %s "$feed/inst.run")" > "$feed/latest.json"
}
sign "$feed/inst.run" trevani
manifest
run() { "$FVDEV" app run --feed "$base/latest.json" --cacert "$pki/ca.pem" --ca "$pki/ca.pem" "$@"; }

# 1. Check, download once, the staged path on a later call.
echo '[["startup"],["GetUpdateStatus"],["CheckForUpdates"],["DownloadUpdate"],["DownloadUpdate"],
       ["wait","update:downloaded"],["GetUpdateStatus"],["DownloadUpdate"],["sleep",300]]' \
  > "$tmp/s1.json"
run "$tmp/s1.json" > "$tmp/o1" 2>"$tmp/e1" || fail "run 1: $(cat "$tmp/e1")"
jq -se '[.[] | select(.step=="GetUpdateStatus")][0].ok ==
  {"available":false,"downloading":false,"downloaded":false,"installable":false}' "$tmp/o1" >/dev/null \
  || fail "first status: $(cat "$tmp/o1")"
jq -se '[.[] | select(.step=="CheckForUpdates")][0].ok.latestVersion == "999.0.0"' "$tmp/o1" >/dev/null \
  || fail "check: $(cat "$tmp/o1")"
jq -se '[.[] | select(.event=="update:progress") | .payload | has("downloaded") and has("total")] |
  length > 0 and all' "$tmp/o1" >/dev/null || fail "progress: $(cat "$tmp/o1")"
jq -se --arg dir "$XDG_CACHE_HOME/folivant-update/" '[.[] | select(.event=="update:downloaded") | .payload] |
  length == 2 and .[0] == "999.0.0" and (.[1] | startswith($dir))' "$tmp/o1" >/dev/null \
  || fail "downloaded events: $(cat "$tmp/o1")"
jq -se '[.[] | select(.step=="GetUpdateStatus")][1].ok |
  .available and (.downloading | not) and .downloaded and .installable and (.release.latestVersion == "999.0.0")' \
  "$tmp/o1" >/dev/null || fail "second status: $(cat "$tmp/o1")"
# Shutdown was never run, so the installer is still there for step 4.

# 4. Install: the installer starts with our pid, the quit follows, the file stays.
echo '[["startup"],["CheckForUpdates"],["DownloadUpdate"],["wait","update:downloaded"],
       ["InstallUpdate"],["sleep",300],["sleep",700],["shutdown"]]' > "$tmp/s4.json"
run "$tmp/s4.json" > "$tmp/o4" 2>"$tmp/e4" || fail "run 4: $(cat "$tmp/e4")"
for _ in $(seq 1200); do [ -e "$tmp/installer-args" ] && break; sleep 0.05; done
grep -Eq '^/S /FOLIVANT_WAIT_PID=[0-9]+$' "$tmp/installer-args" || fail "installer args"
jq -se 'map(.step // .shell) | index("quit") as $q | ($q != null) and
  ($q > ([.[]] | index("sleep"))) and ($q < ([.[]] | rindex("sleep")))' "$tmp/o4" >/dev/null \
  || fail "quit between the sleeps: $(cat "$tmp/o4")"
ls "$XDG_CACHE_HOME/folivant-update"/*installer* >/dev/null 2>&1 || fail "installer removed at shutdown"
echo '[["startup"],["InstallUpdate"]]' | run - > "$tmp/o4b" 2>/dev/null || true
jq -se '.[] | select(.step=="InstallUpdate") | .cause == "no downloaded update to install"' "$tmp/o4b" \
  | grep -qx true || fail "install without a download: $(cat "$tmp/o4b")"

# A normal shutdown removes a staged installer.
echo '[["startup"],["CheckForUpdates"],["DownloadUpdate"],["wait","update:downloaded"],["shutdown"]]' \
  | run - > /dev/null 2>&1 || fail "run shutdown"
[ -z "$(ls -A "$XDG_CACHE_HOME/folivant-update" 2>/dev/null)" ] || fail "stage left after shutdown"

# 2. Signed by another publisher: one error, nothing staged.
sign "$feed/inst.run" other
echo '[["startup"],["CheckForUpdates"],["DownloadUpdate"],["wait","update:error"],["sleep",100]]' > "$tmp/s2.json"
run "$tmp/s2.json" > "$tmp/o2" 2>"$tmp/e2" || fail "run 2: $(cat "$tmp/e2")"
jq -se '[.[] | select(.event=="update:error") | .payload] == ["The operation could not be completed."]' "$tmp/o2" \
  >/dev/null || fail "error events: $(cat "$tmp/o2")"
! jq -se '.[] | select(.event=="update:downloaded")' "$tmp/o2" | grep -q . || fail "downloaded after a bad signature"
[ -z "$(ls -A "$XDG_CACHE_HOME/folivant-update" 2>/dev/null)" ] || fail "installer left after a bad signature"
grep -q 'update download failed: ' "$tmp/e2" || fail "no warning: $(cat "$tmp/e2")"
grep 'Boundary binding failed' "$tmp/e2" | grep -q 'download_update' || fail "no boundary record: $(cat "$tmp/e2")"
sign "$feed/inst.run" trevani

# 8. The download page.
echo '[["startup"],["OpenDownloadPage"],["CheckForUpdates"],["OpenDownloadPage"]]' | run - > "$tmp/o8" 2>/dev/null
jq -se '[.[] | select(.step=="OpenDownloadPage")][0].cause == "no download link is available"' "$tmp/o8" >/dev/null \
  || fail "page without a release: $(cat "$tmp/o8")"
jq -se --arg u "$base/inst.run" '[.[] | select(.shell=="open-url") | .url] == [$u]' "$tmp/o8" >/dev/null \
  || fail "open-url: $(cat "$tmp/o8")"

# Bad input: an older release; a plain-HTTP feed is refused before any request.
printf '{"version":"0.0.0","downloadUrl":"%s/inst.run"}' "$base" > "$feed/old.json"
echo '[["startup"],["CheckForUpdates"],["DownloadUpdate"]]' \
  | "$FVDEV" app run --feed "$base/old.json" --cacert "$pki/ca.pem" - > "$tmp/ob" 2>"$tmp/eb" || true
jq -se '.[] | select(.step=="DownloadUpdate") | .cause == "no update is available"' "$tmp/ob" | grep -qx true \
  || fail "older release: $(cat "$tmp/ob")"
echo '[["startup"],["CheckForUpdates"]]' | "$FVDEV" app run --feed "http://127.0.0.1:1/latest.json" - \
  > "$tmp/oh" 2>/dev/null || true
jq -se '.[] | select(.step=="CheckForUpdates") | (.error | contains("internal_error")) and
  .cause == "update manifest must be served over HTTPS"' "$tmp/oh" | grep -qx true || fail "http feed: $(cat "$tmp/oh")"

# ---- printing on a private scheduler -------------------------------------------------------
start_private_cups

# 6 and 7: the printer list; a PDF file printed in place; refusals before the print service.
echo '[["startup"],["ListPrinters"]]' | "$FVDEV" app run - > "$tmp/op" 2>/dev/null || fail "list run"
jq -se '[.[] | select(.step=="ListPrinters")][0].ok == [{"name":"PDF","isDefault":true,"status":"idle"}]' "$tmp/op" \
  >/dev/null || fail "printers: $(cat "$tmp/op")"
printf '%%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF\n' > "$tmp/a.PDF"
echo hello > "$tmp/a.txt"
jobs_before=$(lpstat -W completed -o 2>/dev/null | grep -c '^PDF-' || true)
printf '[["startup"],["PrintFile","%s",{}],["PrintFile","%s",{}],["PrintFile","%s",{"copies":1000}]]' \
  "$tmp/a.txt" "$tmp/a.PDF" "$tmp/a.PDF" | "$FVDEV" app run - > "$tmp/of" 2>"$tmp/ef" || true
jq -se '[.[] | select(.step=="PrintFile")] | (.[0].cause == "print file path must use an allowed extension")
  and (.[1].ok == null) and (.[1] | has("error") | not) and (.[2].error | contains("invalid_input"))' "$tmp/of" \
  >/dev/null || fail "print file: $(cat "$tmp/of")"
grep -q 'sent to printer: a.PDF' "$tmp/ef" || fail "no log record: $(cat "$tmp/ef")"
for _ in $(seq 200); do
  [ "$(lpstat -W completed -o 2>/dev/null | grep -c '^PDF-' || true)" -gt "$jobs_before" ] && break; sleep 0.1
done
[ "$(lpstat -W completed -o 2>/dev/null | grep -c '^PDF-' || true)" -eq $((jobs_before + 1)) ] \
  || fail "jobs: $(lpstat -W all -o)"

# 6: a template printed with one record: the queue's file holds its PDF, the
# job bears the cleaned template name, and the private render folder is gone
# once the program has shut down.
store="$XDG_CONFIG_HOME/Folivant"
"$FVDEV" template new --id t1 --name 'Q3/2025: Invoice <final>' --category invoice --locale en |
  jq -c '.pages = [{"id":"p0","order":0,"elements":[{"id":"e1","type":"text","name":"e1",
    "position":{"x":20,"y":20},"size":{"width":150,"height":14},"visible":true,"zIndex":1,
    "content":"Hello {{name}}","style":{"font_family":"DejaVu Sans","font_size":14,"color":"#000000"}}]}]' \
  > "$tmp/t1.json"
"$FVDEV" store --dir "$store" save "$tmp/t1.json" >/dev/null || fail "store t1"
jobs_before=$(lpstat -W completed -o 2>/dev/null | grep -c '^PDF-' || true)
echo '[["startup"],["PrintTemplate","t1",{"name":"Zed"},{},{}],["shutdown"]]' |
  "$FVDEV" app run - > "$tmp/ot" 2>"$tmp/et" || fail "print template run: $(cat "$tmp/et")"
jq -se '[.[] | select(.step=="PrintTemplate")][0] | (.ok == null) and (has("error") | not)' "$tmp/ot" >/dev/null \
  || fail "print template: $(cat "$tmp/ot")"
grep 'sent to printer: Q32025 Invoice final' "$tmp/et" >/dev/null || fail "no template log record: $(cat "$tmp/et")"
for _ in $(seq 300); do
  [ "$(lpstat -W completed -o 2>/dev/null | grep -c '^PDF-' || true)" -gt "$jobs_before" ] && break; sleep 0.1
done
pdftotext "$tmp/out/printed" - 2>/dev/null | grep 'Hello Zed' >/dev/null \
  || fail "printed file: $(lpstat -W all -o; head -c 200 "$tmp/out/printed" | od -c | head -5)"
left=$(find "$TMPDIR" -maxdepth 1 -name 'folivant-print-*' | wc -l)
[ "$left" -eq 0 ] || fail "print folders left: $(ls -A "$TMPDIR")"

# 7, numbering: a print refused for its options has still drawn its number.
"$FVDEV" seq --file "$store/sequences.json" save '{"id":"inv","format":"INV-{n:0000}","start":1}' >/dev/null \
  || fail "sequence"
echo '[["startup"],["PrintTemplate","t1",{},{"sequenceId":"inv"},{"copies":1000}],["shutdown"]]' |
  "$FVDEV" app run - > "$tmp/on" 2>/dev/null || true
jq -se '[.[] | select(.step=="PrintTemplate")][0].error | contains("invalid_input")' "$tmp/on" >/dev/null \
  || fail "print with 1000 copies: $(cat "$tmp/on")"
[ "$("$FVDEV" seq --file "$store/sequences.json" peek inv | jq -r .)" = INV-0002 ] \
  || fail "sequence after the refused print: $("$FVDEV" seq --file "$store/sequences.json" peek inv)"

echo ok
