#!/usr/bin/python3
"""Writes the text seeds of the fuzz entries for the SVG reader, sequences.json,
the summary index, recovery snapshots, the update manifest and the font
package records into fuzz/corpus/<name>/, and the inputs that once made other
entries raise false alarms (user text holding " panicked: ").

The output is committed; run this again after changing it:
    python3 fuzz/make_text_seeds.py
"""
import hashlib
import io
import json
import os
import zipfile

ROOT = os.path.dirname(os.path.abspath(__file__))


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


SVG = {
    "shapes.svg": """<svg xmlns="http://www.w3.org/2000/svg" width="60mm" height="40mm" viewBox="0 0 60 40">
<rect x="2" y="2" width="20" height="10" rx="2" fill="#c00" stroke="navy" stroke-width="0.5"/>
<circle cx="40" cy="10" r="6" fill="none" stroke="rgb(0,128,0)" stroke-dasharray="2 1" stroke-dashoffset="0.5"/>
<ellipse cx="10" cy="30" rx="8" ry="4" fill="currentColor" color="teal"/>
<line x1="25" y1="25" x2="55" y2="38" stroke="black" stroke-linecap="round"/>
<polyline points="25,30 30,35 35,30 40,35" fill="none" stroke="#888" stroke-linejoin="bevel"/>
<polygon points="45,20 55,20 50,28" fill="hsl(200,50%,50%)" fill-opacity="0.5"/>
<path d="M2 38 C 10 30, 20 46, 28 38 S 40 30, 44 38 Q 50 44 58 38 A 3 3 0 0 1 58 32 Z" fill="none" stroke="purple"/>
</svg>
""",
    "style-sheet.svg": """<svg width="100" height="50" xmlns="http://www.w3.org/2000/svg">
<style>
  rect { fill: orange }
  .a > .b, #c[data-k~="v"] { stroke: blue; stroke-width: 2 }
  g [lang|=de] { fill: #123 }
  * { stroke-miterlimit: 3 }
</style>
<g class="a" transform="translate(5,5) rotate(10) scale(1.5, 0.5) skewX(5)">
  <rect class="b" width="10" height="10"/>
  <rect id="c" data-k="u v w" x="20" width="10" height="10" style="fill:green;stroke:red"/>
  <rect lang="de-AT" x="40" width="10" height="10"/>
</g>
</svg>
""",
    "defs-gradients-markers.svg": """<svg width="80" height="60" viewBox="0 0 80 60" xmlns="http://www.w3.org/2000/svg">
<defs>
  <linearGradient id="lg" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue" stop-opacity="0.5"/></linearGradient>
  <radialGradient id="rg" cx="0.5" cy="0.5" r="0.5" fx="0.3" fy="0.3" gradientUnits="objectBoundingBox"><stop offset="0%" stop-color="#fff"/><stop offset="100%" stop-color="#000"/></radialGradient>
  <pattern id="hatch" width="4" height="4" patternUnits="userSpaceOnUse" patternTransform="rotate(45)"><line x1="0" y1="0" x2="0" y2="4" stroke="black" stroke-width="1"/></pattern>
  <marker id="arrow" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="6" markerHeight="6" orient="auto-start-reverse"><path d="M0 0 L10 5 L0 10 z"/></marker>
</defs>
<rect width="30" height="20" fill="url(#lg)"/>
<circle cx="50" cy="15" r="10" fill="url(#rg)"/>
<rect y="30" width="30" height="20" fill="url(#hatch)"/>
<polyline points="40,40 55,50 70,35" fill="none" stroke="black" marker-start="url(#arrow)" marker-mid="url(#arrow)" marker-end="url(#arrow)"/>
</svg>
""",
    "text-entities.svg": """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [
  <!ENTITY e "expanded">
]>
<svg width="50" height="20" xmlns="http://www.w3.org/2000/svg">
<!-- a comment -->
<text x="5" y="10" font-family="sans-serif" font-size="4" text-anchor="middle">Hi &amp; &eacute;&#233;&#x20AC; &e; &nbsp;</text>
<text x="5" y="18" font-family="DejaVu Serif" font-size="3pt" text-anchor="end"><![CDATA[raw <text>]]></text>
</svg>
""",
    "nested-svg-viewbox.svg": """<svg width="40" height="40" viewBox="-10 -10 20 20" preserveAspectRatio="xMidYMid slice">
<svg x="1" y="1" width="5" height="5" viewBox="0 0 1 1"><rect width="1" height="1"/></svg>
<g transform="matrix(1 0 0 -1 0 0)"><g><g><rect width="2" height="2" fill="#abc"/></g></g></g>
</svg>
""",
    "bad-viewbox.svg": '<svg viewBox="0,0,10,10"><rect/></svg>\n',
    "unclosed.svg": '<svg width="10" height="10"><g><rect width="1" height="1">\n',
    "end-tag-only.svg": "</g>\n",
    "not-svg.svg": "<html><body>no</body></html>\n",
    "missing-font.svg": '<svg width="50" height="20"><text x="5" y="10" font-family="No Such Family Anywhere">Hi</text></svg>\n',
}

