#!/usr/bin/env bash
# Checks `fvdev orvane` end to end: the profile file (bytes, modes, refusals),
# and the client against a scripted Orvane stand-in on 127.0.0.1 over TLS
# (a test CA, a TLS 1.2-only server, a server whose CA is not trusted):
# connection check facts, headers and session, failures, compatibility, and
# the render and library calls with their limits and integrity checks.
set -euo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
SRC="$(cd "$(dirname "$0")" && pwd)"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# ---- 1, 2: profiles -------------------------------------------------------------
pf="$tmp/new/folder/orvane-profiles.json"
printf '%s' '{"name":" Acme ","base_url":"HTTPS://Example.test:8443/"}' > "$tmp/in.json"
"$FVDEV" orvane profiles --file "$pf" save "$tmp/in.json" > "$tmp/saved.json"
jq -e '.base_url == "https://Example.test:8443" and .name == "Acme" and
       (.id | test("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))' "$tmp/saved.json" >/dev/null \
  || fail "saved profile: $(cat "$tmp/saved.json")"
[ "$(stat -c %a "$pf")" = 600 ] || fail "file mode $(stat -c %a "$pf")"
[ "$(stat -c %a "$(dirname "$pf")")" = 700 ] || fail "folder mode"
python3 -m json.tool --indent 2 "$pf" > "$tmp/pretty.json"
cmp -s "$pf" "$tmp/pretty.json" || fail "file is not in the pretty printer's layout"
printf '%s' '{"name":"<b>","base_url":"https://b.test"}' > "$tmp/in2.json"
"$FVDEV" orvane profiles --file "$pf" save "$tmp/in2.json" >/dev/null
grep -qF '"name": "\u003cb\u003e"' "$pf" || fail "name not web-escaped"
[ "$(jq length "$pf")" = 2 ] || fail "two profiles"
[ "$(jq -r '.[0].id < .[1].id' "$pf")" = true ] || fail "file not sorted by id"
"$FVDEV" orvane profiles --file "$pf" list | jq -e '.[0].name == "\u003cb\u003e" and .[1].name == "Acme"' >/dev/null \
  || fail "list order"

refuse() {  # base_url name allow want
  printf '{"name":%s,"base_url":"%s","allow_insecure_local_http":%s}' "$2" "$1" "$3" > "$tmp/bad.json"
  local before; before=$(sha256sum < "$pf")
  if "$FVDEV" orvane profiles --file "$pf" save "$tmp/bad.json" >/dev/null 2>"$tmp/e"; then fail "saved $1"; fi
  [ "$(cat "$tmp/e")" = "$4" ] || fail "refusal of $1: '$(cat "$tmp/e")', want '$4'"
  [ "$(sha256sum < "$pf")" = "$before" ] || fail "file changed by a refusal"
}
long=$(python3 -c 'print("\"" + "é" * 101 + "\"")')
refuse "https://example.test/api" '"n"' false "invalid Orvane instance profile: server URL must not contain a path"
refuse "http://10.0.0.5" '"n"' true \
  "invalid Orvane instance profile: HTTP is allowed only for an explicitly enabled local-development instance"
refuse "https://example.test" "$long" false "invalid Orvane instance profile: name must contain 1-100 characters"
refuse "ftp://example.test" '"n"' false "invalid Orvane instance profile: server URL must use HTTPS"
refuse "https://u:p@example.test" '"n"' false \
  "invalid Orvane instance profile: server URL cannot contain credentials, a query, or a fragment"
refuse "https://example.test?q=1" '"n"' false \
  "invalid Orvane instance profile: server URL cannot contain credentials, a query, or a fragment"
refuse "https://example.test#f" '"n"' false \
  "invalid Orvane instance profile: server URL cannot contain credentials, a query, or a fragment"
refuse "example.test" '"n"' false "invalid Orvane instance profile: a complete server URL is required"
[ "$("$FVDEV" orvane normalize --allow-http http://127.0.0.1:8080/)" = "http://127.0.0.1:8080" ] || fail normalize

open_fails() {  # file-text want-prefix
  local f="$tmp/damaged.json"
  printf '%s' "$1" > "$f"
  local before; before=$(sha256sum < "$f")
  if "$FVDEV" orvane profiles --file "$f" list >/dev/null 2>"$tmp/e"; then fail "opened: $1"; fi
  [[ "$(cat "$tmp/e")" == "$2"* ]] || fail "opening '$1': $(cat "$tmp/e")"
  [ "$(sha256sum < "$f")" = "$before" ] || fail "damaged file rewritten"
}
open_fails "" "decode Orvane profiles: "
open_fails '[{"id":"p1","name":"x","base_url":"https://a.test"}]' "decode Orvane profiles: invalid profile id"
open_fails '[{"id":"0b6f6c1e-8c1d-4a3e-9f1b-2c3d4e5f6a7b","name":"Dev","base_url":"http://localhost:9"}]' \
  'decode Orvane profile "Dev": invalid Orvane instance profile: HTTP is allowed only'

# ---- the stand-in instance ---------------------------------------------------------------
pki="$tmp/pki"
bash "$SRC/testdata/make_pki.sh" "$pki"
routes="$tmp/routes.json"
log="$tmp/log.jsonl"
echo '{}' > "$routes"
: > "$log"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
start() {  # port args...
  python3 "$SRC/testdata/fake_orvane.py" "$routes" "$log" "$@" &
  pids+=($!)
}
p_main=$(free_port); p_tls12=$(free_port); p_stranger=$(free_port)
start "$p_main" --cert "$pki/server.pem" --key "$pki/server.key"
start "$p_tls12" --cert "$pki/server.pem" --key "$pki/server.key" --tls12
start "$p_stranger" --cert "$pki/stranger.pem" --key "$pki/stranger.key"
for p in "$p_main" "$p_tls12" "$p_stranger"; do
  for _ in $(seq 600); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$p),0.2)" 2>/dev/null && break
    sleep 0.1
  done
