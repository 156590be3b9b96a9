#!/bin/bash
# Template and element operations, page previews and the export preflight,
# driven through `fvdev app run` on the scripted shell and checked from the
# outside (identify, python3 zipfile, jq, sha256sum, stat).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
PY=/usr/bin/python3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
C="$T/cfg"
run() {  # ARGS... (script on stdin): JSON lines to $T/run.out, log to $T/run.err
  # An empty built-in catalogue: the start-up installation writes and
  # prunes nothing, so the store holds only what these checks put there.
  mkdir -p "$T/no-builtins"
  XDG_CONFIG_HOME="$C" "$F" app run --builtins "$T/no-builtins" "$@" - 2>"$T/run.err" >"$T/run.out"
}
step() {  # NAME [N]: the Nth (from 1) output line of that step
  jq -c --arg s "$1" 'select(.step == $s)' "$T/run.out" | sed -n "${2:-1}p"
}
cause() { step "$@" | jq -r '.cause // "none"'; }
code() { step "$@" | jq -r '.error // "" | sub("^FOLIVANT_ERROR:"; "") | (fromjson? // {}) | .code // "none"'; }
png() {  # NAME [N]: "W H" of the PNG in that step's data URL
  local url
  url=$(step "$@" | jq -r '.ok // ""')
  case "$url" in
    data:image/png\;base64,*) printf '%s' "${url#data:image/png;base64,}" | base64 -d >"$T/p.png" &&
      identify -format '%w %h' "$T/p.png" ;;
    *) echo "no-png" ;;
  esac
}
# A stored template: ID NAME [SETTINGS-jq] [PAGES-jq] [LOCALE] [save|save-direct]
ONE_PAGE='[{"id":"p0","order":0,"elements":[]}]'
store() {
  local pages="${4:-}"
  [ -n "$pages" ] || pages="$ONE_PAGE"
  "$F" template new --id "$1" --name "$2" --category invoice --locale "${5:-en}" |
    jq -c "${3:-.} | .pages = $pages" >"$T/$1.json"
  "$F" store --dir "$C/Folivant" "${6:-save}" "$T/$1.json" >/dev/null || { echo "FAIL store $1" >&2; fails=$((fails + 1)); }
}
stored() { cat "$C/Folivant/templates/invoice/$1.json"; }
text() {  # ID FAMILY
  echo "{\"id\":\"$1\",\"type\":\"text\",\"name\":\"$1\",\"position\":{\"x\":20,\"y\":20},\"size\":{\"width\":150,\"height\":14},\"visible\":true,\"zIndex\":1,\"content\":\"Hello\",\"style\":{\"font_family\":\"$2\",\"font_size\":14,\"color\":\"#000000\"}}"
}
store t1 Invoice
store tl Wide '.settings.orientation = "landscape"'
store tq Odd '.settings.page_size = "NoSuchSize"' '' en save-direct
store b1 Katalog '.builtin = true' '' de save-direct
store b2 Catalogue '.builtin = true' '' en save-direct
store u1 Rechnung . '' de
mkdir -p "$T/out" "$T/my.docs"

# 1. Preview sizes: the raster keeps the page's proportions inside the box.
run <<EOS
[["startup"],["GeneratePreview","t1",{}],["GeneratePreview","tl",{}],["GenerateThumbnail","t1"],
 ["GenerateCatalogPagePreview","t1",0],["GeneratePreview","tq",null],["GenerateThumbnail","b2"],["shutdown"]]
EOS
check preview-a4 "800 1131" "$(png GeneratePreview 1)"
check preview-landscape "1131 800" "$(png GeneratePreview 2)"
check thumbnail "453 640" "$(png GenerateThumbnail 1)"
check catalogue "1131 1600" "$(png GenerateCatalogPagePreview)"
check unknown-size-is-a4 "800 1131" "$(png GeneratePreview 3)"
check builtin-thumbnail "453 640" "$(png GenerateThumbnail 2)"
check box-zero-long "[800,1132]" "$("$F" app preview-box 0 210 297)"
check box-no-size "[800,1132]" "$("$F" app preview-box 1132 0 0)"
check box-landscape "[1132,800]" "$("$F" app preview-box 1132 297 210)"

