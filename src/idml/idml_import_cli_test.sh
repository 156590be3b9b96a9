#!/usr/bin/env bash
# Whole-package IDML import through fvdev, checked from the outside: packages
# zipped by a committed script from hand-written parts, every part checked
# well-formed with xmllint, entries listed with unzip, results read with jq.
set -euo pipefail

FV="${FOLIVANT_BIN:?}/fvdev"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fx="$work/fx"
python3 tests/fixtures/idml/make_idml_import_fixtures.py "$fx" --large

fail() { echo "FAIL: $*" >&2; exit 1; }
check() {  # check DESCRIPTION JQ-FILTER FILE: the filter must yield true
  [ "$(jq -e "$2" "$3")" = "true" ] || fail "$1: $(head -c 3000 "$3")"
}
# refuses DESCRIPTION EXPECTED-STDERR CMD...: exit 1, the exact error, nothing on stdout
refuses() {
  local what=$1 want=$2
  shift 2
  if "$@" > "$work/out" 2> "$work/err"; then fail "$what: succeeded"; fi
  [ "$(cat "$work/err")" = "$want" ] || fail "$what: stderr $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$what: wrote to stdout"
}
import() {  # import OUT.json PACKAGE [FLAGS...]
  local out=$1
  shift
  "$FV" idml import "$@" > "$out"
}

# Every part the packages are made of is well-formed to an independent
# parser, and each package holds exactly the parts written beside it.
n=0
while IFS= read -r -d '' part; do
  xmllint --noout "$part" || fail "xmllint $part"
  n=$((n + 1))
done < <(find "$fx/parts" -name '*.xml' -print0)
[ "$n" -gt 20 ] || fail "only $n parts"
for pkg in full items missing; do
  diff <(unzip -Z1 "$fx/$pkg.idml" | sort) <(cd "$fx/parts/$pkg.idml" && find . -type f | sed 's|^\./||' | sort) \
    || fail "$pkg entries"
done

# 1. Progress: one styles, one graphic, two stories, one master spread and
# two spreads, no links.
"$FV" idml import "$fx/full.idml" --progress > "$work/full.json" 2> "$work/full.progress"
cat > "$work/want" <<'EOF'
{"stage":"reading","current":0,"total":0}
{"stage":"styles","current":0,"total":1}
{"stage":"swatches","current":0,"total":1}
{"stage":"stories","current":0,"total":2}
{"stage":"stories","current":1,"total":2}
{"stage":"spreads","current":0,"total":3}
{"stage":"spreads","current":1,"total":3}
{"stage":"spreads","current":2,"total":3}
{"stage":"completed","current":3,"total":3}
EOF
diff "$work/want" "$work/full.progress" || fail "progress"
# Without --progress nothing goes to stderr and the result is the same.
"$FV" idml import "$fx/full.idml" > "$work/full2.json" 2> "$work/full2.err"
[ ! -s "$work/full2.err" ] || fail "progress without --progress"
[ "$(jq -c '.report' "$work/full.json")" = "$(jq -c '.report' "$work/full2.json")" ] || fail "report differs"

"$FV" idml import "$fx/missing.idml" --progress > "$work/missing.json" 2> "$work/missing.progress"
check "missing spread warning" '.report.Warnings == ["could not read spread Spreads/x.xml: idml: file not found in archive: Spreads/x.xml"]' "$work/missing.json"
[ "$(grep '"spreads"\|"completed"' "$work/missing.progress" | tr -d '\n')" = \
  '{"stage":"spreads","current":0,"total":2}{"stage":"spreads","current":1,"total":2}{"stage":"completed","current":2,"total":2}' ] \
  || fail "missing spread progress: $(cat "$work/missing.progress")"

# 7. Shape of the result.
check "document and report" 'has("document") and has("report")' "$work/full.json"
check "report keys" '.report | keys_unsorted == ["PagesImported","ObjectsCreated","StoriesCreated","StylesImported","Warnings","Flattened","ExternalLinks","UnresolvedLinks"]
  and .Warnings == null and .Flattened == null and .ExternalLinks == null and .UnresolvedLinks == null' "$work/full.json"
