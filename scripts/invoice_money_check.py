#!/usr/bin/env python3
"""Checks the money on built-in invoices from the outside.

Writes N random invoices (1-15 lines; amounts and quantities with up to three
decimals, as JSON numbers or as texts; tax rates with one decimal), merges
them into each built-in invoice design with the real tool (`fvdev batch run
--mode merged`), reads the printed pages back with pdftotext and checks, with
Python's decimal module, that on every page

  - each printed line amount is the amount rounded to the cent (halves away
    from zero),
  - the printed subtotal is the sum of the printed line amounts,
  - the printed tax is the subtotal times the rate, rounded once,
  - the printed total is subtotal plus tax,
  - the printed rate is the rate given.

    scripts/invoice_money_check.py [--count N] [--seed S] [--fvdev build/bin/fvdev]

Prints one line per design and a JSON summary; exits 1 when any page is wrong.
"""
import argparse
import json
import os
import random
import re
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal

DESIGNS = ["classic-blue", "modern-blue", "modern-teal", "compact-blue"]
CENT = Decimal("0.01")
MONEY = r"-?£[0-9,]+\.[0-9]{2}"


def cents(x):
    return x.quantize(CENT, rounding=ROUND_HALF_UP)


def rand_decimal(rng, whole_max):
    places = rng.randint(0, 3)
    whole = rng.randint(0, whole_max)
    frac = rng.randint(0, 10 ** places - 1) if places else 0
    text = str(whole) + ("." + str(frac).zfill(places) if places else "")
    if Decimal(text) == 0:
        text = "1"
    return text


def as_json_value(rng, text):
    # Half of the values as JSON numbers, half as texts, as data files hold them.
    if rng.random() < 0.5:
        return text
    return float(text) if "." in text else int(text)


def make_invoices(count, rng):
    records, expected = [], []
    for n in range(count):
        lines = rng.randint(1, 15)
        items, amounts = [], []
        for k in range(lines):
            amount = rand_decimal(rng, rng.choice([9, 99, 999, 9999]))
            qty = rand_decimal(rng, rng.choice([9, 99, 999]))
            amounts.append(Decimal(amount))
            items.append({"position": str(k + 1), "description": "ITEM-%d" % (k + 1),
                          "quantity": as_json_value(rng, qty), "unit": "pcs",
                          "unit_price": as_json_value(rng, amount), "amount": as_json_value(rng, amount)})
        rate = Decimal(rng.randint(0, 275)) / 10
        rate_value = as_json_value(rng, str(rate))
        records.append({
            "invoice": {"number": "R-%05d" % (n + 1), "date": "02/03/2026", "due_date": "02/04/2026",
                        "reference": "PO-1", "terms": "14 days", "note": "-", "tax_rate": rate_value},
            "company": {"name": "Test Ltd", "address": "1 Road", "postcode": "AB1 2CD", "city": "Town",
                        "phone": "1", "email": "a@b.example", "website": "b.example", "vat_id": "GB1"},
            "bank": {"name": "Bank", "iban": "GB29NWBK60161331926819", "bic": "NWBKGB2L",
                     "account_holder": "Test Ltd"},
            "customer": {"name": "Customer", "address": "2 Street", "postcode": "EF3 4GH", "city": "City",
                         "country": "United Kingdom", "customer_number": "K-1"},
            "items": items,
        })
        expected.append({"amounts": amounts, "rate": rate})
    return records, expected


def money(text):
    return Decimal(text.replace("£", "").replace(",", ""))


def rate_text(rate):
    t = format(rate.normalize(), "f")
    return t + "%"


