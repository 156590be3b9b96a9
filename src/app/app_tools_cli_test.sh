#!/bin/bash
# Error reporting and the diagnostics bundle, PDF page operations and
# redaction, palette import, crash-recovery snapshots and preview fonts,
# driven through `fvdev app run` on the scripted shell and checked from the
# outside (qpdf, pdfinfo, pdftotext, unzip, jq, base64, sha256sum).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
SRC="$(cd "$(dirname "$0")/../.." && pwd)"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
C="$T/cfg"
D="$C/Folivant"
run() {  # ARGS... (script on stdin): output to $T/run.out, log to $T/run.err
  # The guard only ends a hang; no step is timed.
  XDG_CONFIG_HOME="$C" timeout 300 "$F" app run "$@" - >"$T/run.out" 2>"$T/run.err"
}
step() {  # NAME [N]: the Nth (from 1) output line of that step
  jq -c --arg s "$1" 'select(.step == $s)' "$T/run.out" | sed -n "${2:-1}p"
}
cause() { step "$@" | jq -r '.cause // "none"'; }
code() { step "$@" | jq -r '.error // "" | sub("^FOLIVANT_ERROR:"; "") | (fromjson? // {}) | .code // "none"'; }
ok() { step "$@" | jq -c '.ok'; }
dialogs() { jq -c 'select(.dialog) | del(.answer)' "$T/run.out"; }
logs() {  # MSG: the log records with that message
  grep '^{' "$T/run.err" | jq -c --arg m "$1" 'select(.msg == $m)'
}
staged() { (cd "$1" && ls -A | grep '^\.folivant-' || true); }
rot1() { pdfinfo -f 1 -l 1 "$1" 2>/dev/null | sed -n 's/^Page *1 rot: *//p'; }
mkdir -p "$T/o" "$T/s"

# ---- 1. Error reporting and the interface's own errors ----
A4095=$(printf 'a%.0s' $(seq 4095))
run <<EOS
[["startup"],["SetErrorReporting"," LOCAL "],["SetErrorReporting","on"],
 ["ReportFrontendError",{"message":"$(printf 'a%.0s' $(seq 5000))","component":"Grid"}],
 ["ReportFrontendError",{"message":"${A4095}é and more"}],
 ["ReportFrontendError",{"message":"   "}],
 ["GetErrorReportPreview"],["shutdown"]]
EOS
check mode-local local "$(jq -r .diagnostics.error_reporting "$D/settings.json")"
check mode-on invalid_input "$(code SetErrorReporting 2)"
check mode-on-cause "error reporting must be off or local" "$(cause SetErrorReporting 2)"
check frontend-count 2 "$(logs 'Frontend error' | wc -l)"
check frontend-keys '["time","level","msg","operation","component","detail","component_stack"]' \
  "$(logs 'Frontend error' | head -1 | jq -c keys_unsorted)"
check frontend-level-op "ERROR frontend Grid" "$(logs 'Frontend error' | head -1 | jq -r '"\(.level) \(.operation) \(.component)"')"
check frontend-5000 "$(printf 'a%.0s' $(seq 4096))…[truncated]" "$(logs 'Frontend error' | head -1 | jq -r .detail)"
check frontend-split "${A4095}…[truncated]" "$(logs 'Frontend error' | sed -n 2p | jq -r .detail)"
check frontend-empty invalid_input "$(code ReportFrontendError 3)"
check preview-frontend 2 "$(ok GetErrorReportPreview | jq '[.[] | select(.operation == "frontend")] | length')"
run <<EOS
[["startup"],["SetErrorReporting","off"],["GetErrorReportPreview"],["ReportFrontendError",{"message":"x"}],
 ["ReportFrontendError",{"message":""}],["GetErrorReportPreview"],["shutdown"]]
