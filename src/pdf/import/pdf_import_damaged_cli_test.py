#!/usr/bin/python3
"""Damaged and locked files through `fvdev pdfimport parse`: a page tree
with a loop, a lost trailer, encryption that covers only the embedded files
(made by tests/fixtures/pdf-damaged/mk_damaged_pdfs.py) and a file that
needs a password (qpdf --encrypt). The pages a viewer shows are imported,
each repair named by one warning; the password gets its own error."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "pylib"))
import clitest  # noqa: E402
from clitest import check, finish  # noqa: E402

MAKER = os.path.join(ROOT, "tests", "fixtures", "pdf-damaged", "mk_damaged_pdfs.py")

# kind, frames in order, warnings, what pdftotext reads (None: it cannot open the file)
CASES = [
    ("loop", ["Page one", "Page two"], ["the page tree has loops; each page is read once"], ["Page one", "Page two"]),
    ("trailer", ["Damaged trailer"],
     ["the cross-reference table was rebuilt from the file's objects", "the catalog was found among the file's objects"],
     None),
    ("efopen", ["Attachment locked"], ["the embedded files are encrypted and were not read"], ["Attachment locked"]),
]


def make(tmp, kind):
    out = os.path.join(tmp, kind + ".pdf")
    subprocess.run([sys.executable, MAKER, kind, out], check=True)
    return out


def reader_lines(pdf):
    r = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True)
    if r.returncode != 0:
        return None
    return [line for line in r.stdout.splitlines() if line.strip() and line != "\f"]


def main():
    tmp = clitest.scratch_dir("pdf-damaged-")
    for kind, frames, warnings, reader in CASES:
        pdf = make(tmp, kind)
        d = clitest.fvdev_json("pdfimport", "parse", pdf)
        check(kind + " frames", clitest.frame_texts(d["document"]), frames)
        check(kind + " pages", d["report"]["pages_imported"], len(d["document"]["pages"]))
        check(kind + " warnings", d["report"].get("warnings") or [], warnings)
        got = reader_lines(pdf)
        check(kind + " pdftotext", [l.strip("\f") for l in got] if got is not None else None, reader)

    # A sound file is read as before: no repair, no warning.
    sound = make(tmp, "sound")
    d = clitest.fvdev_json("pdfimport", "parse", sound)
    check("sound frames", clitest.frame_texts(d["document"]), ["Page one"])
    check("sound warnings", d["report"].get("warnings"), None)

    # Encrypted with a user password: its own error. Encrypted with an empty
    # user password (an owner password only): opened as any other file.
    locked = os.path.join(tmp, "locked.pdf")
    subprocess.run(["qpdf", "--encrypt", "user", "owner", "256", "--", sound, locked], check=True)
    r = clitest.fvdev("pdfimport", "parse", locked, ok=False)
    check("password status", r.returncode, 1)
    check("password message", r.stderr.decode().strip(), "invalid PDF file: the PDF is protected by a password")
    owner = os.path.join(tmp, "owner-only.pdf")
    subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--", sound, owner], check=True)
    d = clitest.fvdev_json("pdfimport", "parse", owner)
    check("owner-only frames", clitest.frame_texts(d["document"]), ["Page one"])
    # Password-locked the old way (RC4, 128 bits) is the same error.
    rc4 = os.path.join(tmp, "rc4.pdf")
    subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--", sound, rc4],
                   check=True)
    r = clitest.fvdev("pdfimport", "parse", rc4, ok=False)
    check("rc4 password message", r.stderr.decode().strip(), "invalid PDF file: the PDF is protected by a password")
    finish()


if __name__ == "__main__":
    main()
