#!/usr/bin/env python3
"""The tables of docs/merging-data.md that list the fields each built-in
design reads, made from the templates themselves.

    python3 scripts/merge_guide_fields.py build/bin/fvdev docs/merging-data.md          # rewrite
    python3 scripts/merge_guide_fields.py build/bin/fvdev docs/merging-data.md --check  # compare

Per design of the catalogue (data/builtins/catalog.json), its first file in
English is exported (`fvdev app builtin-file`) and its field paths listed
(`fvdev datasource fields`: the data schema, bound fields and every path a
placeholder or condition names); a design that reads no field gets no table.
Each table stands between the lines "<!-- fields NAME -->" and
"<!-- end fields -->" of the guide, which the script fills in (the pair of
lines for every design must be there). With --check nothing is written; a
table that differs is named and the exit status is 1.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def designs():
    with open(os.path.join(ROOT, "data", "builtins", "catalog.json")) as f:
        entries = json.load(f)["entries"]
    out = {}
    for e in entries:
        out.setdefault(e["design"], (e["folder"], []))[1].append(e["file"])
    return out


def fields_of(fvdev, folder, file):
    text = subprocess.run([fvdev, "app", "builtin-file", "templates/en/%s/%s.json" % (folder, file)],
                          check=True, capture_output=True).stdout
    with tempfile.NamedTemporaryFile(suffix=".json") as t:
        t.write(text)
        t.flush()
        listed = subprocess.run([fvdev, "datasource", "fields", t.name], check=True, capture_output=True,
                                text=True).stdout
        template = json.loads(text)
    paths = json.loads(listed)
    # Which elements read each path (a path, or a longer one it begins).
    readers = {}
    for page in template.get("pages", []):
        for el in page.get("elements", []):
            binding = (el.get("binding") or {}).get("field", "")
            # (prefix, text): a table column's fields are its rows'.
            texts = [("", el.get("content", "")), ("", el.get("condition", "")), ("", binding)]
            texts += [(binding + ".", c.get("field", "")) for c in el.get("columns", []) or []]
            for p in paths:
                if any(t and p.startswith(pre) and re.search(r"(?<![\w.$])" + re.escape(p[len(pre):]) + r"(?![\w])", t)
                       for pre, t in texts):
                    readers.setdefault(p, []).append(el.get("name") or el.get("id"))
    return paths, readers


def table(fvdev, design, folder, files):
    paths, readers = fields_of(fvdev, folder, files[0])
    if not paths:
        return None
    lines = ["Files %s (`templates/<language>/%s/`)." % (", ".join("`%s`" % f for f in files), folder), "",
             "| field | printed by |", "| --- | --- |"]
    for p in sorted(paths):
        who = readers.get(p, [])
        lines.append("| `%s` | %s |" % (p, ", ".join(dict.fromkeys(who)) if who else "the data schema"))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fvdev")
    ap.add_argument("guide")
    ap.add_argument("--check", action="store_true")
    a = ap.parse_args()
    with open(a.guide) as f:
        guide = f.read()
    bad = []
    for design, (folder, files) in designs().items():
        made = table(a.fvdev, design, folder, files)
        if made is None:
            continue
        pattern = re.compile(r"(<!-- fields %s -->\n)(.*?)(<!-- end fields -->)" % re.escape(design), re.S)
        m = pattern.search(guide)
        if m is None:
            bad.append("%s: no <!-- fields %s --> ... <!-- end fields --> in the guide" % (design, design))
            continue
        if m.group(2).strip() != made:
            bad.append("%s: the table differs from the template's fields" % design)
            guide = guide[:m.start(2)] + made + "\n" + guide[m.end(2):]
    if a.check:
        for b in bad:
            print(b, file=sys.stderr)
        return 1 if bad else 0
    with open(a.guide, "w") as f:
        f.write(guide)
    for b in bad:
        if "no <!--" in b:
            print(b, file=sys.stderr)
    return 1 if any("no <!--" in b for b in bad) else 0


if __name__ == "__main__":
    sys.exit(main())
