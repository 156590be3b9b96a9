#!/usr/bin/python3
"""A scripted stand-in for an Orvane instance, for the client's tests.

Usage: fake_orvane.py ROUTES.json LOG.jsonl PORT [--cert C --key K] [--tls12] [--bodies DIR]

Listens on 127.0.0.1:PORT, over TLS when a certificate is given (with
--tls12: TLS 1.2 only, ECDHE-RSA-AES128-GCM-SHA256 only). Every request is
appended to LOG as one JSON line {"method","path","headers":[[name,value]...],
"body_size","body"} (body as text when it is at most 4096 bytes). ROUTES is
read again for every request; it maps "METHOD /path" (the raw path with its
query) to a reply:
  {"status": 200, "headers": {"X-Name": "v"}, "body": "text",
   "body_file": "path", "body_size": N (N bytes of "x" after "body"),
   "no_length": true (close-delimited body), "delay_ms": N (before replying)}
A request without a route gets 599. With --bodies, each request's body is
also kept whole as DIR/N.bin (N counting requests with a body from 1).
"""
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

routes_path, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
opts = sys.argv[4:]
lock = threading.Lock()
request_count = 0


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_size": len(body),
            "body": body.decode("utf-8", "replace") if len(body) <= 4096 else None,
        }
        with lock:
            with open(log_path, "a") as f:
                f.write(json.dumps(entry) + "\n")
            if "--bodies" in opts and body:
                global request_count
                request_count += 1
                bodies = opts[opts.index("--bodies") + 1]
                with open("%s/%d.bin" % (bodies, request_count), "wb") as f:
                    f.write(body)
            with open(routes_path) as f:
                routes = json.load(f)
        route = routes.get(self.command + " " + self.path)
        if route is None:
            route = {"status": 599, "body": "no route"}
        if route.get("delay_ms"):
            time.sleep(route["delay_ms"] / 1000.0)
        data = route.get("body", "").encode("utf-8")
        if route.get("body_file"):
            with open(route["body_file"], "rb") as f:
                data = f.read()
        data += b"x" * route.get("body_size", 0)
        self.send_response(route.get("status", 200))
        headers = route.get("headers", {})
        if "Content-Type" not in headers:
            self.send_header("Content-Type", "application/json")
        for k, v in headers.items():
            self.send_header(k, v)
        if not route.get("no_length"):
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
if "--cert" in opts:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(opts[opts.index("--cert") + 1], opts[opts.index("--key") + 1])
    if "--tls12" in opts:
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.set_ciphers("ECDHE-RSA-AES128-GCM-SHA256")
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
