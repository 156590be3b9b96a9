#!/usr/bin/python3
"""Writes the seed corpora kept in fuzz/corpus/idml and fuzz/corpus/palette.

IDML seeds: a small package (designmap, styles, graphic and story parts, a
stored and a deflated entry), the same parts bare, and parts the import must
refuse whole (another encoding, an entity declaration, a malformed number,
the wrong root namespace). Palette seeds: ASE files with groups and every
colour model, ACO files of version 1, version 1 followed by version 2, and
every colour space.

Entries carry the DOS time 1980-01-01 so the files are the same on every run.

Usage: make_import_seeds.py   (writes next to this script)
"""
import io
import os
import struct
import zipfile

ROOT = os.path.dirname(os.path.abspath(__file__))
STAMP = (1980, 1, 1, 0, 0, 0)
PKG = 'xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging"'

DESIGNMAP = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Document {PKG} DOMVersion="8.0" Self="d">
<idPkg:Graphic src="Resources/Graphic.xml"/><idPkg:Styles src="Resources/Styles.xml"/>
<Layer Self="ua" Name="Layer 1" Visible="true" Locked="false" Printable="true"/>
<idPkg:Story src="Stories/Story_u1.xml"/></Document>'''

GRAPHIC = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<idPkg:Graphic {PKG}>
<Color Self="Color/Black" Name="Black" Model="Process" Space="CMYK" ColorValue="0 0 0 100"/>
<Color Self="Color/u1" Name="Orange" Model="Process" Space="RGB" ColorValue="255 128 0"/>
<Color Self="Color/u2" Name="Lab" Model="Process" Space="LAB" ColorValue="50 10 -20"/>
<Color Self="Color/u3" Name="Spot" Model="Spot" Space="CMYK" ColorValue="0 100 0"/>
<Color Self="Color/u4" Name="Bad" Model="Process" Space="HSB" ColorValue="1 x 3"/>
</idPkg:Graphic>'''

STYLES = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<idPkg:Styles {PKG}>
<RootCharacterStyleGroup Self="rc"><CharacterStyle Self="CharacterStyle/Em" Name="Em" FontStyle="Italic" PointSize="9"/></RootCharacterStyleGroup>
<RootParagraphStyleGroup Self="rp">
<ParagraphStyle Self="ParagraphStyle/$ID/[No paragraph style]" Name="$ID/[No paragraph style]"/>
<ParagraphStyle Self="ParagraphStyle/Body" Name="Body" Justification="FullyJustified" FirstLineIndent="-12"
 SpaceAfter="6" PointSize="10" AppliedFont="Demo Serif" FontStyle="Bold Italic"/>
</RootParagraphStyleGroup></idPkg:Styles>'''

STORY = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<idPkg:Story {PKG}><Story Self="u1">
<ParagraphStyleRange AppliedParagraphStyle="ParagraphStyle/Body">
<CharacterStyleRange AppliedCharacterStyle="CharacterStyle/$ID/[No character style]" FillColor="Color/C=0 M=100 Y=0 K=0"
 StrokeColor="Color/u1" StrokeWeight="1" Underline="true" Capitalization="AllCaps" Position="Subscript">
<Content>Hello &amp; </Content><Br/><Content><![CDATA[World]]></Content><Tab/></CharacterStyleRange>
<CharacterStyleRange PointSize="12"/></ParagraphStyleRange></Story></idPkg:Story>'''


def archive(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = method
            z.writestr(info, data)
    return buf.getvalue()


def utf16z(name):
    return name.encode("utf-16-be") + b"\0\0"


def ase_color(name, model, values):
    body = struct.pack(">H", len(name) + 1) + utf16z(name) + model + b"".join(struct.pack(">f", v) for v in values)
    return struct.pack(">HI", 1, len(body) + 2) + body + struct.pack(">H", 2)


def ase(blocks):
    return b"ASEF" + struct.pack(">HHI", 1, 0, len(blocks)) + b"".join(blocks)


def aco(version, records):
    out = struct.pack(">HH", version, len(records))
    for space, w, x, y, z, name in records:
        out += struct.pack(">HHHHH", space, w, x, y, z)
        if version == 2:
            out += struct.pack(">I", len(name) + 1) + utf16z(name)
    return out


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def main():
    idml = os.path.join(ROOT, "corpus", "idml")
    D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    write(idml, "package.idml", archive([
        ("mimetype", "application/vnd.adobe.indesign-idml-package", S),
        ("designmap.xml", DESIGNMAP, D), ("Resources/Graphic.xml", GRAPHIC, D),
        ("Resources/Styles.xml", STYLES, D), ("Stories/Story_u1.xml", STORY, S)]))
    write(idml, "graphic.xml", GRAPHIC)
    write(idml, "styles.xml", STYLES)
    write(idml, "story.xml", STORY)
    write(idml, "latin1.xml", GRAPHIC.replace("UTF-8", "ISO-8859-1"))
    write(idml, "entities.xml", STYLES.replace("?>\n", '?>\n<!DOCTYPE x [<!ENTITY a "b">]>\n', 1))
    write(idml, "bad-number.xml", STYLES.replace('PointSize="10"', 'PointSize="12pt"'))
    write(idml, "wrong-root.xml", STORY.replace("idPkg:Story", "Story"))

    pal = os.path.join(ROOT, "corpus", "palette")
    group = struct.pack(">HIH", 0xC001, 2 + 12, 6) + utf16z("Brand")
    write(pal, "groups.ase", ase([group, ase_color("Red", b"RGB ", [1, 0, 0]), struct.pack(">HI", 0xC002, 0),
                                  ase_color("", b"CMYK", [0, 1, 1, 0]), ase_color("L", b"LAB ", [0.5, 0, 0]),
                                  ase_color("G", b"Gray", [0.5]), ase_color("H", b"HSB ", [])]))
    write(pal, "v1.aco", aco(1, [(0, 65535, 0, 0, 0, ""), (1, 0, 65535, 65535, 0, ""), (2, 0, 0, 0, 0, ""),
                                 (7, 5000, 0, 0, 0, ""), (8, 10000, 0, 0, 0, ""), (9, 0, 0, 0, 0, "")]))
    write(pal, "v1v2.aco", aco(1, [(0, 65535, 0, 0, 0, "")]) + aco(2, [(0, 65535, 0, 0, 0, "Red")]))


if __name__ == "__main__":
    main()
