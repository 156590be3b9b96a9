#!/bin/bash
# The PDF export job, the file dialogs, the signing-certificate tokens, fonts
# of imported PDFs and `app open`, driven through `fvdev app run` on the
# scripted shell and checked from the outside (qpdf, pdftotext, pdffonts,
# pdfsig, jq).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
PY=/usr/bin/python3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
C="$T/cfg"
run() {  # ARGS... (script on stdin): output to $T/run.out, log to $T/run.err
  XDG_CONFIG_HOME="$C" "$F" app run "$@" - >"$T/run.out" 2>"$T/run.err"
}
step() {  # NAME [N]: the Nth (from 1) output line of that step
  jq -c --arg s "$1" 'select(.step == $s)' "$T/run.out" | sed -n "${2:-1}p"
}
cause() { step "$@" | jq -r '.cause // "none"'; }
code() { step "$@" | jq -r '.error // "" | sub("^FOLIVANT_ERROR:"; "") | (fromjson? // {}) | .code // "none"'; }
events() {  # NAME: that event's payloads, one a line
  jq -c --arg e "$1" 'select(.event == $e) | .payload' "$T/run.out"
}
staged() {  # DIR: the staging names left in it
  (cd "$1" && ls -A | grep '^\.folivant-' || true)
}
# A stored template: ID NAME ELEMENTS-JSON (jq expression) [PAGES]
store() {
  "$F" template new --id "$1" --name "$2" --category invoice --locale en |
    jq -c --argjson n "${4:-1}" ".pages = [range(\$n) as \$i | {\"id\":\"p\\(\$i)\",\"order\":\$i,\"elements\":$3}]" >"$T/$1.json"
  "$F" store --dir "$C/Folivant" save "$T/$1.json" >/dev/null || { echo "FAIL store $1" >&2; fails=$((fails + 1)); }
}
text() {  # ID CONTENT FAMILY Y
  echo "{\"id\":\"$1\",\"type\":\"text\",\"name\":\"$1\",\"position\":{\"x\":20,\"y\":$4},\"size\":{\"width\":150,\"height\":14},\"visible\":true,\"zIndex\":1,\"content\":\"$2\",\"style\":{\"font_family\":\"$3\",\"font_size\":14,\"color\":\"#000000\"}}"
}
store t1 Invoice "[$(text e1 'Hello {{name}}' 'DejaVu Sans' 20)]"
# Forty pages of a multiply blend: slow enough to be cancelled mid-rendering.
store t40 Big '[{"id":"a","type":"shape","name":"a","shape_type":"rectangle","position":{"x":0,"y":0},"size":{"width":200,"height":280},"visible":true,"zIndex":1,"style":{"fill_color":"#ff0000"}},{"id":"b","type":"shape","name":"b","shape_type":"rectangle","position":{"x":10,"y":10},"size":{"width":150,"height":200},"visible":true,"zIndex":2,"style":{"fill_color":"#00ff00","blend_mode":"multiply"}}]' 40
mkdir -p "$T/out"

# 1. A background export: dialog, stages, one completion, a sound file.
run <<EOS
[["startup"],["answer","$T/out/Invoice.pdf"],["StartPDFExport","t1",{"name":"Ann"},{}],
 ["wait","pdf-export:completed"],["shutdown"]]
EOS
check dialog '{"dialog":"save","filename":"Invoice.pdf","filters":[["PDF Files","*.pdf"]],"answer":"'"$T"'/out/Invoice.pdf"}' \
  "$(jq -c 'select(.dialog)' "$T/run.out")"
ID=$(step StartPDFExport | jq -r .ok)
check uuid4 yes "$(echo "$ID" | grep -Eq '^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$' && echo yes || echo no)"
check stages "rendering:0:1 securing:0:1 saving:0:1 completed:1:1" \
  "$(events pdf-export:progress | jq -r --arg id "$ID" 'select(.job_id == $id) | "\(.stage):\(.current):\(.total)"' | tr '\n' ' ' | sed 's/ $//')"
