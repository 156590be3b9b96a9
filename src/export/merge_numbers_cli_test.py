#!/usr/bin/env python3
"""Numbers from data read as the data means them, through the real merge.

One table of cases, each merged into a built-in invoice with `fvdev batch
run` and read back with pdftotext; every printed figure is computed here
with Python's decimal module:

  - "10.125" in a German invoice: without numberFormat the record fails as
    ambiguous (field, value, setting named); with "plain" it is 10,13 EUR,
    with "de-DE" 10.125,00 EUR;
  - an invoice without items, or with an empty list: totals of zero;
  - an item line without an amount: warned, named, counted, not added;
  - "12 50" as an amount: the record fails;
  - a JSON amount of 12345678901234.565: every digit kept;
  - an XLSX sheet (written here with openpyxl) with General, #,##0,
    #,##0.00 and date cells, in German and Hungarian: each by its value.

    merge_numbers_cli_test.py FVDEV
"""
import json
import os
import re
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal

FVDEV = sys.argv[1]
NBSP = "\u00a0"
failures = []


def fail(case, msg):
    failures.append("%s: %s" % (case, msg))


def cents(x, places="0.01"):
    return x.quantize(Decimal(places), rounding=ROUND_HALF_UP)


def de_money(x):
    """A decimal as the German invoice prints it: 1.234,50 EUR."""
    sign = "-" if x < 0 else ""
    whole, frac = format(abs(cents(x)), "f").split(".")
    groups = []
    while len(whole) > 3:
        groups.insert(0, whole[-3:])
        whole = whole[:-3]
    groups.insert(0, whole)
    return sign + ".".join(groups) + "," + frac + NBSP + "\u20ac"


def template(work, lang, design="classic-blue", probe=None, field=None):
    path = os.path.join(work, "t-%s-%s%s%s.json" % (lang, design, "-probe" if probe else "",
                                                   "-" + field if field else ""))
    raw = subprocess.run([FVDEV, "app", "builtin-file", "templates/%s/invoices/%s.json" % (lang, design)],
                         capture_output=True, check=True).stdout
    t = json.loads(raw)
    if probe:
        # One more line of text near the foot of the page, printing flat
        # fields the invoice itself does not print.
        t["pages"][0]["elements"].append({
            "id": "probe", "type": "text", "name": "probe", "position": {"x": 15, "y": 250},
            "size": {"width": 180, "height": 8}, "visible": True, "zIndex": 9,
            "style": {"font_family": "DejaVu Sans", "font_size": 8, "color": "#000000", "line_height": 1.25},
            "content": probe})
    if field:
        # A form field bound to a flat field.
        t["pages"][0]["elements"].append({
            "id": "ff", "type": "text_field", "name": "ff", "position": {"x": 15, "y": 262},
            "size": {"width": 80, "height": 8}, "visible": True, "zIndex": 9,
            "style": {"font_size": 9}, "binding": {"field": field}})
    with open(path, "w") as f:
        json.dump(t, f)
    return path


def merge(work, name, tmpl, source):
    src = os.path.join(work, name + "-source.json")
    with open(src, "w") as f:
        json.dump(source, f)
    out = os.path.join(work, "out-" + name)
    run = subprocess.run([FVDEV, "batch", "run", "--template", tmpl, "--source", src, "--out", out,
                          "--mode", "merged", "--merged-name", "all"], capture_output=True, text=True)
    result = json.loads(run.stdout) if run.stdout.strip() else {"error": run.stderr}
    pdf = os.path.join(out, "all.pdf")
    text = ""
    if os.path.exists(pdf):
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                              check=True).stdout
    return result, text


def record(items, rate="19", **extra):
    r = {"invoice": {"number": "N-1", "date": "02.03.2026", "due_date": "16.03.2026", "tax_rate": rate},
         "company": {"name": "Nordwind GmbH"}, "customer": {"name": "Hart & Co"}}
    if items is not None:
        r["items"] = items
    r.update(extra)
    return r


def item(n, amount, **more):
    it = {"position": str(n), "description": "ITEM-%d" % n, "quantity": "1", "unit": "Stk"}
    if amount is not None:
        it["amount"] = amount
        it["unit_price"] = amount
    it.update(more)
    return it


def value_after(text, label):
    """The last amount on the label's line, or (a long amount set apart
    from its label) on the line after or before it."""
    lines = text.split("\n")
    money = r"-?[0-9][0-9.]*,[0-9]{2}[ " + NBSP + "]?\u20ac"
    for i, line in enumerate(lines):
        if label in line:
            for near in (line, lines[i + 1] if i + 1 < len(lines) else "", lines[i - 1] if i else ""):
                found = re.findall(money, near)
                if found:
                    return found[-1]
    return None


