#!/bin/bash
# The Orvane token store and the remote-service operations through fvdev:
# the sealed file (decrypted independently with python3-cryptography), the
# keyring in a private session bus, and the operations of `fvdev app run`
# against the scripted Orvane stand-in over TLS (checked with jq, qpdf,
# sha256sum, stat and zipinfo).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
SRC="$(cd "$(dirname "$0")" && pwd)"
ORV="$SRC/../orvaneclient/testdata"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# No session bus: the token store falls back to the sealed file.
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
T=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$T"
}
trap cleanup EXIT
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"

# ---- 1: the sealed file -----------------------------------------------------------------
printf 'b08dfa6083e7567a1921a715000001fb\n' > "$T/machine-id"
D="$T/tokens"
tok() { "$F" orvane tokens --data-dir "$D" --machine-id-file "$T/machine-id" "$@"; }
check sealed-save '{"backend":"sealed-file"}' "$(tok save p1 tok 2>&1)"
check sealed-mode-size "600 50" "$(stat -c '%a %s' "$D/orvane-credentials.enc")"
"$F" orvane sealed-constants > "$T/constants.json"
decrypt() {  # FILE: the plaintext, derived and opened independently
  python3 - "$1" "$T/constants.json" "$T/machine-id" <<'PY'
import hashlib, hmac, json, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
blob = open(sys.argv[1], "rb").read()
c = json.load(open(sys.argv[2]))
mid = open(sys.argv[3]).read().rstrip("\n")
ident = hmac.new(mid.encode(), c["app_id"].encode(), hashlib.sha256).hexdigest().encode()
key = HKDF(algorithm=hashes.SHA256(), length=32, salt=c["salt"].encode(), info=c["label"].encode()).derive(ident)
sys.stdout.write(AESGCM(key).decrypt(blob[:12], blob[12:], None).decode())
PY
}
check sealed-plaintext '{"p1":{"token":"tok"}}' "$(decrypt "$D/orvane-credentials.enc")"
check constants-lengths "14 34 12" "$(jq -r '[.app_id, .salt, .label] | map(length) | join(" ")' "$T/constants.json")"
cp "$D/orvane-credentials.enc" "$T/first.enc"
tok save p1 tok >/dev/null
check fresh-nonce 1 "$(cmp -s "$T/first.enc" "$D/orvane-credentials.enc"; echo $?)"
check sealed-load '{"backend":"sealed-file","token":"tok"}' "$(tok load p1)"
tok delete p1 >/dev/null
check sealed-empty-size 30 "$(stat -c %s "$D/orvane-credentials.enc")"
check sealed-empty-plaintext '{}' "$(decrypt "$D/orvane-credentials.enc")"
check blank-id 1 "$(tok save ' ' tok >/dev/null 2>&1; echo $?)"
check missing-machine-id "orvane credential store: derive orvane-token key: machine ID is unavailable" \
  "$("$F" orvane tokens --data-dir "$D" --machine-id-file "$T/none" load p1 2>&1)"

# ---- 2: the keyring in a private session bus ---------------------------------------------------
if command -v gnome-keyring-daemon >/dev/null && command -v dbus-run-session >/dev/null; then
  K="$T/keyring"
  mkdir -p "$K/home" "$K/run" "$K/data"
  chmod 700 "$K/run"
  HOME="$K/home" XDG_RUNTIME_DIR="$K/run" XDG_DATA_HOME="$K/home/.local/share" timeout 120 \
    dbus-run-session -- bash -c '
      printf "test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
      "$0" orvane tokens --data-dir "$1" save p1 tok
      "$0" orvane tokens --data-dir "$1" load p1' "$F" "$K/data" > "$K/out" 2>"$K/err"
  check keyring-answers '{"backend":"secret-service"}|{"backend":"secret-service","token":"tok"}|' \
    "$(tr '\n' '|' < "$K/out")"
  check keyring-no-file "" "$(ls -A "$K/data" 2>/dev/null)"
  check keyring-token-in-no-file "" "$(grep -rl --binary-files=text 'tok' "$K/data" 2>/dev/null)"
else
  echo "FAIL keyring: gnome-keyring-daemon or dbus-run-session missing" >&2
  fails=$((fails + 1))
fi

