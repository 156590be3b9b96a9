#!/usr/bin/python3
"""Writes the seed documents kept in fuzz/corpus/svg_raster.

Small SVG documents for the entry that rasterises a drawing into a small
target and writes it as a one-page PDF: groups with opacity (the group
layers), linear and radial gradients, strokes with dashes, caps, joins and
miter limits, text, clipping, patterns, markers, internal entities, and
shapes far larger than the target (the flattening cut to the target), so
mutations start near every branch of the rasteriser and the PDF writer.

Usage: make_svg_raster_seeds.py   (writes next to this script)
"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "svg_raster")
NS = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'


def doc(body, root='width="40mm" height="30mm" viewBox="0 0 40 30"', prolog=""):
    return '%s<svg %s %s>%s</svg>\n' % (prolog, NS, root, body)


SEEDS = {
    "group-opacity": doc('<g opacity="0.5"><rect width="20" height="20" fill="red"/>'
                         '<g opacity="0.5" transform="rotate(20)"><circle cx="20" cy="15" r="9" fill="blue"/></g></g>'),
    "linear-gradient": doc('<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1" spreadMethod="reflect">'
                           '<stop offset="0" stop-color="#f00"/><stop offset="0.5" stop-color="#0f0" stop-opacity="0.5"/>'
                           '<stop offset="1" stop-color="#00f"/></linearGradient></defs>'
                           '<rect x="2" y="2" width="36" height="26" fill="url(#g)" stroke="url(#g)" stroke-width="2"/>'),
    "radial-gradient": doc('<defs><radialGradient id="r" cx="0.5" cy="0.5" r="0.5" fx="0.3" fy="0.3" '
                           'gradientTransform="scale(1 0.5)"><stop offset="0" stop-color="yellow"/>'
                           '<stop offset="1" stop-color="navy" stop-opacity="0.2"/></radialGradient></defs>'
                           '<ellipse cx="20" cy="15" rx="18" ry="12" fill="url(#r)" opacity="0.8"/>'),
    "strokes": doc('<path d="M2 2 L20 28 L38 2" fill="none" stroke="black" stroke-width="3" stroke-linejoin="miter" '
                   'stroke-miterlimit="20" stroke-dasharray="4 1 0.5 1" stroke-dashoffset="2" stroke-linecap="square"/>'
                   '<polyline points="2,28 10,20 18,28" fill="none" stroke="green" stroke-linejoin="round" '
                   'stroke-linecap="round" stroke-width="2"/><line x1="0" y1="15" x2="40" y2="15" stroke="#888" '
                   'stroke-width="0.1" vector-effect="non-scaling-stroke"/>'),
    "curves": doc('<path d="M2 15 C10 -10 30 40 38 15 S 20 0 2 15 Q 20 30 38 28 T 2 2 A 10 5 30 1 1 30 20 z" '
                  'fill="#abc" fill-rule="evenodd" stroke="#123" stroke-width="0.5"/>'),
    "text": doc('<text x="2" y="12" font-family="DejaVu Sans, sans-serif" font-size="8" fill="#123" '
                'stroke="red" stroke-width="0.2">Hi <tspan dy="4" fill="blue" font-weight="bold">there</tspan></text>'
                '<text x="2" y="26" font-size="6" opacity="0.5" text-anchor="start">&#233;t&amp;</text>'),
    "clip-mask": doc('<defs><clipPath id="c"><circle cx="20" cy="15" r="10"/></clipPath>'
                     '<mask id="m"><rect width="40" height="30" fill="white" opacity="0.5"/></mask></defs>'
                     '<g clip-path="url(#c)" mask="url(#m)"><rect width="40" height="30" fill="purple"/></g>'),
    "pattern": doc('<defs><pattern id="p" width="4" height="4" patternUnits="userSpaceOnUse">'
                   '<rect width="2" height="2" fill="teal"/></pattern></defs>'
                   '<rect width="40" height="30" fill="url(#p)"/>'),
    "markers": doc('<defs><marker id="a" markerWidth="4" markerHeight="4" refX="2" refY="2" orient="auto">'
                   '<path d="M0 0 L4 2 L0 4 z"/></marker></defs>'
                   '<path d="M2 2 L20 20 L38 5" fill="none" stroke="black" marker-start="url(#a)" '
                   'marker-mid="url(#a)" marker-end="url(#a)"/>'),
    "use": doc('<defs><g id="s"><rect width="5" height="5" fill="orange"/></g></defs>'
               '<use xlink:href="#s" x="2" y="2"/><use href="#s" x="20" y="10" transform="scale(1.5)"/>'),
    "huge-circle": doc('<circle cx="20" cy="15" r="12e12" fill="red" stroke="blue" stroke-width="4"/>'),
    "huge-dashed": doc('<path d="M-1e9 -1e9 C 1e9 -1e9 1e9 1e9 -1e9 1e9 z" fill="green" stroke="black" '
                       'stroke-dasharray="1e8 1e8"/>'),
    "huge-scale": doc('<g transform="scale(1e7)"><path d="M0 0 Q 1 1 2 0 T 4 0" fill="none" stroke="black" '
                      'stroke-width="0.01"/></g>'),
    "huge-nested-viewport": doc('<svg x="10" y="5" width="20" height="20"><circle cx="-11999999999990" cy="10" '
                                'r="12e12" fill="red" stroke="blue" stroke-width="4" stroke-dasharray="3 1"/></svg>'),
    "huge-clip-path": doc('<clipPath id="c"><rect x="10" y="5" width="20" height="20"/></clipPath>'
                          '<circle cx="-11999999999980" cy="15" r="12e12" fill="red" stroke="blue" '
                          'stroke-width="4" stroke-linejoin="miter" clip-path="url(#c)"/>'),
    "huge-blend": doc('<g style="isolation:isolate"><rect width="40" height="30" fill="gray"/>'
                      '<circle cx="-11999999999980" cy="15" r="12e12" fill="red" stroke="blue" stroke-width="4" '
                      'style="mix-blend-mode:multiply"/></g>'),
    "entities": doc('<text x="2" y="15" font-size="6">&company; &amp; &lt;x&gt;</text>'
                    '<rect width="&w;" height="5" fill="&c;"/>',
                    prolog='<?xml version="1.0"?>\n<!DOCTYPE svg [\n<!ENTITY company "ACME Ltd">\n'
                           '<!ENTITY w "10">\n<!ENTITY c "#0a0">\n]>\n'),
    "entity-bomb": doc('<text x="1" y="10">&l3;</text>',
                       prolog='<!DOCTYPE svg [<!ENTITY l0 "ha"><!ENTITY l1 "&l0;&l0;&l0;&l0;">'
                              '<!ENTITY l2 "&l1;&l1;&l1;&l1;"><!ENTITY l3 "&l2;&l2;&l2;&l2;">]>\n'),
    "blend": doc('<rect width="30" height="20" fill="#f80"/><circle cx="25" cy="15" r="10" fill="#08f" '
                 'style="mix-blend-mode:multiply"/>'),
    "nested-viewport": doc('<svg x="5" y="5" width="20" height="10" viewBox="0 0 10 10" '
                           'preserveAspectRatio="xMidYMid slice"><circle cx="5" cy="5" r="6" fill="gray"/></svg>'),
    "image": doc('<image x="2" y="2" width="10" height="10" href="data:image/png;base64,'
                 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="/>'),
    "tiny": doc('<rect width="1" height="1"/>', root='width="1" height="1"'),
    "wide": doc('<rect width="1000" height="2" fill="black"/>', root='width="1000mm" height="2mm"'),
}


def main():
    os.makedirs(ROOT, exist_ok=True)
    for name, text in SEEDS.items():
        with open(os.path.join(ROOT, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
