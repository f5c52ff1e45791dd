#!/usr/bin/env python3
"""A local stand-in for the platform's file routes, for the push and pull
benchmarks: every upload (any PUT) and every file download is answered after
a fixed delay; the file list, cache invalidation and theme list at once.

One thread per connection, keep-alive, and each answer's header and body
leave in one send on a TCP_NODELAY socket, so neither Nagle nor a delayed
ACK adds to the delay being measured.

Usage: sink.py PORT_FILE DELAY_MS FILE_LIST [THEME_DIR]
  PORT_FILE  where the chosen port is written once the sink listens
  FILE_LIST  the theme-relative paths the file list answers with, one a line
  THEME_DIR  for the --only-changed benchmarks: the file list gives each
             file's size in THEME_DIR when it is asked (the store holds what
             was pushed), the store's details are served, and every answer,
             not only transfers, waits the delay, as a platform's round trip
"""
import json
import os
import socket
import sys
import threading
import time

port_file, delay_ms, list_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
theme_dir = sys.argv[4] if len(sys.argv) > 4 else None
delay = delay_ms / 1000.0
with open(list_file) as f:
    paths = [line.strip() for line in f if line.strip()]
CONTENT = b"{% comment %} pulled {% endcomment %}\n" * 20
LISTING = json.dumps({"files": [{"key": p, "path": p, "size": len(CONTENT)} for p in paths]}).encode()
STORE = json.dumps({"store": {"id": "bench", "name": "Bench", "subdomain": "bench"}, "store_url": "bench.example"}).encode()


def listing():
    if theme_dir is None:
        return LISTING
    sizes = [{"key": p, "path": p, "size": os.path.getsize(os.path.join(theme_dir, p))} for p in paths]
    return json.dumps({"files": sizes}).encode()


def answer(conn, status, body, ctype="application/json"):
    head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
        status, "OK" if status < 400 else "Not Found", ctype, len(body))
    conn.sendall(head.encode() + body)


def serve(conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = b""
    try:
        while True:
            while b"\r\n\r\n" not in buf:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                buf += chunk
            head, buf = buf.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            method, target = lines[0].split(" ")[:2]
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            length = int(headers.get("content-length", "0"))
            if headers.get("expect", "").lower() == "100-continue":
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            while len(buf) < length:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                buf += chunk
            buf = buf[length:]
            path = target.split("?")[0]
            if theme_dir is not None:
                time.sleep(delay)  # a round trip for every request; transfers wait no longer
            if method == "PUT" and theme_dir is not None:
                answer(conn, 200, b'{"message":"File uploaded"}')
            elif method == "GET" and path.endswith("/stores/bench") and theme_dir is not None:
                answer(conn, 200, STORE)
            elif method == "GET" and "/files/" in path and theme_dir is not None:
                answer(conn, 200, CONTENT, "application/octet-stream")
            elif method == "PUT":
                time.sleep(delay)
                answer(conn, 200, b'{"message":"File uploaded"}')
            elif method == "GET" and path.endswith("/files"):
                answer(conn, 200, listing())
            elif method == "GET" and "/files/" in path:
                time.sleep(delay)
                answer(conn, 200, CONTENT, "application/octet-stream")
            elif method == "GET" and path.endswith("/themes"):
                answer(conn, 200, b'{"themes":[]}')
            elif method == "POST" and path.endswith("/invalidate-cache"):
                answer(conn, 200, b'{"message":"Cache invalidated"}')
            else:
                answer(conn, 404, b'{"error":"not found"}')
    except (ConnectionError, OSError):
        pass
    finally:
        conn.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
import os
os.replace(port_file + ".tmp", port_file)
while True:
    c, _ = listener.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
