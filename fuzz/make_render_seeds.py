#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/render: small templates that reach the
page renderer's paths (z-order, conditions good and broken, rotation and
shear, every element type and an unknown one, form fields, header and footer
tokens, bleed and folds, a packaged default font reference).

Usage: make_render_seeds.py   (from the repository root)
"""
import json
import os

OUT = "fuzz/corpus/render"


def template(name, pages, settings=None, **extra):
    s = {"page_size": "A4", "orientation": "portrait", "unit": "mm",
         "margins": {"top": 10, "right": 10, "bottom": 10, "left": 10},
         "background_color": "#fafafa",
         "header_footer": {"header": {"enabled": True, "content": "{{page.number}}/{{page.count}} {{template.name}}",
                                      "alignment": "right", "font_size": 9, "color": "#123"},
                           "footer": {"enabled": True, "content": "{{ page.number }}", "alignment": "center",
                                      "font_size": 0, "color": ""}}}
    s.update(settings or {})
    t = {"id": name, "name": name, "category": "custom", "version": "1.4.0",
         "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z",
         "metadata": {}, "settings": s,
         "pages": [{"id": "p%d" % i, "order": i, "elements": els} for i, els in enumerate(pages)]}
    t.update(extra)
    return t


def el(id, type, z=0, **kw):
    e = {"id": id, "type": type, "name": id, "position": {"x": 10, "y": 20},
         "size": {"width": 30, "height": 40}, "visible": True, "zIndex": z, "style": {}}
    e.update(kw)
    return e


SEEDS = {
    "order.json": template("order", [[el("a", "shape", 2), el("b", "shape", 1), el("c", "shape", 2)]]),
    "conditions.json": template("conditions", [[
        el("ok", "shape", condition="n > 1"), el("broken", "shape", condition="a =="),
        el("hidden", "shape", visible=False, condition="true")]]),
    "frame.json": template("frame", [[
        el("r", "shape", rotation=90), el("t", "text", content="Hi {{s}}",
                                          style={"text_shear_x": 0.5, "opacity": 0.5, "color": "#12zz56"}),
        el("big", "text", style={"text_shear_x": 0.6}, binding={"field": "n", "fallback": "-"})]]),
    "types.json": template("types", [[el(t, t) for t in (
        "text", "image", "shape", "table", "grid", "barcode", "chart", "text_field", "textarea_field",
        "checkbox_field", "radio_group", "dropdown_field", "date_field", "signature_field", "video")]]),
    "guides.json": template("guides", [[], []], {"bleed": {"top": 3, "right": 3, "bottom": 3, "left": 3},
                                                 "folds": {"type": "trifold", "axis": "horizontal"}}),
    "default-ref.json": template("default-ref", [[el("t", "text", content="x")]],
                                 default_font_ref="missing-ref", locale="ja"),
}

os.makedirs(OUT, exist_ok=True)
for name, t in SEEDS.items():
    with open(os.path.join(OUT, name), "w") as f:
        json.dump(t, f, separators=(",", ":"), sort_keys=False)
        f.write("\n")
