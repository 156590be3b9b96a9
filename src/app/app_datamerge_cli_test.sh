#!/bin/bash
# Data sources, field mapping, the merge preview, single-record and batch
# export and the numbering sequences, driven through `fvdev app run` on the
# scripted shell and checked from the outside (qpdf, pdfinfo, pdftotext,
# identify, python3 with openpyxl and sqlite3, jq).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
PY=/usr/bin/python3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
C="$T/cfg"
SEQ="$C/Folivant/sequences.json"
run() {  # ARGS... (script on stdin): output to $T/run.out, log to $T/run.err
  PATH="$T/bin:$PATH" XDG_CONFIG_HOME="$C" "$F" app run "$@" - >"$T/run.out" 2>"$T/run.err"
}
# The JSON lines of the run (the renderer's own debug lines left out).
lines() { grep '^{' "$T/run.out"; }
step() {  # NAME [N]: the Nth (from 1) output line of that step
  lines | jq -c --arg s "$1" 'select(.step == $s)' | sed -n "${2:-1}p"
}
ok() { step "$@" | jq -c '.ok'; }
cause() { step "$@" | jq -r '.cause // "none"'; }
code() { step "$@" | jq -r '.error // "" | sub("^FOLIVANT_ERROR:"; "") | (fromjson? // {}) | .code // "none"'; }
events() {  # NAME: that event's payloads, one a line
  lines | jq -c --arg e "$1" 'select(.event == $e) | .payload'
}
yesno() { if "$@"; then echo yes; else echo no; fi; }
# A stored template: ID NAME ELEMENTS-JSON [ORIENTATION]
store() {
  "$F" template new --id "$1" --name "$2" --category invoice --locale en |
    jq -c --arg o "${4:-portrait}" ".pages = [{\"id\":\"p0\",\"order\":0,\"elements\":$3}] | .settings.orientation = \$o" \
      >"$T/$1.json"
  "$F" store --dir "$C/Folivant" save "$T/$1.json" >/dev/null || { echo "FAIL store $1" >&2; fails=$((fails + 1)); }
}
text() {  # ID CONTENT Y
  echo "{\"id\":\"$1\",\"type\":\"text\",\"name\":\"$1\",\"position\":{\"x\":20,\"y\":$3},\"size\":{\"width\":170,\"height\":14},\"visible\":true,\"zIndex\":1,\"content\":\"$2\",\"style\":{\"font_family\":\"DejaVu Sans\",\"font_size\":12,\"color\":\"#000000\"}}"
}
csv() {  # FILE ROWS: a CSV with name,amount and ROWS rows Row1..RowN
  { echo "name,amount"; for i in $(seq 1 "$2"); do echo "Row$i,$i"; done; } >"$1"
}

# The stub desktop handler records what it is handed (count, then arguments).
mkdir -p "$T/bin"
cat >"$T/bin/xdg-open" <<EOS
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$T/opened.\$\$"
cat "$T/opened.\$\$" >>"$T/opened" && rm -f "$T/opened.\$\$"
EOS
chmod +x "$T/bin/xdg-open"
opened() {  # what the stub got, once it ran
  await_nonempty "$T/opened"
  tr '\n' '|' <"$T/opened" 2>/dev/null
}

store t1 Offer "[$(text a 'Name {{name}}' 20),$(text b 'No {{sequence.number}}' 40)]"
store tl Wide "[$(text a 'Name {{name}}' 20)]" landscape
csv "$T/rows3.csv" 3
csv "$T/rows25.csv" 25
csv "$T/rows250.csv" 250
echo "name,amount" >"$T/empty.csv"
CSV3="{\"type\":\"csv\",\"path\":\"$T/rows3.csv\"}"

# 1. Sequences.
run <<'EOS'
[["startup"],["SaveSequence",{"id":"inv","format":"INV-{n:0000}","start":1}],["GetSequences"],["PeekSequence","inv"],
 ["GetSequenceAudit","inv"],["SaveSequence",{"id":""}],["PeekSequence","nope"],["DeleteSequence","inv"],
 ["GetSequences"],["shutdown"]]
