#!/usr/bin/env bash
# The built-in invoices' money checked from the outside on a small run: 50
# random invoices merged into each invoice design with the real tool, the
# printed subtotal, tax, total and rate read back with pdftotext and compared
# with Python's decimal computation on the printed lines
# (scripts/invoice_money_check.py; its full run of 10,000 is a measurement).
set -euo pipefail
bin="${FOLIVANT_BIN:-build/bin}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
python3 "$(dirname "$0")/../../scripts/invoice_money_check.py" --count 50 --seed 7 \
  --fvdev "$bin/fvdev" --keep "$tmp" >"$tmp/out.txt" || { cat "$tmp/out.txt"; exit 1; }
echo "ok"
