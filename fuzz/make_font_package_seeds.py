#!/usr/bin/python3
"""Writes the seeds of fuzz_font_package and fuzz_font_sidecar that carry a
font file, cut from Debian's fonts at test time (no font file is kept in the
repository): OUTDIR/font_package/ and OUTDIR/font_sidecar/.

A font_package seed is "manifest JSON \\0 bindings JSON \\0 font bytes"; a
font_sidecar seed is the ZIP archive the store keeps beside a template's JSON,
linked to the JSON text and id the entry fixes. Each comes whole (so the
readers get to the end) and in a few broken variants. The faces' family,
style, weight, stretch and embedding are what the fuzz build's small tool
font_inspect reports (the developer tool's "font inspect" prints the same).

Usage: make_font_package_seeds.py OUTDIR FONT_INSPECT
"""
import hashlib
import io
import json
import logging
import os
import subprocess
import sys
import tempfile
import zipfile

from make_font_seeds import DEJAVU, NIMBUS, cut, save

# Fixed in fuzz_font_sidecar.cpp.
TEMPLATE_ID = "fuzz-sidecar"
TEMPLATE_JSON = '{"id":"fuzz-sidecar"}\n'
STAMP = (1980, 1, 1, 0, 0, 0)
STYLE_KEYS = ["regular", "bold", "italic", "bold-italic"]


def sha(data):
    return hashlib.sha256(data).hexdigest()


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def inspect(tool, data):
    with tempfile.NamedTemporaryFile(suffix=".font") as f:
        f.write(data)
        f.flush()
        out = subprocess.run([tool, f.name], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def face_record(tool, data, fmt):
    info = inspect(tool, data)
    face = info["faces"][0]
    file_hash = sha(data)
    media = {"ttf": "font/ttf", "otf": "font/otf"}[fmt]
    record = {"path": "fonts/%s.%s" % (file_hash, fmt), "size": len(data), "media_type": media, "format": fmt,
              "sha256": file_hash, "family": face["family"], "style": face["style"], "weight": face["weight"],
              "stretch": face["stretch"], "embedding": face["embedding"]}
    if face.get("postscript"):
        record["postscript_name"] = face["postscript"]
    face_id = sha(("%s|0|" % file_hash).encode())
    return face_id, record


def binding(requested, family, faces):
    text = requested + "|" + family
    for key in STYLE_KEYS:
        text += "|" + key + "=" + faces.get(key, "")
    return {"ref": sha(text.encode()), "requested": requested, "family": family, "faces": faces}


def sidecar(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
    return buf.getvalue()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    out, tool = sys.argv[1], sys.argv[2]
    package_dir = os.path.join(out, "font_package")
    sidecar_dir = os.path.join(out, "font_sidecar")
    os.makedirs(package_dir, exist_ok=True)
    os.makedirs(sidecar_dir, exist_ok=True)

    fonts = [(save(cut(DEJAVU, "AVa")), "ttf"), (save(cut(NIMBUS, "AV")), "otf")]
    records = [face_record(tool, data, fmt) for data, fmt in fonts]
    (id0, face0), (id1, face1) = records
    b0 = binding("Helvetica", face0["family"], {"regular": id0})
    b1 = binding("Times", face1["family"], {"regular": id1, "bold": id1})
    one = compact({"version": "1", "faces": {id0: face0}})
    both = compact({"version": "1", "faces": dict(sorted({id0: face0, id1: face1}.items()))})
    ttf, otf = fonts[0][0], fonts[1][0]

    package = {
        "ttf-bound.bin": one.encode() + b"\0" + compact([b0]).encode() + b"\0" + ttf,
        "otf-two-keys.bin": compact({"version": "1", "faces": {id1: face1}}).encode() + b"\0" +
                            compact([b1]).encode() + b"\0" + otf,
        "ttf-unbound.bin": one.encode() + b"\0null\0" + ttf,
        "ttf-truncated.bin": one.encode() + b"\0[]\0" + ttf[: len(ttf) // 2],
        "binding-face-missing.bin": one.encode() + b"\0" + compact([b1]).encode() + b"\0" + ttf,
    }
    for name, data in package.items():
        with open(os.path.join(package_dir, name), "wb") as f:
            f.write(data)

    link = compact({"template_id": TEMPLATE_ID, "json_sha256": sha(TEMPLATE_JSON.encode())})
    base_entries = [("fonts.json", both), ("bindings.json", compact([b0, b1])), ("template-link.json", link),
                    (face0["path"], ttf), (face1["path"], otf)]
    sidecars = {
        "two-faces.folvfonts": base_entries,
        "other-template.folvfonts": [(n, link.replace(TEMPLATE_ID, "other") if n == "template-link.json" else d)
                                     for n, d in base_entries],
        "face-file-missing.folvfonts": base_entries[:4],
        "extra-entry.folvfonts": base_entries + [("notes.txt", "x")],
        "climbing-entry.folvfonts": base_entries[:3] + [("../" + face0["path"], ttf)],
    }
    for name, entries in sidecars.items():
        with open(os.path.join(sidecar_dir, name), "wb") as f:
            f.write(sidecar(entries))


if __name__ == "__main__":
    main()
