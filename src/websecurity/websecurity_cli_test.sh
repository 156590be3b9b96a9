#!/usr/bin/env bash
# Checks the interface's security headers end to end: `fvdev web serve` on
# 127.0.0.1 answered with curl (headers of a streamed script, hash sources of
# a page equal to openssl's digests), and headless chromium running the page:
# both inline scripts run, eval is blocked unless the development policy is
# served, and FRONTEND_DEVSERVER_URL changes nothing in a default build.
set -euo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"

policy="default-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; media-src 'self' data: blob:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'; worker-src 'none'; manifest-src 'self'; frame-ancestors 'none'; script-src 'self'"

s1="window.n=(window.n||0)+1;document.title='ran'+window.n;"
s2="document.body.setAttribute('data-inline','ran');"
mkdir -p "$tmp/root"
cat > "$tmp/root/index.html" <<HTML
<!DOCTYPE html>
<html><head><title>start</title><script>$s1</script></head>
<body><script>$s2</script><script>$s1</script><script src="/app.js"></script></body></html>
HTML
cat > "$tmp/root/app.js" <<'JS'
try { eval("1"); document.body.setAttribute("data-eval", "allowed"); }
catch (e) { document.body.setAttribute("data-eval", "blocked"); }
JS

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
serve() {  # port [args...] -> starts the server, waits until it answers
  local port=$1; shift
  "$FVDEV" web serve --root "$tmp/root" --port "$port" "$@" 2>"$tmp/serve-$port.err" &
  pids+=($!)
  for _ in $(seq 600); do
    curl -s -o /dev/null "http://127.0.0.1:$port/app.js" && return 0
    sleep 0.1
  done
  fail "server on $port did not start: $(cat "$tmp/serve-$port.err")"
}
header() {  # file name -> value
  grep -i "^$2:" "$1" | head -1 | sed 's/^[^:]*: //' | tr -d '\r'
}
digest() { printf %s "$1" | openssl dgst -sha256 -binary | base64; }

port=$(free_port)
FRONTEND_DEVSERVER_URL=http://127.0.0.1:5173 serve "$port"

# A streamed script: the fixed policy and the three headers.
curl -sI "http://127.0.0.1:$port/app.js" > "$tmp/js.h"
[ "$(header "$tmp/js.h" Content-Security-Policy)" = "$policy" ] || fail "script policy: $(header "$tmp/js.h" Content-Security-Policy)"
[ "$(header "$tmp/js.h" X-Content-Type-Options)" = nosniff ] || fail "nosniff"
[ "$(header "$tmp/js.h" Referrer-Policy)" = no-referrer ] || fail "referrer"
[ "$(header "$tmp/js.h" Cross-Origin-Opener-Policy)" = same-origin ] || fail "coop"

# The page: two sorted hash sources equal to openssl's, the body unchanged.
mapfile -t want < <( (digest "$s1"; digest "$s2") | LC_ALL=C sort)
curl -s -D "$tmp/page.h" -o "$tmp/page.body" "http://127.0.0.1:$port/"
got=$(header "$tmp/page.h" Content-Security-Policy)
[ "$got" = "$policy 'sha256-${want[0]}' 'sha256-${want[1]}'" ] || fail "page policy: $got"
cmp -s "$tmp/page.body" "$tmp/root/index.html" || fail "page body changed"
[ "$("$FVDEV" web hashes "$tmp/root/index.html")" = "[\"${want[0]}\",\"${want[1]}\"]" ] || fail "web hashes"

run_page() {  # port -> the DOM after the scripts ran
  timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir="$tmp/profile-$1" \
    --dump-dom "http://127.0.0.1:$1/" 2>/dev/null
}
if command -v chromium >/dev/null; then
  dom=$(run_page "$port")
  grep -q "<title>ran2</title>" <<<"$dom" || fail "inline scripts did not run: $dom"
  grep -q 'data-inline="ran"' <<<"$dom" || fail "second inline script did not run: $dom"
  grep -q 'data-eval="blocked"' <<<"$dom" || fail "eval not blocked: $dom"

  dev_port=$(free_port)
  serve "$dev_port" --dev
  curl -sI "http://127.0.0.1:$dev_port/app.js" > "$tmp/dev.h"
  [ "$(header "$tmp/dev.h" Content-Security-Policy)" = "$policy 'unsafe-eval'" ] || fail "dev policy"
  dom=$(run_page "$dev_port")
  grep -q 'data-eval="allowed"' <<<"$dom" || fail "eval blocked under --dev: $dom"
  grep -q "<title>ran2</title>" <<<"$dom" || fail "inline scripts did not run under --dev"
else
  echo "chromium not installed: browser checks skipped" >&2
fi
echo ok
