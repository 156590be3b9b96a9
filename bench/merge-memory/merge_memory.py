#!/usr/bin/env python3
"""Peak memory of a data merge as the number of records grows.

Writes N invoice-v1 records (the 1,000 of bench/invoice-v1 repeated with
new invoice numbers, bound as folivant-bench binds them: the address as one
text, every item's amount in cents) to a JSON file, then runs

    fvdev batch run --template bench/invoice-v1/invoice-v1.template.json
        --source SRC.json --out OUT [--mode merged] --pattern '{{invoice_number}}'

under /usr/bin/time for each count and mode, and prints one JSON line per
run: records, mode, seconds, maximum resident set (KB), pages per second,
and the ratio of the peak to the smallest count's peak of the same mode.

    python3 bench/merge-memory/merge_memory.py build/bin/fvdev WORKDIR \
        [--counts 1000,100000] [--modes merged,perRecord] [--concurrency 8] \
        [--sources json,csv,xlsx,sqlite]

The same records come from a JSON file (the default), or, flattened to
their fields that are not lists (the item lines left out) with dotted
column names, from a CSV file, an XLSX sheet (inline strings, or with
`xlsx-shared` every text in the shared strings part, as a spreadsheet
program saves one) or an SQLite table.

WORKDIR needs room for the records (about 1 KB each) and, per file, the
PDFs (2.6 KB a page merged, 24 KB a file per record); each run's output is
removed after it. Not a test: the figures depend on the machine.
"""
import argparse
import csv
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
INVOICE = os.path.join(HERE, "..", "invoice-v1")


def bind(rec):
    out = dict(rec)
    cust = dict(rec.get("customer") or {})
    addr = cust.get("address")
    if isinstance(addr, list):
        cust["address_text"] = "\n".join(a for a in addr if isinstance(a, str))
    out["customer"] = cust
    items = []
    for it in rec.get("items") or []:
        it = dict(it)
        q, p = it.get("qty"), it.get("unit_price")
        if isinstance(q, (int, float)) and isinstance(p, (int, float)):
            it["amount_cents"] = round(q) * round(p * 100)
        items.append(it)
    out["items"] = items
    return out


def write_records(path, n):
    with open(os.path.join(INVOICE, "records-1000.json")) as f:
        base = [bind(r) for r in json.load(f)]
    with open(path, "w") as f:
        f.write("[")
        for i in range(n):
            r = dict(base[i % len(base)])
            r["invoice_number"] = "INV-%07d" % (i + 1)
            if i:
                f.write(",\n")
            f.write(json.dumps(r))
        f.write("]\n")


def flat_rows(n):
    """The records as rows of a table: the fields that are not lists, one
    column each, named by their dotted paths (which fill the nested fields
    without a mapping). A row cannot hold the item lines."""
    with open(os.path.join(INVOICE, "records-1000.json")) as f:
        base = [bind(r) for r in json.load(f)]

    def flatten(prefix, value, out):
        if isinstance(value, dict):
            for k, v in value.items():
                flatten(prefix + k + ".", v, out)
        elif not isinstance(value, list):
            out[prefix[:-1]] = "" if value is None else str(value)

    columns = None
    for i in range(n):
        r = dict(base[i % len(base)])
        r["invoice_number"] = "INV-%07d" % (i + 1)
        row = {}
        flatten("", r, row)
        if columns is None:
            columns = list(row)
        yield columns, [row.get(c, "") for c in columns]


def write_csv(path, n):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        for i, (columns, row) in enumerate(flat_rows(n)):
            if i == 0:
                w.writerow(columns)
            w.writerow(row)


def write_encoded_csv(path, n, encoding):
    """The CSV in another encoding (characters it lacks as "?"), so every
    byte goes through the decoder."""
    write_csv(path, n)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(path, "wb") as f:
        f.write(text.encode(encoding, errors="replace"))


def write_sqlite(path, n):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    for i, (columns, row) in enumerate(flat_rows(n)):
        if i == 0:
            db.execute("CREATE TABLE records (%s)" % ", ".join('"%s" TEXT' % c for c in columns))
            insert = "INSERT INTO records VALUES (%s)" % ", ".join("?" * len(columns))
        db.execute(insert, row)
    db.commit()
    db.close()


def xlsx_column(i):
    name = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        name = chr(65 + r) + name
    return name


