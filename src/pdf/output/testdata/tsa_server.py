#!/usr/bin/env python3
"""A loopback RFC 3161 time-stamp authority for the PDF signing tests.

tsa_server.py FIXTURES PORT

Serves HTTPS on 127.0.0.1:PORT with FIXTURES/server.pem (made by
make_signing_fixtures.sh) and answers a POSTed query with `openssl ts -reply`
using FIXTURES/tsa.cnf. The path picks a behaviour:
  /                a proper reply
  /redirect        a 302 to / on this server
  /huge            a 200 body of 1 MiB + 1 bytes, no declared length
  /exact-limit     a 200 body of exactly 1 MiB (not a reply), its length declared
  /reject          a reply with status rejection and no token
  /wrong-nonce     a proper token for the query with its nonce changed
  /wrong-imprint   a proper token for the query with its digest changed
  /silent          reads the query and never answers
  /bulky           a proper reply whose token carries 50 further certificates
Each query received is appended to FIXTURES/tsa-requests.log (its path).
"""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time

fixtures, port = sys.argv[1], int(sys.argv[2])
lock = threading.Lock()


def reply_for(query, config="tsa.cnf"):
    with tempfile.TemporaryDirectory() as tmp:
        q = os.path.join(tmp, "q.tsq")
        r = os.path.join(tmp, "r.tsr")
        with open(q, "wb") as f:
            f.write(query)
        with lock:  # the serial file is shared
            subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(fixtures, config),
                            "-queryfile", q, "-out", r], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(r, "rb") as f:
            return f.read()


def flipped_nonce(query):
    # The nonce is the 8-byte INTEGER right before certReq (BOOLEAN TRUE).
    at = query.rfind(b"\x02\x08")
    if at < 0 or query[at + 10:at + 13] != b"\x01\x01\xff":
        raise ValueError("no nonce in the query")
    b = bytearray(query)
    b[at + 9] ^= 1
    return bytes(b)


def flipped_imprint(query):
    at = query.find(b"\x04\x20")
    if at < 0:
        raise ValueError("no SHA-256 imprint in the query")
    b = bytearray(query)
    b[at + 2 + 31] ^= 1
    return bytes(b)


class TSA(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype="application/timestamp-reply", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(n)
        path = self.path.split("?", 1)[0]
        with lock:
            with open(os.path.join(fixtures, "tsa-requests.log"), "a") as f:
                f.write(path + "\n")
        if path == "/redirect":
            self.send(302, b"", extra=[("Location", "/")])
        elif path == "/huge":
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.end_headers()
            try:
                self.wfile.write(b"\x30" * ((1 << 20) + 1))
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
        elif path == "/exact-limit":
            self.send(200, b"\x30" * (1 << 20))
        elif path == "/reject":
            self.send(200, b"\x30\x05\x30\x03\x02\x01\x02")
        elif path == "/wrong-nonce":
            self.send(200, reply_for(flipped_nonce(query)))
        elif path == "/wrong-imprint":
            self.send(200, reply_for(flipped_imprint(query)))
        elif path == "/bulky":
            self.send(200, reply_for(query, "tsa-bulky.cnf"))
        elif path == "/silent":
            time.sleep(600)
        else:
            self.send(200, reply_for(query))


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), TSA)
server.daemon_threads = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(fixtures, "server.pem"), os.path.join(fixtures, "server.key"))
server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
