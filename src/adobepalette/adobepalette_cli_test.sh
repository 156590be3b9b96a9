#!/usr/bin/env bash
# The palette area of fvdev, checked from the outside: palettes made by a
# committed script, JSON shape with jq, Lab conversion against Little CMS's
# transicc.
set -euo pipefail

FV="${FOLIVANT_BIN:?}/fvdev"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fx="$work/fx"
python3 tests/fixtures/palette/make_palette_fixtures.py "$fx"

fail() { echo "FAIL: $*" >&2; exit 1; }
check() {  # check DESCRIPTION JQ-FILTER FILE: the filter must yield true
  [ "$(jq -e "$2" "$3")" = "true" ] || fail "$1: $(cat "$3")"
}
refuses() {  # refuses FILE EXPECTED-STDERR [--name NAME]
  local file=$1 want=$2
  shift 2
  if "$FV" palette parse "$fx/$file" "$@" > "$work/out" 2> "$work/err"; then fail "$file: succeeded"; fi
  [ "$(cat "$work/err")" = "$want" ] || fail "$file: stderr $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$file: wrote to stdout"
}
color() {  # color FILE [ARGS]: the first swatch's colour
  local file=$1
  shift
  "$FV" palette parse "$fx/$file" "$@" | jq -r '.swatches[0].color'
}

"$FV" palette parse "$fx/brand.ase" > "$work/b.json"
check "group" '.swatches[0] == {"name":"Brand / Red","color":"#ff0000"} and .skipped == 0 and .converted == 0' "$work/b.json"
check "unnamed outside a group" '.swatches[1].name == "Color 4"' "$work/b.json"
[ "$("$FV" palette parse "$fx/third.ase" | jq -r '.swatches[2].name')" = "Color 3" ] || fail "Color 3"
"$FV" palette parse "$fx/130.ase" > "$work/c.json"
check "cap" '(.swatches | length) == 128 and .skipped == 2' "$work/c.json"
[ "$(color aco-cmyk.aco)" = "#ffffff" ] || fail "aco cmyk"
[ "$(color aco-gray.aco)" = "#ffffff" ] || fail "aco gray"
[ "$(color aco-lab50.aco)" = "#777777" ] || fail "aco lab 50"
[ "$(color aco-lab-w100.aco)" = "#040404" ] || fail "aco lab w 100"
[ "$(color ase-lab-half.ase)" = "#777777" ] || fail "ase lab 0.5"
[ "$("$FV" palette parse "$fx/aco-v1v2.aco" | jq -c '[.swatches[].name]')" = '["Red","Green"]' ] || fail "v2 names"
[ "$(color limit.ase)" = "#000000" ] || fail "1 MiB exactly"
[ "$(color x.ase.bak --name palette.ASE)" = "#000000" ] || fail "--name gives the extension"

# ACO Lab against Little CMS (D50 Lab to sRGB), within one level per channel.
"$FV" palette parse "$fx/aco-lab-samples.aco" > "$work/lab.json"
python3 - "$work/lab.json" <<'PY'
import json, subprocess, sys
samples = [(5000, 2000, -3000), (7500, -4000, 1500), (3000, 1000, 1000), (9000, 0, 5000),
           (6000, 5000, 0), (2000, -1000, -2000), (8500, 1200, 3400), (4000, 0, 0)]
ours = [s["color"] for s in json.load(open(sys.argv[1]))["swatches"]]
assert len(ours) == len(samples), ours
for (w, a, b), hexc in zip(samples, ours):
    out = subprocess.run(["transicc", "-i", "*Lab", "-o", "*sRGB", "-n"], input=f"{w/100} {a/100} {b/100}\n",
                         capture_output=True, text=True).stdout.split()
    theirs = [min(255, max(0, round(float(v)))) for v in out[:3]]
    mine = [int(hexc[i:i + 2], 16) for i in (1, 3, 5)]
    if any(abs(m - t) > 1 for m, t in zip(mine, theirs)):
        sys.exit(f"Lab {w/100} {a/100} {b/100}: ours {mine}, transicc {theirs}")
PY

refuses big.ase "Adobe palette file is too large"
refuses big.ase "Adobe palette file is too large" --name big.txt
refuses x.ase.bak "choose an Adobe .ase or .aco palette"
refuses major2.ase "unsupported ASE palette"
refuses 4097.ase "Adobe palette has too many entries"
refuses name513.ase "Adobe palette color name is too long"
refuses nan.ase "Adobe palette contains invalid color data"
refuses unsupported.ase "no supported colors found in Adobe palette"
refuses cut.ase "Adobe palette file is truncated"
refuses cut.aco "Adobe palette file is truncated"
refuses aco-v1-cut-v2.aco "Adobe palette file is truncated"

echo "palette fvdev checks passed"
