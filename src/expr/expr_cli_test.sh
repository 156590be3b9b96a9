#!/usr/bin/env bash
# Checks `fvdev expr` and the `fvdev i18n` formatters end to end: exact bytes
# of regional amounts (od), the documented error texts on standard error,
# fixed-point rounding against coreutils printf, and very long prefix chains
# and sums read from standard input.
set -euo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"

# The "text" of a render result as raw bytes in od's hex form.
text_hex() {
  "$@" | /usr/bin/python3 -c 'import json,sys; sys.stdout.buffer.write(json.load(sys.stdin)["text"].encode())' |
    od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}
hex_of() { printf '%s' "$1" | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

echo '{"totals":{"total":1234.5}}' >"$tmp/d.json"
render=("$FVDEV" expr render --data "$tmp/d.json")
expect_out "$(hex_of 'Summe: 1.234,50') c2 a0 e2 82 ac" text_hex "${render[@]}" --locale de-DE 'Summe: {{ currency(totals.total) }}'
expect_out "$(hex_of 'Summe: 1') e2 80 af $(hex_of '234.50') c2 a0 $(hex_of CHF)" \
  text_hex "${render[@]}" --locale fr-CH 'Summe: {{ currency(totals.total) }}'
# Yen amounts have no decimals: 1,234.5 rounds half away from zero.
expect_out "$(hex_of 'Summe: ¥1,235')" text_hex "${render[@]}" --locale ja-JP 'Summe: {{ currency(totals.total) }}'
expect_out '{"text":"1,23,45,678","problems":[]}' "$FVDEV" expr render --locale en-IN '{{ number(12345678, 0) }}'

expect_out '{"text":"Sum: {{ 1 + }}","problems":["1 +: unexpected end of expression"]}' "$FVDEV" expr render 'Sum: {{ 1 + }}'
expect_out '{"text":"{{}}","problems":[": empty expression"]}' "$FVDEV" expr render '{{}}'
expect_out '{"text":"{{","problems":[]}' "$FVDEV" expr render "{{ '{{' }}"
expect_out '{"text":"Hello {{ name }}!","problems":[]}' "$FVDEV" expr render 'Hello {{ name }}!'
expect_out '{"text":"Hello friend!","problems":[]}' "$FVDEV" expr render --fallback friend 'Hello {{ name }}!'
/usr/bin/python3 -c "import sys; sys.stdout.write('a' * (2 << 20) + '{{ x }}')" >"$tmp/big.txt"
"$FVDEV" expr render - <"$tmp/big.txt" >"$tmp/big.json"
/usr/bin/python3 - "$tmp/big.json" "$tmp/big.txt" <<'EOF' || fail "2 MiB render"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["text"] == open(sys.argv[2]).read(), "text changed"
assert d["problems"] == ["text too long to evaluate bindings"], d["problems"]
EOF

expect_err 'unexpected "+" at position 0' "$FVDEV" expr eval '+5'
expect_err 'invalid number "1.2.3" at position 0' "$FVDEV" expr eval '1.2.3'
expect_err "unexpected character '=' at position 2" "$FVDEV" expr eval 'a = b'
expect_err 'cannot apply "*" to non-numeric values' "$FVDEV" expr eval "'a' * 2"
expect_err 'division by zero' "$FVDEV" expr eval '10 % 0.5'
expect_err 'unknown function "foo"' "$FVDEV" expr eval 'foo(1)'
expect_err 'malformed argument list for sum()' "$FVDEV" expr eval 'sum(1 2)'
p32=$(printf '(%.0s' $(seq 32)); q32=$(printf ')%.0s' $(seq 32))
expect_err 'expression nested too deeply' "$FVDEV" expr eval "${p32}x${q32}"
expect_out '{"kind":"null","text":""}' "$FVDEV" expr eval "${p32:1}x${q32:1}"

echo '{"m":{"b":2,"a":"x"},"n":{"n":1500000}}' >"$tmp/m.json"
eval_m=("$FVDEV" expr eval --data "$tmp/m.json")
expect_out '{"kind":"number","text":"0.3"}' "${eval_m[@]}" '0.1 + 0.2'
expect_out '{"kind":"number","text":"100000000000000000000"}' "${eval_m[@]}" '100000000000000000000'
expect_out '{"kind":"map","text":"map[a:x b:2]"}' "${eval_m[@]}" 'm'
expect_out '{"kind":"map","text":"map[n:1.5e+06]"}' "${eval_m[@]}" 'n'
expect_out '{"kind":"number","text":"-0"}' "${eval_m[@]}" 'ceil(0 - 0.5)'
expect_out '{"kind":"number","text":"6"}' "${eval_m[@]}" "'2' * '3'"
# Rounding decides on the decimal value: 1.005 is just below the half in binary.
expect_out '{"kind":"number","text":"1.01"}' "${eval_m[@]}" 'round(1.005, 2)'
expect_out '{"kind":"string","text":"Total: 6"}' "${eval_m[@]}" "'Total: ' + 2 * 3"

expect_out '5 de marzo de 2024' "$FVDEV" i18n date 2024-03-05T00:00:00Z long es-ES
expect_out '2024. március 5.' "$FVDEV" i18n date 2024-03-05T00:00:00Z long hu-HU
expect_out '2024年3月5日' "$FVDEV" i18n date 2024-03-05T00:00:00Z long ja-JP
expect_out '5.3.2024' "$FVDEV" i18n date 2024-03-05T00:00:00Z short fi-FI
expect_out '{"ok":true,"time":"2024-03-04T00:00:00Z"}' "$FVDEV" i18n parse-date 03/04/2024 en-US
expect_out '{"ok":true,"time":"2024-04-03T00:00:00Z"}' "$FVDEV" i18n parse-date 03/04/2024 en-GB
expect_out '{"ok":false}' "$FVDEV" i18n parse-date 31.02.2024
expect_out '{"ok":false}' "$FVDEV" i18n parse-date '5 März 2024'

# Fixed-point rounding of the exact binary value: exact ties against
# coreutils printf (which reads into long double, so only values exact in
# both are compared), every value against Python's correctly rounded doubles.
for pair in "0.125 2" "0.375 2" "1234.5 0" "2.5 0" "3.5 0" "0.0625 3" "1e15 3"; do
  set -- $pair
  want=$(LC_ALL=C /usr/bin/printf "%.${2}f" "$1")
  got=$("$FVDEV" i18n number "$1" "$2" en-US | tr -d ,)
  [ "$got" = "$want" ] || fail "number $1 $2: got '$got', printf gives '$want'"
done
for pair in "0.615 2" "1.005 2" "2.675 2" "1e22 1" "123456.789 10" "-0.001 2"; do
  set -- $pair
  want=$(/usr/bin/python3 -c "import sys; print('%.*f' % (int(sys.argv[2]), float(sys.argv[1])))" "$1" "$2")
  got=$("$FVDEV" i18n number "$1" "$2" en-US | tr -d ,)
  [ "$got" = "$want" ] || fail "number $1 $2: got '$got', python gives '$want'"
done

# Deep trees from standard input, well past the nesting limit.
/usr/bin/python3 -c "import sys; sys.stdout.write('-' * 1048576 + '1')" >"$tmp/minus.txt"
expect_out '{"kind":"number","text":"1"}' "$FVDEV" expr eval - <"$tmp/minus.txt"
/usr/bin/python3 -c "import sys; sys.stdout.write('+'.join(['1'] * 200000))" >"$tmp/sum.txt"
expect_out '{"kind":"number","text":"200000"}' "$FVDEV" expr eval - <"$tmp/sum.txt"
/usr/bin/python3 -c "import sys; sys.stdout.write('!' * 500000 + 'true')" >"$tmp/not.txt"
expect_out '{"kind":"bool","text":"true"}' "$FVDEV" expr eval - <"$tmp/not.txt"

expect_out '{"visible":true,"error":"unexpected end of expression"}' "$FVDEV" expr condition 'qty >'
echo '{"qty":"0"}' >"$tmp/q.json"
expect_out '{"visible":false}' "$FVDEV" expr condition --data "$tmp/q.json" '{{ qty > 0 }}'
echo "ok"
