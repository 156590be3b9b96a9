#!/usr/bin/env bash
# The idml area of fvdev, checked from the outside: packages made by a
# committed script and counted with zipinfo, entry bytes compared with
# sha256sum, parts checked well-formed with xmllint, JSON shape with jq.
set -euo pipefail

FV="${FOLIVANT_BIN:?}/fvdev"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fx="$work/fx"
python3 tests/fixtures/idml/make_idml_fixtures.py "$fx"

fail() { echo "FAIL: $*" >&2; exit 1; }
check() {  # check DESCRIPTION JQ-FILTER FILE: the filter must yield true
  [ "$(jq -e "$2" "$3")" = "true" ] || fail "$1: $(cat "$3")"
}
# refuses DESCRIPTION EXPECTED-STDERR CMD...: exit 1, the exact error, nothing on stdout
refuses() {
  local what=$1 want=$2
  shift 2
  if "$@" > "$work/out" 2> "$work/err"; then fail "$what: succeeded"; fi
  [ "$(cat "$work/err")" = "$want" ] || fail "$what: stderr $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$what: wrote to stdout"
}

# Identifiers and colour readers.
[ "$("$FV" idml sanitize '$ID/a b/[c]')" = a_b_c ] || fail sanitize
[ "$("$FV" idml sanitize 'ParagraphStyle/$ID/[No paragraph style]')" = ParagraphStyle_No_paragraph_style ] || fail sanitize2
[ "$("$FV" idml color-ref 'Color/C=100 M=0 Y=0 K=0')" = '{"space":"cmyk","c":1,"alpha":1}' ] || fail cmyk-ref
[ "$("$FV" idml color-ref 'Color/Paper')" = '{"space":"gray","gray":1,"alpha":1}' ] || fail paper
[ "$("$FV" idml color-ref 'Color/u1a')" = '{"space":"spot","spot_name":"u1a","spot_tint":1,"alternate":{"space":"gray","alpha":1},"alpha":1}' ] || fail spot
[ "$("$FV" idml color-ref 'None')" = '{"space":"rgb"}' ] || fail none
[ "$("$FV" idml color-ref 'Color/None')" = '{"space":"rgb"}' ] || fail color-none
[ "$("$FV" idml cmyk 'C=10 K=50 Q=7 M')" = '{"space":"cmyk","c":0.1,"k":0.5,"alpha":1}' ] || fail cmyk
[ "$("$FV" idml floats '10 x 20 30')" = '[10,20,30]' ] || fail floats
[ "$("$FV" idml floats '')" = '[]' ] || fail floats-empty

# Every part the fixtures hold as valid XML is well-formed to an independent
# parser, so a refusal below is ours, not a syntax slip of the fixture.
for f in graphic graphic-latin1 styles styles-12pt styles-spacebefore story story-empty; do
  xmllint --noout "$fx/$f.xml" || fail "xmllint $f"
done

# Graphic part.
"$FV" idml graphic "$fx/graphic.xml" > "$work/g.json"
check "magenta" '.document.swatches.Magenta == {"name":"Magenta","color":{"space":"cmyk","m":1,"alpha":1},"tint":1}' "$work/g.json"
check "orange" '.document.swatches.Orange.color.g == 0.5019607843137255 and .document.swatches.Orange.color.r == 1' "$work/g.json"
check "unparseable" '.document.swatches.X.color == {"space":"gray","alpha":1}
  and .report.Warnings == ["unparseable color \"X\" (space=CMYK, values=\"0 100 0\")"]' "$work/g.json"
check "spot with three values" '.document.swatches.Spot3.color.alternate == {"space":""}' "$work/g.json"
check "later Z wins" '.document.swatches.Z.color == {"space":"rgb","b":1,"alpha":1}' "$work/g.json"
check "report shape" '.report | keys_unsorted == ["PagesImported","ObjectsCreated","StoriesCreated","StylesImported","Warnings","Flattened","ExternalLinks","UnresolvedLinks"]
  and .Flattened == null and .ExternalLinks == null and .UnresolvedLinks == null' "$work/g.json"
for f in graphic-latin1 graphic-entities; do
  "$FV" idml graphic "$fx/$f.xml" > "$work/bad.json"
  check "$f refused" '(.document | has("swatches") | not) and (.report.Warnings | length) == 1
    and (.report.Warnings[0] | startswith("failed to parse graphic XML: "))' "$work/bad.json"
done

# Styles part.
"$FV" idml styles "$fx/styles.xml" > "$work/s.json"
check "hanging indent" '.document.paragraph_styles.ParagraphStyle_Hang.indent_first == -12
  and .document.paragraph_styles.ParagraphStyle_Hang.indent_left == -5' "$work/s.json"
check "no paragraph style id" '.document.paragraph_styles | has("ParagraphStyle_No_paragraph_style")' "$work/s.json"
check "font keys" '.document.fonts | keys == ["DemoSerif","DemoSerif-BoldItalic"]' "$work/s.json"
check "styles counted" '.report.StylesImported == 4 and .report.Warnings == null' "$work/s.json"
for f in styles-12pt styles-spacebefore; do
  "$FV" idml styles "$fx/$f.xml" > "$work/bad.json"
  check "$f refused" '(.document | has("paragraph_styles") | not) and .report.StylesImported == 0
    and (.report.Warnings | length) == 1 and (.report.Warnings[0] | startswith("failed to parse styles XML: "))' "$work/bad.json"