# 2. Failing previews give their slots back; three at once all answer.
run <<EOS
[["startup"],["GeneratePagePreview","t1",{},5],["GeneratePagePreview","t1",{},5],["GeneratePagePreview","t1",{},5],
 ["GeneratePreview","nope",{}],["GeneratePreview","nope",{}],["GeneratePagePreview","t1",{},0],
 ["parallel",["GeneratePreview","t1",{}],["GenerateThumbnail","t1"],["GeneratePagePreview","t1",{},0]],["shutdown"]]
EOS
for n in 1 2 3; do check "page-range-$n" "page index out of range: 5" "$(cause GeneratePagePreview $n)"; done
check missing-template not_found "$(code GeneratePreview 1)"
check after-failures "800 1131" "$(png GeneratePagePreview 4)"
check parallel "800 1131|453 640|800 1131" "$(png GeneratePreview 3)|$(png GenerateThumbnail 1)|$(png GeneratePagePreview 5)"

# 3. SaveTemplateAs: the dialog, a package, the recent file.
T1=$(stored t1 | jq -c .)
run <<EOS
[["startup"],["answer","$T/out/report"],["SaveTemplateAs",$T1],["GetRecentFiles"],
 ["answer","$T/out/report.JSON"],["SaveTemplateAs",$T1],["answer","$T/my.docs/report"],["SaveTemplateAs",$T1],
 ["SaveTemplateAs",$T1],["shutdown"]]
EOS
check dialog '{"dialog":"save","title":"Save Template As","filename":"Invoice.folv","filters":[["Folivant Templates","*.folv"],["Folivant JSON Templates","*.json"]]}' \
  "$(jq -c 'select(.dialog) | del(.answer)' "$T/run.out" | head -1)"
check saved-as "\"$T/out/report.folv\"" "$(step SaveTemplateAs 1 | jq -c .ok)"
check folv-magic FOLV "$(head -c 4 "$T/out/report.folv")"
check zip-first "mimetype 0" "$($PY -c 'import sys,zipfile; i=zipfile.ZipFile(sys.argv[1]).infolist()[0]; print(i.filename, i.compress_type)' "$T/out/report.folv" 2>&1)"
check folv-id t1 "$("$F" folv read "$T/out/report.folv" | jq -r .id)"
check recent "{\"path\":\"$T/out/report.folv\",\"name\":\"Invoice\",\"type\":\"template\"}" \
  "$(step GetRecentFiles | jq -c '.ok[0] | {path, name, type}')"
check json-as "\"$T/out/report.JSON\" t1" "$(step SaveTemplateAs 2 | jq -c .ok) $(jq -r .id "$T/out/report.JSON")"
check dotted-folder "\"$T/my.docs/report.folv\"" "$(step SaveTemplateAs 3 | jq -c .ok)"
check cancelled '""' "$(step SaveTemplateAs 4 | jq -c .ok)"
check mode-644 "644 644" "$(stat -c %a "$T/out/report.folv") $(stat -c %a "$T/out/report.JSON")"
check no-staging "report.JSON report.folv" "$(ls -A "$T/out" | tr '\n' ' ' | sed 's/ $//')"

# 4. Built-ins: no user copy through SaveTemplateAs; listing by language.
B2=$(cat "$C/Folivant/templates/invoice/b2.json" | jq -c .)
run <<EOS
[["startup"],["SetLanguage","en"],["SaveTemplateAs",$B2],["GetTemplates","all"],["GetTemplates",""],["shutdown"]]
EOS
check builtin-as invalid_input "$(code SaveTemplateAs)"
check builtin-cause "builtin: save a user copy of this template" "$(cause SaveTemplateAs)"
check builtin-no-dialog 0 "$(grep -c '"dialog"' "$T/run.out")"
check all-equals-empty "$(step GetTemplates 1 | jq -c .ok)" "$(step GetTemplates 2 | jq -c .ok)"
check listed "b2 t1 tl tq u1" "$(step GetTemplates 1 | jq -r '[.ok[].id] | sort | join(" ")')"

# 5. Export preflight.
NS=$("$F" template new --id never --name Never --category invoice --locale en |
  jq -c ".pages = [{\"id\":\"p0\",\"order\":0,\"elements\":[$(text e1 'DejaVu Sans')]}]")
