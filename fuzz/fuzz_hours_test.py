#!/usr/bin/python3
"""scripts/fuzz_hours.py on a small table: a row from before the rate column
takes the rate and adds the minutes, a new entry gets a row, rows stay sorted,
the text around the table is left alone, and a run too short to time leaves
the rate as it was."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "fuzz_hours.py")

README = """# Entries
before
<!-- fuzz-minutes -->
| entry | reads | CPU-minutes clean | last clean run |
|---|---|---:|---|
| xlsx | XLSX workbooks | 20.7 | 2026-12-15 |
| csv | CSV | 20.5 | 2026-12-15 |
<!-- /fuzz-minutes -->
after
"""

CASES = [
    # (tsv lines, expected rows after "|---" by entry: (rate, minutes))
    ("csv\t90\t45000\n", {"csv": ("500", "22"), "xlsx": ("", "20.7")}),
    ("svg\t30\t150\nxlsx\t0\t0\n", {"csv": ("", "20.5"), "svg": ("5.0", "0.5"), "xlsx": ("", "20.7")}),
    ("csv\t60\n", {"csv": ("", "21.5"), "xlsx": ("", "20.7")}),
]


def rows(text):
    table = text.split("<!-- fuzz-minutes -->\n", 1)[1].split("<!-- /fuzz-minutes -->", 1)[0]
    out = {}
    lines = table.splitlines()
    if lines[0] != "| entry | reads | runs/s | CPU-minutes clean | last clean run |":
        sys.exit("header not rewritten: " + lines[0])
    names = []
    for line in lines[2:]:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        names.append(cells[0])
        out[cells[0]] = (cells[2], cells[3])
    if names != sorted(names):
        sys.exit("rows not sorted: %s" % names)
    return out


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for tsv, want in CASES:
            readme, lines = os.path.join(tmp, "README.md"), os.path.join(tmp, "clean.tsv")
            with open(readme, "w", encoding="utf-8") as f:
                f.write(README)
            with open(lines, "w", encoding="utf-8") as f:
                f.write(tsv)
            subprocess.run([sys.executable, SCRIPT, readme, lines], check=True)
            text = open(readme, encoding="utf-8").read()
            got = rows(text)
            if got != want or not text.startswith("# Entries\nbefore\n") or not text.endswith("-->\nafter\n"):
                print("FAIL %r: got %s" % (tsv, got))
                failed += 1
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
