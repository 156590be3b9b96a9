#!/usr/bin/python3
"""Writes the seed documents kept in fuzz/corpus/svgimport.

Small SVG documents that reach every step of the importer: accepted artwork
(shapes, arcs, transforms, strokes with caps, joins and miter limits, colours
in every accepted form, outlined text with runs), and one refusal of each
kind the preflight and the conversion give, so mutations start near every
branch.

Usage: make_svgimport_seeds.py   (writes next to this script)
"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "svgimport")
NS = 'xmlns="http://www.w3.org/2000/svg"'


def doc(body, root='width="100mm" height="100mm" viewBox="0 0 100 100"'):
    return '<svg %s %s>%s</svg>\n' % (NS, root, body)


SEEDS = {
    "rect": doc('<rect x="10" y="20" width="20" height="30" rx="2" ry="2"/>'),
    "shapes": doc('<circle cx="50" cy="50" r="20" fill="#abc"/><ellipse cx="20" cy="20" rx="5" ry="8" fill="red"/>'
                  '<line x1="0" y1="0" x2="10" y2="10" stroke="rgb(10%, 20%, 30%)"/>'
                  '<polygon points="1,1 9,1 5,9" fill="rgba(0,0,0,0.5)"/><polyline points="1,1 9,9 1,9" fill="none" '
                  'stroke="#aabbccdd"/>'),
    "arcs": doc('<path d="M10 50 A20 10 30 1 1 90 50 a5 5 0 0 0 -10 0 z m5 5 q5 5 10 0 t10 0 c0 5 5 5 5 0 s5 5 5 0 h5 '
                'v5 H20 V60 L10 60 Z"/>'),
    "transforms": doc('<g transform="rotate(30 50 50) translate(5,5)"><path d="M20 50H80V70" fill="none" '
                      'stroke="purple" stroke-width="4" stroke-linejoin="round" stroke-linecap="round"/></g>'
                      '<g transform="matrix(1 0 0 1 2 2) scale(2)"><rect width="3" height="3"/></g>'),
    "miter": doc('<g stroke-linejoin="bevel"><path d="M10 10 L50 40 L90 10" fill="none" stroke="black" '
                 'stroke-miterlimit="4"/></g><path d="M10 90 L50 60 L90 90" fill="none" stroke="black" '
                 'style="stroke-linejoin:round" stroke-linejoin="miter" stroke-miterlimit="10"/>'),
    "text": doc('<text id="t" x="10" y="20" font-family="No Such Font, DejaVu Sans" font-size="12" fill="#123">'
                ' Hi <tspan fill="#00f" font-size="3mm" x="40">there</tspan> you</text>'),
    "style": doc('<defs><style>rect { fill: #f00; stroke: blue }</style></defs><rect width="5" height="5"/>'),
    "viewbox-commas": '<?xml version="1.0" encoding="UTF-8"?>\n' + doc('<rect width="5" height="5"/>',
                                                                       'width="200" viewBox="0,0,100,\t50"'),
    "units": doc('<rect width="5" height="5"/>', 'width="6pc" height="1in" preserveAspectRatio="none" '
                 'viewBox="0 0 10 10"'),
    "refuse-image": doc('<image href="x.png"/>'),
    "refuse-doctype": '<!DOCTYPE svg [<!ENTITY a "b">]>' + doc('&a;'),
    "refuse-opacity": doc('<rect width="5" height="5" style="opacity:.5"/>'),
    "refuse-paint": doc('<rect width="5" height="5" fill="notacolor"/>'),
    "refuse-aspect": doc('<rect width="5" height="5"/>', 'width="100mm" height="100mm" viewBox="0 0 200 100"'),
    "refuse-stroke-scale": doc('<path d="M1 1H9" stroke="red" transform="scale(2,1)"/>'),
    "refuse-miterlimit": doc('<path d="M1 1H9" stroke="red" stroke-miterlimit="0.5"/>'),
    "refuse-outside": doc('<rect x="-1" width="5" height="5"/>'),
    "refuse-nested": doc('<svg/>'),
    "text-stand-in-families": doc('<text x="5" y="25" font-family="Times,serif" font-size="16">Task A</text>'
                                  '<text x="5" y="45" font-family="serif" font-size="12">B<tspan font-family="Arial">c</tspan></text>'),
    "refuse-text-stylesheet": doc('<style>g{}</style><text font-family="DejaVu Sans" font-size="3">A</text>'),
    "refuse-text-inherit": doc('<g font-weight="bold"><text>A</text></g>'),
    "refuse-pi": '<?xml-stylesheet href="a.css"?>' + doc(''),
    "refuse-xml": doc('<g>'),
}


def main():
    os.makedirs(ROOT, exist_ok=True)
    for name, text in sorted(SEEDS.items()):
        with open(os.path.join(ROOT, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
