#!/usr/bin/env bash
# Checks `fvdev pdf sign` end to end with independent tools: pdfsig, qpdf
# --check and --json, openssl cms -verify over the byte ranges, openssl
# pkcs7 for the embedded certificates, and openssl ts -verify for the time
# stamp of a loopback HTTPS time-stamp authority (testdata/tsa_server.py,
# started and stopped here by its PID), including its misbehaving modes.
set -euo pipefail
FVDEV="${FOLIVANT_BIN:?}/fvdev"
SRC="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$SRC/../../.." && pwd)"
tmp=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

pki="$tmp/pki"
bash "$SRC/testdata/make_signing_fixtures.sh" "$pki" >/dev/null
python3 "$ROOT/tests/fixtures/pdf/make_pdf_fixtures.py" "$tmp/pdf" >/dev/null
in="$tmp/pdf/info.pdf"
pw="$pki/password.txt"
secret=$(cat "$pw")
export FOLIVANT_DEBUG=1

# Every output of fvdev lands in $tmp/o and $tmp/e and is kept for the
# secret check at the end.
run() { "$FVDEV" pdf sign "$@" >"$tmp/o" 2>"$tmp/e"; local rc=$?; cat "$tmp/o" "$tmp/e" >>"$tmp/all-output"; return $rc; }
expect_ok() { run "$@" || fail "pdf sign $*: $(cat "$tmp/e")"; }
expect_err() {  # mode(exact|prefix) text out args...
  local mode=$1 want=$2 out=$3
  shift 3
  rm -f "$out"
  if run "$@"; then fail "succeeded: $*"; fi
  local got
  got=$(cat "$tmp/e")
  if [ "$mode" = exact ]; then
    [ "$got" = "$want" ] || fail "stderr of $*: got '$got', want '$want'"
  else
    case "$got" in "$want"*) ;; *) fail "stderr of $*: got '$got', want '$want...'" ;; esac
  fi
  [ ! -e "$out" ] || fail "output written by failing $*"
  ls -a "$(dirname "$out")" | grep '^\.folivant-signed-' >/dev/null && fail "staging file left by $*"
  return 0
}

# Splits a signed file into the signed bytes and the DER signature of its
# last signature: split.py FILE SIGNED.bin SIG.der [SIGVALUE.bin TOKEN.der]
cat > "$tmp/split.py" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
m = list(re.finditer(rb"/ByteRange\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]", data))[-1]
a, b, c, d = (int(x) for x in m.groups())
open(sys.argv[2], "wb").write(data[a:a + b] + data[c:c + d])
assert a + b + d + (c - a - b) == len(data) and c + d == len(data), "ByteRange does not cover the file"
contents = bytes.fromhex(data[a + b + 1:c - 1].decode())

def tlv(buf, at):
    tag, n = buf[at], buf[at + 1]
    at += 2
    if n & 0x80:
        k = n & 0x7f
        n = int.from_bytes(buf[at:at + k], "big")
        at += k
    return tag, at, at + n  # tag, content start, content end

def children(buf, start, end):
    out = []
    while start < end:
        t, s, e = tlv(buf, start)
        out.append((t, s, e))
        start = e
    return out

_, s, e = tlv(contents, 0)
der = contents[:e]
open(sys.argv[3], "wb").write(der)
if len(sys.argv) > 4:
    ci = children(der, s, e)                      # contentType, [0] content
    sd = children(der, *tlv(der, ci[1][1])[1:])   # SignedData's fields
    infos = children(der, sd[-1][1], sd[-1][2])   # signerInfos
    si = children(der, infos[0][1], infos[0][2])
    sig = [x for x in si if x[0] == 0x04][0]
    open(sys.argv[4], "wb").write(der[sig[1]:sig[2]])
    unsigned = [x for x in si if x[0] == 0xa1]
    assert unsigned, "no unsigned attributes"
    attr = children(der, unsigned[0][1], unsigned[0][2])[0]
    oid, values = children(der, attr[1], attr[2])
    assert der[oid[1]:oid[2]] == bytes.fromhex("2a864886f70d010910020e"), "not a time-stamp token"
    token = children(der, values[1], values[2])[0]
    # The token is the set's first (only) element: its whole encoding.
    open(sys.argv[5], "wb").write(der[values[1]:token[2]])
