#!/usr/bin/env python3
"""The library floor of an invoice page beside the page's whole time.

    python3 bench/invoice_floor.py [BUILD_DIR] [--rounds 3]

Exports the 1,000 invoice records merged with one worker through
`folivant-bench`, takes every page's content stream out of the file (qpdf
--qdf), and times in a small C program (invoice_floor.c, built here with cc)
what any writer of the same pages with the same libraries must call per
page: deflating that content (the bytes as the file holds them, not as
qpdf would normalise them) at the writer's zlib level (--level, default 4)
and encoding the page's QR code.
Prints the floor per page beside the benchmark's own seconds per page: the
difference is the program's own work (layout, shaping, drawing, writing).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONTENT = re.compile(rb"%% Contents for page \d+\n%% Original object ID: \d+ \d+\n\d+ 0 obj\n<<\n  /Length \d+ 0 R\n>>\nstream\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--level", type=int, default=4)
    a = ap.parse_args()
    bench = os.path.join(a.build, "bin", "folivant-bench")
    records = os.path.join(HERE, "invoice-v1", "records-1000.json")
    with tempfile.TemporaryDirectory() as tmp:
        floor = os.path.join(tmp, "invoice_floor")
        subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "invoice_floor.c"), "-lz", "-lqrencode"],
                       check=True)
        out = subprocess.run([bench, "invoice", records, tmp, "--mode", "merged", "--workers", "1"], check=True,
                             capture_output=True, text=True).stdout
        line = json.loads(out.strip().splitlines()[-1])
        qdf = os.path.join(tmp, "q.pdf")
        # --normalize-content=n: the content as written (qpdf's normal form
        # writes each string in hex and breaks the lines, 20 % more bytes).
        subprocess.run(["qpdf", "--qdf", "--normalize-content=n", "--object-streams=disable",
                        os.path.join(tmp, "invoices-1000.pdf"), qdf], check=True)
        data = open(qdf, "rb").read()
        contents = os.path.join(tmp, "contents.bin")
        pages = 0
        with open(contents, "wb") as f:
            for m in CONTENT.finditer(data):
                end = data.find(b"\nendstream", m.end())
                c = data[m.end():end]
                f.write(len(c).to_bytes(4, "little") + c)
                pages += 1
        if pages != line["pages"]:
            sys.exit("found %d content streams for %d pages" % (pages, line["pages"]))
        numbers = os.path.join(tmp, "numbers.txt")
        with open(records, encoding="utf-8") as f, open(numbers, "w", encoding="utf-8") as g:
            g.write("".join(r["invoice_number"] + "\n" for r in json.load(f)))
        print(subprocess.run([floor, contents, numbers, str(a.rounds), str(a.level)], check=True, capture_output=True,
                             text=True).stdout.strip())
        print("folivant-bench, one worker: %.1f us a page (%.4f s for %d pages)" %
              (line["seconds"] / line["pages"] * 1e6, line["seconds"], line["pages"]))


if __name__ == "__main__":
    main()
