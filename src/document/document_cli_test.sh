#!/usr/bin/env bash
# The document and color areas of fvdev, checked from the outside: JSON shape
# with jq, colour conversion against Little CMS's transicc.
set -euo pipefail

FV="${FOLIVANT_BIN:?}/fvdev"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
check() {  # check DESCRIPTION JQ-FILTER FILE: the filter must yield true
  [ "$(jq -e "$2" "$3")" = "true" ] || fail "$1: $(cat "$3")"
}

# A new document.
"$FV" document new Report > "$work/doc.json"
check "meta" '.meta.title == "Report" and .meta.language == "en" and .meta.version == "1.0.0"
  and (.meta | has("author") | not) and (.meta.created | type) == "string"' "$work/doc.json"
check "pages null" 'has("pages") and .pages == null' "$work/doc.json"
check "one layer" '.layers | length == 1 and .[0].name == "Layer 1" and .[0].visible and .[0].printable
  and (.[0].locked | not) and .[0].opacity == 1 and .[0].blend_mode == "normal"' "$work/doc.json"
check "colour context" '.color_context.working_rgb == {"name":"sRGB IEC61966-2.1","color_space":"rgb"}
  and .color_context.working_cmyk == {"name":"US Web Coated (SWOP) v2","color_space":"cmyk"}
  and .color_context.rendering_intent == "relative_colorimetric"' "$work/doc.json"
for key in spreads stories paragraph_styles character_styles object_styles assets swatches fonts; do
  check "no $key" "has(\"$key\") | not" "$work/doc.json"
done

# A page and its content rectangle.
"$FV" document page 0 612 792 > "$work/page.json"
check "page" '.nodes == [] and .bleed == {"top":0,"right":0,"bottom":0,"left":0}
  and .margins == {"top":36,"right":36,"bottom":36,"left":36}
  and (has("grid") | not) and (has("baseline_grid") | not)' "$work/page.json"
[ "$("$FV" document content-rect "$work/page.json")" = '{"X":36,"Y":36,"W":540,"H":720}' ] || fail "content rect"

# The ellipse path.
"$FV" document ellipse 0 0 10 5 > "$work/ellipse.json"
check "ellipse" '(.commands | length) == 6 and .commands[0] == {"op":"M","pts":[10,0]}
  and .commands[1].op == "C" and .commands[1].pts[4:] == [0,5] and .commands[5] == {"op":"Z"}
  and .closed' "$work/ellipse.json"

# Ids from eight threads: all distinct, well formed, with distinct counters.
"$FV" document ids node 100000 --threads 8 > "$work/ids"
[ "$(sort -u "$work/ids" | wc -l)" -eq 100000 ] || fail "ids not unique"
[ "$(grep -cE '^node-[0-9]+-[0-9]+$' "$work/ids")" -eq 100000 ] || fail "id form"
[ "$(sed 's/.*-//' "$work/ids" | sort -u | wc -l)" -eq 100000 ] || fail "counters not distinct"

# Transforms.
[ "$("$FV" document transform identity '[1,1e-10,0,1,0,0]')" = true ] || fail "identity 1e-10"
[ "$("$FV" document transform identity '[1,1e-9,0,1,0,0]')" = false ] || fail "identity 1e-9"
product=$("$FV" document transform multiply '[1,0,0,1,10,0]' '[2,0,0,2,0,0]')
[ "$("$FV" document transform apply "$product" 1 1)" = '[12,2]' ] || fail "multiply then apply"

# Colours.
convert() { echo "$1" | "$FV" color convert -; }
[ "$(convert '{"space":"rgb","r":1,"g":0.5,"b":0,"alpha":1}' | jq -r .hex)" = "#ff8000" ] || fail "rgb hex"
[ "$(convert '{"space":"lab","l":50,"alpha":1}' | jq -r .hex)" = "#777777" ] || fail "lab hex"
convert '{"space":"spot","spot_name":"Reflex Blue","alpha":1}' > "$work/spot.json"
check "spot without alternate" '.srgb == [0,0,0] and .cmyk == [0,0,0,1] and .hex == "#000000"' "$work/spot.json"
convert '{"space":"no-such-space","r":1}' > "$work/unknown.json"
check "unknown space" '.srgb == [0,0,0] and .hex == "#000000"' "$work/unknown.json"
[ "$(echo '{"space":"gray","gray":0,"alpha":1}' | "$FV" color write -)" = '{"space":"gray","alpha":1}' ] \
  || fail "color write"

