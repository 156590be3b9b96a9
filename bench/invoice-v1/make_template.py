#!/usr/bin/env python3
"""Writes invoice-v1.template.json: the invoice-v1 workload as a Folivant
template (A4, mm from the top-left corner), with logo.png embedded as a data
URL. Deterministic; run it again after changing the layout below.

The merge record each page is bound to is the invoice record with two
additions made by the benchmark's binding step (folivant-bench):
`customer.address_text` (the address lines joined by line breaks) and
`amount_cents` on every item (qty times the unit price in integer cents).
Everything shown is formatted here, by the template's own expressions.
"""
import base64
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "DejaVu Sans"
ROW_PITCH = 6.21      # mm: 9 pt text plus the cell padding above and below
TABLE_Y = 75.0
TOTAL_GAP = 4.0
MIN_ROWS, MAX_ROWS = 8, 15


def style(size, weight="normal", align="left", **extra):
    s = {"font_family": FONT, "font_size": size, "font_weight": weight, "color": "#000000",
         "alignment": align, "line_height": 1.2}
    s.update(extra)
    return s


def element(eid, etype, x, y, w, h, z=1, **fields):
    e = {"id": eid, "type": etype, "name": eid, "position": {"x": x, "y": y},
         "size": {"width": w, "height": h}, "visible": True, "zIndex": z}
    e.update(fields)
    return e


def text(eid, x, y, w, h, content, st, **fields):
    return element(eid, "text", x, y, w, h, content=content, style=st, **fields)


def main():
    with open(os.path.join(HERE, "logo.png"), "rb") as f:
        logo = "data:image/png;base64," + base64.b64encode(f.read()).decode("ascii")

    els = [
        element("logo", "image", 15, 12, 50, 20, source=logo, style={"object_fit": "fill"}),
        text("company", 70, 14, 95, 9, "Lindenhof Büro GmbH", style(18, "bold")),
        element("qr", "barcode", 172, 10, 23, 23, barcode_type="qr", content="",
                binding={"field": "invoice_number", "fallback": ""}, qr_error_correction="M",
                style={"color": "#000000", "fill_color": "#ffffff"}),
        text("address", 15, 45, 90, 19,
             "{{default(customer.name, '')}}\n{{default(customer.address_text, '')}}", style(10)),
        text("number-label", 120, 45, 27, 5.5, "Invoice no.:", style(10)),
        text("number", 147, 45, 48, 5.5, "{{default(invoice_number, '-')}}", style(10)),
        text("date-label", 120, 51, 27, 5.5, "Date:", style(10)),
        text("date", 147, 51, 48, 5.5, "{{default(date, '-')}}", style(10)),
        element("items", "table", 15, TABLE_Y, 180, ROW_PITCH,
                binding={"field": "items", "type": "array"},
                columns=[
                    {"header": "Description", "field": "description", "width": 52},
                    {"header": "Qty", "field": "qty", "width": 10},
                    {"header": "Unit price", "field": "{{number(unit_price, 2)}}", "width": 19},
                    {"header": "Amount", "field": "{{if(count(amount_cents), number(amount_cents / 100, 2))}}", "width": 19},
                ],
                style={"font_family": FONT, "font_size": 9, "color": "#000000",
                       "header_background": "#e6e6e6", "header_color": "#000000",
                       "border_color": "#555555",
                       # points: (6.21 mm pitch − 9 pt) / 2
                       "cell_padding": round((ROW_PITCH - 9 * 0.352778) / 2 / 0.352778, 3)}),
    ]
    # The total sits 4 mm under the table, whose height follows the number of
    # items: one line per possible row count, shown by its condition.
    total = "Total: {{number(sum(items, 'amount_cents') / 100, 2)}} {{default(currency, '')}}"
    for rows in range(MIN_ROWS, MAX_ROWS + 1):
        y = TABLE_Y + (rows + 1) * ROW_PITCH + TOTAL_GAP
        if rows == MIN_ROWS:
            cond = f"count(items) <= {rows}"
        elif rows == MAX_ROWS:
            cond = f"count(items) >= {rows}"
        else:
            cond = f"count(items) == {rows}"
        els.append(text(f"total-{rows}", 95, round(y, 3), 100, 6, total, style(11, "bold", "right"),
                        condition=cond))
    els.append(text("footer", 15, 282, 180, 5,
                    "Lindenhof Büro GmbH · Lindenstraße 12 · 10115 Berlin · VAT ID DE123456789 · "
                    "Thank you for your order.", style(8, align="center")))

    tmpl = {
        "id": "invoice-v1",
        "name": "Invoice v1",
        "category": "custom",
        "version": "1.4.0",
        "locale": "en",
        "format_locale": "en-US",
        "created_at": "2026-12-14T00:00:00Z",
        "updated_at": "2026-12-14T00:00:00Z",
        "metadata": {"author": "Folivant", "description": "The invoice-v1 batch benchmark", "tags": ["bench"]},
        "settings": {"page_size": "A4", "orientation": "portrait", "unit": "mm",
                     "margins": {"top": 0, "right": 0, "bottom": 0, "left": 0},
                     "background_color": "#ffffff"},
        "pages": [{"id": "page-1", "order": 0, "elements": els}],
    }
    with open(os.path.join(HERE, "invoice-v1.template.json"), "w", encoding="utf-8") as f:
        json.dump(tmpl, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
