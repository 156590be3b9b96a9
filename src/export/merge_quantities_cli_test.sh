#!/usr/bin/env bash
# Item quantities on the built-in invoices, merged and read back with
# pdftotext: a number prints with the digits it has and the template's
# decimal separator (0.75 is "0,75" in German and Hungarian), is never
# grouped or padded, and a quantity written as text ("2-3") prints as
# written. One table: language x design x quantity.
set -uo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
cd "$tmp" || exit 1
mkdir -p tmp && export TMPDIR="$tmp/tmp"
cat >q.json <<'JSON'
[{"invoice": {"number": "Q-1", "date": "02/03/2026", "due_date": "16/03/2026", "tax_rate": 20},
  "company": {"name": "Northwind Trading Ltd"}, "customer": {"name": "Hart & Co"},
  "items": [
    {"position": "1", "description": "Alpha", "quantity": 0.75, "unit": "kg", "unit_price": 4, "amount": 3},
    {"position": "2", "description": "Bravo", "quantity": 2, "unit": "pcs", "unit_price": 5, "amount": 10},
    {"position": "3", "description": "Charlie", "quantity": 1000, "unit": "pcs", "unit_price": 0.01, "amount": 10},
    {"position": "4", "description": "Delta", "quantity": "2-3", "unit": "h", "unit_price": 2.5, "amount": 7.5}]}]
JSON
echo '{"type": "json", "path": "q.json"}' >src.json

fails=0
# language design: then "item quantity" pairs, each printed right after its
# item's description on the item's line.
while read -r lang design want; do
  [ -z "$lang" ] && continue
  "$FVDEV" app builtin-file "templates/$lang/invoices/$design.json" >"t-$lang-$design.json" ||
    fail "export $lang $design"
  out="out-$lang-$design"
  if ! "$FVDEV" batch run --template "t-$lang-$design.json" --source src.json --out "$out" \
    --pattern 'Q-{{invoice.number}}' >"res-$lang-$design.json" 2>/dev/null; then
    echo "FAIL $lang $design: exit status; $(head -c 500 "res-$lang-$design.json")" >&2
    fails=$((fails + 1))
    continue
  fi
  text=$(pdftotext -raw "$out/Q-Q-1.pdf" - 2>/dev/null)
  for pair in ${want//;/ }; do
    item=${pair%%=*} qty=${pair#*=}
    line=$(grep -m1 "$item " <<<"$text")
    if [[ "$line" != *"$item $qty "* ]]; then
      echo "FAIL $lang $design: $item: want \"$qty\", line reads \"$line\"" >&2
      fails=$((fails + 1))
    fi
  done
done <<'TABLE'
en classic-blue  Alpha=0.75;Bravo=2;Charlie=1000;Delta=2-3
de classic-blue  Alpha=0,75;Bravo=2;Charlie=1000;Delta=2-3
hu classic-blue  Alpha=0,75;Bravo=2;Charlie=1000;Delta=2-3
en modern-blue   Alpha=0.75;Bravo=2;Charlie=1000;Delta=2-3
de modern-blue   Alpha=0,75;Bravo=2;Charlie=1000;Delta=2-3
hu compact-blue  Alpha=0,75;Bravo=2;Charlie=1000;Delta=2-3
TABLE

[ "$fails" -eq 0 ] || fail "$fails case(s) failed"
echo PASS