def check_totals(case, text, amounts, rate):
    sub = sum((cents(Decimal(a)) for a in amounts), Decimal(0))
    tax = cents(sub * Decimal(rate) / 100)
    for label, want in (("Zwischensumme", sub), ("MwSt", tax), ("Rechnungs", sub + tax)):
        got = value_after(text, label)
        if got is None or got.replace(NBSP, " ") != de_money(want).replace(NBSP, " "):
            fail(case, "%s printed %r, want %r" % (label, got, de_money(want)))


def write_json(work, name, records):
    path = os.path.join(work, name + ".json")
    with open(path, "w") as f:
        json.dump(records, f)
    return path


def write_xlsx(work, name, header, row, formats, stored=None):
    """A one-row sheet; `stored` rewrites cell values as spreadsheet
    programs store doubles (17 significant digits)."""
    import openpyxl
    import zipfile
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(header)
    ws.append(row)
    for col, fmt in formats.items():
        ws[col].number_format = fmt
    path = os.path.join(work, name + ".xlsx")
    wb.save(path)
    if stored:
        raw = path + ".raw"
        os.rename(path, raw)
        with zipfile.ZipFile(raw) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zout:
            for info in zin.infolist():
                data = zin.read(info.filename)
                if info.filename.startswith("xl/worksheets/"):
                    text = data.decode()
                    for shown, digits in stored.items():
                        text = text.replace("<v>%s</v>" % shown, "<v>%s</v>" % digits)
                    data = text.encode()
                zout.writestr(info, data)
    return path


def probe_line(text):
    line = next((l for l in text.split("\n") if "PROBE" in l), "")
    return re.sub(r"\s+", " ", line.replace(NBSP, " ")).strip()


def form_values(pdf):
    """Every form field value of a file, read with qpdf."""
    run = subprocess.run(["qpdf", "--json", "--json-key=acroform", pdf], capture_output=True, text=True)
    if run.returncode not in (0, 3) or not run.stdout.strip():
        return []
    # qpdf writes a text string as "u:" and its text.
    return [re.sub(r"^u:", "", str(f.get("value"))) for f in json.loads(run.stdout)["acroform"]["fields"]]


def sheet_numbers(work):
    """XLSX cells as the sheet shows them, through the real merge."""
    # Half cents as spreadsheet programs store them, a rate typed as a
    # percentage and a quantity with all seventeen stored digits.
    xlsx = write_xlsx(work, "stored", ["invoice.number", "invoice.tax_rate", "a", "b", "c", "qty"],
                      ["S-1", 0.19, 87.365, 1.005, 2.675, 0.333],
                      {"B2": "0%", "C2": "0.00", "E2": "#,##0.00"},
                      stored={"87.365": "87.364999999999995", "1.005": "1.0049999999999999",
                              "2.675": "2.6749999999999998", "0.333": "0.33300000000000002"})
    probe = "PROBE {{currency(a)}} | {{currency(b)}} | {{currency(c)}} | {{quantity(qty)}} | " \
            "{{invoice.tax_rate}} | {{currency(a * invoice.tax_rate / 100)}}"
    # Every figure by Python's decimal module from what the sheet shows.
    a, b, c, rate = Decimal("87.365"), Decimal("1.005"), Decimal("2.675"), Decimal("19")
    tax = cents(a * rate / 100)
    table = [
        ("de", [de_money(a), de_money(b), de_money(c), "0,333", "19%", de_money(tax)]),
        ("en", ["\u00a3" + str(cents(a)), "\u00a3" + str(cents(b)), "\u00a3" + str(cents(c)), "0.333", "19%",
                "\u00a3" + str(tax)]),
    ]
    for lang, want in table:
        case = "xlsx stored digits " + lang
        result, text = merge(work, "stored-" + lang, template(work, lang, probe=probe), {"type": "xlsx", "path": xlsx})
        want_line = re.sub(r"\s+", " ", ("PROBE " + " | ".join(want)).replace(NBSP, " "))
        if result.get("succeeded") != 1 or probe_line(text) != want_line:
            fail(case, "printed %r, want %r (%s)" % (probe_line(text), want_line, result.get("errors")))
        warnings = " ".join(result.get("warnings") or [])
        if 'column "invoice.tax_rate": cells formatted as percentages read as the percentage they show' \
                not in warnings or warnings.count("percentages") != 1:
            fail(case, "want one percentage warning naming the column: %s" % warnings)

    # A formula whose result the file does not hold fails its record.
    xlsx = write_xlsx(work, "formula", ["invoice.number", "base", "total"], ["F-1", 10, "=B2*2"], {})
    result, _ = merge(work, "formula", template(work, "de", probe="PROBE {{total}}"), {"type": "xlsx", "path": xlsx})
    errors = " ".join(result.get("errors") or [])
    if result.get("failed") != 1 or 'field "total"' not in errors or "cell C2" not in errors:
        fail("xlsx formula without value", "want the record failed naming total and C2: %s" % result)


