#!/usr/bin/env python3
"""A loopback update feed for the update tests.

feed_server.py DIR CERT KEY HTTPS_PORT HTTP_PORT

Serves the files of DIR over HTTPS on 127.0.0.1:HTTPS_PORT, plus:
  /huge           a body of 512 MiB + 1 bytes with no declared length
  /to-http        a 302 redirect to http://127.0.0.1:HTTP_PORT/manifest.json
  /to-https       a 302 redirect to /manifest.json on this server
Plain HTTP on 127.0.0.1:HTTP_PORT answers 404 and appends each request line to
DIR/http-requests.log, so a test can prove nothing reached it.
"""
import http.server
import os
import ssl
import sys
import threading

root, cert, key, https_port, http_port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])


class Feed(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # close-delimited bodies: no length needed

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/huge":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            chunk = b"x" * (1 << 20)
            try:
                for _ in range(512):
                    self.wfile.write(chunk)
                self.wfile.write(b"x")
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        if path in ("/to-http", "/to-https"):
            self.send_response(302)
            target = ("http://127.0.0.1:%d/manifest.json" % http_port if path == "/to-http"
                      else "/manifest.json")
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        name = os.path.normpath(path.lstrip("/"))
        full = os.path.join(root, name)
        if name.startswith("..") or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(full, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Plain(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(root, "http-requests.log"), "a") as f:
            f.write(self.requestline + "\n")
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()


tls = http.server.ThreadingHTTPServer(("127.0.0.1", https_port), Feed)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
plain = http.server.ThreadingHTTPServer(("127.0.0.1", http_port), Plain)
threading.Thread(target=plain.serve_forever, daemon=True).start()
tls.serve_forever()
