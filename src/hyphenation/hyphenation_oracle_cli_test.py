#!/usr/bin/python3
"""A second, independent Liang implementation over the committed pattern
files, compared with `fvdev hyph text LANG` on every word of wamerican
(/usr/share/dict/words), for English and, as a cross-check of the other
tries, the four other languages. Run by ctest with FOLIVANT_BIN set."""

import json
import os
import subprocess
import sys
import unicodedata

SRC = os.path.dirname(os.path.abspath(__file__))
PATTERNS = os.path.join(SRC, "..", "..", "data", "hyphenation", "patterns")
WORDS = "/usr/share/dict/words"
SHY = "\u00ad"


def load(code):
    with open(os.path.join(PATTERNS, code + ".json"), encoding="utf-8") as f:
        doc = json.load(f)
    patterns = {}
    for pat in doc["patterns"].split():
        letters, weights = [], [0]
        for ch in pat:
            if ch.isdigit() and "0" <= ch <= "9":
                weights[-1] = int(ch)
            else:
                letters.append(ch)
                weights.append(0)
        patterns["".join(letters)] = weights
    exceptions = {}
    for ex in doc.get("exceptions") or []:
        key, pos = "", []
        for ch in ex:
            if ch == "-":
                pos.append(len(key))
            else:
                key += ch
        exceptions[key] = pos
    longest = max(len(k) for k in patterns)
    return doc["leftMin"], doc["rightMin"], patterns, exceptions, longest


def lower(ch):
    low = ch.lower()
    return low if len(low) == 1 else ch


def word(dic, w):
    left, right, patterns, exceptions, longest = dic
    n = len(w)
    if n < 6 or n > 128:
        return w
    if any(unicodedata.category(c).startswith("M") or c == "\u0130" for c in w):
        return w
    low = "".join(lower(c) for c in w)
    if low in exceptions:
        breaks = set(exceptions[low])
    else:
        s = "." + low + "."
        points = [0] * (len(s) + 1)
        for i in range(len(s)):
            for j in range(i + 1, min(len(s), i + longest) + 1):
                ws = patterns.get(s[i:j])
                if ws:
                    for k, v in enumerate(ws):
                        points[i + k] = max(points[i + k], v)
        breaks = {p for p in range(left, n - right + 1) if points[p + 1] % 2 == 1}
    return "".join((SHY if i in breaks else "") + c for i, c in enumerate(w))


def is_word_char(c):
    return unicodedata.category(c)[0] in "LM"


def token(dic, t):
    if "{{" in t or any(c in "@/_\\0123456789\u00ad\u2060" for c in t) or "www." in t.lower():
        return t
    out, run = [], ""
    for c in t:
        if is_word_char(c):
            run += c
        else:
            if run:
                out.append(word(dic, run))
                run = ""
            out.append(c)
    if run:
        out.append(word(dic, run))
    return "".join(out)


def main():
    fvdev = os.path.join(os.environ["FOLIVANT_BIN"], "fvdev")
    with open(WORDS, encoding="utf-8") as f:
        words = [w for w in f.read().split("\n") if w and not any(c.isspace() for c in w)]
    failures = 0
    for code in ("en", "nl", "de", "fr", "es"):
        dic = load(code)
        text = "\n".join(words)
        got = subprocess.run([fvdev, "hyph", "text", code], input=text.encode(), capture_output=True, check=True)
        lines = got.stdout.decode("utf-8").split("\n")
        # fvdev prints the text and one line break.
        if lines[-1] == "":
            lines.pop()
        if len(lines) != len(words):
            print(f"FAIL {code}: {len(lines)} lines for {len(words)} words")
            failures += 1
            continue
        bad = [(w, l, token(dic, w)) for w, l in zip(words, lines) if l != token(dic, w)]
        for w, l, want in bad[:10]:
            print(f"FAIL {code} {w!r}: fvdev {l.replace(SHY, '-')!r}, oracle {want.replace(SHY, '-')!r}")
        failures += len(bad)
        divided = sum(1 for l in lines if SHY in l)
        print(f"{'ok  ' if not bad else 'FAIL'} {code}: {len(words)} words, {divided} divided, {len(bad)} disagree")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
