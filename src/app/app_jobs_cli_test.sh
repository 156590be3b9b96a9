#!/bin/bash
# The opening checks, the progress throttle and the background PDF jobs at
# exact points (hold/release), through fvdev; files checked with qpdf,
# pdftotext and jq.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
C="$T/cfg"
run() { XDG_CONFIG_HOME="$C" PATH="$T/bin:$PATH" "$F" app run - >"$T/run.out" 2>"$T/run.err"; }
step() { jq -c --arg s "$1" 'select(.step == $s)' "$T/run.out" | sed -n "${2:-1}p"; }
cause() { step "$@" | jq -r '.cause // "none"'; }
events() { jq -c --arg e "$1" 'select(.event == $e) | .payload' "$T/run.out"; }
staged() { (cd "$1" && ls -A | grep '^\.folivant-' || true); }
url() { "$F" app check-url "$1" "$2" 2>&1; }

# The browser check.
while IFS='|' read -r addr want; do
  check "url [$addr]" "$want" "$(url download "$addr")"
done <<'EOS'
 HTTPS://example.com/x |{"ok":true}
https://example.com/a b#frag?x|{"ok":true}
http://example.com|download URL must be HTTPS
https:///x|download URL must be HTTPS
https://user@example.com/|download URL must be HTTPS
/abs/path|download URL must be HTTPS
mailto:someone|download URL must be HTTPS
example.com/x|download URL is invalid
https://exa mple.com|download URL is invalid
http://[::1|download URL is invalid
https://example.com:80x/|download URL is invalid
https://example.com/%zz|download URL is invalid
  |download URL is required
EOS
check url-label "link URL must be HTTPS" "$(url link ftp://example.com/)"

# The open check.
mkdir -p "$T/d" "$T/bin"
touch "$T/a.pdf" "$T/n.txt"
ln -s "$T/a.pdf" "$T/l.pdf"
mkfifo "$T/p"
check open-relative "\"$T/a.pdf\"" "$(cd "$T" && "$F" app check-open a.pdf 2>&1)"
check open-missing "open path is invalid" "$("$F" app check-open "$T/none.pdf" 2>&1)"
check open-url "open path must be a local file path" "$("$F" app check-open file:///x/a 2>&1)"
check open-link "open path must not be a symbolic link" "$("$F" app check-open "$T/l.pdf" 2>&1)"
check open-fifo "open path must be a file or directory" "$("$F" app check-open "$T/p" 2>&1)"
check open-empty "open path is required" "$("$F" app check-open "  " 2>&1)"
"$F" app check-url download http://x >/dev/null 2>&1; check url-exit 1 $?

# Opening hands one argument to the handler, no shell in between.
cat >"$T/bin/xdg-open" <<EOS
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$T/opened.\$\$"
cat "$T/opened.\$\$" >>"$T/opened" && rm -f "$T/opened.\$\$"
EOS
chmod +x "$T/bin/xdg-open"
awaitOpened() { await_nonempty "$T/opened"; tr '\n' '|' <"$T/opened" 2>/dev/null; }
weird="$T/d/a;touch x.pdf"
touch "$weird"
rm -f "$T/opened"
(cd "$T" && PATH="$T/bin:$PATH" "$F" app open "$weird" >/dev/null)
check open-weird "1|$weird|" "$(awaitOpened)"
check open-no-x no "$([ -e "$T/x" ] || [ -e "$T/d/x" ] && echo yes || echo no)"
rm -f "$T/opened"
PATH="$T/bin:$PATH" "$F" app open "$T/d" >/dev/null
check open-folder "1|$T/d|" "$(awaitOpened)"
rm -f "$T/opened"
check open-txt "open path must be a folder or a PDF file" "$(PATH="$T/bin:$PATH" "$F" app open "$T/n.txt" 2>&1)"
check open-txt-no-stub no "$([ -e "$T/opened" ] && echo yes || echo no)"

# The throttle on a fake clock.
check throttle-burst '["pages@0","forms@40","completed@42","completed@43"]' \
  "$("$F" app throttle $(for i in $(seq 0 2 38); do echo "pages@$i"; done) forms@40 forms@41 completed@42 completed@43)"
