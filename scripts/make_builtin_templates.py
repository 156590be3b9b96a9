#!/usr/bin/env python3
"""Writes the built-in template catalogue from its committed sources.

Sources: data/builtins/catalog.json lists the entries (folder, file name,
design, variant, revision); scripts/builtin_layouts.py holds the page layouts
(functions of the page size) with "[[key]]" text keys and "$..." slots;
data/builtins/texts/<lang>.json holds one text table per language and
data/builtins/pictures the pictures (made by make_builtin_pictures.py), which
are embedded as data URLs. Every language gets every entry, so a text key
missing from any table stops the build instead of shipping a partial
catalogue.

  make_builtin_templates.py --list SRC         relative paths, one a line
  make_builtin_templates.py SRC OUTDIR         writes OUTDIR/<lang>/<folder>/<name>.json

Output is byte-stable: the same sources always give the same files.
"""
import base64
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import builtin_layouts  # noqa: E402

LANGUAGES = ["en", "en-US", "de", "fr", "nl", "es", "ja", "it", "hu", "pt-PT", "pt-BR"]
CATEGORIES = {"invoices": "invoice", "letters": "letter", "brochures": "brochure",
              "forms": "form", "custom": "custom"}
KEY = re.compile(r"\[\[([a-zA-Z0-9_.-]+)\]\]")
PAGES = {"A4": (210.0, 297.0), "Letter": (215.9, 279.4)}
REVISIONS = (1, 2, 3, 4, 5, 6, 7, 8)
# The regional format of each language's templates: amounts take its
# currency symbol and decimals, and the tax is rounded to those decimals.
FORMAT_LOCALES = {"en": "en-GB", "en-US": "en-US", "de": "de-DE", "fr": "fr-FR", "nl": "nl-NL",
                  "es": "es-ES", "ja": "ja-JP", "it": "it-IT", "hu": "hu-HU", "pt-PT": "pt-PT",
                  "pt-BR": "pt-BR"}
CURRENCY_DIGITS = {"ja": 0, "hu": 0}
# The languages whose amounts are in euros: only their payment codes carry
# the amount (the European payment QR code knows no other currency); the
# others' amount line is empty for a total a bank takes.
EURO = {"de", "fr", "nl", "es", "it", "pt-PT"}
# Slots filled inside texts, in this order.
INLINE_SLOTS = ("$EPC_AMOUNT", "$DIGITS")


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
        if e.get("builtin_rev") not in REVISIONS:
            fail("%s/%s: builtin_rev must be one of %s" % (e["folder"], e["file"], REVISIONS))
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
        if value.startswith("$PIC:"):
            return slots["pictures"](value[5:])
        for slot in INLINE_SLOTS:
            value = value.replace(slot, slots[slot])

        def text(m):
            k = m.group(1)
            if k not in texts:
                fail("text key %r missing for language %s" % (k, lang))
            return texts[k]
        return KEY.sub(text, value)
    return value


def shade(colour, towards, t):
    """The colour moved by t (0..1) towards another, as "#rrggbb"."""
    a = [int(colour[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(towards[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join("%02x" % round(x + (y - x) * t) for x, y in zip(a, b))


class Pictures:
    """The pictures as data URLs, SVGs tinted with the variant's colour."""

    def __init__(self, src):
        self.dir = os.path.join(src, "pictures")
        self.cache = {}

    def url(self, name, accent):
        key = (name, accent)
        if key not in self.cache:
            path = os.path.join(self.dir, name)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError as e:
                fail("%s: %s" % (path, e))
            if name.endswith(".svg"):
                text = data.decode("utf-8").replace("$ACCENT", accent)
                text = re.sub(r"\$MIX(\d\d)", lambda m: shade(accent, "#ffffff", int(m.group(1)) / 100), text)
                data = text.encode("utf-8")
                mime = "image/svg+xml"
            elif name.endswith(".png"):
                mime = "image/png"
            else:
                fail("unknown picture kind: " + name)
            self.cache[key] = "data:%s;base64,%s" % (mime, base64.b64encode(data).decode("ascii"))
        return self.cache[key]


def template(entry, texts, lang, pictures):
    # US English gets US Letter paper; the layouts adapt to the page size.
    page = "Letter" if lang == "en-US" else "A4"
    layout, orientation = builtin_layouts.DESIGNS[entry["design"]]
    w, h = PAGES[page]
    if orientation == "landscape":
        w, h = h, w
    variant = entry["variant"]
    accent = variant["accent"]
    tint = shade(accent, "#ffffff", 0.88)
    slots = {"$ACCENT": accent, "$TINT": tint, "$DARK": shade(accent, "#000000", 0.35),
             "$FONT": "Noto Sans JP" if lang == "ja" else "DejaVu Sans",
             "pictures": lambda name: pictures.url(name, accent),
             "$EPC_AMOUNT": builtin_layouts.EPC_AMOUNT if lang in EURO else builtin_layouts.EPC_NO_AMOUNT,
             "$DIGITS": str(CURRENCY_DIGITS.get(lang, 2))}
    name_key = entry["design"] + ".name"
    for k in (name_key, variant["label"]):
        if k not in texts:
            fail("text key %r missing for language %s" % (k, lang))
    elements = fill(layout(w, h), texts, lang, slots)
    for e in elements:
        # A rich text's content is its runs' texts joined.
        if "text_runs" in e:
            e["content"] = "".join(r["text"] for r in e["text_runs"])
    tid = "builtin-%s-%s-%s" % (lang.lower(), entry["folder"], entry["file"])
    return {
        "id": tid,
        "name": "%s (%s)" % (texts[name_key], texts[variant["label"]]),
        "category": CATEGORIES[entry["folder"]],
        "version": "1.1.0",
        "locale": lang,
        "format_locale": FORMAT_LOCALES[lang],
        "builtin_rev": entry["builtin_rev"],
        "created_at": "2026-01-01T00:00:00Z",
        "updated_at": "2026-01-01T00:00:00Z",
        "metadata": {"author": "Folivant", "description": texts[name_key], "tags": [entry["folder"], entry["design"]]},
        "settings": {"page_size": page, "orientation": orientation, "unit": "mm",
                     "margins": {"top": 15, "right": 15, "bottom": 15, "left": 15},
                     "background_color": "#ffffff"},
        "pages": [{"id": "page-1", "order": 0, "elements": elements}],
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
    pictures = Pictures(src)
    for lang in LANGUAGES:
        texts = load(os.path.join(src, "texts", lang + ".json"))["texts"]
        for e in cat:
            if e["design"] not in builtin_layouts.DESIGNS:
                fail("unknown design %r" % e["design"])
            t = template(e, texts, lang, pictures)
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
