#!/usr/bin/env bash
# Our incremental updates after a cross-reference stream: the Producer
# update over bytes and from file to file (with form-layout bytes), over
# inputs whose last section is a stream (qpdf --object-streams=generate,
# and our own optimiser's output), must append a cross-reference stream,
# keep the input's bytes, and open in qpdf --check, ghostscript, pdfinfo
# and mutool. A classic input keeps its classic update.
set -euo pipefail
. "$(dirname "$0")/../../../tests/shlib/fvcheck.sh"
SRC="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$SRC/../../.." && pwd)"
# Every reader opens the file without a word of complaint.
readers() {  # readers NAME FILE [PRODUCER VERSION]
  check "$1: qpdf --check" 0 "$(qpdf --check "$2" >/dev/null 2>&1; echo $?)"
  local g rc=0
  g="$(gs -q -o /dev/null -sDEVICE=nullpage "$2" 2>&1)" || rc=$?
  check "$1: ghostscript" "0:" "$rc:$g"
  check "$1: pdfinfo" "Trevani Folivant v${3:-9.8.7}" "$(pdfinfo "$2" 2>&1 | sed -n 's/^Producer: *//p')"
  local m
  m="$(mutool info "$2" 2>&1 >/dev/null | grep -ci 'error\|warning' || true)"
  check "$1: mutool info" "0" "$m"
}
# The section the update appended: "stream" or "table".
last_section() {  # last_section FILE
  local off
  off="$("$FV" pdf startxref "$1" | jq -r .offset)"
  if tail -c +"$((off + 1))" "$1" | head -c 4 | grep '^xref' >/dev/null; then echo table; else
    tail -c +"$((off + 1))" "$1" | head -c 200 | grep -aq '/Type */XRef' && echo stream || echo other
  fi
}
prefix_kept() {  # prefix_kept IN OUT
  cmp -s -n "$(stat -c %s "$1")" "$1" "$2" && echo same || echo changed
}

python3 "$ROOT/tests/fixtures/pdf/make_pdf_fixtures.py" "$WORK/pdf" >/dev/null
qpdf --object-streams=generate "$WORK/pdf/info.pdf" "$WORK/xs.pdf"
"$FV" pdf optimize "$WORK/pdf/info.pdf" "$WORK/opt.pdf" --version 1.0.0 >/dev/null
check "optimiser output ends in a stream" stream "$(last_section "$WORK/opt.pdf")"
readers optimised "$WORK/opt.pdf" 1.0.0
printf '{"version":1}' > "$WORK/layout.bin"

for input in xs opt; do
  in="$WORK/$input.pdf"
  "$FV" pdf producer "$in" "$WORK/$input-b.pdf" --version 9.8.7 >/dev/null
  "$FV" pdf producer-file "$in" "$WORK/$input-f.pdf" --layout "$WORK/layout.bin" --version 9.8.7 >/dev/null
  for form in b f; do
    out="$WORK/$input-$form.pdf"
    check "$input-$form: prefix kept" same "$(prefix_kept "$in" "$out")"
    check "$input-$form: stream section" stream "$(last_section "$out")"
    readers "$input-$form" "$out"
  done
  # An update over an update: the stream chain goes on.
  "$FV" pdf producer-file "$WORK/$input-f.pdf" "$WORK/$input-ff.pdf" --version 9.8.7 >/dev/null
  check "$input-ff: stream section" stream "$(last_section "$WORK/$input-ff.pdf")"
  readers "$input-ff" "$WORK/$input-ff.pdf"
done
check "layout kept" 1 "$(grep -ac '/FolivantFormLayout' "$WORK/xs-f.pdf")"

# A classic input keeps a classic update.
"$FV" pdf producer "$WORK/pdf/info.pdf" "$WORK/classic.pdf" --version 9.8.7 >/dev/null
check "classic: table section" table "$(last_section "$WORK/classic.pdf")"
readers classic "$WORK/classic.pdf"

[ "$fail" = 0 ] || exit 1
echo "all passed"