check "empty page has nodes []" '.document.pages[1].nodes == []' "$work/full.json"
check "bounds keys" '.document.pages[0].nodes[0].bounds | keys_unsorted == ["X","Y","W","H"]' "$work/full.json"
check "text frame keeps Self" '.document.pages[0].nodes[0].id == "t1" and .document.pages[0].nodes[0].text_frame.story_ref == "u1"' "$work/full.json"

# 2. Fatal errors.
head -c 104857601 /dev/zero > "$work/big.idml"
refuses "one byte too large" "invalid IDML file: idml: file is too large (104857601 bytes; maximum 104857600)" \
  "$FV" idml import "$work/big.idml"
rm -f "$work/big.idml"
[ "$(stat -c %s "$fx/exact.idml")" = 104857600 ] || fail "exact size"
import "$work/exact.json" "$fx/exact.idml"
check "exactly 100 MiB imports" '.report.PagesImported == 2' "$work/exact.json"
rm -f "$fx/exact.idml"
refuses "no designmap" \
  "invalid IDML file: idml: parse designmap: idml: file not found in archive: designmap.xml" \
  "$FV" idml import "$fx/nodesignmap.idml"
if "$FV" idml import "$work/nope.idml" > "$work/out" 2> "$work/err"; then fail "missing path"; fi
grep -q '^idml: open file: ' "$work/err" || fail "missing path: $(cat "$work/err")"
echo "just text" > "$work/text.idml"
if "$FV" idml import "$work/text.idml" > "$work/out" 2> "$work/err"; then fail "text file"; fi
grep -q '^invalid IDML file: idml: open zip: ' "$work/err" || fail "text file: $(cat "$work/err")"
if "$FV" idml import "$fx/locked2.idml" > "$work/out" 2> "$work/err"; then fail "Locked=2"; fi
grep -q '^invalid IDML file: idml: parse designmap: ' "$work/err" || fail "Locked=2: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "Locked=2 wrote a document"

# 3. Layers.
import "$work/nolayers.json" "$fx/nolayers.idml"
check "default layers" '[.document.layers[] | [.name, .locked]] == [["Layer 1", false], ["Master Items", true]]
  and .report.StylesImported == 0' "$work/nolayers.json"
check "AB layers" '[.document.layers[].name] == ["A","B","Master Items"] and .report.StylesImported == 4
  and .document.layers[2].locked == true' "$work/full.json"
import "$work/bare.json" "$fx/barelayer.idml"
check "bare layer" '.document.layers[0] | .name == "Bare" and .visible == false and .locked == false and .printable == false' "$work/bare.json"

# 4. Placement, pages without Page elements, master copies.
check "A4 page" '.document.pages[0] | .width == 595.275590551181 and .height == 841.8897637795275
  and .margins == {"top":36,"right":36,"bottom":36,"left":36} and (.nodes | length) == 1' "$work/nolayers.json"
import "$work/items.json" "$fx/items.idml" --flatten-unsupported
check "larger overlap wins" '.document.pages[1].nodes | map(select(.provenance == null) | .name) == ["Half"]' "$work/items.json"
check "items across pages show on both" '(.document.pages[1].nodes | map(select(.provenance == "crosses onto this page from page p1") | .name)) == ["Tie"]
  and (.document.pages[0].nodes | map(select(.provenance == "crosses onto this page from page p2") | .name)) == ["Half"]' "$work/items.json"
check "moved into page space" '.document.pages[1].nodes[0].bounds == {"X":-40,"Y":100,"W":100,"H":100}
  and .document.pages[1].nodes[0].transform == [1,0,0,1,0,0]' "$work/items.json"
check "tie goes to the first page" '[.document.pages[0].nodes[].name] | index("Tie") != null' "$work/items.json"
check "master copies first" '.document.pages[0].nodes[0:2] | all(.id | startswith("mnode-"))
  and all(.flattened == true and .provenance == "master spread: m1")
  and .[0].bounds == {"X":400,"Y":700,"W":100,"H":20}
  and .[0].shape.fill.color == {"space":"cmyk","k":1,"alpha":1}' "$work/items.json"
