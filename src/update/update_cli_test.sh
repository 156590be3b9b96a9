#!/usr/bin/env bash
# Checks `fvdev update` end to end against a loopback HTTPS feed with a test
# CA made by openssl: the check's Result and its limits, refusal of plain
# HTTP (also through a redirect, which the HTTP server must never see),
# downloads that fail leave nothing, the 512 MiB cap, CMS signature checks
# that `openssl cms -verify` agrees with, and the installer's start.
set -euo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
SRC="$(cd "$(dirname "$0")" && pwd)"

expect_last_err() {  # like expect_err, for commands that print progress lines first
  local want="$1"; shift
  if "$@" >"$tmp/o" 2>"$tmp/e"; then fail "succeeded: $*"; fi
  [ "$(tail -1 "$tmp/e")" = "$want" ] || fail "stderr of $*: got '$(tail -1 "$tmp/e")', want '$want'"
  if [ "$(wc -l < "$tmp/e")" -gt 1 ]; then
    head -n -1 "$tmp/e" | jq -e 'has("downloaded") and has("total")' >/dev/null || fail "progress lines: $(cat "$tmp/e")"
  fi
}

pki="$tmp/pki"
bash "$SRC/../platform/os/testdata/make_signing_fixtures.sh" "$pki" >/dev/null
export XDG_CACHE_HOME="$tmp/cache"
stage="$XDG_CACHE_HOME/folivant-update"
feed="$tmp/feed"
mkdir -p "$feed" "$XDG_CACHE_HOME"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
https_port=$(free_port)
http_port=$(free_port)
python3 "$SRC/testdata/feed_server.py" "$feed" "$pki/server.pem" "$pki/server.key" "$https_port" "$http_port" &
pids+=($!)
base="https://127.0.0.1:$https_port"
for _ in $(seq 600); do
  curl -s --cacert "$pki/ca.pem" -o /dev/null "$base/" && break
  sleep 0.1
done

# The installer: a script that records its arguments, signed by the publisher.
cat > "$feed/installer.exe" <<SH
#!/bin/sh
echo "\$*" > "$tmp/installer-args.tmp" && mv "$tmp/installer-args.tmp" "$tmp/installer-args"
SH
sign() {  # file signer
  openssl cms -sign -binary -outform DER -in "$1" -signer "$pki/$2.pem" -inkey "$pki/$2.key" -out "$1.p7s"
}
sign "$feed/installer.exe" trevani
sum=$(sha256sum "$feed/installer.exe" | cut -d' ' -f1)
upper=$(tr a-f A-F <<<"$sum")
check() { "$FVDEV" update check "$base/$1" "$2" --cacert "$pki/ca.pem"; }

# 1. The check.
printf '{"version":"1.5.0","downloadUrl":"%s","sha256":" %s "}' "$base/installer.exe" "$upper" > "$feed/manifest.json"
check manifest.json 1.4.0 > "$tmp/result.json"
jq -e '.updateAvailable == true and .installable == true and .latestVersion == "1.5.0"' "$tmp/result.json" >/dev/null \
  || fail "result: $(cat "$tmp/result.json")"
[ "$(jq -r .sha256 "$tmp/result.json")" = "$sum" ] || fail "sha256 not lower-cased"
[ "$(jq -r 'keys_unsorted | join(",")' "$tmp/result.json")" = \
  "currentVersion,latestVersion,updateAvailable,downloadUrl,sha256,checkedAt,installable" ] || fail "key order"

python3 - "$feed" <<'PY'
import sys
pad = '{"version":"2","pad":"'
exact = pad + " " * (65536 - len(pad) - 2) + '"}'
open(sys.argv[1] + "/exact.json", "w").write(exact)
open(sys.argv[1] + "/over.json", "w").write(exact + " ")
PY
check exact.json 1.0 >/dev/null || fail "65536-byte manifest refused"
expect_err "update check: manifest is larger than 64 KiB" check over.json 1.0
expect_err "update manifest must be served over HTTPS" \
  "$FVDEV" update check "http://127.0.0.1:$http_port/manifest.json" 1.0
expect_err "update check: Get \"http://127.0.0.1:$http_port/manifest.json\": redirect to a non-HTTPS address refused" \
  check to-http 1.0
[ ! -e "$feed/http-requests.log" ] || fail "the HTTP server saw: $(cat "$feed/http-requests.log")"
check to-https 1.4.0 >/dev/null || fail "redirect within HTTPS not followed"
printf '{"version":"   "}' > "$feed/blank.json"
expect_err "update check: manifest has no version" check blank.json 1.0
printf '{"version":"2.0","downloadUrl":"http://127.0.0.1/i.exe"}' > "$feed/plain-url.json"
check plain-url.json 1.0 > "$tmp/plain.json"
jq -e '.installable == false and (has("downloadUrl") | not)' "$tmp/plain.json" >/dev/null || fail "plain url result"
expect_err "this release has no download available" "$FVDEV" update download "$tmp/plain.json" --cacert "$pki/ca.pem"

