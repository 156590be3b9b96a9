#!/usr/bin/env python3
"""Writes a one-page IDML package whose three image frames link to a.png,
b.png and c.png in LINKDIR (relative links from the package's folder, so a
LINKDIR beside the package lies outside it and one inside does not). The
three PNG files are written too (small solid squares, no third-party tool
needed). Entries carry the DOS time 1980-01-01, so output is byte-stable.

Usage: make_idml_fixture.py OUT.idml LINKDIR
"""
import os
import struct
import sys
import zipfile
import zlib

STAMP = (1980, 1, 1, 0, 0, 0)
PKG = 'xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging"'
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def png(rgb, size=4):
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    row = b"\0" + bytes(rgb) * size
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    out, linkdir = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    os.makedirs(linkdir, exist_ok=True)
    colours = {"a.png": (200, 30, 30), "b.png": (30, 160, 60), "c.png": (40, 60, 200)}
    for name, rgb in colours.items():
        with open(os.path.join(linkdir, name), "wb") as f:
            f.write(png(rgb))
    rel = os.path.relpath(linkdir, os.path.dirname(out)).replace(os.sep, "/")
    frames = ""
    for i, name in enumerate(sorted(colours)):
        x = 50 + i * 150
        uri = f"{rel}/{name}" if rel != "." else name
        frames += (f'<Rectangle Self="r{i}" GeometricBounds="50 {x} 150 {x + 100}">'
                   f'<Image Self="i{i}"><Link Self="l{i}" LinkResourceURI="{uri}"/></Image></Rectangle>\n')
    designmap = (f'{HEAD}<Document {PKG} DOMVersion="8.0" Self="d">\n'
                 '<Layer Self="la" Name="A" Visible="true" Locked="false" Printable="true"/>\n'
                 '<idPkg:Spread src="Spreads/Spread_s1.xml"/>\n</Document>\n')
    spread = (f'{HEAD}<idPkg:Spread {PKG}><Spread Self="s1">\n'
              '<Page Self="p1" GeometricBounds="0 0 792 612"/>\n' + frames + '</Spread></idPkg:Spread>\n')
    with zipfile.ZipFile(out, "w") as z:
        for name, data in (("designmap.xml", designmap), ("Spreads/Spread_s1.xml", spread)):
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


if __name__ == "__main__":
    main(sys.argv)
