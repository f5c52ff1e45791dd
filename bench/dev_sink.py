#!/usr/bin/env python3
"""A stand-in for the platform under `theme dev`: the store lookup at once,
every upload, deletion and cache invalidation after a fixed delay, and a small
storefront page for anything else.

usage: dev_sink.py DELAY_MS PORT_FILE [PORT]
Writes the port it listens on (PORT, or one the system picks) into PORT_FILE,
then serves until killed."""
import json
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

delay = int(sys.argv[1]) / 1000.0
PAGE = (b"<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"/cdn/shop/t/1/assets/theme.css\">"
        b"</head><body><p>bench</p></body></html>")


class Sink(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body are two writes

    def _send(self, body, content_type="application/json"):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _slow(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        time.sleep(delay)
        self._send(b"{}")

    do_PUT = do_POST = do_DELETE = _slow

    def do_GET(self):
        parts = self.path.split("?")[0].strip("/").split("/")
        if len(parts) == 4 and parts[:3] == ["api", "developer", "stores"]:
            store = {"id": parts[3], "name": "Bench", "subdomain": "bench", "store_url": "bench.quorva.store"}
            self._send(json.dumps({"store": store, "store_url": "bench.quorva.store"}).encode())
        else:
            self._send(PAGE, "text/html; charset=utf-8")

    def log_message(self, *args):
        pass


ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3]) if len(sys.argv) > 3 else 0), Sink)
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
