#!/bin/bash
# fvdev template validate from the outside: the exact findings texts of an
# empty record, grid boundaries, a bad placeholder and a repeated element id.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
run() {  # FILE: stdout, or the error text and its exit status
  local out errtext rc
  out=$("$F" template validate "$1" 2>"$tmp/err"); rc=$?
  errtext=$(cat "$tmp/err")
  if [ $rc -eq 0 ]; then echo "$out"; else echo "$errtext (exit $rc)"; fi
}

echo '{}' > "$tmp/empty.json"
check empty "id: template ID is required; name: template name is required; category: template category is required; category: invalid template category; format_locale: unsupported formatting locale ; settings.page_size: invalid page size; settings.orientation: invalid orientation; pages: template must have at least one page (exit 1)" \
  "$(run "$tmp/empty.json")"

"$F" template new --id t1 --name Offer --category invoice --locale en > "$tmp/new.json"
page() {  # ELEMENTS-JSON -> a one-page template file
  jq --argjson els "$1" '.pages=[{"id":"p1","order":0,"elements":$els}]' "$tmp/new.json" > "$tmp/t.json"
  echo "$tmp/t.json"
}
grid='{"id":"g","type":"grid","size":{"width":50,"height":50},"grid_rows":64,"grid_columns":64,"grid_lines":[{"orientation":"vertical","row":ROW,"column":64}]}'
check grid-63 '{"ok":true}' "$(run "$(page "[${grid/ROW/63}]")")"
check grid-64 "pages[0].elements[0].grid_lines[0]: vertical grid line is outside the grid (exit 1)" \
  "$(run "$(page "[${grid/ROW/64}]")")"
check content "pages[0].elements[0].content: {{2 *}}: unexpected end of expression (exit 1)" \
  "$(run "$(page '[{"id":"t","type":"text","size":{"width":50,"height":10},"content":"{{ 2 * }}"}]')")"
check dup-id "pages[0].elements[1].id: duplicate element ID (exit 1)" \
  "$(run "$(page '[{"id":"a","type":"text","size":{"width":5,"height":5}},{"id":"a","type":"image","size":{"width":5,"height":5}}]')")"
check stdin '{"ok":true}' "$(jq '.pages=[{"id":"p","order":0,"elements":[]}]' "$tmp/new.json" | "$F" template validate -)"
check bad-json 1 "$("$F" template validate "$tmp/missing.json" >/dev/null 2>&1; echo $?)"

[ $fails -eq 0 ] && echo "all template validate checks passed"
exit $((fails > 0))
