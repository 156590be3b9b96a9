#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_inline_image: the first byte picks
the reader of fuzz_pdf_inline_image.cpp (0 inline token, 1 ASCIIHex,
2 ASCII85, 3 Flate, 4 RunLength, 5 mask samples, 6 inline samples,
7 CCITT: K sign, flags, width - 1, data).

Usage: make_pdf_inline_image_seeds.py   (from the repository root)
"""
import base64
import os
import zlib

OUT = "fuzz/corpus/pdf_inline_image"

z = zlib.compress(bytes(range(64)) * 4)
SEEDS = {
    "grey.bin": b"\0BI /W 2 /H 2 /CS /G /BPC 8 ID \x00\x40\x80\xff EI",
    # Colour spaces the resources name (the fuzz entry's /CS0-/CS2) and an
    # Indexed array written out.
    "named_indexed.bin": b"\0BI /W 4 /H 1 /CS /CS1 /BPC 2 ID \x1b EI",
    "named_spot.bin": b"\0BI /W 2 /H 2 /CS /CS0 /BPC 4 ID \x0f\xf0 EI",
    "indexed_array.bin": b"\0BI /W 2 /H 1 /CS [/I /CS2 1 <ff000000ff00>] /D [1 0] /BPC 1 ID \x40 EI",
    # Colour spaces written out as arrays, dictionaries inside: Lab, a spot
    # colour over CMYK, a one-ink DeviceN through a stitching function,
    # Indexed over Lab, and a tint transform by reference (not read).
    "array_lab.bin": b"\0BI /W 2 /H 1 /CS [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] "
                     b"/BPC 8 ID \x80\x80\x80\xff\x00\xff EI",
    "array_separation.bin": b"\0BI /W 2 /H 1 /CS [/Separation /Spot#20Red /CMYK << /FunctionType 2 /Domain [0 1] "
                            b"/C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>] /D [1 0] ID \x00\xff EI",
    "array_devicen.bin": b"\0BI /W 2 /H 1 /ColorSpace [/DeviceN [/A] /RGB << /FunctionType 3 /Domain [0 1] "
                         b"/Bounds [0.5] /Encode [0 1 0 1] /Functions [<< /FunctionType 2 /C1 [0 0 1] /N 1 >> "
                         b"<< /FunctionType 2 /C0 [0 0 1] /C1 [0 0 0] /N 2 >>] >>] /BPC 4 ID \x3c EI",
    "array_indexed_lab.bin": b"\0BI /W 4 /H 1 /CS [/I [/Lab << /WhitePoint [1 1 1] >>] 3 <000000 ff8080 80ff00 "
                             b"4040ff>] /BPC 2 ID \x1b EI",
    "array_reference.bin": b"\0BI /W 1 /H 1 /CS [/Separation /S /RGB 5 0 R] ID \x00 EI",
    "onebit.bin": b"\0BI /W 10.9 /H 2 /BPC 1 /D [1 0] ID \xff\x00\xaa\x55 EI",
    "rgb_flate.bin": b"\0BI /W 2 /H 2 /CS /RGB /F /Fl ID " + zlib.compress(bytes(12)) + b" EI",
    "ahx_dct.bin": b"\0BI /W 1 /H 1 /F [/AHx /DCT] ID ffd8ffe000104a46494600> EI",
    "cmyk_a85_rl.bin": b"\0BI /W 1 /H 1 /CS /CMYK /F [/A85 /RL] ID " + base64.a85encode(b"\x03\x01\x02\x03\x04\x80")
                       + b"~> EI",
    "idx.bin": b"\0BI /IDX 5 /W 1 /H 1 ID",
    "ahx.bin": b"\x01A>",
    "a85.bin": b"\x02" + base64.a85encode(b"hello world\0\0\0\0") + b"~>",
    "flate_half.bin": b"\x03" + z[: len(z) // 2],
    "rl.bin": b"\x04\x02abc\xfex\x80z",
    "mask16.bin": b"\x05\x01\x01\x04" + b"\x12\x34\x56\x78",
    "mask1.bin": b"\x05\x03\x00\x00\xa0",
    # The 8 x 2 Group 4 strip of an ImageMagick TIFF, as Group 4 and as Group 3.
    "ccitt_g4.bin": b"\x07\xff\x00\x07" + bytes.fromhex("26a88e88fc4618008008"),
    "ccitt_g3.bin": b"\x07\x00\x02\x07" + bytes.fromhex("001398001001"),
    "inline_ccf.bin": b"\0BI /W 8 /H 2 /F /CCF /DP << /K -1 >> ID " + bytes.fromhex("26a88e88fc4618008008") + b" EI",
    "samples.bin": b"\x06\x02\x02\x00\x00\x00\x40\x80\xff",
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
