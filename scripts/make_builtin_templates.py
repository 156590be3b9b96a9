#!/usr/bin/env python3
"""Writes the built-in template catalogue from its committed sources.

Sources (data/builtins): catalog.json lists the entries (folder, file name,
design, variant, revision), designs.json the page designs with "[[key]]"
text keys and "$ACCENT"/"$FONT" slots, texts/<lang>.json one text table per
language. Every language gets every entry, so a text key missing from any
table stops the build instead of shipping a partial catalogue.

  make_builtin_templates.py --list SRC         relative paths, one a line
  make_builtin_templates.py SRC OUTDIR         writes OUTDIR/<lang>/<folder>/<name>.json

Output is byte-stable: the same sources always give the same files.
"""
import json
import os
import re
import sys

LANGUAGES = ["en", "en-US", "de", "fr", "nl", "es", "ja", "it", "hu", "pt-PT", "pt-BR"]
CATEGORIES = {"invoices": "invoice", "letters": "letter", "brochures": "brochure",
              "forms": "form", "custom": "custom"}
KEY = re.compile(r"\[\[([a-zA-Z0-9_.-]+)\]\]")


def fail(msg):
    sys.stderr.write("make_builtin_templates: %s\n" % msg)
    sys.exit(1)


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        fail("%s: %s" % (path, e))


def entries(src):
    cat = load(os.path.join(src, "catalog.json"))["entries"]
    seen = set()
    for e in cat:
        if e["folder"] not in CATEGORIES:
            fail("unknown folder %r" % e["folder"])
        if e.get("builtin_rev") not in (1, 2):
            fail("%s/%s: builtin_rev must be 1 or 2" % (e["folder"], e["file"]))
        key = e["folder"] + "/" + e["file"]
        if key in seen:
            fail("duplicate entry " + key)
        seen.add(key)
    return cat


def fill(value, texts, lang, slots):
    if isinstance(value, dict):
        return {k: fill(v, texts, lang, slots) for k, v in value.items()}
    if isinstance(value, list):
        return [fill(v, texts, lang, slots) for v in value]
    if isinstance(value, str):
        if value in slots:
            return slots[value]

        def text(m):
            k = m.group(1)
            if k not in texts:
                fail("text key %r missing for language %s" % (k, lang))
            return texts[k]
        return KEY.sub(text, value)
    return value


def template(entry, design, texts, lang):
    page = design.get("page_size", "A4")
    if lang == "en-US" and page == "A4":
        page = "Letter"
    variant = entry["variant"]
    slots = {"$ACCENT": variant["accent"], "$FONT": "Noto Sans JP" if lang == "ja" else "DejaVu Sans"}
    name_key = entry["design"] + ".name"
    for k in (name_key, variant["label"]):
        if k not in texts:
            fail("text key %r missing for language %s" % (k, lang))
    tid = "builtin-%s-%s-%s" % (lang.lower(), entry["folder"], entry["file"])
    return {
        "id": tid,
        "name": "%s (%s)" % (texts[name_key], texts[variant["label"]]),
        "category": CATEGORIES[entry["folder"]],
        "version": "1.1.0",
        "locale": lang,
        "builtin_rev": entry["builtin_rev"],
        "created_at": "2026-01-01T00:00:00Z",
        "updated_at": "2026-01-01T00:00:00Z",
        "metadata": {"author": "Folivant", "description": texts[name_key], "tags": [entry["folder"], entry["design"]]},
        "settings": {"page_size": page, "orientation": "portrait", "unit": "mm",
                     "margins": {"top": 15, "right": 15, "bottom": 15, "left": 15},
                     "background_color": "#ffffff"},
        "pages": [{"id": "page-1", "order": 0,
                   "elements": fill(design["elements"], texts, lang, slots)}],
    }


def main(argv):
    if len(argv) == 3 and argv[1] == "--list":
        for lang in LANGUAGES:
            for e in entries(argv[2]):
                print("%s/%s/%s.json" % (lang, e["folder"], e["file"]))
        return
    if len(argv) != 3:
        fail("usage: make_builtin_templates.py [--list] SRC [OUTDIR]")
    src, out = argv[1], argv[2]
    cat = entries(src)
    designs = load(os.path.join(src, "designs.json"))["designs"]
    for lang in LANGUAGES:
        texts = load(os.path.join(src, "texts", lang + ".json"))["texts"]
        for e in cat:
            if e["design"] not in designs:
                fail("unknown design %r" % e["design"])
            t = template(e, designs[e["design"]], texts, lang)
            path = os.path.join(out, lang, e["folder"], e["file"] + ".json")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            data = json.dumps(t, ensure_ascii=False, indent=1, sort_keys=False) + "\n"
            # Rewrite only on change so the embedded object is not rebuilt
            # without need.
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() == data:
                        continue
            except OSError:
                pass
            with open(path, "w", encoding="utf-8") as f:
                f.write(data)


if __name__ == "__main__":
    main(sys.argv)
