#!/bin/bash
# Checks the model, template, i18n and update operations of fvdev from the
# outside: JSON with jq, times with date(1).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"

# 1. A new template.
"$F" template new --id t1 --name Offer --category invoice --locale de-AT > "$tmp/new.json"
check new-fields '["1.4.0","de","de-DE","A4","portrait",20,20,20,20,[],false]' \
  "$(jq -c '[.version,.locale,.format_locale,.settings.page_size,.settings.orientation,
             .settings.margins.top,.settings.margins.right,.settings.margins.bottom,
             .settings.margins.left,.metadata.tags,has("fonts")]' "$tmp/new.json")"
check new-footer 'Seite {{page.number}} von {{page.count}}' \
  "$(jq -r .settings.header_footer.footer.content "$tmp/new.json")"
check new-times true "$(jq '.created_at == .updated_at' "$tmp/new.json")"
date -d "$(jq -r .created_at "$tmp/new.json")" >/dev/null || { echo "FAIL created_at unreadable" >&2; fails=$((fails + 1)); }

# 2. Migration.
cat > "$tmp/old.json" <<'JSON'
{"id":"x","name":"X","category":"invoice","version":"1.0.0","locale":"de",
 "created_at":"2024-01-01T00:00:00+02:00","updated_at":null,
 "metadata":{"author":"","description":"","tags":[]},"settings":{"page_size":"A4"},
 "pages":[{"id":"p","order":0,"elements":[{"id":"e","type":"text","style":{"font_ref":"r1"}}]}],
 "fonts":[{"ref":"r1","requested":"Inter","family":"Inter","faces":{"regular":"f"}}],
 "default_font_ref":"r1"}
JSON
check migrate-old '[true,false,false,0,"de-DE","1.4.0","2024-01-01T00:00:00+02:00","0001-01-01T00:00:00Z"]' \
  "$("$F" template migrate "$tmp/old.json" | jq -c '[.changed,(.template|has("fonts")),
      (.template|has("default_font_ref")),([..|objects|select(has("font_ref"))]|length),
      .template.format_locale,.template.version,.template.created_at,.template.updated_at]')"
jq '.version="1.5.0"' "$tmp/old.json" > "$tmp/v.json"
check migrate-newer 'template was created by a newer version of Folivant: template schema 1.5.0, this build supports 1.4.0' \
  "$(err template migrate "$tmp/v.json")"
jq '.version="0.9"' "$tmp/old.json" > "$tmp/v.json"
check migrate-older 'no migration path from template schema 0.9 to 1.4.0' "$(err template migrate "$tmp/v.json")"
jq '.version="1.4.0"|.format_locale=""' "$tmp/old.json" > "$tmp/v.json"
check migrate-format 'unsupported formatting locale "" for template schema 1.4.0' "$(err template migrate "$tmp/v.json")"
jq '.created_at="yesterday"' "$tmp/old.json" > "$tmp/v.json"
check migrate-bad-time 'parsing time "yesterday": not an RFC 3339 time' "$(err template migrate "$tmp/v.json")"

# 3. Geometry and reordering.
geom() { echo "$1" | "$F" model geometry - | jq -c "$2"; }
check a4-landscape '[297,210]' "$(geom '{"page_size":"A4","orientation":"landscape"}' '[.width,.height]')"
check unknown-size '[210,297]' "$(geom '{"page_size":"Nope"}' '[.width,.height]')"
check bleed '[{"top":0,"right":3,"bottom":50,"left":0},213,347,true]' \
  "$(geom '{"page_size":"A4","bleed":{"top":-3,"right":3,"bottom":60,"left":0}}' '[.bleed,.bleed_width,.bleed_height,.has_bleed]')"
check trifold '[70.667,141.333]' \
  "$(geom '{"page_size":"A4","folds":{"type":"trifold"}}' '[.folds[]|.*1000|round/1000]')"