SEQUENCES = {
    "two-definitions.json": json.dumps([
        {"id": "inv", "name": "Invoices", "format": "INV-{YYYY}-{n:0000}", "start": 1, "step": 1, "next": 42,
         "reset": "yearly", "last_reset": "2026", "created_at": "2026-01-01T08:00:00Z",
         "updated_at": "2026-03-05T09:30:15.5Z",
         "audit": [{"value": 41, "formatted": "INV-2026-0041", "at": "2026-03-05T09:30:15.5Z", "context": "batch: Offer"}]},
        {"id": "ord", "format": "{n}", "start": 0, "step": 5, "next": 0, "reset": "never"},
    ], indent=2) + "\n",
    "duplicate-and-invalid.json": json.dumps([
        {"id": "a", "next": 1}, {"id": "a", "next": 7, "reset": "daily"}, {"id": " bad id ", "step": -1},
        {"id": "b", "format": "no counter"}, {"id": "c", "reset": "weekly"}, {"id": "d", "start": 10, "next": 3},
    ]) + "\n",
    "counter-at-limit.json": '[{"id":"max","format":"{n:00000000000000000000}","next":9223372036854775807,"step":9223372036854775807}]\n',
    "fraction-for-integer.json": '[{"id":"x","next":1.5}]\n',
    "not-an-array.json": '{"id":"x"}\n',
    "empty.json": "",
    "null.json": "null\n",
}

SETTINGS = {"page_size": "A4", "orientation": "portrait", "unit": "mm",
            "margins": {"top": 10, "right": 10, "bottom": 10, "left": 10}}


def summary(id_, category, **extra):
    s = {"id": id_, "name": "Rechnung " + id_, "category": category, "version": "1.4.0", "locale": "de",
         "format_locale": "de-AT", "created_at": "2024-03-01T08:30:00Z", "updated_at": "2024-03-02T10:00:00.25+01:00",
         "metadata": {"author": "A", "description": "d", "tags": ["x"]}, "settings": SETTINGS, "page_count": 2}
    s.update(extra)
    return s


SUMMARY_INDEX = {
    "two-entries.json": compact({"version": 1, "entries": {
        "invoice/inv-1": {"size": 1234, "modified": 1700000000123456789, "summary": summary("inv-1", "invoice")},
        "letter/brief": {"size": 10, "modified": 1, "summary": summary("brief", "letter")},
    }}),
    "invalid-entries.json": compact({"version": 1, "entries": {
        "invoice/a": {"size": -1, "modified": 5, "summary": summary("a", "invoice")},
        "invoice/b": {"size": 1, "modified": 0, "summary": summary("b", "invoice")},
        "letter/c": {"size": 1, "modified": 1, "summary": summary("c", "invoice")},
        "nosuch/d": {"size": 1, "modified": 1, "summary": summary("d", "nosuch")},
        "invoice/e": {"size": 1, "modified": 1, "summary": summary("e", "invoice", builtin=True, builtin_rev=3)},
    }}),
    "version-2.json": '{"version":2,"entries":{}}',
    "template-with-thumbnail.json": compact({**summary("t", "custom"), "metadata": {"thumbnail": "data:image/png;base64,AAAA"},
                                             "pages": [{"id": "p1", "order": 0, "elements": [{"id": "e", "type": "text"}]}, {}],
                                             "unknown": [[[[{"a": [1, 2, {"b": None}]}]]]]}),
    "template-field-twice.json": '{"id":"x","name":"a","name":"b","category":"form","pages":null}',
    "template-deep-skip.json": '{"id":"x","other":' + "[" * 3000 + "]" * 3000 + ',"pages":[]}',
}

SNAPSHOT_TEMPLATE = {"id": "invoice-1", "name": "Rechnung", "category": "invoice", "version": "1.0.0",
                     "locale": "de", "created_at": "2024-03-01T08:30:00Z", "updated_at": None,
                     "settings": SETTINGS,
                     "pages": [{"id": "page-1", "order": 0, "elements": [
                         {"id": "t1", "type": "text", "position": {"x": 10, "y": 10},
                          "size": {"width": 80, "height": 20}, "visible": True, "content": "Hallo"}]}]}

