#!/usr/bin/env bash
# Checks `fvdev log` output with outside tools: jq reads every line, GNU date
# parses the times, and the redaction and ring rules hold end to end.
set -euo pipefail
FVDEV="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Debug switch and timing line.
out=$(FOLIVANT_DEBUG=" OFF " "$FVDEV" log timing x.y)
[ -z "$out" ] || fail "timing with debug off printed: $out"
out=$(FOLIVANT_DEBUG=00 "$FVDEV" log timing x.y)
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "expected one timing line: $out"
printf '%s' "$out" | jq -e '.msg == "operation timing" and .operation == "x.y" and
  (.duration_ms | type == "number" and . == floor)' >/dev/null || fail "timing line: $out"

# Line layout, times and redaction.
cat >"$tmp/records.json" <<'JSON'
[
  {"level": 0, "msg": "hello", "attrs": [{"key": "apiToken", "value": 42}, {"key": "n", "value": 1.5}]},
  {"level": 8, "msg": "login password=abc;x", "attrs": [{"key": "auth", "value": "Bearer abc def"}]},
  {"level": 8, "msg": "get", "attrs": [{"key": "error", "value": {"error": "GET https://h/x?token=abc&b=1 failed"}}]},
  {"level": 4, "msg": "multi\nline \"quoted\"", "group": "export", "attrs": [{"key": "path", "value": "a\nb"}]},
  {"level": 10, "msg": "higher", "attrs": []}
]
JSON
"$FVDEV" log emit "$tmp/records.json" >"$tmp/lines"
[ "$(wc -l <"$tmp/lines")" -eq 5 ] || fail "expected 5 lines"
while IFS= read -r line; do
  printf '%s' "$line" | jq -e . >/dev/null || fail "not JSON: $line"
  [ "$(printf '%s' "$line" | jq -r 'keys_unsorted[:3]|join(",")')" = "time,level,msg" ] ||
    fail "key order: $line"
  date -d "$(printf '%s' "$line" | jq -r .time)" >/dev/null || fail "time: $line"
done <"$tmp/lines"
jq -s -e '.[0].apiToken == "[REDACTED]" and .[0].n == 1.5' "$tmp/lines" >/dev/null || fail "key redaction"
jq -s -e '.[1].msg == "login password=[REDACTED];x" and .[1].auth == "Bearer [REDACTED] def"' \
  "$tmp/lines" >/dev/null || fail "value redaction"
jq -s -e '.[2].error == "GET https://h/x?token=[REDACTED]&b=1 failed"' "$tmp/lines" >/dev/null ||
  fail "error redaction in the line"
jq -s -e '.[3].export.path == "a\nb"' "$tmp/lines" >/dev/null || fail "group nesting"
jq -s -e '.[4].level == "ERROR+2"' "$tmp/lines" >/dev/null || fail "level name"

# The ring.
"$FVDEV" log ring "$tmp/records.json" >"$tmp/ring"
jq -e 'length == 3 and .[0].message == "login password=[REDACTED];x" and
  .[1].attributes.error == "GET https://h/x?token=[REDACTED]&b=1 failed" and
  .[2].level == "ERROR+2"' "$tmp/ring" >/dev/null || fail "ring: $(cat "$tmp/ring")"
/usr/bin/python3 - "$tmp/many.json" <<'PY'
import json, sys
recs = [{"level": 8, "msg": "e%d" % i, "group": "export", "attrs": [{"key": "path", "value": "/p"}]} for i in range(101)]
recs.insert(0, {"level": 0, "msg": "info"})
json.dump(recs, open(sys.argv[1], "w"))
PY
"$FVDEV" log ring "$tmp/many.json" | jq -e 'length == 100 and .[0].message == "e1" and
  .[99].message == "e100" and .[0].attributes["export.path"] == "/p"' >/dev/null || fail "ring of 101"
echo "applog cli: all checks passed"
