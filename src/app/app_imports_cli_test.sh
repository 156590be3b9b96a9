#!/bin/bash
# The import operations (SVG, PDF, IDML, fonts) and the system font list
# through `fvdev app run` (sections 4-8; the catalogue is in
# app_imports_catalog_cli_test.sh).
. "$(dirname "$0")/app_imports_cli_common.sh"

# ---- 4. SVG ---------------------------------------------------------------------
C="$tmp/c4"
svg='<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><path d="M1 1L9 1L9 9Z" fill="#f00"/></svg>'
b64=$(printf '%s' "$svg" | base64 -w0)
head -c $((9 * 1024 * 1024)) /dev/zero >"$tmp/big.svg"
big=$(head -c 11184813 /dev/zero | tr '\0' 'A')
printf '[["startup"],["ImportSVGData","data:image/svg+xml;base64,%s"],["ImportSVGData","DATA:IMAGE/SVG+XML;charset=utf-8;BASE64,%s"],["ImportSVGData","data:image/svg+xml;utf8,<svg/>"],["ImportSVGData","data:image/svg+xml;base64,!!!"],["ImportSVGData","data:image/svg+xml;base64,%s"],["answer","%s"],["ImportSVG"],["shutdown"]]' \
  "$b64" "$b64" "$big" "$tmp/big.svg" | run "$C"
check svg-elements 1 "$(step ImportSVGData 1 | jq '.ok | length')"
check svg-shape "\"shape\"" "$(step ImportSVGData 1 | jq -c ".ok[0].type")"
check svg-caps 1 "$(step ImportSVGData 2 | jq '.ok | length')"
check svg-plain 'FOLIVANT_ERROR:{"version":1,"code":"svg_import_invalid","category":"invalid_input","message":"SVG must be a base64 image data URL"}' "$(step ImportSVGData 3 | jq -r .error)"
check svg-b64 'SVG data URL contains invalid base64' "$(step ImportSVGData 4 | jq -r '.error | ltrimstr("FOLIVANT_ERROR:") | fromjson | .message')"
check svg-long 'SVG exceeds the 8 MiB import limit' "$(step ImportSVGData 5 | jq -r '.error | ltrimstr("FOLIVANT_ERROR:") | fromjson | .message')"
check svg-file 'Choose a regular .svg file no larger than 8 MiB' "$(step ImportSVG | jq -r '.error | ltrimstr("FOLIVANT_ERROR:") | fromjson | .message')"
check svg-dialog '"Import SVG as Editable Shapes" [["SVG Files","*.svg"]]' "$(jq -c 'select(.dialog == "open") | .title, .filters' "$tmp/out" | paste -sd' ')"

# ---- 5 and 6. PDF import as the background job and within the call --------------
python3 - "$tmp" <<'PY'
import json, sys
t = sys.argv[1]
def page(n):
    return {"width": 210, "height": 297,
            "ops": [["SetFillColor", "#ff0000"]] + [["DrawPath", 1 + i % 100, 1 + i % 200, "M0 0H5V5H0z"] for i in range(n)]}
json.dump({"pages": [page(1)] * 3}, open(t + "/p3.json", "w"))
json.dump({"pages": [page(200)] * 600}, open(t + "/p600.json", "w"))
PY
"$F" pdfw write "$tmp/p3.json" "$tmp/three.pdf" && "$F" pdfw write "$tmp/p600.json" "$tmp/big.pdf"
check fixture-pages "3 600" "$(pdfinfo "$tmp/three.pdf" | awk '/^Pages:/{print $2}') $(pdfinfo "$tmp/big.pdf" | awk '/^Pages:/{print $2}')"
echo "this is not a PDF" >"$tmp/x.pdf"
# A PDF whose catalogue has no page tree.
printf '%%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF\n' >"$tmp/damaged.pdf"
C="$tmp/c5"
run "$C" <<EOF
[["startup"],["StartPDFImportAtPath","$tmp/three.pdf"],["wait","pdf:completed"],["GetPDFImportResult","\$2"],
 ["GetPDFImportResult","\$2"],["GetRecentFiles"],
 ["hold","pdf:progress","reading"],["StartPDFImportAtPath","$tmp/big.pdf"],
 ["StartPDFImportAtPath","$tmp/three.pdf"],["CancelPDFImport","\$8"],["release"],
 ["wait","pdf:completed",2],["GetPDFImportResult","\$8"],
 ["StartPDFImportAtPath","$tmp/damaged.pdf"],["wait","pdf:completed",3],
 ["CancelPDFImport","nope"],["ImportPDFAtPath","$tmp/x.pdf"],["ImportPDFAtPath","$tmp/three.pdf"],["shutdown"]]
