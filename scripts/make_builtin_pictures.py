#!/usr/bin/env python3
"""Draws the pictures of the built-in template library into data/builtins/pictures.

Everything here is drawn by this script from numbers alone; nothing is traced
or copied. The SVG pictures carry "$ACCENT" where the template's accent colour goes
and "$MIXnn" for that colour nn per cent of the way to white (solid colours
only: no opacity, no gradients): the catalogue writer fills them per colour
variant before it embeds them as data URLs.

  logo.svg       the sender's logo mark (a folded leaf in a rounded square)
  seal.svg       a rosette seal for certificates
  landscape.svg  a wide vector illustration (hills, lake, sun) for headers
  icon-*.svg     phone, mail, web and place icons for contact lines
  photo.png      a photo-like raster landscape, 600 x 400 pixels, so that it
                 prints at 300 dpi or more up to 50 x 33 mm

The PNG is written with zlib alone (no imaging library), byte-stable.

  make_builtin_pictures.py [OUTDIR]     (default: data/builtins/pictures)
"""
import math
import os
import struct
import sys
import zlib

LOGO = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">
<rect x="2" y="2" width="60" height="60" rx="14" fill="$ACCENT"/>
<path d="M16 46 C16 26 28 16 48 16 C48 36 38 48 18 48 Z" fill="#ffffff"/>
<path d="M18 46 L40 24" stroke="$ACCENT" stroke-width="3" stroke-linecap="round" fill="none"/>
<path d="M26 38 L26 30 M33 31 L33 24" stroke="$ACCENT" stroke-width="2" stroke-linecap="round" fill="none"/>
</svg>
"""


def seal():
    # A rosette: 24 scallops around a ring, two ribbons below.
    pts = []
    n = 48
    for i in range(n):
        a = 2 * math.pi * i / n - math.pi / 2
        r = 30 if i % 2 == 0 else 26.5
        pts.append("%.2f %.2f" % (40 + r * math.cos(a), 34 + r * math.sin(a)))
    star = "M" + " L".join(pts) + " Z"
    return ("""<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 80 90" width="80" height="90">
<path d="M24 52 L14 86 L26 79 L32 90 L40 58 Z" fill="$ACCENT"/>
<path d="M56 52 L66 86 L54 79 L48 90 L40 58 Z" fill="$ACCENT"/>
<path d="%s" fill="$ACCENT"/>
<circle cx="40" cy="34" r="22" fill="#ffffff"/>
<circle cx="40" cy="34" r="19" fill="none" stroke="$ACCENT" stroke-width="1.5"/>
<path d="M29 35 L37 43 L52 26" fill="none" stroke="$ACCENT" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
""" % star)


def landscape():
    # Rolling hills as smooth curves under a sky that lightens towards the
    # horizon in bands, with a sun.
    def haze():
        return "\n".join('<rect x="0" y="%d" width="400" height="%d" fill="$MIX%02d"/>' % (y, 160 - y, t)
                          for y, t in ((40, 8), (60, 16), (80, 24), (100, 32)))
    def hill(y0, amp, phase, colour):
        d = "M0 %d" % y0
        for x in range(0, 401, 20):
            y = y0 - amp * math.sin(x / 400 * 2 * math.pi * 1.3 + phase) - amp * 0.4 * math.sin(x / 47 + phase)
            d += " L%d %.1f" % (x, y)
        d += " L400 160 L0 160 Z"
        return '<path d="%s" fill="%s"/>' % (d, colour)
    return ("""<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 160" width="400" height="160">