PY

qjson() {  # FILE: the objects of qpdf --json (version 2) as one JSON object
  qpdf --json=2 --json-key=qpdf "$1" | jq '.qpdf[1]'
}

# 1. The RSA leaf, reason and location.
out="$tmp/out.pdf"
expect_ok "$in" "$out" --p12 "$pki/rsa.p12" --password-file "$pw" --reason Approval --location Berlin
[ "$(cat "$tmp/o")" = '{"signed":true}' ] || fail "record: $(cat "$tmp/o")"
pdfsig "$out" > "$tmp/pdfsig.txt" 2>&1 || true
for want in "Signature Validation: Signature is Valid." "Signer Certificate Common Name: Test Signer" \
            "Signing Hash Algorithm: SHA-256" "Total document signed"; do
  grep -qF "$want" "$tmp/pdfsig.txt" || fail "pdfsig lacks '$want': $(cat "$tmp/pdfsig.txt")"
done
qpdf --check "$out" >/dev/null || fail "qpdf --check"
cmp -n "$(stat -c %s "$in")" "$in" "$out" || fail "input bytes changed"
[ "$(stat -c %a "$out")" = 600 ] || fail "mode $(stat -c %a "$out")"
qjson "$out" > "$tmp/obj.json"
jq -e '[.[] | .value? | objects | select(.["/Type"] == "/Sig")] | length == 1' "$tmp/obj.json" >/dev/null \
  || fail "one signature dictionary"
jq -e '.[] | .value? | objects | select(.["/Type"] == "/Sig")
       | .["/Reason"] == "u:Approval" and .["/Location"] == "u:Berlin"
         and .["/Filter"] == "/Adobe.PPKLite" and .["/SubFilter"] == "/adbe.pkcs7.detached"
         and (has("/Reference") | not) and (.["/M"] | startswith("u:D:"))' "$tmp/obj.json" >/dev/null \
  || fail "signature dictionary: $(jq -c '.[] | .value? | objects | select(.["/Type"] == "/Sig") | del(.["/Contents"])' "$tmp/obj.json")"

# 6 (first half). Approval only, invisible widget, SigFlags 3.
root=$(qpdf --show-object=trailer "$out" | grep -o '/Root [0-9]* [0-9]* R' | cut -d' ' -f2,3)
jq -e --arg r "obj:$root R" '.[$r].value | has("/Perms") | not' "$tmp/obj.json" >/dev/null || fail "/Perms in the catalog"
jq -e '[.[] | .value? | objects | select(.["/FT"] == "/Sig")] | length == 1 and
       (.[0]["/Rect"] == [0,0,0,0]) and .[0]["/Subtype"] == "/Widget"' "$tmp/obj.json" >/dev/null \
  || fail "signature widget"
jq -e '[.[] | .value? | objects | select(has("/SigFlags"))] | .[0]["/SigFlags"] == 3' "$tmp/obj.json" >/dev/null \
  || fail "SigFlags"

# 2. The CMS verifies over the two byte ranges (leaf and intermediate in the file).
chain="$tmp/chain.pdf"
expect_ok "$in" "$chain" --p12 "$pki/rsa-chain.p12" --password-file "$pw"
python3 "$tmp/split.py" "$chain" "$tmp/signed.bin" "$tmp/sig.der"
openssl cms -verify -binary -inform DER -in "$tmp/sig.der" -content "$tmp/signed.bin" -CAfile "$pki/ca.pem" \
  -purpose any -out /dev/null 2>"$tmp/verify.txt" || fail "cms verify: $(cat "$tmp/verify.txt")"
grep -q "CMS Verification successful" "$tmp/verify.txt" || fail "cms verify: $(cat "$tmp/verify.txt")"
# A changed byte inside the first range breaks it.
python3 - "$tmp/signed.bin" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read()); b[20] ^= 1; open(sys.argv[1], "wb").write(b)
PY
if openssl cms -verify -binary -inform DER -in "$tmp/sig.der" -content "$tmp/signed.bin" -CAfile "$pki/ca.pem" \
  -purpose any -out /dev/null 2>/dev/null; then fail "a changed byte still verifies"; fi
