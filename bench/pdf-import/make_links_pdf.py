#!/usr/bin/python3
"""One page with LINKS link annotations (32,768 by default), each with an
action object of its own, every object in one compressed object stream
behind a cross-reference stream: the shape of a file whose annotation walk
once kept every annotation and action the PDF library parsed.

Usage: make_links_pdf.py OUT.pdf [LINKS]

Measured beside pdftotext (which refuses a page of 32,768 annotations after
reading the file's cross references and objects; give 10000 for a page it
reads):

    /usr/bin/time -f "%U %S %M" build/bin/fvdev pdfimport progress OUT.pdf
    /usr/bin/time -f "%U %S %M" pdftotext OUT.pdf /dev/null
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus_ratio  # noqa: E402


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    links = int(sys.argv[2]) if len(sys.argv) == 3 else 32768
    corpus_ratio.make_links(sys.argv[1], links)


if __name__ == "__main__":
    main()
