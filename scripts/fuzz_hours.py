#!/usr/bin/env python3
"""Adds clean fuzzing time to the table in fuzz/README.md.

Usage: fuzz_hours.py README TSV
TSV holds one line per clean run: "<entry>\t<CPU seconds>[\t<runs>]" (CPU time is
user + system; runs are the inputs libFuzzer executed). The table sits between
the lines "<!-- fuzz-minutes -->" and "<!-- /fuzz-minutes -->"; each entry's
row gets the seconds added as CPU-minutes, the run's rate (runs per CPU-second,
the latest run's, as the corpus and the code change it) and today's date as
its last clean run. Entries not yet in the table get a row.
"""
import datetime
import sys

BEGIN, END = "<!-- fuzz-minutes -->", "<!-- /fuzz-minutes -->"
HEADER = ["| entry | reads | runs/s | CPU-minutes clean | last clean run |", "|---|---|---:|---:|---|"]


def rate_text(runs, seconds):
    rate = runs / seconds
    return "%d" % round(rate) if rate >= 10 else "%.1f" % rate


def main():
    readme, tsv = sys.argv[1], sys.argv[2]
    text = open(readme, encoding="utf-8").read()
    head, rest = text.split(BEGIN + "\n", 1)
    table, tail = rest.split(END, 1)
    rows = {}
    order = []
    for line in table.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 4:  # a table from before the rate column
            cells.insert(2, "")
        if len(cells) != 5 or cells[0] in ("entry", "") or set(cells[0]) <= {"-"}:
            continue
        rows[cells[0]] = cells
        order.append(cells[0])
    today = datetime.date.today().isoformat()
    for line in open(tsv, encoding="utf-8"):
        fields = line.split()
        entry, seconds = fields[0], float(fields[1])
        if entry not in rows:
            rows[entry] = [entry, "", "", "0", ""]
            order.append(entry)
        if len(fields) > 2 and seconds > 0:
            rows[entry][2] = rate_text(int(fields[2]), seconds)
        minutes = float(rows[entry][3] or 0) + seconds / 60
        rows[entry][3] = ("%.1f" % minutes).rstrip("0").rstrip(".")
        rows[entry][4] = today
    out = HEADER + ["| " + " | ".join(rows[e]) + " |" for e in sorted(order)]
    with open(readme, "w", encoding="utf-8") as f:
        f.write(head + BEGIN + "\n" + "\n".join(out) + "\n" + END + tail)


if __name__ == "__main__":
    main()
