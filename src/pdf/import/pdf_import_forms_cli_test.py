#!/usr/bin/python3
"""Form fields, links, comments and highlights through `fvdev pdfimport`
(parse, fields, annotations) on the PDFs of
tests/fixtures/pdf/make_annotation_fixtures.py:

- a reportlab AcroForm: seven fields top to bottom, names and values equal
  to qpdf's --json acroform listing, the listing's type numbers;
- the round trip: an element stored in the Info dictionary restores type,
  names, options, flags, rotation, style and millimetre geometry, with the
  PDF's value; the same name on another page stays as it is; and a template
  exported by `fvdev pdf generate` comes back as its elements;
- links (page, named page, web, mail, empty), highlights with their
  quadrilaterals, comments, discarded kinds and the warnings of the rejected
  ones; z-indexes per kind; widgets sharing a name, without T, inheriting
  from a parent; date format actions; damaged annotations and bad input.
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
import clitest  # noqa: E402
from clitest import FVDEV, ROOT, check, finish, fvdev_json as fv  # noqa: E402


def rounded(d, places=4):
    return {k: round(v, places) for k, v in d.items()}


def fields_of(nodes):
    return [n for n in nodes if n["type"] == "form_field"]


def reportlab_form(fx):
    path = fx["form.pdf"]
    d = fv("pdfimport", "parse", path)
    nodes = fields_of(d["document"]["pages"][0]["nodes"])
    check("form: types top to bottom", [n["form_field"]["type"] for n in nodes],
          ["text_field", "textarea_field", "checkbox_field", "radio_group", "dropdown_field", "dropdown_field",
           "signature_field"])
    check("form: bounds increase downwards", [n["bounds"]["Y"] for n in nodes],
          sorted(n["bounds"]["Y"] for n in nodes))
    check("form: fields imported", d["report"]["form_fields_imported"], 7)
    check("form: no warnings", d["report"]["warnings"], None)
    # Names and values as qpdf lists them ("u:" marks text, "/" a name).
    q = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=acroform", path], capture_output=True,
                                  check=True).stdout)
    strip = lambda v: "" if v is None else v[2:] if v.startswith("u:") else v[1:] if v.startswith("/") else v
    want = {}
    for f in q["acroform"]["fields"]:
        want.setdefault(f["fullname"], strip(f["value"]))
    check("form: names and values as qpdf lists them",
          {n["form_field"]["field_name"]: n["form_field"].get("value", "") for n in nodes}, want)
    check("form: checkbox checked", [n["form_field"].get("checked", False) for n in nodes if n["name"] == "I agree"],
          [True])
    check("form: radio group bounds cover its three buttons", rounded(nodes[3]["bounds"]),
          {"X": 72, "Y": 236, "W": 76, "H": 16})
    check("form: options", [n["form_field"].get("options") for n in nodes[4:6]], [["red", "green", "blue"],
                                                                                   ["apple", "pear"]])
    listing = fv("pdfimport", "fields", path)
    check("fields: types", [(f["name"], f["type"]) for f in listing],
          [("name", 0), ("notes", 0), ("agree", 2), ("size", 5), ("color", 3), ("fruit", 4), ("Signature1", 0)])
    check("fields: keys", list(listing[0].keys()),
          ["name", "tooltip", "value", "default_value", "options", "type", "locked"])


def round_trip(fx):
    path = fx["roundtrip.pdf"]
    d = fv("pdfimport", "parse", path)
    pages = d["document"]["pages"]
    n = fields_of(pages[2]["nodes"])[0]
    f = n["form_field"]
    check("round trip: name", n["name"], "Grand total")
    check("round trip: field", {k: f.get(k) for k in ("type", "field_name", "alt_name", "value", "options", "required",
                                                      "multiline", "rotation", "style")},
          {"type": "textarea_field", "field_name": "Total", "alt_name": "Grand total", "value": "42",
           "options": ["a", "b"], "required": True, "multiline": True, "rotation": 90, "style": {"font_size": 14}})
    check("round trip: millimetres times 2.83465", rounded(n["bounds"]),
          {"X": 56.693, "Y": 85.0395, "W": 226.772, "H": 22.6772})
    other = fields_of(pages[1]["nodes"])[0]
    check("round trip: another page keeps the name", (other["name"], other["form_field"]["type"],
                                                      other["form_field"]["field_name"]),
          ("p3_Total", "text_field", "p3_Total"))


def exported(tmp):
    """A template with every field type, exported by the program and imported back."""
    def el(t, id, x, y, w, h, **extra):
        e = {"id": id, "type": t, "name": id, "position": {"x": x, "y": y}, "size": {"width": w, "height": h},
             "rotation": 0, "visible": True, "locked": False, "zIndex": 0, "style": {"font_size": 10}}
        e.update(extra)
        return e
    els = [el("text_field", "first", 20, 20, 80, 8, field_name="First name", default_value="Ann", required=True),
           el("textarea_field", "notes", 20, 40, 80, 30, field_name="Notes", name="Your notes"),
           el("checkbox_field", "agree", 20, 80, 6, 6, checked=True),
           el("dropdown_field", "colour", 20, 95, 50, 8, options=["red", "green"], default_value="green"),
           el("radio_group", "size", 20, 110, 100, 10, options=["S", "M", "L"]),
           el("date_field", "when", 20, 130, 50, 8, default_value="2024-05-01"),
           el("signature_field", "sig", 20, 150, 80, 15, field_name="Signature")]
    t = {"id": "t1", "name": "Forms", "category": "custom", "version": "1.4.0",
         "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z", "metadata": {},
         "settings": {"page_size": "A4", "orientation": "portrait",
                      "margins": {"top": 10, "right": 10, "bottom": 10, "left": 10}, "unit": "mm",
                      "background_color": "#ffffff"},
         "pages": [{"id": "p0", "order": 0, "elements": []}, {"id": "p1", "order": 1, "elements": els}]}
    tpath, pdf = os.path.join(tmp, "t.json"), os.path.join(tmp, "exported.pdf")
    with open(tpath, "w") as f:
        json.dump(t, f)
    subprocess.run([FVDEV, "pdf", "generate", tpath, pdf], check=True, capture_output=True)
    d = fv("pdfimport", "parse", pdf)
    nodes = fields_of(d["document"]["pages"][1]["nodes"])
    got = [(n["name"], n["form_field"]["type"], n["form_field"]["field_name"], n["form_field"].get("value", ""))
           for n in nodes]
    check("export: fields come back as their elements", got,
          [("first", "text_field", "First name", "Ann"), ("Your notes", "textarea_field", "Notes", ""),
           ("agree", "checkbox_field", "agree", "Yes"), ("colour", "dropdown_field", "colour", "green"),
           ("size", "radio_group", "size", nodes[4]["form_field"].get("value", "")),
           ("when", "date_field", "when", "2024-05-01"), ("sig", "signature_field", "Signature", "")])
    check("export: geometry in millimetres", [rounded(n["bounds"], 3) for n in nodes[:2]],
          [{"X": 56.693, "Y": 56.693, "W": 226.772, "H": 22.677}, {"X": 56.693, "Y": 113.386, "W": 226.772,
                                                                   "H": 85.04}])
    check("export: flags and options", [(n["form_field"].get("required", False), n["form_field"].get("options"))
                                        for n in (nodes[0], nodes[3], nodes[4])],
          [(True, None), (False, ["red", "green"]), (False, ["S", "M", "L"])])
    check("export: nothing on the first page", fields_of(d["document"]["pages"][0]["nodes"]), [])
    all_nodes = d["document"]["pages"][1]["nodes"]
    content = len(all_nodes) - len(nodes)
    check("export: fields follow the page's content, z-indexes going on",
          ([n["type"] for n in all_nodes[content:]], [n["z_index"] for n in nodes]),
          (["form_field"] * 7, list(range(content, content + 7))))


def links_and_markup(fx):
    path = fx["annots.pdf"]
    d = fv("pdfimport", "annotations", path, "1")
    nodes = d["nodes"]
    links = [n for n in nodes if n["name"].startswith("Link: ")]
    check("links: names and targets", [(n["name"], n.get("link_target", "")) for n in links],
          [("Link: #page-3", "#page-3"), ("Link: #page-2", "#page-2"),
           ("Link: https://example.com/docs", "https://example.com/docs"), ("Link: ", ""),
           ("Link: mailto:ann@example.com", "mailto:ann@example.com")])
    check("links: GoTo bounds", links[0]["bounds"], {"X": 100, "Y": 72, "W": 100, "H": 20})
    check("links: shapes without a payload", [(n["type"], "shape" in n) for n in links], [("shape", False)] * 5)
    hl = [n for n in nodes if n["name"] == "Highlight"]
    check("highlight", [n["annotation"] for n in hl],
          [{"type": "highlight", "contents": "Note", "author": "Ann",
            "quads": [[100, 92, 200, 92, 100, 102, 200, 102], [100, 112, 200, 112, 100, 122, 200, 122]]}])
    check("comment", [n["annotation"] for n in nodes if n["name"] == "Comment"], [{"type": "comment", "author": "Bob"}])
    check("links: z-indexes, then markup after them", [n["z_index"] for n in nodes], [0, 1, 2, 3, 4, 5, 6])
    check("page 1: warnings", d["warnings"],
          ['link annotation: unsupported link scheme "ftp"', 'link annotation: unsupported action "Named"',
           "link annotation: unsupported internal destination", "link annotation has no usable rectangle",
           "highlight annotation: invalid QuadPoints", "text annotation has no usable rectangle",
           # A free text annotation is no comment of ours: its text is named where it is left out.
           'free text annotation 15: its text (4 characters) left out: "free"'])
    want_discarded = [{"kind": "annotation_freetext", "count": 1}, {"kind": "annotation_highlight", "count": 1},
                      {"kind": "annotation_link", "count": 4}, {"kind": "annotation_popup", "count": 1},
                      {"kind": "annotation_text", "count": 1}, {"kind": "annotation_unknown", "count": 1}]
    check("page 1: discarded", d["discarded"], want_discarded)

    r = fv("pdfimport", "parse", path)["report"]
    check("parse: the same kinds", r["discarded"], want_discarded)
    check("parse: warnings of every page", r["warnings"],
          ["page 1: " + w for w in d["warnings"]] +
          ["page 2: annotation 7: cannot read widget dictionary: expected a dictionary, found integer",
           'page 2: field "norect" has no usable rectangle',
           "page 3: cannot read annotations: expected an array, found integer"])
    check("parse: fields of pages 2 and 4", r["form_fields_imported"], 10)

    z = lambda extra: [n["z_index"] for n in fv("pdfimport", "annotations", path, "4", *extra)["nodes"]]
    check("page 4: z-indexes per kind", z([]), [0, 1, 2, 0, 1, 2])
    check("page 4: --first-z 5", z(["--first-z", "5"]), [5, 6, 7, 5, 6, 7])
    p4 = fv("pdfimport", "annotations", path, "4")["nodes"]
    check("page 4: fields, links, comment", [n["name"] for n in p4],
          ["top", "middle", "bottom", "Link: #page-1", "Link: #page-3", "Comment"])
    p3 = fv("pdfimport", "annotations", path, "3")
    check("page 3: nothing else", (p3["nodes"], p3["discarded"]), ([], []))


def widgets(fx):
    d = fv("pdfimport", "annotations", fx["annots.pdf"], "2")
    by = {n["form_field"]["field_name"]: n for n in d["nodes"]}
    check("dup: one field over both rectangles", (rounded(by["dup"]["bounds"]), by["dup"]["form_field"]["type"],
                                                   by["dup"]["form_field"]["value"]),
          ({"X": 100, "Y": 172, "W": 200, "H": 40}, "text_field", "first"))
    check("widget without T", "field_2_4" in by, True)
    check("checked", [by[k]["form_field"].get("checked", False) for k in ("off", "on", "abc")], [False, True, True])
    check("kid inheriting from its parent", (by["notes"]["name"], by["notes"]["form_field"]["type"],
                                             by["notes"]["form_field"]["alt_name"]),
          ("Your notes", "textarea_field", "Your notes"))
    check("p3_ prefix kept on page 2", by["p3_Total"]["form_field"]["field_name"], "p3_Total")
    check("page 2: top to bottom, left to right", [n["form_field"]["field_name"] for n in d["nodes"]],
          ["dup", "field_2_4", "off", "on", "abc", "notes", "p3_Total"])


def dates(fx):
    check("fields: date format actions", [(f["name"], f["type"]) for f in fv("pdfimport", "fields", fx["date.pdf"])],
          [("when", 1), ("due", 1), ("amount", 0), ("limit", 1), ("over", 0)])
    nodes = fv("pdfimport", "annotations", fx["date.pdf"], "1")["nodes"]
    check("date fields", [(n["form_field"]["type"], n["form_field"].get("value", "")) for n in nodes],
          [("date_field", "2024-05-01"), ("date_field", ""), ("text_field", ""), ("date_field", ""),
           ("text_field", "")])


def damaged(fx):
    d = fv("pdfimport", "parse", fx["damaged.pdf"])
    r = d["report"]
    nodes = d["document"]["pages"][0]["nodes"]
    check("damaged: import goes on", (r["pages_imported"], r["form_fields_imported"]), (1, 3))
    by = {n["name"]: n for n in nodes}
    check("damaged: a Parent cycle ends", by["cycle"]["form_field"]["type"], "checkbox_field")
    check("damaged: lookups stop after 16 dictionaries", (by["deep"]["form_field"]["type"],
                                                          by["deep"]["form_field"].get("alt_name")),
          ("text_field", None))
    check("damaged: options of odd kinds", by["field_1_3"]["form_field"]["options"], ["a", "b", "7", "n"])
    check("damaged: UTF-16 texts", by["Comment"]["annotation"], {"type": "comment", "contents": "AB\ufffd",
                                                                  "author": "A"})
    check("damaged: every bad entry is a warning", len(r["warnings"]), 9)


def bad_input(fx, tmp):
    plain = os.path.join(tmp, "plain.pdf")
    with open(plain, "wb") as f:
        f.write(b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                b"2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                b"3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >> endobj\n"
                b"trailer << /Root 1 0 R >>\n%%EOF\n")
    cases = ((["fields", plain], "document has no form"),
             (["fields"], "usage"),
             (["annotations", fx["annots.pdf"]], "usage"),
             (["annotations", fx["annots.pdf"], "one"], 'not an integer: "one"'),
             (["annotations", fx["annots.pdf"], "1", "--first-z"], "usage"),
             (["annotations", fx["annots.pdf"], "9"], ""),
             (["annotations", os.path.join(tmp, "missing.pdf"), "1"], "no such file"))
    for args, want in cases:
        r = clitest.fvdev("pdfimport", *args, ok=False)
        err = r.stderr.decode().lower()
        check("bad input %s" % args[1:], (r.returncode, want.lower() in err, r.stdout), (1, True, b""))
    check("annotations of a page without any", fv("pdfimport", "annotations", plain, "1"),
          {"nodes": [], "warnings": [], "discarded": []})


def main():
    with tempfile.TemporaryDirectory() as tmp:
        sys.path.insert(0, os.path.join(ROOT, "tests/fixtures/pdf"))
        import make_annotation_fixtures
        fx = make_annotation_fixtures.make(tmp)
        reportlab_form(fx)
        round_trip(fx)
        exported(tmp)
        links_and_markup(fx)
        widgets(fx)
        dates(fx)
        damaged(fx)
        bad_input(fx, tmp)
    finish()


if __name__ == "__main__":
    main()