check throttle-100ms '["pages@0","pages@100","pages@200"]' \
  "$("$F" app throttle pages@0 pages@99 pages@100 pages@150 pages@200)"
check throttle-bad "invalid call \"pages\" (STAGE@MS)" "$("$F" app throttle pages 2>&1)"

# A stored template.
"$F" template new --id t1 --name Invoice --category invoice --locale en |
  jq -c '.pages = [{"id":"p0","order":0,"elements":[{"id":"e1","type":"text","name":"e1","position":{"x":20,"y":20},"size":{"width":150,"height":14},"visible":true,"zIndex":1,"content":"Hello {{name}}","style":{"font_family":"DejaVu Sans","font_size":14,"color":"#000000"}}]}]' >"$T/t1.json"
"$F" store --dir "$C/Folivant" save "$T/t1.json" >/dev/null || { echo "FAIL store" >&2; fails=$((fails + 1)); }
mkdir -p "$T/out"

# Export, open after export, and a second export right on completion.
rm -f "$T/opened"
run <<EOS
[["startup"],["answer","$T/out/r.pdf"],["StartPDFExport","t1",{"name":"Zed"},{"openAfterExport":true}],
 ["wait","pdf-export:completed"],["answer","$T/out/s.pdf"],["StartPDFExport","t1",{},{}],
 ["wait","pdf-export:completed",2],["shutdown"]]
EOS
ID=$(step StartPDFExport | jq -r .ok)
check export-stages "rendering:0 securing:0 saving:0 completed:1" \
  "$(events pdf-export:progress | jq -r --arg id "$ID" 'select(.job_id == $id) | "\(.stage):\(.current)"' | tr '\n' ' ' | sed 's/ $//')"
check export-completion "{\"job_id\":\"$ID\",\"path\":\"$T/out/r.pdf\"}" "$(events pdf-export:completed | sed -n 1p)"
check export-last "pdf-export:completed" \
  "$(jq -r --arg id "$ID" 'select(.payload.job_id? == $id) | .event' "$T/run.out" | tail -1)"
check export-second-started yes "$(step StartPDFExport 2 | jq -r '.ok | strings | test("^[0-9a-f-]{36}$")' | sed 's/true/yes/')"
check export-qpdf 0 "$(qpdf --check "$T/out/r.pdf" >/dev/null 2>&1; echo $?)"
check export-text yes "$(pdftotext "$T/out/r.pdf" - 2>/dev/null | grep -q Zed && echo yes || echo no)"
check export-opened "1|$T/out/r.pdf|" "$(awaitOpened)"
cp "$T/out/r.pdf" "$T/good.pdf"

# Cancelled while rendering: no later stage, no file, no staging file.
P="$T/out/c.pdf"
run <<EOS
[["startup"],["answer","$P"],["hold","pdf-export:progress","rendering"],["StartPDFExport","t1",{},{}],
 ["wait","pdf-export:progress"],["CancelPDFExport","\$4"],["release"],["wait","pdf-export:completed"],["shutdown"]]
EOS
ID=$(step StartPDFExport | jq -r .ok)
check cancel-completion "{\"job_id\":\"$ID\",\"cancelled\":true}" "$(events pdf-export:completed)"
check cancel-stages "rendering" "$(events pdf-export:progress | jq -r .stage | tr '\n' ' ' | sed 's/ $//')"
check cancel-no-file no "$([ -e "$P" ] && echo yes || echo no)"
check cancel-no-staging "" "$(staged "$T/out")"
check cancel-no-failure 0 "$(grep -c 'PDF export failed' "$T/run.err")"

# Cancelled while saving: the file is put in place and that is reported.
P="$T/out/v.pdf"
run <<EOS
[["startup"],["answer","$P"],["hold","pdf-export:progress","saving"],["StartPDFExport","t1",{},{}],
 ["wait","pdf-export:progress",3],["CancelPDFExport","\$4"],["release"],["wait","pdf-export:completed"],["shutdown"]]