openssl cms -cmsout -print -inform DER -in "$tmp/sig.der" > "$tmp/cms.txt"
grep -q "signingTime" "$tmp/cms.txt" || fail "no signing time"
grep -q "sha256" "$tmp/cms.txt" || fail "no SHA-256"

# 3. The EC leaf with its intermediate: both certificates, signer first.
ec="$tmp/ec.pdf"
expect_ok "$in" "$ec" --p12 "$pki/ec-chain.p12" --password-file "$pw" --name "Ada"
pdfsig "$ec" 2>&1 | grep -F "Signature Validation: Signature is Valid." >/dev/null || fail "EC signature not valid"
python3 "$tmp/split.py" "$ec" "$tmp/ec-signed.bin" "$tmp/ec-sig.der"
openssl pkcs7 -print_certs -inform DER -in "$tmp/ec-sig.der" | grep '^subject' > "$tmp/certs.txt"
[ "$(sed -n 1p "$tmp/certs.txt")" = "subject=CN = Test EC Signer, O = Folivant Tests" ] || fail "certs: $(cat "$tmp/certs.txt")"
[ "$(sed -n 2p "$tmp/certs.txt")" = "subject=CN = Folivant Test Intermediate CA" ] || fail "certs: $(cat "$tmp/certs.txt")"
[ "$(wc -l < "$tmp/certs.txt")" = 2 ] || fail "certs: $(cat "$tmp/certs.txt")"

# 6 (second half). Signing the signed file again: two valid signatures.
twice="$tmp/twice.pdf"
expect_ok "$out" "$twice" --p12 "$pki/ec-chain.p12" --password-file "$pw"
pdfsig "$twice" > "$tmp/pdfsig2.txt" 2>&1 || true
[ "$(grep -c "Signature Validation: Signature is Valid." "$tmp/pdfsig2.txt")" = 2 ] || fail "twice: $(cat "$tmp/pdfsig2.txt")"
qpdf --check "$twice" >/dev/null || fail "qpdf --check twice"
# Over a cross-reference stream.
expect_ok "$tmp/pdf/xrefstream.pdf" "$tmp/xs.pdf" --p12 "$pki/rsa.p12" --password-file "$pw"
pdfsig "$tmp/xs.pdf" 2>&1 | grep -F "Signature is Valid." >/dev/null || fail "xref stream input"
qpdf --check "$tmp/xs.pdf" >/dev/null || fail "qpdf --check xref stream"
# The signature's update is itself a cross-reference stream (inside the
# signed bytes), which every reader opens. (ghostscript notes that it does
# not draw the invisible signature field: a warning, not an error.)
xs_off=$("$FVDEV" pdf startxref "$tmp/xs.pdf" | jq -r .offset)
tail -c +$((xs_off + 1)) "$tmp/xs.pdf" | head -c 300 | grep -aq '/Type */XRef' || fail "xref stream input: no stream section"
gs_out=$(gs -q -o /dev/null -sDEVICE=nullpage "$tmp/xs.pdf" 2>&1) || fail "gs xref stream: $gs_out"
if grep -qi "error\|couldn't" <<<"$gs_out"; then fail "gs xref stream: $gs_out"; fi
pdfinfo "$tmp/xs.pdf" >/dev/null 2>&1 || fail "pdfinfo xref stream"
if mutool info "$tmp/xs.pdf" 2>&1 >/dev/null | grep -i 'error\|warning' >/dev/null; then fail "mutool info xref stream"; fi
# A second signature over the first keeps both valid.
expect_ok "$tmp/xs.pdf" "$tmp/xs2.pdf" --p12 "$pki/ec-chain.p12" --password-file "$pw"
pdfsig "$tmp/xs2.pdf" > "$tmp/pdfsig-xs2.txt" 2>&1 || true
[ "$(grep -c "Signature Validation: Signature is Valid." "$tmp/pdfsig-xs2.txt")" = 2 ] || fail "xs twice: $(cat "$tmp/pdfsig-xs2.txt")"
qpdf --check "$tmp/xs2.pdf" >/dev/null || fail "qpdf --check xs twice"
gs_out=$(gs -q -o /dev/null -sDEVICE=nullpage "$tmp/xs2.pdf" 2>&1) || fail "gs xs twice: $gs_out"
if grep -qi "error\|couldn't" <<<"$gs_out"; then fail "gs xs twice: $gs_out"; fi