done
base="https://localhost:$p_main"

route() {  # "METHOD /path" reply-json
  jq --arg k "$1" --argjson v "$2" '.[$k] = $v' "$routes" > "$routes.tmp" && mv "$routes.tmp" "$routes"
}
reset() { echo '{}' > "$routes"; : > "$log"; }
ov() { "$FVDEV" orvane "$@"; }
remote=(--cacert "$pki/ca.pem" --timeout-ms 5000)
expect_fail() {  # jq-test command...
  local test="$1"; shift
  if "$@" >"$tmp/o" 2>"$tmp/e"; then fail "succeeded: $*"; fi
  jq -e "$test" "$tmp/e" >/dev/null || fail "error of $*: $(cat "$tmp/e")"
}
requests() { wc -l < "$log" | tr -d ' '; }

discovery='{"instance":{"id":"i1","name":"Test","created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z"},
 "api_version":"v1","server_version":"1.0","renderer_version":"r1","renderer_api_version":"v1",
 "folv_schema":{"minimum_template_schema":"1.0.0","maximum_template_schema":"1.4.0"},
 "folv_package_formats":["folv-envelope-v3"],"capabilities":["management.discovery","operations.health"]}'
probes() {
  route "GET /health" '{"body":"{\"status\":\"ok\"}"}'
  route "GET /ready" '{"body":"{\"status\":\"ready\"}"}'
}
serve_discovery() {  # body [headers-json]
  route "GET /api/v1/instance" "$(jq -n --arg b "$1" --argjson h "${2:-{\}}" '{body:$b, headers:$h}')"
}

