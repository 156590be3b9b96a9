#!/usr/bin/env bash
# docs/merging-data.md lists, per built-in design, the fields its template
# reads: the tables must be the ones the templates give today.
set -uo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
python3 "$root/scripts/merge_guide_fields.py" "$FVDEV" "$root/docs/merging-data.md" --check ||
  fail "the field tables of docs/merging-data.md differ from the templates; run scripts/merge_guide_fields.py"
echo PASS