<rect x="0" y="0" width="400" height="160" fill="$ACCENT"/>
%s
<circle cx="300" cy="58" r="22" fill="#fff3c4"/>
%s
%s
%s
</svg>
""" % (haze(), hill(110, 14, 0.4, "$MIX45"), hill(128, 12, 2.1, "$ACCENT"), hill(146, 8, 4.0, "$MIX70")))


ICONS = {
    "phone": '<path d="M7 3 L11 3 L13 8 L10.5 10 C11.5 12.5 13.5 14.5 16 15.5 L18 13 L23 15 L23 19 '
             'C23 21 21 23 19 23 C10 22 4 16 3 7 C3 5 5 3 7 3 Z" fill="$ACCENT"/>',
    "mail": '<rect x="3" y="6" width="20" height="14" rx="2" fill="$ACCENT"/>'
            '<path d="M4 8 L13 14.5 L22 8" fill="none" stroke="#ffffff" stroke-width="1.8" stroke-linejoin="round"/>',
    "web": '<circle cx="13" cy="13" r="10" fill="none" stroke="$ACCENT" stroke-width="2"/>'
           '<ellipse cx="13" cy="13" rx="4.5" ry="10" fill="none" stroke="$ACCENT" stroke-width="1.6"/>'
           '<path d="M3 13 L23 13 M5 8 L21 8 M5 18 L21 18" stroke="$ACCENT" stroke-width="1.4"/>',
    "place": '<path d="M13 24 C8 17 5 13.5 5 10 C5 5.5 8.5 2 13 2 C17.5 2 21 5.5 21 10 C21 13.5 18 17 13 24 Z" '
             'fill="$ACCENT"/><circle cx="13" cy="10" r="3.2" fill="#ffffff"/>',
}


def icon(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 26 26" width="26" height="26">\n%s\n</svg>\n'
            % body)


# ---- the raster photo ----------------------------------------------------------------

W, H = 600, 400


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def photo_pixels():
    """A lake landscape at golden hour: graded sky, sun glow, three ridges
    fading into haze, a lake reflecting the sky, and a shore."""
    sky_top, sky_low = (58, 92, 150), (246, 196, 140)
    sun = (W * 0.78, H * 0.31)
    ridges = [  # base height (fraction), amplitude, frequencies, colour
        (0.50, 28, (0.013, 0.032), (120, 120, 150)),
        (0.56, 22, (0.019, 0.049), (78, 96, 104)),
        (0.62, 17, (0.025, 0.064), (44, 70, 60)),
    ]
    lake = int(H * 0.68)
    heights = []
    for base, amp, (f1, f2), _ in ridges:
        heights.append([H * base - amp * (math.sin(x * f1 + base * 9) + 0.5 * math.sin(x * f2 + base * 23))
                        for x in range(W)])
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            if y < lake:
                t = y / lake
                c = mix(sky_top, sky_low, t ** 0.8)
                d = math.hypot(x - sun[0], y - sun[1])
                glow = math.exp(-d / 70.0) * 0.85 + (0.15 if d < 26 else 0)
                c = mix(c, (255, 240, 200), min(glow, 1.0))
                for k, (_, _, _, colour) in enumerate(ridges):
                    if y >= heights[k][x]:
                        depth = min((y - heights[k][x]) / 60.0, 1.0)
                        haze = 0.35 - 0.12 * k
                        c = mix(mix(colour, (20, 30, 28), depth * 0.5), sky_low, haze)
            else:
                # The lake mirrors the sky above it, darker and with ripples.
                my = 2 * lake - y - 1
                t = my / lake
                c = mix(sky_top, sky_low, max(t, 0) ** 0.8)
                ripple = 0.5 + 0.5 * math.sin(y * 0.9 + 0.8 * math.sin(x * 0.006))
                c = mix(c, (30, 50, 70), 0.35 + 0.1 * ripple)
                if abs(x - sun[0]) < 40 - (y - lake) * 0.1 and ripple > 0.6:
                    c = mix(c, (255, 225, 170), 0.5)
                if y > H - 40 + 10 * math.sin(x * 0.01):
                    c = mix(c, (60, 52, 40), 0.8)
            row += bytes(max(0, min(255, int(v + 0.5))) for v in c)
        rows.append(bytes(row))
    return rows


def png(rows, width, height):
    raw = bytearray()
    prev = bytes(len(rows[0]))
    for r in rows:
        # Per row the "sub" or "up" filter, whichever leaves the smaller
        # differences: a smooth picture then compresses to little.
        sub = bytes((r[i] - (r[i - 3] if i >= 3 else 0)) & 0xFF for i in range(len(r)))
        up = bytes((r[i] - prev[i]) & 0xFF for i in range(len(r)))

        def cost(b):
            return sum(v if v < 128 else 256 - v for v in b)
        kind, data = (1, sub) if cost(sub) < cost(up) else (2, up)
        raw.append(kind)
        raw += data
        prev = r

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    # pHYs: 300 dots per inch (11811 per metre).
    phys = struct.pack(">IIB", 11811, 11811, 1)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"pHYs", phys) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    out = argv[1] if len(argv) > 1 else os.path.join("data", "builtins", "pictures")
    os.makedirs(out, exist_ok=True)
    files = {"logo.svg": LOGO, "seal.svg": seal(), "landscape.svg": landscape()}
    for name, body in ICONS.items():
        files["icon-%s.svg" % name] = icon(body)
    for name, text in files.items():
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(out, "photo.png"), "wb") as f:
        f.write(png(photo_pixels(), W, H))


if __name__ == "__main__":
    main(sys.argv)