EOF
job=$(step StartPDFImportAtPath 1 | jq -r .ok)
check pdf-completed "{\"job_id\":\"$job\"}" "$(jq -c --arg j "$job" 'select(.event == "pdf:completed" and .payload.job_id == $j) | .payload' "$tmp/out")"
[ "$(jq -c --arg j "$job" 'select(.event == "pdf:progress" and .payload.job_id == $j)' "$tmp/out" | wc -l)" -ge 1 ] || check pdf-progress ">= 1" 0
check pdf-result "3 true" "$(step GetPDFImportResult 1 | jq -r '"\(.ok.report.pages_imported) \(.ok | has("document"))"')"
check pdf-once 'no completed PDF import result is available' "$(cause GetPDFImportResult 2)"
check pdf-recent '"pdf"' "$(step GetRecentFiles | jq -c --arg p "$tmp/three.pdf" '.ok[] | select(.path == $p) | .type')"
bigjob=$(step StartPDFImportAtPath 2 | jq -r .ok)
check pdf-busy 'a PDF import is already running' "$(cause StartPDFImportAtPath 3)"
check pdf-cancelled "{\"job_id\":\"$bigjob\",\"cancelled\":true}" "$(jq -c --arg j "$bigjob" 'select(.event == "pdf:completed" and .payload.job_id == $j) | .payload' "$tmp/out")"
check pdf-cancel-nothing 'no completed PDF import result is available' "$(cause GetPDFImportResult 3)"
badjob=$(step StartPDFImportAtPath 4 | jq -r .ok)
check pdf-damaged "{\"job_id\":\"$badjob\",\"error\":\"PDF import failed. Check the file and try again.\"}" \
  "$(jq -c --arg j "$badjob" 'select(.event == "pdf:completed" and .payload.job_id == $j) | .payload' "$tmp/out")"
check pdf-failed-log "$badjob" "$(jq -r 'select(.level == "ERROR" and .msg == "PDF import failed") | .job_id' "$tmp/err")"
check pdf-nope 'no matching PDF import is running' "$(cause CancelPDFImport 2)"
case "$(cause ImportPDFAtPath 1)" in "PDF import failed: "*) ;; *) check pdf-text-file "PDF import failed: ..." "$(cause ImportPDFAtPath 1)" ;; esac
check pdf-sync 3 "$(step ImportPDFAtPath 2 | jq .ok.report.pages_imported)"

# A file that needs a password says so, with its own code, in the call's
# answer and in the background job's event.
qpdf --encrypt user owner 256 -- "$tmp/three.pdf" "$tmp/locked.pdf"
C="$tmp/c5p"
run "$C" <<EOF
[["startup"],["ImportPDFAtPath","$tmp/locked.pdf"],["StartPDFImportAtPath","$tmp/locked.pdf"],
 ["wait","pdf:completed"],["shutdown"]]
EOF
check pdf-locked-sync "pdf_password_protected invalid_input" \
  "$(step ImportPDFAtPath | jq -r '.error | ltrimstr("FOLIVANT_ERROR:") | fromjson | "\(.code) \(.category)"')"
lockedjob=$(step StartPDFImportAtPath | jq -r .ok)
check pdf-locked-job "{\"job_id\":\"$lockedjob\",\"error\":\"The PDF is protected by a password. Remove the password, then import it again.\",\"error_code\":\"pdf_password_protected\",\"error_category\":\"invalid_input\"}" \
  "$(jq -c --arg j "$lockedjob" 'select(.event == "pdf:completed" and .payload.job_id == $j) | .payload' "$tmp/out")"

# ---- 7. IDML and its outside links -----------------------------------------------
mkdir -p "$tmp/idml/pkg" "$tmp/idml/inside"
python3 "$S/scripts/make_idml_fixture.py" "$tmp/idml/pkg/doc.idml" "$tmp/idml/links"
python3 "$S/scripts/make_idml_fixture.py" "$tmp/idml/inside/doc.idml" "$tmp/idml/inside/links"
printf 'PK\3\4broken' >"$tmp/idml/broken.idml"
truncate -s $((257 * 1024 * 1024)) "$tmp/idml/huge.idml"
C="$tmp/c7"
run "$C" <<EOF
[["startup"],["answer","No"],["ImportIDMLAtPath","$tmp/idml/pkg/doc.idml"],["answer","Yes"],
 ["ImportIDMLAtPath","$tmp/idml/pkg/doc.idml"],["ImportIDMLAtPath","$tmp/idml/inside/doc.idml"],
 ["ImportIDMLAtPath","$tmp/idml/huge.idml"],["ImportIDMLAtPath","$tmp/idml/broken.idml"],["shutdown"]]