check gatefold '[51.5,158.5]' "$(geom '{"page_size":"A4","folds":{"type":"gatefold"}}' .folds)"
check bifold-h '[148.5]' "$(geom '{"page_size":"A4","folds":{"type":"bifold","axis":"horizontal"}}' .folds)"
check custom '[10,150]' \
  "$(geom '{"page_size":"A4","folds":{"type":"custom","positions":[150,0,10,10.005,209.995,300]}}' .folds)"
check no-folds '[[],false,[20,20,170,257]]' \
  "$(geom '{"page_size":"A4","margins":{"top":20,"right":20,"bottom":20,"left":20}}' '[.folds,.has_guides,.content_area]')"
check reorder '["d","b","a","c"]' \
  "$(echo '{"id":"p","order":0,"elements":[{"id":"a","zIndex":2},{"id":"b","zIndex":1},{"id":"c","zIndex":2},{"id":"d","zIndex":0}]}' \
     | "$F" model reorder - | jq -c '[.elements[].id]')"
check page-sizes 39 "$("$F" model page-sizes | jq length)"

# 4. Link targets.
check link-page0 'internal link must use #page-N with a positive page number' "$(err model link '#page-0')"
check link-https 'https link requires a host' "$(err model link 'https://')"
check link-mailto 'mailto link requires a recipient' "$(err model link 'mailto:')"
check link-ftp 'unsupported link scheme "ftp"' "$(err model link 'ftp://x')"
check link-abs 'unsupported link scheme ""' "$(err model link '/abs')"
check link-ok '{"ok":true}' "$("$F" model link ' https://example.com ' | jq -c .)"

# 5. Elements.
check style '{"font_family":"Helvetica","font_size":12,"font_weight":"normal","font_style":"normal","color":"#333333","alignment":"left","line_height":1.2,"fill_color":"#ffffff","stroke_color":"transparent","object_fit":"contain","opacity":1}' \
  "$("$F" model element text e1 | jq -c .style)"
check visible-absent true "$(echo '{"id":"a"}' | "$F" model read-element - | jq .visible)"
check visible-null true "$(echo '{"id":"a","visible":null}' | "$F" model read-element - | jq .visible)"
check visible-false false "$(echo '{"id":"a","visible":false}' | "$F" model read-element - | jq .visible)"
echo '{"id":"a","rotation":"x"}' > "$tmp/bad.json"
check bad-rotation 'json: cannot unmarshal string into Element.rotation of type float64' "$(err model read-element "$tmp/bad.json")"

# 6. Locales and versions.
check normalize en-US "$("$F" i18n normalize ' EN_us ')"
check locale-lower '["de","German"]' "$("$F" i18n locale de-at | jq -c '[.Tag,.Name]')"
check locale-at 'Deutsch (Österreich)' "$("$F" i18n locale de-AT | jq -r .NativeName)"
check message-sv 'Page {{page.number}} of {{page.count}}' "$("$F" i18n message sv-SE page.footer)"
check default-format fr-FR "$("$F" i18n default-format fr-CA)"
check compare-1 1 "$("$F" update compare 1.10 1.9)"
check compare-2 -1 "$("$F" update compare 1.2.3-rc.10 1.2.3-rc.9)"
check compare-3 -1 "$("$F" update compare 1.2.3+build5 1.2.3)"
check compare-4 0 "$("$F" update compare V1.2.3 '')"

# 7. Ids and preview data.
"$F" template ids 200000 --threads 4 > "$tmp/ids"
check ids-unique 200000 "$(sort -u "$tmp/ids" | wc -l)"
check ids-form 0 "$(grep -cvE '^[0-9]{14}\.[0-9]{9}$' "$tmp/ids")"
check preview-keys true "$("$F" template preview-data pt-BR | jq 'keys|length >= 63')"
check preview-text '["string"]' "$("$F" template preview-data pt-BR | jq -c '[..|scalars|type]|unique')"
"$F" template preview-data en > "$tmp/en.json"
for tag in xx en-US; do
  "$F" template preview-data "$tag" | cmp -s - "$tmp/en.json" || { echo "FAIL preview $tag is not English" >&2; fails=$((fails + 1)); }
done

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