EOS
check seq-saved '"inv" "INV-{n:0000}" 1' "$(ok SaveSequence 1 | jq -r '"\"\(.id)\" \"\(.format)\" \(.next)"')"
check seq-listed '["inv"]' "$(ok GetSequences 1 | jq -c '[.[].id]')"
check seq-peek '"INV-0001"' "$(ok PeekSequence 1)"
check seq-audit '[]' "$(ok GetSequenceAudit)"
check seq-blank-id invalid_input "$(code SaveSequence 2)"
check seq-nope not_found "$(code PeekSequence 2)"
check seq-deleted 'null []' "$(ok DeleteSequence) $(ok GetSequences 2)"
# Counters past 2^53 are answered digit for digit (jq reads numbers as
# doubles, so Python reads the answers here).
run <<'EOS'
[["startup"],["SaveSequence",{"id":"big","format":"B{n}","start":1}],["shutdown"]]
EOS
$PY - "$SEQ" <<'EOP'
import json, sys
doc = json.load(open(sys.argv[1]))
def bump(v):
    if isinstance(v, dict):
        if v.get("id") == "big": v["next"] = 9007199254740993
        for x in v.values(): bump(x)
    elif isinstance(v, list):
        for x in v: bump(x)
bump(doc)
json.dump(doc, open(sys.argv[1], "w"))
EOP
run <<'EOS'
[["startup"],["GetSequences"],["PeekSequence","big"],["DeleteSequence","big"],["shutdown"]]
EOS
check seq-past-2-53 '9007199254740993 "B9007199254740993"' "$(lines | $PY -c '
import json, sys
out = {}
for line in sys.stdin:
    j = json.loads(line)
    if "ok" in j: out.setdefault(j.get("step"), j["ok"])
big = [d for d in out["GetSequences"] if d["id"] == "big"][0]
print(big["next"], json.dumps(out["PeekSequence"]))')"
run --fail sequences <<'EOS'
[["startup"],["PeekSequence","inv"],["GetSequences"],["shutdown"]]
EOS
check seq-unavailable "service_unavailable service_unavailable" "$(code PeekSequence) $(code GetSequences)"
check seq-unavailable-cause \
  "Document numbering is unavailable because it failed to start; check the application log and restart Folivant" \
  "$(cause PeekSequence)"

# 2. Sources: a CSV, workbook sheets, a database test, the file dialog.
$PY - "$T/book.XLSX" <<'EOP'
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "First"
wb.create_sheet("Second")
wb.save(sys.argv[1])
EOP
$PY - "$T/db.sqlite" <<'EOP'
import sys, sqlite3
c = sqlite3.connect(sys.argv[1])
c.execute("create table t (a text)")
c.execute("insert into t values ('x')")
c.commit()
EOP
run <<EOS
[["startup"],["LoadDataSource",{"type":"csv","path":"$T/rows25.csv"}],["GetExcelSheets","$T/book.XLSX"],
 ["GetExcelSheets","$T/rows3.csv"],
 ["TestDatabaseConnection",{"type":"csv","driver":"sqlite","path":"$T/db.sqlite","query":"select a from t"}],
 ["answer","$T/rows3.csv"],["OpenDataSourceDialog"],["OpenDataSourceDialog"],["shutdown"]]
EOS
check load-rows '25 20 ["name","amount"]' "$(ok LoadDataSource | jq -c '"\(.rowCount) \(.sample | length) \(.columns)"' | jq -r .)"
check load-sample-first '"Row1"' "$(ok LoadDataSource | jq -c '.sample[0].name')"
check sheets '["First","Second"]' "$(ok GetExcelSheets 1)"
check sheets-csv "invalid_input|excel workbook path must use an allowed extension" "$(code GetExcelSheets 2)|$(cause GetExcelSheets 2)"
check db-test null "$(ok TestDatabaseConnection)"
check source-dialog '{"title":"Select Data Source","filters":[["Data Files","*.csv;*.xlsx;*.json"],["CSV Files","*.csv"],["Excel Files","*.xlsx"],["JSON Files","*.json"],["All Files","*.*"]]}' \
  "$(lines | jq -c 'select(.dialog == "open") | {title, filters}' | head -1)"
check source-dialog-answers "\"$T/rows3.csv\" \"\"" "$(ok OpenDataSourceDialog 1) $(ok OpenDataSourceDialog 2)"

# 3. Fields and the automatic mapping equal the data-source tool's.
store tf Fields "[$(text a '{{customer.name}} {{total}}' 20)]"
run <<'EOS'
[["startup"],["GetTemplateFields","tf"],["AutoMapFields","tf",["Customer Name","TOTAL","other"]],
 ["GetTemplateFields","missing"],["shutdown"]]
EOS
check fields "$("$F" datasource fields "$T/tf.json" | jq -c .)" "$(ok GetTemplateFields 1)"
check automap "$("$F" datasource automap "$T/tf.json" "Customer Name" TOTAL other | jq -c .)" "$(ok AutoMapFields)"
check fields-missing not_found "$(code GetTemplateFields 2)"