EOS
check mode-off off "$(jq -r .diagnostics.error_reporting "$D/settings.json")"
check preview-off '[]' "$(ok GetErrorReportPreview 1)"
check report-off 'null null' "$(ok ReportFrontendError 1) $(ok ReportFrontendError 2)"
check report-off-logged 0 "$(logs 'Frontend error' | wc -l)"
check preview-off-after '[]' "$(ok GetErrorReportPreview 2)"

# The sentinel: "local" leaves its marker while running; a marker left by an
# abnormal end is reported when "local" is chosen again.
run <<EOS
[["startup"],["SetErrorReporting","local"],["shutdown"]]
EOS
printf '{"version":1,"started_at":"2026-03-01T09:30:16.25Z"}' >"$D/.session-running.json"
run <<EOS
[["startup"],["SetErrorReporting","off"],["shutdown"]]
EOS
check sentinel-off-removes no "$([ -e "$D/.session-running.json" ] && echo yes || echo no)"
printf '{"version":1,"started_at":"2026-03-01T09:30:16.25Z"}' >"$D/.session-running.json"
jq '.diagnostics.error_reporting = "off"' "$D/settings.json" >"$T/s.json" && mv "$T/s.json" "$D/settings.json"
run <<EOS
[["startup"],["SetErrorReporting","local"],["shutdown"]]
EOS
check sentinel-crash crash_sentinel "$(logs 'Previous Folivant session ended unexpectedly' | jq -r .operation)"

# ---- 2. The diagnostics bundle ----
jq '.export.default_path = "/home/u/out" | .recent_files = [{"path":"/home/u/secret.folv","name":"secret","type":"template","opened_at":1}]' \
  "$D/settings.json" >"$T/s.json" && mv "$T/s.json" "$D/settings.json"
run <<EOS
[["startup"],["answer","$T/diag"],["ExportDiagnosticsBundle"],["answer",""],["ExportDiagnosticsBundle"],
 ["answer","$T/x.txt"],["ExportDiagnosticsBundle"],["answer",{"error":"dialog broke"}],["ExportDiagnosticsBundle"],
 ["shutdown"]]
EOS
check bundle-path "\"$T/diag.zip\"" "$(ok ExportDiagnosticsBundle 1)"
check bundle-dialog '{"dialog":"save","title":"Export diagnostics bundle","filename":"folivant-diagnostics.zip","filters":[["ZIP archive","*.zip"]]}' \
  "$(dialogs | head -1)"
check bundle-entries "diagnostics.json platform.json runtime.json" "$(unzip -Z1 "$T/diag.zip" | tr '\n' ' ' | sed 's/ $//')"
unzip -p "$T/diag.zip" diagnostics.json >"$T/diag.json"
check bundle-recent '[]' "$(jq -c '.settings.recent_files // []' "$T/diag.json")"
check bundle-redacted '[REDACTED_PATH]' "$(jq -r .settings.export.default_path "$T/diag.json")"
check bundle-no-paths 0 "$(grep -c '/home/u' "$T/diag.json")"
check bundle-services '{"pdf":true,"recovery":true,"sequences":true,"settings":true,"storage":true,"templates":true}' \
  "$(jq -c '.stats.services' "$T/diag.json")"
check bundle-gpu '{"enabled":true,"reason":"","profile_recovered":false}' "$(jq -c '.stats.gpu' "$T/diag.json")"
check bundle-cancel '""' "$(ok ExportDiagnosticsBundle 2)"
check bundle-txt "diagnostics bundle path must use a .zip extension" "$(cause ExportDiagnosticsBundle 3)"
check bundle-dialog-error "dialog broke" "$(step ExportDiagnosticsBundle 4 | jq -r .error)"
mkdir -p "$T/y.zip"
archive() { "$F" app check-archive "$@" 2>&1; }
check archive-txt "diagnostics bundle path must use a .zip extension" "$(archive "$T/x.txt")"
check archive-dir "diagnostics bundle path must be a file, not a directory" "$(archive "$T/y.zip")"
check archive-blank "diagnostics bundle path is required" "$(archive "  ")"
check archive-ok "\"$T/b.zip\"" "$(archive " $T/b.zip ")"
check archive-label "logs path must use a .zip extension" "$(archive "$T/x.txt" --label logs)"