NF=$(echo "$NS" | jq -c '.pages[0].elements[0].style.font_family = "No Such Font 42"')
run <<EOS
[["startup"],["CheckTemplateForExport",$NS,300,false],["CheckTemplateForExport",$NF,300,false],
 ["CheckTemplateForExport",null,300,false],["CheckTemplateImages","t1",0],["CheckTemplateFonts","t1"],["shutdown"]]
EOS
check preflight-clean '{"fonts":[],"images":[]}' "$(step CheckTemplateForExport 1 | jq -c .ok)"
check preflight-missing '[{"requested":"No Such Font 42","level":"missing"}]' \
  "$(step CheckTemplateForExport 2 | jq -c '[.ok.fonts[] | {requested, level}]')"
check preflight-null "template is required" "$(cause CheckTemplateForExport 3)"
check images-none '[]' "$(step CheckTemplateImages | jq -c .ok)"
check fonts-list array "$(step CheckTemplateFonts | jq -r '.ok | type')"

# 6. Pages and elements.
store e1 Elements
before=$(stored e1 | jq -r .updated_at)
run <<EOS
[["startup"],["AddElement","e1","p0","text"],["RemovePage","e1","nope"],
 ["CreateTemplate","Card","custom","BusinessCard_FoldOpen_EU"],["CreateTemplate","Other","custom","NoSuchSize"],
 ["DuplicateTemplate","t1"],["shutdown"]]
EOS
EID=$(step AddElement | jq -r .ok.id)
check element-uuid4 yes "$(echo "$EID" | grep -Eq '^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$' && echo yes || echo no)"
check element-appended "$EID" "$(stored e1 | jq -r '.pages[0].elements[-1].id')"
check add-keeps-time "$before" "$(stored e1 | jq -r .updated_at)"
check remove-page-error '{"version":1,"code":"not_found","category":"not_found","message":"The requested item could not be found."}' \
  "$(step RemovePage | jq -r '.error | sub("^FOLIVANT_ERROR:"; "")')"
