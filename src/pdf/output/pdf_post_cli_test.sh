#!/usr/bin/env bash
# Checks the post-processing operations of `fvdev pdf` (Producer update,
# merging, optimisation, encryption, page information and page operations)
# against independent tools: pdfinfo, pdftotext, qpdf and mutool. Fixtures
# come from tests/fixtures/pdf/make_pdf_fixtures.py. Run by ctest with
# FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../../tests/shlib/fvcheck.sh"
SRC="$(cd "$(dirname "$0")/../../.." && pwd)"
/usr/bin/python3 "$SRC/tests/fixtures/pdf/make_pdf_fixtures.py" "$WORK/fx" >/dev/null
cd "$WORK/fx"

# The Producer names the program's own version when none is given.
VERSION_TEXT="Trevani Folivant v$("$FOLIVANT_BIN/folivant-cli" --version)"
field() { pdfinfo "${@:2}" 2>/dev/null | sed -n "s/^$1: *//p"; }
ok_check() { qpdf --check "$@" >/dev/null 2>&1 && echo ok || echo failed; }

# 1. Producer over a classic and an xref-stream file.
for in in info.pdf xrefstream.pdf; do
  "$FV" pdf producer "$in" "$WORK/p1.pdf" --version 1.4.2 >/dev/null
  check "producer $in" "Trevani Folivant v1.4.2" "$(field Producer "$WORK/p1.pdf")"
  check "producer $in keeps the input" ok "$(cmp -n "$(stat -c %s "$in")" "$in" "$WORK/p1.pdf" && echo ok)"
  check "producer $in qpdf --check" ok "$(ok_check "$WORK/p1.pdf")"
  check "producer $in mutool" ok "$(mutool info "$WORK/p1.pdf" >/dev/null 2>&1 && echo ok)"
  "$FV" pdf producer "$WORK/p1.pdf" "$WORK/p2.pdf" --version 1.4.2 >/dev/null
  check "producer $in twice" ok "$(cmp "$WORK/p1.pdf" "$WORK/p2.pdf" && echo ok)"
  "$FV" pdf producer "$in" "$WORK/p3.pdf" >/dev/null
  check "producer $in default version" "$VERSION_TEXT" "$(field Producer "$WORK/p3.pdf")"
done

# 2. Object numbers, Size and separators.
"$FV" pdf producer info.pdf "$WORK/n.pdf" >/dev/null
check "info object 5" 1 "$(tail -c +$(($(stat -c %s info.pdf) + 1)) "$WORK/n.pdf" | grep -c '^5 0 obj$')"
check "title kept" T "$(field Title "$WORK/n.pdf")"
"$FV" pdf producer noinfo11.pdf "$WORK/n.pdf" >/dev/null
check "no info: object 12" 1 "$(grep -ac '^12 0 obj$' "$WORK/n.pdf")"
check "no info: Size 13" 1 "$(grep -ac '/Size 13>>' "$WORK/n.pdf")"
"$FV" pdf producer eof-noline.pdf "$WORK/n.pdf" >/dev/null
check "one LF after %%EOF" "%%EOF|1 0 obj" "$(tail -c +$(($(stat -c %s eof-noline.pdf) - 4)) "$WORK/n.pdf" | head -2 | tr '\n' '|' | sed 's/|$//;s/^\(.....\)|\([0-9]*\) /\1|1 /')"
"$FV" pdf producer eof-lf.pdf "$WORK/n.pdf" >/dev/null
check "no LF after %%EOF LF" "1 0 obj" "$(tail -c +$(($(stat -c %s eof-lf.pdf) + 1)) "$WORK/n.pdf" | head -1 | sed 's/^[0-9]* /1 /')"
"$FV" pdf producer-file info.pdf "$WORK/f1.pdf" --version 3 >/dev/null
"$FV" pdf producer-file "$WORK/f1.pdf" "$WORK/f2.pdf" --version 3 >/dev/null
check "file form always appends" 1 "$(($(stat -c %s "$WORK/f2.pdf") > $(stat -c %s "$WORK/f1.pdf")))"
check "file form qpdf --check" ok "$(ok_check "$WORK/f2.pdf")"