# Without settings: no store to switch, reports dropped, default settings in the bundle.
rm -rf "$T/cfg2"
C_SAVE="$C"
C="$T/cfg2"
run --fail settings <<EOS
[["startup"],["SetErrorReporting","local"],["ReportFrontendError",{"message":"boom"}],
 ["answer","$T/nosettings.zip"],["ExportDiagnosticsBundle"],["shutdown"]]
EOS
C="$C_SAVE"
check nosettings-mode service_unavailable "$(code SetErrorReporting)"
check nosettings-report null "$(ok ReportFrontendError)"
check nosettings-report-logged 0 "$(logs 'Frontend error' | wc -l)"
unzip -p "$T/nosettings.zip" diagnostics.json >"$T/diag2.json"
check nosettings-bundle "false off" "$(jq -r '"\(.stats.services.settings) \(.settings.diagnostics.error_reporting)"' "$T/diag2.json")"

# ---- 3. Page information and page operations ----
python3 - "$T/report.PDF" "$SRC/tests/fixtures/pdf" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import pdfobjects
def stream(text):
    return "<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text)
o = {1: "<< /Type /Catalog /Pages 2 0 R >>",
     2: "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
     6: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
     7: stream("BT /F1 12 Tf 30 790 Td (SECRET) Tj ET BT /F1 12 Tf 30 400 Td (KEEP) Tj ET"),
     8: stream("BT /F1 12 Tf 30 400 Td (Two) Tj ET"),
     9: stream("BT /F1 12 Tf 30 400 Td (Three) Tj ET")}
for page, content in ((3, 7), (4, 8), (5, 9)):
    o[page] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 6 0 R >> >> "
               "/Contents %d 0 R >>" % content)
open(sys.argv[1], "wb").write(pdfobjects.build(o, header=b"%PDF-1.7\n"))
PY
ROT='[{"kind":"rotate","pages":[1],"degrees":90}]'
run <<EOS
[["startup"],["GetPDFPageInfo","$T/report.PDF"],["ApplyPDFPageOperations","$T/report.PDF",[]],
 ["answer","$T/o/report-edited.pdf"],["ApplyPDFPageOperations","$T/report.PDF",$ROT],["GetRecentFiles"],
 ["answer",""],["ApplyPDFPageOperations","$T/report.PDF",$ROT],["GetPDFPageInfo","$T/report.txt"],["shutdown"]]
EOS
check pageinfo-count 3 "$(ok GetPDFPageInfo 1 | jq length)"
check pageops-empty invalid_input "$(code ApplyPDFPageOperations 1)"
check pageops-empty-cause "no page operations supplied" "$(cause ApplyPDFPageOperations 1)"
check pageops-dialogs 2 "$(dialogs | wc -l)"
check pageops-dialog '{"dialog":"save","title":"Save Edited PDF","filename":"report-edited.pdf","filters":[["PDF Files","*.pdf"]]}' \
  "$(dialogs | head -1)"
check pageops-keys '["sourcePath","outputPath","report","pages"]' "$(ok ApplyPDFPageOperations 2 | jq -c keys_unsorted)"
check pageops-paths "$T/report.PDF $T/o/report-edited.pdf 3" \
  "$(ok ApplyPDFPageOperations 2 | jq -r '"\(.sourcePath) \(.outputPath) \(.pages | length)"')"
check pageops-rotation 90 "$(rot1 "$T/o/report-edited.pdf")"
check pageops-source-rotation 0 "$(rot1 "$T/report.PDF")"
qpdf --check "$T/o/report-edited.pdf" >/dev/null 2>&1 || { echo "FAIL pageops-qpdf" >&2; fails=$((fails + 1)); }
check pageops-log 1 "$(logs 'Applied 1 page operation(s) to report.PDF: 3 page(s) in, 3 out' | wc -l)"
check pageops-recent "{\"path\":\"$T/o/report-edited.pdf\",\"name\":\"report-edited.pdf\",\"type\":\"pdf\"}" \
  "$(ok GetRecentFiles | jq -c '.[0] | {path, name, type}')"
