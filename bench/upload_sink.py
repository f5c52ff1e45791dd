#!/usr/bin/env python3
"""A stand-in for the platform's upload route: answers every request after a
fixed delay, on a thread per connection, and counts what it received.

usage: upload_sink.py DELAY_MS PORT_FILE
Writes the port it listens on into PORT_FILE, then serves until killed."""
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

delay = int(sys.argv[1]) / 1000.0
lock = threading.Lock()
state = {"in_flight": 0, "peak": 0, "count": 0}


class Sink(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; with Nagle's algorithm the second
    # waits for the client's delayed ACK, 40 ms on every answer.
    disable_nagle_algorithm = True

    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        with lock:
            state["in_flight"] += 1
            state["peak"] = max(state["peak"], state["in_flight"])
        time.sleep(delay)
        with lock:
            state["in_flight"] -= 1
            state["count"] += 1
        body = b"{}"
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_PUT = do_POST = _answer

    def do_GET(self):
        """Answers "<uploads received> <most at once>" and starts counting afresh."""
        with lock:
            body = ("%d %d" % (state["count"], state["peak"])).encode()
            state["count"] = state["peak"] = 0
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


ThreadingHTTPServer.daemon_threads = True
ThreadingHTTPServer.request_queue_size = 64
server = ThreadingHTTPServer(("127.0.0.1", 0), Sink)
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
