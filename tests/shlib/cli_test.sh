# Sourced by the script tests that stop at the first failed check. Sets
# FVDEV (the fvdev under test, from FOLIVANT_BIN), tmp (a scratch folder)
# and pids (background processes the test starts: `pids+=($!)`); on exit
# every one of them is stopped and tmp removed. Defines
#   fail MESSAGE...            ends the test with "FAIL: MESSAGE"
#   expect_out WANT COMMAND... the command succeeds and prints exactly WANT
#   expect_err WANT COMMAND... the command fails with exactly WANT on stderr
# (expect_err leaves the command's outputs in $tmp/o and $tmp/e).

FVDEV="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_out() {  # expected-stdout command...
  local want="$1"; shift
  local got
  got=$("$@") || fail "failed: $*"
  [ "$got" = "$want" ] || fail "stdout of $*: got '$got', want '$want'"
}
expect_err() {  # expected-stderr command...
  local want="$1"; shift
  if "$@" >"$tmp/o" 2>"$tmp/e"; then fail "succeeded: $*"; fi
  [ "$(cat "$tmp/e")" = "$want" ] || fail "stderr of $*: got '$(cat "$tmp/e")', want '$want'"
}
