#!/usr/bin/env python3
"""Reads `pdftotext -bbox` pages and prints what a reader of an invoice would
trip over, one line per fault: words whose boxes overlap another word's box,
and words that fall outside the page. With --words it also prints every word
of the file on one line (to look for texts that must be on the page).

Boxes of successive lines of one text may touch: a face whose ascent and
descent exceed the line height (Noto Sans JP at a line height of 1.25) gives
word boxes that overlap the next line's by up to a fifth of their height. So a
pair counts as overlapping only when the shared height is more than a third
of the smaller box's height and the shared width is more than a point.

usage: builtin_page_words.py [--words] FILE.html...
"""
import html
import re
import sys

PAGE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">')
WORD = re.compile(r'<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">(.*?)</word>')


def pages(text):
    for part in text.split("</page>"):
        m = PAGE.search(part)
        if not m:
            continue
        words = [(float(a), float(b), float(c), float(d), html.unescape(t)) for a, b, c, d, t in WORD.findall(part)]
        yield float(m.group(1)), float(m.group(2)), words


def faults(name, text):
    out = []
    for n, (pw, ph, words) in enumerate(pages(text), 1):
        for x0, y0, x1, y1, t in words:
            if x0 < -0.5 or y0 < -0.5 or x1 > pw + 0.5 or y1 > ph + 0.5:
                out.append("%s p%d: %r outside the page" % (name, n, t))
        words.sort(key=lambda w: w[1])
        for i, a in enumerate(words):
            for b in words[i + 1:]:
                if b[1] >= a[3]:
                    break
                dy = min(a[3], b[3]) - max(a[1], b[1])
                dx = min(a[2], b[2]) - max(a[0], b[0])
                if dx > 1 and dy > min(a[3] - a[1], b[3] - b[1]) / 3:
                    out.append("%s p%d: %r overlaps %r" % (name, n, a[4], b[4]))
    return out


def main(argv):
    words = argv[1:2] == ["--words"]
    for path in argv[2 if words else 1:]:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for line in faults(path, text):
            print(line)
        if words:
            print(path, " ".join(w[4] for _, _, ws in pages(text) for w in ws))


if __name__ == "__main__":
    main(sys.argv)
