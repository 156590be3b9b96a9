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
        [--counts 1000,100000] [--modes merged,perRecord] [--concurrency 8]

WORKDIR needs room for the records (about 1 KB each) and, per file, the
PDFs (2.6 KB a page merged, 24 KB a file per record); each run's output is
removed after it. Not a test: the figures depend on the machine.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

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


def run(fvdev, workdir, n, mode, concurrency):
    records = os.path.join(workdir, "records-%d.json" % n)
    if not os.path.exists(records):
        write_records(records, n)
    src = os.path.join(workdir, "src-%d.json" % n)
    with open(src, "w") as f:
        json.dump({"type": "json", "path": records}, f)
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
    return {"records": n, "mode": mode, "exit": p.returncode, "seconds": round(seconds, 3),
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
    a = ap.parse_args()
    os.makedirs(a.workdir, exist_ok=True)
    counts = [int(c) for c in a.counts.split(",")]
    for mode in a.modes.split(","):
        first = None
        for n in counts:
            r = run(a.fvdev, a.workdir, n, mode, a.concurrency)
            first = first or r["maxrss_kb"]
            r["ratio"] = round(r["maxrss_kb"] / first, 3)
            print(json.dumps(r), flush=True)


if __name__ == "__main__":
    sys.exit(main())