check completion "{\"job_id\":\"$ID\",\"path\":\"$T/out/Invoice.pdf\"}" "$(events pdf-export:completed)"
check qpdf-check 0 "$(qpdf --check "$T/out/Invoice.pdf" >/dev/null 2>&1; echo $?)"
check text yes "$(pdftotext "$T/out/Invoice.pdf" - | grep 'Hello Ann' >/dev/null && echo yes || echo no)"
check only-target "Invoice.pdf" "$(ls -A "$T/out")"
check mode 644 "$(stat -c %a "$T/out/Invoice.pdf")"

# A page composited for its blend modes: the completion names it.
store tb Blended "[$(text e1 'Hello {{name}}' 'DejaVu Sans' 20),"'{"id":"m","type":"shape","name":"m","shape_type":"rectangle","position":{"x":10,"y":10},"size":{"width":50,"height":50},"visible":true,"zIndex":2,"style":{"fill_color":"#808080","blend_mode":"multiply"}}]'
run <<EOS
[["startup"],["answer","$T/out/Blended.pdf"],["StartPDFExport","tb",{"name":"Ann"},{}],
 ["wait","pdf-export:completed"],["shutdown"]]
EOS
check blend-warning '["page 1 is composited as one picture for its blend modes; its text cannot be selected"]' \
  "$(events pdf-export:completed | jq -c .warnings)"
check blend-mode 644 "$(stat -c %a "$T/out/Blended.pdf")"
rm -f "$T/out/Blended.pdf"

# A cancelled dialog answers "" without an event, in both forms.
run <<EOS
[["startup"],["ExportPDF","t1",{},{}],["StartPDFExport","t1",{},{"exportPath":"$T/out"}],["shutdown"]]
EOS
check start-folder "$T/out" "$(jq -r 'select(.dialog) | .folder // empty' "$T/run.out")"
check cancelled-answers '"" ""' "$(step ExportPDF | jq -c .ok) $(step StartPDFExport | jq -c .ok)"
check cancelled-no-event 0 "$(grep -c '"event":"pdf-export' "$T/run.out")"

# 2. Encryption: AES-256 (R6) with the permissions given.
run <<EOS
[["startup"],["answer","$T/out/enc.pdf"],
 ["ExportPDF","t1",{"name":"Ann"},{"userPassword":"usr","ownerPassword":"own","allowPrint":false}],["shutdown"]]
EOS
enc=$(qpdf --show-encryption --password=usr "$T/out/enc.pdf" 2>&1)
check enc-r6 yes "$(echo "$enc" | grep 'R = 6' >/dev/null && echo yes || echo no)"
check enc-aes yes "$(echo "$enc" | grep 'stream encryption method: AESv3' >/dev/null && echo yes || echo no)"
check enc-print yes "$(echo "$enc" | grep 'print high resolution: not allowed' >/dev/null && echo yes || echo no)"
check enc-secret-free 0 "$(grep -c -e '"usr"' -e '"own"' -e 'usr' "$T/run.err")"
# Passwords reach the encryption untrimmed.
run <<EOS
[["startup"],["answer","$T/out/spaced.pdf"],["ExportPDF","t1",{},{"userPassword":" sp ","ownerPassword":"own"}],["shutdown"]]
EOS
check enc-untrimmed "0 2" "$(qpdf --check --password=' sp ' "$T/out/spaced.pdf" >/dev/null 2>&1; echo -n "$? "
  qpdf --check --password='sp' "$T/out/spaced.pdf" >/dev/null 2>&1; echo $?)"

# Signing with a token: a self-made certificate in a PKCS#12 file.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$T/key.pem" -out "$T/cert.pem" -days 3 \
  -subj "/CN=Folivant Test Signer" >/dev/null 2>&1
openssl pkcs12 -export -inkey "$T/key.pem" -in "$T/cert.pem" -out "$T/signer.p12" -passout pass:Sig-Secret-5521 \
  >/dev/null 2>&1
run <<EOS
[["startup"],["answer","$T/signer.p12"],["SelectPDFSigningCertificate"],
 ["answer","$T/out/signed.pdf"],
 ["StartPDFExport","t1",{"name":"Ann"},{"signingCertificateToken":"\$3","signingPassword":"Sig-Secret-5521","signatureReason":"Approval"}],
 ["wait","pdf-export:completed"],
 ["answer","$T/out/again.pdf"],
 ["ExportPDF","t1",{},{"signingCertificateToken":"\$3","signingPassword":"Sig-Secret-5521"}],["shutdown"]]