check pageops-cancel null "$(ok ApplyPDFPageOperations 3)"
check pageinfo-ext "source PDF path must use an allowed extension" "$(cause GetPDFPageInfo 2)"

# An empty path asks for the source; an empty answer ends with no result.
run <<EOS
[["startup"],["answer",""],["GetPDFPageInfo",""],["answer",""],["ApplyPDFPageOperations","",$ROT],
 ["answer",""],["RedactPDF","",[{"page":1,"x":0,"y":0,"width":1,"height":1}],{}],
 ["answer","$T/report.PDF"],["GetPDFPageInfo","  "],["shutdown"]]
EOS
check open-titles '["Select PDF","Select PDF to Edit","Select PDF to Redact","Select PDF"]' \
  "$(dialogs | jq -s -c '[.[].title]')"
check open-filters '[["PDF Files","*.pdf"]]' "$(dialogs | head -1 | jq -c .filters)"
check open-cancelled '[] null null' "$(ok GetPDFPageInfo 1) $(ok ApplyPDFPageOperations) $(ok RedactPDF)"
check open-chosen 3 "$(ok GetPDFPageInfo 2 | jq length)"
run --fail pdf <<EOS
[["startup"],["GetPDFPageInfo","$T/report.PDF"],["ApplyPDFPageOperations","$T/report.PDF",$ROT],
 ["RedactPDF","$T/report.PDF",[],{}],["shutdown"]]
EOS
check no-pdf-service "service_unavailable service_unavailable service_unavailable" \
  "$(code GetPDFPageInfo) $(code ApplyPDFPageOperations) $(code RedactPDF)"
check no-pdf-service-dialogs 0 "$(dialogs | wc -l)"

# ---- 4. Page operations onto their own source ----
cp "$T/report.PDF" "$T/s/own.pdf"
run <<EOS
[["startup"],["answer","$T/s/own.pdf"],["ApplyPDFPageOperations","$T/s/own.pdf",$ROT],["shutdown"]]
EOS
check own-rotated 90 "$(rot1 "$T/s/own.pdf")"
check own-staged "" "$(staged "$T/s")"
before=$(sha256sum <"$T/s/own.pdf")
run <<EOS
[["startup"],["answer","$T/s/own.pdf"],["ApplyPDFPageOperations","$T/s/own.pdf",[{"kind":"rotate","pages":[1],"degrees":45}]],
 ["shutdown"]]
EOS
check own-45 internal_error "$(code ApplyPDFPageOperations)"
check own-45-record "page operations failed: operation 1 (rotate): rotation must be a multiple of 90, got 45" \
  "$(logs 'Boundary binding failed' | jq -r .error)"
check own-45-unchanged "$before" "$(sha256sum <"$T/s/own.pdf")"
check own-45-staged "" "$(staged "$T/s")"

# ---- 5. Redaction ----
ln "$T/report.PDF" "$T/hl.pdf"
src_sum=$(sha256sum <"$T/report.PDF")
REG='[{"page":1,"x":5,"y":10,"width":120,"height":12}]'
run <<EOS
[["startup"],["RedactPDF","$T/report.PDF",[],{}],["answer","$T/o/red.pdf"],["RedactPDF","$T/report.PDF",$REG,{}],
 ["answer","$T/hl.pdf"],["RedactPDF","$T/report.PDF",$REG,{}],["answer","$T/REPORT.pdf"],["RedactPDF","$T/report.PDF",$REG,{}],
 ["GetRecentFiles"],["shutdown"]]