# ---- the Orvane stand-in ---------------------------------------------------------------------
pki="$T/pki"
bash "$ORV/make_pki.sh" "$pki"
routes="$T/routes.json"
log="$T/log.jsonl"
mkdir -p "$T/bodies"
echo '{}' > "$routes"
: > "$log"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
python3 "$ORV/fake_orvane.py" "$routes" "$log" "$port" --cert "$pki/server.pem" --key "$pki/server.key" \
  --bodies "$T/bodies" &
pids+=($!)
for _ in $(seq 600); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null && break
  sleep 0.1
done
route() {  # "METHOD /path" reply-json
  jq --arg k "$1" --argjson v "$2" '.[$k] = $v' "$routes" > "$routes.tmp" && mv "$routes.tmp" "$routes"
}
reset() { echo '{}' > "$routes"; : > "$log"; rm -f "$T/bodies"/*; }
discovery='{"instance":{"id":"i1","name":"Test","created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z"},
 "api_version":"v1","server_version":"1.0","renderer_version":"r1","renderer_api_version":"v1",
 "folv_schema":{"minimum_template_schema":"1.0.0","maximum_template_schema":"1.4.0"},
 "folv_package_formats":["folv-envelope-v3"],"capabilities":["management.discovery","operations.health"]}'
instance() {  # [status] [headers-json]
  route "GET /health" '{"body":"{\"status\":\"ok\"}"}'
  route "GET /ready" '{"body":"{\"status\":\"ready\"}"}'
  route "GET /api/v1/instance" "$(jq -n --arg b "$discovery" --argjson s "${1:-200}" --argjson h "${2:-{\}}" \
    '{status:$s, body:(if $s == 200 then $b else "{}" end), headers:$h}')"
}
auths() {  # the Authorization headers of the instance requests, one a line ("-" for none)
  jq -r 'select(.path == "/api/v1/instance") | ([.headers[] | select(.[0] == "Authorization")[1]] | .[0] // "-")' "$log"
}

C="$T/cfg"
DATA="$C/Folivant"
run() {  # (script on stdin): output to $T/run.out, log to $T/run.err
  XDG_CONFIG_HOME="$C" "$F" app run --orvane-cacert "$pki/ca.pem" --machine-id-file "$T/machine-id" - \
    >"$T/run.out" 2>"$T/run.err"
  cat "$T/run.out" "$T/run.err" >> "$T/all.log"
}
step() {  # NAME [N]: the Nth (from 1) output line of that step
  jq -c --arg s "$1" 'select(.step == $s)' "$T/run.out" | sed -n "${2:-1}p"
}
payload() { step "$@" | jq -c '.error // "" | sub("^FOLIVANT_ERROR:"; "") | (fromjson? // {})'; }
code() { payload "$@" | jq -r '.code // "none"'; }
ok() { step "$@" | jq -c '.ok'; }
base="https://localhost:$port"

# One profile for everything below.
run <<EOS
[["startup"],["SaveOrvaneProfile",{"name":"Test","base_url":"$base"}],["shutdown"]]
EOS
P=$(step SaveOrvaneProfile | jq -r '.ok.id')
check profile-id yes "$([[ "$P" =~ ^[0-9a-f-]{36}$ ]] && echo yes || echo no)"

# ---- 3: a damaged token file ----------------------------------------------------------------------
reset; instance
run <<EOS
[["startup"],["AuthenticateOrvaneProfile","$P","tok"],["shutdown"]]
EOS
check first-auth '"i1"' "$(step AuthenticateOrvaneProfile | jq -c '.ok.discovery.instance.id')"
python3 -c 'import sys; p=sys.argv[1]; b=bytearray(open(p,"rb").read()); b[-1]^=1; open(p,"wb").write(b)' \
  "$DATA/orvane-credentials.enc"
flipped=$(sha256sum < "$DATA/orvane-credentials.enc")
run <<EOS
[["startup"],["AuthenticateOrvaneProfile","$P","tok2"],["shutdown"]]
EOS
check corrupt-kept "$flipped" "$(sha256sum < "$DATA/orvane-credentials.enc.corrupt")"
check corrupt-warned 1 "$(grep -c 'moved it aside' "$T/run.err")"
check auth-after-corrupt '"i1"' "$(step AuthenticateOrvaneProfile | jq -c '.ok.discovery.instance.id')"
check new-file-token '{"backend":"sealed-file","token":"tok2"}' \
  "$("$F" orvane tokens --data-dir "$DATA" --machine-id-file "$T/machine-id" load "$P")"
cp "$DATA/orvane-credentials.enc" "$T/good.enc"
head -c 11 "$T/good.enc" > "$DATA/orvane-credentials.enc"
run <<EOS
[["startup"],["AuthenticateOrvaneProfile","$P","tok"],["shutdown"]]
EOS
check short-file service_unavailable "$(code AuthenticateOrvaneProfile)"
check short-file-logged 1 "$(grep -c 'Orvane credentials: orvane credential store: decode credential store: credential store blob too short' "$T/run.err")"
check short-file-kept 11 "$(stat -c %s "$DATA/orvane-credentials.enc")"
cp "$T/good.enc" "$DATA/orvane-credentials.enc"

# ---- 4: a check whose stored token is refused -------------------------------------------------------
reset; instance 401
run <<EOS
[["startup"],["CheckOrvaneConnection","$P"],["GetOrvaneSession","$P"],["shutdown"]]
EOS
check refused-payload \
  '{"version":1,"code":"orvane_authentication_required","category":"unavailable","message":"Orvane requires authentication for this request.","details":{"http_status":"401","orvane_kind":"authentication"}}' \
  "$(payload CheckOrvaneConnection)"
check refused-session null "$(ok GetOrvaneSession)"
check refused-token-gone 1 "$("$F" orvane tokens --data-dir "$DATA" --machine-id-file "$T/machine-id" load "$P" >/dev/null 2>&1; echo $?)"
check refused-sent-token "Bearer tok2" "$(auths)"
# A 503 deletes nothing; a blank token sends nothing; an unknown id is not found.
reset; instance
run <<EOS
[["startup"],["AuthenticateOrvaneProfile","$P","tok3"],["shutdown"]]
EOS
reset; instance 503
run <<EOS
[["startup"],["CheckOrvaneConnection","$P"],["AuthenticateOrvaneProfile","$P","  "],
 ["CheckOrvaneConnection","00000000-0000-4000-8000-000000000000"],["shutdown"]]
EOS
check unavailable-kind "unavailable" "$(payload CheckOrvaneConnection | jq -r .category)"
check unavailable-keeps-token '{"backend":"sealed-file","token":"tok3"}' \
  "$("$F" orvane tokens --data-dir "$DATA" --machine-id-file "$T/machine-id" load "$P")"
check blank-token invalid_input "$(code AuthenticateOrvaneProfile)"
check unknown-profile not_found "$(code CheckOrvaneConnection 2)"
check blank-and-unknown-requests 1 "$(auths | wc -l)"

# ---- 5: sessions and a moved address --------------------------------------------------------------
reset; instance 200 '{"X-Orvane-User-ID":"u1","X-Orvane-Permissions":"a, ,b"}'
other=$(free_port)
run <<EOS
[["startup"],["AuthenticateOrvaneProfile","$P","tok4"],["GetOrvaneSession","$P"],
 ["SaveOrvaneProfile",{"id":"$P","name":"Renamed","base_url":"$base"}],["GetOrvaneSession","$P"],
 ["SaveOrvaneProfile",{"id":"$P","name":"Renamed","base_url":"https://localhost:$other"}],["GetOrvaneSession","$P"],
 ["SaveOrvaneProfile",{"id":"$P","name":"Back","base_url":"$base"}],["CheckOrvaneConnection","$P"],["shutdown"]]
EOS
check session-permissions '["a","b"]|"u1"' "$(step GetOrvaneSession | jq -c '.ok.permissions, .ok.user_id' | paste -sd'|')"
check rename-keeps-session '["a","b"]' "$(step GetOrvaneSession 2 | jq -c '.ok.permissions')"
check move-clears-session null "$(ok GetOrvaneSession 3)"
check move-then-check "Bearer tok4|-" "$(auths | paste -sd'|')"

# ---- 6: a job's PDF -------------------------------------------------------------------------------
reset; instance
run <<EOS
[["startup"],["AuthenticateOrvaneProfile","$P","tok5"],["ListOrvaneJobs","$P",0,0],["shutdown"]]
EOS
check page-limit-zero orvane_invalid_page_limit "$(code ListOrvaneJobs)"
qpdf --empty "$T/served.pdf"
sum=$(sha256sum "$T/served.pdf" | cut -d' ' -f1)
serve_pdf() {  # digest
  route "GET /api/v1/render-jobs/j1/output" "$(jq -n --arg f "$T/served.pdf" --arg d "$1" \
    '{body_file:$f, headers:{"Content-Type":"application/pdf", "X-Content-Sha256":$d}}')"
}
mkdir -p "$T/out"
reset; serve_pdf "$sum"
run <<EOS
[["startup"],["answer","$T/out/../out/T.pdf"],["DownloadOrvaneJobOutput","$P","j1"],["shutdown"]]
EOS
check download-answer "\"$T/out/T.pdf\"" "$(ok DownloadOrvaneJobOutput)"
check download-qpdf 0 "$(qpdf --check "$T/out/T.pdf" >/dev/null 2>&1; echo $?)"
check download-digest "$sum" "$(sha256sum "$T/out/T.pdf" | cut -d' ' -f1)"
# A finished PDF gets one mode, whichever road wrote it.
check download-mode 644 "$(stat -c %a "$T/out/T.pdf")"
check download-no-stage "T.pdf" "$(ls -A "$T/out")"
check download-dialog '{"dialog":"save","filename":"orvane-render.pdf","filters":[["PDF Files","*.pdf"]]}' \
  "$(jq -c 'select(.dialog) | del(.answer)' "$T/run.out")"
before=$(sha256sum < "$T/out/T.pdf")
reset; serve_pdf "$(printf '0%.0s' $(seq 64))"
run <<EOS
[["startup"],["answer","$T/out/T.pdf"],["DownloadOrvaneJobOutput","$P","j1"],["shutdown"]]
EOS
check wrong-digest-error yes "$([ "$(code DownloadOrvaneJobOutput)" != none ] && echo yes)"
check wrong-digest-unchanged "$before" "$(sha256sum < "$T/out/T.pdf")"
check wrong-digest-no-stage "T.pdf" "$(ls -A "$T/out")"
reset; serve_pdf "$sum"
ln -s "$T/out" "$T/link"
run <<EOS
[["startup"],["DownloadOrvaneJobOutput","$P","j1"],["answer","$T/out/T.txt"],["DownloadOrvaneJobOutput","$P","j1"],
 ["answer","$T/link/L.pdf"],["DownloadOrvaneJobOutput","$P","j1"],["DownloadOrvaneJobOutput","$P",""],["shutdown"]]
EOS
check cancelled '""' "$(ok DownloadOrvaneJobOutput)"
check not-pdf invalid_input "$(code DownloadOrvaneJobOutput 2)"
check symlink invalid_input "$(code DownloadOrvaneJobOutput 3)"
check not-pdf-reason "Orvane output path must use a .pdf extension" "$(step DownloadOrvaneJobOutput 2 | jq -r .cause)"
check symlink-reason "Orvane output path must not be a symbolic link" "$(step DownloadOrvaneJobOutput 3 | jq -r .cause)"
check empty-job invalid_input "$(code DownloadOrvaneJobOutput 4)"
check refused-downloads-sent 0 "$(wc -l < "$log" | tr -d ' ')"
check no-symlink-file "" "$(ls -A "$T/out" | grep -v '^T.pdf$')"

# ---- services that did not start, and operations without a token -----------------------------------
runf() {  # FAIL (script on stdin)
  XDG_CONFIG_HOME="$C" "$F" app run --orvane-cacert "$pki/ca.pem" --machine-id-file "$T/machine-id" --fail "$1" - \
    >"$T/run.out" 2>"$T/run.err"
  cat "$T/run.out" "$T/run.err" >> "$T/all.log"
}
reset; instance
runf orvane-profiles <<EOS
[["startup"],["ListOrvaneProfiles"],["SaveOrvaneProfile",{"name":"x","base_url":"$base"}],["DeleteOrvaneProfile","$P"],
 ["CheckOrvaneConnection","$P"],["AuthenticateOrvaneProfile","$P","t"],["GetOrvaneSession","$P"],
 ["RevokeOrvaneSession","$P"],["ListOrvaneJobs","$P",0,10],["OpenOrvaneTemplateDraft","$P","t1","d1"],["shutdown"]]
EOS
for op in ListOrvaneProfiles SaveOrvaneProfile DeleteOrvaneProfile CheckOrvaneConnection AuthenticateOrvaneProfile \
  GetOrvaneSession RevokeOrvaneSession ListOrvaneJobs OpenOrvaneTemplateDraft; do
  check "no-profiles-$op" service_unavailable "$(code $op)"
done
check no-profiles-logged 1 "$(grep -c 'Orvane instance profiles: injected failure' "$T/run.err")"
check no-profiles-degraded 0 "$(grep -c 'app:degraded' "$T/run.out")"
runf orvane-credentials <<EOS
[["startup"],["AuthenticateOrvaneProfile","$P","t"],["CheckOrvaneConnection","$P"],["GetOrvaneQueueSummary","$P"],["shutdown"]]
EOS
check no-credentials-auth service_unavailable "$(code AuthenticateOrvaneProfile)"
check no-credentials-check '"i1"' "$(step CheckOrvaneConnection | jq -c '.ok.discovery.instance.id')"
check no-credentials-management service_unavailable "$(code GetOrvaneQueueSummary)"
check no-credentials-check-without-token "-" "$(auths)"
reset
route "GET /api/v1/management/template-collections?after=0&limit=100" '{"body":"{\"items\":[],\"next_after\":0}"}'
run <<EOS
[["startup"],["RevokeOrvaneSession","$P"],["RevokeOrvaneSession","00000000-0000-4000-8000-000000000000"],
 ["ListOrvaneJobs","$P",0,0],["ListOrvaneTemplateCollections","$P",0,0],["GetOrvaneTemplatePublication","$P","t1"],
 ["SubmitOrvaneRenderJob","$P","t1",{},"k"],["DownloadOrvaneJobOutput","$P","j1"],
 ["OpenOrvaneTemplateDraft","$P","t1","d1"],["shutdown"]]
EOS
check revoke-ok null "$(ok RevokeOrvaneSession)"
check revoke-unknown-ok null "$(ok RevokeOrvaneSession 2)"
for op in ListOrvaneJobs ListOrvaneTemplateCollections GetOrvaneTemplatePublication SubmitOrvaneRenderJob \
  DownloadOrvaneJobOutput OpenOrvaneTemplateDraft; do
  check "no-token-$op" orvane_authentication_required "$(code $op)"
done
check no-token-no-dialog 0 "$(grep -c '"dialog"' "$T/run.out")"
check no-token-no-request 0 "$(wc -l < "$log" | tr -d ' ')"
reset; instance
route "GET /api/v1/management/template-collections?after=0&limit=100" '{"body":"{\"items\":[],\"next_after\":0}"}'
run <<EOS
[["startup"],["AuthenticateOrvaneProfile","$P","tok6"],["ListOrvaneTemplateCollections","$P",0,0],
 ["ListOrvaneTemplateCollections","$P",0,100],["shutdown"]]
EOS
check library-limit-zero orvane_invalid_page_limit "$(code ListOrvaneTemplateCollections)"
check library-list '{"items":[],"next_after":0}' "$(ok ListOrvaneTemplateCollections 2)"
check library-token "Bearer tok6" \
  "$(jq -r 'select(.path | startswith("/api/v1/management/")) | [.headers[] | select(.[0] == "Authorization")[1]][0]' "$log")"

# ---- 7: drafts ------------------------------------------------------------------------------------
"$F" folv write "$SRC/../../data/samples/sample-template.json" "$T/draft.folv" >/dev/null
hash=$(sha256sum "$T/draft.folv" | cut -d' ' -f1 | tr a-f A-F)
reset
route "GET /api/v1/management/template-drafts/d1/content" "$(jq -n --arg f "$T/draft.folv" --arg h "$hash" \
  '{body_file:$f, headers:{"Content-Type":"application/vnd.folivant.template","ETag":"\"r1\"","X-Content-SHA256":$h}}')"
route "PUT /api/v1/management/template-drafts/d1/content" \
  '{"body":"{\"id\":\"d1\",\"template_id\":\"t1\",\"revision\":\"r2\",\"content_hash\":\"h2\"}"}'
opens=$(for i in $(seq 16); do printf ',["OpenOrvaneTemplateDraft","%s","t1","d1"]' "$P"; done)
run <<EOS
[["startup"],["OpenOrvaneTemplateDraft","$P"," t1 ","d1"],
 ["SaveOrvaneTemplateDraft","\$2.working_copy_id","r1","\$2.template"],
 ["SaveOrvaneTemplateDraft","\$2.working_copy_id","r1","\$2.template"],
 ["SaveOrvaneTemplateDraft","\$2.working_copy_id"," r2 ","\$2.template"]$opens,
 ["SaveOrvaneTemplateDraft","\$2.working_copy_id","r3","\$2.template"],["shutdown"]]
EOS
wc1=$(step OpenOrvaneTemplateDraft | jq -r '.ok.working_copy_id')
check open-id-v4 yes "$([[ "$wc1" =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] && echo yes || echo no)"
check open-fields "\"r1\"|\"t1\"|\"d1\"|\"$P\"" \
  "$(step OpenOrvaneTemplateDraft | jq -c '.ok.revision, .ok.template_id, .ok.draft_id, .ok.profile_id' | paste -sd'|')"
check save-revision '"r2"' "$(step SaveOrvaneTemplateDraft | jq -c '.ok.revision')"
check save-old-revision orvane_working_copy_revision_conflict "$(code SaveOrvaneTemplateDraft 2)"
check save-new-revision '"r2"' "$(step SaveOrvaneTemplateDraft 3 | jq -c '.ok.revision')"
check save-evicted orvane_working_copy_expired "$(code SaveOrvaneTemplateDraft 4)"
check puts 2 "$(jq -r 'select(.method == "PUT") | .path' "$log" | wc -l)"
put=$(jq -c 'select(.method == "PUT")' "$log" | head -1)
check if-match '"r1"' "$(jq -r '[.headers[] | select(.[0] == "If-Match")[1]][0]' <<<"$put")"
check content-type application/vnd.folivant.template "$(jq -r '[.headers[] | select(.[0] == "Content-Type")[1]][0]' <<<"$put")"
first=$(ls "$T/bodies" | sort -n | head -1)
tail -c +10 "$T/bodies/$first" > "$T/body.zip"
check zip-first-stored "mimetype stor" "$(zipinfo "$T/body.zip" 2>/dev/null | awk 'NR>2 && NF>=9 {print $9, $6; exit}')"
# An alternate from an outdated copy, a template failing validation, and a
# save through the alternate.
bad=$(jq -c '.name = ""' "$SRC/../../data/samples/sample-template.json")
reset
route "GET /api/v1/management/template-drafts/d1/content" "$(jq -n --arg f "$T/draft.folv" --arg h "$hash" \
  '{body_file:$f, headers:{"Content-Type":"application/vnd.folivant.template","ETag":"\"r1\"","X-Content-SHA256":$h}}')"
route "PUT /api/v1/management/template-drafts/d1/content" \
  '{"body":"{\"id\":\"d1\",\"template_id\":\"t1\",\"revision\":\"r2\",\"content_hash\":\"h2\"}"}'
route "POST /api/v1/management/templates/t1/drafts" \
  '{"status":201,"body":"{\"id\":\"d9\",\"template_id\":\"t1\",\"name\":\"Alt\",\"revision\":\"ra\"}"}'
route "PUT /api/v1/management/template-drafts/d9/content" \
  '{"body":"{\"id\":\"d9\",\"template_id\":\"t1\",\"revision\":\"rb\",\"content_hash\":\"hb\"}"}'
run <<EOS
[["startup"],["OpenOrvaneTemplateDraft","$P","t1","d1"],
 ["OpenOrvaneTemplateDraft","$P","t1","d1"],
 ["SaveOrvaneTemplateDraft","\$2.working_copy_id","r1","\$2.template"],
 ["SaveOrvaneTemplateAsAlternateDraft","\$3.working_copy_id"," Alt ","\$3.template"],
 ["SaveOrvaneTemplateDraft","\$3.working_copy_id","r1",$bad],
 ["SaveOrvaneTemplateDraft","\$5.working_copy_id","rb","\$2.template"],
 ["SaveOrvaneTemplateAsAlternateDraft"," ","Alt","\$2.template"],
 ["CloseOrvaneTemplateDraft","\$5.working_copy_id"],["CloseOrvaneTemplateDraft","nothing"],
 ["SaveOrvaneTemplateDraft","\$5.working_copy_id","rb","\$2.template"],["shutdown"]]
EOS
check two-opens-differ yes "$([ "$(step OpenOrvaneTemplateDraft | jq -r .ok.working_copy_id)" != \
  "$(step OpenOrvaneTemplateDraft 2 | jq -r .ok.working_copy_id)" ] && echo yes)"
check alternate '"d9"|"rb"|"hb"|"t1"' \
  "$(step SaveOrvaneTemplateAsAlternateDraft | jq -c '.ok.draft_id, .ok.revision, .ok.content_hash, .ok.template_id' | paste -sd'|')"
check alternate-create-body '{"name":"Alt"}' "$(jq -c 'select(.method == "POST") | .body | fromjson' "$log")"
check invalid-template invalid_input "$(code SaveOrvaneTemplateDraft 2)"
check old-copy-kept '"d9"' "$(step SaveOrvaneTemplateDraft 3 | jq -c '.ok.id')"
check alternate-blank invalid_input "$(code SaveOrvaneTemplateAsAlternateDraft 2)"
check close-ok "null|null" "$(jq -c 'select(.step == "CloseOrvaneTemplateDraft") | .ok' "$T/run.out" | paste -sd'|')"
check closed-expired orvane_working_copy_expired "$(code SaveOrvaneTemplateDraft 4)"
check alternate-puts "d1|d9|d9" \
  "$(jq -r 'select(.method == "PUT") | .path | split("/")[5]' "$log" | paste -sd'|')"
check alternate-if-match '"ra"' \
  "$(jq -r 'select(.method == "PUT" and (.path | contains("d9"))) | [.headers[] | select(.[0] == "If-Match")[1]][0]' "$log" | head -1)"

# Bad packages: a wrong hash, no revision, garbage with the right hash.
printf 'garbage' > "$T/garbage.folv"
gh=$(sha256sum "$T/garbage.folv" | cut -d' ' -f1)
reset
route "GET /api/v1/management/template-drafts/d2/content" "$(jq -n --arg f "$T/draft.folv" \
  '{body_file:$f, headers:{"Content-Type":"application/vnd.folivant.template","ETag":"\"r1\"","X-Content-SHA256":"'"$(printf 'a%.0s' $(seq 64))"'"}}')"
route "GET /api/v1/management/template-drafts/d3/content" "$(jq -n --arg f "$T/draft.folv" --arg h "$hash" \
  '{body_file:$f, headers:{"Content-Type":"application/vnd.folivant.template","X-Content-SHA256":$h}}')"
route "GET /api/v1/management/template-drafts/d4/content" "$(jq -n --arg f "$T/garbage.folv" --arg h "$gh" \
  '{body_file:$f, headers:{"Content-Type":"application/vnd.folivant.template","ETag":"\"r1\"","X-Content-SHA256":$h}}')"
run <<EOS
[["startup"],["OpenOrvaneTemplateDraft","$P","t1","d2"],["OpenOrvaneTemplateDraft","$P","t1","d3"],
 ["OpenOrvaneTemplateDraft","$P","t1","d4"],["OpenOrvaneTemplateDraft","$P","t1"," "],["shutdown"]]
EOS
check bad-hash orvane_content_hash_mismatch "$(code OpenOrvaneTemplateDraft)"
check no-etag orvane_revision_missing "$(code OpenOrvaneTemplateDraft 2)"
check garbage orvane_invalid_template_package "$(code OpenOrvaneTemplateDraft 3)"
check blank-draft invalid_input "$(code OpenOrvaneTemplateDraft 4)"

# ---- deleting the profile removes its token -------------------------------------------------------
reset
run <<EOS
[["startup"],["DeleteOrvaneProfile","$P"],["DeleteOrvaneProfile","$P"],["ListOrvaneProfiles"],["shutdown"]]
EOS
check delete-ok null "$(ok DeleteOrvaneProfile)"
check delete-again not_found "$(code DeleteOrvaneProfile 2)"
check delete-empty-list '[]' "$(ok ListOrvaneProfiles)"
check delete-token-gone 1 "$("$F" orvane tokens --data-dir "$DATA" --machine-id-file "$T/machine-id" load "$P" >/dev/null 2>&1; echo $?)"

# ---- tokens never in logs or answers ----------------------------------------------------------------
check no-token-in-output 0 "$(grep -c 'tok[2-6]' "$T/all.log")"

[ "$fails" -eq 0 ] && echo "all Orvane operation checks passed"
exit $((fails > 0))