done

# Story part.
"$FV" idml story "$fx/story.xml" > "$work/t.json"
check "one run" '.document.stories.u1a.paragraphs | length == 1 and (.[0].runs | length) == 1
  and .[0].runs[0].text == "Hello\nWorld"' "$work/t.json"
check "formatting only: no font" '.document | has("fonts") | not' "$work/t.json"
check "story map" '.story_map == {"u1a":"u1a"} and .report.StoriesCreated == 1' "$work/t.json"
"$FV" idml story "$fx/story-empty.xml" > "$work/e.json"
check "empty story" '.document.stories.u2.paragraphs == null and .report.StoriesCreated == 1 and .report.Flattened == null' "$work/e.json"

# Archives: zipinfo counts the entries first, so the limit is tested on what
# the directory really holds.
[ "$(zipinfo -1 "$fx/entries10000.idml" | wc -l)" -eq 10000 ] || fail "fixture 10000"
[ "$(zipinfo -1 "$fx/entries10001.idml" | wc -l)" -eq 10001 ] || fail "fixture 10001"
[ "$("$FV" idml archive "$fx/entries10000.idml")" = '{"entries":10000}' ] || fail "10000 entries"
refuses "10001 entries" "idml: archive contains too many entries (10001; maximum 10000)" \
  "$FV" idml archive "$fx/entries10001.idml"
zipinfo -l "$fx/big-declared.idml" | grep ' 67108865 ' >/dev/null || fail "fixture big-declared"
refuses "declared too large" 'idml: archive entry "big.xml" is too large (67108865 bytes; maximum 67108864)' \
  "$FV" idml archive "$fx/big-declared.idml"
[ "$(zipinfo -1 "$fx/duplicate.idml" | grep -c '^Stories/s.xml$')" -eq 2 ] || fail "fixture duplicate"
refuses "duplicate" 'idml: duplicate archive entry "Stories/s.xml"' "$FV" idml archive "$fx/duplicate.idml"

"$FV" idml read "$fx/zeros64.idml" Stories/s.xml | sha256sum > "$work/ours"
head -c 67108864 /dev/zero | sha256sum > "$work/theirs"
cmp -s "$work/ours" "$work/theirs" || fail "64 MiB entry not read whole"
refuses "inflates past 64 MiB" 'idml: archive entry "Stories/s.xml" exceeds the 67108864 byte limit' \
  "$FV" idml read "$fx/over64.idml" Stories/s.xml
refuses "inflates past its declared size" 'idml: archive entry "Stories/s.xml" is larger than its declared size (10 bytes)' \
  "$FV" idml read "$fx/liar.idml" Stories/s.xml
refuses "case" "idml: file not found in archive: stories/s.xml" "$FV" idml read "$fx/names.idml" stories/s.xml
refuses "dot slash" "idml: file not found in archive: ./Stories/s.xml" "$FV" idml read "$fx/names.idml" ./Stories/s.xml
[ "$("$FV" idml read "$fx/names.idml" Stories/s.xml)" = "<x>é</x>" ] || fail "read exact name"

# A real package: every part it lists converts without a warning.
real=tests/fixtures/idml/article-1photo.idml
[ "$("$FV" idml archive "$real")" = "{\"entries\":$(zipinfo -1 "$real" | wc -l)}" ] || fail "real archive"
"$FV" idml read "$real" Resources/Graphic.xml > "$work/rg.xml"
"$FV" idml read "$real" Resources/Styles.xml > "$work/rs.xml"
"$FV" idml read "$real" Stories/Story_u19f.xml > "$work/rt.xml"
unzip -p "$real" Resources/Styles.xml | cmp -s - "$work/rs.xml" || fail "real styles bytes"
"$FV" idml graphic "$work/rg.xml" > "$work/rg.json"
check "real swatches" '(.document.swatches | length) > 3 and .report.Warnings == null
  and .document.swatches["C=100 M=0 Y=0 K=0"].color == {"space":"cmyk","c":1,"alpha":1}' "$work/rg.json"
"$FV" idml styles "$work/rs.xml" > "$work/rs.json"
check "real styles" '.report.StylesImported > 2 and .report.Warnings == null' "$work/rs.json"
"$FV" idml story "$work/rt.xml" > "$work/rt.json"
# Its text sits inside structure tags (XMLElement), read through like plain
# text: every character of its Content elements arrives.
check "real story" '.report.StoriesCreated == 1 and .report.Warnings == null
  and .story_map == {"u19f":"u19f"}' "$work/rt.json"
want=$(python3 -c 'import sys, xml.etree.ElementTree as ET
print(sum(len("".join((e.text or "").split())) for e in ET.parse(sys.argv[1]).iter() if e.tag.endswith("Content")))' "$work/rt.xml")
got=$(jq -r '[.document.stories.u19f.paragraphs[].runs[].text] | join("") | gsub("\\s"; "") | length' "$work/rt.json")
[ "$want" -gt 400 ] && [ "$got" = "$want" ] || fail "real story text: $got of $want characters"

echo "idml fvdev checks passed"