# 4. The merge preview: the first row for -1, the page's proportions in 800 x 1132.
run <<EOS
[["startup"],["PreviewMergeRecord","t1",$CSV3,{},-1],["PreviewMergeRecord","tl",$CSV3,null,99],["shutdown"]]
EOS
png() { ok PreviewMergeRecord "$1" | jq -r . | sed 's|^data:image/png;base64,||' | base64 -d >"$T/p$1.png"; identify -format '%m %wx%h' "$T/p$1.png"; }
check preview-portrait "PNG 800x1131" "$(png 1)"
check preview-landscape "PNG 800x566" "$(png 2)"

# 5. One record exported with a number: index 99 picks the first row.
"$F" seq --file "$SEQ" save '{"id":"inv","format":"INV-{n:0000}","start":1}' >/dev/null
mkdir -p "$T/one"
run <<EOS
[["startup"],["answer","$T/one/single.pdf"],["ExportSingleRecord","t1",$CSV3,{},99,{"sequenceId":"inv"}],["shutdown"]]
EOS
check single-path "\"$T/one/single.pdf\"" "$(ok ExportSingleRecord)"
check single-text "yes yes" "$(pdftotext "$T/one/single.pdf" - | tr '\n' ' ' | { read -r t; yesno grep -q 'Name Row1' <<<"$t"; yesno grep -q 'No INV-0001' <<<"$t"; } | tr '\n' ' ' | sed 's/ $//')"
check single-qpdf 0 "$(qpdf --check "$T/one/single.pdf" >/dev/null 2>&1; echo $?)"

# 6. Batches: per record, merged, and the folder dialog.
D="$T/batch"
run <<EOS
[["startup"],["BatchExport","t1",$CSV3,{},{"outputDir":"$D"},{}],
 ["BatchExport","t1",$CSV3,{},{"mode":"merged","mergedFilename":"All"},{"exportPath":"$D/m"}],["shutdown"]]
EOS
files=$(ok BatchExport 1 | jq -r '.files[]')
check batch-count 3 "$(echo "$files" | grep -c .)"
for f in $files; do check "batch-qpdf $(basename "$f")" 0 "$(qpdf --check "$f" >/dev/null 2>&1; echo $?)"; done
check batch-mode "$(stat -c %a "$D")" 755
check batch-progress "1 2 3|3 3 3" "$(events batch:progress | head -3 | jq -r .current | sort | tr '\n' ' ' | sed 's/ $//')|$(events batch:progress | head -3 | jq -r .total | tr '\n' ' ' | sed 's/ $//')"
check batch-done-answer "$(ok BatchExport 1)" "$(events batch:done | head -1)"
check batch-answer '3 0 false' "$(ok BatchExport 1 | jq -r '"\(.succeeded) \(.failed) \(.cancelled)"')"
check merged-file "\"$D/m/All.pdf\"" "$(ok BatchExport 2 | jq -c .mergedFile)"
check merged-pages 3 "$(pdfinfo "$D/m/All.pdf" | awk '/^Pages:/ {print $2}')"
check merged-order "Row1 Row2 Row3" "$(pdftotext "$D/m/All.pdf" - | grep -o 'Row[0-9]*' | tr '\n' ' ' | sed 's/ $//')"
before=$("$F" seq --file "$SEQ" peek inv)
run <<EOS
[["startup"],["answer",""],["BatchExport","t1",$CSV3,{},{"outputDir":"  "},{"exportPath":" ","sequenceId":"inv"}],["shutdown"]]
EOS
check folder-dialog '{"dialog":"folder","title":"Select Output Folder"}' "$(lines | jq -c 'select(.dialog) | {dialog, title}')"
check folder-cancel null "$(ok BatchExport)"
check folder-cancel-no-event 0 "$(grep -c '"event":"batch:' "$T/run.out")"
check folder-cancel-no-number "$before" "$("$F" seq --file "$SEQ" peek inv)"

# A record's own "sequence" gives way to the reserved number.
printf 'name,sequence.number\nAnn,OLD-1\n' >"$T/own.csv"
run <<EOS
[["startup"],["BatchExport","t1",{"type":"csv","path":"$T/own.csv"},{},{"outputDir":"$T/own"},{"sequenceId":"inv"}],["shutdown"]]
EOS
check own-sequence-replaced "No $(echo "$before" | jq -r .)" "$(pdftotext "$(ok BatchExport | jq -r '.files[0]')" - | grep -o 'No [A-Z0-9-]*')"

