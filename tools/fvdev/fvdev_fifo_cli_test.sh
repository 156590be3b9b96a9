#!/bin/bash
# Every read of a file named on fvdev's command line takes regular files
# only and does not block: a FIFO with no writer given as a template,
# records, a source configuration, a mapping, a drawing, a package, a
# palette or a record is refused at once, naming the path. `timeout` only
# keeps a regression from hanging the suite; a refusal takes no time.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
cd "$T"
mkfifo p
"$F" template new --id t --name T --category custom --locale en >t.json
echo '[{"a":1}]' >records.json
echo '{"type":"json","path":"records.json"}' >source.json

refused() {  # NAME ARGS...: the command ends with a refusal naming p
  local out status
  out=$(timeout 120 "$F" "${@:2}" 2>&1 </dev/null)
  status=$?
  if [ "$status" -eq 124 ]; then
    check "$1" refused "blocked"
  elif [ "$status" -eq 0 ]; then
    check "$1" refused "exit 0: $out"
  else
    check "$1" "names the path as no regular file" \
      "$(echo "$out" | grep -q 'p.* is not a regular file\|p": not a regular file\|is not a regular file' &&
         echo "names the path as no regular file" || echo "$out")"
  fi
}
refused "batch run template" batch run --template p --records records.json --out out1
refused "batch run records" batch run --template t.json --records p --out out2
refused "batch run source" batch run --template t.json --source p --out out3
refused "batch run mapping" batch run --template t.json --source source.json --mapping p --out out4
refused "pdf generate template" pdf generate p out.pdf
refused "pdf generate data" pdf generate t.json out.pdf --data p
refused "svg parse" svg parse p
refused "svgimport import" svgimport import p
refused "idml import" idml import p
refused "palette parse" palette parse p
refused "template migrate" template migrate p
refused "font inspect" font inspect p
refused "app run script" app run p

[ "$fails" -eq 0 ] && echo "all fifo checks passed"
exit $((fails > 0))