check "copies on Master Items" '.document.layers[2].id as $m | .document.pages[0].nodes[0:2] | all(.layer_id == $m)' "$work/items.json"
check "no copies for an unknown master" '.document.pages[1].nodes | all(.flattened != true)' "$work/items.json"
check "margins from MarginPreference" '.document.pages[0].margins == {"top":10,"right":0,"bottom":0,"left":20}' "$work/items.json"
check "spreads" '.document.spreads | length == 2 and .[0] == {"id":"s1","page_ids":["p1","p2"]}' "$work/items.json"

# 5. Items.
item() { echo ".document.pages[0].nodes[] | select(.name == \"$1\")"; }
check "triangle" "$(item Tri) | .shape.path.commands | map(.op) == [\"M\",\"L\",\"L\",\"L\",\"Z\"]" "$work/items.json"
check "placeholder" '[.document.pages[0].nodes[] | select(.provenance == "Polygon path geometry unavailable" and .flattened == true)] | length == 1' "$work/items.json"
check "flattened list" '.report.Flattened == ["Master polygon mpoly flattened because it has no usable path geometry",
  "Group polygon gpoly flattened because it has no usable path geometry",
  "Polygon pnone flattened because it has no usable path geometry"]' "$work/items.json"
check "columns" '.document.pages[0].nodes[] | select(.id == "u10") | .text_frame.columns == 1 and .text_frame.column_gap == 12
  and .text_frame.story_ref == "u9" and .text_frame.next_frame_ref == "next_frame"' "$work/items.json"
check "opacity" "$(item Faded) | .opacity == 0.5 and .blend_mode == \"multiply\" and .shape.stroke.width == 2.5" "$work/items.json"
check "stroke weight 0" "$(item Tie) | .shape.stroke.width == 1" "$work/items.json"
check "colours by Self" "$(item Tie) | .shape.fill.color == {\"space\":\"cmyk\",\"m\":1,\"alpha\":1}
  and .shape.stroke.paint.color == {\"space\":\"cmyk\",\"k\":1,\"alpha\":1}" "$work/items.json"
check "image frame" "$(item Photo) | .type == \"image_frame\" and .image_frame.asset_ref == \"img1\"" "$work/items.json"
check "group children on the group's layer" '.document.layers[1].id as $b | .document.pages[0].nodes[] | select(.name == "Outer")
  | .layer_id == $b and .group.children[0].layer_id == $b and .group.children[1].group.children[0].group.children[0].flattened == true' "$work/items.json"
check "warnings" '.report.Warnings == ["named rectangles of no width or height were left out (items: 1)",
  "items outside all pages were left out (items: 1)",
  "the fill and stroke of image frames were left out: the document'"'"'s image frames carry none (items: 1)",
  "linked pictures were not read: link resolution was off (pictures: 1)",
  "text frames name a story the package does not hold; they show no text (frames: 1)"]' "$work/items.json"
# Two items lie across the pages of s1 and show on both.
check "counts" '.report.PagesImported == 3 and .report.ObjectsCreated == 15' "$work/items.json"
import "$work/items-strict.json" "$fx/items.idml"
check "without flattening" '.report.Flattened == null and .report.ObjectsCreated == 14' "$work/items-strict.json"

