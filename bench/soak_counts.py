#!/usr/bin/env python3
"""Counts the changes in a `theme dev` log: synced, failed, and sent again (a
success of a file whose previous outcome was a failure), and the files whose
last sync failed. usage: soak_counts.py DEV_LOG
Prints "<synced> <failed> <sent again> <still failing>"."""
import re
import sys

line = re.compile(r"Sync »\s+(UPDATE|DELETE) (✗ )?(\S+?)(:| \(|$)")
synced = failed = again = 0
last_failed = {}
with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
    for text in log:
        m = line.search(text.rstrip("\n"))
        if not m:
            continue
        path = m.group(3)
        if m.group(2):
            failed += 1
            last_failed[path] = True
        else:
            synced += 1
            if last_failed.get(path):
                again += 1
            last_failed[path] = False
print(synced, failed, again, sum(1 for f in last_failed.values() if f))
