#!/usr/bin/python3
"""Writes the seeds kept in fuzz/corpus/timestamp_reply: replies of a
throw-away time-stamp authority (src/pdf/output/testdata) to the fixed query
of fuzz_timestamp_reply.cpp (the imprint of "folivant fuzz signature", nonce
0x4142434445464748), to queries with another nonce or imprint, a rejection,
and cut or damaged replies.

Usage: make_timestamp_reply_seeds.py   (from the repository root)
"""
import hashlib
import os
import subprocess
import tempfile

OUT = "fuzz/corpus/timestamp_reply"
NONCE = bytes.fromhex("4142434445464748")


def query(digest, nonce):
    alg = bytes.fromhex("300d06096086480165030402010500")  # sha256, NULL parameters
    imprint = b"\x30" + bytes([len(alg) + 34]) + alg + b"\x04\x20" + digest
    body = b"\x02\x01\x01" + imprint + b"\x02\x08" + nonce + b"\x01\x01\xff"
    return b"\x30" + bytes([len(body)]) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    digest = hashlib.sha256(b"folivant fuzz signature").digest()
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["bash", "src/pdf/output/testdata/make_signing_fixtures.sh", tmp], check=True,
                       stdout=subprocess.DEVNULL)

        def reply(q):
            qf, rf = os.path.join(tmp, "q.tsq"), os.path.join(tmp, "r.tsr")
            with open(qf, "wb") as f:
                f.write(q)
            subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(tmp, "tsa.cnf"), "-queryfile", qf,
                            "-out", rf], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(rf, "rb") as f:
                return f.read()

        good = reply(query(digest, NONCE))
        other = bytes([digest[0] ^ 1]) + digest[1:]
        seeds = {
            "granted.tsr": good,
            "wrong-nonce.tsr": reply(query(digest, bytes.fromhex("4142434445464749"))),
            "wrong-imprint.tsr": reply(query(other, NONCE)),
            "rejection.tsr": bytes.fromhex("3005300302010" + "2"),
            "cut.tsr": good[: len(good) // 2],
            "trailing-byte.tsr": good + b"\x00",
            "empty.tsr": b"",
        }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
