#!/bin/bash
# fvdev store from the outside: file modes and bytes with stat, tail and
# xxd, the summary index with jq, memory with GNU time.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
# A valid template: ID CATEGORY [jq filter applied last]
tpl() {
  "$F" template new --id "$1" --name "Offer $1" --category "$2" --locale en |
    jq -c "${3:-.} | .pages = [{\"id\":\"p1\",\"order\":0,\"elements\":[]}] | ${3:-.}"
}

# 1. Folders, two-space indent, no final newline, 0644 under umask 077.
D="$tmp/d1"
check list-empty '[]' "$("$F" store --dir "$D" list)"
for c in invoice letter brochure form custom; do
  [ -d "$D/templates/$c" ] || { echo "FAIL missing folder $c" >&2; fails=$((fails + 1)); }
done
tpl t1 invoice > "$tmp/t1.json"
check save 'true' "$(umask 077; "$F" store --dir "$D" save "$tmp/t1.json")"
f="$D/templates/invoice/t1.json"
check indent '  "id": "t1",' "$(sed -n 2p "$f")"
[ "$(tail -c1 "$f" | xxd -p)" != "0a" ] || { echo "FAIL final newline" >&2; fails=$((fails + 1)); }
check mode 644 "$(stat -c %a "$f")"

# 2. Ownership, ids, symbolic links.
D="$tmp/d2"
tpl t1 invoice '.builtin = true' > "$tmp/b1.json"
"$F" store --dir "$D" save-direct "$tmp/b1.json" >/dev/null
check ownership 'invalid template file: template "t1" cannot change between built-in and user ownership; save a copy with a new ID' \
  "$(err store --dir "$D" save "$tmp/t1.json")"
long=$(printf 'a%.0s' $(seq 129))
tpl "$long" invoice > "$tmp/long.json"
check long-id "invalid template id: $long" "$(err store --dir "$D" save "$tmp/long.json")"
check long-exists false "$("$F" store --dir "$D" exists "$long")"
tpl x letter > "$tmp/x.json"
ln -s "$tmp/x.json" "$D/templates/letter/x.json"
check link-load 'template not found: x' "$(err store --dir "$D" load x)"
check link-save 'template path "x.json" is not a regular file' "$(err store --dir "$D" save "$tmp/x.json")"

# 3. The summary index; files left out; a 256 MB template in bounded memory.
D="$tmp/d3"
"$F" store --dir "$D" save "$tmp/t1.json" >/dev/null
tpl n invoice '.pages = null' > "$D/templates/invoice/n.json"
tpl u invoice > "$D/templates/invoice/u.JSON"
tpl m letter > "$D/templates/invoice/m.json"
/usr/bin/python3 - "$D/templates/invoice/big.json" <<'PY'
import sys
chunk = "x" * (1 << 20)
with open(sys.argv[1], "w") as f:
    f.write('{"id":"big","name":"Big","category":"invoice","version":"1.4.0","pages":[')
    for i in range(256):
        f.write(('' if i == 0 else ',') + '{"id":"p%d","order":%d,"elements":[{"id":"e","type":"text","content":"%s"}]}' % (i, i, chunk))
    f.write('],"metadata":{"author":"","description":"","tags":[]}}')
PY
# 64 MB with the tool's own start-up footprint (about 20 MB; ten times that
# with the sanitizers), so the bound is on the peak above that footprint.
base=$( { /usr/bin/time -f %M "$F" store --dir "$tmp/footprint" list > /dev/null; } 2>&1 )
rss=$( { /usr/bin/time -f %M "$F" store --dir "$D" summaries > "$tmp/s3.json"; } 2>&1 )
[ "$((rss - base))" -lt 45056 ] || { echo "FAIL summaries used ${rss} KB (${base} KB at start)" >&2; fails=$((fails + 1)); }
check summaries-ids '[["big",256],["t1",1]]' "$(jq -c '[.[] | [.id, .page_count]]' "$tmp/s3.json")"
idx="$D/templates/.summary-index-v1.json"
check index-mode 600 "$(stat -c %a "$idx")"
check index-lines 0 "$(wc -l < "$idx")"
check index-version 1 "$(jq .version "$idx")"
check index-keys '["invoice/big","invoice/t1"]' "$(jq -c '.entries | keys' "$idx")"

