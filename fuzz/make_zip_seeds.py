#!/usr/bin/python3
"""Writes the archive seeds kept in fuzz/corpus/xlsx and fuzz/corpus/folv.

The workbooks are minimal hand-made XLSX files (shared and inline strings,
booleans, errors, numbers under built-in and custom formats, 1900 and 1904
dates, a second sheet, a missing part). The packages are made by the program's
own writer (fvdev folv write, for the exact version 3 layout, with an image
moved out to an asset) plus hand-made variants: a bare ZIP archive, the legacy
headers, a wrong mime type and an entry name that climbs out.

Entries carry the DOS time 1980-01-01 so the files are the same on every run.

Usage: make_zip_seeds.py FVDEV   (from the repository root, e.g. build/bin/fvdev)
"""
import base64
import io
import json
import os
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.abspath(__file__))
STAMP = (1980, 1, 1, 0, 0, 0)


def archive(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = method
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    return buf.getvalue()


D = zipfile.ZIP_DEFLATED
S = zipfile.ZIP_STORED

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
</Types>"""

ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""


def workbook_xml(date1904):
    pr = '<workbookPr date1904="1"/>' if date1904 else ""
    return f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">{pr}
<sheets><sheet name="Daten" sheetId="1" r:id="rId1"/><sheet name="Zweite &amp; Letzte" sheetId="2" r:id="rId2"/></sheets>
</workbook>"""


WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>"""

SHARED_STRINGS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4" uniqueCount="4">
<si><t>Name</t></si><si><t>Betrag</t></si><si><r><t>Mül</t></r><r><rPr><b/></rPr><t xml:space="preserve">ler </t></r></si><si><t>Datum</t></si>
</sst>"""

STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="3"><numFmt numFmtId="164" formatCode="#,##0.00\\ &quot;€&quot;;[Red]\\-#,##0.00"/>
<numFmt numFmtId="165" formatCode="dd/mm/yyyy\\ hh:mm:ss.000 AM/PM"/><numFmt numFmtId="166" formatCode="[h]:mm;@"/></numFmts>
<cellXfs count="6"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="165" applyNumberFormat="1"/>
<xf numFmtId="14" applyNumberFormat="1"/><xf numFmtId="10" applyNumberFormat="1"/><xf numFmtId="166" applyNumberFormat="1"/></cellXfs>
</styleSheet>"""

SHEET1 = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>3</v></c><c r="D1" t="inlineStr"><is><t>Flag</t></is></c></row>
<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" s="1"><v>-1234.5</v></c><c r="C2" s="2"><v>45352.75</v></c><c r="D2" t="b"><v>1</v></c></row>
<row r="4"><c r="A4" t="str"><v>formula text</v></c><c r="B4" s="4"><v>0.125</v></c><c r="C4" s="3"><v>60</v></c><c r="D4" t="e"><v>#DIV/0!</v></c><c r="F4" s="5"><v>1.5</v></c></row>
<row r="5"><c r="AA5"><v>1E+21</v></c><c r="B5"><v>0.1</v></c></row>
</sheetData></worksheet>"""

SHEET2 = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row><c><v>1</v></c><c><v>2</v></c></row><row><c t="inlineStr"><is><t>x</t></is></c></row>
</sheetData></worksheet>"""


# Rows read one at a time: yes-or-no cells, a gap, then a row numbered below
# the one before it.
SHEET_BACK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>Paid</t></is></c></row>
<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="b"><v>0</v></c></row>
<row r="4"><c r="A4" t="inlineStr"><is><t>Yes</t></is></c><c r="B4" t="b"><v>1</v></c></row>
<row r="3"><c r="A3"><v>3</v></c></row>
</sheetData></worksheet>"""


def xlsx(date1904=False, drop=None, sheet1=SHEET1):
    parts = [
        ("[Content_Types].xml", CONTENT_TYPES),
        ("_rels/.rels", ROOT_RELS),
        ("xl/workbook.xml", workbook_xml(date1904)),
        ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS),
        ("xl/sharedStrings.xml", SHARED_STRINGS),
        ("xl/styles.xml", STYLES),
        ("xl/worksheets/sheet1.xml", sheet1),
        ("xl/worksheets/sheet2.xml", SHEET2),
    ]
    return archive([(n, d.encode(), D) for n, d in parts if n != drop])