def write_xlsx(path, n, shared=False):
    """A workbook of one sheet, rows in order and each cell with its
    reference: inline strings, or (`shared`) every text in the shared
    strings part, as a spreadsheet program saves a workbook."""
    strings = {}

    def cell(ref, v):
        if not shared:
            return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, escape(v))
        return '<c r="%s" t="s"><v>%d</v></c>' % (ref, strings.setdefault(v, len(strings)))

    def row_xml(r, cells):
        return '<row r="%d">%s</row>' % (r, "".join(cell("%s%d" % (xlsx_column(j), r), v) for j, v in enumerate(cells)))

    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   + ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                      if shared else '') +
                   '</Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
                   '</Relationships>')
        z.writestr("xl/workbook.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                   'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                   '<sheets><sheet name="Records" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write(b'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
            for i, (columns, row) in enumerate(flat_rows(n)):
                if i == 0:
                    f.write(row_xml(1, columns).encode())
                f.write(row_xml(i + 2, row).encode())
            f.write(b"</sheetData></worksheet>")
        if shared:
            with z.open("xl/sharedStrings.xml", "w") as f:
                f.write(('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/'
                         'spreadsheetml/2006/main" uniqueCount="%d">' % len(strings)).encode())
                for v in strings:
                    f.write(("<si><t>%s</t></si>" % escape(v)).encode())
                f.write(b"</sst>")


# source -> (file suffix, writer, source configuration for the file)
SOURCES = {
    "json": (".json", write_records, lambda p: {"type": "json", "path": p}),
    "csv": (".csv", write_csv, lambda p: {"type": "csv", "path": p}),
    "csv-1252": ("-1252.csv", lambda p, n: write_encoded_csv(p, n, "cp1252"),
                 lambda p: {"type": "csv", "path": p, "encoding": "windows-1252"}),
    "csv-utf16": ("-utf16.csv", lambda p, n: write_encoded_csv(p, n, "utf-16"), lambda p: {"type": "csv", "path": p}),
    "xlsx": (".xlsx", write_xlsx, lambda p: {"type": "xlsx", "path": p}),
    "xlsx-shared": ("-shared.xlsx", lambda p, n: write_xlsx(p, n, shared=True), lambda p: {"type": "xlsx", "path": p}),
    "sqlite": (".db", write_sqlite,
               lambda p: {"type": "database", "driver": "sqlite", "database": p, "query": "SELECT * FROM records"}),
}


def run(fvdev, workdir, n, mode, concurrency, source="json"):
    suffix, writer, config = SOURCES[source]
    records = os.path.join(workdir, "records-%d%s" % (n, suffix))
    if not os.path.exists(records):
        writer(records, n)
    src = os.path.join(workdir, "src-%s-%d.json" % (source, n))
    with open(src, "w") as f:
        json.dump(config(records), f)
    out = os.path.join(workdir, "out-%s-%d" % (mode, n))
    shutil.rmtree(out, ignore_errors=True)
    cmd = ["/usr/bin/time", "-v", fvdev, "batch", "run", "--template",
           os.path.join(INVOICE, "invoice-v1.template.json"), "--source", src, "--out", out,
           "--pattern", "{{invoice_number}}", "--concurrency", str(concurrency)]
    if mode == "merged":
        cmd += ["--mode", "merged", "--merged-name", "invoices"]
    start = time.monotonic()
    p = subprocess.run(cmd, capture_output=True, text=True)
    seconds = time.monotonic() - start
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr).group(1))
    try:
        result = json.loads(p.stdout.splitlines()[0])
    except (ValueError, IndexError):
        result = {"error": p.stderr[-500:]}
    shutil.rmtree(out, ignore_errors=True)
    return {"records": n, "source": source, "mode": mode, "exit": p.returncode, "seconds": round(seconds, 3),
            "maxrss_kb": rss, "pages_per_s": round(n / seconds, 1),
            "succeeded": result.get("succeeded"), "failed": result.get("failed"),
            "error": result.get("error")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fvdev")
    ap.add_argument("workdir")
    ap.add_argument("--counts", default="1000,100000")
    ap.add_argument("--modes", default="merged,perRecord")
    ap.add_argument("--concurrency", type=int, default=8)
    ap.add_argument("--sources", default="json", help="json,csv,csv-1252,csv-utf16,xlsx,xlsx-shared,sqlite")
    a = ap.parse_args()
    os.makedirs(a.workdir, exist_ok=True)
    counts = [int(c) for c in a.counts.split(",")]
    for source in a.sources.split(","):
        for mode in a.modes.split(","):
            first = None
            for n in counts:
                r = run(a.fvdev, a.workdir, n, mode, a.concurrency, source)
                first = first or r["maxrss_kb"]
                r["ratio"] = round(r["maxrss_kb"] / first, 3)
                print(json.dumps(r), flush=True)


if __name__ == "__main__":
    sys.exit(main())