# 4. The local time-stamp authority.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 "$SRC/testdata/tsa_server.py" "$pki" "$port" &
server=$!
up=""
for _ in $(seq 600); do
  if curl -s -o /dev/null --cacert "$pki/ca.pem" "https://127.0.0.1:$port/"; then up=1; break; fi
  sleep 0.1
done
[ -n "$up" ] || fail "the TSA did not start"
tsa="https://127.0.0.1:$port"
ts="$tmp/ts.pdf"
expect_ok "$in" "$ts" --p12 "$pki/rsa-chain.p12" --password-file "$pw" --tsa "$tsa/" --tsa-ca "$pki/ca.pem"
pdfsig "$ts" 2>&1 | grep -F "Signature Validation: Signature is Valid." >/dev/null || fail "time-stamped signature not valid"
python3 "$tmp/split.py" "$ts" "$tmp/ts-signed.bin" "$tmp/ts-sig.der" "$tmp/sigvalue.bin" "$tmp/token.der"
openssl cms -cmsout -print -inform DER -in "$tmp/ts-sig.der" | grep "id-smime-aa-timeStampToken" >/dev/null \
  || fail "no time-stamp attribute"
digest=$(sha256sum "$tmp/sigvalue.bin" | cut -d' ' -f1)
openssl ts -verify -token_in -in "$tmp/token.der" -digest "$digest" -CAfile "$pki/ca.pem" > "$tmp/ts.txt" 2>&1 \
  || fail "ts verify: $(cat "$tmp/ts.txt")"
grep -q "Verification: OK" "$tmp/ts.txt" || fail "ts verify: $(cat "$tmp/ts.txt")"
openssl cms -verify -binary -inform DER -in "$tmp/ts-sig.der" -content "$tmp/ts-signed.bin" -CAfile "$pki/ca.pem" \
  -purpose any -out /dev/null 2>/dev/null || fail "time-stamped CMS does not verify"
# The scheme in capitals is accepted.
expect_ok "$in" "$tmp/upper.pdf" --p12 "$pki/rsa.p12" --password-file "$pw" --tsa "HTTPS://127.0.0.1:$port/" \
  --tsa-ca "$pki/ca.pem"

# A token larger than the first reservation: signed again with room for it
# (two requests), never cut.
expect_ok "$in" "$tmp/bulky.pdf" --p12 "$pki/rsa.p12" --password-file "$pw" --tsa "$tsa/bulky" --tsa-ca "$pki/ca.pem"
pdfsig "$tmp/bulky.pdf" 2>&1 | grep -F "Signature Validation: Signature is Valid." >/dev/null || fail "bulky token signature"
[ "$(grep -c '^/bulky$' "$pki/tsa-requests.log")" = 2 ] || fail "requests: $(cat "$pki/tsa-requests.log")"
python3 "$tmp/split.py" "$tmp/bulky.pdf" "$tmp/b-signed.bin" "$tmp/b-sig.der" "$tmp/b-value.bin" "$tmp/b-token.der"
[ "$(stat -c %s "$tmp/b-token.der")" -gt 30000 ] || fail "the bulky token is small"
openssl ts -verify -token_in -in "$tmp/b-token.der" -digest "$(sha256sum "$tmp/b-value.bin" | cut -d' ' -f1)" \
  -CAfile "$pki/ca.pem" >/dev/null 2>&1 || fail "bulky token does not verify"

# 5. The authority misbehaving, or not trusted: "sign PDF: ", nothing written.
# Only the silent authority gets a short deadline: the others must fail for
# their own reason even on a loaded machine.
for mode in redirect huge exact-limit reject wrong-nonce wrong-imprint silent; do
  deadline=()
  [ "$mode" = silent ] && deadline=(--tsa-deadline-ms 3000)
  expect_err prefix "sign PDF: " "$tmp/bad-ts.pdf" "$in" "$tmp/bad-ts.pdf" --p12 "$pki/rsa.p12" \
    --password-file "$pw" --tsa "$tsa/$mode" --tsa-ca "$pki/ca.pem" "${deadline[@]}"
  echo "$mode: $(cat "$tmp/e")" >> "$tmp/ts-errors.txt"