EOS
TOKEN=$(step SelectPDFSigningCertificate | jq -r .ok)
check token-uuid yes "$(echo "$TOKEN" | grep -Eq '^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$' && echo yes || echo no)"
check cert-dialog '"Select Signing Certificate" [["PKCS#12 Certificates","*.p12;*.pfx"]]' \
  "$(jq -c 'select(.dialog == "open") | .title, .filters' "$T/run.out" | tr '\n' ' ' | sed 's/ $//')"
check sign-stages "rendering securing signing saving completed" \
  "$(events pdf-export:progress | jq -r .stage | tr '\n' ' ' | sed 's/ $//')"
check signed-valid yes "$(pdfsig "$T/out/signed.pdf" 2>&1 | grep 'Signature is Valid.' >/dev/null && echo yes || echo no)"
check token-used "the selected signing certificate is no longer available" "$(cause ExportPDF)"
check token-used-nothing-written no "$([ -e "$T/out/again.pdf" ] && echo yes || echo no)"
for secret in Sig-Secret-5521 signer.p12 "$TOKEN"; do
  check "sign-secret-free $secret" 0 "$(grep -c -F -- "$secret" "$T/run.err")"
done
check sign-events-secret-free 0 "$(grep '"event"' "$T/run.out" | grep -c -F -e Sig-Secret-5521 -e signer.p12)"

# 3. A token with a password is refused before rendering and used up; an
# owner password of spaces counts as none.
run <<EOS
[["startup"],["answer","$T/signer.p12"],["SelectPDFSigningCertificate"],
 ["answer","$T/out/both.pdf","$T/out/both.pdf"],
 ["StartPDFExport","t1",{},{"signingCertificateToken":"\$3","signingPassword":"Sig-Secret-5521","userPassword":"usr","ownerPassword":"own"}],
 ["ExportPDF","t1",{},{"signingCertificateToken":"\$3","signingPassword":"Sig-Secret-5521","userPassword":"usr","ownerPassword":"own"}],
 ["wait","pdf-export:completed"],
 ["answer","$T/signer.p12"],["SelectPDFSigningCertificate"],
 ["answer","$T/out/spaces.pdf"],
 ["ExportPDF","t1",{},{"signingCertificateToken":"\$9","signingPassword":"Sig-Secret-5521","ownerPassword":"   "}],
 ["shutdown"]]
EOS
check both-refused "invalid_input" "$(events pdf-export:completed | jq -r .error_code)"
check both-no-render 0 "$(events pdf-export:progress | grep -c rendering)"
check both-cause "PDF signing cannot be combined with PDF encryption" "$(cause ExportPDF 1)"
check both-nothing "no" "$([ -e "$T/out/both.pdf" ] && echo yes || echo no)"
check spaces-signed yes "$(pdfsig "$T/out/spaces.pdf" 2>&1 | grep 'Signature is Valid.' >/dev/null && echo yes || echo no)"
check spaces-plain yes "$(qpdf --show-encryption "$T/out/spaces.pdf" 2>&1 | grep 'File is not encrypted' >/dev/null && echo yes || echo no)"
run <<EOS
[["startup"],["answer","$T/signer.p12"],["SelectPDFSigningCertificate"],["answer","$T/out/both.pdf","$T/out/both.pdf"],
 ["ExportPDF","t1",{},{"signingCertificateToken":"\$3","userPassword":"usr","ownerPassword":"own"}],
 ["ExportPDF","t1",{},{"signingCertificateToken":"\$3"}],["shutdown"]]
EOS
check refused-sync "PDF signing cannot be combined with PDF encryption" "$(cause ExportPDF 1)"
check refused-sync-code invalid_input "$(code ExportPDF 1)"
check refused-token-gone "the selected signing certificate is no longer available" "$(cause ExportPDF 2)"

