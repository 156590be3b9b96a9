# Sourced by the shell tests that compare a name's wanted and got texts.
# Sets FV (the fvdev under test, from FOLIVANT_BIN), WORK (a temporary folder
# removed on exit) and fail (1 once a check failed; the test ends with
# `exit $fail`), and defines check and err_of.

FV="${FOLIVANT_BIN:?}/fvdev"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail=0

check() {  # check NAME WANT GOT
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  want: $2"; echo "  got:  $3"; fail=1
  else
    echo "ok   $1"
  fi
}

# The message of a failing fvdev run: its standard error alone.
err_of() { "$FV" "$@" 2>&1 >/dev/null || true; }
