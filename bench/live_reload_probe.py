#!/usr/bin/env python3
"""Times a file write until the live-reload event for it arrives on an open
event stream: WRITES writes of FILE, each once the previous event arrived and
a pause has passed, so every write is a batch of its own.

usage: live_reload_probe.py sse PORT FILE WRITES
Prints the milliseconds of each write, one a line."""
import socket
import sys
import time

mode, port, path, writes = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
PAUSE = 0.4  # longer than any quiet period, so the writes never share a batch


def read_until(sock, buf, marker):
    while marker not in buf:
        chunk = sock.recv(65536)
        if not chunk:
            raise SystemExit("stream closed")
        buf += chunk
    at = buf.index(marker) + len(marker)
    return buf[at:]


sock = socket.create_connection(("127.0.0.1", port))
sock.sendall(b"GET /__quorva/live-reload HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
buf = read_until(sock, b"", b"event: connected")
for i in range(writes):
    time.sleep(PAUSE)
    with open(path, "w") as f:
        f.write("/* write %d */ body { margin: %dpx; }\n" % (i, i))
    start = time.perf_counter()
    buf = read_until(sock, buf, b"event: file-change")
    print("%.1f" % ((time.perf_counter() - start) * 1000), flush=True)
