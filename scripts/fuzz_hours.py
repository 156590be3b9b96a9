#!/usr/bin/env python3
"""Adds clean fuzzing time to the table in fuzz/README.md.

Usage: fuzz_hours.py README TSV
TSV holds one line per clean run: "<entry>\t<CPU seconds>" (user + system). The table sits
between the lines "<!-- fuzz-minutes -->" and "<!-- /fuzz-minutes -->"; each
entry's row gets the seconds added as CPU-minutes and today's date as its last clean run. Entries not yet in the
table get a row.
"""
import datetime
import sys

BEGIN, END = "<!-- fuzz-minutes -->", "<!-- /fuzz-minutes -->"
HEADER = ["| entry | reads | CPU-minutes clean | last clean run |", "|---|---|---:|---|"]


def main():
    readme, tsv = sys.argv[1], sys.argv[2]
    text = open(readme, encoding="utf-8").read()
    head, rest = text.split(BEGIN + "\n", 1)
    table, tail = rest.split(END, 1)
    rows = {}
    order = []
    for line in table.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 4 or cells[0] in ("entry", "") or set(cells[0]) <= {"-"}:
            continue
        rows[cells[0]] = cells
        order.append(cells[0])
    today = datetime.date.today().isoformat()
    for line in open(tsv, encoding="utf-8"):
        entry, seconds = line.split()
        if entry not in rows:
            rows[entry] = [entry, "", "0", ""]
            order.append(entry)
        minutes = float(rows[entry][2] or 0) + float(seconds) / 60
        rows[entry][2] = ("%.1f" % minutes).rstrip("0").rstrip(".")
        rows[entry][3] = today
    out = HEADER + ["| " + " | ".join(rows[e]) + " |" for e in sorted(order)]
    with open(readme, "w", encoding="utf-8") as f:
        f.write(head + BEGIN + "\n" + "\n".join(out) + "\n" + END + tail)


if __name__ == "__main__":
    main()
