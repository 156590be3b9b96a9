#!/bin/bash
# The built-in template catalogue through `fvdev app run`: installation at
# start-up and on a language change, every language's catalogue, and an
# incomplete or empty catalogue (sections 1-3; the imports are in
# app_imports_cli_test.sh).
. "$(dirname "$0")/app_imports_cli_common.sh"

# ---- 1. installation at start-up and on a language change ----------------------
C="$tmp/c1"
run "$C" <<<'[["startup"],["wait","templates:ready"],["GetTemplates","all"],["shutdown"]]'
check first-list "70 70 en" "$(step GetTemplates | jq -r '.ok | "\(length) \([.[] | select(.builtin)] | length) \([.[].locale] | unique | join(","))"')"
check first-start 'Built-in template install finished: 70 of 70 written, 0 superseded removed for "en"' "$(installed)"
check first-store "70 en" "$(stored "$C")"
run "$C" <<<'[["startup"],["wait","templates:ready"],["SetLanguage","de"],["GetLanguage"],["GetTemplates","all"],["shutdown"]]'
check de-list "70 de" "$(step GetTemplates | jq -r '.ok | "\(length) \([.[].locale] | unique | join(","))"')"
check next-start 'Built-in template install finished: 0 of 70 written, 0 superseded removed for "en"
Built-in template install finished: 70 of 70 written, 70 superseded removed for "de"' "$(installed)"
check set-de '"de"' "$(step GetLanguage | jq -c .ok)"
check de-store "70 de" "$(stored "$C")"

# ---- 2. the catalogue of every language ----------------------------------------
LANGS="en en-US de fr nl es ja it hu pt-PT pt-BR"
"$F" app builtins en | jq -r '.[] | sub("^templates/en/"; "")' >"$tmp/keys.en"
check en-count 70 "$(wc -l <"$tmp/keys.en")"
check per-folder "14 brochures,13 custom,14 forms,17 invoices,12 letters" \
  "$(cut -d/ -f1 "$tmp/keys.en" | sort | uniq -c | awk '{print $1" "$2}' | paste -sd,)"
mkdir -p "$tmp/cat"
for l in $LANGS; do
  "$F" app builtins "$l" >"$tmp/paths.$l" || { check "builtins $l" ok failed; continue; }
  check "keys $l" "$(cat "$tmp/keys.en")" "$(jq -r --arg l "$l" '.[] | sub("^templates/" + $l + "/"; "")' "$tmp/paths.$l")"
  # One process writes the language's whole catalogue; each file must be the
  # bytes `app builtin-file` gives for its path (checked for one per folder).
  "$F" app builtin-files "$l" "$tmp/cat/$l" >"$tmp/written.$l" || check "builtin-files $l" ok failed
  check "written $l" "$(jq -r '.[]' "$tmp/paths.$l" | sed "s|^templates/$l/|$tmp/cat/$l/|")" "$(jq -r '.[]' "$tmp/written.$l")"
  for p in $(jq -r '.[]' "$tmp/paths.$l" | awk -F/ '!seen[$3]++'); do
    "$F" app builtin-file "$p" | cmp -s - "$tmp/cat/$l/${p#templates/*/}" || check "bytes $p" same differ
  done
  bad=$(jq -s -r --arg l "$l" '[.[] | select(.version != "1.1.0" or .locale != $l or (.builtin_rev | IN(1, 2, 3, 4, 5, 6, 7, 8) | not)
        or has("builtin"))] | length' $(find "$tmp/cat/$l" -name '*.json'))
  check "fields $l" 0 "$bad"
done
check unique-ids 770 "$(find "$tmp/cat" -name '*.json' -exec jq -r .id {} + | sort -u | wc -l)"
check us-letter 70 "$(jq -s '[.[] | select(.settings.page_size == "Letter")] | length' $(find "$tmp/cat/en-US" -name '*.json'))"
check ja-font 0 "$(jq -s '[.[] | .pages[].elements[] | .style.font_family? // empty | select(. != "Noto Sans JP")] | length' $(find "$tmp/cat/ja" -name '*.json'))"
# How many templates' name and texts differ between English and German: one
# jq over both trees, keyed by the catalogue path.
texts() {  # DIR: "<key>\t<name and texts as JSON>" per template, sorted by key
  (cd "$1" && find . -name '*.json' -print0 | LC_ALL=C sort -z |
    xargs -0 jq -r '[input_filename, ([.name, (.pages[].elements[] | .content? // empty)] | tojson)] | @tsv')
}
differ=$(LC_ALL=C join -t "$(printf '\t')" <(texts "$tmp/cat/en") <(texts "$tmp/cat/de") | awk -F'\t' '$2 != $3' | wc -l)
[ "$differ" -ge 60 ] || check german-texts ">= 60" "$differ"
"$F" template validate-dir "$tmp/cat" >"$tmp/valid.json" || check validate-dir ok failed
jq -r '.invalid[] | "invalid: \(.file): \(.error)"' "$tmp/valid.json" >&2
check migrate-validate "770 0" "$(jq -r '"\(.checked) \(.invalid | length)"' "$tmp/valid.json")"

# A few catalogue templates render: their texts come out of the PDF, and the
# Japanese one draws with the built-in Japanese face.
for t in ja/invoices/classic-blue de/letters/formal-red en-US/custom/certificate-teal; do
  n=$(echo "$t" | tr / _)
  "$F" template migrate "$tmp/cat/$t.json" | jq .template >"$tmp/$n.json"
  "$F" folv write "$tmp/$n.json" "$tmp/$n.folv" >/dev/null
  echo '{"invoice":{"total":"12.00"},"customer":{"name":"Ada"},"recipient":{"name":"Bob"}}' |
    "$FOLIVANT_BIN/folivant-cli" render --template "$tmp/$n.folv" --data - --output "$tmp/$n.pdf" >/dev/null ||
    check "render $t" ok failed
done
check render-ja 1 "$(pdftotext "$tmp/ja_invoices_classic-blue.pdf" - | grep -c '^請求書$')"
check render-ja-font 1 "$(pdffonts "$tmp/ja_invoices_classic-blue.pdf" | grep -c 'NotoSansJP')"
check render-de 1 "$(pdftotext "$tmp/de_letters_formal-red.pdf" - | grep -c "Bei Fragen rufen Sie mich gerne an")"
check render-us "612x792" "$(pdfinfo "$tmp/en-US_custom_certificate-teal.pdf" | awk '/^Page size:/{printf "%.0fx%.0f", $3, $5}')"

# ---- 3. an incomplete and an empty catalogue -----------------------------------
T="$tmp/tree"
mkdir -p "$T/en/invoices" "$T/de/invoices"
cp "$tmp/cat/en/invoices/classic-blue.json" "$T/en/invoices/x.json"
cp "$tmp/cat/en/invoices/modern-blue.json" "$T/en/invoices/y.json"
cp "$tmp/cat/de/invoices/modern-blue.json" "$T/de/invoices/y.json"
C="$tmp/c3"
run "$C" --builtins "$T" <<<'[["startup"],["wait","templates:ready"],["SetLanguage","de"],["GetLanguage"],["shutdown"]]'
check incomplete 'built-in template catalog for "de" is incomplete: missing templates/de/invoices/x.json' "$(cause SetLanguage)"
check unchanged-lang '"en"' "$(step GetLanguage | jq -c .ok)"
check unchanged-store "2 en" "$(stored "$C")"
rm -rf "$T/en"
check empty-en 'built-in English template catalog is empty' "$("$F" app builtins --builtins "$T" de 2>&1)"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "ok"
