"""The page layouts of the built-in template library.

Each layout is a function of the page's width and height in millimetres (A4
or US Letter) that returns the page's elements. Texts are "[[key]]"
references into the language tables (data/builtins/texts), "{{...}}" data
placeholders are left for the merge, and these slots are filled per entry
and language by make_builtin_templates.py:

  $ACCENT  the variant's accent colour      $TINT   a pale tint of it
  $DARK    a darker shade of it             $FONT   the text face
  $PIC:<name>  a picture from data/builtins/pictures as a data URL

Every layout binds to keys of the preview data (data/previewdata), so a
template shows complete sample content in the catalogue.
"""

PT = 0.352778  # millimetres per point
INK = "#1f2933"
MUTED = "#5f6b76"
RULE = "#c9d1d9"
WHITE = "#ffffff"


class Page:
    """Collects the elements of one page; ids are unique by construction."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.elements = []

    def add(self, kind, eid, x, y, w, h, z=1, style=None, **fields):
        e = {"id": eid, "type": kind, "name": eid.replace("-", " "),
             "position": {"x": round(x, 2), "y": round(y, 2)},
             "size": {"width": round(w, 2), "height": round(h, 2)},
             "visible": True, "zIndex": z, "style": style or {}}
        e.update(fields)
        self.elements.append(e)
        return e

    def text(self, eid, x, y, w, content, size=10, lines=1, color=INK, bold=False, italic=False,
             align=None, lh=1.25, h=None, z=2, spacing=None):
        style = {"font_family": "$FONT", "font_size": size, "color": color, "line_height": lh}
        if bold:
            style["font_weight"] = "bold"
        if italic:
            style["font_style"] = "italic"
        if align:
            style["alignment"] = align
        if spacing:
            style["letter_spacing"] = spacing
        return self.add("text", eid, x, y, w, h if h is not None else text_height(lines, size, lh), z, style,
                        content=content)

    def rich(self, eid, x, y, w, h, runs, size=10, color=INK, lh=1.35, align=None):
        style = {"font_family": "$FONT", "font_size": size, "color": color, "line_height": lh}
        if align:
            style["alignment"] = align
        text_runs = []
        for r in runs:
            run = {"text": r[0]}
            if "b" in r[1:]:
                run["bold"] = True
            if "i" in r[1:]:
                run["italic"] = True
            text_runs.append(run)
        # The content is the runs joined; the writer recomputes it after the
        # texts are filled in.
        return self.add("text", eid, x, y, w, h, 2, style, content="", text_runs=text_runs)

    def rect(self, eid, x, y, w, h, fill, stroke=None, sw=0, radius=0, z=0, shadow=False, gradient=None,
             shape="rectangle", opacity=None):
        style = {"fill_color": fill, "stroke_color": stroke or "transparent", "stroke_width": sw}
        if radius:
            style["border_radius"] = radius
        if shadow:
            style.update({"shadow": True, "shadow_color": "rgba(0,0,0,0.25)", "shadow_blur": 2.5,
                          "shadow_offset": 1.2})
        if opacity is not None:
            style["opacity"] = opacity
        extra = {"shape_type": shape}
        if gradient:
            extra["fill_gradient"] = gradient
        return self.add("shape", eid, x, y, w, h, z, style, **extra)

    def line(self, eid, x, y, w, color=RULE, width=0.3, vertical=False, z=1):
        size = (0.6, w) if vertical else (w, 0.6)
        pts = ({"start": {"x": 0.5, "y": 0}, "end": {"x": 0.5, "y": 1}} if vertical else
               {"start": {"x": 0, "y": 0.5}, "end": {"x": 1, "y": 0.5}})
        return self.add("shape", eid, x, y, size[0], size[1], z,
                        {"stroke_color": color, "stroke_width": width}, shape_type="line", line_points=pts)

    def image(self, eid, x, y, w, h, picture, z=1, fit="contain", shadow=False, radius=0):
        style = {"object_fit": fit}
        if shadow:
            style.update({"shadow": True, "shadow_color": "rgba(0,0,0,0.3)", "shadow_blur": 3, "shadow_offset": 1.5})
        if radius:
            style["border_radius"] = radius
        return self.add("image", eid, x, y, w, h, z, style, source="$PIC:" + picture)

    def table(self, eid, x, y, w, rows, columns, binding, size=9, header_bg="$ACCENT", header_color=WHITE,
              alt="$TINT", border=RULE, z=2):
        style = {"font_family": "$FONT", "font_size": size, "color": INK, "header_background": header_bg,
                 "header_color": header_color, "row_background": WHITE, "alternate_row_background": alt,
                 "border_color": border}
        cols = []
        for c in columns:
            col = {"header": c[0], "field": c[1], "width": c[2]}
            if len(c) > 3:
                col["format"] = c[3]
            cols.append(col)
        return self.add("table", eid, x, y, w, table_height(rows, size), z, style, columns=cols, rows=[],
                        binding={"field": binding, "type": "array"})

    def barcode(self, eid, x, y, w, h, content, kind="qr", z=2, color=INK):
        fields = {"barcode_type": kind, "content": content}
        if kind == "qr":
            fields["qr_error_correction"] = "M"
        return self.add("barcode", eid, x, y, w, h, z, {"color": color, "fill_color": WHITE}, **fields)

    def field(self, kind, eid, x, y, w, h, name, options=None, placeholder=None, multiline=False, size=10):
        fields = {"field_name": name}
        if options:
            fields["options"] = options
        if placeholder:
            fields["placeholder"] = placeholder
        if multiline:
            fields["multiline"] = True
        style = {"font_family": "$FONT", "font_size": size, "color": INK, "fill_color": WHITE,
                 "stroke_color": "#8a96a3", "stroke_width": 0.3}
        return self.add(kind, eid, x, y, w, h, 3, style, **fields)

    def labelled(self, kind, eid, x, y, w, h, label, name, **kw):
        """A form field with its label above it."""
        self.text(eid + "-label", x, y, w, label, size=8, color=MUTED)
        return self.field(kind, eid, x, y + 4.4, w, h, name, **kw)


# The height of one line of the tallest face in use (Noto Sans JP: ascent
# and descent together), in ems: a box must hold at least that much for its
# first line, or the line would not fit.
FIRST_LINE = 1.45


def text_height(lines, size, lh=1.25):
    return round(((lines - 1) * lh + max(lh, FIRST_LINE)) * size * PT + 1.2, 2)


def table_height(rows, size):
    return round((rows + 1) * (size * PT + 2.8), 2)


def bottom(e):
    """Where an element ends on the page."""
    return e["position"]["y"] + e["size"]["height"]


def gradient(a, b, angle=90):
    return {"type": "linear", "units": "object", "angle": angle,
            "stops": [{"position": 0, "color": a}, {"position": 1, "color": b}]}


def contact_lines(p, x, y, w, who="company", size=8, color=INK, align=None):
    return p.text("contact", x, y, w, "[[l.phone]] {{%s.phone}}\n[[l.email]] {{%s.email}}\n{{%s.website}}"
                  % (who, who, who), size=size, lines=3, color=color, align=align)


def footer(p, y, accent_rule=True):
    """Company, contact and bank details in three columns."""
    p.line("footer-rule", 15, y, p.w - 30, "$ACCENT" if accent_rule else RULE, 0.4)
    col = (p.w - 30) / 3
    p.text("footer-company", 15, y + 2.5, col - 3,
           "{{company.name}}\n{{company.address}}\n{{company.postcode}} {{company.city}}", size=7.5, lines=3,
           color=MUTED)
    p.text("footer-contact", 15 + col, y + 2.5, col - 3,
           "[[l.phone]] {{company.phone}}\n[[l.email]] {{company.email}}\n[[l.vat_id]] {{company.vat_id}}",
           size=7.5, lines=3, color=MUTED)
    p.text("footer-bank", 15 + 2 * col, y + 2.5, col,
           "[[l.bank]] {{bank.name}}\nIBAN {{bank.iban}}\nBIC {{bank.bic}}", size=7.5, lines=3, color=MUTED)


# Amounts are numbers in the data, formatted in the template's format locale
# (its currency symbol and digits); totals are computed from the lines.
UNIT_PRICE = "{{currency(unit_price)}}"
# A quantity keeps its own digits with the format locale's decimal
# separator (0.75 is "0,75" in German); one written as text ("2-3") prints
# as written.
QUANTITY = "{{quantity(quantity)}}"
AMOUNT = "{{currency(amount)}}"
# Widths in millimetres of an A4 table (other widths scale them): the amount
# column holds twelve digits with their cents and currency in every language
# ("R$ 999.999.999.999,99"), the others their longest header.
ITEM_COLUMNS = [
    ("[[l.pos]]", "position", 10.5),
    ("[[l.desc]]", "description", 63.5),
    ("[[l.qty]]", QUANTITY, 16),
    ("[[l.unit]]", "unit", 18),
    ("[[l.unit_price]]", UNIT_PRICE, 31, "currency"),
    ("[[l.amount]]", AMOUNT, 41, "currency"),
]
# An invoice's item table holds this many lines; what comes after it starts
# below that room. Table rows never flow onto a further page.
ITEM_ROWS = 15
# The sums add up on paper. "$DIGITS" is the currency's number of decimals
# in the template's language: each line amount counts as it is printed
# (rounded at $DIGITS, halves away from zero), the subtotal is the sum of
# those printed lines, the tax the subtotal times the rate rounded once, and
# the total subtotal plus tax. The expression language computes in decimal,
# so every step is exact. The rate prints as given (5.5 %, 20 %).
SUBTOTAL = 'sum(items, "amount", $DIGITS)'
TAX = "round(%s * invoice.tax_rate / 100, $DIGITS)" % SUBTOTAL
TOTAL = "%s + %s" % (SUBTOTAL, TAX)
TAX_RATE = "{{percent(invoice.tax_rate / 100)}}"
# The amount line of the European payment QR code. A bank takes a total
# from 0.01 to 999,999,999.99: such a total is written "EUR" and the total
# with a point and two decimals ("EUR123.45", from its whole cents, which
# are then above zero) in the euro languages and left empty in the others
# (the code knows no other currency, so the banking app asks for the
# amount). Any other total (a credit note, zero, an empty invoice, too
# large) takes the amount line as the invoice prints it ("-£144.40"): no
# bank takes that line, so the renderer draws no code and warns of the
# total as written. The same rule holds in every language and currency.
CENTS = "round((%s) * 100)" % TOTAL
PAYABLE = "%s > 0 && %s <= 999999999.99" % (TOTAL, TOTAL)
EPC_AMOUNT = '{{if(%s, concat("EUR", floor(%s / 100), ".", floor(%s %% 100 / 10), %s %% 10), currency(%s))}}' % (
    PAYABLE, CENTS, CENTS, CENTS, TOTAL)
EPC_NO_AMOUNT = '{{if(%s, "", currency(%s))}}' % (PAYABLE, TOTAL)


# The payee of a payment: the account holder, else the company's name.
BENEFICIARY = 'bank.account_holder ?? company.name ?? ""'


def epc_payload():
    """The European payment QR payload: service tag, version, UTF-8, SEPA
    credit transfer, BIC, name, IBAN, amount ("$EPC_AMOUNT": in euros, else
    empty; the total as printed when no bank takes it), purpose, structured reference (both empty) and the
    invoice number as remittance text. The beneficiary is the account
    holder, else the company's name. A field the data lacks leaves its
    line empty."""
    return "\n".join(["BCD", "002", "1", "SCT", '{{bank.bic ?? ""}}', "{{%s}}" % BENEFICIARY,
                      '{{bank.iban ?? ""}}', "$EPC_AMOUNT", "", "", '{{invoice.number ?? ""}}'])


# The totals block is this wide (at 9.5 pt; TOTALS_WIDTH_SMALL at 8.5 pt),
# the labels taking LABEL_SHARE of it: twelve-digit amounts with their cents
# and currency fit the values in every language, the longest labels
# ("Rechnungsbetrag", "Subtotal sem impostos") one line.
TOTALS_WIDTH = 92
TOTALS_WIDTH_SMALL = 84
LABEL_SHARE = 0.43


def totals(p, x, y, w, size=9.5, boxed=False):
    """Subtotal and tax, then the total in the accent colour."""
    if boxed:
        p.rect("totals-box", x - 3, y - 3, w + 6, 31, "$TINT", radius=2, shadow=True, z=0)
    lw = w * LABEL_SHARE
    p.text("totals-labels", x, y, lw, "[[l.subtotal]]\n[[l.tax]] " + TAX_RATE, size=size, lines=2)
    p.text("totals-values", x + lw, y, w - lw, "{{currency(%s)}}\n{{currency(%s)}}" % (SUBTOTAL, TAX),
           size=size, lines=2, align="right")
    p.line("totals-rule", x, y + 10.5, w, "$ACCENT", 0.5)
    # A long label wraps at its spaces, never inside a word.
    label = p.text("total-label", x, y + 12.5, lw, "[[l.total]]", size=size + 1.5, bold=True, lines=2)
    label["style"]["hyphenation"] = "none"
    p.text("total-value", x + lw, y + 12.5, w - lw, "{{currency(%s)}}" % TOTAL, size=size + 1.5, bold=True,
           color="$ACCENT", align="right")


def invoice_meta(p, x, y, w, size=9):
    lw = w * 0.5
    p.text("meta-labels", x, y, lw, "[[l.invoice_no]]\n[[l.date]]\n[[l.due]]\n[[l.customer_no]]\n[[l.reference]]",
           size=size, lines=5, color=MUTED)
    p.text("meta-values", x + lw, y, w - lw,
           "{{invoice.number}}\n{{invoice.date}}\n{{invoice.due_date}}\n{{customer.customer_number}}\n"
           "{{invoice.reference}}", size=size, lines=5, align="right")


def address(p, eid, x, y, w, who="customer", size=10, color=INK, lines=4, fallback=None):
    """Name, street, postcode and city, country; `lines` beyond four leave
    room for a name that wraps. With a `fallback` each field the data lacks
    is taken from that record instead (a delivery address is the customer's
    unless the data gives one)."""
    def f(key):
        return "{{%s.%s ?? %s.%s}}" % (who, key, fallback, key) if fallback else "{{%s.%s}}" % (who, key)
    return p.text(eid, x, y, w, "%s\n%s\n%s %s\n%s" % (f("name"), f("address"), f("postcode"), f("city"),
                                                       f("country")), size=size, lines=lines, color=color)


# ---- invoices ------------------------------------------------------------------------------------------

def invoice_classic(W, H):
    p = Page(W, H)
    p.rect("top-strip", 0, 0, W, 5, "$ACCENT")
    p.image("logo", 15, 12, 18, 18, "logo.svg")
    p.text("company", 37, 12.5, 95, "{{company.name}}", size=13, bold=True, color="$DARK")
    p.text("company-address", 37, 19.5, 95, "{{company.address}} · {{company.postcode}} {{company.city}}", size=8,
           color=MUTED)
    contact_lines(p, W - 75, 12, 60, size=8, color=MUTED, align="right")
    p.line("head-rule", 15, 34, W - 30, "$ACCENT", 0.6)
    p.text("title", 15, 40, 100, "[[inv.title]]", size=24, bold=True, color="$ACCENT")
    p.text("sender-line", 15, 55, 95, "{{company.name}} · {{company.address}} · {{company.city}}", size=6.5,
           color=MUTED)
    address(p, "recipient", 15, 60, 95, lines=6)
    invoice_meta(p, W - 85, 58, 70)
    p.text("intro", 15, 92, W - 30, "[[inv.intro]]", size=9.5, lines=2)
    table = p.table("items", 15, 104, W - 30, ITEM_ROWS, ITEM_COLUMNS, "items")
    y = bottom(table) + 3
    totals(p, W - 15 - TOTALS_WIDTH, y, TOTALS_WIDTH)
    p.text("terms", 15, y, W - 34 - TOTALS_WIDTH, "[[l.terms]] {{invoice.terms}}\n{{invoice.note}}", size=8.5,
           lines=4)
    p.text("thanks", 15, y + 26, W - 30, "[[inv.thanks]]", size=10, italic=True, color="$DARK", lines=2)
    footer(p, H - 30)
    return p.elements


def invoice_modern(W, H):
    p = Page(W, H)
    side = 62
    p.rect("sidebar", 0, 0, side, H, "$ACCENT", gradient=gradient("$ACCENT", "$DARK", 90))
    p.rect("logo-plate", 12, 14, 38, 38, WHITE, radius=5, shadow=True, z=1)
    p.image("logo", 17, 19, 28, 28, "logo.svg", z=2)
    p.text("company", 10, 60, side - 18, "{{company.name}}", size=11, bold=True, color=WHITE, lines=2)
    p.text("company-address", 10, 72, side - 18, "{{company.address}}\n{{company.postcode}} {{company.city}}\n"
           "{{company.country}}", size=8, lines=3, color=WHITE)
    p.text("contact-head", 10, 94, side - 18, "[[l.contact]]", size=8, bold=True, color=WHITE)
    p.text("contact", 10, 99, side - 18, "{{company.phone}}\n{{company.email}}\n{{company.website}}", size=7.5,
           lines=3, color=WHITE)
    p.text("bank-head", 10, 120, side - 18, "[[l.bank_details]]", size=8, bold=True, color=WHITE)
    # An IBAN of 28 characters (Hungary's) takes one line.
    p.text("bank", 10, 125, side - 12, "{{bank.name}}\n{{bank.iban}}\n{{bank.bic}}", size=7.5,
           lines=5, color=WHITE)
    p.text("vat", 10, 150, side - 18, "[[l.vat_id]]\n{{company.vat_id}}", size=7.5, lines=2, color=WHITE)
    x = side + 6
    w = W - x - 15
    p.text("title", x, 16, w, "[[inv.title]]", size=28, bold=True, color="$ACCENT")
    p.text("number", x, 30, w, "{{invoice.number}}", size=11, color=MUTED)
    p.text("bill-to", x, 44, 60, "[[l.bill_to]]", size=8, bold=True, color="$ACCENT")
    address(p, "recipient", x, 49, 52, lines=6)
    p.rect("meta-box", x + w - 68, 42, 68, 30, "$TINT", radius=2, z=0)
    p.text("meta-labels", x + w - 65, 45, 37, "[[l.date]]\n[[l.due]]\n[[l.customer_no]]\n[[l.reference]]",
           size=8, lines=4, color=MUTED)
    p.text("meta-values", x + w - 28, 45, 25, "{{invoice.date}}\n{{invoice.due_date}}\n"
           "{{customer.customer_number}}\n{{invoice.reference}}", size=8, lines=4, align="right")
    # Widths in millimetres of the A4 table, as ITEM_COLUMNS.
    table = p.table("items", x, 82, w, ITEM_ROWS, [("[[l.desc]]", "description", 52.5), ("[[l.qty]]", QUANTITY, 14.5),
                                               ("[[l.unit_price]]", UNIT_PRICE, 23, "currency"),
                                               ("[[l.amount]]", AMOUNT, 37, "currency")], "items", size=8,
                    header_bg="$DARK")
    y = bottom(table) + 3
    totals(p, x + w - TOTALS_WIDTH, y, TOTALS_WIDTH, size=9)
    p.text("terms-head", x, y + 27, w, "[[l.terms]]", size=9, bold=True, color="$ACCENT")
    p.text("terms", x, y + 32, w, "{{invoice.terms}}", size=9, lines=2)
    p.text("thanks", x, y + 43, w, "[[inv.thanks]]", size=11, italic=True, color="$DARK", lines=2)
    p.text("period", x, H - 22, w, "[[l.period]] {{invoice.period}}", size=8, color=MUTED)
    return p.elements


def invoice_qr(W, H):
    p = Page(W, H)
    p.rect("header", 0, 0, W, 46, "$ACCENT", gradient=gradient("$DARK", "$ACCENT", 0))
    p.rect("logo-plate", 15, 11, 24, 24, WHITE, radius=4, z=1)
    p.image("logo", 17, 13, 20, 20, "logo.svg", z=2)
    p.text("company", 44, 13, 90, "{{company.name}}", size=14, bold=True, color=WHITE)
    p.text("company-address", 44, 21, 90, "{{company.address}}, {{company.postcode}} {{company.city}}\n"
           "{{company.website}}", size=8, color=WHITE, lines=2)
    p.text("title", W - 85, 13, 70, "[[inv.title]]", size=26, bold=True, color=WHITE, align="right")
    p.text("number", W - 85, 25, 70, "{{invoice.number}}", size=10, color=WHITE, align="right")
    p.text("bill-to", 15, 56, 75, "[[l.bill_to]]", size=8, bold=True, color="$ACCENT")
    address(p, "recipient", 15, 61, 75, size=9, lines=5)
    p.text("ship-to", 93, 56, 42, "[[l.ship_to]]", size=8, bold=True, color="$ACCENT")
    address(p, "shipping", 93, 61, 42, who="shipping", size=9, lines=5, fallback="customer")
    p.text("meta-labels", W - 75, 56, 34, "[[l.date]]\n[[l.due]]\n[[l.reference]]", size=8, lines=3,
           color=MUTED)
    p.text("meta-values", W - 40, 56, 25, "{{invoice.date}}\n{{invoice.due_date}}\n{{invoice.reference}}",
           size=8, lines=3, align="right")
    table = p.table("items", 15, 84, W - 30, ITEM_ROWS, ITEM_COLUMNS, "items", size=8, alt="#f4f6f8")
    y = bottom(table) + 3.5
    totals(p, W - 18 - TOTALS_WIDTH, y, TOTALS_WIDTH, boxed=True)
    p.text("terms", 15, y, W - 38 - TOTALS_WIDTH, "[[l.terms]] {{invoice.terms}}", size=8.5, lines=3)
    # The payment slip: bank details and a payment code a banking app reads.
    y = H - 72
    p.rect("slip", 15, y, W - 30, 46, "$TINT", "$ACCENT", 0.3, radius=3, z=0)
    p.text("slip-title", 21, y + 4, 110, "[[inv.pay_title]]", size=11, bold=True, color="$DARK")
    p.text("slip-details", 21, y + 12, 65, "[[l.account_holder]]\n[[l.bank]]\nIBAN\nBIC\n[[l.reference]]\n[[l.amount]]",
           size=8.5, lines=6, color=MUTED)
    p.text("slip-values", 72, y + 12, 72, "{{%s}}\n{{bank.name}}\n{{bank.iban}}\n{{bank.bic}}\n"
           "{{invoice.number}}\n{{currency(%s)}}" % (BENEFICIARY, TOTAL), size=8.5, lines=6)
    p.barcode("payment-code", W - 55, y + 4, 34, 34, epc_payload())
    p.text("slip-hint", W - 63, y + 39, 50, "[[inv.scan]]", size=7, color=MUTED, align="center", lines=1)
    p.text("thanks", 15, H - 22, W - 30, "[[inv.thanks]]", size=9, italic=True, color="$DARK", align="center")
    return p.elements


def invoice_compact(W, H):
    p = Page(W, H)
    p.image("logo", 15, 14, 12, 12, "logo.svg")
    p.text("company", 30, 14, 100, "{{company.name}}", size=11, bold=True, color="$DARK")
    p.text("company-address", 30, 19.5, 100, "{{company.address}} · {{company.postcode}} {{company.city}}",
           size=7.5, color=MUTED)
    p.text("title", W - 75, 14, 60, "[[inv.title]]", size=18, bold=True, color="$ACCENT", align="right")
    p.line("head-rule", 15, 30, W - 30, "$ACCENT", 1.2)
    # Four facts side by side in tinted boxes.
    facts = [("[[l.invoice_no]]", "{{invoice.number}}"), ("[[l.date]]", "{{invoice.date}}"),
             ("[[l.due]]", "{{invoice.due_date}}"), ("[[l.customer_no]]", "{{customer.customer_number}}")]
    bw = (W - 30 - 9) / 4
    for i, (label, value) in enumerate(facts):
        x = 15 + i * (bw + 3)
        p.rect("fact-%d-box" % i, x, 36, bw, 15, "$TINT", radius=1.5, z=0)
        p.text("fact-%d-label" % i, x + 3, 38, bw - 6, label, size=7, color=MUTED)
        p.text("fact-%d-value" % i, x + 3, 43, bw - 6, value, size=10, bold=True, color="$DARK")
    p.text("bill-to", 15, 58, 80, "[[l.bill_to]]", size=7.5, bold=True, color="$ACCENT")
    p.text("recipient", 15, 62.5, 90, "{{customer.name}}\n{{customer.address}}, {{customer.postcode}} "
           "{{customer.city}}", size=9, lines=3)
    p.text("period", 110, 58, W - 125, "[[l.period]]\n{{invoice.period}}", size=8, lines=2, align="right")
    table = p.table("items", 15, 76, W - 30, ITEM_ROWS, ITEM_COLUMNS, "items", size=8, header_bg="$TINT",
                    header_color="$DARK", alt="#fafbfc")
    y = bottom(table) + 3
    totals(p, W - 15 - TOTALS_WIDTH_SMALL, y, TOTALS_WIDTH_SMALL, size=8.5)
    p.text("bank", 15, y, W - 34 - TOTALS_WIDTH_SMALL, "[[l.bank]] {{bank.name}}\nIBAN {{bank.iban}} · BIC {{bank.bic}}\n"
           "[[l.terms]] {{invoice.terms}}", size=8, lines=4)
    p.text("thanks", 15, y + 25, W - 30, "[[inv.thanks]]", size=9, italic=True, color="$DARK")
    contact_lines(p, 15, H - 24, 120, size=7, color=MUTED)
    return p.elements


# ---- letters --------------------------------------------------------------------------------------------

def formal_body(p, x, y, w, h, size=10):
    return p.rich("body", x, y, w, h, [
        ("[[fl.p1a]]",), ("{{quote.number}}", "b"), ("[[fl.p1b]]",), ("{{product.name}}", "i"), ("[[fl.p1c]]\n\n",),
        ("[[fl.p2a]]",), ("{{quote.valid_until}}", "b"), ("[[fl.p2b]]",), ("{{quote.total}}", "b"),
        ("[[fl.p2c]]\n\n",), ("[[fl.p3]]",)], size=size)


def simple_body(p, x, y, w, h, size=10):
    return p.rich("body", x, y, w, h, [
        ("[[sl.p1a]]",), ("{{order.number}}", "b"), ("[[sl.p1b]]\n\n",),
        ("[[sl.p2a]]",), ("{{order.delivery_date}}", "b"), ("[[sl.p2b]]",), ("{{shipment.tracking}}", "i"),
        ("[[sl.p2c]]\n\n",), ("[[sl.p3]]",)], size=size)


def signature(p, x, y, w=70):
    p.text("closing", x, y, w, "{{letter.closing}}", size=10)
    p.line("signature-line", x, y + 20, w, MUTED, 0.3)
    p.text("signer", x, y + 21.5, w, "{{letter.signature}}\n{{sender.position}}", size=9, lines=2)


def letter_formal(W, H):
    p = Page(W, H)
    p.image("logo", W - 40, 12, 25, 25, "logo.svg")
    p.text("company", 15, 14, 120, "{{company.name}}", size=16, bold=True, color="$ACCENT")
    p.text("company-tag", 15, 22, 120, "{{brochure.subtitle}} · {{company.website}}", size=8.5, color=MUTED)
    p.text("sender-line", 15, 47, 90, "{{company.name}} · {{company.address}} · {{company.city}}", size=6.5,
           color=MUTED)
    address(p, "recipient", 15, 52, 90, who="recipient")
    p.text("info-labels", W - 80, 50, 30, "[[l.your_ref]]\n[[l.our_ref]]\n[[l.contact]]\n[[l.phone]]\n[[l.date]]",
           size=8, lines=5, color=MUTED)
    p.text("info-values", W - 50, 50, 35, "{{quote.number}}\n{{letter.reference}}\n{{sender.name}}\n"
           "{{sender.phone}}\n{{letter.date}}", size=8, lines=5)
    p.text("subject", 15, 92, W - 30, "{{letter.subject}}", size=11, bold=True)
    p.text("salutation", 15, 104, W - 30, "{{letter.greeting}}", size=10)
    formal_body(p, 15, 112, W - 30, 70)
    signature(p, 15, 186)
    footer(p, H - 30, accent_rule=False)
    return p.elements


def letter_business(W, H):
    p = Page(W, H)
    p.image("logo", W / 2 - 10, 10, 20, 20, "logo.svg")
    p.text("company", 15, 32, W - 30, "{{company.name}}", size=14, bold=True, color="$ACCENT", align="center")
    p.text("company-address", 15, 39, W - 30, "{{company.address}} · {{company.postcode}} {{company.city}} · "
           "{{company.phone}}", size=8, color=MUTED, align="center")
    p.line("head-rule", 40, 46, W - 80, "$ACCENT", 0.4)
    p.text("date", W - 75, 54, 60, "{{company.city}}, {{letter.date}}", size=9.5, align="right")
    address(p, "recipient", 20, 60, 90, who="recipient")
    p.rect("subject-bar", 20, 88, 1.5, 7, "$ACCENT")
    p.text("subject", 25, 88.5, W - 45, "{{letter.subject}}", size=11, bold=True, color="$DARK")
    p.text("salutation", 20, 102, W - 40, "{{letter.greeting}}", size=10)
    formal_body(p, 20, 110, W - 40, 72)
    signature(p, 20, 186)
    p.text("enclosure", W - 80, 194, 60, "[[l.enclosure]]\n[[fl.enclosure]]", size=8.5, lines=3, color=MUTED)
    p.rect("footer-band", 0, H - 16, W, 16, "$TINT")
    p.text("footer", 15, H - 12, W - 30, "{{company.name}} · [[l.vat_id]] {{company.vat_id}} · IBAN {{bank.iban}}",
           size=7.5, color="$DARK", align="center")
    return p.elements


def letter_simple(W, H):
    p = Page(W, H)
    p.text("company", 20, 18, 120, "{{company.name}}", size=20, bold=True, color="$ACCENT")
    p.image("logo", W - 38, 15, 18, 18, "logo.svg")
    p.line("head-rule", 20, 34, W - 40, "$ACCENT", 0.8)
    address(p, "recipient", 20, 44, 90, who="recipient")
    p.text("date", W - 80, 44, 60, "{{letter.date}}", size=10, align="right")
    p.text("subject", 20, 74, W - 40, "[[sl.subject]] {{order.number}}", size=11, bold=True)
    p.text("salutation", 20, 86, W - 40, "{{letter.greeting}}", size=10)
    simple_body(p, 20, 94, W - 40, 72)
    signature(p, 20, 170)
    contact_lines(p, 20, H - 26, 110, size=7.5, color=MUTED)
    p.text("footer-address", W - 100, H - 26, 80, "{{company.address}}\n{{company.postcode}} {{company.city}}",
           size=7.5, lines=2, color=MUTED, align="right")
    return p.elements


def letter_picture(W, H):
    p = Page(W, H)
    p.image("header-picture", 0, 0, W, W * 0.4, "landscape.svg", fit="fill", z=0)
    p.rect("logo-plate", 15, 12, 20, 20, WHITE, radius=3, shadow=True, z=1)
    p.image("logo", 16.5, 13.5, 17, 17, "logo.svg", z=2)
    p.text("company", 40, 15, 120, "{{company.name}}", size=15, bold=True, color=WHITE)
    p.text("tagline", 40, 23, 120, "{{brochure.tagline}}", size=9, italic=True, color=WHITE)
    x = 30
    address(p, "recipient", x, W * 0.4 + 10, 90, who="recipient")
    p.text("date", W - 75, W * 0.4 + 10, 60, "{{letter.date}}", size=10, align="right")
    y = W * 0.4 + 38
    p.text("subject", x, y, W - x - 20, "[[sl.subject]] {{order.number}}", size=11, bold=True, color="$DARK")
    p.text("salutation", x, y + 11, W - x - 20, "{{letter.greeting}}", size=10)
    simple_body(p, x, y + 19, W - x - 20, 74)
    signature(p, x, y + 97)
    icons = [("icon-phone.svg", "{{company.phone}}"), ("icon-mail.svg", "{{company.email}}"),
             ("icon-web.svg", "{{company.website}}"), ("icon-place.svg", "{{company.city}}")]
    cw = (W - 30) / 4
    p.line("footer-rule", 15, H - 22, W - 30, RULE, 0.3)
    for i, (pic, value) in enumerate(icons):
        p.image("footer-icon-%d" % i, 15 + i * cw, H - 18, 5, 5, pic)
        p.text("footer-text-%d" % i, 21.5 + i * cw, H - 17.5, cw - 8, value, size=7.5, color=MUTED)
    p.text("footer-note", 15, H - 11, W - 30, "[[sl.footer]]", size=7, color=MUTED, align="center")
    return p.elements


# ---- brochures ------------------------------------------------------------------------------------------

def flyer_company(W, H):
    p = Page(W, H)
    p.image("hero", 0, 0, W, 84, "landscape.svg", fit="fill", z=0)
    p.rect("logo-plate", 15, 12, 18, 18, WHITE, radius=3, z=1)
    p.image("logo", 16.5, 13.5, 15, 15, "logo.svg", z=2)
    p.text("company", 37, 16, 120, "{{brochure.title}}", size=12, bold=True, color=WHITE)
    p.text("headline", 15, 38, W - 30, "{{brochure.headline}}", size=30, bold=True, color=WHITE)
    p.text("tagline", 15, 52, W - 30, "{{brochure.tagline}}", size=13, color=WHITE, italic=True)
    col = (W - 40) / 2
    p.text("about-head", 15, 94, col, "[[fly.about]]", size=13, bold=True, color="$ACCENT")
    p.text("about", 15, 102, col, "[[fly.about_text]]", size=9.5, lines=9, lh=1.35)
    p.image("photo", 25 + col, 94, 50, 33.3, "photo.png", shadow=True, fit="cover")
    p.text("photo-caption", 25 + col, 129, col, "[[fly.caption]]", size=7.5, italic=True, color=MUTED)
    p.text("services-head", 15, 150, W - 30, "[[fly.services]]", size=13, bold=True, color="$ACCENT")
    p.table("services", 15, 158, W - 30, 2, [("[[fly.service]]", "name", 30), ("[[fly.detail]]", "description", 50),
                                             ("[[fly.price]]", "price", 20, "currency")], "services", size=9.5)
    p.text("chart-head", 15, 182, col, "[[fly.chart]]", size=10, bold=True, color="$DARK")
    p.add("chart", "chart", 15, 188, col, 52, 2, {"font_family": "$FONT", "font_size": 8, "color": INK},
          chart_type="bar", chart_data=[{"label": "2021", "value": 42}, {"label": "2022", "value": 57},
                                        {"label": "2023", "value": 71}, {"label": "2024", "value": 88}],
          chart_colors=["$ACCENT"], chart_show_values=True)
    p.rect("cta-box", 25 + col, 188, col, 40, "$ACCENT", radius=4, shadow=True,
           gradient=gradient("$ACCENT", "$DARK", 45))
    p.text("cta-head", 30 + col, 194, col - 10, "[[fly.cta]]", size=14, bold=True, color=WHITE, lines=2)
    p.text("cta", 30 + col, 210, col - 10, "{{company.phone}}\n{{brochure.cta}}", size=10, color=WHITE, lines=2)
    p.text("footer", 15, H - 18, W - 30, "{{company.name}} · {{company.address}} · {{company.postcode}} "
           "{{company.city}}", size=7.5, color=MUTED, align="center")
    return p.elements


def flyer_event(W, H):
    p = Page(W, H)
    p.rect("backdrop", 0, 0, W, 130, "$ACCENT", gradient=gradient("$DARK", "$ACCENT", 60))
    p.rect("circle-1", W - 80, -30, 110, 110, WHITE, shape="circle", opacity=0.08, z=0)
    p.rect("circle-2", W - 50, 60, 60, 60, WHITE, shape="circle", opacity=0.1, z=0)
    p.text("kicker", 18, 22, 140, "[[ev.kicker]]", size=11, bold=True, color=WHITE)
    p.text("event", 18, 32, W - 50, "{{event.name}}", size=40, bold=True, color=WHITE, lines=2, lh=1.1)
    p.text("host", 18, 70, W - 60, "[[ev.host]] {{event.host}}", size=11, color=WHITE)
    facts = [("icon-place.svg", "{{event.venue}}, {{event.city}}"), ("icon-web.svg", "{{event.date}}"),
             ("icon-phone.svg", "{{event.time}}")]
    for i, (pic, value) in enumerate(facts):
        y = 88 + i * 11
        p.rect("fact-%d-dot" % i, 18, y - 1, 8, 8, WHITE, shape="circle", z=1)
        p.image("fact-%d-icon" % i, 19.5, y + 0.5, 5, 5, pic, z=2)
        p.text("fact-%d" % i, 30, y, 110, value, size=11, bold=True, color=WHITE)
    p.image("photo", W - 70, 86, 50, 33.3, "photo.png", shadow=True, fit="cover", z=2)
    p.text("programme-head", 18, 140, 120, "[[ev.programme]]", size=15, bold=True, color="$ACCENT")
    p.table("programme", 18, 149, W - 36, 3, [("[[ev.time]]", "time", 14), ("[[ev.session]]", "title", 36),
                                              ("[[ev.speaker]]", "speaker", 30), ("[[ev.room]]", "room", 20)],
            "sessions", size=10)
    p.text("speakers-head", 18, 182, 120, "[[ev.speakers]]", size=13, bold=True, color="$ACCENT")
    p.table("speakers", 18, 190, W - 36, 2, [("[[ev.name]]", "name", 30), ("[[ev.role]]", "title", 30),
                                             ("[[ev.topic]]", "topic", 30)], "speakers", size=9.5,
            header_bg="$TINT", header_color="$DARK")
    p.rect("register", 18, 218, W - 36, 34, "$TINT", radius=4, shadow=True)
    p.text("register-head", 24, 223, W - 80, "[[ev.register]]", size=15, bold=True, color="$DARK")
    p.text("register-text", 24, 232, W - 80, "[[ev.register_text]] {{brochure.cta}}", size=10, lines=2)
    p.barcode("register-code", W - 46, 221, 26, 26, "https://{{brochure.cta}}")
    return p.elements


def menu_card(W, H):
    p = Page(W, H)
    p.rect("frame", 10, 10, W - 20, H - 20, "transparent", "$ACCENT", 0.8, z=0)
    p.rect("frame-inner", 12.5, 12.5, W - 25, H - 25, "transparent", "$ACCENT", 0.3, z=0)
    p.image("logo", W / 2 - 8, 20, 16, 16, "logo.svg")
    p.text("restaurant", 20, 39, W - 40, "{{company.name}}", size=11, color=MUTED, align="center")
    p.text("title", 20, 46, W - 40, "[[menu.title]]", size=30, bold=True, color="$ACCENT", align="center")
    p.text("date", 20, 60, W - 40, "{{invoice.date}}", size=9, color=MUTED, align="center")
    p.image("photo", W / 2 - 25, 70, 50, 33.3, "photo.png", shadow=True, fit="cover", radius=2)
    p.text("intro", 30, 110, W - 60, "[[menu.intro]]", size=10, italic=True, align="center", lines=3)
    p.table("dishes", 25, 134, W - 50, 5, [("[[menu.course]]", "course", 18), ("[[menu.dish]]", "name", 30),
                                           ("[[menu.detail]]", "description", 40),
                                           ("[[menu.price]]", "price", 14, "currency")], "dishes", size=9.5,
            header_bg="$ACCENT", alt="$TINT", border="transparent")
    p.line("ornament", W / 2 - 25, 186, 50, "$ACCENT", 0.6)
    p.text("note", 30, 192, W - 60, "[[menu.note]]", size=8.5, color=MUTED, align="center", lines=3)
    p.text("contact", 20, H - 34, W - 40, "{{company.address}} · {{company.city}}\n[[menu.booking]] "
           "{{company.phone}}", size=8.5, align="center", lines=2, color="$DARK")
    return p.elements


def price_list(W, H):
    p = Page(W, H)
    p.rect("header", 0, 0, W, 58, "$ACCENT", gradient=gradient("$ACCENT", "$DARK", 0))
    p.image("logo", 15, 14, 14, 14, "logo.svg", z=1)
    p.text("company", 33, 15, 120, "{{company.name}}", size=11, bold=True, color=WHITE)
    p.text("title", 15, 32, W - 30, "[[price.title]]", size=26, bold=True, color=WHITE)
    p.text("edition", W - 75, 16, 60, "[[price.valid]] {{brochure.edition}}", size=8.5, color=WHITE, align="right")
    p.image("photo", 15, 68, 50, 33.3, "photo.png", fit="cover", radius=2, shadow=True)
    p.text("intro-head", 72, 68, W - 87, "{{brochure.headline}}", size=13, bold=True, color="$ACCENT")
    p.text("intro", 72, 76, W - 87, "[[price.intro]]", size=9.5, lines=5, lh=1.35)
    y = 110
    p.text("packages-head", 15, y, W - 30, "[[price.packages]]", size=13, bold=True, color="$ACCENT")
    p.table("packages", 15, y + 8, W - 30, 2, [("[[price.package]]", "name", 25), ("[[price.includes]]", "features", 45),
                                               ("[[fly.price]]", "price", 20, "currency")], "packages", size=10)
    p.text("services-head", 15, y + 36, W - 30, "[[fly.services]]", size=13, bold=True, color="$ACCENT")
    p.table("services", 15, y + 44, W - 30, 2, [("[[fly.service]]", "name", 25), ("[[fly.detail]]", "description", 45),
                                                ("[[fly.price]]", "price", 20, "currency")], "services", size=10,
            header_bg="$TINT", header_color="$DARK")
    p.rect("note-box", 15, y + 72, W - 30, 22, "$TINT", radius=3, shadow=True)
    p.text("note", 21, y + 76, W - 42, "[[price.note]]", size=9, lines=3)
    p.text("footer", 15, H - 20, W - 30, "{{company.name}} · {{company.phone}} · {{company.email}} · "
           "{{company.website}}", size=8, color=MUTED, align="center")
    return p.elements


# ---- forms ----------------------------------------------------------------------------------------------

def form_header(p, title_key, intro_key):
    p.rect("header", 0, 0, p.w, 36, "$ACCENT")
    p.image("logo", 15, 9, 16, 16, "logo.svg", z=1)
    p.text("organisation", 35, 9, 120, "{{organization.name}}", size=9, color=WHITE)
    p.text("title", 35, 14.5, p.w - 50, title_key, size=20, bold=True, color=WHITE)
    p.text("intro", 15, 42, p.w - 30, intro_key, size=9.5, lines=2)


def section(p, eid, y, key):
    p.text(eid, 15, y, p.w - 30, key, size=11, bold=True, color="$ACCENT")
    p.line(eid + "-rule", 15, y + 6, p.w - 30, "$ACCENT", 0.4)


def form_registration(W, H):
    p = Page(W, H)
    form_header(p, "[[reg.title]]", "[[reg.intro]]")
    col = (W - 36) / 2
    section(p, "personal", 56, "[[reg.personal]]")
    p.labelled("text_field", "first-name", 15, 66, col, 8, "[[f.first_name]]", "first_name")
    p.labelled("text_field", "last-name", 21 + col, 66, col, 8, "[[f.last_name]]", "last_name")
    p.labelled("text_field", "email", 15, 82, col, 8, "[[f.email]]", "email")
    p.labelled("text_field", "phone", 21 + col, 82, col, 8, "[[f.phone]]", "phone")
    p.labelled("date_field", "birth-date", 15, 98, 45, 8, "[[f.birth_date]]", "birth_date")
    p.labelled("textarea_field", "address", 21 + col, 98, col, 14, "[[f.address]]", "address")
    section(p, "course", 122, "[[reg.course]]")
    p.labelled("dropdown_field", "course-choice", 15, 132, col, 8, "[[f.course]]", "course",
               options=["[[reg.opt1]]", "[[reg.opt2]]", "[[reg.opt3]]"])
    p.labelled("date_field", "start-date", 21 + col, 132, 45, 8, "[[f.start_date]]", "start_date")
    p.text("level-label", 15, 148, W - 30, "[[f.level]]", size=8, color=MUTED)
    p.field("radio_group", "level", 15, 152.5, W - 30, 6, "level",
            options=["[[reg.lvl1]]", "[[reg.lvl2]]", "[[reg.lvl3]]"])
    for i, key in enumerate(["[[reg.chk1]]", "[[reg.chk2]]", "[[reg.chk3]]"]):
        y = 164 + i * 7
        p.field("checkbox_field", "option-%d" % (i + 1), 15, y, 4.5, 4.5, "option_%d" % (i + 1))
        p.text("option-%d-label" % (i + 1), 22, y + 0.2, W - 40, key, size=9)
    p.labelled("textarea_field", "remarks", 15, 188, W - 30, 18, "[[f.remarks]]", "remarks")
    p.field("checkbox_field", "consent", 15, 216, 4.5, 4.5, "consent")
    p.text("consent-label", 22, 216.2, W - 40, "[[f.consent]]", size=8.5, lines=2)
    p.labelled("date_field", "sign-date", 15, 230, 45, 8, "[[f.place_date]]", "sign_date")
    p.labelled("signature_field", "signature", W - 95, 230, 80, 12, "[[f.signature]]", "signature")
    p.text("footer", 15, H - 16, W - 30, "{{organization.name}} · {{organization.address}} · "
           "{{organization.city}} · {{organization.email}}", size=7, color=MUTED, align="center")
    return p.elements


def form_application(W, H):
    p = Page(W, H)
    p.rect("side", 0, 0, 8, H, "$ACCENT")
    p.image("logo", W - 35, 14, 20, 20, "logo.svg")
    p.text("organisation", 18, 14, 140, "{{organization.name}}", size=10, bold=True, color="$ACCENT")
    p.text("title", 18, 20, 140, "[[app.title]]", size=22, bold=True, color=INK)
    p.text("intro", 18, 34, W - 60, "[[app.intro]]", size=9, lines=2, color=MUTED)
    x, w = 18, W - 33

    def box(eid, y, h, key):
        p.rect(eid + "-box", x - 3, y, w + 6, h, "$TINT", radius=2, z=0)
        p.text(eid, x, y + 2.5, w, key, size=10.5, bold=True, color="$DARK")
    box("member", 46, 62, "[[app.member]]")
    half = (w - 6) / 2
    p.labelled("text_field", "name", x, 55, half, 8, "[[f.full_name]]", "full_name")
    p.labelled("date_field", "birth-date", x + half + 6, 55, 45, 8, "[[f.birth_date]]", "birth_date")
    p.labelled("textarea_field", "address", x, 71, half, 14, "[[f.address]]", "address")
    p.labelled("text_field", "email", x + half + 6, 71, half, 8, "[[f.email]]", "email")
    p.labelled("text_field", "phone", x + half + 6, 87, half, 8, "[[f.phone]]", "phone")
    box("membership", 112, 50, "[[app.membership]]")
    p.labelled("dropdown_field", "level", x, 121, half, 8, "[[f.membership]]", "membership",
               options=["[[app.lvl1]]", "[[app.lvl2]]", "[[app.lvl3]]"])
    p.labelled("date_field", "start", x + half + 6, 121, 45, 8, "[[f.start_date]]", "start_date")
    p.text("payment-label", x, 137, w, "[[f.payment]]", size=8, color=MUTED)
    p.field("radio_group", "payment", x, 141.5, w, 6, "payment",
            options=["[[app.pay1]]", "[[app.pay2]]", "[[app.pay3]]"])
    p.field("checkbox_field", "newsletter", x, 152, 4.5, 4.5, "newsletter")
    p.text("newsletter-label", x + 7, 152.2, w - 7, "[[app.newsletter]]", size=8.5)
    box("sepa", 166, 44, "[[app.sepa]]")
    p.text("sepa-text", x, 174, w, "[[app.sepa_text]] {{organization.name}}", size=8, lines=3)
    p.labelled("text_field", "iban", x, 186, half, 8, "[[f.iban]]", "iban")
    p.labelled("text_field", "holder", x + half + 6, 186, half, 8, "[[l.account_holder]]", "account_holder")
    p.labelled("date_field", "sign-date", x, 218, 45, 8, "[[f.place_date]]", "sign_date")
    p.labelled("signature_field", "signature", W - 95, 218, 80, 12, "[[f.signature]]", "signature")
    p.text("footer", 18, H - 16, W - 33, "{{organization.name}} · [[app.registered]] {{organization.registration}}",
           size=7, color=MUTED)
    return p.elements


def form_order(W, H):
    p = Page(W, H)
    form_header(p, "[[ord.title]]", "[[ord.intro]]")
    col = (W - 36) / 2
    section(p, "customer", 56, "[[ord.customer]]")
    p.labelled("text_field", "company", 15, 66, col, 8, "[[f.company]]", "company")
    p.labelled("text_field", "contact", 21 + col, 66, col, 8, "[[f.contact]]", "contact")
    p.labelled("text_field", "email", 15, 82, col, 8, "[[f.email]]", "email")
    p.labelled("text_field", "phone", 21 + col, 82, col, 8, "[[f.phone]]", "phone")
    section(p, "products", 98, "[[ord.catalogue]]")
    p.table("catalogue", 15, 107, W - 30, 2, [("[[ord.product]]", "name", 40), ("[[ord.sku]]", "sku", 20),
                                             ("[[fly.price]]", "price", 20, "currency"), ("[[ord.stock]]", "stock", 15)],
            "products", size=9)
    p.labelled("dropdown_field", "product", 15, 128, col, 8, "[[ord.product]]", "product",
               options=["[[ord.opt1]]", "[[ord.opt2]]", "[[ord.opt3]]"])
    p.labelled("text_field", "quantity", 21 + col, 128, 30, 8, "[[f.quantity]]", "quantity")
    p.labelled("date_field", "delivery", 27 + col + 30, 128, col - 36, 8, "[[f.delivery_date]]", "delivery_date")
    p.text("shipping-label", 15, 144, W - 30, "[[f.shipping]]", size=8, color=MUTED)
    p.field("radio_group", "shipping", 15, 148.5, W - 30, 6, "shipping",
            options=["[[ord.ship1]]", "[[ord.ship2]]", "[[ord.ship3]]"])
    p.field("checkbox_field", "gift", 15, 160, 4.5, 4.5, "gift_wrap")
    p.text("gift-label", 22, 160.2, col, "[[ord.gift]]", size=9)
    p.field("checkbox_field", "invoice-mail", 21 + col, 160, 4.5, 4.5, "invoice_by_email")
    p.text("invoice-mail-label", 28 + col, 160.2, col - 8, "[[ord.invoice_mail]]", size=9)
    p.labelled("textarea_field", "notes", 15, 170, W - 30, 20, "[[f.notes]]", "notes")
    p.labelled("date_field", "sign-date", 15, 204, 45, 8, "[[f.place_date]]", "sign_date")
    p.labelled("signature_field", "signature", W - 95, 204, 80, 12, "[[f.signature]]", "signature")
    p.text("footer", 15, H - 16, W - 30, "{{company.name}} · {{company.phone}} · {{company.email}}", size=7,
           color=MUTED, align="center")
    return p.elements


def form_feedback(W, H):
    p = Page(W, H)
    p.rect("band", 0, 0, W, 8, "$ACCENT")
    p.image("logo", 15, 16, 14, 14, "logo.svg")
    p.text("company", 33, 16, 120, "{{company.name}}", size=9, color=MUTED)
    p.text("title", 33, 21, W - 50, "[[fb.title]]", size=20, bold=True, color="$ACCENT")
    p.text("intro", 15, 36, W - 30, "[[fb.intro]]", size=9.5, lines=3)
    y = 52
    for i in range(3):
        p.rect("q%d-box" % (i + 1), 12, y - 2, W - 24, 19, "$TINT" if i % 2 == 0 else WHITE, radius=2, z=0)
        p.text("q%d" % (i + 1), 15, y, W - 30, "[[fb.q%d]]" % (i + 1), size=9.5, bold=True)
        p.field("radio_group", "rating-%d" % (i + 1), 15, y + 6, W - 30, 6, "rating_%d" % (i + 1),
                options=["[[fb.r1]]", "[[fb.r2]]", "[[fb.r3]]", "[[fb.r4]]"])
        y += 21
    p.labelled("dropdown_field", "source", 15, 117, 85, 8, "[[fb.source]]", "source",
               options=["[[fb.src1]]", "[[fb.src2]]", "[[fb.src3]]", "[[fb.src4]]"])
    p.labelled("date_field", "visit", 110, 117, 45, 8, "[[fb.visit]]", "visit_date")
    p.text("liked-label", 15, 134, W - 30, "[[fb.liked]]", size=8, color=MUTED)
    for i in range(3):
        x = 15 + i * 60
        p.field("checkbox_field", "liked-%d" % (i + 1), x, 139, 4.5, 4.5, "liked_%d" % (i + 1))
        p.text("liked-%d-label" % (i + 1), x + 7, 139.2, 50, "[[fb.like%d]]" % (i + 1), size=9)
    p.labelled("textarea_field", "comments", 15, 150, W - 30, 30, "[[fb.comments]]", "comments")
    p.labelled("text_field", "name", 15, 190, 85, 8, "[[fb.name]]", "name")
    p.labelled("text_field", "email", 110, 190, W - 125, 8, "[[f.email]]", "email")
    p.field("checkbox_field", "contact-ok", 15, 207, 4.5, 4.5, "contact_ok")
    p.text("contact-ok-label", 22, 207.2, W - 40, "[[fb.contact_ok]]", size=8.5, lines=2)
    p.labelled("signature_field", "signature", 15, 220, 80, 12, "[[f.signature]]", "signature")
    p.text("thanks", 15, 242, W - 30, "[[fb.thanks]]", size=11, italic=True, color="$DARK", align="center")
    return p.elements


# ---- custom ---------------------------------------------------------------------------------------------

def certificate_landscape(W, H):
    p = Page(W, H)
    p.rect("border", 8, 8, W - 16, H - 16, "transparent", "$ACCENT", 2.2, z=0)
    p.rect("border-inner", 12, 12, W - 24, H - 24, "transparent", "$ACCENT", 0.4, z=0)
    for i, (x, y) in enumerate([(12, 12), (W - 32, 12), (12, H - 32), (W - 32, H - 32)]):
        p.rect("corner-%d" % i, x, y, 20, 20, "$TINT", shape="diamond", z=0)
    p.text("issuer", 30, 26, W - 60, "{{certificate.issuer}}", size=11, color=MUTED, align="center")
    p.text("title", 30, 36, W - 60, "{{certificate.title}}", size=30, bold=True, color="$ACCENT", align="center")
    p.text("certify", 30, 58, W - 60, "[[cert.certify]]", size=12, align="center")
    p.text("recipient", 30, 68, W - 60, "{{certificate.recipient}}", size=28, italic=True, bold=True,
           color="$DARK", align="center")
    p.line("name-rule", W / 2 - 70, 83, 140, "$ACCENT", 0.4)
    p.text("completed", 40, 88, W - 80, "[[cert.completed]]", size=12, align="center")
    p.text("course", 30, 96, W - 60, "{{certificate.course}}", size=16, bold=True, align="center")
    p.image("seal", W / 2 - 14, 110, 28, 32, "seal.svg")
    p.line("sign-1", 40, H - 46, 70, INK, 0.3)
    p.text("sign-1-label", 40, H - 44, 70, "{{certificate.date}}\n[[cert.date]]", size=9, lines=2, align="center")
    p.line("sign-2", W - 110, H - 46, 70, INK, 0.3)
    p.text("sign-2-label", W - 110, H - 44, 70, "{{certificate.issuer}}\n[[cert.signature]]", size=9, lines=2,
           align="center")
    p.text("id", 30, H - 25, W - 60, "[[cert.number]] {{certificate.id}}", size=7.5, color=MUTED, align="center")
    return p.elements


def certificate_award(W, H):
    p = Page(W, H)
    p.image("header-picture", 0, 0, W, W * 0.4, "landscape.svg", fit="fill", z=0)
    p.rect("panel", 20, 50, W - 40, H - 80, WHITE, radius=4, shadow=True, z=1)
    p.image("seal", W / 2 - 20, 58, 40, 45, "seal.svg", z=2)
    p.text("title", 30, 108, W - 60, "{{certificate.title}}", size=26, bold=True, color="$ACCENT", align="center",
           lines=2, lh=1.15)
    p.text("awarded", 30, 130, W - 60, "[[cert.awarded]]", size=12, align="center", color=MUTED)
    p.text("recipient", 30, 140, W - 60, "{{certificate.recipient}}", size=26, italic=True, bold=True,
           color="$DARK", align="center")
    p.text("reason", 40, 156, W - 80, "[[cert.reason]] {{certificate.course}}", size=11, align="center", lines=3)
    p.line("sign-rule", W / 2 - 40, H - 72, 80, INK, 0.3)
    p.text("sign-label", W / 2 - 40, H - 70, 80, "{{certificate.issuer}}\n{{certificate.date}}", size=9, lines=2,
           align="center")
    p.barcode("verify", W - 52, H - 60, 18, 18, "{{certificate.id}} {{certificate.recipient}}")
    p.text("verify-label", 28, H - 52, W - 90, "[[cert.verify]] {{certificate.id}}", size=7.5, color=MUTED, lines=2)
    return p.elements


LABEL_CONTACTS = ["customer", "recipient", "billing", "shipping", "applicant", "organization", "sender", "company"]


def label_sheet(W, H):
    """Eight address labels (2 x 4) in a cut grid, each with its routing code."""
    p = Page(W, H)
    cols, rows = 2, 4
    lw, lh = 96, 62
    x0, y0 = (W - cols * lw) / 2, (H - rows * lh) / 2
    p.add("grid", "label-grid", x0, y0, cols * lw, rows * lh, 0, {},
          grid_rows=rows, grid_columns=cols, grid_inner_stroke_color="#b8c2cc", grid_inner_stroke_width=0.2,
          grid_outer_stroke_color="#b8c2cc", grid_outer_stroke_width=0.2)
    for i, who in enumerate(LABEL_CONTACTS):
        x = x0 + (i % cols) * lw + 6
        y = y0 + (i // cols) * lh + 5
        p.rect("label-%d-band" % i, x - 6, y - 5, 4, lh, "$ACCENT", z=1)
        p.text("label-%d-from" % i, x, y, lw - 12, "[[lbl.from]] {{company.name}}, {{company.city}}", size=6.5,
               color=MUTED)
        p.text("label-%d-to" % i, x, y + 7, lw - 12, "[[lbl.to]]", size=7, bold=True, color="$ACCENT")
        p.text("label-%d-address" % i, x, y + 11, lw - 12,
               "{{%s.name}}\n{{%s.address}}\n{{%s.postcode}} {{%s.city}}\n{{%s.country}}" % ((who,) * 5),
               size=10, lines=4)
        p.barcode("label-%d-code" % i, x, y + 34, 56, 14, "{{%s.postcode}}" % who, kind="code128")
        p.text("label-%d-ref" % i, x + 60, y + 38, lw - 72, "{{shipment.method}}", size=6.5, color=MUTED, lines=3)
    return p.elements


def card_sheet(W, H):
    """Ten business cards (85 x 55 mm) in a cut grid."""
    p = Page(W, H)
    cols, rows = 2, 5
    cw, ch = 85, 55
    x0, y0 = (W - cols * cw) / 2, (H - rows * ch) / 2
    p.add("grid", "card-grid", x0, y0, cols * cw, rows * ch, 0, {},
          grid_rows=rows, grid_columns=cols, grid_inner_stroke_color="#c0c8d0", grid_inner_stroke_width=0.15,
          grid_outer_stroke_color="#c0c8d0", grid_outer_stroke_width=0.15)
    for i in range(cols * rows):
        x = x0 + (i % cols) * cw
        y = y0 + (i // cols) * ch
        n = "card-%d" % i
        p.rect(n + "-band", x, y + ch - 9, cw, 9, "$ACCENT", z=1, gradient=gradient("$ACCENT", "$DARK", 0))
        p.image(n + "-logo", x + cw - 20, y + 6, 14, 14, "logo.svg", z=2)
        p.text(n + "-name", x + 6, y + 7, cw - 30, "{{sender.name}}", size=11, bold=True, color="$DARK")
        p.text(n + "-position", x + 6, y + 12.5, cw - 30, "{{sender.position}}", size=7.5, color="$ACCENT")
        p.text(n + "-company", x + 6, y + 17, cw - 30, "{{company.name}}", size=7.5, color=MUTED)
        for k, (pic, value) in enumerate([("icon-phone.svg", "{{sender.phone}}"), ("icon-mail.svg", "{{sender.email}}"),
                                          ("icon-web.svg", "{{company.website}}")]):
            p.image("%s-icon-%d" % (n, k), x + 6, y + 25 + k * 5, 3.2, 3.2, pic, z=2)
            p.text("%s-line-%d" % (n, k), x + 11, y + 24.9 + k * 5, cw - 17, value, size=7)
        p.text(n + "-address", x + 6, y + ch - 7.5, cw - 12, "{{company.address}} · {{company.postcode}} "
               "{{company.city}}", size=6.5, color=WHITE, z=3)
    return p.elements


# design name -> (layout function, page orientation)
DESIGNS = {
    "classic": (invoice_classic, "portrait"),
    "modern": (invoice_modern, "portrait"),
    "payment": (invoice_qr, "portrait"),
    "compact": (invoice_compact, "portrait"),
    "formal": (letter_formal, "portrait"),
    "business": (letter_business, "portrait"),
    "simple": (letter_simple, "portrait"),
    "picture": (letter_picture, "portrait"),
    "flyer": (flyer_company, "portrait"),
    "event": (flyer_event, "portrait"),
    "menu": (menu_card, "portrait"),
    "pricelist": (price_list, "portrait"),
    "registration": (form_registration, "portrait"),
    "application": (form_application, "portrait"),
    "order": (form_order, "portrait"),
    "feedback": (form_feedback, "portrait"),
    "certificate": (certificate_landscape, "landscape"),
    "award": (certificate_award, "portrait"),
    "label": (label_sheet, "portrait"),
    "card": (card_sheet, "portrait"),
}