def write_csv(work, name, text):
    path = os.path.join(work, name + ".csv")
    with open(path, "w") as f:
        f.write(text)
    return path


def text_numbers(work):
    """Texts of a CSV file through the real merge: truth words, a declared
    format's contradictions, quantities' digits and form field values."""
    # "yes" as an amount fails as the same JSON string does.
    csv = write_csv(work, "yes", "invoice.number,invoice.tax_rate,amount\nY-1,19,yes\nY-2,19,TRUE\nY-3,19,12.50\n")
    result, _ = merge(work, "yes", template(work, "en", probe="PROBE {{currency(amount)}}"),
                      {"type": "csv", "path": csv})
    errors = " ".join(result.get("errors") or [])
    if result.get("failed") != 2 or result.get("succeeded") != 1 or '"yes"' not in errors or '"TRUE"' not in errors:
        fail("csv yes as an amount", "want records 1 and 2 failed naming yes and TRUE: %s" % result)

    # Under a declared format a text written the other way fails; a
    # quantity keeps its digits.
    csv = write_csv(work, "declared", "invoice.number,invoice.tax_rate,amount,qty\nD-1,19,\"1.234,50\",2\nD-2,19,12.5,1.250\n")
    result, text = merge(work, "declared", template(work, "de", probe="PROBE {{currency(amount)}} {{quantity(qty)}}"),
                         {"type": "csv", "path": csv, "numberFormat": "plain"})
    errors = " ".join(result.get("errors") or [])
    if result.get("failed") != 1 or "1.234,50" not in errors or '"plain"' not in errors:
        fail("contradicting numberFormat", "want record 1 failed naming 1.234,50 and plain: %s" % result)
    # The same in an item line of a JSON file.
    data = write_json(work, "declared-items", [record([item(1, "1.234,50")])])
    result, _ = merge(work, "declared-items", template(work, "de"),
                      {"type": "json", "path": data, "numberFormat": "plain"})
    errors = " ".join(result.get("errors") or [])
    if result.get("failed") != 1 or 'field "items[1].amount"' not in errors:
        fail("contradicting numberFormat in a list", "want the record failed naming items[1].amount: %s" % result)
    want = "PROBE " + de_money(Decimal("12.5")).replace(NBSP, " ") + " 1,250"
    if probe_line(text) != want:
        fail("quantity digits", "printed %r, want %r" % (probe_line(text), want))

    # A form field shows the value as the data wrote it, as text does.
    table = [
        ("1.50", None, "1.50"),
        ("\"1.234,50\"", "de-DE", "1.234,50"),
        ("12345678901234567", None, "12345678901234567"),
    ]
    for i, (cell, fmt, want) in enumerate(table):
        case = "form field %s" % want
        csv = write_csv(work, "field%d" % i, "invoice.number,invoice.tax_rate,price\nP-1,19,%s\n" % cell)
        source = {"type": "csv", "path": csv}
        if fmt:
            source["numberFormat"] = fmt
        out = os.path.join(work, "out-field%d" % i)
        src = os.path.join(work, "field%d-source.json" % i)
        with open(src, "w") as f:
            json.dump(source, f)
        run = subprocess.run([FVDEV, "batch", "run", "--template", template(work, "de", field="price"),
                              "--source", src, "--out", out, "--mode", "perRecord"], capture_output=True, text=True)
        pdfs = [os.path.join(out, n) for n in os.listdir(out)] if os.path.isdir(out) else []
        values = form_values(pdfs[0]) if len(pdfs) == 1 else []
        if want not in values:
            fail(case, "form field values %r, want %r (%s)" % (values, want, run.stdout.strip() or run.stderr))