EOS
check redact-empty "invalid_input select at least one area to redact" "$(code RedactPDF 1) $(cause RedactPDF 1)"
check redact-dialogs 3 "$(dialogs | wc -l)"
check redact-dialog '{"dialog":"save","title":"Save Redacted PDF","filename":"report-redacted.pdf","filters":[["PDF Files","*.pdf"]]}' \
  "$(dialogs | head -1)"
check redact-keys '["sourcePath","outputPath","report"]' "$(ok RedactPDF 2 | jq -c keys_unsorted)"
check redact-secret 0 "$(pdftotext "$T/o/red.pdf" - 2>/dev/null | grep -c SECRET)"
check redact-keep 1 "$(pdftotext "$T/o/red.pdf" - 2>/dev/null | grep -c KEEP)"
qpdf --check "$T/o/red.pdf" >/dev/null 2>&1 || { echo "FAIL redact-qpdf" >&2; fails=$((fails + 1)); }
check redact-log 2 "$(logs 'Redacted report.PDF: 1 page(s), 6 glyph(s), 0 image(s), 0 annotation(s)' | wc -l)"
check redact-hardlink "invalid_input redaction cannot overwrite the source document" "$(code RedactPDF 3) $(cause RedactPDF 3)"
check redact-source-unchanged "$src_sum" "$(sha256sum <"$T/report.PDF")"
check redact-other-case "$T/REPORT.pdf" "$(ok RedactPDF 4 | jq -r .outputPath)"
check redact-other-case-text 0 "$(pdftotext "$T/REPORT.pdf" - 2>/dev/null | grep -c SECRET)"
check redact-recent "$T/REPORT.pdf REPORT.pdf pdf" "$(ok GetRecentFiles | jq -r '.[0] | "\(.path) \(.name) \(.type)"')"
check redact-staged "" "$(staged "$T")$(staged "$T/o")"

# ---- 6. Palette import ----
python3 "$SRC/tests/fixtures/palette/make_palette_fixtures.py" "$T/fx" >/dev/null
check limit-size 1048576 "$(stat -c %s "$T/fx/limit.ase")"
{ cat "$T/fx/limit.ase"; printf 'x'; } >"$T/big.ase"
cp "$T/fx/aco-gray.aco" "$T/p.ACO"
mkdir -p "$T/fifo" && mkfifo "$T/fifo/p.ase"
run <<EOS
[["startup"],["answer","$T/fx/limit.ase"],["ImportAdobePalette"],["answer","$T/big.ase"],["ImportAdobePalette"],
 ["answer","$T/p.ACO"],["ImportAdobePalette"],["answer","$T/fifo/p.ase"],["ImportAdobePalette"],
 ["answer",""],["ImportAdobePalette"],["answer","$T/missing.ase"],["ImportAdobePalette"],["shutdown"]]
EOS
check palette-dialog '{"dialog":"open","title":"Import Adobe Color Palette","filters":[["Adobe Color Palettes","*.ase;*.aco"]]}' \
  "$(dialogs | head -1)"
check palette-limit 1 "$(ok ImportAdobePalette 1 | jq '.swatches | length')"
check palette-big "invalid_input Adobe palette file is too large" "$(code ImportAdobePalette 2) $(cause ImportAdobePalette 2)"
check palette-aco "#ffffff" "$(ok ImportAdobePalette 3 | jq -r '.swatches[0].color')"
check palette-fifo "internal_error could not open palette file" "$(code ImportAdobePalette 4) $(cause ImportAdobePalette 4)"
check palette-cancel null "$(ok ImportAdobePalette 5)"
check palette-missing "internal_error could not open palette file" "$(code ImportAdobePalette 6) $(cause ImportAdobePalette 6)"

