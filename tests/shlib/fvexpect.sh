# Sourced by the shell tests that count failed checks: sets fails to 0 and
# defines check (silent on success, FAIL line on standard error otherwise)
# and err, the error text of a failing fvdev call ($F) or "exit 0". The test
# sets F before calling err and ends on its own summary of $fails.

fails=0

check() {  # NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]" >&2
    fails=$((fails + 1))
  fi
}

err() {  # ARGS...: the error text of "$F" ARGS, or "exit 0" when it succeeds
  local out
  if out=$("$F" "$@" 2>&1 >/dev/null); then echo "exit 0"; else echo "$out"; fi
}