def main():
    work = tempfile.mkdtemp(prefix="merge-numbers-")
    de = template(work, "de")

    # --- "10.125": ambiguous unless the source says how it writes numbers.
    data = write_json(work, "three", [record([item(1, "10.125")])])
    table = [
        (None, None),
        ("plain", "10.125"),
        ("de-DE", "10125"),
    ]
    for fmt, means in table:
        case = "10.125 numberFormat=%s" % fmt
        source = {"type": "json", "path": data}
        if fmt:
            source["numberFormat"] = fmt
        result, text = merge(work, "three-%s" % fmt, de, source)
        if means is None:
            errors = " ".join(result.get("errors") or [])
            if result.get("failed") != 1 or "10.125" not in errors or "numberFormat" not in errors \
                    or "items[1]." not in errors or "which could be 10.125 or 10125" not in errors:
                fail(case, "want the record failed naming items[1], 10.125 and numberFormat: %s" % result)
            continue
        if result.get("succeeded") != 1:
            fail(case, "not merged: %s" % result)
            continue
        line = next((l for l in text.split("\n") if "ITEM-1" in l), "")
        if de_money(Decimal(means)).replace(NBSP, " ") not in line.replace(NBSP, " "):
            fail(case, "line printed %r, want %r" % (line.strip(), de_money(Decimal(means))))
        check_totals(case, text, [means], "19")

    # --- No items, an empty list, a line without an amount, "12 50".
    data = write_json(work, "lists", [
        record(None),
        record([]),
        record([item(1, "50"), item(2, None), item(3, "", description="ITEM-3"), item(4, "130")]),
        record([item(1, "12 50")]),
    ])
    result, text = merge(work, "lists", de, {"type": "json", "path": data})
    pages = text.split("\f")
    if result.get("succeeded") != 3 or result.get("failed") != 1:
        fail("lists", "want 3 merged and 1 failed: %s" % result)
    errors = " ".join(result.get("errors") or [])
    if "record 4" not in errors or "12 50" not in errors:
        fail("12 50", "want record 4 failed naming \"12 50\": %s" % errors)
    for i, name in ((0, "no items"), (1, "empty items")):
        if i < len(pages):
            check_totals(name, pages[i], [], "19")
    if len(pages) > 2:
        check_totals("missing amount", pages[2], ["50", "130"], "19")
    warnings = " ".join(result.get("warnings") or [])
    for field in ("items[2].amount", "items[3].amount"):
        if "record 3: " + field not in warnings:
            fail("missing amount", "no warning naming %s: %s" % (field, warnings))
    if result.get("linesLeftOut") != 2:
        fail("missing amount", "linesLeftOut %s, want 2" % result.get("linesLeftOut"))

    # --- A JSON number with more digits than a double holds.
    path = os.path.join(work, "long.json")
    with open(path, "w") as f:
        f.write('[%s]' % json.dumps(record([item(1, "0")])).replace('"amount": "0"', '"amount": 12345678901234.565'))
    result, text = merge(work, "long", de, {"type": "json", "path": path})
    amount = Decimal("12345678901234.565")
    if result.get("succeeded") != 1:
        fail("long fraction", "not merged: %s" % result)
    else:
        check_totals("long fraction", text, [amount], "19")
        if de_money(amount).replace(NBSP, " ") not in text.replace(NBSP, " "):
            fail("long fraction", "line amount %s not printed" % de_money(amount))

    # --- XLSX cells by their stored value, in German and Hungarian.
    import datetime
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["invoice.number", "invoice.tax_rate", "general", "grouped", "grouped_cents", "cents", "when"])
    ws.append(["X-1", 19.5, 12.345, 1234, 1234.56, 1234.5, datetime.datetime(2024, 3, 5)])
    for col, fmt in (("D2", "#,##0"), ("E2", "#,##0"), ("F2", "#,##0.00"), ("G2", "dd/mm/yyyy")):
        ws[col].number_format = fmt
    xlsx = os.path.join(work, "cells.xlsx")
    wb.save(xlsx)
    probe = "PROBE {{number(general, 3)}} | {{number(grouped, 2)}} | {{number(grouped_cents, 2)}} | " \
            "{{number(cents, 2)}} | {{date(when)}} | {{percent(invoice.tax_rate / 100, 1)}}"
    table = [
        ("de", "12,345 | 1.234,00 | 1.234,56 | 1.234,50 | 05.03.2024 | 19,5" + NBSP + "%"),
        ("hu", "12,345 | 1" + NBSP + "234,00 | 1" + NBSP + "234,56 | 1" + NBSP + "234,50 | 2024.03.05. | 19,5"
         + NBSP + "%"),
    ]
    for lang, want in table:
        result, text = merge(work, "xlsx-" + lang, template(work, lang, probe=probe), {"type": "xlsx", "path": xlsx})
        line = next((l for l in text.split("\n") if "PROBE" in l), "")
        got = re.sub(r"\s+", " ", line.replace(NBSP, " ")).strip()
        if result.get("succeeded") != 1 or got != re.sub(r"\s+", " ", ("PROBE " + want).replace(NBSP, " ")):
            fail("xlsx " + lang, "printed %r, want %r (%s)" % (got, "PROBE " + want, result.get("errors")))
        # A sheet has no item lines: its totals are zero.
        check_totals("xlsx " + lang, text, [], "19.5") if lang == "de" else None

    sheet_numbers(work)
    text_numbers(work)

    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