# 2. Downloads.
[ "$("$FVDEV" update stage-dir)" = "$stage" ] || fail "stage-dir"
jq --arg d "$(printf '%064d' 0)" '.sha256 = $d' "$tmp/result.json" > "$tmp/wrong.json"
expect_last_err "update download: checksum mismatch (expected $(printf '%064d' 0), got $sum)" \
  "$FVDEV" update download "$tmp/wrong.json" --cacert "$pki/ca.pem"
[ -z "$(ls -A "$stage")" ] || fail "artefact left after mismatch: $(ls -A "$stage")"
jq --arg u "$base/huge" '.downloadUrl = $u | del(.sha256)' "$tmp/result.json" > "$tmp/huge.json"
expect_last_err "update download: artifact is larger than 512 MiB" \
  "$FVDEV" update download "$tmp/huge.json" --cacert "$pki/ca.pem"
[ -z "$(ls -A "$stage")" ] || fail "artefact left after the cap"

path=$("$FVDEV" update download "$tmp/result.json" --cacert "$pki/ca.pem" 2>"$tmp/progress")
[ "$path" = "$stage/Folivant-1.5.0-installer.exe" ] || fail "staged path $path"
cmp -s "$path" "$feed/installer.exe" || fail "staged bytes differ"
cmp -s "$path.p7s" "$feed/installer.exe.p7s" || fail "signature not staged"
[ "$(stat -c %a "$path")" = 600 ] && [ "$(stat -c %a "$stage")" = 700 ] || fail "modes"
tail -1 "$tmp/progress" | jq -e --argjson n "$(stat -c %s "$path")" '.downloaded == $n' >/dev/null \
  || fail "progress: $(cat "$tmp/progress")"

# 3. Signatures, each outcome confirmed by openssl.
verify() { "$FVDEV" update verify "$1" --ca "$pki/ca.pem" "${@:2}"; }
openssl_agrees() {  # file yes|no
  if openssl cms -verify -binary -inform DER -in "$1.p7s" -content "$1" -CAfile "$pki/ca.pem" -purpose any \
       -out /dev/null 2>/dev/null; then
    [ "$2" = yes ] || fail "openssl accepts $1"
  else
    [ "$2" = no ] || fail "openssl refuses $1"
  fi
}
verify "$path" >/dev/null || fail "signed installer refused: $(verify "$path" 2>&1)"
openssl_agrees "$path" yes
cp "$feed/installer.exe" "$tmp/other.exe"
sign "$tmp/other.exe" other
expect_err 'installer is signed by "Other Co", expected "Trevani Software"' verify "$tmp/other.exe"
openssl_agrees "$tmp/other.exe" yes
verify "$tmp/other.exe" --publisher "other co" >/dev/null || fail "publisher not compared without case"
cp "$feed/installer.exe" "$tmp/flipped.exe"
cp "$feed/installer.exe.p7s" "$tmp/flipped.exe.p7s"
printf 'X' | dd of="$tmp/flipped.exe" bs=1 seek=3 conv=notrunc 2>/dev/null
expect_err "signature check failed: the file has been modified since it was signed" verify "$tmp/flipped.exe"
openssl_agrees "$tmp/flipped.exe" no
cp "$feed/installer.exe" "$tmp/unsigned.exe"
expect_err "signature check failed: the file is not signed" verify "$tmp/unsigned.exe"
cp "$feed/installer.exe" "$tmp/stranger.exe"
sign "$tmp/stranger.exe" stranger
expect_err "signature check failed: the signing certificate chains to an untrusted root" verify "$tmp/stranger.exe"
openssl_agrees "$tmp/stranger.exe" no
# Without --ca only the build's own CA set counts: the test CA is not in it.
if "$FVDEV" update verify "$path" 2>/dev/null; then fail "verified without the test CA"; fi

# Install: verified again, started without a shell, not waited for.
expect_err "install update: signature check failed: the file is not signed" \
  "$FVDEV" update install "$tmp/unsigned.exe" --ca "$pki/ca.pem"
"$FVDEV" update install "$path" --ca "$pki/ca.pem" >/dev/null
for _ in $(seq 1200); do [ -e "$tmp/installer-args" ] && break; sleep 0.05; done
grep -Eq '^/S /FOLIVANT_WAIT_PID=[0-9]+$' "$tmp/installer-args" || fail "installer args: $(cat "$tmp/installer-args" 2>/dev/null)"
[ "$(stat -c %a "$path")" = 700 ] || fail "installer not made executable by its owner only"
echo ok