# 7. 250 numbers in one step before rendering; a second batch cancels the first.
"$F" seq --file "$SEQ" save '{"id":"big","format":"INV-{n:0000}","start":1}' >/dev/null
run <<EOS
[["startup"],["BatchExport","t1",{"type":"csv","path":"$T/rows250.csv"},{},{"outputDir":"$T/b250"},{"sequenceId":"big"}],["shutdown"]]
EOS
audit=$("$F" seq --file "$SEQ" audit big)
check audit-250 "250 batch: Offer 1" \
  "$(echo "$audit" | jq -r '"\(length) \([.[].context] | unique | join(",")) \([.[].issuedAt] | unique | length)"')"
first=$(ok BatchExport | jq -r '.files[0]')
check first-number yes "$(pdftotext "$first" - | grep 'No INV-0001' >/dev/null && echo yes || echo no)"
run <<EOS
[["startup"],["parallel",["BatchExport","t1",{"type":"csv","path":"$T/rows250.csv"},{},{"outputDir":"$T/p1"},{}],
                         ["BatchExport","t1",{"type":"csv","path":"$T/rows250.csv"},{},{"outputDir":"$T/p2"},{}]],
 ["CancelBatchExport"],["shutdown"]]
EOS
# Whichever took the slot first is cancelled by the other (both are long
# enough to still run then), and still answers.
check parallel-cancelled "false true" "$(lines | jq -c 'select(.step == "BatchExport") | .ok.cancelled' | sort | tr '\n' ' ' | sed 's/ $//')"
check parallel-done 2 "$(events batch:done | wc -l)"
check cancel-idle null "$(ok CancelBatchExport)"

# 8. Opening the result afterwards: the merged file, else the folder.
rm -f "$T/opened"
run <<EOS
[["startup"],["BatchExport","t1",$CSV3,{},{"outputDir":"$T/o1","mode":"merged","mergedFilename":"All"},{"openAfterExport":true}],["shutdown"]]
EOS
check open-merged "1|$T/o1/All.pdf|" "$(opened)"
rm -f "$T/opened"
run <<EOS
[["startup"],["BatchExport","t1",$CSV3,{},{"outputDir":"$T/o2"},{"openAfterExport":true}],["shutdown"]]
EOS
check open-folder "1|$T/o2|" "$(opened)"

# Bad input: no records, an output path below a file, a database secret.
touch "$T/plain"
EMPTY="{\"type\":\"csv\",\"path\":\"$T/empty.csv\"}"
run <<EOS
[["startup"],["PreviewMergeRecord","t1",$EMPTY,{},0],["ExportSingleRecord","t1",$EMPTY,{},0,{}],
 ["BatchExport","t1",$EMPTY,{},{"outputDir":"$T/e"},{}],["BatchExport","t1",$CSV3,{},{"outputDir":"$T/plain/x"},{}],
 ["shutdown"]]
EOS
for op in PreviewMergeRecord ExportSingleRecord BatchExport; do
  check "no-records $op" "invalid_input|data source has no records" "$(code $op)|$(cause $op)"
done
check below-file "invalid_input|batch output path must be a directory" "$(code BatchExport 2)|$(cause BatchExport 2)"
check no-records-no-event 0 "$(grep -c '"event":"batch:' "$T/run.out")"
# A port nothing listens on (bound, then released).
PORT=$($PY -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
run <<EOS
[["startup"],
 ["TestDatabaseConnection",{"type":"database","driver":"postgres","host":"127.0.0.1","port":$PORT,"database":"d","user":"u","password":"Pw-Secret-9"}],
 ["TestDatabaseConnection",{"type":"database","driver":"postgres","dsn":"postgres://u:Pw-Secret-9@127.0.0.1:$PORT/d?sslmode=disable"}],
 ["TestDatabaseConnection",{"type":"database","driver":"postgres","dsn":"host=127.0.0.1 port=$PORT Pw-Secret-9"}],
 ["LoadDataSource",{"type":"database","driver":"postgres","host":"127.0.0.1","port":$PORT,"user":"u","password":"Pw-Secret-9","query":"select 1"}],
 ["shutdown"]]
EOS
check db-closed "internal_error internal_error internal_error" \
  "$(code TestDatabaseConnection 1) $(code TestDatabaseConnection 2) $(code TestDatabaseConnection 3)"
check db-load-failed internal_error "$(code LoadDataSource)"
check db-secret-free 0 "$(cat "$T/run.out" "$T/run.err" | grep -c -e Pw-Secret-9 -e 'Pw-Secret')"
check db-logged yes "$(grep -q '"operation":"test_database_connection"' "$T/run.err" && echo yes || echo no)"

[ "$fails" -eq 0 ] && echo "all data-merge checks passed"
exit $((fails > 0))