# 4 and 5. Cancelling a running export (held at its rendering stage, so the
# cancel always finds it running); a second one meanwhile reserves its number
# and is refused after its dialog.
"$F" seq --file "$C/Folivant/sequences.json" save '{"id":"inv","format":"INV-{n:0000}","start":1}' >/dev/null
run <<EOS
[["startup"],["answer","$T/out/Big.pdf"],["hold","pdf-export:progress","rendering"],["StartPDFExport","t40",{},{}],
 ["wait","pdf-export:progress"],["answer","$T/out/Second.pdf"],["StartPDFExport","t1",{},{"sequenceId":"inv"}],
 ["CancelPDFExport","\$4"],["release"],["wait","pdf-export:completed"],["CancelPDFExport","nope"],["shutdown"]]
EOS
BIG=$(step StartPDFExport 1 | jq -r .ok)
check cancelled "{\"job_id\":\"$BIG\",\"cancelled\":true}" "$(events pdf-export:completed)"
check cancelled-stages "rendering" "$(events pdf-export:progress | jq -r .stage | tr '\n' ' ' | sed 's/ $//')"
check cancelled-no-target no "$([ -e "$T/out/Big.pdf" ] && echo yes || echo no)"
check cancelled-no-staging "" "$(staged "$T/out")"
check cancel-nope "no matching PDF export is running" "$(cause CancelPDFExport 2)"
check second-dialog 2 "$(jq -c 'select(.dialog == "save")' "$T/run.out" | wc -l)"
check second-refused "a PDF export is already running" "$(cause StartPDFExport 2)"
check second-number '"INV-0002"' "$("$F" seq --file "$C/Folivant/sequences.json" peek inv)"
check second-nothing no "$([ -e "$T/out/Second.pdf" ] && echo yes || echo no)"

# 6. Stale staging files: 24 h or older and regular only.
S="$T/stale"
mkdir -p "$S/.folivant-export-old"
now=$(date +%s)
touch -d "@$((now - 86460))" "$S/.folivant-cmyk-123.pdf"
touch -d "@$((now - 82800))" "$S/.folivant-secure-x.pdf"
touch -d "@$((now - 90000))" "$S/keep-me.pdf" "$S/.folivant-export-old"
ln -s "$S/keep-me.pdf" "$S/.folivant-render-l.pdf"
touch -h -d "@$((now - 90000))" "$S/.folivant-render-l.pdf"
run <<EOS
[["startup"],["answer","$S/new.pdf"],["ExportPDF","t1",{},{}],["shutdown"]]
EOS
check stale ".folivant-export-old .folivant-render-l.pdf .folivant-secure-x.pdf keep-me.pdf new.pdf" \
  "$(cd "$S" && ls -A | tr '\n' ' ' | sed 's/ $//')"

# 7. Colour mode: RGB output carries no output intent; CMYK names the
# condition given (trimmed) once the CMYK conversion is part of the build.
run <<EOS
[["startup"],["answer","$T/out/rgb.pdf"],["ExportPDF","t1",{},{"colorMode":"rgb"}],
 ["answer","$T/out/cmyk.pdf"],["ExportPDF","t1",{},{"colorMode":"CMYK","outputIntentCondition":" FOGRA39 "}],["shutdown"]]
EOS
intents() { qpdf --json "$1" | jq -r '[.objects // .qpdf[1] | .. | objects | select(has("/OutputIntents"))] | length'; }
check rgb-no-intent 0 "$(intents "$T/out/rgb.pdf")"
check cmyk-intent FOGRA39 "$(qpdf --json "$T/out/cmyk.pdf" | jq -r '[.. | objects | select(has("/OutputConditionIdentifier")) | ."/OutputConditionIdentifier"] | first | ltrimstr("u:")')"