EOF
check idml-question '{"title":"Load Linked IDML Assets?","message":"This IDML references 3 image file(s) outside its folder. Load and embed those local files?","buttons":["Yes","No"],"default":"No"}' \
  "$(jq -c 'select(.dialog == "question") | {title, message, buttons, default}' "$tmp/out" | head -n 1)"
check idml-questions 2 "$(jq -c 'select(.dialog == "question")' "$tmp/out" | wc -l)"
check idml-no 3 "$(step ImportIDMLAtPath 1 | jq '.ok.report.ExternalLinks | length')"
check idml-yes 0 "$(step ImportIDMLAtPath 2 | jq '.ok.report.ExternalLinks | length')"
check idml-inside 0 "$(step ImportIDMLAtPath 3 | jq '.ok.report.ExternalLinks | length')"
# The "Yes" import runs twice, each run reporting to its end: four runs in all.
check idml-progress-runs 4 "$(jq -c 'select(.event == "idml:progress" and .payload.stage == "completed")' "$tmp/out" | wc -l)"
check idml-huge "file \"$tmp/idml/huge.idml\" exceeds the 268435456 byte limit" "$(cause ImportIDMLAtPath 4)"
case "$(cause ImportIDMLAtPath 5)" in "IDML import failed: "*) ;; *) check idml-broken "IDML import failed: ..." "$(cause ImportIDMLAtPath 5)" ;; esac
check idml-log 3 "$(jq -r 'select(.msg | startswith("IDML imported: 1 pages, 3 objects, 0 stories")) | .msg' "$tmp/err" | wc -l)"

# ---- 8. system fonts ---------------------------------------------------------------
C="$tmp/c8"
mkdir -p "$XDG_DATA_HOME/fonts"
/usr/bin/python3 - "$tmp/zed.ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont
f = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
for rec in f["name"].names:
    if rec.nameID in (1, 4, 16):
        rec.string = "Zed Sans"
    elif rec.nameID == 6:
        rec.string = "ZedSans"
f.save(sys.argv[1])
PY
portable=$("$F" font portable | jq -c .)
# A user template drawing in that family, stored before the start.
mkdir -p "$C/Folivant/templates/custom"
cat >"$C/Folivant/templates/custom/zed-tpl.json" <<'TPL'
{"id":"zed-tpl","name":"Zed","category":"custom","version":"1.4.0","locale":"en","format_locale":"en-GB",
 "settings":{"page_size":"A4","orientation":"portrait","unit":"mm"},
 "pages":[{"id":"page-1","order":0,"elements":[{"id":"t","type":"text","name":"t","position":{"x":10,"y":10},
  "size":{"width":50,"height":10},"visible":true,"zIndex":1,"content":"Hi","style":{"font_family":"Zed Sans","font_size":12}}]}]}
TPL
printf '[["startup"],["GetSystemFonts"],["RefreshSystemFonts"],["CheckTemplateFonts","zed-tpl"],["await-file","%s"],["RefreshSystemFonts"],["CheckTemplateFonts","zed-tpl"],["shutdown"]]' "$tmp/go" >"$tmp/fonts.json"
XDG_CONFIG_HOME="$C" "$F" app run "$tmp/fonts.json" >"$tmp/out" 2>"$tmp/err" &
runner=$!
for _ in $(seq 1 3000); do grep -q '"step":"RefreshSystemFonts"' "$tmp/out" 2>/dev/null && break; sleep 0.1; done
cp "$tmp/zed.ttf" "$XDG_DATA_HOME/fonts/zed.ttf"
touch "$tmp/go"
wait "$runner"
check fonts-portable "$portable" "$(step GetSystemFonts 1 | jq -c .ok)"
check zed-before false "$(step RefreshSystemFonts 1 | jq '.ok | index("Zed Sans") != null')"
check zed-after true "$(step RefreshSystemFonts 2 | jq '.ok | index("Zed Sans") != null')"
check zed-check-before '"missing"' "$(step CheckTemplateFonts 1 | jq -c '.ok[0].level')"
check zed-check-after '[]' "$(step CheckTemplateFonts 2 | jq -c '.ok')"
check zed-fc-list "Zed Sans" "$(fc-list : family | grep -x 'Zed Sans' | head -n 1)"

C="$tmp/c9"
run "$C" --fail pdf <<<'[["startup"],["RefreshSystemFonts"],["GetSystemFonts"],["shutdown"]]'
check refresh-unavailable service_unavailable "$(step RefreshSystemFonts | jq -r '.error | ltrimstr("FOLIVANT_ERROR:") | fromjson | .code')"
check fonts-still "$("$F" font portable | jq -c .)" "$(step GetSystemFonts | jq -c .ok)"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "ok"