# 3. startxref.
printf 'startxref\t\r\n123' >"$WORK/s"; check "startxref" '{"offset":123}' "$("$FV" pdf startxref "$WORK/s")"
printf 'startxref abc' >"$WORK/s"; check "startxref letters" "read pdf metadata: invalid startxref" "$(err_of pdf startxref "$WORK/s")"
printf 'startxref 1234567890123456789012345' >"$WORK/s"
check "startxref overflow" "read pdf metadata: parse startxref: " "$(err_of pdf startxref "$WORK/s" | cut -c1-36)"
printf 'nothing' >"$WORK/s"; check "startxref missing" "read pdf metadata: missing startxref" "$(err_of pdf startxref "$WORK/s")"

# 4. Merging.
"$FV" pdf merge-to-file "$WORK/m.pdf" a.pdf b.pdf c.pdf >/dev/null
check "merge-to-file pages" 4 "$(field Pages "$WORK/m.pdf")"
check "merge-to-file text" "alpha bravo one bravo two charlie" "$(pdftotext "$WORK/m.pdf" - | tr -s '\n\f' ' ' | sed 's/ $//')"
check "merge-to-file outline" '"a.pdf" "b.pdf" "c.pdf"' "$(qpdf --json --json-key=outlines "$WORK/m.pdf" | sed -n 's/.*"title": \(".*"\).*/\1/p' | tr '\n' ' ' | sed 's/ $//')"
"$FV" pdf merge "$WORK/m2.pdf" a.pdf c.pdf >/dev/null
check "merge producer" "$VERSION_TEXT" "$(field Producer "$WORK/m2.pdf")"
"$FV" pdf merge "$WORK/m3.pdf" notpdf.txt >/dev/null
check "merge one non-PDF" ok "$(cmp notpdf.txt "$WORK/m3.pdf" && echo ok)"
check "merge-files missing" "read missing.pdf: " "$(err_of pdf merge-files "$WORK/o.pdf" "$WORK/fx/missing.pdf" | cut -c1-18)"
check "merge nothing" "no PDFs to merge" "$(err_of pdf merge-files "$WORK/o.pdf")"
check "merge nothing created" absent "$([ -e "$WORK/o.pdf" ] && echo present || echo absent)"
check "optimize text" "optimize pdf: " "$(err_of pdf optimize notpdf.txt "$WORK/o.pdf" | cut -c1-14)"
check "producer without catalog" "read pdf metadata: missing root object" "$(err_of pdf producer noroot.pdf "$WORK/o.pdf")"
check "nothing written" absent "$([ -e "$WORK/o.pdf" ] && echo present || echo absent)"

# 5. Encryption.
printf o >"$WORK/ow"; printf u >"$WORK/uw"; printf '  ' >"$WORK/blank"
"$FV" pdf encrypt info.pdf "$WORK/e.pdf" --owner-file "$WORK/ow" --print >/dev/null
shown="$(qpdf --show-encryption --password=o "$WORK/e.pdf")"
for line in "R = 6" "file encryption method: AESv3" "print high resolution: allowed" \
  "extract for any purpose: not allowed" "modify other: not allowed" "extract for accessibility: allowed"; do
  check "encrypt print only: $line" 1 "$(grep -cx "$line" <<<"$shown")"
done
"$FV" pdf encrypt info.pdf "$WORK/e.pdf" --owner-file "$WORK/ow" --print --copy --edit >/dev/null
shown="$(qpdf --show-encryption --password=o "$WORK/e.pdf")"
for line in "extract for any purpose: allowed" "modify annotations: allowed"; do
  check "encrypt all: $line" 1 "$(grep -cx "$line" <<<"$shown")"
