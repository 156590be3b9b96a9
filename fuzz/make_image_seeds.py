#!/usr/bin/python3
"""Writes the image fuzz seeds into OUTDIR.

By default the seeds are tiny real files of every format the decoders read,
made at test time with ImageMagick and cwebp (no image file is kept in the
repository for them). With --handmade it writes instead the hand-made seeds
kept in corpus/image: headers that announce huge sizes, BMP and PSD/PSB
structures in their less common forms, and TIFF and JPEG/EXIF structures,
all small enough that mutations land in the structures the readers walk.

Usage: make_image_seeds.py [--handmade] OUTDIR
"""
import atexit
import os
import struct
import subprocess
import sys
import shutil
import tempfile
import zlib


def png_header(w, h):
    ihdr = b"IHDR" + struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + ihdr + struct.pack(">I", zlib.crc32(ihdr))


def psd(version, channels, w, h, mode, data, depth=8):
    s = b"8BPS" + struct.pack(">H", version) + bytes(6) + struct.pack(">HIIHH", channels, h, w, depth, mode)
    s += bytes(4) + bytes(4) + bytes(8 if version == 2 else 4)
    return s + data


def bmp(w, h, bits, compression, palette, pixels):
    offset = 14 + 40 + len(palette)
    head = b"BM" + struct.pack("<IIII", offset + len(pixels), 0, offset, 40)
    head += struct.pack("<iiHHIIiiII", w, h, 1, bits, compression, len(pixels), 2835, 2835, len(palette) // 4, 0)
    return head + palette + pixels


def tiff_1x1():
    tags = [(256, 3, 1), (257, 3, 1), (258, 3, 8), (259, 3, 1), (262, 3, 2), (273, 4, 8), (274, 3, 6),
            (277, 3, 3), (278, 3, 1), (279, 4, 3)]
    t = b"II*\x00" + struct.pack("<I", 11) + b"\x11\x22\x33" + struct.pack("<H", len(tags))
    for tag, typ, value in tags:
        t += struct.pack("<HHII", tag, typ, 1, value)
    return t + bytes(4)


def handmade(out):
    exif = b"Exif\x00\x00" + b"MM\x00\x2a\x00\x00\x00\x08\x00\x01" + struct.pack(">HHIHH", 274, 3, 1, 6, 0) + bytes(4)
    seeds = {
        "png-huge-header": png_header(10000, 10001),
        "png-limit-header": png_header(20000, 1678),
        "gif-huge-screen": b"GIF89a" + struct.pack("<HH", 10000, 10001) + bytes(3),
        "bmp-24": bmp(2, 2, 24, 0, b"", b"\xff\x00\x00\xff\xff\xff\x00\x00" + b"\x00\x00\xff\x00\xff\x00\x00\x00"),
        "bmp-topdown-1bit": bmp(3, -1, 1, 0, b"\x00\x00\x00\x00\x00\x00\xff\x00", b"\xa0\x00\x00\x00"),
        "bmp-rle8": bmp(4, 2, 8, 1, b"\x00\x00\x00\x00\x00\x00\xff\x00",
                        b"\x02\x01\x00\x03\x01\x00\x00\x00\x00\x02\x01\x01\x00\x01"),
        "bmp-rle4": bmp(4, 1, 4, 2, b"\x00\x00\x00\x00\x00\x00\xff\x00", b"\x04\x01\x00\x00\x00\x01"),
        "bmp-bitfields-32": bmp(1, 1, 32, 3, b"\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00\x00", b"\x10\x20\x30\x40"),
        "psd-raw-rgb": psd(1, 3, 2, 1, 3, b"\x00\x00" + b"\x10\x20\x30\x40\x50\x60"),
        "psd-rle-gray-alpha": psd(1, 2, 2, 1, 1, b"\x00\x01" + b"\x00\x02\x00\x02" + b"\xff\x80\xff\xff"),
        "psb-rle": psd(2, 1, 2, 1, 1, b"\x00\x01" + b"\x00\x00\x00\x02" + b"\xff\x80"),
        "psd-zip": psd(1, 1, 2, 1, 1, b"\x00\x02" + zlib.compress(b"\x10\x20")),
        "psd-zip-predicted-16": psd(1, 1, 2, 1, 1, b"\x00\x03" + zlib.compress(b"\x10\x00\x00\x10"), depth=16),
        "psd-cmyk": psd(1, 5, 1, 1, 4, b"\x00\x00" + b"\xff\x80\x40\xff\x80"),
        "psd-lab": psd(1, 3, 1, 1, 9, b"\x00\x00" + b"\x80\x80\x80"),
        "psd-indexed": psd(1, 1, 1, 1, 2, b"\x00\x00\x05")[:26] + struct.pack(">I", 768) + bytes(768) + bytes(12) + b"\x00\x00\x05",
        "psd-no-composite": psd(1, 3, 2, 1, 3, b""),
        "tiff-1x1": tiff_1x1(),
        "jpeg-exif-only": b"\xff\xd8" + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + b"\xff\xda\x00\x02",
        "j2k-magic": b"\xff\x4f\xff\x51\x00\x29" + bytes(39),
        "jp2-magic": b"\x00\x00\x00\x0cjP  \r\n\x87\n",
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def made(out):
    tmp = tempfile.mkdtemp(prefix="image-seeds-")
    atexit.register(shutil.rmtree, tmp, True)
    base = os.path.join(tmp, "base.png")
    subprocess.run(["convert", "-size", "6x5", "gradient:#ff3000-#0040ff", "-depth", "8", "-type", "TrueColor", base],
                   check=True)
    forms = {
        "seed.png": [], "seed-interlaced.png": ["-interlace", "PNG"], "seed-gray16.png": ["-colorspace", "Gray", "-depth", "16"],
        "seed-palette.png": ["-colors", "4"], "seed.jpg": [], "seed-progressive.jpg": ["-interlace", "JPEG"],
        "seed-gray.jpg": ["-colorspace", "Gray"], "seed.gif": [], "seed-interlaced.gif": ["-interlace", "GIF"],
        "seed-lzw.tif": ["-compress", "LZW"], "seed-mm.tif": ["-define", "tiff:endian=msb"],
        "seed.bmp": ["-type", "TrueColor"], "seed-rle.bmp": ["-colors", "16", "-compress", "RLE"],
        "seed.psd": ["-type", "TrueColor"], "seed.psb": ["-type", "TrueColor"], "seed.jp2": [], "seed.j2k": [],
    }
    for name, opts in forms.items():
        target = os.path.join(out, name)
        if name == "seed-rle.bmp":
            target = "BMP3:" + target
        subprocess.run(["convert", base, *opts, target], check=True)
    # Four JPEG 2000 components: a bare codestream (CMYK inks to a PDF
    # reader) and a JP2 file whose colour box names CMYK.
    rgba = os.path.join(tmp, "rgba.png")
    subprocess.run(["convert", base, "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", rgba], check=True)
    subprocess.run(["convert", rgba, os.path.join(out, "seed-4.j2k")], check=True)
    jp2 = os.path.join(tmp, "rgba.jp2")
    subprocess.run(["convert", rgba, jp2], check=True)
    with open(jp2, "rb") as f:
        data = bytearray(f.read())
    colr = data.find(b"colr")
    if colr >= 0:
        data[colr + 10] = 12
    with open(os.path.join(out, "seed-cmyk.jp2"), "wb") as f:
        f.write(data)
    subprocess.run(["cwebp", "-quiet", base, "-o", os.path.join(out, "seed.webp")], check=True)
    subprocess.run(["cwebp", "-quiet", "-lossless", base, "-o", os.path.join(out, "seed-lossless.webp")], check=True)


def main():
    args = sys.argv[1:]
    hand = "--handmade" in args
    args = [a for a in args if a != "--handmade"]
    if len(args) != 1:
        sys.exit(__doc__)
    os.makedirs(args[0], exist_ok=True)
    (handmade if hand else made)(args[0])


if __name__ == "__main__":
    main()