def write(folder, name, data):
    with open(os.path.join(ROOT, "corpus", folder, name), "wb") as f:
        f.write(data)


FOLV_MAGIC = b"FOLV\x03\r\n\x1a\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    fvdev = sys.argv[1]

    write("xlsx", "two-sheets.xlsx", xlsx())
    write("xlsx", "date1904.xlsx", xlsx(date1904=True))
    write("xlsx", "no-shared-strings.xlsx", xlsx(drop="xl/sharedStrings.xml"))
    write("xlsx", "no-workbook.xlsx", xlsx(drop="xl/workbook.xml"))
    write("xlsx", "rows-out-of-order.xlsx", xlsx(sheet1=SHEET_BACK))

    # The program's own package: a template whose image is large enough to be
    # moved out into an asset entry.
    with open(os.path.join(ROOT, "corpus", "template", "new-de.json")) as f:
        text = f.read()
    pixels = base64.b64encode(bytes((i * 7) % 251 for i in range(1200))).decode()
    image = ('{"id":"img","type":"image","position":{"x":0,"y":0},"size":{"width":10,"height":10},'
             '"visible":true,"source":"data:image/png;base64,' + pixels + '"}')
    text = text.replace('"pages": []', '"pages": [{"id":"page-1","order":0,"elements":[' + image + "]}]")
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "t.json")
        out = os.path.join(tmp, "t.folv")
        with open(src, "w") as f:
            f.write(text)
        subprocess.run([fvdev, "folv", "write", src, out], check=True)
        with open(out, "rb") as f:
            package = f.read()
    # The writer packs the installed fonts the template uses; no font file is
    # kept here, so they are dropped (with the bindings that name them), and a
    # second package keeps its font manifest over stand-in bytes that are no font.
    with zipfile.ZipFile(io.BytesIO(package[len(FOLV_MAGIC):])) as z:
        entries = [(i.filename, z.read(i.filename), i.compress_type) for i in z.infolist()]
    doc = json.loads(dict((n, d) for n, d, _ in entries)["template.json"])
    doc.pop("fonts", None)
    doc.pop("default_font_ref", None)
    for page in doc.get("pages", []):
        for element in page.get("elements", []):
            element.get("style", {}).pop("font_ref", None)
    fontless = json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode()
    kept = [(n, fontless if n == "template.json" else d, m) for n, d, m in entries
            if n != "fonts.json" and not n.startswith("fonts/")]
    write("folv", "v3-with-asset.folv", FOLV_MAGIC + archive(kept))
    stand_in = b"\0\1\0\0" + bytes(8)
    faked = [(n, stand_in if n.startswith("fonts/") else d, m) for n, d, m in entries]
    write("folv", "v3-font-not-a-font.folv", FOLV_MAGIC + archive(faked))

    # Hand-made variants around the same template.
    template = text.encode()
    mime = b"application/vnd.folivant.template"
    write("folv", "bare-zip.folv", archive([("mimetype", mime, S), ("template.json", template, D)]))
    write("folv", "wrong-mimetype.folv",
          FOLV_MAGIC + archive([("mimetype", b"text/plain", S), ("template.json", template, D)]))
    write("folv", "entry-climbs-out.folv",
          FOLV_MAGIC + archive([("mimetype", mime, S), ("template.json", template, D),
                                ("assets.json", b'{"assets":{"k":{"path":"../x","mime":"image/png","size":1}}}', D),
                                ("../x", b"x", S)]))
    # Entry names holding " panicked: " once passed for faults in the fuzz
    # entry, which looked for that text in error messages.
    write("folv", "false-alarm-panicked-entry.folv",
          FOLV_MAGIC + archive([("mimetype", mime, S), ("template.json", template, D),
                                ("x panicked: y/../z", b"x", S)]))
    write("folv", "false-alarm-panicked-asset.folv",
          FOLV_MAGIC + archive([("mimetype", mime, S), ("template.json", template, D),
                                ("assets.json", b'{"assets":{"k":{"path":"x panicked: y","mime":"image/png","size":1}}}', D)]))
    write("folv", "legacy-v1.folv", b"FOLV\x01" + bytes(16))
    write("folv", "legacy-v2.folv", b"FOLV\x02\r\n\x1a\n" + bytes(16))


if __name__ == "__main__":
    main()