EOS
ID=$(step StartPDFExport | jq -r .ok)
check late-cancel-completion "{\"job_id\":\"$ID\",\"path\":\"$P\"}" "$(events pdf-export:completed)"
check late-cancel-stages "rendering securing saving completed" "$(events pdf-export:progress | jq -r .stage | tr '\n' ' ' | sed 's/ $//')"
check late-cancel-qpdf 0 "$(qpdf --check "$P" >/dev/null 2>&1; echo $?)"

# Background imports: a damaged file, a good one, bad input.
printf '%%PDF-1.7\nthis is not a PDF body\n' >"$T/bad.pdf"
touch "$T/x.txt"
run <<EOS
[["startup"],["StartPDFImportAtPath","$T/bad.pdf"],["wait","pdf:completed"],["GetPDFImportResult","\$2"],
 ["StartPDFImportAtPath","$T/good.pdf"],["wait","pdf:completed",2],["GetPDFImportResult","\$5"],["GetPDFImportResult","\$5"],
 ["GetRecentFiles"],["StartPDFImportAtPath","$T/x.txt"],["CancelPDFImport","nope"],["shutdown"]]
EOS
BAD=$(step StartPDFImportAtPath 1 | jq -r .ok)
GOOD=$(step StartPDFImportAtPath 2 | jq -r .ok)
check import-bad "{\"job_id\":\"$BAD\",\"error\":\"PDF import failed. Check the file and try again.\"}" "$(events pdf:completed | sed -n 1p)"
check import-bad-log 1 "$(grep 'PDF import failed' "$T/run.err" | grep -c "$BAD")"
check import-bad-result "no completed PDF import result is available" "$(cause GetPDFImportResult 1)"
check import-bad-no-binding 0 "$(grep -c 'Boundary binding failed' "$T/run.err")"
check import-good "{\"job_id\":\"$GOOD\"}" "$(events pdf:completed | sed -n 2p)"
check import-progress-ids 0 "$(events pdf:progress | jq -r --arg b "$BAD" --arg g "$GOOD" 'select(.job_id != $b and .job_id != $g)' | wc -l)"
check import-progress-last completed "$(events pdf:progress | jq -r --arg g "$GOOD" 'select(.job_id == $g) | .stage' | tail -1)"
check import-pages 1 "$(step GetPDFImportResult 2 | jq -r '.ok.report.pages_imported')"
check import-taken "no completed PDF import result is available" "$(cause GetPDFImportResult 3)"
check import-recent "{\"path\":\"$T/good.pdf\",\"name\":\"good.pdf\",\"type\":\"pdf\"}" \
  "$(step GetRecentFiles | jq -c '.ok[0] | {path, name, type}')"
check import-info 1 "$(grep -c 'PDF imported: 1 pages, 0 images, 0 warnings' "$T/run.err")"
check import-txt-no-job null "$(step StartPDFImportAtPath 3 | jq -c .ok)"
check import-cancel-nope "no matching PDF import is running" "$(cause CancelPDFImport)"
check import-events 2 "$(events pdf:completed | wc -l)"

check import-txt-code invalid_input \
  "$(step StartPDFImportAtPath 3 | jq -r '.error | sub("^FOLIVANT_ERROR:"; "") | fromjson | .code')"

# A second import while one runs is refused; a cancelled one completes once.
run <<EOS
[["startup"],["hold","pdf:progress","reading"],["StartPDFImportAtPath","$T/good.pdf"],["wait","pdf:progress"],
 ["StartPDFImportAtPath","$T/good.pdf"],["CancelPDFImport","\$3"],["release"],["wait","pdf:completed"],["shutdown"]]
EOS
ID=$(step StartPDFImportAtPath 1 | jq -r .ok)
check import-busy "a PDF import is already running" "$(cause StartPDFImportAtPath 2)"
check import-cancelled "{\"job_id\":\"$ID\",\"cancelled\":true}" "$(events pdf:completed)"
check import-cancel-no-failure 0 "$(grep -c 'PDF import failed' "$T/run.err")"

[ "$fails" -eq 0 ] || { echo "$fails failure(s)" >&2; exit 1; }
echo ok
