#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/pdf_redact: the small PDFs of the
redaction tests (tests/fixtures/pdf/make_redact_fixtures.py: fonts of every
kind, images, OCR-like text, nested and shared forms, links, form fields,
inline images).

Usage: make_pdf_redact_seeds.py   (from the repository root)
"""
import os
import shutil
import subprocess
import tempfile

OUT = "fuzz/corpus/pdf_redact"


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["/usr/bin/python3", "tests/fixtures/pdf/make_redact_fixtures.py", tmp], check=True)
        for name in sorted(os.listdir(tmp)):
            if name.endswith(".pdf") and os.path.getsize(os.path.join(tmp, name)) < 16384:
                shutil.copy(os.path.join(tmp, name), os.path.join(OUT, name))


if __name__ == "__main__":
    main()