# 8. Fonts of an imported PDF: bound into the export, the store untouched;
# a font whose embedding is restricted is refused.
base64 -w0 /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf | jq -Rs . >"$T/font.json"
importdoc() {  # FONT-JSON OUT
  "$F" document new Imported | jq -c --slurpfile b "$1" \
    '.fonts = {"FolivantPDF-1a2b": {"family":"DejaVu Sans","postscript_name":"DejaVuSans-Bold","style":"Bold","asset_ref":"font-1"},
               "Other-1": {"family":"X","asset_ref":"font-1"}}
     | .assets = {"font-1": {"id":"font-1","name":"DejaVuSans-Bold","type":"font","mime_type":"font/ttf","embedded":$b[0]}}' >"$2"
}
importdoc "$T/font.json" "$T/doc.json"
$PY - "$T/restricted.ttf" <<'EOP'
import sys
from fontTools.ttLib import TTFont
f = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")
f["OS/2"].fsType = 2
f.save(sys.argv[1])
EOP
base64 -w0 "$T/restricted.ttf" | jq -Rs . >"$T/restricted.json"
importdoc "$T/restricted.json" "$T/restricted-doc.json"
store t8 Fonts "[$(text a 'Bold one' FolivantPDF-1a2b 20),$(text b 'Bold two' ' FolivantPDF-1a2b ' 40),$(text c 'Bold three' FolivantPDF-1a2b 60)]"
stored=$(find "$C/Folivant/templates" -name 't8.json')
before=$(sha256sum <"$stored")
run <<EOS
[["startup"],["cacheImportedFonts","$T/doc.json"],["answer","$T/out/fonts.pdf"],["ExportPDF","t8",{},{}],
 ["cacheImportedFonts","$T/restricted-doc.json"],["answer","$T/out/restricted.pdf"],["ExportPDF","t8",{},{}],["shutdown"]]
EOS
check fonts "DejaVuSans-Bold:yes:yes" \
  "$(pdffonts "$T/out/fonts.pdf" | tail -n +3 | awk '{sub(/^[A-Z]{6}\+/, "", $1); print $1 ":" $(NF-4) ":" $(NF-3)}')"
check fonts-store-unchanged "$before" "$(sha256sum <"$stored")"
check restricted-prefix yes "$(cause ExportPDF 2 | grep '^bind imported font "FolivantPDF-1a2b": ' >/dev/null && echo yes || echo no)"
check restricted-nothing no "$([ -e "$T/out/restricted.pdf" ] && echo yes || echo no)"

# Dialogs: an image as a data URL, generic filters, one retry of the
# platform's transient failure.
head -c 3000 /dev/urandom >"$T/photo.JPG"
truncate -s 40M "$T/big.png"
echo x >"$T/scan.tiff"
run <<EOS
[["startup"],["answer","$T/photo.JPG"],["OpenImageDialog"],
 ["OpenFileDialog",[".pdf"," csv "]],
 ["answer",{"error":"The parameter is incorrect."},"/x.pdf"],["OpenFileDialog",[".pdf"]],
 ["answer","$T/big.png"],["OpenImageDialog"],["answer","$T/scan.tiff"],["OpenImageDialog"],
 ["answer","name.pdf"],["SaveFileDialog","name.pdf"],["shutdown"]]
EOS
check image-url "data:image/jpeg;base64,$(base64 -w0 "$T/photo.JPG")" "$(step OpenImageDialog 1 | jq -r .ok)"
check image-dialog '"Select Image" [["Image Files","*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.webp;*.svg"],["PNG Files","*.png"],["JPEG Files","*.jpg;*.jpeg"],["All Files","*.*"]]' \
  "$(jq -c 'select(.dialog == "open")' "$T/run.out" | head -1 | jq -c '.title, .filters' | tr '\n' ' ' | sed 's/ $//')"
check filters '[["pdf","*.pdf"],["csv","*.csv"]]' "$(jq -c 'select(.dialog == "open")' "$T/run.out" | sed -n 2p | jq -c .filters)"
check filters-cancel '""' "$(step OpenFileDialog 1 | jq -c .ok)"
check retry '"/x.pdf"' "$(step OpenFileDialog 2 | jq -c .ok)"
check retry-warning "OpenFileDialog transient error, retrying once: The parameter is incorrect." \
  "$(jq -r 'select(.level == "WARN") | .msg' "$T/run.err" | grep transient)"
check image-too-large "file \"$T/big.png\" exceeds the 33554432 byte limit" "$(cause OpenImageDialog 2)"
check image-tiff "unsupported image format" "$(cause OpenImageDialog 3)"
check save-dialog '{"dialog":"save","filename":"name.pdf","answer":"name.pdf"}' "$(jq -c 'select(.dialog == "save")' "$T/run.out")"

