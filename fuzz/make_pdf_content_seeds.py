#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_tokens and fuzz/corpus/tounicode:
hand-written content streams and CMaps around the tokenizer's and the CMap
reader's edges, plus the page contents and ToUnicode maps of the reportlab
and ghostscript pages of tests/fixtures/pdf/make_content_fixtures.py.

Usage: make_pdf_content_seeds.py   (from the repository root)
"""
import os
import re
import subprocess
import tempfile

TOKENS = "fuzz/corpus/pdf_tokens"
CMAPS = "fuzz/corpus/tounicode"

HAND_TOKENS = {
    "strings.txt": b"(a\\)b(c)d) Tj (\\101\\777\\\r\n\\q) Tj <FEFF0041> Tj <41 4> Tj (\xfe\xff\x00A) Tj",
    "tj-array.txt": b"[(A) -250 (B) -150 <0041> 5 (a]b) -.5 - .] TJ [-300] TJ",
    "dict-array.txt": b"/P <</MCID 0 /A <</B [1 2]>> >>BDC [[1] (x) <<>>] EMC <<abc",
    "inline-image.txt": b"q BI /W 2 /H 1 /BPC 8 /CS /G ID \x00\xff EI Q BI /ID/x ID\nab EI q BIG",
    "unclosed.txt": b"BT /F1 12 Tf (never closed",
    "comments.txt": b"% c\r\n1 0 0 1 0 0 cm % more\n/A/B/ \x0b} { ) > ]",
}

HAND_CMAPS = {
    "bfchar.txt": b"2 beginbfchar <0041> <0042> <000041> <D83DDE00> endbfchar",
    "bfrange.txt": b"beginbfrange <20> <22> <0041> <0000> <10000> <0041> <10> <12> [<0061> <4> <0063>] endbfrange",
    "malformed.txt": b"beginbfchar <zz> <41> <41> <4G> endbfchar beginbfrange <22> <20> <41> endbfrange beginbfchar",
    # Code-to-CID CMaps (a Type0 font's Encoding): codespace ranges of mixed lengths, ranges, single codes,
    # usecmap of a predefined and of an unknown name, and damaged blocks.
    "cidmap-mixed.txt": b"/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) >> /WMode 1 def\n"
                        b"2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\n"
                        b"1 beginnotdefrange <00> <1f> 1 endnotdefrange\n"
                        b"2 begincidrange <20> <7e> 1 <8140> <FEFE> 96 endcidrange\n"
                        b"1 begincidchar <8141> 7 endcidchar\x81\x40A\x81",
    "cidmap-usecmap.txt": b"/GBK-EUC-H usecmap /No-Such-CMap usecmap /../x usecmap "
                          b"1 begincidrange <41> <41> 9 endcidrange AB",
    "cidmap-damaged.txt": b"begincodespacerange <0000000000> <ff> <00> <zz> <00 00> <ff ff> endcodespacerange "
                          b"begincidrange <41> <40> 1 <41> <0041> 2 <41> <41> -3 <41> <41> 99999999999 "
                          b"begincidchar <41> (x) /Registry (unterminated",
}


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(TOKENS, exist_ok=True)
    os.makedirs(CMAPS, exist_ok=True)
    for name, data in HAND_TOKENS.items():
        write(TOKENS, name, data)
    for name, data in HAND_CMAPS.items():
        write(CMAPS, name, data)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", "tests/fixtures/pdf/make_content_fixtures.py", tmp], check=True)
        for name in ("helvetica", "helvetica-gs", "dejavu", "dejavu-gs"):
            qdf = os.path.join(tmp, name + ".qdf")
            subprocess.run(["qpdf", "--qdf", "--object-streams=disable", os.path.join(tmp, name + ".pdf"), qdf],
                           check=True)
            data = open(qdf, "rb").read()
            for i, m in enumerate(re.finditer(rb"%% Contents for page \d+\n.*?\nstream\n(.*?)\nendstream", data, re.S)):
                write(TOKENS, "%s-page%d.txt" % (name, i + 1), m.group(1))
            cmaps = [m.group(1) for m in re.finditer(rb"\nstream\n(.*?)\nendstream", data, re.S)
                     if b"beginbf" in m.group(1)]
            for i, cmap in enumerate(cmaps):
                write(CMAPS, "%s-tounicode%d.txt" % (name, i + 1), cmap)


if __name__ == "__main__":
    main()
