# Sourced by the shell tests that count failed checks: sets fails to 0 and
# defines check (silent on success, FAIL line on standard error otherwise)
# and err, the error text of a failing fvdev call ($F) or "exit 0". The test
# sets F before calling err and ends on its own summary of $fails.
# await_nonempty FILE polls until FILE has content (five minutes at most: a
# loaded machine slows a test down, never fails it).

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

await_nonempty() {  # FILE
  local _
  for _ in $(seq 1 6000); do [ -s "$1" ] && return 0; sleep 0.05; done
  return 1
}
