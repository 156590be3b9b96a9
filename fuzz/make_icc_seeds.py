#!/usr/bin/python3
"""Writes the hand-made seeds of corpus/icc and corpus/idml_preview.

icc: matrix/TRC profiles with each curve form (identity, gamma, sampled,
para 0-4), broken tag tables, grey profiles, PSDs carrying a profile as
resource 1039 beside other resources, and PNG (iCCP), JPEG (APP2 in two
parts) and WebP (ICCP) files carrying one. idml_preview: Illustrator thumbnails (depth 8 and
24, raw and run-length coded), EPSI previews of each depth, a binary EPS
header, a tiny RGB PSD and a PSD declaring a huge canvas.

Usage: make_icc_seeds.py CORPUSDIR   (writes CORPUSDIR/icc and CORPUSDIR/idml_preview)
"""
import os
import struct
import sys
import zlib


def s15(v):
    return struct.pack(">i", round(v * 65536))


def xyz(x, y, z):
    return b"XYZ \0\0\0\0" + s15(x) + s15(y) + s15(z)


def curv(entries):
    return b"curv\0\0\0\0" + struct.pack(">I", len(entries)) + b"".join(struct.pack(">H", e) for e in entries)


def para(kind, params):
    return b"para\0\0\0\0" + struct.pack(">HH", kind, 0) + b"".join(s15(p) for p in params)


def profile(tags, space=b"RGB ", count=None):
    head = bytearray(128)
    head[16:20] = space
    head[20:24] = b"XYZ "
    head[36:40] = b"acsp"
    table, data = b"", b""
    start = 132 + 12 * len(tags)
    for sig, d in tags:
        table += sig + struct.pack(">II", start + len(data), len(d))
        data += d + b"\0" * (-len(d) % 4)
    body = bytes(head) + struct.pack(">I", len(tags) if count is None else count) + table + data
    return struct.pack(">I", len(body)) + body[4:]


def rgb(curve):
    return [(b"rXYZ", xyz(0.436, 0.222, 0.014)), (b"gXYZ", xyz(0.385, 0.717, 0.097)),
            (b"bXYZ", xyz(0.143, 0.061, 0.714)), (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]


def psd(resources, w=2, h=2, pixels=True):
    s = b"8BPS" + struct.pack(">H6sHIIHH", 1, b"", 3, h, w, 8, 3)
    s += struct.pack(">I", 0) + struct.pack(">I", len(resources)) + resources + struct.pack(">I", 0)
    if pixels:
        s += b"\0\0" + bytes(range(3 * w * h))
    return s


def resource(rid, data, name=b""):
    s = b"8BIM" + struct.pack(">HB", rid, len(name)) + name
    if len(name) % 2 == 0:
        s += b"\0"
    s += struct.pack(">I", len(data)) + data
    return s + (b"\0" if len(data) % 2 else b"")


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(profile_data):
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"iCCP", b"p\0\0" + zlib.compress(profile_data))
            + png_chunk(b"IDAT", zlib.compress(b"\0\0\0\0")) + png_chunk(b"IEND", b""))


def jpeg_app2(seq, count, part):
    data = b"ICC_PROFILE\0" + bytes([seq, count]) + part
    return b"\xff\xe2" + struct.pack(">H", len(data) + 2) + data


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    root = sys.argv[1]
    icc = os.path.join(root, "icc")
    good = profile(rgb(curv([])))
    write(icc, "identity.icc", good)
    write(icc, "gamma.icc", profile(rgb(curv([0x0233]))))
    write(icc, "sampled.icc", profile(rgb(curv([0, 1000, 30000, 65535]))))
    for kind, params in [(0, [2.2]), (1, [2.4, 1.1, -0.1]), (2, [2.4, 1.1, -0.1, 0.05]),
                         (3, [2.4, 0.948, 0.052, 0.077, 0.04]), (4, [2.4, 0.948, 0.052, 0.077, 0.04, 0.01, 0.02])]:
        write(icc, "para%d.icc" % kind, profile(rgb(para(kind, params))))
    write(icc, "para5.icc", profile(rgb(para(5, [1] * 7))))
    write(icc, "tags4097.icc", profile(rgb(curv([])), count=4097))
    write(icc, "gray.icc", profile(rgb(curv([])), space=b"GRAY"))
    write(icc, "psd-profile.psd", psd(resource(1005, b"x" * 16, b"ab") + resource(1039, good)))
    write(icc, "psd-odd.psd", psd(resource(1000, b"abc") + resource(1039, good[:127])))
    write(icc, "gray-linear.icc", profile([(b"kTRC", curv([]))], space=b"GRAY"))
    write(icc, "iccp.png", png(profile(rgb(curv([0x0233])))))
    write(icc, "iccp-gray.png", png(profile([(b"kTRC", curv([0x0200]))], space=b"GRAY")))
    write(icc, "app2.jpg", b"\xff\xd8" + jpeg_app2(2, 2, good[100:]) + jpeg_app2(1, 2, good[:100])
          + b"\xff\xda\x00\x02\xff\xd9")
    riff = b"VP8X" + struct.pack("<I", 10) + bytes(10) + b"ICCP" + struct.pack("<I", len(good)) + good
    write(icc, "iccp.webp", b"RIFF" + struct.pack("<I", 4 + len(riff)) + b"WEBP" + riff)

    prev = os.path.join(root, "idml_preview")
    pal = bytes(768)
    write(prev, "ai-depth8", b"%!PS\n%AI7_Thumbnail: 2 1 8\n%%BeginData: 10 Hex Bytes\n%" + pal.hex().encode()
          + b"\n%0101\n%%EndData\n")
    write(prev, "ai-rle24", b"%!PS\n%AI7_Thumbnail: 2 2 24\n%%BeginData: 10 Hex Bytes\n%" + b"RLE".hex().encode()
          + b"\n%FD0B0507\n%%EndData\n")
    for depth in (1, 2, 4, 8):
        row = (8 * depth + 7) // 8
        write(prev, "epsi-%d" % depth, b"%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BeginPreview: 8 2 %d 2\n%%%s\n%% \n%%%s\n"
              % (depth, bytes(range(row)).hex().encode(), bytes([255] * row).hex().encode()) + b"%%EndPreview\n")
    tiff = (b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 4)
            + struct.pack("<HHII", 256, 3, 1, 1) + struct.pack("<HHII", 257, 3, 1, 1)
            + struct.pack("<HHII", 273, 4, 1, 62) + struct.pack("<HHII", 279, 4, 1, 1)
            + struct.pack("<I", 0) + b"\x80")
    write(prev, "binary-eps", b"\xC5\xD0\xD3\xC6" + bytes(16) + struct.pack("<II", 30, len(tiff)) + b"\0\0" + tiff)
    write(prev, "tiff-tiny", tiff)
    write(prev, "psd-rgb", psd(resource(1039, good)))
    write(prev, "psd-huge", psd(b"", 30000, 30000, pixels=False) + b"\0\0")


if __name__ == "__main__":
    main()