# Bad targets, a missing engine, and a failure that keeps the old file.
mkdir -p "$T/out/dir.pdf"
printf 'OLD' >"$T/out/keep.pdf"
run <<EOS
[["startup"],["answer","$T/out/x.txt"],["ExportPDF","t1",{},{}],["answer","$T/out/dir.pdf"],["ExportPDF","t1",{},{}],
 ["answer","$T/out/keep.pdf"],["ExportPDF","t1",{},{"userPassword":"Only-User-9931"}],["shutdown"]]
EOS
check txt "export path must use a .pdf extension" "$(cause ExportPDF 1)"
check dir "export path must be a file, not a directory" "$(cause ExportPDF 2)"
check failed-keeps-old OLD "$(cat "$T/out/keep.pdf")"
check failed-no-staging "" "$(staged "$T/out")"
check failed-secret-free 0 "$(cat "$T/run.out" "$T/run.err" | grep -c Only-User-9931)"
run --fail pdf <<EOS
[["startup"],["ExportPDF","t1",{},{}],["shutdown"]]
EOS
check no-engine service_unavailable "$(code ExportPDF)"
check no-engine-cause "The PDF engine is unavailable because it failed to start; check the application log and restart Folivant" \
  "$(cause ExportPDF)"

# `app open`: a stub handler records its arguments.
mkdir -p "$T/bin"
cat >"$T/bin/xdg-open" <<EOS
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$T/opened.\$\$"
cat "$T/opened.\$\$" >>"$T/opened" && rm -f "$T/opened.\$\$"
EOS
chmod +x "$T/bin/xdg-open"
opened() {  # PATH: what the stub was handed (count, then the argument)
  rm -f "$T/opened"
  local out
  out=$(PATH="$T/bin:$PATH" "$F" app open "$1" 2>&1) || { echo "error: $out"; return; }
  await_nonempty "$T/opened"
  echo "$out|$(tr '\n' '|' <"$T/opened")"
}
weird="$T/a \$(echo x);b.pdf"
printf 'x' >"$weird"
touch "$T/x.txt"
ln -s "$T/out/Invoice.pdf" "$T/link.pdf"
check open-pdf "$T/out/Invoice.pdf|1|$T/out/Invoice.pdf|" "$(opened "$T/out/Invoice.pdf")"
check open-folder "$T/out|1|$T/out|" "$(opened "$T/out/")"
check open-weird "$weird|1|$weird|" "$(opened "$weird")"
check open-relative "$T/out/Invoice.pdf|1|$T/out/Invoice.pdf|" "$(cd "$T/out" && opened Invoice.pdf)"
check open-txt "error: open path must be a folder or a PDF file" "$(opened "$T/x.txt")"
check open-link "error: open path must not be a symbolic link" "$(opened "$T/link.pdf")"
check open-url "error: open path must be a local file path" "$(opened "file:///x.pdf")"
check open-missing "error: open path is invalid" "$(opened "$T/none.pdf")"

# OpenAfterExport hands the finished file over, after the write; a failed
# or cancelled export opens nothing (it would show up first).
rm -f "$T/opened"
PATH="$T/bin:$PATH" XDG_CONFIG_HOME="$C" "$F" app run - >"$T/run.out" 2>"$T/run.err" <<EOS
[["startup"],["answer","$T/out/failed.pdf"],["ExportPDF","t1",{},{"openAfterExport":true,"userPassword":"u"}],
 ["answer",""],["StartPDFExport","t1",{},{"openAfterExport":true}],
 ["answer","$T/out/shown.pdf"],["StartPDFExport","t1",{},{"openAfterExport":true}],
 ["wait","pdf-export:completed"],["shutdown"]]
EOS
await_nonempty "$T/opened"
check open-after "1|$T/out/shown.pdf|" "$(tr '\n' '|' <"$T/opened" 2>/dev/null)"

[ "$fails" -eq 0 ] && echo "all app export checks passed"
exit $((fails > 0))