# 4. Import and export.
D="$tmp/d4"
steps=$(jq -nc --arg b "$tmp/b1.json" '[["import",$b],["import",$b]]')
echo "$steps" > "$tmp/s4.json"
"$F" store --dir "$D" script "$tmp/s4.json" > "$tmp/o4.json"
check import-ids 'true true true' "$(jq -r '.ok.id | test("^[0-9]{14}\\.[0-9]{9}$")' "$tmp/o4.json" | xargs) $(jq -s '.[0].ok.id != .[1].ok.id' "$tmp/o4.json")"
check import-user '[false,false]' "$(jq -sc '[.[].ok | has("builtin")]' "$tmp/o4.json")"
"$F" store --dir "$D" save "$tmp/t1.json" >/dev/null
"$F" store --dir "$D" export t1 "$tmp/x.FOLV" >/dev/null
check export-folv 464f4c5603 "$(head -c 5 "$tmp/x.FOLV" | xxd -p)"
echo old > "$tmp/out.json"
inode=$(stat -c %i "$tmp/out.json")
"$F" store --dir "$D" export t1 "$tmp/out.json" >/dev/null
[ "$(stat -c %i "$tmp/out.json")" != "$inode" ] || { echo "FAIL export kept the inode" >&2; fails=$((fails + 1)); }
check export-json t1 "$(jq -r .id "$tmp/out.json")"

# 5. A category change keeps one file per id.
D="$tmp/d5"
tpl t1 letter > "$tmp/t1l.json"
"$F" store --dir "$D" save "$tmp/t1.json" >/dev/null
"$F" store --dir "$D" save "$tmp/t1l.json" >/dev/null
check one-file "$D/templates/letter/t1.json" "$(find "$D/templates" -name 't1*')"
check moved-load letter "$("$F" store --dir "$D" load t1 | jq -r .category)"
check moved-summaries '["t1"]' "$("$F" store --dir "$D" summaries | jq -c '[.[].id]')"

# 6. Delete when removing a sidecar fails, for a user template and a cached built-in.
for kind in user builtin; do
  D="$tmp/d6-$kind"
  if [ $kind = user ]; then op=save; src="$tmp/t1.json"; else op=save-direct; src="$tmp/b1.json"; fi
  jq -nc --arg op $op --arg src "$src" '[[$op,$src],["summaries"],["cached-builtins"],["delete","t1"],
      ["exists","t1"],["load","t1"],["summaries"],["cached-builtins"]]' > "$tmp/s6.json"
  mkdir -p "$D/templates/invoice/t1.$(printf 'a%.0s' $(seq 64)).folvfonts/inside"
  "$F" store --dir "$D" script "$tmp/s6.json" > "$tmp/o6.json"
  check "delete-$kind" 'failed to delete template font sidecar: ' "$(sed -n 4p "$tmp/o6.json" | jq -r .error | cut -c1-40)"
  check "after-$kind" '{"ok":false} {"error":"template not found: t1"} {"ok":[]} {"ok":[]}' \
    "$(sed -n '5,8p' "$tmp/o6.json" | paste -sd' ')"
done

# 7. A description cut at 64 KiB on a character boundary.
D="$tmp/d7"
tpl d invoice '.metadata.description = ("a" * 65535) + "é" + ("b" * 10000)' > "$tmp/d.json"
"$F" store --dir "$D" save "$tmp/d.json" >/dev/null
check long-description "65535 true" \
  "$("$F" store --dir "$D" summaries | jq -r '.[0].metadata.description | "\(length) \(test("^a+$"))"')"

# Bad input: an unparsable stored file blocks save; a corrupt index is replaced.
D="$tmp/d8"
"$F" store --dir "$D" list >/dev/null
echo '{nope' > "$D/templates/invoice/t1.json"
out=$(err store --dir "$D" save "$tmp/t1.json")
check blocked-save 'failed to parse template: ' "${out:0:26}"
check blocked-bytes '{nope' "$(cat "$D/templates/invoice/t1.json")"
rm "$D/templates/invoice/t1.json"
echo '{"version":2}' > "$D/templates/.summary-index-v1.json"
"$F" store --dir "$D" save "$tmp/t1.json" >/dev/null
"$F" store --dir "$D" summaries >/dev/null
check replaced-index '1 ["invoice/t1"]' "$(jq -c '.version, (.entries | keys)' "$D/templates/.summary-index-v1.json" | paste -sd' ')"

[ $fails -eq 0 ] || exit 1
echo "store: all checks passed"
