#!/usr/bin/env bash
# Checks `fvdev datasource` end to end on files made here: CSV, XLSX written
# by openpyxl, JSON and SQLite (via the sqlite3 tool), the cache's debug
# timings, the configuration's JSON, and the field mapping; jq checks types.
set -euo pipefail
FVDEV="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$tmp"
ds() { "$FVDEV" datasource "$@"; }
expect_err() {  # expected-stderr-prefix command...
  local want="$1"; shift
  if "$@" >o 2>e; then fail "succeeded: $*"; fi
  case "$(cat e)" in "$want"*) ;; *) fail "stderr of $*: got '$(cat e)', want '$want...'";; esac
}

# CSV: BOM, header names, delimiter detection and typing.
printf '\xEF\xBB\xBFName, ,Name,name\n007,"1.234,56 \xE2\x82\xAC",Nan,TRUE\n' >a.csv
echo '{"type":"csv","path":"a.csv"}' >a.json
ds open a.json >out
jq -e '.columns == ["Name","column2","Name_2","name"]' out >/dev/null || fail "csv columns: $(cat out)"
jq -e '.rows[0] | (.Name|type) == "string" and .Name == "007" and .column2 == 1234.56 and
  (.Name_2|type) == "string" and .name == true' out >/dev/null || fail "csv typing: $(cat out)"
printf 'a;b;c,d\n1;2;INF\n' >semi.csv
echo '{"type":"csv","path":"semi.csv"}' >semi.json
ds open semi.json | jq -e '.columns == ["a","b","c,d"] and .rows[0]["c,d"] == "INF"' >/dev/null ||
  fail "delimiter detection"
truncate -s 257M big.csv
echo '{"type":"csv","path":"big.csv"}' >big.json
expect_err 'read csv: file "big.csv" exceeds the 268435456 byte limit' ds open big.json
echo '{"type":"CSV","path":"a.csv"}' >upper.json
expect_err 'invalid data source configuration: unsupported data source type "CSV"' ds open upper.json

# Cache: the second open is a hit with the row count; touching the file reads again.
FOLIVANT_DEBUG=1 ds open --times 2 a.json 2>log >/dev/null
[ "$(jq -s '[.[] | select(.msg == "operation timing" and .operation == "datasource.open")] | length' log)" = 2 ] ||
  fail "timing lines: $(cat log)"
jq -s -e '.[0].cache_hit == false and .[1].cache_hit == true and .[1].rows == 1' log >/dev/null ||
  fail "cache hit: $(cat log)"

# Configuration JSON and preview.
echo '{"type":"csv","path":"s.csv","password":"pw","dsn":"postgres://u:pw@h/d"}' >secret.json
ds config secret.json | jq -e 'has("password") or has("dsn") | not' >/dev/null || fail "config leaks secrets"
printf 'x\n1\n2\n3\n' >s.csv
ds summarize --sample 20 secret.json | jq -e '(.sample|length) == 3 and .rowCount == 3' >/dev/null || fail "sample 20"
ds summarize --sample -1 secret.json | jq -e '(.sample|length) == 0 and .rowCount == 3' >/dev/null || fail "sample -1"

# JSON sources.
echo '{"data":"x","items":[{"a":1}]}' >items.json
echo '{"type":"json","path":"items.json"}' >ji.json
ds open ji.json | jq -e '.rows == [{"a":1}]' >/dev/null || fail "json items"
echo 42 >root.json
echo '{"type":"json","path":"root.json"}' >jr.json
expect_err 'invalid data source configuration: json root must be an array or object, got float64' ds open jr.json
printf '\xEF\xBB\xBF[]' >bom.json
echo '{"type":"json","path":"bom.json"}' >jb.json
ds open jb.json | jq -e '.rows == []' >/dev/null || fail "json after a byte-order mark"

# XLSX written by openpyxl.
/usr/bin/python3 - <<'PY'
import openpyxl, datetime
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Rows"
ws.append(["a", "b"])
ws.append([1, 2, 3, 4, 5, 6, 7])
ws.append([1, 2, 3, 4])
ws2 = wb.create_sheet("Typed")
ws2.append(["Name", "When", "Share", "Amount"])
ws2.append(["Ann", datetime.date(2024, 1, 31), 0.25, 1234.5])
ws2["B2"].number_format = "yyyy-mm-dd"
ws2["C2"].number_format = "0%"
ws2["D2"].number_format = "#,##0.00"
wb.create_sheet("Last")
wb.save("report.XLSX")
PY
echo '{"type":"xlsx","path":"report.XLSX","hasHeader":false}' >x1.json
ds open x1.json | jq -e '.columns == ["column1","column2","column3","column4","column5","column6","column7"]' \
  >/dev/null || fail "xlsx widest row"