# ---- 3: TLS facts on the TLS 1.2 server ------------------------------------------------------
reset; probes; serve_discovery "$discovery"
ov check --base "https://localhost:$p_tls12" "${remote[@]}" > "$tmp/status.json"
std=$(openssl ciphers -stdname ECDHE-RSA-AES128-GCM-SHA256 | awk '$3 == "ECDHE-RSA-AES128-GCM-SHA256" {print $1}')
subject=$(openssl x509 -in "$pki/server.pem" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')
issuer=$(openssl x509 -in "$pki/server.pem" -noout -issuer -nameopt RFC2253 | sed 's/^issuer=//')
digest=$(openssl x509 -in "$pki/server.pem" -outform DER | sha256sum | cut -d' ' -f1 | tr a-f A-F)
jq -e --arg std "$std" --arg s "$subject" --arg i "$issuer" --arg d "$digest" '
  .tls.protocol == "TLS 1.2" and .tls.cipher_suite == $std and .tls.server_name == "localhost" and
  .tls.verified == true and .tls.peer_certificate.subject == $s and .tls.peer_certificate.issuer == $i and
  .tls.peer_certificate.dns_names == ["localhost"] and .tls.peer_certificate.sha256 == $d and
  .health == "ok" and .readiness == "ready" and .compatibility == {"compatible":true,"reasons":[],"warnings":[]} and
  (has("session") | not) and .profile.base_url == "https://localhost:'"$p_tls12"'"' "$tmp/status.json" >/dev/null \
  || fail "TLS facts: $(cat "$tmp/status.json")"

# ---- 4: the check's requests and the session ------------------------------------------------
reset; probes
serve_discovery "$discovery" '{"X-Orvane-User-ID":"u1","X-Orvane-Permissions":" a, ,b "}'
ov check --base "$base" "${remote[@]}" --token tok > "$tmp/status.json"
python3 - "$log" <<'PY' || fail "check requests: $(cat "$log")"
import json, re, sys
log = [json.loads(l) for l in open(sys.argv[1])]
assert [e["path"] for e in log] == ["/api/v1/instance", "/health", "/ready"], log
ids = []
for n, e in enumerate(log):
    h = {k.lower(): v for k, v in e["headers"]}
    assert re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", h["x-correlation-id"]), h
    ids.append(h["x-correlation-id"])
    assert (h.get("authorization") == "Bearer tok") if n == 0 else ("authorization" not in h), h
    assert h["accept"] == "application/json", h
assert len(set(ids)) == 3
PY
jq -e '.session.permissions == ["a","b"] and .session.roles == [] and .session.authenticated == true and
       .session.user_id == "u1"' "$tmp/status.json" >/dev/null || fail "session: $(cat "$tmp/status.json")"
reset; probes; serve_discovery "$discovery" '{"X-Orvane-User-Name":"Ann"}'
ov check --base "$base" "${remote[@]}" | jq -e 'has("session") | not' >/dev/null || fail "name-only session"
# A token of spaces goes out as an empty Authorization header.
reset; probes; serve_discovery "$discovery"
ov check --base "$base" "${remote[@]}" --token "   " >/dev/null
head -1 "$log" | jq -e '[.headers[] | select(.[0] == "Authorization")] == [["Authorization",""]]' >/dev/null \
  || fail "blank token: $(head -1 "$log")"

# ---- 5: failures -----------------------------------------------------------------------------------
python3 - "$tmp" "$discovery" <<'PY'
import json, sys
d = json.dumps(json.loads(sys.argv[2]))
exact = d[:-1] + " " * (1048576 - len(d)) + "}"
assert len(exact) == 1048576
open(sys.argv[1] + "/exact.json", "w").write(exact)
open(sys.argv[1] + "/over.json", "w").write(exact[:-1] + " }")
PY
reset; probes; route "GET /api/v1/instance" "{\"body_file\":\"$tmp/exact.json\"}"
ov check --base "$base" "${remote[@]}" >/dev/null || fail "1 MiB reply refused"
route "GET /api/v1/instance" "{\"body_file\":\"$tmp/over.json\"}"
expect_fail '.code == "orvane_response_too_large" and .kind == "invalid_response" and .http_status == 200' \
  ov check --base "$base" "${remote[@]}"
reset; probes; route "GET /api/v1/instance" '{"status":302,"headers":{"Location":"/api/v1/elsewhere"}}'
route "GET /api/v1/elsewhere" "$(jq -n --arg b "$discovery" '{body:$b}')"
expect_fail '.code == "orvane_unreachable" and .message == "The Orvane instance could not be reached." and .http_status == 0' \
  ov check --base "$base" "${remote[@]}"
[ "$(requests)" = 1 ] || fail "redirect followed: $(cat "$log")"
reset; probes; serve_discovery "$discovery"
expect_fail '.code == "orvane_tls_trust_failed" and .kind == "tls_trust"' \
  ov check --base "https://localhost:$p_stranger" "${remote[@]}"
expect_fail '.code == "orvane_tls_trust_failed"' ov check --base "$base"  # the system's roots only
route "GET /api/v1/instance" "$(jq -n --arg b "$discovery" '{body:$b, delay_ms:3000}')"
expect_fail '.code == "orvane_request_timeout" and .kind == "unreachable"' \
  ov check --base "$base" --cacert "$pki/ca.pem" --timeout-ms 300
for pair in 401:orvane_authentication_required 404:orvane_api_not_found 418:orvane_request_rejected \
            503:orvane_server_error 403:orvane_forbidden; do
  route "GET /api/v1/instance" "{\"status\":${pair%%:*},\"body\":\"{}\"}"
  expect_fail ".code == \"${pair#*:}\" and .http_status == ${pair%%:*}" ov check --base "$base" "${remote[@]}"
done
reset; probes; route "GET /api/v1/instance" '{"body":"{\"instance\":"}'
expect_fail '.message == "Orvane returned malformed discovery data."' ov check --base "$base" "${remote[@]}"

# ---- 6: compatibility ------------------------------------------------------------------------------
compat() {  # jq-edit of the discovery, then the check's compatibility
  reset; probes; serve_discovery "$(jq -c "$1" <<<"$discovery")"
  ov check --base "$base" "${remote[@]}" | jq -c .compatibility
}
[ "$(compat '.folv_schema = {"minimum_template_schema":"1.5.0","maximum_template_schema":"2.0.0"}')" = \
  '{"compatible":false,"reasons":["Folivant writes .folv template schema 1.4.0; Orvane supports 1.5.0 through 2.0.0."],"warnings":[]}' ] \
  || fail "range 1.5.0-2.0.0"
[ "$(compat '.folv_schema = {"minimum_template_schema":"v1.4","maximum_template_schema":"1.4.0"}')" = \
  '{"compatible":true,"reasons":[],"warnings":[]}' ] || fail "range v1.4-1.4.0"
reset; probes; serve_discovery "$(jq -c 'del(.instance.name)' <<<"$discovery")"
expect_fail '.message == "Orvane returned incomplete instance discovery data." and .http_status == 0' \
  ov check --base "$base" "${remote[@]}"
[ "$(requests)" = 3 ] || fail "incomplete discovery before the probes"

# ---- 7: render calls -----------------------------------------------------------------------------------
call() { ov call --base "$base" "${remote[@]}" --token tok "$@"; }
job='{"sequence":1,"id":"j1","status":"queued","template_id":"T1","template_version":2,"renderer_version":"r1","created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z"}'
reset; route "POST /api/v1/render-jobs" "$(jq -n --arg b "$job" '{status:201, body:$b}')"
echo '{"b":1,"a":{"z":true,"y":[1.50,"<"]}}' > "$tmp/data.json"
k128=$(printf 'k%.0s' $(seq 128)); k129="${k128}k"
expect_fail '.code == "orvane_invalid_idempotency_key" and .kind == "invalid_input"' \
  call SubmitRenderJob T1 "$tmp/data.json" "$k129"
[ "$(requests)" = 0 ] || fail "a refused key was sent"
call SubmitRenderJob " T1 " "$tmp/data.json" "$k128" | jq -e '.id == "j1"' >/dev/null || fail "submit"
jq -e --arg k "$k128" '.path == "/api/v1/render-jobs" and
   .body == "{\"data\":{\"a\":{\"y\":[1.5,\"\\u003c\"],\"z\":true},\"b\":1},\"template_id\":\"T1\"}" and
   ([.headers[] | select(.[0] == "Idempotency-Key")[1]] == [$k]) and
   ([.headers[] | select(.[0] == "Authorization")[1]] == ["Bearer tok"])' "$log" >/dev/null \
  || fail "render request: $(cat "$log")"
python3 - "$tmp" <<'PY'
import sys
n = 1048576 - len('{"data":{"p":""},"template_id":"T1"}')
open(sys.argv[1] + "/max.json", "w").write('{"p":"' + "x" * n + '"}')
open(sys.argv[1] + "/over-data.json", "w").write('{"p":"' + "x" * (n + 1) + '"}')
PY
: > "$log"
expect_fail '.code == "orvane_invalid_render_request" and .message == "The render data must be valid JSON of at most 1 MiB."' \
  call SubmitRenderJob T1 "$tmp/over-data.json"
[ "$(requests)" = 0 ] || fail "an oversized render body was sent"
call SubmitRenderJob T1 "$tmp/max.json" >/dev/null
[ "$(jq .body_size "$log")" = 1048576 ] || fail "1 MiB render body"
route "POST /api/v1/render-jobs" "$(jq -n --arg b "$(jq -c '.template_id = "t1"' <<<"$job")" '{body:$b}')"
expect_fail '.message == "Orvane returned an invalid render job."' call SubmitRenderJob T1 "$tmp/data.json"

reset; route "GET /api/v1/render-jobs/a%2Fb" "$(jq -n --arg b "$(jq -c '.id = "a/b"' <<<"$job")" '{body:$b}')"
call GetRenderJob a/b | jq -e '.id == "a/b"' >/dev/null || fail "job a/b"
route "GET /api/v1/render-jobs/j%3B1%2C%3F" "$(jq -n --arg b "$job" '{body:$b}')"
expect_fail '.message == "Orvane returned a different render job."' call GetRenderJob 'j;1,?'

qpdf --empty "$tmp/served.pdf"
sum=$(sha256sum "$tmp/served.pdf" | cut -d' ' -f1)
serve_pdf() {  # content-type digest
  route "GET /api/v1/render-jobs/j1/output" "$(jq -n --arg f "$tmp/served.pdf" --arg t "$1" --arg d "$2" \
    '{body_file:$f, headers:{"Content-Type":$t, "X-Content-Sha256":$d}}')"
}
reset; serve_pdf "Application/PDF; charset=binary" "$(tr a-f A-F <<<"$sum")"
call DownloadRenderOutput j1 "$tmp/out.pdf" > "$tmp/o"
[ "$(cat "$tmp/o")" = "{\"size\":$(stat -c %s "$tmp/served.pdf")}" ] || fail "download size: $(cat "$tmp/o")"
qpdf --check "$tmp/out.pdf" >/dev/null || fail "downloaded PDF fails qpdf --check"
[ "$(sha256sum "$tmp/out.pdf" | cut -d' ' -f1)" = "$sum" ] || fail "downloaded PDF differs"
head -1 "$log" | jq -e '[.headers[] | select(.[0] == "Accept")[1]] == ["application/pdf"]' >/dev/null || fail "pdf accept"
rm "$tmp/out.pdf"
serve_pdf application/pdf "$(printf '0%.0s' $(seq 64))"
expect_fail '.message == "Orvane returned corrupt PDF output." and .http_status == 200' \
  call DownloadRenderOutput j1 "$tmp/out.pdf"
serve_pdf text/plain "$sum"
expect_fail '.message == "Orvane returned an invalid or oversized PDF output."' call DownloadRenderOutput j1 "$tmp/out.pdf"
serve_pdf application/pdf "${sum:0:62}"
expect_fail '.message == "Orvane omitted a valid PDF content hash."' call DownloadRenderOutput j1 "$tmp/out.pdf"
[ ! -e "$tmp/out.pdf" ] || fail "a refused download left a file"
reset; route "GET /api/v1/render-jobs/j9" '{"status":404,"body":"{\"error\":{\"code\":\"render_job_not_found\",\"message\":\"no job\"}}"}'
expect_fail '.code == "render_job_not_found" and .kind == "not_found" and .message == "no job" and .http_status == 404' \
  call GetRenderJob j9
expect_fail '.code == "orvane_authentication_required" and .message == "Orvane rendering requires authentication."' \
  ov call --base "$base" "${remote[@]}" --token "  " GetRenderJob j9

# ---- management calls ---------------------------------------------------------------------------------
reset
route "GET /api/v1/management/jobs?after=0&limit=200" "$(jq -n --arg b "{\"items\":[$job],\"next_after\":1}" '{body:$b}')"
call ListJobs 0 200 | jq -e '.next_after == 1 and .items[0].id == "j1"' >/dev/null || fail "ListJobs"
route "GET /api/v1/management/queue" '{"body":"{"}'
expect_fail '.message == "Orvane returned malformed discovery data."' call QueueSummary
route "GET /api/v1/management/api-clients" '{"status":404,"body":"{\"error\":{\"code\":\"x\",\"message\":\"y\"}}"}'
expect_fail '.code == "orvane_api_not_found" and .kind == "incompatible"' call ListAPIClients
route "POST /api/v1/management/api-clients" '{"status":201,"body":"{\"client\":{\"id\":\"c1\",\"name\":\"\",\"token_prefix\":\"ab\",\"permissions\":null,\"created_at\":\"2025-01-01T00:00:00Z\"},\"token\":\"secret\"}"}'
echo '{"name":""}' > "$tmp/client.json"
call CreateAPIClient "$tmp/client.json" | jq -e '.client.id == "c1" and .token == "secret"' >/dev/null || fail "CreateAPIClient"
tail -1 "$log" | jq -e '.body == "{\"name\":\"\",\"permissions\":null}"' >/dev/null || fail "client body: $(tail -1 "$log")"
: > "$log"
for limit in 0 201; do
  expect_fail '.code == "orvane_invalid_page_limit"' ov call --base "ftp://x" --token "" ListJobs 0 "$limit"
  expect_fail '.code == "orvane_invalid_page_limit"' call ListTemplateDrafts t1 0 "$limit"
done
expect_fail '.code == "orvane_authentication_required" and .message == "Orvane management requires authentication." and .http_status == 0' \
  ov call --base "$base" "${remote[@]}" --token "   " QueueSummary
expect_fail '.code == "orvane_invalid_url"' ov call --base "https://x/api" --token t QueueSummary
: > "$tmp/empty.folv"
truncate -s $((64 * 1024 * 1024 + 1)) "$tmp/huge.folv"
expect_fail '.code == "orvane_invalid_template_package" and .kind == "invalid_input"' call UpdateTemplateDraft d1 r1 "$tmp/empty.folv"
expect_fail '.code == "orvane_invalid_template_package"' call UpdateTemplateDraft d1 r1 "$tmp/huge.folv"
rm "$tmp/huge.folv"
[ "$(requests)" = 0 ] || fail "refused calls were sent: $(cat "$log")"

# ---- library calls -------------------------------------------------------------------------------------
reset
route "POST /api/v1/management/template-drafts/d1/publish" \
  '{"status":412,"body":"{\"error\":{\"code\":\"template_revision_conflict\",\"message\":\"  stale  \"}}"}'
for rev in r1 '"r1"'; do
  expect_fail '.code == "template_revision_conflict" and .kind == "conflict" and .message == "stale" and .http_status == 412' \
    call PublishTemplateDraft d1 "$rev"
done
jq -s -e 'map([.headers[] | select(.[0] == "If-Match")[1]]) == [["\"r1\""],["\"r1\""]]' "$log" >/dev/null \
  || fail "If-Match: $(cat "$log")"
printf 'PK-package' > "$tmp/pkg.folv"
route "GET /api/v1/management/template-drafts/d%2F1/content" "$(jq -n --arg f "$tmp/pkg.folv" \
  '{body_file:$f, headers:{"Content-Type":"application/vnd.folivant.template; v=3","ETag":"\"r-7\"","X-Content-SHA256":" ab ","X-Folivant-Template-Version":"x12"}}')"