done
check "owner only opens" ok "$(ok_check "$WORK/e.pdf")"
"$FV" pdf encrypt info.pdf "$WORK/e.pdf" --user-file "$WORK/uw" --owner-file "$WORK/ow" >/dev/null
check "user password needed" failed "$(ok_check "$WORK/e.pdf")"
check "user password opens" ok "$(ok_check --password=u "$WORK/e.pdf")"
"$FV" pdf encrypt info.pdf "$WORK/e.pdf" --user-file "$WORK/blank" --owner-file "$WORK/blank" >/dev/null
check "blank passwords copy" ok "$(cmp info.pdf "$WORK/e.pdf" && echo ok)"
check "blank passwords mode" 600 "$(stat -c %a "$WORK/e.pdf")"
head -c 128 /dev/zero | tr '\0' a >"$WORK/long"
check "128 bytes" "PDF passwords must not exceed 127 characters" "$(err_of pdf encrypt info.pdf "$WORK/e2.pdf" --owner-file "$WORK/long")"
check "user without owner" "an owner password is required when encrypting a PDF" "$(err_of pdf encrypt info.pdf "$WORK/e2.pdf" --user-file "$WORK/uw")"

# 6. Page information and page operations.
check "page-info rotate -90" '[{"number":1,"width":297,"height":210,"rotation":270,"has_crop":false}]' "$("$FV" pdf page-info a4-rotm90.pdf)"
echo '[{"kind":"crop","crop":{"x":10,"y":20,"width":100,"height":50}}]' >"$WORK/crop.json"
"$FV" pdf page-ops a4.pdf "$WORK/c.pdf" "$WORK/crop.json" >/dev/null
check "crop" "CropBox:            28.35   643.46   311.81   785.20" "$(pdfinfo -box "$WORK/c.pdf" | grep CropBox)"
"$FV" pdf page-ops a4-rot90.pdf "$WORK/c.pdf" "$WORK/crop.json" >/dev/null
check "crop rotated" "CropBox:            56.69    28.35   198.43   311.81" "$(pdfinfo -box "$WORK/c.pdf" | grep CropBox)"
echo '[{"kind":"reorder","pages":[1,1]}]' >"$WORK/ops.json"
check "reorder [1,1]" 2 "$("$FV" pdf page-ops three.pdf "$WORK/r.pdf" "$WORK/ops.json" | jq .pages_after)"
echo '[{"kind":"rotate","degrees":90}]' >"$WORK/ops.json"
check "encrypted input warning" '["producer metadata: the document is encrypted"]' "$("$FV" pdf page-ops encrypted.pdf "$WORK/r.pdf" "$WORK/ops.json" | jq -c .warnings)"
check "encrypted output" yes "$(field Encrypted "$WORK/r.pdf" | cut -c1-3)"
check "encrypted title" T "$(field Title "$WORK/r.pdf")"

bad_op() {  # bad_op NAME OPS WANT
  echo "$2" >"$WORK/ops.json"
  cp three.pdf "$WORK/keep.pdf"
  check "$1" "$3" "$(err_of pdf page-ops three.pdf "$WORK/keep.pdf" "$WORK/ops.json")"
  check "$1: output unchanged" ok "$(cmp three.pdf "$WORK/keep.pdf" && echo ok)"
  check "$1: no staging file" 0 "$(find "$WORK" -name '.folivant-pageops-*' | wc -l)"
}
bad_op "rotate 45" '[{"kind":"rotate","degrees":45}]' "operation 1 (rotate): rotation must be a multiple of 90, got 45"
bad_op "delete all" '[{"kind":"delete","pages":[1,2,3]}]' "operation 1 (delete): a document must keep at least one page"
bad_op "page 0" '[{"kind":"reorder","pages":[0]}]' "operation 1 (reorder): page 0 is out of range 1..3"
bad_op "only 360" '[{"kind":"rotate","degrees":360}]' "none of the supplied page operations changed the document"
bad_op "no operations" '[]' "no page operations supplied"
truncate -s 268435457 "$WORK/big.pdf"
echo '[{"kind":"rotate","degrees":90}]' >"$WORK/ops.json"
check "over the limit" "file \"$WORK/big.pdf\" exceeds the 268435456 byte limit" "$(err_of pdf page-ops "$WORK/big.pdf" "$WORK/nope.pdf" "$WORK/ops.json")"
check "over the limit: nothing written" absent "$([ -e "$WORK/nope.pdf" ] && echo present || echo absent)"

exit $fail
