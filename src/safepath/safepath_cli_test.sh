#!/usr/bin/env bash
# Checks `fvdev safepath` end to end against realpath: a link out of the base
# is refused whether or not the target exists, a refused write creates
# nothing, and the size limits hold at the limit and one past.
set -euo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"

mkdir -p "$tmp/base" "$tmp/outside" "$tmp/data/in" "$tmp/data2"
ln -s "$tmp/outside" "$tmp/base/out"
base=$(realpath "$tmp/base")
outside=$(realpath "$tmp/outside")

expect_err "path \"$outside/f\" is outside the permitted directory \"$base\"" \
  "$FVDEV" safepath validate "$tmp/base" out/f
expect_err "path \"$outside/a/b/f\" is outside the permitted directory \"$base\"" \
  "$FVDEV" safepath validate "$tmp/base" out/a/b/f
if echo hi | "$FVDEV" safepath write "$tmp/base" out/a/b/f 2>/dev/null; then fail "write through link"; fi
[ -z "$(ls -A "$tmp/outside")" ] || fail "write through link created $(ls -A "$tmp/outside")"
data=$(realpath "$tmp/data")
expect_err "path \"$(realpath "$tmp/data2")/x\" is outside the permitted directory \"$data\"" \
  "$FVDEV" safepath validate "$tmp/data" "$tmp/data2/x"
expect_err "safepath: base directory is empty" "$FVDEV" safepath validate "" x
expect_err "safepath: target path is empty" "$FVDEV" safepath validate b ""

[ "$("$FVDEV" safepath validate "$tmp/data" in/new.txt)" = "$data/in/new.txt" ] || fail "validate inside"
printf 'payload' | "$FVDEV" safepath write "$tmp/data" in/deep/f.txt >/dev/null
[ "$(cat "$tmp/data/in/deep/f.txt")" = "payload" ] || fail "write inside"

printf '0123456789' >"$tmp/ten"
printf '0123456789a' >"$tmp/eleven"
[ "$("$FVDEV" safepath read "$tmp/ten" 10)" = '{"size":10}' ] || fail "read at limit"
expect_err "file \"$tmp/eleven\" exceeds the 10 byte limit" "$FVDEV" safepath read "$tmp/eleven" 10
expect_err "safepath: \"$tmp/data\" is a directory" "$FVDEV" safepath read "$tmp/data" 10
[ "$("$FVDEV" safepath check-size "$tmp/ten" 10)" = '{"ok":true}' ] || fail "check-size at limit"
expect_err "file \"$tmp/ten\" exceeds the 9 byte limit" "$FVDEV" safepath check-size "$tmp/ten" 9
echo "safepath cli: all checks passed"