call DownloadTemplateDraft d/1 > "$tmp/o"
jq -e --arg b "$(base64 -w0 "$tmp/pkg.folv")" '. == {"bytes":$b,"revision":"r-7","content_hash":"ab"}' "$tmp/o" >/dev/null \
  || fail "draft download: $(cat "$tmp/o")"
route "GET /api/v1/management/template-versions/v1/content" "$(jq -n --arg f "$tmp/pkg.folv" \
  '{body_file:$f, headers:{"Content-Type":"application/octet-stream"}}')"
expect_fail '.message == "Orvane returned an unexpected template content type."' call DownloadTemplateVersion v1
route "PUT /api/v1/management/template-drafts/d1/content" '{"body":"{\"id\":\"d1\",\"revision\":\"r2\",\"content_size\":10}"}'
call UpdateTemplateDraft d1 ' r1 ' "$tmp/pkg.folv" | jq -e '.revision == "r2"' >/dev/null || fail "UpdateTemplateDraft"
tail -1 "$log" | jq -e '.body == "PK-package" and
  ([.headers[] | select(.[0] == "Content-Type")[1]] == ["application/vnd.folivant.template"]) and
  ([.headers[] | select(.[0] == "If-Match")[1]] == ["\"r1\""])' >/dev/null || fail "update request: $(tail -1 "$log")"