# sRGB red to Lab: two decimals, and within 0.05 of Little CMS on each component.
convert '{"space":"rgb","r":1,"alpha":1}' > "$work/red.json"
ours=$(jq -r '.lab | map(. * 100 | round / 100 | tostring) | join(" ")' "$work/red.json")
[ "$ours" = "54.29 80.81 69.89" ] || fail "red Lab: $ours"
theirs=$(echo "255 0 0" | transicc -i '*sRGB' -o '*Lab' -n 2>/dev/null | awk 'NF >= 3 && $1 ~ /^[0-9.]+$/ {print $1, $2, $3; exit}')
[ -n "$theirs" ] || fail "no transicc output"
python3 - "$work/red.json" $theirs <<'EOF'
import json, sys
ours = json.load(open(sys.argv[1]))["lab"]
theirs = [float(v) for v in sys.argv[2:5]]
for o, t in zip(ours, theirs):
    if abs(o - t) > 0.05:
        sys.exit(f"Lab {ours} differs from transicc {theirs}")
EOF

# Round trip: a character style kept exactly, a run without overrides stays
# without, unknown vocabulary texts carried unchanged.
cat > "$work/in.json" <<'EOF'
{"meta":{"title":"t","version":"1.0.0","created":"2024-01-02T03:04:05Z","modified":"2024-01-02T03:04:05Z"},
 "pages":[{"id":"p","order":0,"width":10,"height":10,"bleed":{"top":0,"right":0,"bottom":0,"left":0},
  "margins":{"top":0,"right":0,"bottom":0,"left":0},"nodes":[
  {"id":"n","type":"form_field","layer_id":"l","z_index":0,"transform":[1,0,0,1,0,0],
   "bounds":{"X":0,"Y":0,"W":1,"H":1},"opacity":1,
   "effects":[{"type":"glow-x","enabled":true,"color":{"space":""},"opacity":1,"size":2,"spread":0,"offset_x":0,"offset_y":0}],
   "form_field":{"type":"barcode","field_name":"f","style":{}}}]}],
 "layers":[],
 "stories":{"s":{"id":"s","paragraphs":[{"runs":[{"text":"plain"}]}]}},
 "paragraph_styles":{"p":{"id":"p","name":"P","line_spacing":{"type":"exactly-ish","value":12}}},
 "character_styles":{"c":{"id":"c","name":"n","font_size":9,"underline":false}},
 "color_context":{"rendering_intent":"relative_colorimetric"}}
EOF
"$FV" document roundtrip "$work/in.json" > "$work/out.json"
[ "$(jq -c '.character_styles.c' "$work/out.json")" = '{"id":"c","name":"n","font_size":9,"underline":false}' ] \
  || fail "character style: $(jq -c '.character_styles.c' "$work/out.json")"
check "run without overrides" '.stories.s.paragraphs[0].runs[0] == {"text":"plain"}' "$work/out.json"
check "open vocabularies" '.pages[0].nodes[0].effects[0].type == "glow-x"
  and .paragraph_styles.p.line_spacing.type == "exactly-ish"
  and .pages[0].nodes[0].form_field.type == "barcode"' "$work/out.json"
# Reading its own output gives the same bytes.
"$FV" document roundtrip "$work/out.json" | cmp -s - "$work/out.json" || fail "second round trip differs"

# Malformed input: the reader's error, no document, exit status 1.
echo '{"pages":[{"order":"x"}]}' > "$work/bad.json"
if "$FV" document roundtrip "$work/bad.json" > "$work/bad.out" 2> "$work/bad.err"; then fail "bad document accepted"; fi
[ ! -s "$work/bad.out" ] || fail "output for a bad document"
grep -q 'decode document: pages\[0\].order: expected an integer, got string' "$work/bad.err" || fail "error: $(cat "$work/bad.err")"

echo "document fvdev checks passed"
