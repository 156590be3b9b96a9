#!/bin/bash
# fvdev's help: `fvdev --help` is an index, one line per area naming its
# operations, and `fvdev AREA --help` gives each of those operations with
# its arguments; the two agree for every area, and a wrong name points to
# the help that lists the right ones.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"

"$F" --help >"$T/index"
check "help exits 0" 0 "$?"
check "help names the area form" 1 "$(grep -c '^       fvdev <area> --help' "$T/index")"
"$F" >"$T/bare" 2>/dev/null
check "no arguments: the index, exit 1" "1 same" "$? $(cmp -s "$T/index" "$T/bare" && echo same)"
sed -n '/^areas and their operations:$/,$p' "$T/index" | tail -n +2 >"$T/areas"
areas=$(wc -l <"$T/areas")
check "an index of areas, not of operations" yes "$([ "$areas" -ge 40 ] && [ "$(wc -l <"$T/index")" -lt 100 ] && echo yes)"
total=0
while read -r area ops; do
  "$F" "$area" --help >"$T/area" 2>"$T/area.err"
  check "$area --help exits 0" "0 " "$? $(cat "$T/area.err")"
  # Each operation the index names is one line "  fvdev AREA OP ARGS...".
  check "$area: the operations of its index line" "$ops" "$(awk '{print $3}' "$T/area" | paste -sd' ')"
  check "$area: each line names the area" "" "$(grep -v "^  fvdev $area [^ ]" "$T/area")"
  total=$((total + $(wc -l <"$T/area")))
done <"$T/areas"
check "every operation in some area's help" yes "$([ "$total" -ge 300 ] && echo yes)"
check "help of a missing area" "unknown area or missing operation; see fvdev help" "$(err nosuch --help)"
check "a wrong operation points to its area's help" "unknown operation pdf nosuch; see fvdev pdf --help" "$(err pdf nosuch)"
check "an area alone still lists its operations, exit 1" \
  "missing operation; base has:" "$(err base | head -n 1)"

echo "$fails failure(s)"
[ "$fails" -eq 0 ]