RECOVERY = {
    "full.json": compact({"id": "tab-1", "title": "Rechnung *", "sourcePath": "/home/u/Rechnung.folv",
                          "template": SNAPSHOT_TEMPLATE, "savedAt": "2026-03-01T09:30:15.5Z"}),
    "no-template.json": compact({"id": "tab-2", "title": "", "template": None, "savedAt": "2026-03-01T09:30:15Z"}),
    "wrong-kind.json": compact({"id": 7, "title": ["x"]}),
    "bad-template.json": compact({"id": "tab-3", "template": {"id": "x", "pages": "no"}}),
    "unknown-keys.json": compact({"id": "tab-4", "extra": {"deep": [1, 2, 3]}, "savedAt": "not a time"}),
}

UPDATE = {
    "newer.json": compact({"version": "1.5.0", "releaseDate": "2025-01-10", "notes": "Fixes.\nMore fixes.",
                           "downloadUrl": "https://example.invalid/Folivant-1.5.0-installer.exe",
                           "sha256": "a" * 64, "size": 123456, "mandatory": False}),
    "older-mandatory.json": compact({"version": "v1.3.9-beta.2", "mandatory": True,
                                     "downloadUrl": "http://example.invalid/x.exe", "sha256": "A" * 64}),
    "long-notes.json": compact({"version": "2.0.0", "notes": "é" * 2100, "size": -5}),
    "wrong-kinds.json": compact({"version": 2, "size": "12", "mandatory": "yes"}),
    "no-version.json": compact({"version": "  ", "notes": "x"}),
    "size-out-of-range.json": '{"version":"9.9.9","size":1e300,"sha256":"zz"}',
    "not-object.json": "[]",
}

FONT_PACKAGE = {
    "manifest-empty.json": '{"version":"1","faces":{}}',
    "manifest-bad-id.json": compact({"version": "1", "faces": {"abc": {
        "path": "fonts/" + "0" * 64 + ".ttf", "size": 10, "media_type": "font/ttf", "format": "ttf",
        "sha256": "0" * 64, "family": "X", "style": "normal", "weight": 400, "stretch": "normal",
        "embedding": "installable"}}}),
    "manifest-version-2.json": '{"version":"2","faces":null}',
    "binding.json": compact({"ref": "1" * 64, "requested": "Helvetica", "family": "Liberation Sans",
                             "faces": {"regular": "2" * 64, "bold": "3" * 64}}),
    "bindings.json": compact([{"ref": "1" * 64, "requested": "A", "family": "B", "faces": {"regular": "2" * 64}}, None]),
    "bindings-null.json": "null",
    "wrong-kind.json": '{"version":1,"faces":[]}',
}

# Inputs that made entries stop with "a fault reached a guard" although no
# fault happened: the text " panicked: " came from the input into an
# ordinary error message.
FALSE_ALARMS = {
    "expr": {
        "false-alarm-panicked-text.txt": "x panicked: y",
        "false-alarm-panicked-negate.txt": '-"x panicked: y"',
        "false-alarm-panicked-render.txt": '{{ -"x panicked: y" }}',
    },
    "json_data": {
        "false-alarm-panicked-key.json": '{"x panicked: y": 1}',
        "false-alarm-panicked-open-string.json": '["x panicked: y',
        "false-alarm-panicked-text.json": "x panicked: y",
    },
}


# fuzz_font_sidecar fixes this template JSON; the seeds with faces are cut at
# test time by make_font_package_seeds.py.
SIDECAR_JSON = '{"id":"fuzz-sidecar"}\n'


def sidecar(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    return buf.getvalue()


def sidecar_seeds():
    link = compact({"template_id": "fuzz-sidecar", "json_sha256": hashlib.sha256(SIDECAR_JSON.encode()).hexdigest()})
    return {
        "no-faces.folvfonts": sidecar([("fonts.json", '{"version":"1","faces":{}}'), ("bindings.json", "[]"),
                                       ("template-link.json", link)]),
        "no-link.folvfonts": sidecar([("fonts.json", '{"version":"1","faces":{}}'), ("bindings.json", "null")]),
        "not-a-zip.folvfonts": b"PK\x03\x04 not really",
    }


def write(name, files):
    folder = os.path.join(ROOT, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    for file, text in sorted(files.items()):
        data = text if isinstance(text, bytes) else text.encode("utf-8")
        with open(os.path.join(folder, file), "wb") as f:
            f.write(data)


def main():
    write("svg", SVG)
    write("sequences", SEQUENCES)
    write("summary_index", SUMMARY_INDEX)
    write("recovery", RECOVERY)
    write("update_manifest", UPDATE)
    write("font_package", FONT_PACKAGE)
    write("font_sidecar", sidecar_seeds())
    for name, files in FALSE_ALARMS.items():
        write(name, files)


if __name__ == "__main__":
    main()