# ---- 7. Recovery snapshots ----
"$F" template new --id t1 --name Rec --category invoice --locale en >"$T/t1.json"
jq -c --slurpfile t "$T/t1.json" -n '[range(51) | {"id":"s\(.)","title":"Tab \(.)","template":$t[0]}]' >"$T/snap51.json"
jq -c --slurpfile t "$T/t1.json" -n '[range(1;3) | {"id":"s\(.)","title":"Tab \(.)","template":$t[0]}]' >"$T/snap2.json"
run <<EOS
[["startup"],["SyncRecoverySnapshots",$(cat "$T/snap51.json")],["SyncRecoverySnapshots",$(cat "$T/snap2.json")],
 ["GetRecoverySnapshots"],["DiscardRecoverySnapshots",["s1"]],["GetRecoverySnapshots"],["SyncRecoverySnapshots",[]],
 ["GetRecoverySnapshots"],["shutdown"]]
EOS
check recovery-51 internal_error "$(code SyncRecoverySnapshots 1)"
check recovery-two '["s1","s2"]' "$(ok GetRecoverySnapshots 1 | jq -c '[.[].id] | sort')"
check recovery-discard '["s2"]' "$(ok GetRecoverySnapshots 2 | jq -c '[.[].id]')"
check recovery-empty '[]' "$(ok GetRecoverySnapshots 3)"
run --fail recovery <<EOS
[["startup"],["GetRecoverySnapshots"],["SyncRecoverySnapshots",[]],["DiscardRecoverySnapshots",["s1"]],["shutdown"]]
EOS
check recovery-absent "service_unavailable service_unavailable service_unavailable" \
  "$(code GetRecoverySnapshots) $(code SyncRecoverySnapshots) $(code DiscardRecoverySnapshots)"

# ---- 8. Preview fonts ----
text() {  # ID FAMILY Y
  echo "{\"id\":\"$1\",\"type\":\"text\",\"name\":\"$1\",\"position\":{\"x\":20,\"y\":$3},\"size\":{\"width\":150,\"height\":14},\"visible\":true,\"zIndex\":1,\"content\":\"Hello\",\"style\":{\"font_family\":\"$2\",\"font_size\":14,\"color\":\"#000000\"}}"
}
"$F" template new --id f1 --name Fonts --category invoice --locale en |
  jq -c ".pages = [{\"id\":\"p0\",\"order\":0,\"elements\":[$(text e1 'DejaVu Sans' 20),$(text e2 Helvetica 60)]}]" >"$T/f1.json"
"$F" folv write "$T/f1.json" "$T/f1.folv" >/dev/null 2>&1 || { echo "FAIL folv write" >&2; fails=$((fails + 1)); }
run <<EOS
[["startup"],["OpenTemplateAtPath","$T/f1.folv"],["shutdown"]]
EOS
FID=$(ok OpenTemplateAtPath | jq -r .template.id)
run <<EOS
[["startup"],["GetTemplatePreviewFonts","$FID"],["GetTemplatePreviewFonts","no-such-template"],["shutdown"]]
EOS
ok GetTemplatePreviewFonts 1 >"$T/pf.json"
check fonts-requested '["DejaVu Sans","Helvetica"]' "$(jq -c '[.faces[].requested] | unique' "$T/pf.json")"
check fonts-role-order true "$(jq '[.faces | group_by(.ref)[] | [.[].role | {"regular":0,"bold":1,"italic":2,"bold-italic":3}[.]] | . == sort] | all' "$T/pf.json")"
check fonts-hash-keys true "$(jq '. as $r | [.faces[].fileHash | in($r.files)] | all' "$T/pf.json")"
bad=0
for h in $(jq -r '.files | keys[]' "$T/pf.json"); do
  got=$(jq -r --arg h "$h" '.files[$h]' "$T/pf.json" | base64 -d | sha256sum | cut -d' ' -f1)
  [ "$got" = "$h" ] || bad=$((bad + 1))
done
check fonts-files-decode 0 "$bad"
check fonts-some-files true "$(jq '(.files | length) > 0' "$T/pf.json")"
check fonts-missing not_found "$(code GetTemplatePreviewFonts 2)"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "app tools acceptance: all checks passed"