route "POST /api/v1/management/templates/t1/rollback" '{"body":"{\"template_id\":\"t1\",\"revision\":\"r3\",\"version\":2}"}'
call RollbackTemplate t1 "" v2 | jq -e '.revision == "r3" and .version == 2' >/dev/null || fail "rollback"
tail -1 "$log" | jq -e '.body == "{\"version_id\":\"v2\"}" and ([.headers[] | select(.[0] == "If-Match")] == [])' >/dev/null \
  || fail "rollback request: $(tail -1 "$log")"
route "POST /api/v1/management/template-collections" '{"status":409,"body":"{\"error\":{\"code\":\"dup\"}}"}'
echo '{"name":" Coll "}' > "$tmp/coll.json"
expect_fail '.code == "dup" and .kind == "conflict" and .message == "Orvane rejected the template library request."' \
  call CreateTemplateCollection "$tmp/coll.json"
tail -1 "$log" | jq -e '.body == "{\"name\":\" Coll \"}"' >/dev/null || fail "collection body"
route "GET /api/v1/management/templates/t1/publication" '{"body":""}'
expect_fail '.message == "Orvane returned malformed template library data."' call GetTemplatePublication t1
route "GET /api/v1/management/templates/zz/drafts?after=5&limit=10" '{"status":404,"body":"{\"error\":{\"code\":\"nf\",\"message\":\"m\"}}"}'
expect_fail '.code == "orvane_api_not_found" and .kind == "incompatible"' call ListTemplateDrafts zz 5 10
# No token ever reaches a message.
grep -rq "tok" "$tmp/e" && fail "token in an error text"
echo "orvane_cli_test: ok"
