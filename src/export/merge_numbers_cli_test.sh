#!/usr/bin/env bash
# Numbers from data read as the data means them, through the real merge and
# read back with pdftotext, each figure computed with Python's decimal
# module: ambiguous texts and a declared numberFormat, invoices without
# items, an item without an amount, blanks that do not group in threes, a
# JSON fraction beyond a double's digits, XLSX cells by their stored value
# (merge_numbers_cli_test.py has the table).
set -uo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
export TMPDIR="$tmp"
/usr/bin/python3 "$(dirname "$0")/merge_numbers_cli_test.py" "$FVDEV" || fail "merged numbers"
echo PASS
