#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/cli_data: data records the command
line reads from standard input, including the forms it must refuse (two
objects, an array, null, a truncated object, trailing text).

Usage: make_cli_data_seeds.py   (writes next to itself)
"""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "cli_data")

seeds = {
    "record.json": b'{"customer":{"name":"Ada <&> Example"},"total":1500000}\n',
    "empty-object.json": b"{}\n\n\n",
    "two-objects.json": b"{}{}",
    "array.json": b"[1,2]",
    "null.json": b"null",
    "truncated.json": b'{"a":[1,2',
    "trailing-text.json": b'{"a":"}"} x',
    "escaped-quote.json": b'{"a":"\\"}{"}',
}

os.makedirs(OUT, exist_ok=True)
for name, body in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(body)
