#!/usr/bin/env python3
"""What the preview proxy does with browsers that send their request heads
slowly or without end (bench/proxy_heads.sh).

slow:  SLOW connections each begin a head and send one more field a second;
       meanwhile a request for a local asset is timed every half second, on a
       connection of its own. Prints the median and worst time of those
       requests (a request not answered in 10 s counts as 10 s) and how many
       of the slow connections the proxy had ended when the run stopped.
flood: one connection sends a head with FIELDS tiny fields (its bytes sent
       as fast as the proxy takes them); prints the answer's status, the
       proxy's peak resident memory during the flood and its resident memory
       a second after it.

Usage: proxy_heads_probe.py <port> <pid> <slow|flood> [SLOW=1100 SECONDS=15 | FIELDS=6000000]
"""

import os
import select
import socket
import statistics
import sys
import threading
import time


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def timed_get(port, limit=10.0):
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
            s.sendall(b"GET /__local_assets/probe.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        ok = data.startswith(b"HTTP/1.1 200")
    except OSError:
        ok = False
    took = time.monotonic() - started
    return took if ok else limit


def slow(port, count, seconds):
    conns = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        conns.append(s)
    times = []
    stop = time.monotonic() + seconds
    ended = set()

    def drip():
        while time.monotonic() < stop:
            for i, s in enumerate(conns):
                if i in ended:
                    continue
                try:
                    s.send(b"X-Drip: 1\r\n")
                except OSError:
                    ended.add(i)
            poller = select.poll()
            for i, s in enumerate(conns):
                if i not in ended:
                    poller.register(s, select.POLLIN)
            by_fd = {s.fileno(): i for i, s in enumerate(conns)}
            for fd, _ in poller.poll(1000):
                i = by_fd[fd]
                try:
                    if not conns[i].recv(4096):
                        ended.add(i)
                except OSError:
                    ended.add(i)
            time.sleep(max(0.0, 1.0 - (time.monotonic() % 1.0)))

    dripper = threading.Thread(target=drip)
    dripper.start()
    while time.monotonic() < stop:
        times.append(timed_get(port))
        time.sleep(0.5)
    dripper.join()
    for s in conns:
        s.close()
    print(f"slow: {count} connections dripping a field a second for {seconds} s; "
          f"an asset request took median {statistics.median(times) * 1000:.0f} ms, worst {max(times) * 1000:.0f} ms "
          f"({len(times)} requests, 10 s = not answered); connections the proxy ended: {len(ended)}")


def flood(port, pid, fields):
    before = rss_kib(pid)
    peak = before
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    head = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    line = b"a:b\r\n"
    block = line * 10000
    pending = head + block
    sent_fields = 0
    answer = b""
    closed = False
    while not closed and (sent_fields < fields or pending):
        if not pending and sent_fields < fields:
            n = min(10000, fields - sent_fields)
            pending = block[: n * len(line)]
            sent_fields += n
            if sent_fields >= fields:
                pending += b"\r\n"
        readable, writable, _ = select.select([s], [s] if pending else [], [], 1.0)
        if readable:
            try:
                chunk = s.recv(65536)
                if not chunk:
                    closed = True
                answer += chunk
            except OSError:
                closed = True
        if writable and pending:
            try:
                n = s.send(pending)
                pending = pending[n:]
            except OSError:
                closed = True
        peak = max(peak, rss_kib(pid))
    deadline = time.monotonic() + 30
    while not closed and time.monotonic() < deadline:
        readable, _, _ = select.select([s], [], [], 1.0)
        peak = max(peak, rss_kib(pid))
        if readable:
            try:
                chunk = s.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            answer += chunk
    s.close()
    time.sleep(1)
    status = answer.split(b"\r\n", 1)[0].decode(errors="replace") or "(no answer)"
    print(f"flood: {fields} fields on one connection, {sent_fields} sent before it ended; answer: {status}; "
          f"resident before {before / 1024:.1f} MiB, peak {peak / 1024:.1f} MiB, a second after {rss_kib(pid) / 1024:.1f} MiB")


def main():
    port, pid, what = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    if what == "slow":
        slow(port, int(os.environ.get("SLOW", "1100")), float(os.environ.get("SECONDS", "15")))
    else:
        flood(port, pid, int(os.environ.get("FIELDS", "6000000")))


if __name__ == "__main__":
    main()
