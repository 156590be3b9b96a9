#!/usr/bin/env bash
# Checks `fvdev seq` end to end: yearly numbering across a year end, the file's
# form (mode 0600 in a 0700 folder, sorted by id, no final newline), the audit
# cap, the validation texts, quarantine of a corrupt file, a numbering that
# continues a user-set next, and the refused overflow.
set -euo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
export TZ=UTC
F="$tmp/D/sequences.json"
seq_() { "$FVDEV" seq --file "$F" "$@"; }

seq_ --now 2026-03-05T10:00:00Z save \
  '{"id":"inv","format":"INV-{YYYY}-{n:0000}","reset":"yearly","start":1}' >/dev/null
expect_out '["INV-2026-0001","INV-2026-0002","INV-2026-0003"]' \
  seq_ --now 2026-03-05T10:00:00Z reserve inv 3 "batch: Offer"
expect_out '["INV-2027-0001"]' seq_ --now 2027-01-02T00:00:00Z reserve inv 1
expect_out '["INV-2027-0001","INV-2026-0003","INV-2026-0002","INV-2026-0001"]' \
  bash -c "$(printf '%q ' "$FVDEV" seq --file "$F" audit inv) | jq -c 'map(.number)'"
expect_out '"batch: Offer"' bash -c "$(printf '%q ' "$FVDEV" seq --file "$F" audit inv) | jq -c '.[3].context'"
[ "$(stat -c %a "$F")" = 600 ] || fail "file mode $(stat -c %a "$F")"
[ "$(stat -c %a "$tmp/D")" = 700 ] || fail "folder mode $(stat -c %a "$tmp/D")"
[ "$(tail -c1 "$F" | xxd -p)" = 5d ] || fail "file does not end with ]"
seq_ save '{"id":"a-first","format":"{n}"}' >/dev/null
seq_ save '{"id":"Z","format":"{n}"}' >/dev/null
expect_out '["Z","a-first","inv"]' jq -c 'map(.id)' "$F"
[ -z "$(ls -A "$tmp/D" | grep -v '^sequences.json$')" ] || fail "leftovers: $(ls -A "$tmp/D")"

# 600 at once: all texts, an audit of the newest 500.
expect_out 600 bash -c "$(printf '%q ' "$FVDEV" seq --file "$F" reserve inv 600) | jq length"
expect_out 500 bash -c "$(printf '%q ' "$FVDEV" seq --file "$F" audit inv) | jq length"

# Bad input leaves the file untouched.
before=$(sha256sum "$F")
expect_err 'invalid sequence: unknown reset policy "Monthly"' seq_ save '{"id":"x","reset":"Monthly"}'
expect_err 'invalid sequence: format must contain a {n} or {n:0000} counter token' \
  seq_ save '{"id":"x","format":"{n:5}"}'
expect_err "invalid sequence: id must be 1-64 characters of letters, digits, '-' or '_'" \
  seq_ save '{"id":"-x"}'
expect_err 'invalid sequence: step must be positive' seq_ save '{"id":"x","step":-1}'
expect_err 'invalid sequence: start must not be negative' seq_ save '{"id":"x","start":-1}'
expect_err 'invalid sequence: count must be positive' seq_ reserve inv 0
expect_err 'sequence not found: "nope"' seq_ reserve nope 1
expect_err 'sequence not found: "nope"' seq_ peek nope
expect_err 'sequence not found: "nope"' seq_ delete nope
[ "$(sha256sum "$F")" = "$before" ] || fail "bad input changed the file"

# A corrupt file is moved aside and the store opens empty.
G="$tmp/G/sequences.json"
mkdir -p "$tmp/G"
printf '{' >"$G"
out=$("$FVDEV" seq --file "$G" list 2>"$tmp/e")
[ "$out" = "[]" ] || fail "list of corrupt file: $out"
[ "$(cat "$tmp/e")" = "sequences file was corrupt and has been moved to sequences.json.corrupt" ] ||
  fail "notice: $(cat "$tmp/e")"
[ "$(cat "$G.corrupt")" = "{" ] || fail "corrupt copy: $(cat "$G.corrupt")"

# Continuing an older numbering on a monthly sequence.
seq_ --now 2026-03-05T10:00:00Z save '{"id":"m","format":"{n}","reset":"monthly","start":1,"next":57}' >/dev/null
expect_out '["57"]' seq_ --now 2026-03-20T00:00:00Z reserve m 1
expect_out '"1"' seq_ --now 2026-04-01T00:00:00Z peek m
expect_out '["1"]' seq_ --now 2026-04-01T00:00:00Z reserve m 1

# The counter never wraps.
seq_ save '{"id":"big","format":"{n}","next":9223372036854775807}' >/dev/null
if seq_ reserve big 1 >/dev/null 2>"$tmp/e"; then fail "overflowing reserve succeeded"; fi
case "$(cat "$tmp/e")" in "invalid sequence: "*) ;; *) fail "overflow error: $(cat "$tmp/e")" ;; esac
expect_out '"9223372036854775807"' seq_ peek big

expect_out '{"deleted":"big"}' seq_ delete big
expect_err 'sequence not found: "big"' seq_ get big
echo "sequence fvdev checks passed"