def check_page(page, exp):
    """Returns a list of faults on one printed page."""
    faults = []
    lines = page.split("\n")
    printed = []
    for k in range(1, len(exp["amounts"]) + 1):
        row = next((l for l in lines if re.search(r"\bITEM-%d\b" % k, l)), None)
        found = re.findall(MONEY, row) if row else []
        if not found:
            faults.append("line %d not found" % k)
            continue
        printed.append(money(found[-1]))
    if faults:
        return faults
    for k, (p, a) in enumerate(zip(printed, exp["amounts"]), 1):
        if p != cents(a):
            faults.append("line %d printed %s, amount %s" % (k, p, a))

    def value_after(label):
        # A label as a pattern: "VAT" with its rate, so the sidebar's
        # "VAT ID" beside an item line of the modern design is not taken.
        for l in lines:
            if re.search(label, l):
                found = re.findall(MONEY, l)
                if found:
                    return money(found[-1]), l
        return None, None

    sub, _ = value_after("Subtotal")
    tax, tax_line = value_after(r"VAT\s+-?[0-9.,]+\s*%")
    total, _ = value_after("Total due")
    if sub is None or tax is None or total is None:
        return faults + ["totals not found"]
    want_sub = sum(printed, Decimal(0))
    want_tax = cents(sub * exp["rate"] / 100)
    if sub != want_sub:
        faults.append("subtotal %s, printed lines add to %s" % (sub, want_sub))
    if tax != want_tax:
        faults.append("tax %s, %s%% of %s is %s" % (tax, exp["rate"], sub, want_tax))
    if total != sub + tax:
        faults.append("total %s, subtotal + tax is %s" % (total, sub + tax))
    rate_labels = [l for l in lines if re.search(r"VAT\s+-?[0-9.,]+\s*%", l)]
    want_rate = rate_text(exp["rate"])
    if not rate_labels or not re.search(r"VAT\s+" + re.escape(want_rate), rate_labels[0]):
        faults.append("rate printed %r, given %s" % (rate_labels[0].strip() if rate_labels else None, want_rate))
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=10000)
    ap.add_argument("--seed", type=int, default=107)
    ap.add_argument("--fvdev", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "fvdev"))
    ap.add_argument("--designs", default=",".join(DESIGNS))
    ap.add_argument("--keep", help="folder to keep the generated files in")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    records, expected = make_invoices(args.count, rng)
    work = args.keep or tempfile.mkdtemp(prefix="invoice-money-")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "invoices.json"), "w") as f:
        json.dump(records, f)
    with open(os.path.join(work, "source.json"), "w") as f:
        # Amounts written as texts with three decimals ("10.125") are numbers
        # only in a declared format.
        json.dump({"type": "json", "path": os.path.join(work, "invoices.json"), "numberFormat": "plain"}, f)
    summary = {"invoices": args.count, "designs": {}}
    bad = 0
    for design in args.designs.split(","):
        template = os.path.join(work, design + ".json")
        with open(template, "wb") as f:
            subprocess.run([args.fvdev, "app", "builtin-file", "templates/en/invoices/%s.json" % design],
                           stdout=f, check=True)
        out = os.path.join(work, "out-" + design)
        run = subprocess.run([args.fvdev, "batch", "run", "--template", template, "--source",
                              os.path.join(work, "source.json"), "--out", out, "--mode", "merged",
                              "--merged-name", "all"], capture_output=True, text=True)
        result = json.loads(run.stdout) if run.stdout.strip() else {}
        text = subprocess.run(["pdftotext", "-layout", os.path.join(out, "all.pdf"), "-"],
                              capture_output=True, text=True, check=True).stdout
        pages = text.split("\f")
        faults = []
        if result.get("succeeded") != args.count:
            faults.append("succeeded %s of %d (%s)" % (result.get("succeeded"), args.count,
                                                       (result.get("errors") or [result.get("error")])[:3]))
        for i, exp in enumerate(expected):
            page = pages[i] if i < len(pages) else ""
            for fault in check_page(page, exp):
                faults.append("invoice %d: %s" % (i + 1, fault))
        pages_wrong = len({f.split(":")[0] for f in faults if f.startswith("invoice ")})
        kinds = {}
        for f in faults:
            kind = f.split(": ", 1)[-1].split(" ")[0]
            kinds[kind] = kinds.get(kind, 0) + 1
        summary["designs"][design] = {"pages_wrong": pages_wrong, "faults": len(faults), "kinds": kinds,
                                      "first": faults[:5]}
        print("%s: %d invoices, %d wrong (%d faults: %s)" % (design, args.count, pages_wrong, len(faults),
                                                           ", ".join("%s %d" % kv for kv in sorted(kinds.items()))),
              flush=True)
        for f in faults[:5]:
            print("  " + f)
        bad += len(faults)
    print(json.dumps(summary))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
