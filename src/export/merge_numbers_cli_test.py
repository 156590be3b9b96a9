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


def template(work, lang, design="classic-blue", probe=None):
    path = os.path.join(work, "t-%s-%s%s.json" % (lang, design, "-probe" if probe else ""))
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

    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
