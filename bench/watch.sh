#!/usr/bin/env bash
# The theme watcher's cost at rest and its delay, over the synthetic theme of
# about 2,000 files: polling at its default interval (500 ms) beside inotify.
# Target: polling costs at most 2 % of one core; a change arrives within one
# interval plus the quiet period (150 ms).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/bench/out"
cd "$root"
cmake --build --preset default --target quorva-bench-watch >/dev/null
driver="$root/build/default/bench/quorva-bench-watch"
theme="$out/theme"
[ -f "$theme/theme.json" ] || python3 bench/gen_theme.py "$theme"
idle="${WATCH_IDLE_SECONDS:-30}"
changes="${WATCH_CHANGES:-40}"
echo "== watcher: idle CPU over ${idle} s and write -> batch over ${changes} changes (quiet period 150 ms)"
"$driver" "$theme" inotify "$idle" "$changes"
"$driver" "$theme" poll "$idle" "$changes"
