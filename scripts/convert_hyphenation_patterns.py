#!/usr/bin/python3
"""Converts the TeX hyphenation patterns of five languages into the JSON
pattern files built into the program, with their licence texts beside them.

The sources are the hyph-utf8 files of Debian's texlive-lang-english,
-european (Dutch), -german, -french and -spanish packages: hyph-<tag>.pat.txt
(the patterns), hyph-<tag>.hyp.txt (the exceptions, where there are any) and
hyph-<tag>.tex (whose header gives the hyphen minimums and the licence). The
packages are needed only to run this script again by hand; the build uses the
committed output.

  usage: convert_hyphenation_patterns.py [--patterns DIR] OUTDIR

DIR is the hyph-utf8 "patterns" folder holding txt/ and tex/ (default: the
installed texlive tree). Each language becomes OUTDIR/<code>.json:
  {"leftMin": N, "rightMin": N, "patterns": "<one pattern per line>",
   "exceptions": ["as-so-ciate", ...]}
and OUTDIR/<code>.license.txt. The output is byte-stable.
"""

import argparse
import json
import os
import re
import sys

DEFAULT_DIR = "/usr/share/texlive/texmf-dist/tex/generic/hyph-utf8/patterns"

# code -> (hyph-utf8 tag, Debian package that ships it)
LANGUAGES = {
    "en": ("en-us", "texlive-lang-english"),
    "nl": ("nl", "texlive-lang-european"),
    "de": ("de-1996", "texlive-lang-german"),
    "fr": ("fr", "texlive-lang-french"),
    "es": ("es", "texlive-lang-spanish"),
}

# The French file lists its apostrophe patterns twice, once with U+2019; the
# ASCII apostrophe is the one kept.
RIGHT_QUOTE = "\u2019"


def read_words(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return f.read().split()


def header(tex_path):
    """The leading comment block of a .tex file, without its "% " marks,
    up to the "% ====" line that ends the metadata where there is one."""
    lines = []
    with open(tex_path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("%"):
                break
            if line.startswith("% ====="):
                break
            text = line.rstrip("\n")[1:]
            lines.append(text[1:] if text.startswith(" ") else text)
    while lines and not lines[-1].strip():
        lines.pop()
    return lines


def hyphenmins(lines, tex_path):
    text = "\n".join(lines)
    m = re.search(r"typesetting:\s*\n\s*left:\s*(\d+)\s*\n\s*right:\s*(\d+)", text)
    if not m:
        sys.exit(f"{tex_path}: no typesetting hyphenmins in the header")
    return int(m.group(1)), int(m.group(2))


def convert(src_dir, out_dir, code):
    tag, package = LANGUAGES[code]
    pat = os.path.join(src_dir, "txt", f"hyph-{tag}.pat.txt")
    hyp = os.path.join(src_dir, "txt", f"hyph-{tag}.hyp.txt")
    tex = os.path.join(src_dir, "tex", f"hyph-{tag}.tex")
    patterns = read_words(pat)
    if code == "fr":
        patterns = [p for p in patterns if RIGHT_QUOTE not in p]
    exceptions = read_words(hyp)
    lines = header(tex)
    left, right = hyphenmins(lines, tex)
    doc = {"leftMin": left, "rightMin": right, "patterns": "\n".join(patterns), "exceptions": exceptions}
    with open(os.path.join(out_dir, f"{code}.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(doc, f, ensure_ascii=False, indent=1)
        f.write("\n")
    licence = [
        f"Hyphenation patterns for \"{code}\": hyph-{tag} of the hyph-utf8 package,",
        f"converted from hyph-{tag}.pat.txt" + (f" and hyph-{tag}.hyp.txt" if exceptions else "")
        + f" as shipped in Debian's {package}.",
        "The header of the original hyph-" + tag + ".tex follows.",
        "",
    ] + lines
    with open(os.path.join(out_dir, f"{code}.license.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(licence) + "\n")
    print(f"{code}: {len(patterns)} patterns, {len(exceptions)} exceptions, leftMin {left}, rightMin {right}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--patterns", default=DEFAULT_DIR)
    ap.add_argument("outdir")
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for code in LANGUAGES:
        convert(args.patterns, args.outdir, code)


if __name__ == "__main__":
    main()