check remove-page-cause "page not found" "$(cause RemovePage)"
card=$(step CreateTemplate 1 | jq -c '.ok | [.settings.orientation, .settings.margins, .settings.folds.type, .settings.folds.axis, (.pages | length), (.pages[0].elements // [] | length), .locale]')
check card '["landscape",{"top":3,"right":3,"bottom":3,"left":3},"bifold","vertical",1,0,"en"]' "$card"
check unknown-size-default '["A4","portrait",1]' "$(step CreateTemplate 2 | jq -c '.ok | [.settings.page_size, .settings.orientation, (.pages | length)]')"
dup=$(step DuplicateTemplate | jq -r '.ok | "\(.name)|\(.id)"')
check duplicate-name "Invoice (Copy)" "${dup%%|*}"
check duplicate-id yes "$(echo "${dup##*|}" | grep -Eq '^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$' && echo yes || echo no)"
check duplicate-stored yes "$(test -f "$C/Folivant/templates/invoice/${dup##*|}.json" && echo yes || echo no)"

sum=$(sha256sum <"$C/Folivant/templates/invoice/e1.json")
EL=$(stored e1 | jq -c '.pages[0].elements[-1] | .name = "Renamed"')
run <<EOS
[["startup"],["RemovePage","e1","nope"],["RemoveElement","e1","p0","nope"],["AddElement","e1","nope","text"],["shutdown"]]
EOS
check remove-page-unchanged "$sum" "$(sha256sum <"$C/Folivant/templates/invoice/e1.json")"
check missing-element-page "element not found|page not found" "$(cause RemoveElement)|$(cause AddElement)"
run <<EOS
[["startup"],["UpdateElement","e1","p0",$EL],["shutdown"]]
EOS
check update-element Renamed "$(stored e1 | jq -r '.pages[0].elements[-1].name')"
check update-stamps yes "$(test "$(stored e1 | jq -r .updated_at)" != "$before" && echo yes || echo no)"
run <<EOS
[["startup"],["RemoveElement","e1","p0","$EID"],["GetTemplate","e1"],["shutdown"]]
EOS
check element-removed 0 "$(stored e1 | jq --arg id "$EID" '[.pages[0].elements[] | select(.id == $id)] | length')"
check get-template e1 "$(step GetTemplate | jq -r .ok.id)"

# 7. Opening a package from disk.
truncate -s 300M "$T/out/huge.folv"
: >"$T/out/x.pdf"
run <<EOS
[["startup"],["OpenTemplateAtPath","$T/out/report.folv"],["GetRecentFiles"],["OpenTemplateAtPath","$T/out/huge.folv"],
 ["OpenTemplateAtPath","$T/out/x.pdf"],["answer",""],["OpenTemplate"],["answer","$T/out/report.JSON"],["OpenTemplate"],
 ["shutdown"]]
EOS
check open-dialog '{"dialog":"open","title":"Open Template","filters":[["Folivant Templates","*.folv;*.json"]]}' \
  "$(jq -c 'select(.dialog) | del(.answer)' "$T/run.out" | head -1)"
check open-cancelled null "$(step OpenTemplate 1 | jq -c .ok)"
check open-dialog-json "$T/out/report.JSON Invoice" "$(step OpenTemplate 2 | jq -r '.ok | "\(.path) \(.template.name)"')"
opened=$(step OpenTemplateAtPath 1 | jq -c '.ok | [.path, .template.name, (.template.builtin // false), (.template.id != "t1")]')
check opened "[\"$T/out/report.folv\",\"Invoice\",false,true]" "$opened"
check open-progress-first reading "$(jq -r 'select(.event == "template:progress") | .payload.stage' "$T/run.out" | head -1)"
check open-progress-last completed "$(jq -r 'select(.event == "template:progress") | .payload.stage' "$T/run.out" | tail -1)"
check open-recent "$T/out/report.folv template" "$(step GetRecentFiles | jq -r '.ok[0] | "\(.path) \(.type)"')"
check open-huge "file \"$T/out/huge.folv\" exceeds the 268435456 byte limit" "$(cause OpenTemplateAtPath 2)"
check open-pdf "template path must use an allowed extension" "$(cause OpenTemplateAtPath 3)"
rm -f "$T/out/huge.folv" "$T/out/x.pdf"

# 8. SaveTemplateToPath: extension check first; JSON by replacement.
mkdir -p "$T/j"
run <<EOS
[["startup"],["SaveTemplateToPath",$T1,"$T/j/x.txt"],["SaveTemplateToPath",$T1,"$T/j/t.json"],["shutdown"]]
EOS
check to-path-txt "template export path must use .folv or .json extension" "$(cause SaveTemplateToPath 1)"
ino1=$(stat -c %i "$T/j/t.json")
check two-space yes "$(sed -n 2p "$T/j/t.json" | grep '^  "id": "t1",$' >/dev/null && echo yes || echo no)"
run <<EOS
[["startup"],["SaveTemplateToPath",$T1,"$T/j/t.json"],["shutdown"]]
EOS
check new-inode yes "$(test "$(stat -c %i "$T/j/t.json")" != "$ino1" && echo yes || echo no)"
check only-file t.json "$(ls -A "$T/j")"

# Bad input and missing services.
run <<EOS
[["startup"],["SaveTemplate",null],["DuplicateTemplate","nope"],["GetTemplate","a b"],["shutdown"]]
EOS
check save-null "invalid_input|template: is required" "$(code SaveTemplate)|$(cause SaveTemplate)"
check duplicate-missing not_found "$(code DuplicateTemplate)"
check get-bad-id invalid_input "$(code GetTemplate)"
run --fail templates <<EOS
[["startup"],["GetTemplates",""],["SaveTemplate",null]]
EOS
check no-store "service_unavailable|Template storage is unavailable because it failed to start; check the application log and restart Folivant" \
  "$(code GetTemplates)|$(cause GetTemplates)"
check no-store-first service_unavailable "$(code SaveTemplate)"
run --fail pdf <<EOS
[["startup"],["GeneratePreview","t1",{}],["CheckTemplateImages","t1",0]]
EOS
check no-pdf "The PDF engine is unavailable because it failed to start; check the application log and restart Folivant" \
  "$(cause GeneratePreview)"
check images-without-pdf '[]' "$(step CheckTemplateImages | jq -c .ok)"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