echo '{"type":"xlsx","path":"report.XLSX","sheet":"Typed"}' >x2.json
# Cells by the value the sheet shows: the percentage as the percentage shown
# (25 for 25%), the date its day.
ds open x2.json | jq -e '.rows[0] == {"Name":"Ann","When":"2024-01-31","Share":25,"Amount":1234.5}' \
  >/dev/null || fail "xlsx by stored value: $(ds open x2.json)"
# Read as a batch reads it, row by row, a sheet gives the records read whole.
for x in x1 x2; do
  [ "$(ds stream $x.json | jq -cs .)" = "$(ds open $x.json | jq -c .rows)" ] ||
    fail "xlsx stream $x: $(ds stream $x.json)"
done
echo '{"type":"xlsx","path":"report.XLSX","sheet":"Nope"}' >x3.json
expect_err 'read sheet "Nope": ' ds stream x3.json
expect_err 'read sheet "Nope": ' ds open x3.json
ds sheets report.XLSX | jq -e '. == ["Rows","Typed","Last"]' >/dev/null || fail "sheet names"
expect_err 'invalid data source configuration: not an xlsx file' ds sheets a.csv

# SQLite through the SQL layer.
sqlite3 shop.db "create table t(id integer, name text, price numeric); insert into t values (1,'Ann',12.5),(2,'Bo',null);"
echo '{"type":"database","driver":"sqlite","database":"shop.db","query":"select id, name, price from t order by id"}' >q.json
ds open q.json | jq -e '.rows == [{"id":1,"name":"Ann","price":12.5},{"id":2,"name":"Bo","price":null}]' >/dev/null ||
  fail "sqlite rows: $(ds open q.json)"
[ "$(ds stream q.json | jq -cs .)" = "$(ds open q.json | jq -c .rows)" ] || fail "sqlite stream: $(ds stream q.json)"
echo '{"type":"database","driver":"sqlite","database":"shop.db","query":"select 1; select 2"}' >m.json
expect_err 'invalid data source configuration: multiple statements are not allowed' ds open m.json
echo '{"type":"database","driver":"sqlite","database":"shop.db","query":"select last_update from t"}' >f.json
expect_err 'invalid data source configuration: query contains a forbidden keyword: update' ds open f.json
echo '{"type":"database","driver":"oracle","query":"select 1"}' >o.json
expect_err 'invalid data source configuration: unsupported database driver "oracle"' ds open o.json
ds test q.json | jq -e '.ok == true' >/dev/null || fail "sqlite test"

# Field mapping.
echo '{"Name":"customer.name","City":"customer.city"}' >map.json
echo '{"Name":"Ann","City":"Oslo","Zip":"0150"}' >rec.json
[ "$(ds map map.json rec.json | jq -cS .)" = \
  '{"City":"Oslo","Name":"Ann","Zip":"0150","customer":{"city":"Oslo","name":"Ann"}}' ] || fail "map"
[ "$(ds parse-number 'Nan' | jq -c .)" = '{"ok":false,"value":0}' ] || fail "parse-number Nan"
cat >tpl.json <<'JSON'
{"id":"t1","name":"T","category":"invoice","version":"1.4.0","settings":{},"pages":[],
 "data_schema":{"items":{"type":"array","item":{"qty":{"type":"number"}}},
   "customer":{"type":"object","fields":{"name":{"type":"string"},"address":{"type":"object","fields":{"city":{"type":"string"}}}}}}}
JSON
ds fields tpl.json | jq -e '. == ["customer","customer.address","customer.address.city","customer.name","items","items.qty"]' \
  >/dev/null || fail "fields: $(ds fields tpl.json)"
ds automap tpl.json "Customer Name" Unrelated | jq -e '. == {"Customer Name":"customer.name"}' >/dev/null ||
  fail "automap: $(ds automap tpl.json "Customer Name" Unrelated)"
echo "datasource cli: all checks passed"