# 6. The line from its anchors, and a rule on its page.
check "rising line" "$(item Rise) | .bounds == {\"X\":0,\"Y\":0,\"W\":100,\"H\":100}
  and .line.path.commands == [{\"op\":\"M\",\"pts\":[0,100]},{\"op\":\"L\",\"pts\":[100,0]}]" "$work/items.json"
check "rule placed" "$(item Rule) | .bounds == {\"X\":50,\"Y\":100,\"W\":150,\"H\":0}" "$work/items.json"

# Bad input: one spread part that does not decode is one warning.
import "$work/bad.json" "$fx/badspread.idml"
check "bad spread" '(.report.Warnings | length) == 1 and (.report.Warnings[0] | startswith("failed to parse spread XML: "))
  and .report.PagesImported == 1 and .document.pages[0].id == "p1"' "$work/bad.json"

# Two real packages exported by a layout program (facing pages, a master
# applied to every page, layers, swatches). What they show:
#  - every page has the same GeometricBounds (0 0 759.69 566.93) and lies in
#    its spread where its own ItemTransform puts it, so items land on their
#    pages, in those pages' coordinates, and none is outside all pages;
#  - the master spread holds pages only, so its pages get no master copies;
#  - neither package holds a Group element;
#  - swatches are keyed by Name, so the three colours named "$ID/" collapse
#    into one swatch, while the colours of items and texts are looked up by
#    Self ("Color/u1b4") and keep their own definitions.
real4=tests/fixtures/idml/4-pages-layers-with-guides.idml
reala=tests/fixtures/idml/article-1photo.idml
for r in "$real4" "$reala"; do
  if unzip -p "$r" 'Spreads/*' 'MasterSpreads/*' | grep '<Group ' >/dev/null; then fail "$r has groups now"; fi
  while IFS= read -r entry; do
    unzip -p "$r" "$entry" | xmllint --noout - || fail "xmllint $r $entry"
  done < <(unzip -Z1 "$r" | grep '\.xml$')
done
import "$work/real4.json" "$real4" --flatten-unsupported --resolve-links
check "real: pages and spreads" '.report.PagesImported == 4 and ([.document.spreads[].page_ids | length] == [1,2,1])
  and ([.document.pages[] | [.width, .height]] | unique == [[566.9291338582677, 759.6850393700788]])
  and [.document.layers[].name] == ["Layer2","Layer 1","Master Items"]' "$work/real4.json"
check "real: every item on its page, in page coordinates" '.report.ObjectsCreated == 8
  and ([.document.pages[] | .nodes | length] == [8,0,0,0])
  and ([.document.pages[0].nodes[].bounds | .X >= 0 and .Y >= 0 and .X + .W <= 566.93 and .Y + .H <= 759.69] | all)' "$work/real4.json"
check "real: nothing outside the pages" '[.report.Warnings[]? | select(contains("outside"))] == []' "$work/real4.json"
check "real: no master copies, no groups" '[.document.pages[].nodes[] | select((.id | startswith("mnode-")) or .type == "group")] == []
  and .report.Flattened == null' "$work/real4.json"
import "$work/reala.json" "$reala" --flatten-unsupported --resolve-links
check "real article: all four items placed" '.report.PagesImported == 1 and .report.ObjectsCreated == 4
  and ([.document.pages[0].nodes[].type] == ["image_frame","text_frame","text_frame","text_frame"])
  and .report.StoriesCreated == 3' "$work/reala.json"
check "real article: the headline in the colour its Self names" '[.document.stories.u188.paragraphs[].runs[]
  | select(.text == "THE HEADLINE HERE") | .overrides.fill_color] == [{"space":"cmyk","c":0.11,"m":0.95,"y":1,"k":0.02,"alpha":1}]' "$work/reala.json"
check "real article: the outside link is not read" '(.report.UnresolvedLinks | length) == 1 and .report.ExternalLinks == null' "$work/reala.json"
check "real article: nameless colours in one swatch" '.document.swatches["$ID/"].color == {"space":"cmyk","c":0.11,"m":0.95,"y":1,"k":0.02,"alpha":1}
  and (.document.swatches | has("u1b4") | not)' "$work/reala.json"
# Read on its own, without a package to look it up in, a reference by Self
# is only a name.
[ "$("$FV" idml color-ref 'Color/u1b4' | jq -c '[.space, .spot_name]')" = '["spot","u1b4"]' ] || fail "self reference"

# Parts that fail alike (a package whose three stories are empty entries)
# are one warning with the number of times, not three.
python3 - "$work/empty-parts.idml" <<'PY'
import sys, zipfile
parts = "".join(f'<idPkg:Story src="Stories/Story_e{i}.xml"/>' for i in range(3))
dm = ('<?xml version="1.0" encoding="UTF-8"?><Document xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/'
      f'packaging" DOMVersion="8.0" Self="d">{parts}</Document>')
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("designmap.xml", dm)
    for i in range(3):
        z.writestr(f"Stories/Story_e{i}.xml", "")
PY
import "$work/empty.json" "$work/empty-parts.idml"
check "empty parts: one warning" '[.report.Warnings[] | select(startswith("failed to parse story XML"))] | length == 1
  and (.[0] | endswith("(3 times)"))' "$work/empty.json"

echo "idml import fvdev checks passed"