done
grep -q "^redirect: sign PDF: time-stamp request: .*redirect refused" "$tmp/ts-errors.txt" || fail "$(cat "$tmp/ts-errors.txt")"
grep -q "^huge: sign PDF: time-stamp reply exceeds the 1048576 byte limit$" "$tmp/ts-errors.txt" || fail "$(cat "$tmp/ts-errors.txt")"
grep -q "^exact-limit: sign PDF: time-stamp reply is not readable$" "$tmp/ts-errors.txt" || fail "$(cat "$tmp/ts-errors.txt")"
grep -q "^reject: sign PDF: time-stamp request was not granted (status 2)$" "$tmp/ts-errors.txt" || fail "$(cat "$tmp/ts-errors.txt")"
grep -q "^wrong-nonce: sign PDF: time-stamp token nonce does not match the request$" "$tmp/ts-errors.txt" || fail "$(cat "$tmp/ts-errors.txt")"
grep -q "^wrong-imprint: sign PDF: time-stamp token imprint does not match the signature$" "$tmp/ts-errors.txt" || fail "$(cat "$tmp/ts-errors.txt")"
grep -q "^silent: sign PDF: time-stamp request: .*deadline" "$tmp/ts-errors.txt" || fail "$(cat "$tmp/ts-errors.txt")"
# The redirect was not followed: one request reached / for the upper-case run and one for the proper run.
[ "$(grep -c '^/$' "$pki/tsa-requests.log")" = 2 ] || fail "requests: $(cat "$pki/tsa-requests.log")"
expect_err prefix "sign PDF: time-stamp request: " "$tmp/untrusted.pdf" "$in" "$tmp/untrusted.pdf" \
  --p12 "$pki/rsa.p12" --password-file "$pw" --tsa "$tsa/"
kill "$server"; wait "$server" 2>/dev/null || true; server=""

# 7. Signing off: a byte-identical copy, mode 600, despite bad other options.
printf 'whatever' > "$tmp/pw2"
expect_ok "$in" "$tmp/copy.pdf" --password-file "$tmp/pw2" --name "$(head -c 1025 /dev/zero | tr '\0' n)" \
  --tsa "http://x"
[ "$(cat "$tmp/o")" = '{"signed":false}' ] || fail "record: $(cat "$tmp/o")"
cmp "$in" "$tmp/copy.pdf" || fail "copy differs"
[ "$(stat -c %a "$tmp/copy.pdf")" = 600 ] || fail "copy mode"

# Bad input.
bad="$tmp/bad.pdf"
printf 'wrong-pass-Zz9' > "$tmp/wrong-pw"
expect_err prefix "decode signing certificate: " "$bad" "$in" "$bad" --p12 "$pki/rsa.p12" --password-file "$tmp/wrong-pw"
grep -q "wrong-pass-Zz9" "$tmp/e" && fail "the wrong password is in the error"
expect_err exact "signing certificate private key does not match its certificate" "$bad" "$in" "$bad" \
  --p12 "$pki/mismatch.p12" --password-file "$pw"
for url in "http://h/" "https://u:p@h/" "https:///x" " https://h/"; do
  expect_err exact "timestamp URL must be an HTTPS URL without credentials" "$bad" "$in" "$bad" \
    --p12 "$pki/rsa.p12" --password-file "$pw" --tsa "$url"
done
head -c 33554433 /dev/zero > "$tmp/big.p12"
expect_err exact "read signing certificate: file \"$tmp/big.p12\" exceeds the 33554432 byte limit" "$bad" "$in" "$bad" \
  --p12 "$tmp/big.p12" --password-file "$pw"
head -c 1025 /dev/zero | tr '\0' x > "$tmp/long-pw"
expect_err exact "signing certificate password is too long" "$bad" "$in" "$bad" --p12 "$pki/rsa.p12" \
  --password-file "$tmp/long-pw"
expect_err exact "signature metadata is too long" "$bad" "$in" "$bad" --p12 "$pki/rsa.p12" --password-file "$pw" \
  --name "$(head -c 1025 /dev/zero | tr '\0' n)"
expect_err exact "sign PDF: the document is encrypted" "$bad" "$tmp/pdf/encrypted.pdf" "$bad" \
  --p12 "$pki/rsa.p12" --password-file "$pw"

# The password reached no output stream in any run.
if grep -qF "$secret" "$tmp/all-output"; then fail "the password appeared in an output"; fi
echo ok
